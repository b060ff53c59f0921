/*
 * Builds the SQL editor widget on QScintilla. The constructor sets up tabs, scrolling and the
 * line-number margin, strips the window's keys from QScintilla's bindings and applies the look.
 * setSqlLexer swaps in a per-editor SqlEditorLexer built over the shared SqlLexer. applyLook then
 * sends the look_ font and colours into that lexer, or into the widget itself when there is none,
 * and resets the zoom and the margin. The text helpers present the text as lines joined by CR LF
 * and convert the caret between Scintilla's UTF-8 byte positions and UTF-16 offsets of that text.
 * marginDigits_ caches the digit count the margin was last sized for; setting it to 0 forces a
 * remeasure.
 */
#include "platform/ui/sql_editor.h"

#include "platform/ui/sql_editor_lexer.h"
#include "platform/ui/sql_lexer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

namespace pelmar
{

namespace
{

// Removes a trailing "\n" and then a trailing "\r", so "\r\n", "\n" and a lone "\r" are each
// dropped; a line without a break comes back unchanged.
QString withoutLineBreak(QString line)
{
    if (line.endsWith(u'\n'))
        line.chop(1);
    if (line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

} // namespace

QFont EditorLook::defaultFont()
{
    // The TypeWriter hint lets Qt's font matching pick a fixed-pitch family when this one is not
    // installed.
    QFont font(QStringLiteral("Courier New"), 10);
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

SqlEditor::SqlEditor(QWidget* parent) : QsciScintilla(parent)
{
    setUtf8(true);
    setTabWidth(2);
    setIndentationsUseTabs(true); // a typed Tab stays a tab
    setAutoIndent(true);
    setEdgeMode(EdgeNone);
    setWrapMode(WrapNone);
    // The horizontal scroll range follows the longest line rather than
    // leaving room past the end of lines.
    sci(SCI_SETSCROLLWIDTH, 1);
    sci(SCI_SETSCROLLWIDTHTRACKING, 1);

    // Margin 0 carries the line numbers; margins 1 and 2 get zero width so only the numbers show.
    setMarginType(0, NumberMargin);
    setMarginLineNumbers(0, true);
    setMarginWidth(1, 0);
    setMarginWidth(2, 0);

    // Clears the window's keys from standardCommands() once, so QScintilla's own commands never
    // act on keys that keyPressEvent hands on to the window.
    removeWindowKeyBindings();
    connect(this, &QsciScintilla::linesChanged, this, &SqlEditor::updateMarginWidth);
    // A zoom leaves the line count and so the digit count unchanged, and updateMarginWidth would
    // skip on its cache; zeroing marginDigits_ makes it measure again.
    connect(this, &QsciScintillaBase::SCN_ZOOM, this, [this] {
        marginDigits_ = 0; // the digits are wider or narrower now
        updateMarginWidth();
    });
    // The look is still the default-constructed EditorLook here; this applies it and sizes the
    // margin for the first time.
    applyLook();
}

SqlEditor::~SqlEditor() = default;

QList<QKeyCombination> SqlEditor::windowKeys()
{
    QList<QKeyCombination> keys = {
        Qt::CTRL | Qt::Key_T,
        Qt::CTRL | Qt::SHIFT | Qt::Key_T, // a new editor too, with any modifiers besides Ctrl
        Qt::CTRL | Qt::Key_Tab,
        Qt::CTRL | Qt::SHIFT | Qt::Key_Tab,
        Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab,
        Qt::CTRL | Qt::Key_Return,
        Qt::CTRL | Qt::Key_Enter,
        Qt::CTRL | Qt::Key_F,
        Qt::CTRL | Qt::Key_S,
        Qt::CTRL | Qt::Key_O,
        // Zoom: the window sizes the font in its own steps.
        Qt::CTRL | Qt::Key_Plus,
        Qt::CTRL | Qt::Key_Minus,
        Qt::CTRL | Qt::Key_0,
        Qt::CTRL | Qt::Key_Slash,
    };
    // F9 runs the statement whatever the modifiers.
    for (Qt::KeyboardModifiers mods :
         {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
          Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier),
          Qt::KeyboardModifiers(Qt::AltModifier | Qt::ShiftModifier),
          Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier)})
        keys.push_back(QKeyCombination(mods, Qt::Key_F9));
    // Combinations compare exactly, so a modifier set not listed above, such as Ctrl+Alt+Shift+F9,
    // is not a window key.
    return keys;
}

void SqlEditor::removeWindowKeyBindings()
{
    const QList<QKeyCombination> keys = windowKeys();
    // A command key of 0 means unbound and never matches. Other keys compare in toCombined() form,
    // the int form that QsciCommand keys use.
    const auto isWindowKey = [&](int key) {
        return key != 0 &&
               std::any_of(keys.begin(), keys.end(), [key](QKeyCombination k) { return k.toCombined() == key; });
    };
    // Both the primary and the alternate binding can fire a command, so each is cleared on its
    // own.
    for (QsciCommand* command : standardCommands()->commands()) {
        if (isWindowKey(command->key()))
            command->setKey(0);
        if (isWindowKey(command->alternateKey()))
            command->setAlternateKey(0);
    }
}

// Returns exactly the UTF-8 bytes from start up to end; callers pass Scintilla positions, which
// are byte offsets.
QByteArray SqlEditor::textBytes(long start, long end) const
{
    QByteArray b = bytes(int(start), int(end));
    b.truncate(qsizetype(end - start)); // QScintilla adds the terminating NUL
    return b;
}

bool SqlEditor::isWindowKey(const QKeyEvent* event)
{
    // The keypad flag is dropped so keypad keys match the plain entries: Ctrl plus keypad Enter
    // becomes Ctrl+Key_Enter, and Ctrl plus keypad 0 becomes Ctrl+Key_0.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const QKeyCombination key(mods, Qt::Key(event->key()));
    const QList<QKeyCombination> keys = windowKeys();
    return keys.contains(key);
}

void SqlEditor::keyPressEvent(QKeyEvent* event)
{
    // A slot connected to keyPressed may delete this editor; the guard notices and stops before
    // any member is touched.
    const QPointer<SqlEditor> alive(this);
    emit keyPressed(event);
    if (!alive)
        return;
    // QScintilla would still type the text of some (Ctrl+keypad 0 gives "0").
    if (isWindowKey(event)) {
        // An ignored key event travels on to the parent widgets, where the window handles it.
        event->ignore();
        return;
    }
    // Every key outside windowKeys() reaches QScintilla, even one a keyPressed slot has already
    // acted on.
    QsciScintilla::keyPressEvent(event);
}

// QScintilla makes a drag with Ctrl a column selection on this platform; the
// editor's users expect Alt, so Alt is handed on as Ctrl.
static void altSelectsColumns(QMouseEvent* event)
{
    // Only Alt without Ctrl is rewritten, so Alt+drag becomes Ctrl+drag while Ctrl+Alt passes
    // through unchanged.
    const Qt::KeyboardModifiers mods = event->modifiers();
    if ((mods & Qt::AltModifier) && !(mods & Qt::ControlModifier))
        event->setModifiers((mods & ~Qt::AltModifier) | Qt::ControlModifier);
}

void SqlEditor::mousePressEvent(QMouseEvent* event)
{
    // Press, move and release are all rewritten, so QScintilla sees the same modifiers for the
    // whole drag.
    altSelectsColumns(event);
    QsciScintilla::mousePressEvent(event);
}

void SqlEditor::mouseMoveEvent(QMouseEvent* event)
{
    altSelectsColumns(event);
    QsciScintilla::mouseMoveEvent(event);
}

void SqlEditor::mouseReleaseEvent(QMouseEvent* event)
{
    altSelectsColumns(event);
    QsciScintilla::mouseReleaseEvent(event);
}

void SqlEditor::setSqlLexer(SqlLexer* lexer)
{
    // If the shared lexer was destroyed, shared_ is null while lexer_ remains. A call with null
    // then fails the second test and still tears lexer_ down; setting the same live lexer again
    // does nothing.
    if (lexer == shared_ && (lexer_ != nullptr) == (lexer != nullptr))
        return;
    // Drops the wordsChanged and stylesChanged connections, so the old shared lexer stops
    // recolouring this editor.
    if (shared_)
        disconnect(shared_, nullptr, this, nullptr);
    if (lexer_) {
        // Detaches the lexer from QScintilla before deleting it, so the editor holds no pointer to
        // a deleted object.
        setLexer(nullptr);
        delete lexer_;
        lexer_ = nullptr;
    }
    shared_ = lexer;
    if (lexer) {
        // Owned by this editor: it is deleted above when replaced, or otherwise with the editor as
        // its Qt parent.
        lexer_ = new SqlEditorLexer(lexer, this);
        // The styles carry the editor's font and colours before the lexer is attached.
        lexer_->setLook(look_.font, look_.text, look_.background);
        setLexer(lexer_);
        // recolor() restyles the whole text, because a new dialect or new table names change how
        // existing words are classed.
        connect(lexer, &SqlLexer::wordsChanged, this, [this] { recolor(); });
        connect(lexer, &SqlLexer::stylesChanged, this, [this] {
            if (lexer_)
                lexer_->applyStyles();
        });
    }
    // Runs again so that the chosen path, lexer or plain widget, gets the look, and so the zoom
    // and margin reset.
    applyLook();
}

SqlLexer* SqlEditor::sqlLexer() const
{
    return shared_;
}

void SqlEditor::setLook(const EditorLook& look)
{
    look_ = look;
    applyLook();
}

void SqlEditor::applyLook()
{
    // With a lexer the font and colours go into its per-token styles; without one they go to the
    // widget's plain-text settings.
    if (lexer_) {
        lexer_->setLook(look_.font, look_.text, look_.background);
    } else {
        setFont(look_.font);
        setColor(look_.text);
        setPaper(look_.background);
    }
    SendScintilla(SCI_STYLESETFORE, STYLE_DEFAULT, look_.text);
    SendScintilla(SCI_STYLESETBACK, STYLE_DEFAULT, look_.background);
    setMarginsFont(look_.font);
    setCaretForegroundColor(look_.text);
    // Zoom 0 means the look's own point size. marginDigits_ is zeroed so the margin is measured
    // again in the new margin font.
    sci(SCI_SETZOOM, 0);
    marginDigits_ = 0;
    updateMarginWidth();
}

int SqlEditor::fontPointSize() const
{
    // Scintilla's zoom is a point offset added to every font. A font with no point size, such as a
    // pixel-sized one where pointSize() is -1, counts as 10. Example: 10 pt with zoom 3 shows at
    // 13.
    const int base = look_.font.pointSize() > 0 ? look_.font.pointSize() : 10;
    return base + int(sci(SCI_GETZOOM));
}

void SqlEditor::setFontPointSize(int points)
{
    const int base = look_.font.pointSize() > 0 ? look_.font.pointSize() : 10;
    // Example: with a base of 12 and 9 points requested, the zoom becomes -3.
    sci(SCI_SETZOOM, (unsigned long)(points - base)); // Scintilla reads it back as a signed int
}

void SqlEditor::updateMarginWidth()
{
    // At least 2 digits. For 150 lines the count is 3, and the width is measured from "9999", one
    // digit more than needed as padding. The early return skips resizing while the digit count
    // stays the same.
    const int digits = std::max(2, int(QString::number(lines()).size()));
    if (digits == marginDigits_)
        return;
    marginDigits_ = digits;
    setMarginWidth(0, QString(digits + 1, u'9'));
}

QStringList SqlEditor::textLines() const
{
    QStringList out;
    const int count = lines();
    out.reserve(count);
    // text(l) includes the line's break. Scintilla counts the empty line after a final break,
    // which gives the empty last entry.
    for (int l = 0; l < count; ++l)
        out.push_back(withoutLineBreak(text(l)));
    return out;
}

QString SqlEditor::textCrLf() const
{
    QString out;
    // Every line, the last included, gets "\r\n". So "a\nb" becomes "a\r\nb\r\n", and "a\n"
    // becomes "a\r\n\r\n" because of its empty last line.
    for (const QString& line : textLines()) {
        out += line;
        out += QStringLiteral("\r\n");
    }
    return out;
}

bool SqlEditor::stripTrailingBlanks()
{
    bool changed = false;
    const int count = lines();
    // Works from the last line upward: a deletion only shifts the positions after it, so the
    // positions read for earlier lines stay valid. The line count never changes, because line end
    // positions exclude the break.
    for (int l = count - 1; l >= 0; --l) {
        const long start = sci(SCI_POSITIONFROMLINE, (unsigned long)l);
        const long end = sci(SCI_GETLINEENDPOSITION, (unsigned long)l);
        long keep = end;
        // Tabs and control bytes count as blanks. UTF-8 continuation and lead bytes are 0x80 or
        // more, so a multibyte character is never cut.
        while (keep > start && static_cast<unsigned char>(sci(SCI_GETCHARAT, (unsigned long)(keep - 1))) <= 32)
            --keep;
        if (keep == end)
            continue;
        // The undo group starts only at the first real change, so an unchanged text leaves no
        // empty undo step.
        if (!changed) {
            beginUndoAction();
            changed = true;
        }
        sci(SCI_SETTARGETSTART, (unsigned long)keep);
        sci(SCI_SETTARGETEND, (unsigned long)end);
        SendScintilla(SCI_REPLACETARGET, (uintptr_t)0, "");
    }
    if (changed)
        endUndoAction();
    return changed;
}

int SqlEditor::caretOffsetCrLf() const
{
    const long pos = hasSelectedText() ? sci(SCI_GETSELECTIONSTART) : sci(SCI_GETCURRENTPOS);
    const int line = int(sci(SCI_LINEFROMPOSITION, (unsigned long)pos));
    const long lineStart = sci(SCI_POSITIONFROMLINE, (unsigned long)line);
    // Characters before the caret's line, every line break as two, plus the
    // characters of the line before the caret (positions are UTF-8 bytes).
    const QString before = QString::fromUtf8(textBytes(0, lineStart));
    const qsizetype breakChars = before.count(u'\r') + before.count(u'\n');
    const QString inLine = QString::fromUtf8(textBytes(lineStart, pos));
    return int(before.size() - breakChars) + 2 * line + int(inLine.size());
}

void SqlEditor::setCaretOffsetCrLf(int offset)
{
    const QStringList all = textLines();
    // A negative offset counts as 0. Example with lines "ab" and "cd": offset 5 is past "ab" plus
    // its 2 break characters, so 1 remains and the caret lands after "c". An offset past the end
    // clamps to the end of the last line.
    int remaining = std::max(0, offset);
    for (int l = 0; l < all.size(); ++l) {
        const QString& line = all[l];
        if (remaining <= line.size() || l == all.size() - 1) {
            const long start = sci(SCI_POSITIONFROMLINE, (unsigned long)l);
            // left() counts UTF-16 units; its UTF-8 size turns them into the byte offset that
            // Scintilla positions use.
            const long pos = start + long(line.left(remaining).toUtf8().size());
            sci(SCI_GOTOPOS, (unsigned long)pos);
            return;
        }
        remaining -= int(line.size()) + 2;
    }
}

} // namespace pelmar
