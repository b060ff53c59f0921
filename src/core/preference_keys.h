#pragma once
// The preferences file Config.ini: its forty keys, their defaults and the
// readers of each user. Two defaults exist for some keys: the one the
// preferences dialog proposes (and its first Save writes) and the one the
// styling of editors and grids assumes while the key is missing. Both are
// kept here side by side. Colours are 0x00BBGGRR integers (red in the low
// byte); font sizes are points.

#include <QString>
#include <array>

namespace pelmar
{

class IniFile;

namespace prefs
{

// The seven highlighted token classes, in the order of the dialog and of
// the file.
enum class TokenClass { Keywords, Functions, Comments, DataTypes, Tables, Numbers, Strings };
constexpr int kTokenClassCount = 7;
constexpr std::array<TokenClass, kTokenClassCount> kTokenClasses = {
    TokenClass::Keywords, TokenClass::Functions, TokenClass::Comments, TokenClass::DataTypes,
    TokenClass::Tables,   TokenClass::Numbers,   TokenClass::Strings};

// "Keywords", "Functions", ...: the colour key; + "Bold" / + "Italic".
QString tokenKey(TokenClass c);

struct FontChoice {
    QString name;
    int size = 10;
    bool bold = false;
    bool italic = false;
    bool operator==(const FontChoice&) const = default;
};

struct TokenChoice {
    quint32 colour = 0;
    bool bold = false;
    bool italic = false;
    bool operator==(const TokenChoice&) const = default;
};
using TokenChoices = std::array<TokenChoice, kTokenClassCount>; // indexed by TokenClass

// Every value of the file, as the dialog edits it.
struct Preferences {
    QString sqlDirectory;
    int lineEnding = 0;
    bool showObjectInspector = false;
    // Written only once turned off (older builds never see them otherwise).
    bool restoreEditors = true;         // "General" "RestoreEditors"
    bool useSecretStore = true;         // "General" "UseSecretStore"
    bool autoCompletion = true;         // "Editor" "AutoCompletion": the list pops up while typing
    bool scriptContinueOnError = false; // "Editor" "ScriptContinueOnError"
    FontChoice gridFont{QStringLiteral("Tahoma"), 9};
    quint32 gridColour = 0;
    quint32 gridBackground = 0xFFFFFF;
    QString nullString = QStringLiteral("{null}");
    bool nullStringBold = false;
    bool nullStringItalic = false;
    quint32 nullStringBackground = 0xFFFFFF;
    FontChoice editorFont{QStringLiteral("Courier New"), 10};
    quint32 editorColour = 0;
    quint32 editorBackground = 0xFFFFFF;
    TokenChoices tokens = dialogTokenDefaults();

    static TokenChoices dialogTokenDefaults();
    bool operator==(const Preferences&) const = default;
};

// What the dialog shows: the file with the dialog's defaults; the line
// ending is the one in force (held in memory), not the file's.
Preferences readDialogPreferences(IniFile& ini, int lineEndingInForce);
// The forty keys, section by section in their fixed order.
void writePreferences(IniFile& ini, const Preferences& p);

// Look of SQL editors as applied (same defaults as the dialog).
struct EditorPreferences {
    FontChoice font{QStringLiteral("Courier New"), 10};
    quint32 colour = 0;
    quint32 background = 0xFFFFFF;
};
EditorPreferences readEditorPreferences(IniFile& ini);

// Token looks as applied: reserved words black, nothing bold or italic
// while the keys are missing.
TokenChoices appliedTokenDefaults();
TokenChoices readTokenPreferences(IniFile& ini);

// Grid look and SQL-file values as applied. The grid font is never bold or
// italic by preference; its size defaults to 10 (the dialog proposes 9).
struct GridPreferences {
    QString fontName = QStringLiteral("Tahoma");
    int fontSize = 10;
    quint32 colour = 0;
    quint32 background = 0xFFFFFF;
    QString nullString = QStringLiteral("{null}");
    bool nullStringBold = false;
    bool nullStringItalic = false;
    quint32 nullStringBackground = 0xFFFFFF;
    int lineEnding = 0;
    QString sqlDirectory;
};
GridPreferences readGridPreferences(IniFile& ini);

// Whether the editors of the last run are reopened at start (default on).
bool readRestoreEditors(IniFile& ini);
// Whether secrets go to the desktop's secret store when it has one (default on).
bool readUseSecretStore(IniFile& ini);
bool readAutoCompletion(IniFile& ini);
bool readScriptContinueOnError(IniFile& ini);

} // namespace prefs
} // namespace pelmar
