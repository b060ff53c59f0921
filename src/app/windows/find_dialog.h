#pragma once
// The find dialog shared by all SQL editors (Ctrl+F): the search text, an
// optional replacement, the direction (down preset). Find Next searches from
// the caret, wraps around at the end and selects the match; Replace replaces
// the selected match and finds the next; Replace All replaces every match in
// one undoable step. Letter case is ignored.

#include <QDialog>
#include <QPointer>

class QLineEdit;
class QPushButton;
class QRadioButton;
class QLabel;

namespace pelmar
{

class SqlEditor;

class FindDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FindDialog(QWidget* parent = nullptr);

    // The editor searched by the next action.
    void setEditor(SqlEditor* editor);
    SqlEditor* editor() const;

    QLineEdit* edFind = nullptr;
    QLineEdit* edReplace = nullptr;
    QRadioButton* rbDown = nullptr;
    QRadioButton* rbUp = nullptr;
    QPushButton* buFindNext = nullptr;
    QPushButton* buReplace = nullptr;
    QPushButton* buReplaceAll = nullptr;
    QLabel* laStatus = nullptr;

    // The actions; false / 0 when nothing matched.
    bool findNext();
    bool replace();
    int replaceAll();

private:
    bool selectionMatches() const;
    QPointer<SqlEditor> editor_;
};

} // namespace pelmar
