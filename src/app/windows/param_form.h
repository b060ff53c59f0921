#pragma once
// TparamForm, the "SQL Parameters" dialog: one row per parameter or
// substitution of the statement about to run, with "Active?", "Param",
// "Type" and "Value". Rows are shown sorted by name; rows() gives them back
// in the order they were appended.

#include "core/editor_slots.h"

#include <QDialog>
#include <vector>

class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace pelmar
{

class TparamForm : public QDialog
{
    Q_OBJECT
public:
    enum Column { tcActive, tcParam, tcType, tcValue, ColumnCount };

    explicit TparamForm(QWidget* parent = nullptr);

    void clearRows();
    void appendRow(const TParam& row);
    int rowCount() const;
    // Row k as appended: active flag "1"/"0", name, type text, value as
    // entered (null while never entered).
    TParam row(int k) const;
    // Sets one cell of appended row k as the user would.
    void setCell(int k, Column column, const QVariant& value);

    QTableView* tvParams = nullptr;
    QStandardItemModel* rows_ = nullptr;
    QSortFilterProxyModel* sorted_ = nullptr;
    QPushButton* buOK = nullptr;
    QPushButton* buCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace pelmar
