// Reading private keys: PuTTY .ppk files (versions 2 and 3, plain and
// encrypted) must give exactly the key PuTTYgen was fed, and every kind of
// damage or a wrong pass phrase must be refused with a message. OpenSSH and
// PEM keys go through libssh. The keys are made at test time with ssh-keygen
// and puttygen.

#include "platform/ssh/ssh_key.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include <memory>

using pelmar::SshKey;

namespace
{

const QString kPass = QStringLiteral("pelmar test phrase");

QTemporaryDir* keyDir = nullptr;

QString keyPath(const QString& name)
{
    return keyDir->filePath(name);
}

void run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ASSERT_TRUE(p.waitForStarted()) << program.toStdString() << " is not installed (scripts/deps installs it)";
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                               << p.readAll().toStdString();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

struct KeyType {
    const char* name;
    QStringList keygenArgs;
};

const std::vector<KeyType>& keyTypes()
{
    static const std::vector<KeyType> types = {
        {"rsa", {"-t", "rsa", "-b", "2048"}},
        {"ecdsa256", {"-t", "ecdsa", "-b", "256"}},
        {"ecdsa384", {"-t", "ecdsa", "-b", "384"}},
        {"ecdsa521", {"-t", "ecdsa", "-b", "521"}},
        {"ed25519", {"-t", "ed25519"}},
    };
    return types;
}

// <type> is the OpenSSH original; <type>-v<2|3>[-enc].ppk the PuTTY copies.
class KeyFiles : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        keyDir = new QTemporaryDir;
        ASSERT_TRUE(keyDir->isValid());
        writeFile(keyPath("passphrase"), kPass.toUtf8());
        for (const KeyType& t : keyTypes()) {
            const QString base = keyPath(t.name);
            run("ssh-keygen",
                t.keygenArgs + QStringList{"-q", "-N", "", "-C", QString("%1 key").arg(t.name), "-f", base});
            for (const char* version : {"2", "3"}) {
                const QString plain = QString("%1-v%2.ppk").arg(base, version);
                run("puttygen",
                    {base, "-O", "private", "--ppk-param", QString("version=%1").arg(version), "-o", plain});
                run("puttygen",
                    {base, "-O", "private", "--ppk-param", QString("version=%1").arg(version), "--new-passphrase",
                     keyPath("passphrase"), "-o", QString("%1-v%2-enc.ppk").arg(base, version)});
            }
        }
        // The other Argon2 flavours, and a comment that is not UTF-8.
        for (const char* kdf : {"argon2i", "argon2d"})
            run("puttygen",
                {keyPath("ed25519"), "-O", "private", "--ppk-param", QString("kdf=%1,passes=3").arg(kdf),
                 "--new-passphrase", keyPath("passphrase"), "-o", keyPath(QString("ed25519-%1.ppk").arg(kdf))});
        run("puttygen", {keyPath("ed25519"), "-O", "private", "-C", QString::fromLatin1("caf\xe9"), "-o",
                         keyPath("ed25519-latin1.ppk")});
        // An OpenSSH key protected by a pass phrase (bcrypt, 16 rounds).
        run("ssh-keygen",
            {"-q", "-t", "ed25519", "-a", "16", "-N", kPass, "-C", "bcrypt", "-f", keyPath("ed25519-bcrypt")});
    }
    static void TearDownTestSuite()
    {
        delete keyDir;
        keyDir = nullptr;
    }
};

std::shared_ptr<ssh_key_struct> openSshOriginal(const QString& name)
{
    ssh_key key = nullptr;
    EXPECT_EQ(ssh_pki_import_privkey_file(keyPath(name).toUtf8().constData(), "", nullptr, nullptr, &key), SSH_OK);
    return std::shared_ptr<ssh_key_struct>(key, ssh_key_free);
}

void expectSameKey(const SshKey& key, const QString& original)
{
    ASSERT_TRUE(key.hasPrivateKey());
    auto expected = openSshOriginal(original);
    ASSERT_TRUE(expected);
    EXPECT_EQ(ssh_key_cmp(key.handle().get(), expected.get(), SSH_KEY_CMP_PUBLIC), 0);
    EXPECT_EQ(ssh_key_cmp(key.handle().get(), expected.get(), SSH_KEY_CMP_PRIVATE), 0);
}

