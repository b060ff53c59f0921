#include "platform/ssh/ppk_reader.h"

#include "core/error.h"
#include "platform/ssh/ppk_crypto.h"

#include <QString>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <string>
#include <vector>

namespace pelmar::ssh
{

namespace
{

constexpr std::string_view kMagic = "PuTTY-User-Key-File-";
constexpr size_t kMaxBase64Lines = 1024;

[[noreturn]] void fail(const QString& message)
{
    throw Error(message, QStringLiteral("ESshKeyError"));
}

[[noreturn]] void damaged(const char* what)
{
    fail(QStringLiteral("The PuTTY key file is damaged: %1.").arg(QLatin1String(what)));
}

// The outer layer of a .ppk file: header lines, some followed by base64 lines.
struct PpkFile {
    int version = 0;
    std::string algorithm;
    std::string encryption;
    std::string comment;
    std::string publicBlob;
    SecretBytes privateBlob; // still encrypted when the file is
    std::string keyDerivation;
    uint32_t argon2Memory = 0;
    uint32_t argon2Passes = 0;
    uint32_t argon2Parallelism = 0;
    std::string argon2Salt;
    std::string mac;
};

class LineReader
{
public:
    explicit LineReader(std::string_view text)
    {
        // PuTTY writes LF but accepts CR LF and CR alone.
        size_t start = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
                if (i > start)
                    lines_.push_back(text.substr(start, i - start));
                start = i + 1;
            }
        }
    }

    bool atEnd() const { return next_ >= lines_.size(); }
    std::string_view peek() const { return atEnd() ? std::string_view() : lines_[next_]; }

    // The value of the next line, which must be "<key>: <value>".
    std::string_view header(std::string_view key, const char* missing)
    {
        const std::string_view line = peek();
        if (line.size() < key.size() + 2 || line.substr(0, key.size()) != key || line.substr(key.size(), 2) != ": ")
            damaged(missing);
        ++next_;
        return line.substr(key.size() + 2);
    }

    // A "<key>: <count>" line followed by that many base64 lines.
    void base64Block(std::string_view key, std::string& out)
    {
        const uint32_t count = number(header(key, "a line count is missing"), kMaxBase64Lines);
        std::string joined;
        for (uint32_t i = 0; i < count; ++i) {
            if (atEnd())
                damaged("it ends early");
            joined.append(lines_[next_++]);
        }
        if (!decodeBase64(joined, out))
            damaged("it holds invalid base64 text");
        OPENSSL_cleanse(joined.data(), joined.size());
    }

    static uint32_t number(std::string_view text, uint64_t max)
    {
        if (text.empty() || text.size() > 10)
            damaged("a number is not valid");
        uint64_t value = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                damaged("a number is not valid");
            value = value * 10 + uint64_t(c - '0');
        }
        if (value > max)
            damaged("a number is out of range");
        return uint32_t(value);
    }

private:
    std::vector<std::string_view> lines_;
    size_t next_ = 0;
};

bool decodeHex(std::string_view text, std::string& out)
{
    if (text.size() % 2 != 0)
        return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]);
        const int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(char(hi * 16 + lo));
    }
    return true;
}

