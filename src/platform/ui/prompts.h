#pragma once
// Every question the program puts to the user goes through Prompts: message
// boxes, Yes/No and Yes/No/Cancel questions, and the file, folder, colour and
// font choosers. Each question has a stable id and its exact text. The
// context menus and the program's own modal dialogs are shown through it too,
// and so is opening a file with the desktop's application. QtPrompts shows
// real dialogs; ScriptedPrompts answers from a queue for tests and hands menus
// and dialogs to the test's handlers.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDialog;
class QMenu;
class QPoint;
class QWidget;

namespace pelmar
{

enum class Answer { Ok, Yes, No, Cancel };

enum class MessageKind { Information, Warning, Error };

struct FileRequest {
    QString title;
    QString filter; // Qt filter text, e.g. "SQL Files (*.sql);;All Files (*)"
    QString directory;
    QString fileName; // proposed name (save) or preselected name (open)
    QString defaultSuffix;
};

class Prompts
{
public:
    virtual ~Prompts() = default;

    // A plain message box with an OK button.
    virtual void message(const QString& id, const QString& text, MessageKind kind = MessageKind::Information) = 0;
    // A confirmation with Yes and No; returns Yes or No.
    virtual Answer question(const QString& id, const QString& text) = 0;
    // A confirmation with Yes, No and Cancel.
    virtual Answer questionCancel(const QString& id, const QString& text) = 0;

    virtual std::optional<QString> openFile(const QString& id, const FileRequest& request) = 0;
    virtual std::optional<QString> saveFile(const QString& id, const FileRequest& request) = 0;
    virtual std::optional<QString> folder(const QString& id, const QString& title, const QString& directory) = 0;
    virtual std::optional<QColor> colour(const QString& id, const QColor& initial) = 0;
    virtual std::optional<QFont> font(const QString& id, const QFont& initial) = 0;

    // A context menu at a point of the screen; what it triggers runs before
    // this returns. The menu's aboutToShow comes first, as with a real popup.
    virtual void popupMenu(QMenu& menu, const QPoint& globalPos) = 0;
    // A modal dialog of the program; returns its result code.
    virtual int showDialog(QDialog& dialog) = 0;
    // Opens a file with the desktop's default application.
    virtual void openWithDesktop(const QString& path) = 0;

    // The window that dialogs are shown over (may be null).
    void setParentWidget(QWidget* parent) { parent_ = parent; }
    QWidget* parentWidget() const { return parent_; }

private:
    QWidget* parent_ = nullptr;
};

// Shows real Qt dialogs, always on the main thread.
class QtPrompts : public Prompts
{
public:
    void message(const QString& id, const QString& text, MessageKind kind) override;
    Answer question(const QString& id, const QString& text) override;
    Answer questionCancel(const QString& id, const QString& text) override;
    std::optional<QString> openFile(const QString& id, const FileRequest& request) override;
    std::optional<QString> saveFile(const QString& id, const FileRequest& request) override;
    std::optional<QString> folder(const QString& id, const QString& title, const QString& directory) override;
    std::optional<QColor> colour(const QString& id, const QColor& initial) override;
    std::optional<QFont> font(const QString& id, const QFont& initial) override;
    void popupMenu(QMenu& menu, const QPoint& globalPos) override;
    int showDialog(QDialog& dialog) override;
    void openWithDesktop(const QString& path) override;
};

// Answers from a queue keyed by id and records every question. A question that
// nobody queued an answer for is recorded in unexpected() and answered with
// Cancel / No / nothing, so a test fails instead of blocking.
class ScriptedPrompts : public Prompts
{
public:
    struct Asked {
        QString id;
        QString text;
    };
    struct Reply {
        Answer answer = Answer::Ok;
        QString text; // file or folder name
        QColor colour;
        QFont font;
        bool chosen = true; // false: the chooser was cancelled
    };

    void expect(const QString& id, Answer answer = Answer::Ok);
    void expectFile(const QString& id, const QString& path); // empty path: cancelled
    void expectFolder(const QString& id, const QString& path);
    void expectColour(const QString& id, const QColor& colour);
    void expectFont(const QString& id, const QFont& font);
    // The answer to every question with this id that nothing was queued
    // for, without counting it as unexpected (e.g. "discard all" at the end).
    void setDefaultAnswer(const QString& id, Answer answer);
    // What the test does with the menu or dialog of this object name when the
    // program shows it (null: nothing any more). A menu without a handler is
    // recorded as unexpected and not shown; a dialog without one runs modally
    // (the test closes it from a queued call).
    void onMenu(const QString& objectName, std::function<void(QMenu&)> handle);
    void onDialog(const QString& objectName, std::function<void(QDialog&)> handle);
    // Called instead of the desktop's application; every path is recorded.
    void onDesktopOpen(std::function<void(const QString&)> handle);
    const QStringList& desktopOpened() const { return desktopOpened_; }

    const QList<Asked>& asked() const { return asked_; }
    QStringList askedIds() const;
    int count(const QString& id) const;
    const QList<Asked>& unexpected() const { return unexpected_; }
    // What the last open or save dialog was given (folder, proposed name).
    const FileRequest& lastFileRequest() const { return lastFileRequest_; }
    bool allAnswered() const; // nothing left in the queue
    QStringList pendingIds() const;
    void clear();

    void message(const QString& id, const QString& text, MessageKind kind) override;
    Answer question(const QString& id, const QString& text) override;
    Answer questionCancel(const QString& id, const QString& text) override;
    std::optional<QString> openFile(const QString& id, const FileRequest& request) override;
    std::optional<QString> saveFile(const QString& id, const FileRequest& request) override;
    std::optional<QString> folder(const QString& id, const QString& title, const QString& directory) override;
    std::optional<QColor> colour(const QString& id, const QColor& initial) override;
    std::optional<QFont> font(const QString& id, const QFont& initial) override;
    void popupMenu(QMenu& menu, const QPoint& globalPos) override;
    int showDialog(QDialog& dialog) override;
    void openWithDesktop(const QString& path) override;

private:
    std::optional<Reply> take(const QString& id, const QString& text);

    QList<QPair<QString, Reply>> queue_;
    QHash<QString, Answer> defaults_;
    QList<Asked> asked_;
    QList<Asked> unexpected_;
    FileRequest lastFileRequest_;
    QHash<QString, std::function<void(QMenu&)>> menus_;
    QHash<QString, std::function<void(QDialog&)>> dialogs_;
    std::function<void(const QString&)> desktopOpen_;
    QStringList desktopOpened_;
};

} // namespace pelmar
