/*
 * Runs the history window: a one-column list of logged runs, shown by their local timestamps,
 * beside a read-only highlighted viewer of the current entry's statement, with a search box and
 * Close below. The list is loaded from the store for the connection named in `session`, filtered
 * by the search text. The box starts in a placeholder state (`searchTag_` 0); focusing it clears
 * it and sets `searchTag_` to 1, after which each edit restarts a 750 ms single-shot timer whose
 * timeout reloads the list. Each program-driven showing reloads the full list and, when
 * `iLookupId` is set, selects that entry.
 */
#include "app/windows/history_form.h"

#include "platform/ui/guard.h"
#include "platform/ui/sql_editor.h"
#include "platform/ui/sql_lexer.h"
#include "platform/ui/status_model.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace pelmar
{

void HistoryListModel::setEntries(std::vector<HistoryEntry> entries)
{
    // The reset brackets the swap so views drop indexes into the old vector; its modelReset signal
    // also makes the dialog refresh the statement viewer.
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

int HistoryListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows, so a valid parent has none.
    return parent.isValid() ? 0 : int(entries_.size());
}

int HistoryListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QString HistoryListModel::displayTime(const QString& stored)
{
    // The database stores UTC; the list shows local time, as the status lines do.
    QDateTime t = QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Text that does not match the stored format is shown exactly as stored.
    if (!t.isValid())
        return stored;
    // fromString yields local time, so the value is relabelled as UTC before toLocalTime shifts it
    // by the local offset.
    t.setTimeSpec(Qt::UTC);
    return formatStatusTimestamp(t.toLocalTime());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const
{
    // Guards against a stale index whose row lies past the end after a reload shrank the list.
    if (!index.isValid() || index.row() >= int(entries_.size()))
        return {};
    // The accessible text is the same timestamp, so the list reads the same to assistive tools.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return displayTime(entries_[size_t(index.row())].ts);
    return {};
}

QVariant HistoryListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return QStringLiteral("Timestamp");
    return {};
}

Thistory::Thistory(HistoryStore& store, Prompts& prompts, QWidget* parent)
    : QDialog(parent), store_(store), prompts_(prompts)
{
    setObjectName(QStringLiteral("history"));
    setWindowTitle(QStringLiteral("SQL History"));
    setAccessibleName(QStringLiteral("SQL History"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(784, 554);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setSpacing(0);

    qHistory = new HistoryListModel(this);
    qHistory->setObjectName(QStringLiteral("qHistory"));
    tvHistory = new QTableView(this);
    tvHistory->setObjectName(QStringLiteral("tvHistory"));
    tvHistory->setAccessibleName(QStringLiteral("History entries"));
    tvHistory->setModel(qHistory);
    tvHistory->setFixedWidth(137);
    tvHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvHistory->setSelectionMode(QAbstractItemView::SingleSelection);
    tvHistory->horizontalHeader()->setStretchLastSection(true);
    tvHistory->verticalHeader()->hide();
    top->addWidget(tvHistory);

    syntax = new SqlLexer(this);
    syntax->setObjectName(QStringLiteral("syntax"));
    syntax->setDialect(HighlightDialect::Standard);
    dbseStatement = new SqlEditor(this);
    dbseStatement->setObjectName(QStringLiteral("dbseStatement"));
    dbseStatement->setAccessibleName(QStringLiteral("Statement"));
    dbseStatement->setSqlLexer(syntax);
    EditorLook look;
    look.font = EditorLook::defaultFont(); // "Courier New" 10 pt, fixed
    dbseStatement->setLook(look);
    dbseStatement->setMarginsFont(QFont(QStringLiteral("Courier New"), 8));
    dbseStatement->setReadOnly(true);
    top->addWidget(dbseStatement, 1);
    column->addLayout(top, 1);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("paBottom"));
    bottom->setFixedHeight(29);
    auto* bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(0, 2, 0, 2);
    edHistorySearch = new QLineEdit(bottom);
    edHistorySearch->setObjectName(QStringLiteral("edHistorySearch"));
    edHistorySearch->setAccessibleName(QStringLiteral("Search history"));
    edHistorySearch->setFixedWidth(400);
    bar->addWidget(edHistorySearch);
    bar->addStretch(1);
    buClose = new QPushButton(QStringLiteral("Close"), bottom);
    buClose->setObjectName(QStringLiteral("buClose"));
    buClose->setAccessibleName(QStringLiteral("Close"));
    buClose->setAutoDefault(false);
    bar->addWidget(buClose);
    column->addWidget(bottom);

    // Single shot, restarted on each typed change, so a pause in typing gives exactly one search.
    tiExecuteHistory = new QTimer(this);
    tiExecuteHistory->setObjectName(QStringLiteral("tiExecuteHistory"));
    tiExecuteHistory->setInterval(750);
    tiExecuteHistory->setSingleShot(true);

    // Placeholder state at start.
    edHistorySearch->setText(QString::fromLatin1(kPlaceholder));
    // The first placeholder look uses the window text colour; later returns to the placeholder use
    // the disabled text colour.
    setPlaceholderLook(palette().color(QPalette::WindowText));
    // Focus entering and leaving the box drives the placeholder state through eventFilter.
    edHistorySearch->installEventFilter(this);
    setTabOrder(tvHistory, dbseStatement);
    setTabOrder(dbseStatement, edHistorySearch);
    setTabOrder(edHistorySearch, buClose);

    connect(edHistorySearch, &QLineEdit::textChanged, this,
            [this] { guarded(prompts_, [this] { edHistorySearchPropertiesChange(); }); });
    connect(tiExecuteHistory, &QTimer::timeout, this,
            [this] { guarded(prompts_, [this] { tiExecuteHistoryTimer(); }); });
    connect(tvHistory, &QTableView::doubleClicked, this,
            [this] { guarded(prompts_, [this] { tvHistoryCellDblClick(); }); });
    // Both a selection move and a list reload refresh the viewer, so it always matches currentRow.
    connect(tvHistory->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { showCurrentStatement(); });
    connect(qHistory, &QAbstractItemModel::modelReset, this, [this] { showCurrentStatement(); });
    connect(buClose, &QPushButton::clicked, this, [this] { buCloseClick(); });
}

void Thistory::setPlaceholderLook(const QColor& colour)
{
    QPalette p = edHistorySearch->palette();
    p.setColor(QPalette::Text, colour);
    edHistorySearch->setPalette(p);
    QFont f = edHistorySearch->font();
    f.setItalic(true);
    edHistorySearch->setFont(f);
}

void Thistory::ExecuteHistory(const QString& vSearch)
{
    // Emptying first means that if the query throws, the list shows nothing rather than the
    // previous results.
    qHistory->setEntries({});
    qHistory->setEntries(store_.latest(session, vSearch));
    // The first row becomes current so the viewer shows a statement without a click.
    if (qHistory->rowCount() > 0)
        tvHistory->setCurrentIndex(qHistory->index(0, 0));
}

int Thistory::currentRow() const
{
    const QModelIndex i = tvHistory->currentIndex();
    if (i.isValid())
        return i.row();
    // With no current index but rows present, row 0 counts as current; -1 only for an empty list,
    // where currentStatement gives an empty string.
    return qHistory->rowCount() > 0 ? 0 : -1;
}

QString Thistory::currentStatement() const
{
    const int row = currentRow();
    return row >= 0 ? qHistory->entries()[size_t(row)].statement : QString();
}

void Thistory::showCurrentStatement()
{
    dbseStatement->setReadOnly(false);
    dbseStatement->setText(currentStatement());
    dbseStatement->setReadOnly(true);
}

void Thistory::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore from minimised, and leave
    // the list as it was.
    if (!event->spontaneous())
        guarded(prompts_, [this] { FormShow(); });
}

void Thistory::FormShow()
{
    // Whatever the box still shows, a showing starts with the full list.
    const qint64 lookup = iLookupId;
    // The lookup is taken once, so a later showing without a new id lists everything.
    iLookupId = 0;
    tvHistory->setFocus();
    ExecuteHistory(QStringLiteral(""));
    // A linear scan of the loaded entries for the id; a hit selects that row and ends the search.
    if (lookup != 0) {
        const auto& entries = qHistory->entries();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].id == lookup) {
                tvHistory->setCurrentIndex(qHistory->index(int(i), 0));
                return;
            }
        }
        // The entry is absent from the list just loaded, so the full list stays with its first row
        // selected.
        prompts_.message(QStringLiteral("historyNotFound"),
                         QStringLiteral("Query statement not found in history log! All logs will be displayed."),
                         MessageKind::Warning);
    }
}

