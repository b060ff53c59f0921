#pragma once
// The editing state of an editor tab's result grid ("Select for update?"):
// while on, cells take typed values, a navigator bar (Insert, Delete, Post,
// Cancel) sits under the grid, and posted records are written back to the one
// table the result reads, as UPDATE, INSERT or DELETE with bound parameters.
// Each write runs on the tab's worker and must touch exactly one row;
// otherwise that write is rolled back and the user is told why.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QToolButton;
class QWidget;

namespace pelmar
{

class Prompts;
class ResultGrid;

namespace db
{
class Connection;
}

class GridEditing : public QObject
{
    Q_OBJECT
public:
    // Runs work on the tab's connection (its worker); done gets the error text.
    using Runner = std::function<void(const QString& description, std::function<void(db::Connection&)> work,
                                      std::function<void(const QString& error)> done)>;

    GridEditing(ResultGrid* grid, Prompts& prompts, Runner runner, QObject* parent = nullptr);
    ~GridEditing() override;

    bool isOn() const { return on_; }
    void setOn(bool on);

    // Why the shown result cannot be edited; empty when it can (or when
    // there is no result).
    QString refusal() const;

    // Navigator actions.
    void insertRecord();
    void deleteRecord();
    void post();
    void cancel();
    // Edited or inserted records not yet written.
    bool hasPending() const;
    // Writes that were sent and have not come back yet.
    int writesInFlight() const { return inFlight_; }

    QWidget* navigator() const { return navigator_; }
    QToolButton* buInsert = nullptr;
    QToolButton* buDelete = nullptr;
    QToolButton* buPost = nullptr;
    QToolButton* buCancel = nullptr;

signals:
    // A write came back (error empty on success).
    void written(const QString& error);

private:
    enum class WriteKind { Update, Insert, Delete };
    void write(std::int64_t record, WriteKind kind);
    std::int64_t currentRecord() const;
    void updateButtons();

    QPointer<ResultGrid> grid_;
    Prompts& prompts_;
    Runner runner_;
    QWidget* navigator_ = nullptr;
    bool on_ = false;
    bool refusedShown_ = false;
    int inFlight_ = 0;
};

} // namespace pelmar
