#pragma once
// A private key for SSH login, read from OpenSSH key text (the OpenSSH format
// and PEM/PKCS#8; RSA, ECDSA, Ed25519; with or without a pass phrase) or from
// a PuTTY .ppk file (versions 2 and 3). Members follow the tunnel component
// the connection code was written against: methods answer 1 for success and
// leave a text for the user in LastErrorText otherwise.

#include <QObject>
#include <QString>
#include <memory>

struct ssh_key_struct;

namespace pelmar
{

class SshKey : public QObject
{
    Q_OBJECT
public:
    explicit SshKey(QObject* parent = nullptr);
    ~SshKey() override;

    // Pass phrase used when key text is parsed; empty for an unprotected key.
    QString Password;
    QString LastErrorText;

    // The whole file as text, or an empty text (and LastErrorText) when it is
    // missing, unreadable or too large to be a key file.
    QString LoadText(const QString& path);

    // Parse key text; 1 when a private key was read. A wrong pass phrase, a
    // damaged file or an unsupported key type give 0 and a LastErrorText.
    int FromOpenSshPrivateKey(const QString& text);
    int FromPuttyPrivateKey(const QString& text);

    bool hasPrivateKey() const { return key_ != nullptr; }
    // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...; empty without a key.
    QString keyType() const;
    // The parsed libssh key, shared with the tunnels that log in with it.
    std::shared_ptr<ssh_key_struct> handle() const { return key_; }

private:
    int fail(const QString& message);
    QByteArray keyBytes(const QString& text) const;

    std::shared_ptr<ssh_key_struct> key_;
    // What LoadText read, so a PuTTY file whose comment is not UTF-8 keeps its
    // exact bytes (they are covered by the file's MAC).
    QString loadedText_;
    QByteArray loadedBytes_;
};

} // namespace pelmar
