/*
 * Provides a per-editor QScintilla custom lexer whose style numbers are the SqlToken values.
 * styleText rescans whole lines with the shared SqlLexer's scanner and stores each line's end
 * state in Scintilla's line state, so a later call can resume at any line. applyStyles lays the
 * shared token looks over the base font and colours that setLook received from the editor. tags_
 * interns dollar-quote tags so that a full scanner state fits into one int.
 */
#include "platform/ui/sql_editor_lexer.h"

#include <Qsci/qsciscintilla.h>
#include <algorithm>

namespace pelmar
{

SqlEditorLexer::SqlEditorLexer(SqlLexer* shared, QObject* parent) : QsciLexerCustom(parent), shared_(shared) {}

QString SqlEditorLexer::description(int style) const
{
    // Style numbers outside the token range yield an empty description.
    return style >= 0 && style < kSqlTokenCount ? sqlTokenName(SqlToken(style)) : QString();
}

const char* SqlEditorLexer::wordCharacters() const
{
    return "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_$";
}

void SqlEditorLexer::setLook(const QFont& font, const QColor& text, const QColor& paper)
{
    font_ = font;
    text_ = text;
    paper_ = paper;
    applyStyles();
}

void SqlEditorLexer::applyStyles()
{
    setDefaultFont(font_);
    setDefaultColor(text_);
    setDefaultPaper(paper_);
    for (int s = 0; s < kSqlTokenCount; ++s) {
        // Once the shared lexer is gone, the built-in looks are used. Invalid colours fall back to
        // the editor's text colour or background.
        const TokenStyle t = shared_ ? shared_->tokenStyle(SqlToken(s)) : SqlLexer::defaultTokenStyle(SqlToken(s));
        QFont f = font_;
        f.setBold(t.bold);
        f.setItalic(t.italic);
        setFont(f, s);
        setColor(t.foreground.isValid() ? t.foreground : text_, s);
        setPaper(t.background.isValid() ? t.background : paper_, s);
    }
}

// Line state: bits 0-2 the mode, bit 3 backslash escapes, the rest the index
// of an open dollar quote's tag.
int SqlEditorLexer::encodeState(const SqlScanState& state)
{
    // tags_ only grows, so a tag keeps its index for the lexer's life. Example: "$body$" seen
    // first gets index 0 and "$fn$" gets 1, so an open "$fn$" is stored as the mode | 1 << 4.
    int tag = 0;
    if (state.mode == SqlScanState::Mode::DollarQuote) {
        auto it = std::find(tags_.begin(), tags_.end(), state.tag);
        if (it == tags_.end())
            it = tags_.insert(tags_.end(), state.tag);
        tag = int(it - tags_.begin());
    }
    return int(state.mode) | (state.escapes ? 8 : 0) | tag << 4;
}

SqlScanState SqlEditorLexer::decodeState(int value) const
{
    SqlScanState state;
    state.mode = SqlScanState::Mode(value & 7);
    state.escapes = (value & 8) != 0;
    // An index that tags_ does not hold leaves the tag empty.
    const size_t tag = size_t(value >> 4);
    if (state.mode == SqlScanState::Mode::DollarQuote && tag < tags_.size())
        state.tag = tags_[tag];
    return state;
}

void SqlEditorLexer::styleText(int start, int end)
{
    QsciScintilla* ed = editor();
    if (!ed || !shared_ || end <= start)
        return;
    const auto sci = [ed](unsigned int msg, unsigned long w = 0, long l = 0) { return ed->SendScintilla(msg, w, l); };
    // Start at a line start, in the state the line above ended in.
    int line = int(sci(QsciScintillaBase::SCI_LINEFROMPOSITION, (unsigned long)start));
    const int lastLine = int(sci(QsciScintillaBase::SCI_LINEFROMPOSITION, (unsigned long)end));
    const int lineCount = int(sci(QsciScintillaBase::SCI_GETLINECOUNT));
    const int from = int(sci(QsciScintillaBase::SCI_POSITIONFROMLINE, (unsigned long)line));
    const int to = lastLine + 1 < lineCount
                       ? int(sci(QsciScintillaBase::SCI_POSITIONFROMLINE, (unsigned long)(lastLine + 1)))
                       : int(sci(QsciScintillaBase::SCI_GETLENGTH));
    // The first line starts in the default state.
    SqlScanState state = line > 0
                             ? decodeState(int(sci(QsciScintillaBase::SCI_GETLINESTATE, (unsigned long)(line - 1))))
                             : SqlScanState{};

    QByteArray bytes = ed->bytes(from, to);
    bytes.truncate(to - from); // QScintilla adds the terminating NUL
    const std::string_view text(bytes.constData(), size_t(bytes.size()));
    const SqlScanner& scanner = shared_->scanner();
    startStyling(from);
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        // Breaks split the same way Scintilla splits them: "\r\n" as one, and a lone "\r" or "\n"
        // each as one. The break bytes go to the scanner with their line, so the pieces cover
        // every byte and setStyling stays in step.
        std::size_t eol = text.find_first_of("\r\n", lineStart);
        if (eol == std::string_view::npos)
            eol = text.size();
        else if (text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n')
            eol += 2;
        else
            eol += 1;
        scanner.scan(text.substr(lineStart, eol - lineStart), state,
                     [this](std::size_t, std::size_t length, SqlToken token) { setStyling(int(length), int(token)); });
        // Records the state after this line; the next line reads it as line - 1 when styling
        // resumes there.
        sci(QsciScintillaBase::SCI_SETLINESTATE, (unsigned long)line, encodeState(state));
        ++line;
        lineStart = eol;
    }
}

} // namespace pelmar
