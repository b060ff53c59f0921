// The SQL editor on its own: its configuration, the key bindings the window
// takes over, the text helpers the statement dispatch uses, zoom, and the
// highlighter shared by several editors.

#include "platform/ui/sql_editor.h"
#include "platform/ui/sql_lexer.h"

#include <QSignalSpy>
#include <QTest>
#include <Qsci/qscicommandset.h>

using namespace pelmar;

namespace
{

// Sends a raw Scintilla message so the tests can read state the QScintilla wrappers do not expose;
// w and l default to 0 for messages that take no arguments.
long sci(const SqlEditor& e, unsigned int msg, unsigned long w = 0, long l = 0)
{
    return e.SendScintilla(msg, w, l);
}

// Byte position of a character offset into the editor's UTF-8 text.
long bytePos(const QString& text, int chars)
{
    // Scintilla positions count UTF-8 bytes while QString counts UTF-16 units, so the prefix is
    // re-encoded and measured; for "é" with chars 1 the result is 2.
    return long(text.left(chars).toUtf8().size());
}

// Gives the style byte at the first occurrence of word, or -1 when the word is absent, so each
// word looked up must occur once in text or the earlier hit is the one read.
int styleAt(const SqlEditor& e, const QString& text, const QString& word)
{
    const int at = int(text.indexOf(word));
    return at < 0 ? -1 : int(sci(e, QsciScintillaBase::SCI_GETSTYLEAT, (unsigned long)bytePos(text, at)));
}

// Packs a colour the way Scintilla returns it, red in the low byte: QColor(200, 0, 0) gives 200
// and QColor(0, 0x80, 0) gives 0x8000.
quint32 bgr(const QColor& c)
{
    return quint32(c.red()) | quint32(c.green()) << 8 | quint32(c.blue()) << 16;
}

} // namespace

