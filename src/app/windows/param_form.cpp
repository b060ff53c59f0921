/*
 * Builds the SQL parameter dialog: a four-column table of active check, name, type and value, held
 * in a QStandardItemModel and shown through a proxy sorted by name without regard to case. Callers
 * fill it with clearRows and appendRow, run the dialog, and read the rows back with rowCount and
 * row; row and setCell count rows in insertion order, not in the order shown. Only the type and
 * value cells can be edited, and the type column edits through a combo box that also takes typed
 * text. Execute accepts the dialog and Cancel rejects it.
 */
#include "app/windows/param_form.h"

#include "core/statement_params.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace pelmar
{
namespace
{

// "Type": a drop-down list of the four types that also takes typed text.
class TypeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // Each edit gets a new editable combo box as a child of the cell's editor parent.
        auto* box = new QComboBox(parent);
        box->setEditable(true);
        box->addItems({kTypeInteger, kTypeDecimal, kTypeString, kTypeSubstitution});
        return box;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // On an editable box this puts any stored text in the edit line, even a type missing from
        // the list.
        static_cast<QComboBox*>(editor)->setCurrentText(index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // The text is stored as typed or chosen, even if it names none of the four types.
        model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
    }
};

} // namespace

TparamForm::TparamForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("paramForm"));
    setWindowTitle(QStringLiteral("SQL Parameters"));
    setAccessibleName(QStringLiteral("SQL Parameters"));
    resize(567, 319);

    // The source rows stay in the order they were appended; only the proxy sorts, so row k is the
    // k-th parameter added.
    rows_ = new QStandardItemModel(0, ColumnCount, this);
    rows_->setHorizontalHeaderLabels(
        {QStringLiteral("Active?"), QStringLiteral("Param"), QStringLiteral("Type"), QStringLiteral("Value")});
    for (int c = 0; c < ColumnCount; ++c)
        rows_->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignCenter);
    sorted_ = new QSortFilterProxyModel(this);
    sorted_->setSourceModel(rows_);
    sorted_->setSortCaseSensitivity(Qt::CaseInsensitive);
    // Sorting is set before any row exists; the proxy keeps rows added later in name order.
    sorted_->sort(tcParam, Qt::AscendingOrder);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    tvParams = new QTableView(this);
    tvParams->setObjectName(QStringLiteral("tvParams"));
    tvParams->setAccessibleName(QStringLiteral("Parameters"));
    tvParams->setModel(sorted_);
    tvParams->setItemDelegateForColumn(tcType, new TypeDelegate(tvParams));
    tvParams->verticalHeader()->hide();
    // Any trigger starts an edit, so typing into a value cell edits it at once.
    tvParams->setEditTriggers(QAbstractItemView::AllEditTriggers);
    QHeaderView* header = tvParams->horizontalHeader();
    header->setSectionsMovable(false);
    header->setMinimumSectionSize(50);
    header->resizeSection(tcActive, 50);
    header->resizeSection(tcParam, 150);
    header->resizeSection(tcType, 104);
    header->setSectionResizeMode(tcActive, QHeaderView::Fixed);
    header->setSectionResizeMode(tcParam, QHeaderView::Fixed);
    header->setSectionResizeMode(tcType, QHeaderView::Fixed);
    // Three columns keep fixed widths; the value column takes whatever width is left.
    header->setSectionResizeMode(tcValue, QHeaderView::Stretch);
    column->addWidget(tvParams, 1);

    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(35);
    auto* bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(0, 5, 0, 5);
    bar->addStretch(1);
    buOK = new QPushButton(QStringLiteral("Execute"), bottom);
    buOK->setObjectName(QStringLiteral("buOK"));
    buOK->setAccessibleName(QStringLiteral("Execute"));
    buOK->setDefault(true);
    buOK->setFixedSize(75, 25);
    buCancel = new QPushButton(QStringLiteral("Cancel"), bottom);
    buCancel->setObjectName(QStringLiteral("buCancel"));
    buCancel->setAccessibleName(QStringLiteral("Cancel"));
    buCancel->setFixedSize(75, 25);
    bar->addWidget(buOK);
    bar->addWidget(buCancel);
    column->addWidget(bottom);
    connect(buOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(buCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TparamForm::clearRows()
{
    rows_->removeRows(0, rows_->rowCount());
}

void TparamForm::appendRow(const TParam& row)
{
    auto* active = new QStandardItem;
    active->setCheckable(true);
    active->setEditable(false);
    // Only an Active of "1" checks the box; any other text leaves it unchecked.
    active->setCheckState(row.Active == QLatin1String("1") ? Qt::Checked : Qt::Unchecked);
    auto* name = new QStandardItem(row.ParamName);
    name->setEditable(false);
    auto* type = new QStandardItem(row.ParamType);
    auto* value = new QStandardItem;
    // The value keeps its QVariant type under EditRole rather than being turned into text.
    value->setData(row.ParamValue, Qt::EditRole);
    rows_->appendRow({active, name, type, value});
}

int TparamForm::rowCount() const
{
    return rows_->rowCount();
}

TParam TparamForm::row(int k) const
{
    TParam p;
    // The check is read back as "1" or "0", so an Active that came in as "true" returns as "0".
    p.Active = rows_->item(k, tcActive)->checkState() == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0");
    p.ParamName = rows_->item(k, tcParam)->text();
    p.ParamType = rows_->item(k, tcType)->data(Qt::EditRole).toString();
    p.ParamValue = rows_->item(k, tcValue)->data(Qt::EditRole);
    return p;
}

void TparamForm::setCell(int k, Column column, const QVariant& value)
{
    // The active column follows toBool: 1 or true checks it, 0 or an empty value clears it; other
    // columns replace their stored value.
    if (column == tcActive)
        rows_->item(k, tcActive)->setCheckState(value.toBool() ? Qt::Checked : Qt::Unchecked);
    else
        rows_->item(k, column)->setData(value, Qt::EditRole);
}

void TparamForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    tvParams->setFocus();
    // The value cell of the first parameter by name becomes current, so the user can type its
    // value at once; with no rows nothing is made current.
    if (sorted_->rowCount() > 0)
        tvParams->setCurrentIndex(sorted_->index(0, tcValue));
}

} // namespace pelmar