TEST_F(KeyFiles, PuttyKeysOfEveryTypeVersionAndEncryptionGiveTheOriginalKey)
{
    for (const KeyType& t : keyTypes()) {
        for (const char* suffix : {"-v2.ppk", "-v2-enc.ppk", "-v3.ppk", "-v3-enc.ppk"}) {
            const QString file = QString(t.name) + suffix;
            SCOPED_TRACE(file.toStdString());
            SshKey key;
            key.Password = file.contains("-enc") ? kPass : QString();
            ASSERT_EQ(key.FromPuttyPrivateKey(key.LoadText(keyPath(file))), 1) << key.LastErrorText.toStdString();
            EXPECT_TRUE(key.LastErrorText.isEmpty());
            expectSameKey(key, t.name);
        }
    }
}

TEST_F(KeyFiles, ArgonFlavoursCrLfLinesAndNonUtf8CommentsAreRead)
{
    for (const char* file : {"ed25519-argon2i.ppk", "ed25519-argon2d.ppk"}) {
        SshKey key;
        key.Password = kPass;
        EXPECT_EQ(key.FromPuttyPrivateKey(key.LoadText(keyPath(file))), 1)
            << file << ": " << key.LastErrorText.toStdString();
        expectSameKey(key, "ed25519");
    }
    SshKey crlf;
    crlf.Password = kPass;
    const QString text = QString::fromUtf8(readFile(keyPath("rsa-v3-enc.ppk"))).replace("\n", "\r\n");
    EXPECT_EQ(crlf.FromPuttyPrivateKey(text), 1) << crlf.LastErrorText.toStdString();

    // The MAC covers the comment's bytes, so they must reach it unchanged.
    SshKey latin1;
    EXPECT_EQ(latin1.FromPuttyPrivateKey(latin1.LoadText(keyPath("ed25519-latin1.ppk"))), 1)
        << latin1.LastErrorText.toStdString();
}

// Flips one bit of the data in the line that starts with `prefix` (or the
// line `lineOffset` after it, for the base64 blocks): the character at
// `column` is read as a base64 (or, for hex, a hex) digit whose lowest bit is
// inverted.
QByteArray flipInLine(QByteArray text, const QByteArray& prefix, int lineOffset, int column, bool hex = false)
{
    static const QByteArray base64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const QByteArray hexDigits = "0123456789abcdef";
    const QByteArray& alphabet = hex ? hexDigits : base64;
    QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(prefix)) {
            QByteArray& line = lines[i + lineOffset];
            const qsizetype at = column < 0 ? line.size() + column : column;
            const qsizetype value = alphabet.indexOf(line[at]);
            EXPECT_GE(value, 0);
            line[at] = alphabet[value ^ 1];
            return lines.join('\n');
        }
    }
    ADD_FAILURE() << "no line " << prefix.toStdString();
    return text;
}

QByteArray replaceLine(QByteArray text, const QByteArray& prefix, const QByteArray& replacement)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& line : lines)
        if (line.startsWith(prefix))
            line = replacement;
    return lines.join('\n');
}

