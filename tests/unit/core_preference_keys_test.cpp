// The preferences file: the forty keys, their two sets of defaults and
// damaged values.
#include "core/ini_file.h"
#include "core/preference_keys.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace pelmar;
using namespace pelmar::prefs;

namespace
{

struct ConfigFile {
    QTemporaryDir dir;
    // dir is declared first, so it is constructed before this initializer uses it.
    QString path = dir.filePath("Config.ini");
    void writeRaw(const QByteArray& text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Trimming removes CR and blanks and blank lines are dropped, so the comparison ignores
    // line-end style and blank separators.
    QStringList lines()
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList out;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (!l.trimmed().isEmpty())
                out << QString::fromUtf8(l.trimmed());
        return out;
    }
};

} // namespace

TEST(PreferenceKeys, FirstSaveWritesTheFortyKeysWithTheDialogDefaultsInOrder)
{
    ConfigFile cfg;
    IniFile ini(cfg.path);
    // The second argument is the line ending in force, which the dialog shows in place of the
    // file's value.
    Preferences p = readDialogPreferences(ini, 0);
    p.sqlDirectory = "/home/me/sql";
    writePreferences(ini, p);

    const QStringList expected = {"[General]",
                                  "SqlDirectory=/home/me/sql",
                                  "LineEnding=0",
                                  "ShowObjectInspector=0",
                                  "[DataGrid]",
                                  "FontName=Tahoma",
                                  "FontSize=9",
                                  "FontBold=0",
                                  "FontItalic=0",
                                  "Color=0",
                                  "Background=16777215",
                                  "NullString={null}",
                                  "NullStringBold=0",
                                  "NullStringItalic=0",
                                  "NullStringBackground=16777215",
                                  "[Editor]",
                                  "FontName=Courier New",
                                  "FontSize=10",
                                  "FontBold=0",
                                  "FontItalic=0",
                                  "Color=0",
                                  "Background=16777215",
                                  "[SyntaxHighlight]",
                                  "Keywords=15168792",
                                  "KeywordsBold=1",
                                  "KeywordsItalic=0",
                                  "Functions=16711935",
                                  "FunctionsBold=1",
                                  "FunctionsItalic=0",
                                  "Comments=32768",
                                  "CommentsBold=0",
                                  "CommentsItalic=1",
                                  "DataTypes=128",
                                  "DataTypesBold=0",
                                  "DataTypesItalic=0",
                                  "Tables=32896",
                                  "TablesBold=1",
                                  "TablesItalic=0",
                                  "Numbers=16711680",
                                  "NumbersBold=0",
                                  "NumbersItalic=0",
                                  "Strings=255",
                                  "StringsBold=0",
                                  "StringsItalic=0"};
    // The expected list fixes both the key order within each section and the section order.
    EXPECT_EQ(cfg.lines(), expected);
    // 44 lines less the 4 section headers leaves 40 keys.
    EXPECT_EQ(cfg.lines().size() - 4, 40); // forty keys under four sections
}

TEST(PreferenceKeys, DialogAndAppliedDefaultsDifferWhereTheyShould)
{
    ConfigFile cfg; // no file at all
    IniFile ini(cfg.path);

    // Applied readers give colour 0 with neither bold nor italic, while the dialog proposes the
    // styled defaults. 0xE77518 is 15168792 and 0x8000 is 32768, the same numbers the first save
    // writes.
    const TokenChoices applied = readTokenPreferences(ini);
    const TokenChoices proposed = readDialogPreferences(ini, 0).tokens;
    for (TokenClass c : kTokenClasses) {
        SCOPED_TRACE(tokenKey(c).toStdString());
        EXPECT_FALSE(applied[size_t(c)].bold);
        EXPECT_FALSE(applied[size_t(c)].italic);
    }
    EXPECT_EQ(applied[size_t(TokenClass::Keywords)].colour, 0u);
    EXPECT_EQ(proposed[size_t(TokenClass::Keywords)], (TokenChoice{0xE77518, true, false}));
    EXPECT_EQ(proposed[size_t(TokenClass::Comments)], (TokenChoice{0x8000, false, true}));

    // The grid font size differs: the applied reader gives 10, while the dialog proposes 9.
    EXPECT_EQ(readGridPreferences(ini).fontSize, 10);
    EXPECT_EQ(readDialogPreferences(ini, 0).gridFont.size, 9);
    // The editor's applied defaults match the dialog's editor defaults written on first save.
    const EditorPreferences e = readEditorPreferences(ini);
    EXPECT_EQ(e.font, (FontChoice{"Courier New", 10, false, false}));
    EXPECT_EQ(e.background, 0xFFFFFFu);
}

