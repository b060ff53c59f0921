// The data module's styles: the look of SQL editors, highlighters and grids
// from the preferences.
#include "app/dm.h"

#include "app/windows/main_window.h"
#include "app/windows/preferences_form.h"
#include "core/preference_keys.h"
#include "platform/ui/sql_editor.h"
#include "platform/ui/sql_lexer.h"

namespace pelmar
{

void Tdm::Style(QObject* Sender)
{
    if (auto* editor = qobject_cast<SqlEditor*>(Sender))
        Style(editor);
    else if (auto* lexer = qobject_cast<SqlLexer*>(Sender))
        Style(lexer);
}

void Tdm::Style(SqlEditor* editor)
{
    // Read-only viewers (the history's statement view) keep their own look.
    if (!editor || editor->isReadOnly())
        return;
    const auto ini = GetConfigIniFile();
    const prefs::EditorPreferences p = prefs::readEditorPreferences(*ini);
    EditorLook look;
    // A font that is not installed is drawn with the closest fixed-pitch one.
    look.font = fontFromChoice(p.font, QFont::TypeWriter);
    look.text = colourFromBgr(p.colour);
    look.background = colourFromBgr(p.background);
    editor->setLook(look); // also undoes any zoom
}

void Tdm::Style(SqlLexer* lexer)
{
    if (!lexer)
        return;
    const auto ini = GetConfigIniFile();
    const prefs::TokenChoices tokens = prefs::readTokenPreferences(*ini);
    // Comments first, then functions, keywords, numbers, strings, data
    // types and tables; backgrounds stay as they are.
    static constexpr prefs::TokenClass order[] = {prefs::TokenClass::Comments, prefs::TokenClass::Functions,
                                                  prefs::TokenClass::Keywords, prefs::TokenClass::Numbers,
                                                  prefs::TokenClass::Strings,  prefs::TokenClass::DataTypes,
                                                  prefs::TokenClass::Tables};
    for (prefs::TokenClass c : order) {
        const prefs::TokenChoice& t = tokens[size_t(c)];
        TokenStyle style = lexer->tokenStyle(highlightToken(c));
        style.foreground = colourFromBgr(t.colour);
        style.bold = t.bold;
        style.italic = t.italic;
        lexer->setTokenStyle(highlightToken(c), style);
    }
}

void Tdm::LoadGridPreferences()
{
    const auto ini = GetConfigIniFile();
    const prefs::GridPreferences p = prefs::readGridPreferences(*ini);

    GridStyles s = gridStyles_->styles();
    // Grid text is never bold or italic by preference.
    const QFont font = gridFont(p.fontName, p.fontSize);
    s.content.font = font;
    s.content.textColour = colourFromBgr(p.colour);
    s.content.background = colourFromBgr(p.background);

    // Odd rows: the content's font and text on a fixed light grey.
    s.altRow.font = font;
    s.altRow.textColour = s.content.textColour;
    s.altRow.background = colourFromBgr(0xF0F0F0);

    s.header.font = font;

    s.nullText = p.nullString;
    if (Main)
        Main->setNullString(p.nullString);

    // A fresh copy of the content font: bold or italic from an earlier load
    // does not stay.
    QFont nullFont = font;
    nullFont.setBold(p.nullStringBold);
    nullFont.setItalic(p.nullStringItalic);
    s.nullString.font = nullFont;
    s.nullString.textColour.reset();
    s.nullString.background = colourFromBgr(p.nullStringBackground);

    LineEnding = p.lineEnding;
    SqlDirectory = p.sqlDirectory;

    gridStyles_->setStyles(s); // every data and status grid follows at once
}

} // namespace pelmar
