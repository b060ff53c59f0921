/*
 * Tests that writeJournal and readJournal carry a list of open editors, with their connection,
 * caption, file name, text, caret and modified flag, through a file unchanged. The written file
 * must have mode 0600, so only its owner can read or write it. Reading reports through its
 * out-parameters whether a file was found and where a damaged one was moved. A missing file gives
 * an empty journal with found false, and a damaged file is renamed beside the path with its bytes
 * intact while reading returns an empty journal. The two helpers read and write raw bytes so the
 * tests can set up and inspect files directly.
 */
#include "core/editor_journal.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

using namespace pelmar;

namespace
{

// Gives an empty array when the file cannot be opened. Every damaged sample is non-empty, so a
// missing aside file fails the byte comparison.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERT here returns only from this helper, not from the calling test.
void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

TEST(EditorJournal, RoundTripKeepsEveryEditorOwnerOnly)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kJournalFileName);
    EditorJournal j;
    j.orderlyClose = true;
    j.editors.append({"pg", "Editor 1", "", "select 1;\r\n\r\n-- ünïcode \"quoted\"\n\ttab", 2, 3, true});
    // An editor saved to a file, with empty text and a zero caret, must keep its file name and
    // empty text.
    j.editors.append({"lite", "q.sql", "/tmp/q.sql", "", 0, 0, false});
    j.editors.append({"pg", "Editor 3", "", "x", 0, 1, true});
    writeJournal(path, j);

    // The mode is read with stat because only the low nine permission bits matter: 0600 means
    // owner read and write, nothing for group or others.
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    bool found = false;
    const EditorJournal back = readJournal(path, &found);
    EXPECT_TRUE(found);
    EXPECT_TRUE(back.orderlyClose);
    ASSERT_EQ(back.editors.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.editors[i].connection, j.editors[i].connection);
        EXPECT_EQ(back.editors[i].caption, j.editors[i].caption);
        EXPECT_EQ(back.editors[i].fileName, j.editors[i].fileName);
        EXPECT_EQ(back.editors[i].text, j.editors[i].text);
        EXPECT_EQ(back.editors[i].caretLine, j.editors[i].caretLine);
        EXPECT_EQ(back.editors[i].caretIndex, j.editors[i].caretIndex);
        EXPECT_EQ(back.editors[i].modified, j.editors[i].modified);
    }
    // connections() lists each connection once, in order of first appearance: three editors on
    // "pg", "lite" and "pg" give {"pg", "lite"}.
    EXPECT_EQ(back.connections(), QStringList({"pg", "lite"}));
}

TEST(EditorJournal, MissingFileIsAnEmptyJournal)
{
    QTemporaryDir dir;
    bool found = true;
    QString aside;
    // With no file, nothing is set aside and the aside path stays empty.
    const EditorJournal j = readJournal(dir.filePath(kJournalFileName), &found, &aside);
    EXPECT_FALSE(found);
    EXPECT_TRUE(aside.isEmpty());
    EXPECT_TRUE(j.editors.isEmpty());
}

// A damaged journal is renamed with its bytes intact, and reading goes on
// with an empty journal.
TEST(EditorJournal, DamagedFileIsSetAsideNeverDeleted)
{
    // Four kinds of damage: JSON cut off mid-string, binary bytes, valid JSON that is an array
    // rather than an object, and an editor with no connection. The last shows that a well-formed
    // file missing a required field also counts as damaged.
    const QByteArray damaged[] = {
        QByteArray("{\"format\":1,\"editors\":[{\"connection\":\"pg\",\"text\":\"sel"), // cut short
        QByteArray("\0\0\0garbage", 10),
        QByteArray("[1,2,3]"),
        QByteArray("{\"format\":1,\"editors\":[{\"text\":\"no connection\"}]}"),
    };
    // Each sample gets its own temporary folder, so set-aside files from earlier samples cannot
    // interfere.
    for (const QByteArray& bytes : damaged) {
        QTemporaryDir dir;
        const QString path = dir.filePath(kJournalFileName);
        writeAll(path, bytes);
        bool found = false;
        QString aside;
        const EditorJournal j = readJournal(path, &found, &aside);
        EXPECT_TRUE(found);
        EXPECT_TRUE(j.editors.isEmpty());
        // The damaged file no longer sits at the journal path, so the next write starts fresh.
        EXPECT_FALSE(QFile::exists(path));
        ASSERT_FALSE(aside.isEmpty());
        EXPECT_TRUE(aside.startsWith(path + ".damaged-")) << aside.toStdString();
        // The aside file holds exactly the damaged bytes: the file was moved, not rewritten.
        EXPECT_EQ(readAll(aside), bytes);
    }
}

} // namespace
