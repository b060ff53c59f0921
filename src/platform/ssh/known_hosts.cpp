/*
 * Checks an SSH server's host key against the user's known_hosts file and, once the user agrees to
 * trust a new server, appends its key. verifyHostKey reads the key type, SHA-256 fingerprint and
 * base64 text, takes libssh's verdict, then replaces it with judgeKnownHosts' own reading of the
 * file whenever that reading finds the server. OK returns, revoked, changed and other-type keys
 * throw, and an unknown server goes to the question callback and then recordHostKey. Every failure
 * is thrown through refuse as an Error of kind "ESshError", so a normal return means the key was
 * accepted.
 */
#include "platform/ssh/known_hosts.h"

#include "core/error.h"
#include "core/unique_fd.h"
#include "platform/ssh/known_hosts_file.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmar::ssh
{

namespace
{

// refuse is [[noreturn]], so the switch cases that call it need no break.
[[noreturn]] void refuse(const QString& message)
{
    throw Error(message, QStringLiteral("ESshError"));
}

QString serverLabel(const QString& host, int port)
{
    // Port 22 is left out of messages; any other port appears as "host:2222".
    return port == 22 ? host : QStringLiteral("%1:%2").arg(host).arg(port);
}

struct ServerKey {
    QString type;
    QString fingerprint;
    QByteArray base64;
};

ServerKey serverKey(ssh_session session)
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK || key == nullptr)
        refuse(QStringLiteral("The SSH server sent no usable host key: %1").arg(ssh_get_error(session)));
    // The guard frees the key on every exit, the throws from refuse included.
    std::unique_ptr<ssh_key_struct, decltype(&ssh_key_free)> guard(key, ssh_key_free);
    unsigned char* hash = nullptr;
    size_t hashLength = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) != 0)
        refuse(QStringLiteral("The SSH server's host key could not be hashed."));
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
    ssh_clean_pubkey_hash(&hash);
    ServerKey result{QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key))), QString::fromLatin1(text), {}};
    ssh_string_free_char(text);
    char* base64 = nullptr;
    // If the export fails, base64 stays empty, and verifyHostKey then skips its own reading of the
    // file.
    if (ssh_pki_export_pubkey_base64(key, &base64) == SSH_OK && base64) {
        result.base64 = QByteArray(base64);
        ssh_string_free_char(base64);
    }
    return result;
}

void writeAll(int fd, const QByteArray& data, const QString& path)
{
    qsizetype done = 0;
    while (done < data.size()) {
        // Partial writes continue from the offset reached: with a 100-byte line and 60 bytes
        // written, the next call writes the remaining 40. EINTR retries, and a write of 0 bytes is
        // reported as ENOSPC.
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            refuse(QStringLiteral("The server's host key could not be added to %1: %2")
                       .arg(path, QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC))));
        done += n;
    }
}

