/*
 * Builds and labels one SQL editor page. buildComponents lays out a vertical splitter with the
 * editor above and the results below: Data and Status tabs over a row holding a disabled cancel
 * button. It also creates the query and statement on the given connection. The editor's slot in
 * the shared editor params gets reset params at build and is freed again in the destructor. The
 * caption is the title plus " *" while modified; setTitle and setModified both redraw it, and it
 * only shows once the page sits in a page control.
 */
#include "app/windows/editor_tab.h"

#include "app/windows/window_tabs.h"
#include "core/editor_slots.h"
#include "platform/db/command.h"
#include "platform/ui/grid_copy.h"
#include "platform/ui/page_control.h"
#include "platform/ui/result_grid.h"
#include "platform/ui/sql_editor.h"
#include "platform/ui/sql_lexer.h"
#include "platform/ui/status_model.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace pelmar
{

EditorTab::EditorTab(const QString& suffix, TEditorParams& editorSlots, QWidget* parent)
    : QWidget(parent), suffix_(suffix), slots_(editorSlots)
{
}

EditorTab::~EditorTab()
{
    // The slot is keyed by seSQL; closing through pcEditorsCanCloseEx or pmCloseClick has already
    // freed it before this runs.
    slots_.FreeEditorSlot(seSQL);
}

void EditorTab::buildComponents(db::Connection* connection, SqlLexer* lexer, SharedGridStyles* styles,
                                const QIcon& cancelIcon, const QIcon& okIcon, const QIcon& errorIcon)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    spEditor = new QSplitter(Qt::Vertical, this);
    spEditor->setObjectName("spEditor" + suffix_);
    spEditor->setChildrenCollapsible(false);
    layout->addWidget(spEditor);

    paMemo = new QWidget(spEditor);
    paMemo->setObjectName("paMemo" + suffix_);
    auto* memoLayout = new QVBoxLayout(paMemo);
    memoLayout->setContentsMargins(0, 0, 0, 4);
    seSQL = new SqlEditor(paMemo);
    seSQL->setObjectName("seSQL" + suffix_);
    seSQL->setAccessibleName(QStringLiteral("SQL editor"));
    if (lexer)
        seSQL->setSqlLexer(lexer);
    memoLayout->addWidget(seSQL);
    // A new editor's slot gets freshly reset params and an empty string.
    TParams fresh;
    TEditorParams::ResetParams(fresh);
    slots_.SetEditorParams(seSQL, QString(), fresh);

    paGrid = new QWidget(spEditor);
    paGrid->setObjectName("paGrid" + suffix_);
    auto* gridLayout = new QVBoxLayout(paGrid);
    gridLayout->setContentsMargins(0, 4, 0, 0);
    gridLayout->setSpacing(0);

    pcResults = new QTabWidget(paGrid);
    pcResults->setObjectName("pcResults" + suffix_);
    pcResults->setAccessibleName(QStringLiteral("Results"));
    pcResults->setTabPosition(QTabWidget::South);
    pcResults->setIconSize(QSize(16, 16));
    dataPage = new QWidget;
    statusPage = new QWidget;
    pcResults->addTab(dataPage, QStringLiteral("Data"));
    pcResults->addTab(statusPage, QStringLiteral("Status"));
    gridLayout->addWidget(pcResults, 1);

    paStatus = new QWidget(paGrid);
    paStatus->setObjectName("paStatus" + suffix_);
    paStatus->setFixedHeight(25);
    auto* statusLayout = new QHBoxLayout(paStatus);
    statusLayout->setContentsMargins(4, 4, 0, 0);
    statusLayout->addStretch(1);
    buCancelExec = new QPushButton(cancelIcon, QStringLiteral("Cancel Execition"), paStatus);
    buCancelExec->setObjectName("buCancelExec" + suffix_);
    buCancelExec->setAccessibleName(QStringLiteral("Cancel Execition"));
    buCancelExec->setMinimumWidth(110); // wider when the font needs it
    buCancelExec->setEnabled(false);
    statusLayout->addWidget(buCancelExec);
    gridLayout->addWidget(paStatus);

    // With no session connection both are built on null, and the copy helper below falls back to a
    // default dialect.
    qSQL = std::make_unique<db::Query>(connection);
    sSQL = std::make_unique<db::Statement>(connection);

    auto* dataLayout = new QVBoxLayout(dataPage);
    dataLayout->setContentsMargins(1, 2, 3, 2);
    cxDataGrid = new ResultGrid(styles, dataPage);
    cxDataGrid->setObjectName("cxDataGrid" + suffix_);
    cxDataGrid->setAccessibleName(QStringLiteral("Data"));
    dataLayout->addWidget(cxDataGrid);
    new GridCopy(cxDataGrid, connection ? connection->dialect() : db::SqlDialect{});

    auto* statusPageLayout = new QVBoxLayout(statusPage);
    statusPageLayout->setContentsMargins(0, 0, 0, 0);
    cxStatusGrid = new StatusGrid(styles, statusPage);
    cxStatusGrid->statusModel()->setOutcomeIcons(okIcon, errorIcon);
    cxStatusGrid->setObjectName("cxStatusGrid" + suffix_);
    cxStatusGrid->setAccessibleName(QStringLiteral("Status"));
    statusPageLayout->addWidget(cxStatusGrid);

    spEditor->addWidget(paMemo);
    spEditor->addWidget(paGrid);
    // The split uses the tab's height at this moment, at least 100: with 100 the results get
    // lround(30) = 30 and the editor 70; with 500 they get 150 and 350.
    const int h = std::max(100, height());
    const int results = int(std::lround(h * 0.3));
    spEditor->setSizes({h - results, results});
}

void EditorTab::setModified(bool on)
{
    // An unchanged value returns, so the caption is not rewritten.
    if (modified_ == on)
        return;
    modified_ = on;
    renderCaption();
}

void EditorTab::setTitle(const QString& title)
{
    title_ = title;
    renderCaption();
}

void EditorTab::renderCaption()
{
    // Before the tab is added to a page control, or after it is removed, indexOf gives -1 and
    // nothing is written, though the title is still kept for the next render; a modified tab
    // titled Editor 3 shows Editor 3 *.
    if (PageControl* pc = WindowTabs::editorsOf(this); pc && pc->indexOf(this) >= 0)
        pc->setCaption(pc->indexOf(this), modified_ ? title_ + QStringLiteral(" *") : title_);
}

} // namespace pelmar
