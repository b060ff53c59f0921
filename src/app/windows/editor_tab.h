#pragma once
// An editor tab: the SQL editor above a results area with the data grid (the
// result set), the status grid (the log of runs) and the cancel button. The
// tab owns its query and statement; its slot in the window's editor table is
// claimed when it is built and freed when it goes, however it goes.

#include "core/text_file.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QPushButton;
class QSplitter;
class QTabWidget;

namespace pelmar
{

namespace db
{
class Connection;
class Query;
class Statement;
} // namespace db

class SqlEditor;
class SharedGridStyles;
class SqlLexer;
class ResultGrid;
class StatusGrid;
class TEditorParams;
class GridEditing;

class EditorTab : public QWidget
{
    Q_OBJECT
public:
    // `suffix` is the editor page control's name followed by the counter N.
    EditorTab(const QString& suffix, TEditorParams& editorSlots, QWidget* parent = nullptr);
    ~EditorTab() override;

    // Builds the components; the editor claims a slot.
    void buildComponents(db::Connection* connection, SqlLexer* lexer, SharedGridStyles* styles, const QIcon& cancelIcon,
                         const QIcon& okIcon, const QIcon& errorIcon);

    // Duration of the last successful run ("1.234 sec"), empty otherwise.
    QString Hint;

    // After the cancel button was used, the next run reconnects first.
    bool reconnectBeforeRun() const { return queryTag_ == 1; }
    void setReconnectBeforeRun(bool on) { queryTag_ = on ? 1 : 0; }
    // Bound to a file: a save writes it without asking for a name.
    bool isFileBound() const { return Tag_ == 1; }
    void setFileBound(bool on) { Tag_ = on ? 1 : 0; }
    // The editor's text differs from its file (or it has none and was typed
    // in). The tab's caption shows it as " *" after the title.
    bool isModified() const { return modified_; }
    void setModified(bool on);
    // The caption without the mark: "Editor N" or the file's name.
    const QString& title() const { return title_; }
    void setTitle(const QString& title);

    QWidget* paMemo = nullptr;
    SqlEditor* seSQL = nullptr;
    QWidget* paGrid = nullptr;
    QWidget* paStatus = nullptr;
    QPushButton* buCancelExec = nullptr;
    QTabWidget* pcResults = nullptr;
    QWidget* dataPage = nullptr;
    QWidget* statusPage = nullptr;
    std::unique_ptr<db::Query> qSQL;
    std::unique_ptr<db::Statement> sSQL;
    ResultGrid* cxDataGrid = nullptr;
    StatusGrid* cxStatusGrid = nullptr;
    QSplitter* spEditor = nullptr;

    // ---- editing the result (editor tools) ----
    // The editing state of the data grid; built the first time editing is
    // switched on ("Select for update?"), owned by the tab.
    GridEditing* editing = nullptr;

    // ---- SQL file of the editor (line breaks and encoding it was read with) ----
    // How the tab's file was read (encoding, byte-order mark, line breaks); a
    // re-save writes it the same way. The default: UTF-8, no mark, CR LF.
    TextFileFormat fileFormat;

    const QString& suffix() const { return suffix_; }

private:
    void renderCaption();

    int queryTag_ = 0; // 1 after a cancel, until the next run
    int Tag_ = 0;      // 1 once the editor is bound to a file
    bool modified_ = false;
    QString title_;
    QString suffix_;
    TEditorParams& slots_;
};

} // namespace pelmar