// Appends the session's host key line, creating ~/.ssh (0700) and the file
// (0600) when they are missing.
void recordHostKey(ssh_session session)
{
    const QString path = knownHostsPath();
    const QByteArray dir = QFile::encodeName(sshDirectory());
    // EEXIST is accepted, and an existing folder keeps its own mode.
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
        refuse(QStringLiteral("The folder %1 could not be created: %2")
                   .arg(sshDirectory(), QString::fromLocal8Bit(std::strerror(errno))));

    char* entry = nullptr;
    if (ssh_session_export_known_hosts_entry(session, &entry) != SSH_OK || entry == nullptr)
        refuse(QStringLiteral("The server's host key could not be written as a known_hosts line: %1")
                   .arg(ssh_get_error(session)));
    // The line is trimmed and then given exactly one newline.
    QByteArray line = QByteArray(entry).trimmed() + '\n';
    ssh_string_free_char(entry);

    // O_RDWR rather than write-only is needed so pread can read the last byte. O_APPEND puts the
    // line at the true end of the file, and mode 0600 applies only when the file is created here.
    const UniqueFd file(::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    const int fd = file.get();
    if (fd < 0)
        refuse(QStringLiteral("The server's host key could not be added to %1: %2")
                   .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {
    };
    // Refuses anything but a regular file, such as a directory or FIFO standing at that path.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        refuse(QStringLiteral("%1 is not a regular file; the server's host key was not added.").arg(path));
    char last = '\n';
    // If the file does not end in a newline, one is added in front, so the new entry does not join
    // the old last line.
    if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
        line.prepend('\n');
    writeAll(fd, line, path);
    // fsync puts the entry on disk before the connection goes on.
    if (::fsync(fd) != 0)
        refuse(QStringLiteral("The server's host key could not be added to %1: %2")
                   .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

QString sshDirectory()
{
    // HOME wins over QDir::homePath. cleanPath turns HOME="/home/u/" into "/home/u/.ssh".
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = QDir::homePath();
    return QDir::cleanPath(home + QStringLiteral("/.ssh"));
}

QString knownHostsPath()
{
    return sshDirectory() + QStringLiteral("/known_hosts");
}

void checkKnownHostsFile()
{
    const QString file = knownHostsPath();
    struct stat st {
    };
    // A missing file passes, since stat fails. Only an existing path that is not a regular file,
    // such as a directory named known_hosts, is refused.
    if (::stat(QFile::encodeName(file).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        refuse(QStringLiteral("%1 is not a regular file, so the SSH server's host key cannot be checked; the "
                              "connection was refused.")
                   .arg(file));
}

void verifyHostKey(ssh_session session, const QString& host, int port, const SshHostKeyQuestion& question)
{
    const ServerKey key = serverKey(session);
    const QString server = serverLabel(host, port);
    const QString file = knownHostsPath();
    checkKnownHostsFile();
    int known = ssh_session_is_known_server(session);
    // libssh can miss an entry (after a very long or a damaged line): the
    // program's own reading decides whenever the file names the server.
    if (!key.base64.isEmpty()) {
        // known_hosts writes non-standard ports as "[host]:2222".
        const QString listedAs = port == 22 ? host : QStringLiteral("[%1]:%2").arg(host).arg(port);
        // O_NONBLOCK keeps open from waiting if the path has become a FIFO since
        // checkKnownHostsFile ran.
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            QFile f;
            // With AutoCloseHandle the QFile owns and closes fd. When open fails, fd is closed by
            // hand below.
            if (f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
                // Revoked refuses at once, and NotListed keeps libssh's verdict.
                switch (judgeKnownHosts(f.readAll(), listedAs, key.type.toLatin1(), key.base64)) {
                case KnownHostVerdict::Revoked:
                    refuse(QStringLiteral("The host key %1 of the SSH server %2 is marked as revoked in %3; the "
                                          "connection was refused.")
                               .arg(key.fingerprint, server, file));
                case KnownHostVerdict::Changed:
                    known = SSH_KNOWN_HOSTS_CHANGED;
                    break;
                case KnownHostVerdict::OtherType:
                    known = SSH_KNOWN_HOSTS_OTHER;
                    break;
                case KnownHostVerdict::Matches:
                    known = SSH_KNOWN_HOSTS_OK;
                    break;
                case KnownHostVerdict::NotListed:
                    break;
                }
            } else {
                ::close(fd);
            }
        }
    }
    switch (known) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_CHANGED:
        refuse(QStringLiteral("The host key of the SSH server %1 has changed: it now sends the %2 key %3, which is "
                              "not the key recorded in %4. Someone may be intercepting the connection, so it was "
                              "refused. If the server's key was replaced on purpose, remove its old line from "
                              "that file.")
                   .arg(server, key.type, key.fingerprint, file));
    case SSH_KNOWN_HOSTS_OTHER:
        refuse(QStringLiteral("The SSH server %1 sent a %2 host key (%3), but %4 records a key of another type for "
                              "it. Someone may be intercepting the connection, so it was refused.")
                   .arg(server, key.type, key.fingerprint, file));
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        // An empty question callback means no one can be asked, so an unknown server is refused.
        if (!question)
            refuse(QStringLiteral("The SSH server %1 is not known (its %2 host key is %3), and nobody could be "
                                  "asked whether to trust it; the connection was refused. Record the server's key "
                                  "in %4 first.")
                       .arg(server, key.type, key.fingerprint, file));
        if (!question(host, port, key.fingerprint))
            refuse(QStringLiteral("The host key %1 of the SSH server %2 was not trusted; the connection was "
                                  "refused.")
                       .arg(key.fingerprint, server));
        // The key is written only after the user trusted it.
        recordHostKey(session);
        return;
    case SSH_KNOWN_HOSTS_ERROR:
        // SSH_KNOWN_HOSTS_ERROR, and any value not listed, falls through to the refusal below with
        // libssh's error text.
        break;
    }
    refuse(QStringLiteral("The host key of the SSH server %1 could not be checked against %2: %3")
               .arg(server, file, QString::fromUtf8(ssh_get_error(session))));
}

} // namespace pelmar::ssh
