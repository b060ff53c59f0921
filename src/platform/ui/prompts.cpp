/*
 * Provides two answerers for the program's questions. QtPrompts builds one modal Qt dialog per
 * call, names it after the id and runs it with exec(). ScriptedPrompts logs every question in
 * asked_ through take(), which returns the first queued reply with that id, then a default answer,
 * and otherwise logs the question as unexpected. Menus and dialogs are routed by object name to
 * handlers the test registers. Desktop opens are recorded and passed to an optional handler.
 */
#include "platform/ui/prompts.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

namespace pelmar
{
namespace
{

QMessageBox::Icon iconOf(MessageKind kind)
{
    // Information leaves the switch, so it and any value not listed get the Information icon.
    switch (kind) {
    case MessageKind::Warning:
        return QMessageBox::Warning;
    case MessageKind::Error:
        return QMessageBox::Critical;
    case MessageKind::Information:
        break;
    }
    return QMessageBox::Information;
}

QString appTitle()
{
    const QString name = QApplication::applicationDisplayName();
    // With no display name set, dialogs use a fixed fallback title.
    return name.isEmpty() ? QStringLiteral("Pelmar") : name;
}

Answer fromButton(int button)
{
    // Only Yes, No and Cancel map to their own answers; any other button code becomes Ok.
    switch (button) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    default:
        return Answer::Ok;
    }
}

} // namespace

void QtPrompts::message(const QString& id, const QString& text, MessageKind kind)
{
    QMessageBox box(iconOf(kind), appTitle(), text, QMessageBox::Ok, parentWidget());
    box.setObjectName(id);
    box.exec();
}