void readOuterLayer(std::string_view text, PpkFile& file)
{
    LineReader lines(text);
    const std::string_view first = lines.peek();
    if (first.substr(0, kMagic.size()) != kMagic)
        fail(QStringLiteral("The key text is not a PuTTY private key file."));
    const size_t colon = first.find(':');
    if (colon == std::string_view::npos)
        damaged("its first line is not valid");
    const std::string_view versionText = first.substr(kMagic.size(), colon - kMagic.size());
    if (versionText == "1")
        fail(QStringLiteral("The PuTTY key file has format version 1, which is not supported; "
                            "convert it with a current PuTTYgen."));
    if (versionText != "2" && versionText != "3")
        fail(QStringLiteral("The PuTTY key file has format version %1, which this program cannot read.")
                 .arg(QString::fromUtf8(versionText.data(), qsizetype(versionText.size()))));
    file.version = versionText[0] - '0';
    file.algorithm = std::string(lines.header(first.substr(0, colon), "its first line is not valid"));

    file.encryption = std::string(lines.header("Encryption", "the Encryption line is missing"));
    if (file.encryption != "none" && file.encryption != "aes256-cbc")
        fail(QStringLiteral("The PuTTY key file uses the encryption \"%1\", which is not supported.")
                 .arg(QString::fromStdString(file.encryption)));
    file.comment = std::string(lines.header("Comment", "the Comment line is missing"));
    lines.base64Block("Public-Lines", file.publicBlob);

    if (file.version == 3 && file.encryption != "none") {
        file.keyDerivation = std::string(lines.header("Key-Derivation", "the Key-Derivation line is missing"));
        file.argon2Memory =
            LineReader::number(lines.header("Argon2-Memory", "the Argon2-Memory line is missing"), UINT32_MAX);
        file.argon2Passes =
            LineReader::number(lines.header("Argon2-Passes", "the Argon2-Passes line is missing"), UINT32_MAX);
        file.argon2Parallelism = LineReader::number(
            lines.header("Argon2-Parallelism", "the Argon2-Parallelism line is missing"), UINT32_MAX);
        if (!decodeHex(lines.header("Argon2-Salt", "the Argon2-Salt line is missing"), file.argon2Salt))
            damaged("the Argon2 salt is not valid");
    }

    lines.base64Block("Private-Lines", file.privateBlob.str());
    if (!decodeHex(lines.header("Private-MAC", "the Private-MAC line is missing"), file.mac))
        damaged("the MAC is not valid hexadecimal");
    const size_t macSize = file.version == 2 ? 20 : 32;
    if (file.mac.size() != macSize)
        damaged("the MAC has the wrong length");
}

Argon2Flavour argon2Flavour(const std::string& name)
{
    if (name == "Argon2id")
        return Argon2Flavour::Id;
    if (name == "Argon2i")
        return Argon2Flavour::I;
    if (name == "Argon2d")
        return Argon2Flavour::D;
    fail(QStringLiteral("The PuTTY key file uses the key derivation \"%1\", which is not supported.")
             .arg(QString::fromStdString(name)));
}

void checkArgon2Limits(const PpkFile& file)
{
    using L = PpkArgon2Limits;
    const bool sane = file.argon2Parallelism >= 1 && file.argon2Parallelism <= L::maxParallelism &&
                      file.argon2Passes >= 1 && file.argon2Passes <= L::maxPasses &&
                      file.argon2Memory >= 8ull * file.argon2Parallelism && file.argon2Memory <= L::maxMemoryKiB &&
                      uint64_t(file.argon2Memory) * file.argon2Passes <= L::maxMemoryTimesPasses &&
                      file.argon2Salt.size() >= 8 && file.argon2Salt.size() <= 1024;
    if (!sane)
        fail(QStringLiteral("The PuTTY key file asks for Argon2 settings outside the accepted limits "
                            "(memory %1 KiB, %2 passes, parallelism %3); it was refused.")
                 .arg(file.argon2Memory)
                 .arg(file.argon2Passes)
                 .arg(file.argon2Parallelism));
}

// Decrypts the private blob in place and checks the MAC over the whole file.
// Nothing decrypted is looked at before the MAC matched.
void decryptAndVerify(PpkFile& file, std::string_view passphrase)
{
    const bool encrypted = file.encryption != "none";
    if (encrypted && passphrase.empty())
        fail(QStringLiteral("The PuTTY key file is protected by a pass phrase, but none was given."));
    if (encrypted && file.privateBlob.size() % 16 != 0)
        damaged("the encrypted part has the wrong length");

    SecretBytes cipherKey, iv, macKey;
    if (file.version == 2) {
        deriveV2Keys(encrypted ? passphrase : std::string_view(), cipherKey, macKey);
        iv.str().assign(16, '\0');
    } else if (encrypted) {
        const Argon2Flavour flavour = argon2Flavour(file.keyDerivation);
        checkArgon2Limits(file);
        SecretBytes derived;
        argon2Derive(flavour, passphrase, file.argon2Salt, file.argon2Memory, file.argon2Passes, file.argon2Parallelism,
                     80, derived);
        cipherKey.str().assign(derived.view().substr(0, 32));
        iv.str().assign(derived.view().substr(32, 16));
        macKey.str().assign(derived.view().substr(48, 32));
    }

    if (encrypted)
        aes256CbcDecrypt(cipherKey, iv, file.privateBlob);

    SecretBytes macData;
    putString(macData.str(), file.algorithm);
    putString(macData.str(), file.encryption);
    putString(macData.str(), file.comment);
    putString(macData.str(), file.publicBlob);
    putString(macData.str(), file.privateBlob.view());
    const std::string mac = file.version == 2 ? hmacSha1(macKey, macData) : hmacSha256(macKey, macData);
    if (mac.size() != file.mac.size() || CRYPTO_memcmp(mac.data(), file.mac.data(), mac.size()) != 0) {
        file.privateBlob.wipe();
        if (encrypted)
            fail(QStringLiteral("The pass phrase of the PuTTY key file is wrong, or the file is damaged "
                                "(its MAC does not match)."));
        damaged("its MAC does not match");
    }
}