class SqlEditorTest : public QObject
{
    Q_OBJECT
private slots:
    void startsConfiguredForSql()
    {
        SqlEditor e;
        QVERIFY(e.text().isEmpty());
        QCOMPARE(e.tabWidth(), 2);
        QVERIFY(e.indentationsUseTabs());
        QCOMPARE(e.edgeMode(), QsciScintilla::EdgeNone);
        QVERIFY(e.isUtf8());
        QVERIFY(e.marginLineNumbers(0));
        QVERIFY(e.marginWidth(0) > 0);

        e.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e));
        // Key events only reach a shown, exposed widget; with tabs used for indentation the Tab
        // key inserts a literal tab character, not spaces.
        QTest::keyClick(&e, Qt::Key_Tab);
        QTest::keyClicks(&e, "x");
        QCOMPARE(e.text(), "\tx");

        // Tab on a selected block indents every line of it.
        e.setText("a\nb\nc");
        e.setSelection(0, 0, 1, 1);
        QTest::keyClick(&e, Qt::Key_Tab);
        QCOMPARE(e.text(), "\ta\n\tb\nc");
    }

    void altDragSelectsAColumn()
    {
        SqlEditor e;
        e.resize(400, 200);
        e.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e));
        e.setText("abcd\nefgh\nijkl");
        // Maps a byte position to a viewport point; Y is the top of the line, so it is nudged a
        // few pixels down into the row and X one pixel to the right.
        const auto point = [&](long pos) {
            return QPoint(int(sci(e, QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, pos)) + 1,
                          int(sci(e, QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, pos)) + 3);
        };
        QTest::mousePress(e.viewport(), Qt::LeftButton, Qt::AltModifier, point(1)); // after "a"
        QTest::mouseMove(e.viewport(), point(13));                                  // after "ijk"
        QTest::mouseRelease(e.viewport(), Qt::LeftButton, Qt::AltModifier, point(13));
        QVERIFY(sci(e, QsciScintillaBase::SCI_SELECTIONISRECTANGLE));
        // The rectangle spans three lines, giving one selection per line.
        QCOMPARE(sci(e, QsciScintillaBase::SCI_GETSELECTIONS), 3L);

        // Without Alt a drag selects a stream of text.
        sci(e, QsciScintillaBase::SCI_SETEMPTYSELECTION, 0);
        QTest::mousePress(e.viewport(), Qt::LeftButton, {}, point(1));
        QTest::mouseMove(e.viewport(), point(13));
        QTest::mouseRelease(e.viewport(), Qt::LeftButton, {}, point(13));
        QVERIFY(!sci(e, QsciScintillaBase::SCI_SELECTIONISRECTANGLE));
        // The same press and release without Alt select bytes 1 to 13 as one stream, line breaks
        // included.
        QCOMPARE(e.selectedText(), "bcd\nefgh\nijk");
    }

    void marginGrowsWithTheLineCount()
    {
        SqlEditor e;
        e.setText("1\n2\n3");
        const int small = e.marginWidth(0);
        // 12000 "x\n" pieces make 12001 lines, so the line-number margin needs five digits instead
        // of one.
        e.setText(QString("x\n").repeated(12000));
        QVERIFY(e.marginWidth(0) > small);
        const int big = e.marginWidth(0);
        e.setFontPointSize(30);
        QVERIFY(e.marginWidth(0) > big); // the digits grew with the zoom
    }

    // Every row is a shortcut that the window handles; keypad keys carry KeypadModifier, so
    // Ctrl+Enter is the keypad Enter and differs from Ctrl+Return.
    void keysOfTheWindowDoNothingInTheEditor_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        const int ctrl = Qt::ControlModifier, keypad = Qt::KeypadModifier;
        QTest::newRow("Ctrl+T") << int(Qt::Key_T) << ctrl;
        QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << ctrl;
        QTest::newRow("Ctrl+Shift+Tab") << int(Qt::Key_Backtab) << (ctrl | int(Qt::ShiftModifier));
        QTest::newRow("F9") << int(Qt::Key_F9) << 0;
        QTest::newRow("Shift+F9") << int(Qt::Key_F9) << int(Qt::ShiftModifier);
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << ctrl;
        QTest::newRow("Ctrl+Enter") << int(Qt::Key_Enter) << (ctrl | keypad);
        QTest::newRow("Ctrl+F") << int(Qt::Key_F) << ctrl;
        QTest::newRow("Ctrl+S") << int(Qt::Key_S) << ctrl;
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << ctrl;
        QTest::newRow("Ctrl+keypad plus") << int(Qt::Key_Plus) << (ctrl | keypad);
        QTest::newRow("Ctrl+keypad minus") << int(Qt::Key_Minus) << (ctrl | keypad);
        QTest::newRow("Ctrl+keypad 0") << int(Qt::Key_0) << (ctrl | keypad);
    }
    void keysOfTheWindowDoNothingInTheEditor()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        SqlEditor e;
        e.show();
        QVERIFY(QTest::qWaitForWindowExposed(&e));
        const QString text = "one\ntwo\nthree";
        e.setText(text);
        e.setCursorPosition(1, 2);
        QList<int> seen;
        connect(&e, &SqlEditor::keyPressed, this, [&](QKeyEvent* event) { seen << event->key(); });
        QTest::keyClick(&e, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(e.text(), text); // Ctrl+T would have swapped lines, Ctrl+Return split one
        // A Scintilla zoom of 0 and the default point size of 10 show that the keypad zoom keys
        // did not zoom the editor.
        QCOMPARE(sci(e, QsciScintillaBase::SCI_GETZOOM), 0L);
        QCOMPARE(e.fontPointSize(), 10);
        // The editor's keyPressed signal still reports the key even though the editor does nothing
        // with it.
        QVERIFY(seen.contains(key)); // the window still gets the key
    }

    // Each combination in windowKeys() must be unbound in QScintilla's standard command set; the
    // failure message names the key sequence.
    void noQScintillaCommandIsBoundToAWindowKey()
    {
        SqlEditor e;
        for (QKeyCombination key : SqlEditor::windowKeys())
            QVERIFY2(!e.standardCommands()->boundTo(key.toCombined()), qPrintable(QKeySequence(key).toString()));
        // Ordinary editing keys stay bound.
        QVERIFY(e.standardCommands()->boundTo((Qt::CTRL | Qt::Key_Z).toCombined()));
        QVERIFY(e.standardCommands()->boundTo(Qt::Key_Return));
    }

    void givesItsLinesAndTheTextWithCrLf()
    {
        SqlEditor e;
        // Mixed breaks with a trailing one: the lines are "a", "b", "c" and an empty last line,
        // and joining four lines with CR LF plus a final CR LF gives "a\r\nb\r\nc\r\n\r\n".
        e.setText("a\r\nb\nc\n");
        QCOMPARE(e.textLines(), (QStringList{"a", "b", "c", ""}));
        QCOMPARE(e.textCrLf(), "a\r\nb\r\nc\r\n\r\n");
        // Empty text still counts as one empty line, so its CR LF form is a single "\r\n".
        e.setText("");
        QCOMPARE(e.textLines(), QStringList{""});
        QCOMPARE(e.textCrLf(), "\r\n");
    }

    void stripsTrailingBlanksKeepingTheCaretAndOneUndoStep()
    {
        SqlEditor e;
        const QString before = "select 1;  \n\t \nfrom x\t\n  where y = 'é'  ";
        e.setText(before);
        // Caret inside "from", after the two lines that lose characters.
        sci(e, QsciScintillaBase::SCI_GOTOPOS, (unsigned long)bytePos(before, int(before.indexOf("om x"))));
        QVERIFY(e.stripTrailingBlanks());
        QCOMPARE(e.text(), "select 1;\n\nfrom x\n  where y = 'é'");
        int line = -1, index = -1;
        e.getCursorPosition(&line, &index);
        QCOMPARE(line, 2);
        QCOMPARE(index, 2);
        // A single undo restores the whole original text, so the strip is one undo step.
        e.undo();
        QCOMPARE(e.text(), before);
        e.redo();
        // After redo the text is already stripped, so a second strip returns false and leaves the
        // text as it is.
        QVERIFY(!e.stripTrailingBlanks()); // nothing left to strip: the text is not touched
        QCOMPARE(e.text(), "select 1;\n\nfrom x\n  where y = 'é'");

        // A caret in the blanks lands at the new end of its line.
        e.setText("abc   \nd");
        // Index 5 falls in the three trailing blanks of "abc   ", so after stripping the caret is
        // clamped to index 3, the new end of the line.
        e.setCursorPosition(0, 5);
        QVERIFY(e.stripTrailingBlanks());
        e.getCursorPosition(&line, &index);
        QCOMPARE(line, 0);
        QCOMPARE(index, 3);
    }

    // Offsets are UTF-16 units with each line break counted as two; "a\r\nb\nc\rd" with the caret
    // at 8 gives 1+2+1+2+1+2+1 = 10, and "é€𝄞\nxé" with the caret at 6 gives 4+2+1 = 7.
    void countsTheCaretOffsetWithTwoCharactersPerLineBreak_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("anchor"); // character offsets into text; -1: no selection
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("expected");
        QTest::newRow("first line") << QString("select 1") << -1 << 3 << 3;
        QTest::newRow("second line, LF") << QString("ab\ncd") << -1 << 4 << 5;
        QTest::newRow("second line, CR LF") << QString("ab\r\ncd") << -1 << 6 << 6;
        QTest::newRow("mixed breaks") << QString("a\r\nb\nc\rd") << -1 << 8 << 10;
        // é and € are one UTF-16 unit each, 𝄞 two; in UTF-8 they take 2, 3 and 4 bytes.
        QTest::newRow("multi-byte") << QString::fromUtf8("é€𝄞\nxé") << -1 << 6 << 7;
        QTest::newRow("end of text") << QString("x\n") << -1 << 2 << 3;
        // With a selection the offset is that of its start: anchor 1 gives 1, and in the backward
        // row caret 4 gives a, b, CR LF, c = 5.
        QTest::newRow("selection forward") << QString("ab\ncd\nef") << 1 << 7 << 1;
        QTest::newRow("selection backward") << QString("ab\ncd\nef") << 7 << 4 << 5;
    }
    void countsTheCaretOffsetWithTwoCharactersPerLineBreak()
    {
        QFETCH(QString, text);
        QFETCH(int, anchor);
        QFETCH(int, caret);
        QFETCH(int, expected);
        SqlEditor e;
        e.setText(text);
        const long caretPos = bytePos(text, caret);
        // An anchor of -1 makes an empty selection at the caret.
        const long anchorPos = anchor < 0 ? caretPos : bytePos(text, anchor);
        sci(e, QsciScintillaBase::SCI_SETSEL, (unsigned long)anchorPos, caretPos);
        QCOMPARE(e.caretOffsetCrLf(), expected);

        // The offset points at the same character of the CR LF text.
        const int start = anchor < 0 ? caret : std::min(anchor, caret);
        QString rest = text.mid(start);
        // CR LF is first folded to LF so it is not doubled, then any lone CR becomes LF, and only
        // then does every LF become CR LF.
        rest.replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n");
        QVERIFY(e.textCrLf().mid(expected).startsWith(rest));

        // Setting the offset back must put the caret at the byte position of the selection start,
        // round-tripping the CR LF count.
        e.setCaretOffsetCrLf(expected);
        QCOMPARE(sci(e, QsciScintillaBase::SCI_GETCURRENTPOS), bytePos(text, start));
    }

    void zoomsByPointSize()
    {
        SqlEditor e;
        QCOMPARE(e.fontPointSize(), 10);
        e.setFontPointSize(16);
        QCOMPARE(e.fontPointSize(), 16);
        e.setFontPointSize(6);
        QCOMPARE(e.fontPointSize(), 6);
        EditorLook look;
        look.font.setPointSize(12);
        // setLook makes the look font's size the current point size and discards the earlier zoom.
        e.setLook(look); // a new look drops the zoom
        QCOMPARE(e.fontPointSize(), 12);
    }

    void sharedHighlighterColoursEveryEditor()
    {
        SqlLexer lexer;
        // MySQL dialect, so "#" starts a line comment in the text below.
        lexer.setDialect(HighlightDialect::MySQL);
        SqlEditor one, two;
        const QString text = "select x from Orders # note\n/* a\nb */ 'é' 12";
        for (SqlEditor* e : {&one, &two}) {
            e->setSqlLexer(&lexer);
            e->setText(text);
            // Forces styling so that SCI_GETSTYLEAT reads finished styles instead of unstyled
            // text.
            e->recolor();
        }
        const auto style = [&](const SqlEditor& e, const QString& w) { return styleAt(e, text, w); };
        QCOMPARE(style(one, "select"), int(SqlToken::Key));
        QCOMPARE(style(one, "Orders"), int(SqlToken::Identifier));
        QCOMPARE(style(one, "# note"), int(SqlToken::Comment));
        QCOMPARE(style(one, "b */"), int(SqlToken::Comment)); // comment carried to the next line
        QCOMPARE(style(one, "'é'"), int(SqlToken::String));
        QCOMPARE(style(one, "12"), int(SqlToken::Number));

        // "Orders" is matched by the lower-case name "orders", and both editors restyle with no
        // recolor call.
        lexer.setTableNames({"orders"});
        QCOMPARE(style(one, "Orders"), int(SqlToken::TableName));
        QCOMPARE(style(two, "Orders"), int(SqlToken::TableName));

        // The checks below treat the first flag as bold and the second as italic.
        const TokenStyle red{QColor(200, 0, 0), QColor(), true, false};
        lexer.setTokenStyle(SqlToken::TableName, red);
        for (SqlEditor* e : {&one, &two}) {
            const int s = int(SqlToken::TableName);
            QCOMPARE(quint32(sci(*e, QsciScintillaBase::SCI_STYLEGETFORE, s)), bgr(red.foreground));
            // QScintilla stores Qt font weights negated (-700 bold, -400 normal).
            QCOMPARE(sci(*e, QsciScintillaBase::SCI_STYLEGETWEIGHT, s), -long(QFont::Bold));
            QVERIFY(!sci(*e, QsciScintillaBase::SCI_STYLEGETITALIC, s));
        }
        // After one editor is detached the lexer is changed again, and the still-attached editor
        // alone is checked to fall back to Identifier.
        one.setSqlLexer(nullptr);
        lexer.setTableNames({});
        QCOMPARE(style(two, "Orders"), int(SqlToken::Identifier));
    }

    // The look sets the base text colour, background and font; token styles without their own
    // colour take the look's text colour, while Comment keeps its green and still gets the look's
    // background.
    void appliesTheEditorLookUnderTheTokenColours()
    {
        SqlLexer lexer;
        SqlEditor e;
        e.setSqlLexer(&lexer);
        EditorLook look;
        look.font = QFont("DejaVu Sans Mono", 12);
        look.text = QColor(0, 0, 160);
        look.background = QColor(20, 20, 20);
        e.setLook(look);
        const auto get = [&](unsigned int msg, SqlToken t) { return quint32(sci(e, msg, (unsigned long)t)); };
        QCOMPARE(get(QsciScintillaBase::SCI_STYLEGETFORE, SqlToken::Identifier), bgr(look.text));
        QCOMPARE(get(QsciScintillaBase::SCI_STYLEGETBACK, SqlToken::Identifier), bgr(look.background));
        QCOMPARE(get(QsciScintillaBase::SCI_STYLEGETBACK, SqlToken::Comment), bgr(look.background));
        QCOMPARE(get(QsciScintillaBase::SCI_STYLEGETFORE, SqlToken::Comment), bgr(QColor(0, 0x80, 0)));
        // The look's 12-point font reaches the keyword style too, not only the default one.
        QCOMPARE(get(QsciScintillaBase::SCI_STYLEGETSIZE, SqlToken::Key), 12u);
        // STYLE_DEFAULT gets the look's background as well, so the area past the text matches the
        // styled text.
        QCOMPARE(quint32(sci(e, QsciScintillaBase::SCI_STYLEGETBACK, QsciScintillaBase::STYLE_DEFAULT)),
                 bgr(look.background));
    }
};

QTEST_MAIN(SqlEditorTest)
#include "tst_ui_sql_editor.moc"