Answer QtPrompts::question(const QString& id, const QString& text)
{
    QMessageBox box(QMessageBox::Question, appTitle(), text, QMessageBox::Yes | QMessageBox::No, parentWidget());
    box.setObjectName(id);
    box.setDefaultButton(QMessageBox::Yes);
    const int r = box.exec();
    // Any result other than Yes counts as No, including closing the box.
    return r == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

Answer QtPrompts::questionCancel(const QString& id, const QString& text)
{
    QMessageBox box(QMessageBox::Question, appTitle(), text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                    parentWidget());
    box.setObjectName(id);
    box.setDefaultButton(QMessageBox::Yes);
    // Escape or closing the window gives Cancel rather than No.
    box.setEscapeButton(QMessageBox::Cancel);
    return fromButton(box.exec());
}

std::optional<QString> QtPrompts::openFile(const QString& id, const FileRequest& r)
{
    QFileDialog dlg(parentWidget(), r.title, r.directory, r.filter);
    dlg.setObjectName(id);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (!r.fileName.isEmpty())
        dlg.selectFile(r.fileName);
    // An accepted dialog with no selection is treated the same as a cancel.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().first();
}

std::optional<QString> QtPrompts::saveFile(const QString& id, const FileRequest& r)
{
    QFileDialog dlg(parentWidget(), r.title, r.directory, r.filter);
    dlg.setObjectName(id);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    // QFileDialog adds this suffix when the typed name has none.
    if (!r.defaultSuffix.isEmpty())
        dlg.setDefaultSuffix(r.defaultSuffix);
    if (!r.fileName.isEmpty())
        dlg.selectFile(r.fileName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().first();
}

std::optional<QString> QtPrompts::folder(const QString& id, const QString& title, const QString& directory)
{
    QFileDialog dlg(parentWidget(), title, directory);
    dlg.setObjectName(id);
    dlg.setFileMode(QFileDialog::Directory);
    // With ShowDirsOnly, the chooser lists folders and no files.
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().first();
}

std::optional<QColor> QtPrompts::colour(const QString& id, const QColor& initial)
{
    QColorDialog dlg(initial, parentWidget());
    dlg.setObjectName(id);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.selectedColor();
}

std::optional<QFont> QtPrompts::font(const QString& id, const QFont& initial)
{
    QFontDialog dlg(initial, parentWidget());
    dlg.setObjectName(id);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.selectedFont();
}

// ---- scripted ----

void QtPrompts::popupMenu(QMenu& menu, const QPoint& globalPos)
{
    // exec() blocks until the menu closes, so a triggered action runs before this returns.
    menu.exec(globalPos);
}

int QtPrompts::showDialog(QDialog& dialog)
{
    return dialog.exec();
}

void QtPrompts::openWithDesktop(const QString& path)
{
    // A missing application is not an error: nothing opens.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void ScriptedPrompts::onMenu(const QString& objectName, std::function<void(QMenu&)> handle)
{
    // Inserting replaces any handler already stored for that name. A null handler removes it.
    if (handle)
        menus_.insert(objectName, std::move(handle));
    else
        menus_.remove(objectName);
}

void ScriptedPrompts::onDialog(const QString& objectName, std::function<void(QDialog&)> handle)
{
    if (handle)
        dialogs_.insert(objectName, std::move(handle));
    else
        dialogs_.remove(objectName);
}

void ScriptedPrompts::onDesktopOpen(std::function<void(const QString&)> handle)
{
    desktopOpen_ = std::move(handle);
}

void ScriptedPrompts::popupMenu(QMenu& menu, const QPoint&)
{
    // The lookup uses the menu's object name, so an unnamed menu only matches a handler registered
    // under an empty name.
    const auto it = menus_.constFind(menu.objectName());
    if (it == menus_.constEnd()) {
        unexpected_.append({menu.objectName(), QStringLiteral("menu")});
        return;
    }
    // Emitted by hand because the menu is never really shown, so menus that fill themselves on
    // aboutToShow have their actions before the handler runs.
    emit menu.aboutToShow();
    // Copied out of the hash because a handler that calls onMenu for its own name would destroy
    // the stored function while it is still running.
    const auto handle = it.value(); // the handler may replace itself
    handle(menu);
}

int ScriptedPrompts::showDialog(QDialog& dialog)
{
    const auto it = dialogs_.constFind(dialog.objectName());
    // With no handler the dialog really runs modally, and the test has to close it some other way.
    if (it == dialogs_.constEnd())
        return dialog.exec();
    const auto handle = it.value();
    handle(dialog);
    // The handler sets the result through accept(), reject() or done(), and that code is returned
    // as if exec() had ended.
    return dialog.result();
}

void ScriptedPrompts::openWithDesktop(const QString& path)
{
    // Recorded before the handler runs, so the path is kept even when no handler is set.
    desktopOpened_ << path;
    if (desktopOpen_)
        desktopOpen_(path);
}

void ScriptedPrompts::expect(const QString& id, Answer answer)
{
    Reply r;
    r.answer = answer;
    queue_.append({id, r});
}

void ScriptedPrompts::expectFile(const QString& id, const QString& path)
{
    Reply r;
    r.text = path;
    // An empty path queues a cancelled chooser, which makes openFile, saveFile or folder return
    // nullopt.
    r.chosen = !path.isEmpty();
    queue_.append({id, r});
}

void ScriptedPrompts::expectFolder(const QString& id, const QString& path)
{
    // Shares the queue and reply format with files, so a folder expectation is only told apart by
    // its id.
    expectFile(id, path);
}

void ScriptedPrompts::expectColour(const QString& id, const QColor& colour)
{
    Reply r;
    r.colour = colour;
    // An invalid colour stands for a cancelled colour dialog.
    r.chosen = colour.isValid();
    queue_.append({id, r});
}

void ScriptedPrompts::expectFont(const QString& id, const QFont& font)
{
    Reply r;
    r.font = font;
    // chosen keeps its default of true, so a queued font is always returned as picked.
    queue_.append({id, r});
}

void ScriptedPrompts::setDefaultAnswer(const QString& id, Answer answer)
{
    defaults_.insert(id, answer);
}

QStringList ScriptedPrompts::askedIds() const
{
    QStringList ids;
    for (const Asked& a : asked_)
        ids << a.id;
    return ids;
}

int ScriptedPrompts::count(const QString& id) const
{
    int n = 0;
    for (const Asked& a : asked_)
        n += a.id == id;
    return n;
}

bool ScriptedPrompts::allAnswered() const
{
    return queue_.isEmpty();
}

QStringList ScriptedPrompts::pendingIds() const
{
    QStringList ids;
    for (const auto& q : queue_)
        ids << q.first;
    return ids;
}

void ScriptedPrompts::clear()
{
    // Only the queue, defaults and logs are emptied; handlers, desktopOpened() and
    // lastFileRequest() stay.
    queue_.clear();
    defaults_.clear();
    asked_.clear();
    unexpected_.clear();
}

std::optional<ScriptedPrompts::Reply> ScriptedPrompts::take(const QString& id, const QString& text)
{
    // Logged before the lookup, so asked() contains unexpected questions as well as answered ones.
    asked_.append({id, text});
    // The search takes the first entry with this id, so replies for one id come out in the order
    // they were queued while other ids may come between them. For example, expect("save", Yes)
    // then expect("save", No) answers the first "save" question Yes and the second No.
    for (qsizetype i = 0; i < queue_.size(); ++i) {
        if (queue_[i].first == id) {
            Reply r = queue_[i].second;
            queue_.removeAt(i);
            return r;
        }
    }
    if (defaults_.contains(id)) {
        Reply r;
        r.answer = defaults_.value(id);
        return r;
    }
    // The question lands in both asked_ and unexpected_.
    unexpected_.append({id, text});
    qWarning("Unexpected prompt %s: %s", qPrintable(id), qPrintable(text));
    return std::nullopt;
}

void ScriptedPrompts::message(const QString& id, const QString& text, MessageKind)
{
    // The reply has no use here, but a queued entry for this id is still consumed.
    take(id, text);
}

Answer ScriptedPrompts::question(const QString& id, const QString& text)
{
    const auto r = take(id, text);
    // A queued answer is passed through as it is, so expect(id) with its default Ok returns Ok
    // here. With no reply the answer is No.
    return r ? r->answer : Answer::No;
}

Answer ScriptedPrompts::questionCancel(const QString& id, const QString& text)
{
    const auto r = take(id, text);
    return r ? r->answer : Answer::Cancel;
}

std::optional<QString> ScriptedPrompts::openFile(const QString& id, const FileRequest& request)
{
    // Stored before take(), so it is set even when the question turns out to be unexpected.
    lastFileRequest_ = request;
    const auto r = take(id, request.title);
    if (!r || !r->chosen)
        return std::nullopt;
    return r->text;
}

std::optional<QString> ScriptedPrompts::saveFile(const QString& id, const FileRequest& request)
{
    lastFileRequest_ = request;
    const auto r = take(id, request.title);
    if (!r || !r->chosen)
        return std::nullopt;
    return r->text;
}

std::optional<QString> ScriptedPrompts::folder(const QString& id, const QString& title, const QString&)
{
    const auto r = take(id, title);
    if (!r || !r->chosen)
        return std::nullopt;
    return r->text;
}

std::optional<QColor> ScriptedPrompts::colour(const QString& id, const QColor&)
{
    // Colour and font questions are logged with empty text.
    const auto r = take(id, QString());
    if (!r || !r->chosen)
        return std::nullopt;
    return r->colour;
}

std::optional<QFont> ScriptedPrompts::font(const QString& id, const QFont&)
{
    const auto r = take(id, QString());
    if (!r || !r->chosen)
        return std::nullopt;
    return r->font;
}

} // namespace pelmar