TEST_F(KeyFiles, DamageAndWrongPassPhrasesAreRefusedWithAMessage)
{
    const QByteArray plain = readFile(keyPath("ed25519-v3.ppk"));
    const QByteArray encrypted3 = readFile(keyPath("ecdsa256-v3-enc.ppk"));
    const QByteArray encrypted2 = readFile(keyPath("rsa-v2-enc.ppk"));
    struct Case {
        const char* what;
        QByteArray text;
        QString password;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"wrong pass phrase, v3", encrypted3, "wrong", "pass phrase of the PuTTY key file is wrong"},
        {"wrong pass phrase, v2", encrypted2, "wrong", "pass phrase of the PuTTY key file is wrong"},
        {"no pass phrase", encrypted3, "", "protected by a pass phrase, but none was given"},
        {"private bit flipped", flipInLine(plain, "Private-Lines", 1, 5), "", "damaged: its MAC does not match"},
        {"public bit flipped", flipInLine(plain, "Public-Lines", 1, 20), "", "MAC does not match"},
        {"comment changed", replaceLine(plain, "Comment:", "Comment: someone else"), "", "MAC does not match"},
        {"MAC changed", flipInLine(plain, "Private-MAC", 0, -1, true), "", "MAC does not match"},
        {"encrypted bit flipped", flipInLine(encrypted3, "Private-Lines", 1, 3), kPass, "MAC does not match"},
        {"absurd Argon2 memory", replaceLine(encrypted3, "Argon2-Memory", "Argon2-Memory: 4194304"), kPass,
         "outside the accepted limits"},
        {"absurd Argon2 passes", replaceLine(encrypted3, "Argon2-Passes", "Argon2-Passes: 100000"), kPass,
         "outside the accepted limits"},
        {"unknown derivation", replaceLine(encrypted3, "Key-Derivation", "Key-Derivation: scrypt"), kPass,
         "key derivation \"scrypt\""},
        {"unknown cipher", replaceLine(encrypted3, "Encryption", "Encryption: aes128-cbc"), kPass,
         "encryption \"aes128-cbc\""},
        {"cut short", plain.left(plain.indexOf("Private-Lines")), "", "damaged"},
        {"bad base64", replaceLine(plain, "AAAAC3", "AAAA*3NzaC1lZDI1NTE5"), "", "damaged"},
        {"format 1", replaceLine(plain, "PuTTY-User", "PuTTY-User-Key-File-1: ssh-rsa"), "", "version 1"},
        {"format 4", replaceLine(plain, "PuTTY-User", "PuTTY-User-Key-File-4: ssh-ed25519"), "", "version 4"},
        {"OpenSSH text", readFile(keyPath("ed25519")), "", "not a PuTTY private key"},
        {"empty text", QByteArray(), "", "not a PuTTY private key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SshKey key;
        key.Password = c.password;
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(key.FromPuttyPrivateKey(QString::fromUtf8(c.text)), 0);
        EXPECT_FALSE(key.hasPrivateKey());
        EXPECT_TRUE(key.LastErrorText.contains(c.message)) << key.LastErrorText.toStdString();
        EXPECT_LT(timer.elapsed(), 20000) << "refusing must not run an absurd key derivation";
    }
}

// The OpenSSH key text with its bcrypt round count replaced (the count is
// not protected by anything but the decryption that would follow).
QByteArray withBcryptRounds(const QByteArray& text, quint32 rounds)
{
    const QByteArray begin = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    const QByteArray end = "-----END OPENSSH PRIVATE KEY-----";
    const qsizetype from = text.indexOf(begin) + begin.size();
    QByteArray blob = QByteArray::fromBase64(text.mid(from, text.indexOf(end) - from).replace("\n", ""));
    auto u32 = [&](qsizetype at) {
        return quint32(uchar(blob[at])) << 24 | quint32(uchar(blob[at + 1])) << 16 | quint32(uchar(blob[at + 2])) << 8 |
               quint32(uchar(blob[at + 3]));
    };
    qsizetype at = 15;       // "openssh-key-v1\0"
    at += 4 + u32(at);       // cipher name
    at += 4 + u32(at);       // kdf name
    at += 4;                 // length of the kdf options
    at += 4 + u32(at);       // salt
    EXPECT_EQ(u32(at), 16u); // the rounds ssh-keygen was given
    for (int i = 0; i < 4; ++i)
        blob[at + i] = char(rounds >> (24 - 8 * i));
    QByteArray body = blob.toBase64();
    QByteArray out = begin;
    for (qsizetype i = 0; i < body.size(); i += 70)
        out += body.mid(i, 70) + '\n';
    return out + end + '\n';
}

