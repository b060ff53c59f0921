#include "platform/ssh/ssh_key.h"

#include "core/error.h"
#include "platform/ssh/ppk_crypto.h"
#include "platform/ssh/ppk_reader.h"

#include <QFile>
#include <QFileInfo>
#include <libssh/libssh.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

namespace pelmar
{

namespace
{

// Key files are a few kilobytes; anything much larger is not a key.
constexpr qint64 kMaxKeyFileSize = 1024 * 1024;

void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

// Whether OpenSSH/PEM key text says that it is protected by a pass phrase.
bool isEncryptedKeyText(const QByteArray& text)
{
    if (text.contains("-----BEGIN ENCRYPTED PRIVATE KEY-----") || text.contains("Proc-Type: 4,ENCRYPTED"))
        return true;
    const QByteArray begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    const qsizetype start = text.indexOf(begin);
    const qsizetype end = text.indexOf("-----END", start + 1);
    if (start < 0 || end < 0)
        return false;
    std::string body;
    for (char c : text.mid(start + begin.size(), end - start - begin.size()))
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t')
            body.push_back(c);
    std::string blob;
    if (!ssh::decodeBase64(body, blob) || blob.compare(0, 15, std::string("openssh-key-v1\0", 15)) != 0)
        return false;
    ssh::WireReader reader(std::string_view(blob).substr(15));
    std::string_view cipher;
    return reader.readString(cipher) && cipher != "none";
}

// ssh-keygen uses 16 bcrypt rounds unless told otherwise (-a); each round
// costs milliseconds, so a file may not ask for more than this.
constexpr uint32_t kMaxBcryptRounds = 1024;

// The bcrypt rounds an OpenSSH-format key asks for; 0 when it uses none or
// the text is not that format.
uint32_t bcryptRounds(const QByteArray& text)
{
    const QByteArray begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    const qsizetype start = text.indexOf(begin);
    const qsizetype end = text.indexOf("-----END", start + 1);
    if (start < 0 || end < 0)
        return 0;
    std::string body;
    for (char c : text.mid(start + begin.size(), end - start - begin.size()))
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t')
            body.push_back(c);
    std::string blob;
    if (!ssh::decodeBase64(body, blob) || blob.compare(0, 15, std::string("openssh-key-v1\0", 15)) != 0)
        return 0;
    ssh::WireReader reader(std::string_view(blob).substr(15));
    std::string_view cipher, kdf, options, salt;
    uint32_t rounds = 0;
    if (!reader.readString(cipher) || !reader.readString(kdf) || !reader.readString(options) || kdf != "bcrypt")
        return 0;
    ssh::WireReader kdfOptions(options);
    if (!kdfOptions.readString(salt) || !kdfOptions.readU32(rounds))
        return 0;
    return rounds;
}

} // namespace

SshKey::SshKey(QObject* parent) : QObject(parent) {}

SshKey::~SshKey()
{
    wipe(loadedBytes_);
}

int SshKey::fail(const QString& message)
{
    LastErrorText = message;
    return 0;
}

QString SshKey::keyType() const
{
    if (!key_)
        return {};
    return QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key_.get())));
}

QByteArray SshKey::keyBytes(const QString& text) const
{
    if (!loadedBytes_.isEmpty() && text == loadedText_)
        return loadedBytes_;
    return text.toUtf8();
}

QString SshKey::LoadText(const QString& path)
{
    wipe(loadedBytes_);
    loadedText_.clear();
    QFile file(path);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        fail(QStringLiteral("The key file \"%1\" does not exist.").arg(path));
        return {};
    }
    if (!info.isFile()) {
        fail(QStringLiteral("The key file \"%1\" is not a regular file.").arg(path));
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("The key file \"%1\" cannot be read: %2").arg(path, file.errorString()));
        return {};
    }
    if (file.size() > kMaxKeyFileSize) {
        fail(QStringLiteral("The file \"%1\" is too large to be a key file.").arg(path));
        return {};
    }
    loadedBytes_ = file.read(kMaxKeyFileSize + 1);
    if (loadedBytes_.isEmpty()) {
        fail(QStringLiteral("The key file \"%1\" is empty.").arg(path));
        return {};
    }
    loadedText_ = QString::fromUtf8(loadedBytes_);
    LastErrorText.clear();
    return loadedText_;
}

int SshKey::FromOpenSshPrivateKey(const QString& text)
{
    key_.reset();
    QByteArray bytes = keyBytes(text);
    if (!bytes.trimmed().startsWith("-----BEGIN ")) {
        wipe(bytes);
        return fail(QStringLiteral("The key text is not an OpenSSH or PEM private key."));
    }
    if (const uint32_t rounds = bcryptRounds(bytes); rounds > kMaxBcryptRounds) {
        wipe(bytes);
        return fail(QStringLiteral("The private key asks for %1 bcrypt rounds to be decrypted; keys asking for more "
                                   "than %2 are refused, as decrypting them would take far too long.")
                        .arg(rounds)
                        .arg(kMaxBcryptRounds));
    }
    QByteArray passphrase = Password.toUtf8();
    ssh_key key = nullptr;
    // Never a null pass phrase: OpenSSL would then ask for one on the terminal.
    const int rc = ssh_pki_import_privkey_base64(bytes.constData(), passphrase.constData(), nullptr, nullptr, &key);
    wipe(passphrase);
    const bool encrypted = isEncryptedKeyText(bytes);
    wipe(bytes);
    if (rc != SSH_OK || key == nullptr) {
        ssh_key_free(key);
        ERR_clear_error(); // OpenSSL's record of the failed decryption
        if (encrypted && Password.isEmpty())
            return fail(QStringLiteral("The private key is protected by a pass phrase, but none was given."));
        if (encrypted)
            return fail(QStringLiteral("The pass phrase of the private key is wrong, or the key text is damaged."));
        return fail(QStringLiteral("The private key could not be read: the key text is damaged or its key type "
                                   "is not supported."));
    }
    key_.reset(key, ssh_key_free);
    wipe(loadedBytes_);
    loadedText_.clear();
    LastErrorText.clear();
    return 1;
}

int SshKey::FromPuttyPrivateKey(const QString& text)
{
    key_.reset();
    QByteArray bytes = keyBytes(text);
    QByteArray passphrase = Password.toUtf8();
    ssh::SecretBytes openSshKey;
    try {
        ssh::ppkToOpenSsh(std::string_view(bytes.constData(), size_t(bytes.size())),
                          std::string_view(passphrase.constData(), size_t(passphrase.size())), openSshKey);
    } catch (const Error& e) {
        wipe(bytes);
        wipe(passphrase);
        return fail(e.message());
    }
    wipe(bytes);
    wipe(passphrase);
    ssh_key key = nullptr;
    const int rc = ssh_pki_import_privkey_base64(openSshKey.str().c_str(), "", nullptr, nullptr, &key);
    if (rc != SSH_OK || key == nullptr) {
        ssh_key_free(key);
        return fail(QStringLiteral("The PuTTY key was decrypted but its key values are not valid."));
    }
    key_.reset(key, ssh_key_free);
    wipe(loadedBytes_);
    loadedText_.clear();
    LastErrorText.clear();
    return 1;
}

} // namespace pelmar