TEST(PreferenceKeys, WrittenValuesReadBackAndLineEndingComesFromMemory)
{
    ConfigFile cfg;
    IniFile ini(cfg.path);
    Preferences p;
    p.sqlDirectory = "/data/sql files";
    p.lineEnding = 2;
    p.showObjectInspector = true;
    p.gridFont = {"DejaVu Sans", 12, true, true};
    p.gridColour = 0x123456;
    p.nullString = "";
    p.nullStringBold = true;
    p.nullStringBackground = 0x00FFFF;
    p.editorFont = {"Monospace", 14, false, true};
    p.editorBackground = 0x202020;
    p.tokens[size_t(TokenClass::Strings)] = {0x0000AA, true, true};
    writePreferences(ini, p);

    IniFile again(cfg.path);
    // LineEnding=2 is in the file, but the argument 1 is shown. The test sets it back to 2 before
    // comparing the whole struct.
    Preferences shown = readDialogPreferences(again, 1);
    EXPECT_EQ(shown.lineEnding, 1); // the dialog shows the value in force
    shown.lineEnding = 2;
    EXPECT_EQ(shown, p);

    const GridPreferences g = readGridPreferences(again);
    EXPECT_EQ(g.fontName, "DejaVu Sans");
    EXPECT_EQ(g.fontSize, 12);
    // An empty value is kept, not replaced by the "{null}" default.
    EXPECT_EQ(g.nullString, ""); // an empty NULL text stays empty
    EXPECT_TRUE(g.nullStringBold);
    // Unlike the dialog reader, the grid reader takes the line ending from the file.
    EXPECT_EQ(g.lineEnding, 2);
    EXPECT_EQ(g.sqlDirectory, "/data/sql files");
    EXPECT_EQ(readTokenPreferences(again)[size_t(TokenClass::Strings)], (TokenChoice{0x0000AA, true, true}));
}

// Each section mixes text, empty and out-of-range values to show what each reader does with them.
TEST(PreferenceKeys, DamagedValuesReadAsTheReadersDefault)
{
    ConfigFile cfg;
    cfg.writeRaw("[DataGrid]\nFontSize=big\nColor=red\nNullStringBold=yes\n"
                 "[Editor]\nFontSize=0\nBackground=\nFontBold=2\n"
                 "[SyntaxHighlight]\nKeywords=blue\nKeywordsBold=x\nCommentsItalic=-1\n"
                 "[General]\nLineEnding=one\n");
    IniFile ini(cfg.path);

    const GridPreferences g = readGridPreferences(ini);
    // "big" gives the grid reader's 10, while the dialog reader at 566 gives its own 9 for the
    // same key.
    EXPECT_EQ(g.fontSize, 10);
    EXPECT_EQ(g.colour, 0u);
    EXPECT_FALSE(g.nullStringBold);
    // "one" is not a number, so the line ending falls back to 0.
    EXPECT_EQ(g.lineEnding, 0);
    EXPECT_EQ(readDialogPreferences(ini, 0).gridFont.size, 9);

    const EditorPreferences e = readEditorPreferences(ini);
    // A stored size of 0 gives the default 10, while "yes" for NullStringBold reads as false.
    EXPECT_EQ(e.font.size, 10);
    EXPECT_EQ(e.background, 0xFFFFFFu);
    EXPECT_TRUE(e.font.bold); // any non-zero number is true

    const TokenChoices applied = readTokenPreferences(ini);
    EXPECT_EQ(applied[size_t(TokenClass::Keywords)], (TokenChoice{0, false, false}));
    // -1 is non-zero, so Comments reads as italic.
    EXPECT_TRUE(applied[size_t(TokenClass::Comments)].italic);
    const TokenChoices proposed = readDialogPreferences(ini, 0).tokens;
    // The dialog falls back to its styled Keywords default where the applied reader gave plain 0.
    EXPECT_EQ(proposed[size_t(TokenClass::Keywords)], (TokenChoice{0xE77518, true, false}));
}
