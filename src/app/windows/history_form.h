#pragma once
// Thistory, the "SQL History" window: the latest 20 statements of one
// connection, a search box that filters them 750 ms after the last key, and
// a read-only, highlighted view of the chosen statement. A double-click on
// an entry closes the window with Accepted; the caller then reads
// currentStatement().

#include "core/history_store.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <vector>

class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace pelmar
{

class Prompts;
class SqlEditor;
class SqlLexer;

// The list's model: one column, "Timestamp", the stored time shown in the
// system's short date and long time, without any zone conversion.
class HistoryListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setEntries(std::vector<HistoryEntry> entries);
    const std::vector<HistoryEntry>& entries() const { return entries_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    static QString displayTime(const QString& stored);

private:
    std::vector<HistoryEntry> entries_;
};

class Thistory : public QDialog
{
    Q_OBJECT
public:
    static constexpr const char* kPlaceholder = "Search History...";

    Thistory(HistoryStore& store, Prompts& prompts, QWidget* parent = nullptr);

    // Id of the entry to select at the next showing; 0: none. Reset at the
    // end of every showing.
    qint64 iLookupId = 0;
    // The connection whose entries are listed (P_SESSION).
    QString session;

    // Lists the entries of `session` whose statement contains vSearch.
    void ExecuteHistory(const QString& vSearch);
    // The statement of the current row (empty when the list is empty).
    QString currentStatement() const;
    int currentRow() const;

    // 0: the search box shows the placeholder; 1: it holds the user's text.
    int searchTag() const { return searchTag_; }

    SqlLexer* syntax = nullptr;
    SqlEditor* dbseStatement = nullptr;
    QTableView* tvHistory = nullptr;
    HistoryListModel* qHistory = nullptr;
    QLineEdit* edHistorySearch = nullptr;
    QTimer* tiExecuteHistory = nullptr;
    QPushButton* buClose = nullptr;

    void edHistorySearchEnter();
    void edHistorySearchExit();
    void edHistorySearchPropertiesChange();
    void tiExecuteHistoryTimer();
    void tvHistoryCellDblClick();
    void buCloseClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void showCurrentStatement();
    void setPlaceholderLook(const QColor& colour);

    HistoryStore& store_;
    Prompts& prompts_;
    int searchTag_ = 0;
};

} // namespace pelmar
