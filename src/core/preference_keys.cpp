/*
 * Maps the program's preference structures to keys of an IniFile in the sections General,
 * DataGrid, Editor and SyntaxHighlight. Each reader falls back, key by key, to the value of a
 * default-constructed structure when a key is missing or unparsable. writePreferences writes the
 * whole dialog state inside one IniFile::Update, so the file is replaced once. Token styles are
 * stored per token class under the class name plus "Bold" and "Italic" suffixes. Two default sets
 * exist: appliedTokenDefaults for what is shown without a file, and dialogTokenDefaults for what
 * the dialog proposes.
 */
#include "core/preference_keys.h"

#include "core/ini_file.h"

namespace pelmar::prefs
{

namespace
{

const QString kGeneral = QStringLiteral("General");
const QString kDataGrid = QStringLiteral("DataGrid");
const QString kEditor = QStringLiteral("Editor");
const QString kSyntax = QStringLiteral("SyntaxHighlight");

// A stored -1 reads as 0xFFFFFF. An unparsable value gives def, masked the same way.
quint32 readColour(IniFile& ini, const QString& section, const QString& key, quint32 def)
{
    // Colour references carry no alpha: only the low three bytes count.
    return quint32(ini.ReadInteger(section, key, int(def))) & 0xFFFFFFu;
}

int readSize(IniFile& ini, const QString& section, const QString& key, int def)
{
    const int size = ini.ReadInteger(section, key, def);
    return size > 0 ? size : def; // a font of no size cannot be drawn
}

// Each field falls back on its own, so a section holding only FontName keeps the default size,
// bold and italic.
FontChoice readFont(IniFile& ini, const QString& section, const FontChoice& def)
{
    FontChoice f;
    f.name = ini.ReadString(section, QStringLiteral("FontName"), def.name);
    f.size = readSize(ini, section, QStringLiteral("FontSize"), def.size);
    f.bold = ini.ReadBool(section, QStringLiteral("FontBold"), def.bold);
    f.italic = ini.ReadBool(section, QStringLiteral("FontItalic"), def.italic);
    return f;
}

// Outside an update each of these four writes saves the whole file; writePreferences groups them.
void writeFont(IniFile& ini, const QString& section, const FontChoice& f)
{
    ini.WriteString(section, QStringLiteral("FontName"), f.name);
    ini.WriteInteger(section, QStringLiteral("FontSize"), f.size);
    ini.WriteBool(section, QStringLiteral("FontBold"), f.bold);
    ini.WriteBool(section, QStringLiteral("FontItalic"), f.italic);
}

// Token classes index the array by their enum value. The colour is under the bare class name, for
// example Keywords, next to KeywordsBold and KeywordsItalic.
TokenChoices readTokens(IniFile& ini, const TokenChoices& defaults)
{
    TokenChoices result;
    for (TokenClass c : kTokenClasses) {
        const QString key = tokenKey(c);
        const TokenChoice& def = defaults[size_t(c)];
        TokenChoice& t = result[size_t(c)];
        t.colour = readColour(ini, kSyntax, key, def.colour);
        t.bold = ini.ReadBool(kSyntax, key + QStringLiteral("Bold"), def.bold);
        t.italic = ini.ReadBool(kSyntax, key + QStringLiteral("Italic"), def.italic);
    }
    return result;
}

} // namespace

// These strings are the stored key names, so renaming one leaves existing files' values unread. A
// value outside the enum gets an empty key.
QString tokenKey(TokenClass c)
{
    switch (c) {
    case TokenClass::Keywords:
        return QStringLiteral("Keywords");
    case TokenClass::Functions:
        return QStringLiteral("Functions");
    case TokenClass::Comments:
        return QStringLiteral("Comments");
    case TokenClass::DataTypes:
        return QStringLiteral("DataTypes");
    case TokenClass::Tables:
        return QStringLiteral("Tables");
    case TokenClass::Numbers:
        return QStringLiteral("Numbers");
    case TokenClass::Strings:
        return QStringLiteral("Strings");
    }
    return {};
}

// Every class starts neither bold nor italic.
TokenChoices appliedTokenDefaults()
{
    TokenChoices t;
    t[size_t(TokenClass::Keywords)] = {0x000000, false, false};
    t[size_t(TokenClass::Functions)] = {0xFF00FF, false, false};
    t[size_t(TokenClass::Comments)] = {0x008000, false, false};
    t[size_t(TokenClass::DataTypes)] = {0x000080, false, false};
    t[size_t(TokenClass::Tables)] = {0x008080, false, false};
    t[size_t(TokenClass::Numbers)] = {0xFF0000, false, false};
    t[size_t(TokenClass::Strings)] = {0x0000FF, false, false};
    return t;
}

TokenChoices Preferences::dialogTokenDefaults()
{
    // The dialog proposes a livelier look than the one applied without a
    // file: blue-ish bold reserved words, bold functions and tables,
    // italic comments.
    TokenChoices t = appliedTokenDefaults();
    t[size_t(TokenClass::Keywords)] = {15168792, true, false};
    t[size_t(TokenClass::Functions)].bold = true;
    t[size_t(TokenClass::Comments)].italic = true;
    t[size_t(TokenClass::Tables)].bold = true;
    return t;
}

Preferences readDialogPreferences(IniFile& ini, int lineEndingInForce)
{
    // Defaults come from a default-constructed Preferences.
    const Preferences d;
    Preferences p;
    p.sqlDirectory = ini.ReadString(kGeneral, QStringLiteral("SqlDirectory"), d.sqlDirectory);
    // The line ending is the caller's value in force, not the file's LineEnding key;
    // readGridPreferences reads that key.
    p.lineEnding = lineEndingInForce;
    p.showObjectInspector = ini.ReadBool(kGeneral, QStringLiteral("ShowObjectInspector"), d.showObjectInspector);
    // The shared readers are used so the dialog and the program agree on the defaults of these
    // newer keys.
    p.restoreEditors = readRestoreEditors(ini);
    p.useSecretStore = readUseSecretStore(ini);
    p.autoCompletion = readAutoCompletion(ini);
    p.scriptContinueOnError = readScriptContinueOnError(ini);

    p.gridFont = readFont(ini, kDataGrid, d.gridFont);
    p.gridColour = readColour(ini, kDataGrid, QStringLiteral("Color"), d.gridColour);
    p.gridBackground = readColour(ini, kDataGrid, QStringLiteral("Background"), d.gridBackground);
    p.nullString = ini.ReadString(kDataGrid, QStringLiteral("NullString"), d.nullString);
    p.nullStringBold = ini.ReadBool(kDataGrid, QStringLiteral("NullStringBold"), d.nullStringBold);
    p.nullStringItalic = ini.ReadBool(kDataGrid, QStringLiteral("NullStringItalic"), d.nullStringItalic);
    p.nullStringBackground = readColour(ini, kDataGrid, QStringLiteral("NullStringBackground"), d.nullStringBackground);

    p.editorFont = readFont(ini, kEditor, d.editorFont);
    p.editorColour = readColour(ini, kEditor, QStringLiteral("Color"), d.editorColour);
    p.editorBackground = readColour(ini, kEditor, QStringLiteral("Background"), d.editorBackground);

    // Without a SyntaxHighlight section the dialog shows its own defaults (bold keywords, for
    // example). readTokenPreferences falls back to the plain applied set instead.
    p.tokens = readTokens(ini, Preferences::dialogTokenDefaults());
    return p;
}

void writePreferences(IniFile& ini, const Preferences& p)
{
    // All writes below only change memory and mark it dirty; the file is written at commit.
    IniFile::Update update(ini); // one replacement of the file: never half old, half new
    ini.WriteString(kGeneral, QStringLiteral("SqlDirectory"), p.sqlDirectory);
    ini.WriteInteger(kGeneral, QStringLiteral("LineEnding"), p.lineEnding);
    ini.WriteBool(kGeneral, QStringLiteral("ShowObjectInspector"), p.showObjectInspector);
    // The two newer keys: kept out of the file while they hold their default.
    for (const auto& [key, on] : {std::pair{QStringLiteral("RestoreEditors"), p.restoreEditors},
                                  std::pair{QStringLiteral("UseSecretStore"), p.useSecretStore}})
        if (!on || ini.ValueExists(kGeneral, key))
            ini.WriteBool(kGeneral, key, on);

    writeFont(ini, kDataGrid, p.gridFont);
    ini.WriteInteger(kDataGrid, QStringLiteral("Color"), int(p.gridColour));
    ini.WriteInteger(kDataGrid, QStringLiteral("Background"), int(p.gridBackground));
    ini.WriteString(kDataGrid, QStringLiteral("NullString"), p.nullString);
    ini.WriteBool(kDataGrid, QStringLiteral("NullStringBold"), p.nullStringBold);
    ini.WriteBool(kDataGrid, QStringLiteral("NullStringItalic"), p.nullStringItalic);
    ini.WriteInteger(kDataGrid, QStringLiteral("NullStringBackground"), int(p.nullStringBackground));

    writeFont(ini, kEditor, p.editorFont);
    ini.WriteInteger(kEditor, QStringLiteral("Color"), int(p.editorColour));
    ini.WriteInteger(kEditor, QStringLiteral("Background"), int(p.editorBackground));
    // Newer keys as well: kept out of the file while they hold their default.
    if (!p.autoCompletion || ini.ValueExists(kEditor, QStringLiteral("AutoCompletion")))
        ini.WriteBool(kEditor, QStringLiteral("AutoCompletion"), p.autoCompletion);
    // The default here is false, so the test is the reverse of AutoCompletion's. The key is
    // written when it is on or already present: on writes "1", off with no key writes nothing.
    if (p.scriptContinueOnError || ini.ValueExists(kEditor, QStringLiteral("ScriptContinueOnError")))
        ini.WriteBool(kEditor, QStringLiteral("ScriptContinueOnError"), p.scriptContinueOnError);

    // All token classes are always written, whatever their defaults.
    for (TokenClass c : kTokenClasses) {
        const QString key = tokenKey(c);
        const TokenChoice& t = p.tokens[size_t(c)];
        ini.WriteInteger(kSyntax, key, int(t.colour));
        ini.WriteBool(kSyntax, key + QStringLiteral("Bold"), t.bold);
        ini.WriteBool(kSyntax, key + QStringLiteral("Italic"), t.italic);
    }
    // A failing save throws from here. The group's changes are then dropped from memory, because
    // save clears loaded_.
    update.commit();
}

EditorPreferences readEditorPreferences(IniFile& ini)
{
    const EditorPreferences d;
    EditorPreferences e;
    e.font = readFont(ini, kEditor, d.font);
    e.colour = readColour(ini, kEditor, QStringLiteral("Color"), d.colour);
    e.background = readColour(ini, kEditor, QStringLiteral("Background"), d.background);
    return e;
}

TokenChoices readTokenPreferences(IniFile& ini)
{
    // These are the plain defaults; the dialog proposes a different set for the same missing keys.
    return readTokens(ini, appliedTokenDefaults());
}

// Reads General's LineEnding and SqlDirectory alongside the DataGrid keys. The grid's FontBold and
// FontItalic are not read here.
GridPreferences readGridPreferences(IniFile& ini)
{
    const GridPreferences d;
    GridPreferences g;
    g.fontName = ini.ReadString(kDataGrid, QStringLiteral("FontName"), d.fontName);
    g.fontSize = readSize(ini, kDataGrid, QStringLiteral("FontSize"), d.fontSize);
    g.colour = readColour(ini, kDataGrid, QStringLiteral("Color"), d.colour);
    g.background = readColour(ini, kDataGrid, QStringLiteral("Background"), d.background);
    g.nullString = ini.ReadString(kDataGrid, QStringLiteral("NullString"), d.nullString);
    g.nullStringBackground = readColour(ini, kDataGrid, QStringLiteral("NullStringBackground"), d.nullStringBackground);
    g.lineEnding = ini.ReadInteger(kGeneral, QStringLiteral("LineEnding"), d.lineEnding);
    g.sqlDirectory = ini.ReadString(kGeneral, QStringLiteral("SqlDirectory"), d.sqlDirectory);
    g.nullStringBold = ini.ReadBool(kDataGrid, QStringLiteral("NullStringBold"), d.nullStringBold);
    g.nullStringItalic = ini.ReadBool(kDataGrid, QStringLiteral("NullStringItalic"), d.nullStringItalic);
    return g;
}

// writePreferences leaves these four keys out of the file while they equal the defaults below, so
// these defaults decide what a missing key means.
bool readRestoreEditors(IniFile& ini)
{
    return ini.ReadBool(kGeneral, QStringLiteral("RestoreEditors"), true);
}

bool readUseSecretStore(IniFile& ini)
{
    return ini.ReadBool(kGeneral, QStringLiteral("UseSecretStore"), true);
}

bool readAutoCompletion(IniFile& ini)
{
    return ini.ReadBool(kEditor, QStringLiteral("AutoCompletion"), true);
}

bool readScriptContinueOnError(IniFile& ini)
{
    return ini.ReadBool(kEditor, QStringLiteral("ScriptContinueOnError"), false);
}

} // namespace pelmar::prefs
