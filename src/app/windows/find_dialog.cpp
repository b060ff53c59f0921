/*
 * Builds the find dialog shared by all editors and runs its three actions on the editor it was
 * last pointed at. Find Next calls the editor's findFirst, which selects the match. Replace
 * depends on that selection: it changes the selection only while it still equals the search text,
 * then finds the next match. Replace All counts and replaces in a copy of the whole text and
 * writes it back in one undo step. The editor is held by a QPointer, so once that editor is closed
 * every action returns false or 0.
 */
#include "app/windows/find_dialog.h"

#include "platform/ui/sql_editor.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace pelmar
{

FindDialog::FindDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FindDialog"));
    setWindowTitle(QStringLiteral("Find"));
    edFind = new QLineEdit(this);
    edFind->setObjectName(QStringLiteral("edFind"));
    edFind->setAccessibleName(QStringLiteral("Find what"));
    edReplace = new QLineEdit(this);
    edReplace->setObjectName(QStringLiteral("edReplace"));
    edReplace->setAccessibleName(QStringLiteral("Replace with"));
    rbDown = new QRadioButton(QStringLiteral("Down"), this);
    rbDown->setObjectName(QStringLiteral("rbDown"));
    rbDown->setAccessibleName(QStringLiteral("Down"));
    rbDown->setChecked(true);
    rbUp = new QRadioButton(QStringLiteral("Up"), this);
    rbUp->setObjectName(QStringLiteral("rbUp"));
    rbUp->setAccessibleName(QStringLiteral("Up"));
    buFindNext = new QPushButton(QStringLiteral("Find Next"), this);
    buFindNext->setObjectName(QStringLiteral("buFindNext"));
    buFindNext->setAccessibleName(QStringLiteral("Find Next"));
    // The default button: Enter in either field runs Find Next.
    buFindNext->setDefault(true);
    buReplace = new QPushButton(QStringLiteral("Replace"), this);
    buReplace->setObjectName(QStringLiteral("buReplace"));
    buReplace->setAccessibleName(QStringLiteral("Replace"));
    buReplaceAll = new QPushButton(QStringLiteral("Replace All"), this);
    buReplaceAll->setObjectName(QStringLiteral("buReplaceAll"));
    buReplaceAll->setAccessibleName(QStringLiteral("Replace All"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setAccessibleName(QStringLiteral("Close"));
    laStatus = new QLabel(this);
    laStatus->setObjectName(QStringLiteral("laFindStatus"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Find what:"), edFind);
    form->addRow(QStringLiteral("Replace with:"), edReplace);
    auto* direction = new QHBoxLayout;
    direction->addWidget(rbUp);
    direction->addWidget(rbDown);
    direction->addStretch(1);
    form->addRow(QStringLiteral("Direction:"), direction);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {buFindNext, buReplace, buReplaceAll, close})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* left = new QVBoxLayout;
    left->addLayout(form);
    left->addWidget(laStatus);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left, 1);
    top->addLayout(buttons);

    connect(buFindNext, &QPushButton::clicked, this, [this] { findNext(); });
    connect(buReplace, &QPushButton::clicked, this, [this] { replace(); });
    connect(buReplaceAll, &QPushButton::clicked, this, [this] { replaceAll(); });
    // Close only hides the dialog, so it and its texts survive for the next showFindDialog.
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
}

SqlEditor* FindDialog::editor() const
{
    return editor_;
}

void FindDialog::setEditor(SqlEditor* editor)
{
    editor_ = editor;
    // Only a single-line selection becomes the search text; otherwise the previous search text
    // stays.
    if (editor && editor->hasSelectedText() && !editor->selectedText().contains(QLatin1Char('\n')))
        edFind->setText(editor->selectedText());
    laStatus->clear();
}

bool FindDialog::findNext()
{
    laStatus->clear();
    const QString text = edFind->text();
    if (!editor_ || text.isEmpty())
        return false;
    const bool down = rbDown->isChecked();
    // -1 for both tells findFirst to start at the caret.
    int line = -1, index = -1;
    if (!down && editor_->hasSelectedText()) {
        // Upwards the search starts before the current match.
        int l2 = 0, i2 = 0;
        editor_->getSelection(&line, &index, &l2, &i2);
    }
    // The arguments are no regular expression, case ignored, not whole words only, wrap at the
    // end, forward when Down is checked, the start position, and select the match found.
    const bool found = editor_->findFirst(text, false, false, false, true, down, line, index, true);
    if (!found)
        laStatus->setText(QStringLiteral("\"%1\" not found").arg(text));
    return found;
}

bool FindDialog::selectionMatches() const
{
    // Letter case is ignored, as in the search: a selected From counts as a match for FROM.
    return editor_ && editor_->hasSelectedText() &&
           editor_->selectedText().compare(edFind->text(), Qt::CaseInsensitive) == 0;
}

bool FindDialog::replace()
{
    if (!editor_ || edFind->text().isEmpty())
        return false;
    // A selection that is not a match is left alone, so the first click only finds; each later
    // click replaces the found match and moves on to the next one.
    if (selectionMatches())
        editor_->replaceSelectedText(edReplace->text());
    return findNext();
}

int FindDialog::replaceAll()
{
    laStatus->clear();
    const QString find = edFind->text();
    if (!editor_ || find.isEmpty())
        return 0;
    QString text = editor_->text();
    // Counted before replacing, for the status text: finding ab in "AB ab aB" gives 3, and with 0
    // the editor is not touched.
    const int count = int(text.count(find, Qt::CaseInsensitive));
    if (count > 0) {
        int line = 0, index = 0;
        editor_->getCursorPosition(&line, &index);
        text.replace(find, edReplace->text(), Qt::CaseInsensitive);
        // One undo step for the whole replacement.
        editor_->beginUndoAction();
        editor_->selectAll();
        editor_->replaceSelectedText(text);
        editor_->endUndoAction();
        // The caret goes back to its line, held within the last line of the new text.
        editor_->setCursorPosition(std::min(line, editor_->lines() - 1), index);
    }
    laStatus->setText(QStringLiteral("%1 replaced").arg(count));
    return count;
}

} // namespace pelmar
