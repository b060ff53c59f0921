#include "app/windows/session_tab.h"

#include "app/dm.h"
#include "app/worker.h"
#include "platform/db/connection.h"
#include "platform/db/metadata.h"
#include "platform/ssh/ssh_tunnel.h"
#include "platform/ui/sql_lexer.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSplitter>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace pelmar {

TSessionTab::TSessionTab(Tdm& dm, const QString& tabName, QWidget* parent)
    : QWidget(parent), dm_(dm), tabName_(tabName)
{
    setObjectName(tabName);
}

TSessionTab::~TSessionTab()
{
    shutDown();
}

void TSessionTab::buildComponents(bool showBrowser)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 4, 4);
    spBrowser = new QSplitter(Qt::Horizontal, this);
    spBrowser->setObjectName("spBrowser" + tabName_);
    spBrowser->setChildrenCollapsible(true);
    layout->addWidget(spBrowser);

    paBrowser = new QWidget(spBrowser);
    paBrowser->setObjectName("paBrowser" + tabName_);
    auto* browserLayout = new QVBoxLayout(paBrowser);
    browserLayout->setContentsMargins(4, 4, 4, 4);
    browserLayout->setSpacing(0);

    paSearch = new QWidget(paBrowser);
    paSearch->setObjectName("paSearch" + tabName_);
    paSearch->setFixedHeight(30);
    auto* searchLayout = new QVBoxLayout(paSearch);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    edSearch = new QLineEdit(paSearch);
    edSearch->setObjectName("edSearch" + tabName_);
    edSearch->setAccessibleName(QStringLiteral("Search objects"));
    edSearch->setPlaceholderText(QStringLiteral("Search"));
    searchLayout->addWidget(edSearch);
    searchLayout->addStretch(1);
    browserLayout->addWidget(paSearch);

    spObject = new QSplitter(Qt::Vertical, paBrowser);
    spObject->setObjectName("spObject" + tabName_);
    browserLayout->addWidget(spObject, 1);

    tvObject = new QTreeWidget(spObject);
    tvObject->setObjectName("tvObject" + tabName_);
    tvObject->setAccessibleName(QStringLiteral("Database objects"));
    tvObject->setHeaderHidden(true);
    tvObject->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvObject->setIconSize(QSize(16, 16));

    paObjectInfo = new QWidget(spObject);
    paObjectInfo->setObjectName("paObjectInfo" + tabName_);
    auto* infoLayout = new QVBoxLayout(paObjectInfo);
    infoLayout->setContentsMargins(0, 4, 0, 0);
    infoLayout->setSpacing(0);
    vgInfo = new QTableView(paObjectInfo);
    vgInfo->setObjectName("vgInfo" + tabName_);
    vgInfo->setAccessibleName(QStringLiteral("Object inspector"));
    vgInfo->horizontalHeader()->setVisible(false);
    vgInfo->verticalHeader()->setDefaultSectionSize(20);
    vgInfo->verticalHeader()->setMinimumWidth(120);
    vgInfo->horizontalHeader()->setStretchLastSection(true);
    vgInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    infoLayout->addWidget(vgInfo, 1);
    paCommit = new QWidget(paObjectInfo);
    paCommit->setObjectName("paCommit" + tabName_);
    paCommit->setFixedHeight(21);
    new QHBoxLayout(paCommit);
    paCommit->layout()->setContentsMargins(0, 0, 0, 0);
    infoLayout->addWidget(paCommit);
    spObject->setStretchFactor(0, 1);
    spObject->setSizes({400, 150});

    mtInfo = std::make_unique<db::MetaData>();

    pcEditors = new PageControl(spBrowser);
    pcEditors->setObjectName("pcEditors" + tabName_);
    pcEditors->setAccessibleName(QStringLiteral("SQL editors"));
    pcEditors->setIconSize(QSize(16, 16));

    spBrowser->addWidget(paBrowser);
    spBrowser->addWidget(pcEditors);
    spBrowser->setStretchFactor(1, 1);
    spBrowser->setSizes({showBrowser ? 250 : 0, 1000});

    sySQL = new SqlLexer(this);
    sySQL->setObjectName("sySQL" + tabName_);
}

void TSessionTab::shutDown()
{
    if (worker) {
        worker->stopAndJoin();
        for (qsizetype i = dm_.TabWorkers.size() - 1; i >= 0; --i)
            if (dm_.TabWorkers[i].Tab == this)
                dm_.TabWorkers.removeAt(i);
        worker.reset();
    }
    // The editors' queries use the connection: they go before it.
    delete pcEditors;
    pcEditors = nullptr;
    if (mtInfo)
        mtInfo->close();
    if (con) {
        con->disconnect();
        con.reset();
    }
    // Tunnels go last: a cancel request may still have travelled through them.
    for (auto& t : tunnels) {
        t->StopAccepting();
        t->StopAllTunnels(1000);
    }
    tunnels.clear();
}

} // namespace pelmar
