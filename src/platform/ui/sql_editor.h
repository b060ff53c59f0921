#pragma once
// The SQL editor of an editor tab (QScintilla): starts empty; Tab is typed
// into the text (tab width 2, kept as a tab) and indents a selected block;
// Alt+drag selects a column; line numbers in a margin that grows with the
// line count; UTF-8. Keys the window handles itself (run, save, open, find,
// new editor, tab switching, zoom) are taken out of QScintilla's own
// bindings so nothing acts twice; keyPressed() reports every key first.

#include <QColor>
#include <QFont>
#include <QKeyCombination>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <Qsci/qsciscintilla.h>

namespace pelmar
{

class SqlLexer;
class SqlEditorLexer;

// Font and colours of an editor's text (token classes lay their own colours
// over them).
struct EditorLook {
    QFont font = defaultFont();
    QColor text = QColor(Qt::black);
    QColor background = QColor(Qt::white);

    // "Courier New" 10 pt, or a fixed-pitch stand-in where it is missing.
    static QFont defaultFont();
};

class SqlEditor : public QsciScintilla
{
    Q_OBJECT
public:
    explicit SqlEditor(QWidget* parent = nullptr);
    ~SqlEditor() override;

    // The connection tab's highlighter (not owned; null: plain text).
    void setSqlLexer(SqlLexer* lexer);
    SqlLexer* sqlLexer() const;

    // Sets font and colours; the zoom goes back to the font's own size.
    void setLook(const EditorLook& look);
    const EditorLook& look() const { return look_; }

    // Point size on screen (the look's size plus the zoom).
    int fontPointSize() const;
    void setFontPointSize(int points);

    // The lines of the text without their line breaks (a text ending in a
    // line break has an empty last line, as the editor shows it).
    QStringList textLines() const;
    // The lines joined by CR LF, each line followed by one.
    QString textCrLf() const;
    // Removes the characters of code 32 and below from the end of every
    // line, as one undo step; the caret stays on its character. Returns true
    // when the text changed (an unchanged text is not touched at all).
    bool stripTrailingBlanks();
    // Characters (UTF-16 units) before the start of the selection, or before
    // the caret when nothing is selected, counting every line break as two.
    int caretOffsetCrLf() const;
    // Sets the caret to a character offset of textCrLf().
    void setCaretOffsetCrLf(int offset);

    // Keys handled by the window and removed from QScintilla's bindings.
    static QList<QKeyCombination> windowKeys();
    // True for a key event of windowKeys() (keypad or not).
    static bool isWindowKey(const QKeyEvent* event);

signals:
    // Every key press, before the editor acts on it. Keys of windowKeys()
    // are left to the window: the editor does nothing with them and lets
    // them travel on to its parents.
    void keyPressed(QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    long sci(unsigned int msg, unsigned long wParam = 0, long lParam = 0) const
    {
        return SendScintilla(msg, wParam, lParam);
    }
    QByteArray textBytes(long start, long end) const;
    void removeWindowKeyBindings();
    void updateMarginWidth();
    void applyLook();

    EditorLook look_;
    QPointer<SqlLexer> shared_;
    SqlEditorLexer* lexer_ = nullptr;
    int marginDigits_ = 0;
};

} // namespace pelmar
