#pragma once
// Writing a file so that a crash or a full disk never leaves half of it: the
// bytes go to a temporary file in the target's folder, which is flushed and
// renamed over the target only when everything was written. Every write is
// checked (a full disk may return a short count without an error).

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace pelmar
{

class AtomicFileWriter
{
public:
    // Opens the temporary file. Throws FileError when the folder cannot be
    // written or the target exists and is not a regular file. A new target is
    // created with newFileMode; an existing one keeps its mode unless
    // forceMode is set.
    AtomicFileWriter(const QString& path, mode_t newFileMode = 0600, bool forceMode = false);
    ~AtomicFileWriter(); // removes the temporary file unless committed
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(const char* data, qsizetype size); // throws FileError
    void write(const QByteArray& data) { write(data.constData(), data.size()); }
    void commit();  // flushes, syncs and renames over the target; throws FileError
    void discard(); // drops the temporary file; the target stays as it was

    const QString& path() const { return path_; }

private:
    [[noreturn]] void fail(const QString& what, int err);
    void flushBuffer();

    QString path_;
    QByteArray tempPath_;
    int fd_ = -1;
    QByteArray buffer_;
};

// How many files AtomicFileWriter replaced in this process so far (tests
// count the replacements a save makes).
quint64 atomicFileReplacements();

// The file a write to `path` must replace: a symbolic link is followed (also
// through several links, and when its target does not exist yet), so that
// the link stays a link and its target gets the new contents.
QString resolveWriteTarget(const QString& path);

// Writes the whole file at once through AtomicFileWriter.
void writeFileAtomically(const QString& path, const QByteArray& data, mode_t newFileMode = 0600,
                         bool forceMode = false);

// The mode a program gives a new document of the user's: `mode` (0666 by
// default) less the process's umask, as open(2) would create it.
mode_t userFileMode(mode_t mode = 0666);

// Reads a whole file; throws FileError with the system's text on failure.
QByteArray readWholeFile(const QString& path);

} // namespace pelmar
