#pragma once
// The QScintilla side of SqlLexer: one per editor (a QScintilla custom lexer
// styles the one editor it is attached to), reading words and token looks
// from the shared SqlLexer of the connection tab and the font and colours
// from its editor.

#include "platform/ui/sql_lexer.h"

#include <QPointer>
#include <Qsci/qscilexercustom.h>
#include <string>
#include <vector>

namespace pelmar
{

class SqlEditorLexer : public QsciLexerCustom
{
    Q_OBJECT
public:
    SqlEditorLexer(SqlLexer* shared, QObject* parent);

    SqlLexer* shared() const { return shared_; }

    const char* language() const override { return "SQL"; }
    QString description(int style) const override;
    const char* wordCharacters() const override;
    void styleText(int start, int end) override;

    // Base font and colours (the editor's); token looks are laid over them.
    void setLook(const QFont& font, const QColor& text, const QColor& paper);
    // Applies the shared token looks to every style.
    void applyStyles();

private:
    int encodeState(const SqlScanState& state);
    SqlScanState decodeState(int value) const;

    QPointer<SqlLexer> shared_;
    QFont font_;
    QColor text_;
    QColor paper_;
    std::vector<std::string> tags_; // dollar-quote tags seen, by index
};

} // namespace pelmar