TEST_F(KeyFiles, KeysThatWouldTakeTooLongToDecryptAreRefused)
{
    const QByteArray bcrypt = readFile(keyPath("ed25519-bcrypt"));
    const QByteArray ppk = readFile(keyPath("ecdsa256-v3-enc.ppk"));
    {
        SshKey usual; // what ssh-keygen makes by default opens
        usual.Password = kPass;
        EXPECT_EQ(usual.FromOpenSshPrivateKey(QString::fromUtf8(bcrypt)), 1) << usual.LastErrorText.toStdString();
        SshKey roundTrip; // the rewriting itself keeps the key readable
        roundTrip.Password = kPass;
        EXPECT_EQ(roundTrip.FromOpenSshPrivateKey(QString::fromUtf8(withBcryptRounds(bcrypt, 16))), 1)
            << roundTrip.LastErrorText.toStdString();
    }
    const struct {
        const char* what;
        QByteArray text;
        bool putty;
        const char* message;
    } cases[] = {
        {"2^20 bcrypt rounds", withBcryptRounds(bcrypt, 1u << 20), false, "1048576 bcrypt rounds"},
        {"2^32-1 bcrypt rounds", withBcryptRounds(bcrypt, 0xFFFFFFFFu), false, "bcrypt rounds"},
        {"Argon2 with 1 GiB and 16 passes",
         replaceLine(replaceLine(ppk, "Argon2-Memory", "Argon2-Memory: 1048576"), "Argon2-Passes", "Argon2-Passes: 16"),
         true, "outside the accepted limits"},
        {"Argon2 with 2048 passes", replaceLine(ppk, "Argon2-Passes", "Argon2-Passes: 2048"), true,
         "outside the accepted limits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SshKey key;
        key.Password = kPass;
        QElapsedTimer timer;
        timer.start();
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(c.putty ? key.FromPuttyPrivateKey(text) : key.FromOpenSshPrivateKey(text), 0);
        EXPECT_TRUE(key.LastErrorText.contains(c.message)) << key.LastErrorText.toStdString();
        EXPECT_LT(timer.elapsed(), 20000) << "refused before any decryption";
    }
}

TEST_F(KeyFiles, OpenSshAndPemKeysWithAndWithoutPassPhrase)
{
    struct Case {
        const char* name;
        QStringList args;
        bool protectedByPass;
    };
    const std::vector<Case> cases = {
        {"o-rsa", {"-t", "rsa", "-b", "2048"}, false},
        {"o-ecdsa-pass", {"-t", "ecdsa"}, true},
        {"o-ed25519-pass", {"-t", "ed25519"}, true},
        {"pem-rsa-pass", {"-t", "rsa", "-b", "2048", "-m", "PEM"}, true},
        {"pem-ecdsa", {"-t", "ecdsa", "-m", "PEM"}, false},
        {"pkcs8-rsa-pass", {"-t", "rsa", "-b", "2048", "-m", "PKCS8"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("ssh-keygen",
            c.args + QStringList{"-q", "-N", c.protectedByPass ? kPass : QString(), "-f", keyPath(c.name)});
        SshKey key;
        const QString text = key.LoadText(keyPath(c.name));
        ASSERT_FALSE(text.isEmpty()) << key.LastErrorText.toStdString();
        key.Password = c.protectedByPass ? kPass : QString();
        EXPECT_EQ(key.FromOpenSshPrivateKey(text), 1) << key.LastErrorText.toStdString();
        EXPECT_TRUE(key.hasPrivateKey());
        if (!c.protectedByPass)
            continue;
        key.Password = "wrong";
        EXPECT_EQ(key.FromOpenSshPrivateKey(text), 0);
        EXPECT_FALSE(key.hasPrivateKey());
        EXPECT_TRUE(key.LastErrorText.contains("pass phrase of the private key is wrong"))
            << key.LastErrorText.toStdString();
        key.Password.clear();
        EXPECT_EQ(key.FromOpenSshPrivateKey(text), 0);
        EXPECT_TRUE(key.LastErrorText.contains("none was given")) << key.LastErrorText.toStdString();
    }
    SshKey key;
    EXPECT_EQ(key.FromOpenSshPrivateKey(QString::fromUtf8(readFile(keyPath("rsa-v2.ppk")))), 0);
    EXPECT_TRUE(key.LastErrorText.contains("not an OpenSSH or PEM private key"));
}

TEST_F(KeyFiles, LoadTextOfAMissingOrUnreadableFileIsEmptyWithAMessage)
{
    SshKey key;
    EXPECT_TRUE(key.LoadText(keyPath("no-such-key")).isEmpty());
    EXPECT_TRUE(key.LastErrorText.contains("does not exist")) << key.LastErrorText.toStdString();
    EXPECT_TRUE(key.LastErrorText.contains(keyPath("no-such-key")));
    EXPECT_TRUE(key.LoadText(keyDir->path()).isEmpty());
    EXPECT_TRUE(key.LastErrorText.contains("not a regular file"));
    writeFile(keyPath("empty"), QByteArray());
    EXPECT_TRUE(key.LoadText(keyPath("empty")).isEmpty());
    EXPECT_TRUE(key.LastErrorText.contains("is empty"));
}

} // namespace
