/*
 * Turns the list of open editors (connection, caption, file, text, caret position, modified flag)
 * and an orderly-close flag into compact JSON and back. readJournal loads a journal file. A
 * journal that cannot be read or parsed is renamed aside under a timestamped name, and readJournal
 * then returns an empty journal instead of throwing. writeJournal writes the JSON through an
 * AtomicFileWriter and commits it.
 */
#include "core/editor_journal.h"

#include "core/atomic_file.h"
#include "core/error.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelmar
{

namespace
{

// fromJson accepts any format of 1 or more, so fields it does not know are ignored.
constexpr int kFormat = 1;

} // namespace

QStringList EditorJournal::connections() const
{
    // Connection names in the order they first appear, each once.
    QStringList names;
    for (const JournalEditor& e : editors)
        if (!names.contains(e.connection))
            names << e.connection;
    return names;
}

QByteArray EditorJournal::toJson() const
{
    QJsonArray list;
    for (const JournalEditor& e : editors) {
        QJsonObject o;
        o.insert(QStringLiteral("connection"), e.connection);
        o.insert(QStringLiteral("caption"), e.caption);
        o.insert(QStringLiteral("file"), e.fileName);
        o.insert(QStringLiteral("text"), e.text);
        o.insert(QStringLiteral("caretLine"), e.caretLine);
        o.insert(QStringLiteral("caretIndex"), e.caretIndex);
        o.insert(QStringLiteral("modified"), e.modified);
        list.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("format"), kFormat);
    root.insert(QStringLiteral("orderlyClose"), orderlyClose);
    root.insert(QStringLiteral("editors"), list);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

EditorJournal EditorJournal::fromJson(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        throw FileError(QStringLiteral("The editor journal is damaged: %1").arg(error.errorString()));
    const QJsonObject root = doc.object();
    // The root must be an object with a format of at least 1 and an editors array; a missing
    // format reads as 0 and is rejected.
    if (!doc.isObject() || root.value(QStringLiteral("format")).toInt() < 1 ||
        !root.value(QStringLiteral("editors")).isArray())
        throw FileError(QStringLiteral("The editor journal is damaged: not a journal"));
    EditorJournal j;
    j.orderlyClose = root.value(QStringLiteral("orderlyClose")).toBool();
    for (const QJsonValue& v : root.value(QStringLiteral("editors")).toArray()) {
        const QJsonObject o = v.toObject();
        // Only connection and text are required; a missing or mistyped caption, file, caret or
        // modified flag reads as empty, 0 or false.
        if (!v.isObject() || !o.value(QStringLiteral("connection")).isString() ||
            !o.value(QStringLiteral("text")).isString())
            throw FileError(QStringLiteral("The editor journal is damaged: an editor without connection or text"));
        JournalEditor e;
        e.connection = o.value(QStringLiteral("connection")).toString();
        e.caption = o.value(QStringLiteral("caption")).toString();
        e.fileName = o.value(QStringLiteral("file")).toString();
        e.text = o.value(QStringLiteral("text")).toString();
        e.caretLine = o.value(QStringLiteral("caretLine")).toInt();
        e.caretIndex = o.value(QStringLiteral("caretIndex")).toInt();
        e.modified = o.value(QStringLiteral("modified")).toBool();
        j.editors.append(e);
    }
    return j;
}

EditorJournal readJournal(const QString& path, bool* found, QString* setAside)
{
    if (found)
        *found = false;
    QFile f(path);
    // A missing file is no error: an empty journal, with found false.
    if (!f.exists())
        return {};
    if (found)
        *found = true;
    try {
        if (!f.open(QIODevice::ReadOnly))
            throw FileError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
        return EditorJournal::fromJson(f.readAll());
    } catch (const FileError&) {
        // Closed before the rename below.
        f.close();
        const QString aside = path + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        QString target = aside;
        // The name is <path>.damaged-<yyyyMMdd-hhmmss>, then with -2, -3 and so on while that name
        // is taken.
        for (int i = 2; QFile::exists(target); ++i)
            target = aside + QLatin1Char('-') + QString::number(i);
        // When the rename fails, setAside is left untouched and the file stays where it is.
        if (QFile::rename(path, target)) {
            if (setAside)
                *setAside = target;
        }
        return {};
    }
}

void writeJournal(const QString& path, const EditorJournal& journal)
{
    AtomicFileWriter w(path, 0600, true);
    w.write(journal.toJson());
    w.commit();
}

} // namespace pelmar
