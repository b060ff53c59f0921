// TPreferences: filling the controls, the choosers, the preview and Save.
#include "app/dm.h"
#include "app/windows/preferences_form.h"
#include "core/ini_file.h"
#include "platform/ui/grid_styles.h"
#include "platform/ui/sql_editor.h"
#include "platform/ui/sql_lexer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

namespace pelmar
{

// If c holds a value outside the listed enumerators, the switch falls through to
// SqlToken::Default.
SqlToken highlightToken(prefs::TokenClass c)
{
    switch (c) {
    case prefs::TokenClass::Keywords:
        return SqlToken::Key;
    case prefs::TokenClass::Functions:
        return SqlToken::Function;
    case prefs::TokenClass::Comments:
        return SqlToken::Comment;
    case prefs::TokenClass::DataTypes:
        return SqlToken::DataType;
    case prefs::TokenClass::Tables:
        return SqlToken::TableName;
    case prefs::TokenClass::Numbers:
        return SqlToken::Number;
    case prefs::TokenClass::Strings:
        return SqlToken::String;
    }
    return SqlToken::Default;
}

QFont fontFromChoice(const prefs::FontChoice& f, QFont::StyleHint hint)
{
    QFont font(f.name, f.size);
    font.setStyleHint(hint);
    font.setBold(f.bold);
    font.setItalic(f.italic);
    return font;
}

// QFont::pointSize returns -1 for a font sized in pixels, so such a font is stored as size 10.
prefs::FontChoice choiceFromFont(const QFont& font)
{
    return {font.family(), font.pointSize() > 0 ? font.pointSize() : 10, font.bold(), font.italic()};
}

namespace
{

void setBoldItalic(QWidget* w, bool bold, bool italic)
{
    QFont f = w->font();
    f.setBold(bold);
    f.setItalic(italic);
    w->setFont(f);
}

} // namespace

void TPreferences::FormCreate()
{
    laVersion->setText(GetVersionText());

    prefs::Preferences p;
    {
        // Scoped so the object returned by GetConfigIniFile lives only for the read.
        // dm_.LineEnding is handed to the reader together with the file.
        const auto ini = dm_.GetConfigIniFile();
        p = prefs::readDialogPreferences(*ini, dm_.LineEnding);
    }
    edSqlDirectory->setText(p.sqlDirectory);
    // A stored index outside the entries, for example 3 with three entries, selects nothing (-1)
    // instead of being clamped.
    cbLineEnding->setCurrentIndex(p.lineEnding >= 0 && p.lineEnding < cbLineEnding->count() ? p.lineEnding : -1);
    cboxShowObjectInspector->setChecked(p.showObjectInspector);
    cboxRestoreEditors->setChecked(p.restoreEditors);
    cboxUseSecretStore->setChecked(p.useSecretStore);
    cboxAutoCompletion->setChecked(p.autoCompletion);
    cboxScriptContinueOnError->setChecked(p.scriptContinueOnError);

    buFontGrid->setFont(fontFromChoice(p.gridFont, QFont::SansSerif));
    ceGridColor->setColour(colourFromBgr(p.gridColour));
    ceGridBackground->setColour(colourFromBgr(p.gridBackground));

    edNullString->setText(p.nullString);
    // The bold and italic state is kept in two places: on edNullString's font, which values()
    // reads back, and on the toggles.
    setBoldItalic(edNullString, p.nullStringBold, p.nullStringItalic);
    buNullStringBold->setChecked(p.nullStringBold);
    buNullStringItalic->setChecked(p.nullStringItalic);
    ceNullStringBackground->setColour(colourFromBgr(p.nullStringBackground));
    setNullStringBackground(ceNullStringBackground->colour());

    buFontEditor->setFont(fontFromChoice(p.editorFont, QFont::TypeWriter));
    ceEditorColor->setColour(colourFromBgr(p.editorColour));
    ceEditorBackground->setColour(colourFromBgr(p.editorBackground));

    for (prefs::TokenClass c : prefs::kTokenClasses) {
        const size_t i = size_t(c);
        ceTokens[i]->setColour(colourFromBgr(p.tokens[i].colour));
        buTokenBold[i]->setChecked(p.tokens[i].bold);
        buTokenItalic[i]->setChecked(p.tokens[i].italic);
    }
    // Run once every colour and toggle is set, because it reads its styles from those controls.
    UpdatePreview();
}

prefs::Preferences TPreferences::values() const
{
    prefs::Preferences p;
    p.sqlDirectory = edSqlDirectory->text();
    // A typed text that is none of the entries counts as no entry (-1).
    p.lineEnding = cbLineEnding->findText(cbLineEnding->currentText(), Qt::MatchExactly);
    p.showObjectInspector = cboxShowObjectInspector->isChecked();
    p.restoreEditors = cboxRestoreEditors->isChecked();
    p.useSecretStore = cboxUseSecretStore->isChecked();
    p.autoCompletion = cboxAutoCompletion->isChecked();
    p.scriptContinueOnError = cboxScriptContinueOnError->isChecked();
    p.gridFont = choiceFromFont(buFontGrid->font());
    p.gridColour = colourToBgr(ceGridColor->colour());
    p.gridBackground = colourToBgr(ceGridBackground->colour());
    p.nullString = edNullString->text();
    // Read from the sample's font, not from the toggles; the two click handlers keep them in step.
    p.nullStringBold = edNullString->font().bold();
    p.nullStringItalic = edNullString->font().italic();
    p.nullStringBackground = colourToBgr(ceNullStringBackground->colour());
    p.editorFont = choiceFromFont(buFontEditor->font());
    p.editorColour = colourToBgr(ceEditorColor->colour());
    p.editorBackground = colourToBgr(ceEditorBackground->colour());
    for (prefs::TokenClass c : prefs::kTokenClasses) {
        const size_t i = size_t(c);
        p.tokens[i] = {colourToBgr(ceTokens[i]->colour()), buTokenBold[i]->isChecked(), buTokenItalic[i]->isChecked()};
    }
    return p;
}

void TPreferences::UpdatePreview()
{
    EditorLook look;
    look.font = buFontEditor->font();
    look.text = ceEditorColor->colour();
    look.background = ceEditorBackground->colour();
    sePreview->setLook(look);
    for (prefs::TokenClass c : prefs::kTokenClasses) {
        const size_t i = size_t(c);
        // Starts from the lexer's current style, so fields other than colour, bold and italic are
        // kept.
        TokenStyle style = syntax->tokenStyle(highlightToken(c));
        style.foreground = ceTokens[i]->colour();
        style.bold = buTokenBold[i]->isChecked();
        style.italic = buTokenItalic[i]->isChecked();
        syntax->setTokenStyle(highlightToken(c), style);
    }
}

void TPreferences::buFontEditorClick(QPushButton* button)
{
    // An empty result means the chooser was cancelled: the button's font and the preview stay as
    // they were.
    const auto chosen = prompts_.font(QStringLiteral("fd"), button->font());
    if (!chosen)
        return;
    button->setFont(*chosen);
    UpdatePreview();
}

void TPreferences::ColorEditInitPopup(ColourEdit* edit)
{
    const auto chosen = prompts_.colour(QStringLiteral("colorDialog"), edit->colour());
    if (!chosen)
        return;
    edit->setColour(*chosen);
    UpdatePreview();
}

void TPreferences::ceNullStringBackgroundPropertiesInitPopup()
{
    const auto chosen = prompts_.colour(QStringLiteral("colorDialog"), ceNullStringBackground->colour());
    if (!chosen)
        return;
    ceNullStringBackground->setColour(*chosen);
    setNullStringBackground(*chosen); // the sample NULL text, not the preview
}

void TPreferences::setNullStringBackground(const QColor& colour)
{
    QPalette pal = edNullString->palette();
    pal.setColor(QPalette::Base, colour);
    edNullString->setPalette(pal);
}

void TPreferences::buKeywordsBoldClick()
{
    UpdatePreview();
}

void TPreferences::buNullStringBoldClick()
{
    // The italic state is taken from the edit's own font, so a bold click never resets italic.
    setBoldItalic(edNullString, buNullStringBold->isChecked(), edNullString->font().italic());
}

void TPreferences::buNullStringItalicClick()
{
    setBoldItalic(edNullString, edNullString->font().bold(), buNullStringItalic->isChecked());
}

void TPreferences::buSqlDirectoryClick()
{
    const auto chosen =
        prompts_.folder(QStringLiteral("sqlDirectory"), QStringLiteral("Select SQL directory"), QString());
    // Cancelling the folder chooser leaves the typed path untouched.
    if (chosen)
        edSqlDirectory->setText(*chosen);
}

QString TPreferences::mailLink() const
{
    // The subject is already percent-encoded; the address is added as laEmail shows it.
    return QStringLiteral("mailto:") + laEmail->text() + QStringLiteral("?subject=Pelmar%20Support");
}

void TPreferences::setContactAddress(const QString& address)
{
    laEmail->setText(address.trimmed());
    laEmail->setAccessibleName(laEmail->text());
    laEmail->setVisible(!laEmail->text().isEmpty());
    laEmailCaption->setVisible(!laEmail->text().isEmpty());
}

void TPreferences::Label20Click()
{
    if (laEmail->text().isEmpty())
        return; // no address configured: no link
    // Handed to the desktop's mail handler; whether it opens is its business.
    // Under Wine the Windows shell has no mail handler: Wine's own browser
    // launcher passes the link on to the host (as one argument, no shell).
    if (Tdm::GetWineAvail())
        QProcess::startDetached(QStringLiteral("winebrowser"), {mailLink()});
    else
        openUrl(QUrl(mailLink(), QUrl::StrictMode));
}

void TPreferences::tsAboutResize()
{
    // Column 0 is held at half the page width and only the value column stretches, so the captions
    // end at the middle of the page.
    aboutGrid->setColumnMinimumWidth(0, tsAbout->width() / 2);
    aboutGrid->setColumnStretch(0, 0);
    aboutGrid->setColumnStretch(1, 1);
}

QString TPreferences::GetVersionText()
{
    QStringList parts = QStringLiteral(PELMAR_VERSION).split(QLatin1Char('.'));
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    QStringList numbers;
    for (int i = 0; i < 4; ++i)
        numbers << QString::number(parts[i].toInt());
    return numbers.join(QLatin1Char('.'));
}

void TPreferences::buSaveClick()
{
    const QString folder = edSqlDirectory->text();
    // No folder is a choice too: the save dialog then starts in the user's
    // documents. A folder that does not exist (any more) is refused.
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        prompts_.message(QStringLiteral("invalidSqlDirectory"), QStringLiteral("Invalid Sql Directory!"),
                         MessageKind::Error);
        return; // nothing written, the dialog stays open
    }
    const prefs::Preferences p = values();
    {
        // Scoped like the read in FormCreate: everything is written through the file object while
        // it lives.
        const auto ini = dm_.GetConfigIniFile();
        prefs::writePreferences(*ini, p);
    }
    // Copied to the data module as well, so the running program uses the new line ending without
    // reading the file again.
    dm_.LineEnding = p.lineEnding;
    accept();
}

} // namespace pelmar
