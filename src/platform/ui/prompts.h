#pragma once
// Every question the program puts to the user goes through Prompts: message
// boxes, Yes/No and Yes/No/Cancel questions, and the file, folder, colour and
// font choosers. Each question has a stable id and its exact text. QtPrompts
// shows real dialogs; ScriptedPrompts answers from a queue for tests.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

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

private:
    std::optional<Reply> take(const QString& id, const QString& text);

    QList<QPair<QString, Reply>> queue_;
    QHash<QString, Answer> defaults_;
    QList<Asked> asked_;
    QList<Asked> unexpected_;
    FileRequest lastFileRequest_;
};

} // namespace pelmar