std::string_view field(WireReader& reader, const char* what)
{
    std::string_view value;
    if (!reader.readString(value) || value.empty())
        damaged(what);
    return value;
}

// The key-type part of an OpenSSH private key, from the .ppk's public and
// (decrypted) private blobs.
void buildKeyFields(const PpkFile& file, SecretBytes& out)
{
    WireReader pub(file.publicBlob);
    WireReader priv(file.privateBlob.view());
    const std::string_view type = field(pub, "the public key has no type");
    if (type != file.algorithm)
        damaged("the public key does not match the file's key type");

    std::string& o = out.str();
    if (type == "ssh-rsa") {
        const std::string_view e = field(pub, "the RSA exponent is missing");
        const std::string_view n = field(pub, "the RSA modulus is missing");
        const std::string_view d = field(priv, "the RSA private exponent is missing");
        const std::string_view p = field(priv, "the RSA prime p is missing");
        const std::string_view q = field(priv, "the RSA prime q is missing");
        const std::string_view iqmp = field(priv, "the RSA coefficient is missing");
        for (std::string_view part : {type, n, e, d, iqmp, p, q})
            putString(o, part);
    } else if (type == "ecdsa-sha2-nistp256" || type == "ecdsa-sha2-nistp384" || type == "ecdsa-sha2-nistp521") {
        const std::string_view curve = field(pub, "the ECDSA curve is missing");
        const std::string_view point = field(pub, "the ECDSA public point is missing");
        if (type.substr(std::string_view("ecdsa-sha2-").size()) != curve)
            damaged("the ECDSA curve does not match the key type");
        const std::string_view d = field(priv, "the ECDSA private value is missing");
        for (std::string_view part : {type, curve, point, d})
            putString(o, part);
    } else if (type == "ssh-ed25519") {
        const std::string_view publicKey = field(pub, "the Ed25519 public key is missing");
        const std::string_view seed = field(priv, "the Ed25519 private key is missing");
        if (publicKey.size() != 32 || seed.size() != 32)
            damaged("the Ed25519 key has the wrong length");
        SecretBytes secret;
        secret.str().append(seed).append(publicKey);
        putString(o, type);
        putString(o, publicKey);
        putString(o, secret.view());
    } else {
        fail(QStringLiteral("The PuTTY key type \"%1\" is not supported; use an RSA, ECDSA or Ed25519 key.")
                 .arg(QString::fromStdString(file.algorithm)));
    }
}

// The OpenSSH "openssh-key-v1" container without encryption, base64 armoured.
void writeOpenSshKey(const PpkFile& file, SecretBytes& out)
{
    SecretBytes section;
    uint32_t check = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&check), sizeof check) != 1)
        fail(QStringLiteral("No random numbers are available to prepare the key."));
    putU32(section.str(), check);
    putU32(section.str(), check);
    buildKeyFields(file, section);
    putString(section.str(), file.comment);
    for (char pad = 1; section.size() % 8 != 0; ++pad)
        section.str().push_back(pad);

    SecretBytes blob;
    blob.str().append("openssh-key-v1", 15); // with its terminating zero
    putString(blob.str(), "none");
    putString(blob.str(), "none");
    putString(blob.str(), "");
    putU32(blob.str(), 1);
    putString(blob.str(), file.publicBlob);
    putString(blob.str(), section.view());

    SecretBytes encoded;
    encodeBase64(blob.view(), encoded.str());
    out.wipe();
    out.str() = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (size_t i = 0; i < encoded.size(); i += 70)
        out.str().append(encoded.view().substr(i, 70)).push_back('\n');
    out.str().append("-----END OPENSSH PRIVATE KEY-----\n");
}

} // namespace

bool looksLikePpk(std::string_view text)
{
    return text.substr(0, kMagic.size()) == kMagic;
}

void ppkToOpenSsh(std::string_view text, std::string_view passphrase, SecretBytes& openSshKey)
{
    PpkFile file;
    readOuterLayer(text, file);
    decryptAndVerify(file, passphrase);
    writeOpenSshKey(file, openSshKey);
}

} // namespace pelmar::ssh
