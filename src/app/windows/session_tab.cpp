/*
 * Builds and tears down one connection tab: a horizontal splitter holds the object browser panel
 * and the editor page control, and the handle between them carries an arrow button that closes the
 * browser or opens it again. buildComponents creates every child widget once, and each object name
 * ends in the tab name. shutDown ends what the tab owns in a fixed order: first the worker and its
 * TabWorkers entries, then the editors, the metadata reader, both connections and finally the
 * tunnels. The destructor runs shutDown and then clears the tree model.
 */
#include "app/windows/session_tab.h"

#include "app/dm.h"
#include "app/windows/object_tree_model.h"
#include "app/worker.h"
#include "platform/db/connection.h"
#include "platform/db/metadata.h"
#include "platform/ssh/ssh_tunnel.h"
#include "platform/ui/sql_lexer.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace pelmar
{
namespace
{

// The hot zone between the object browser and the editors: the splitter's
// handle carries an arrow button that opens and closes the browser, so a
// closed browser can be found at once.
class BrowserHandle : public QSplitterHandle
{
public:
    // Clicks toggle the browser. splitterMoved also refreshes the arrow, so the arrow follows a
    // drag of the handle by hand.
    BrowserHandle(QSplitter* splitter, const QString& tabName) : QSplitterHandle(Qt::Horizontal, splitter)
    {
        button_ = new QToolButton(this);
        button_->setObjectName("buBrowser" + tabName);
        button_->setAccessibleName(QStringLiteral("Show or hide the object browser"));
        button_->setToolTip(QStringLiteral("Show or hide the object browser"));
        button_->setAutoRaise(false); // drawn as a button, so it is seen at once
        button_->setFocusPolicy(Qt::NoFocus);
        button_->setCursor(Qt::ArrowCursor);
        connect(button_, &QToolButton::clicked, this, [this] { toggle(); });
        connect(splitter, &QSplitter::splitterMoved, this, [this] { updateArrow(); });
        updateArrow();
    }

    // The arrow points left while the browser is open, where a click closes it, and right while it
    // is closed.
    void updateArrow() { button_->setArrowType(browserOpen() ? Qt::LeftArrow : Qt::RightArrow); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QSplitterHandle::resizeEvent(event);
        // The button is 72 px tall, centred and as wide as the handle. For example, a 500 px
        // handle puts it at y = (500 - 72) / 2 = 214; a handle shorter than 72 px is filled from y
        // 0.
        const int h = 72;
        button_->setGeometry(0, qMax(0, (height() - h) / 2), width(), qMin(h, height()));
    }

private:
    // value(0) yields 0 when there are no panes, so an empty splitter counts as closed.
    bool browserOpen() const { return splitter()->sizes().value(0) > 0; }

    void toggle()
    {
        QList<int> sizes = splitter()->sizes();
        if (sizes.size() < 2)
            return;
        // The total width is kept. Closing gives the editors all of it; opening gives the browser
        // min(250, total / 2). For example, a total of 1200 gives 250 / 950, and a total of 400
        // gives 200 / 200.
        const int total = sizes[0] + sizes[1];
        const int browser = browserOpen() ? 0 : qMin(250, total / 2);
        splitter()->setSizes({browser, total - browser});
        updateArrow();
    }

    QToolButton* button_ = nullptr;
};

class BrowserSplitter : public QSplitter
{
public:
    BrowserSplitter(const QString& tabName, QWidget* parent) : QSplitter(Qt::Horizontal, parent), tabName_(tabName)
    {
        // The handle is wider than usual so that the arrow button on it can be clicked.
        setHandleWidth(14);
    }

    // setSizes does not emit splitterMoved, so the arrow of handle 1 (between the browser and the
    // editors) is set here by hand.
    void showSizes(const QList<int>& sizes)
    {
        setSizes(sizes);
        if (auto* h = dynamic_cast<BrowserHandle*>(handle(1)))
            h->updateArrow();
    }

protected:
    // QSplitter asks for one handle per pane, in the order the panes come. Only the second pane,
    // the editors added after paBrowser, gets the arrow handle.
    QSplitterHandle* createHandle() override
    {
        // The first handle (before the browser) is never shown.
        if (handles_++ == 0)
            return QSplitter::createHandle();
        return new BrowserHandle(this, tabName_);
    }

private:
    QString tabName_;
    int handles_ = 0;
};

} // namespace

SessionTab::SessionTab(Tdm& dm, const QString& tabName, QWidget* parent) : QWidget(parent), dm_(dm), tabName_(tabName)
{
    setObjectName(tabName);
}

SessionTab::~SessionTab()
{
    // shutDown tests each member before ending it and nulls pcEditors, so it also runs after an
    // earlier call.
    shutDown();
    // The tree reads its objects from mdsObject, which goes before the
    // child widgets do.
    if (objectTree)
        objectTree->clear();
}

void SessionTab::buildComponents(bool showBrowser)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 4, 4);
    // It is made as a BrowserSplitter, which is what lets the cast in the last step hold.
    spBrowser = new BrowserSplitter(tabName_, this);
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
    // The stretch keeps the search box at the top of its fixed 30 px panel.
    searchLayout->addStretch(1);
    browserLayout->addWidget(paSearch);

    spObject = new QSplitter(Qt::Vertical, paBrowser);
    spObject->setObjectName("spObject" + tabName_);
    browserLayout->addWidget(spObject, 1);

    tvObject = new QTreeView(spObject);
    tvObject->setObjectName("tvObject" + tabName_);
    tvObject->setAccessibleName(QStringLiteral("Database objects"));
    tvObject->setHeaderHidden(true);
    tvObject->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvObject->setIconSize(QSize(16, 16));
    // Every row is one line of text: the view need not measure a hundred
    // thousand of them.
    tvObject->setUniformRowHeights(true);
    objectTree = new ObjectTreeModel(dm_.imListSmall(), tvObject);
    tvObject->setModel(objectTree);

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
    // This method puts nothing into paCommit's horizontal layout.
    paCommit = new QWidget(paObjectInfo);
    paCommit->setObjectName("paCommit" + tabName_);
    paCommit->setFixedHeight(21);
    new QHBoxLayout(paCommit);
    paCommit->layout()->setContentsMargins(0, 0, 0, 0);
    infoLayout->addWidget(paCommit);
    // Extra height goes to the object tree; the inspector starts at 150 px.
    spObject->setStretchFactor(0, 1);
    spObject->setSizes({400, 150});

    // shutDown closes this reader before the connections are closed.
    mtInfo = std::make_unique<db::MetaData>();

    pcEditors = new PageControl(spBrowser);
    pcEditors->setObjectName("pcEditors" + tabName_);
    pcEditors->setAccessibleName(QStringLiteral("SQL editors"));
    pcEditors->setIconSize(QSize(16, 16));

    spBrowser->addWidget(paBrowser);
    spBrowser->addWidget(pcEditors);
    // On a resize the editors take the extra width, and the browser keeps its own.
    spBrowser->setStretchFactor(1, 1);
    // A browser shown at start is 250 px wide, and a hidden one is 0. The editors' 1000 is spread
    // over whatever width remains.
    static_cast<BrowserSplitter*>(spBrowser)->showSizes({showBrowser ? 250 : 0, 1000});

    sySQL = new SqlLexer(this);
    sySQL->setObjectName("sySQL" + tabName_);
}

void SessionTab::shutDown()
{
    if (worker) {
        // The worker is joined before the editors, connections and tunnels it may use are ended.
        worker->stopAndJoin();
        // The loop walks backwards, so removeAt does not skip an entry; every entry for this tab
        // is removed.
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
    if (catalogCon) {
        // The catalog connection is closed before the main one.
        catalogCon->disconnect();
        catalogCon.reset();
    }
    if (con) {
        con->disconnect();
        con.reset();
    }
    // Tunnels go last: a cancel request may still have travelled through them.
    for (auto& t : tunnels) {
        // The tunnels stop taking new connections before the existing ones are stopped.
        t->StopAccepting();
        t->StopAllTunnels(1000);
    }
    tunnels.clear();
}

} // namespace pelmar
