#pragma once
// The status log of an editor tab: one line per run, commit or rollback,
// appended and never removed. Five columns: the history row id (hidden), the
// outcome picture (0 success, 1 error), "Status", "Timestamp", "Duration".

#include "platform/ui/grid_styles.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QIcon>
#include <QLocale>
#include <QPointer>
#include <QTableView>
#include <cstdint>
#include <vector>

namespace pelmar
{

class GridDelegate;

struct StatusLine {
    std::int64_t historyId = 0; // 0: no history row belongs to the line
    bool error = false;
    QString message;
    QString timestamp;
    QString duration;
};

class StatusModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { HistoryIdColumn, OutcomeColumn, StatusColumn, TimestampColumn, DurationColumn, ColumnCount };

    explicit StatusModel(QObject* parent = nullptr);

    // Pictures of the outcome column: value 0 shows `success`, 1 `error`.
    void setOutcomeIcons(const QIcon& success, const QIcon& error);

    // Appends a line; the message is kept trimmed of surrounding blanks.
    void append(StatusLine line);
    const StatusLine& line(int row) const { return lines_[size_t(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // The message as the Status cell shows it: line breaks become spaces.
    static QString oneLine(const QString& message);

    // DisplayRole: id, "" for the outcome, message (on one line), timestamp,
    // duration; ToolTipRole of the Status cell: the whole message;
    // EditRole of the outcome column: 0 or 1; DecorationRole: its picture.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<StatusLine> lines_;
    QIcon icons_[2];
};

// The status view: the model's columns at widths 24 (fixed), 450, 150, 100,
// the id column hidden, styled like the result grid.
class StatusGrid : public QTableView
{
    Q_OBJECT
public:
    explicit StatusGrid(SharedGridStyles* styles = nullptr, QWidget* parent = nullptr);

    StatusModel* statusModel() const { return model_; }
    void setStyles(const GridStyles& styles);

signals:
    // A line was double-clicked; its history id (0 for commit/rollback lines).
    void lineDoubleClicked(std::int64_t historyId);

private:
    void applyStyles();

    StatusModel* model_;
    GridDelegate* delegate_;
    QPointer<SharedGridStyles> shared_;
    GridStyles localStyles_ = GridStyles::defaults();
};

// The moment of a status line as the system writes date and time: short
// date and long time (without a time-zone name).
QString formatStatusTimestamp(const QDateTime& moment, const QLocale& locale = QLocale());

} // namespace pelmar