bool Thistory::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edHistorySearch) {
        if (event->type() == QEvent::FocusIn)
            guarded(prompts_, [this] { edHistorySearchEnter(); });
        else if (event->type() == QEvent::FocusOut)
            guarded(prompts_, [this] { edHistorySearchExit(); });
    }
    // Events are never consumed here; the box still gets its own focus handling.
    return QDialog::eventFilter(watched, event);
}

void Thistory::edHistorySearchEnter()
{
    // Only the placeholder state is cleared on focus; text the user typed earlier is kept.
    if (searchTag_ != 0)
        return;
    edHistorySearch->clear(); // still the placeholder state: no search starts
    QPalette p = edHistorySearch->palette();
    p.setColor(QPalette::Text, Qt::black);
    edHistorySearch->setPalette(p);
    QFont f = edHistorySearch->font();
    f.setItalic(false);
    edHistorySearch->setFont(f);
    searchTag_ = 1;
}

void Thistory::edHistorySearchExit()
{
    if (!edHistorySearch->text().isEmpty())
        return;
    // The tag returns to 0 before the placeholder text is set, so the resulting textChanged starts
    // no search.
    searchTag_ = 0;
    edHistorySearch->setText(QString::fromLatin1(kPlaceholder));
    setPlaceholderLook(palette().color(QPalette::Disabled, QPalette::Text));
}

void Thistory::edHistorySearchPropertiesChange()
{
    // Ignores changes made while in the placeholder state, which are the program's own.
    if (searchTag_ != 1)
        return;
    tiExecuteHistory->stop();
    // Restarting pushes the search back: three keystrokes 300 ms apart run one search, 750 ms
    // after the third.
    tiExecuteHistory->start();
}

void Thistory::tiExecuteHistoryTimer()
{
    tiExecuteHistory->stop();
    // An emptied box searches with empty text and so reloads the full list.
    ExecuteHistory(edHistorySearch->text());
}

void Thistory::tvHistoryCellDblClick()
{
    // exec then returns Accepted, and the caller reads currentStatement from the still-existing
    // dialog.
    accept();
}

void Thistory::buCloseClick()
{
    reject();
}

} // namespace pelmar
