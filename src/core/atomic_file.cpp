/*
 * Replaces files crash-safely: the writer follows symbolic links to the real target, creates a
 * hidden temporary file beside it, buffers writes up to 1 MiB, and on commit flushes, fsyncs,
 * closes and renames the temporary file over the target. Every failure path closes and unlinks the
 * temporary file, so the target keeps its old contents. The file also has a whole-file reader, a
 * umask-based mode helper and a process-wide count of commits.
 */
#include "core/atomic_file.h"

#include "core/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmar
{
namespace
{

constexpr qsizetype kBufferSize = 1 << 20;
std::atomic<quint64> replacements{0};

QString systemText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

quint64 atomicFileReplacements()
{
    return replacements.load();
}

QString resolveWriteTarget(const QString& path)
{
    QString current = path;
    // Each pass follows one link. A path that is not a link, or a link with no readable target,
    // ends the walk.
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        const QString target = info.symLinkTarget(); // absolute, resolved against the link's folder
        if (target.isEmpty())
            return current;
        current = QDir::cleanPath(target);
    }
    return current; // a loop of links: the open below reports it
}

AtomicFileWriter::AtomicFileWriter(const QString& requestedPath, mode_t newFileMode, bool forceMode)
    : path_(resolveWriteTarget(requestedPath))
{
    const QString& path = path_;
    const QByteArray target = QFile::encodeName(path);
    mode_t mode = newFileMode;
    struct stat st {
    };
    // When the target does not exist, newFileMode is used. Example: an existing 0640 file with
    // forceMode false is written back with 0640, whatever newFileMode is.
    if (::stat(target.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            throw FileError(QStringLiteral("Cannot write %1: not a regular file").arg(path));
        if (!forceMode)
            mode = st.st_mode & 07777;
    }
    const QString dir = QFileInfo(path).absolutePath();
    // The temporary file sits in the target's folder because rename(2) only replaces a file on the
    // same file system. mkstemp fills in the six X characters with a unique suffix.
    tempPath_ = QFile::encodeName(dir + "/." + QFileInfo(path).fileName() + ".XXXXXX");
    fd_ = ::mkstemp(tempPath_.data());
    if (fd_ < 0) {
        const int err = errno;
        tempPath_.clear();
        fail(QStringLiteral("Cannot write %1").arg(path), err);
    }
    // mkstemp creates the file as 0600, so the chosen mode is applied before any data is written.
    if (::fchmod(fd_, mode) != 0)
        fail(QStringLiteral("Cannot write %1").arg(path), errno);
    buffer_.reserve(kBufferSize);
}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

void AtomicFileWriter::fail(const QString& what, int err)
{
    discard();
    throw FileError(what + ": " + systemText(err));
}

void AtomicFileWriter::flushBuffer()
{
    const char* p = buffer_.constData();
    qsizetype left = buffer_.size();
    // Loops because write may return a short count. An interrupted call is retried, and a zero
    // count is reported as a full disk.
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("Cannot write %1").arg(path_), errno);
        }
        if (n == 0)
            fail(QStringLiteral("Cannot write %1").arg(path_), ENOSPC);
        p += n;
        left -= n;
    }
    buffer_.clear();
}

void AtomicFileWriter::write(const char* data, qsizetype size)
{
    if (fd_ < 0)
        throw FileError(QStringLiteral("Cannot write %1: the file is closed").arg(path_));
    // Buffered bytes go out first to keep their order. Example: with 900 KiB buffered, a 200 KiB
    // write would exceed 1 MiB, so the 900 KiB are flushed and then the 200 KiB are buffered.
    if (buffer_.size() + size > kBufferSize)
        flushBuffer();
    if (size >= kBufferSize) {
        // A chunk of 1 MiB or more is written straight from the caller's memory without a copy.
        // The buffer is then rebuilt so that it no longer refers to that memory.
        buffer_ = QByteArray::fromRawData(data, size);
        flushBuffer();
        buffer_ = QByteArray();
        buffer_.reserve(kBufferSize);
        return;
    }
    buffer_.append(data, size);
}

void AtomicFileWriter::commit()
{
    if (fd_ < 0)
        throw FileError(QStringLiteral("Cannot write %1: the file is closed").arg(path_));
    flushBuffer();
    if (::fsync(fd_) != 0)
        fail(QStringLiteral("Cannot write %1").arg(path_), errno);
    const int fd = fd_;
    // fd_ is cleared before close so that discard(), including the one in the destructor, never
    // closes the descriptor twice.
    fd_ = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tempPath_.constData());
        tempPath_.clear();
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(path_, systemText(err)));
    }
    if (::rename(tempPath_.constData(), QFile::encodeName(path_).constData()) != 0) {
        const int err = errno;
        ::unlink(tempPath_.constData());
        tempPath_.clear();
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(path_, systemText(err)));
    }
    tempPath_.clear();
    // Reached only after a successful rename. tempPath_ is already empty, so the destructor leaves
    // the new target alone.
    replacements.fetch_add(1);
}

void AtomicFileWriter::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.isEmpty()) {
        ::unlink(tempPath_.constData());
        tempPath_.clear();
    }
}

void writeFileAtomically(const QString& path, const QByteArray& data, mode_t newFileMode, bool forceMode)
{
    AtomicFileWriter w(path, newFileMode, forceMode);
    w.write(data);
    w.commit();
}

mode_t userFileMode(mode_t mode)
{
    // Read from /proc: setting the umask to look at it would race with
    // files other threads create meanwhile.
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    // Files in /proc report no size: read to the end, not by their size.
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = mode_t(value);
                break;
            }
        }
    }
    // Example: mode 0666 with a umask of 022 gives 0644. If /proc cannot be read or has no Umask
    // line, 022 is assumed.
    return mode & ~mask & 07777;
}

QByteArray readWholeFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open %1: %2").arg(path, f.errorString()));
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    return data;
}

} // namespace pelmar
