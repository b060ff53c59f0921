#include "platform/ssh/ppk_crypto.h"

#include "core/error.h"

#include <QString>
#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>

namespace pelmar::ssh
{

namespace
{

[[noreturn]] void cryptoFailure(const char* step)
{
    throw Error(QStringLiteral("The PuTTY key could not be decrypted (%1 failed).").arg(QLatin1String(step)),
                QStringLiteral("ESshKeyError"));
}

void sha1(std::string_view a, std::string_view b, unsigned char out[20])
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), a.data(), a.size()) != 1 || EVP_DigestUpdate(ctx.get(), b.data(), b.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), out, nullptr) != 1)
        cryptoFailure("SHA-1");
}

std::string hmac(const EVP_MD* md, const SecretBytes& key, const SecretBytes& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A zero-length key is valid (unencrypted format 3 files); OpenSSL wants a
    // non-null pointer for it.
    static const unsigned char empty = 0;
    const unsigned char* keyBytes = key.size() ? key.bytes() : &empty;
    if (!HMAC(md, keyBytes, int(key.size()), data.bytes(), data.size(), out, &length))
        cryptoFailure("HMAC");
    return std::string(reinterpret_cast<const char*>(out), length);
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

void deriveV2Keys(std::string_view passphrase, SecretBytes& cipherKey, SecretBytes& macKey)
{
    unsigned char digest[20];
    cipherKey.wipe();
    sha1(std::string_view("\0\0\0\0", 4), passphrase, digest);
    cipherKey.str().append(reinterpret_cast<char*>(digest), 20);
    sha1(std::string_view("\0\0\0\1", 4), passphrase, digest);
    cipherKey.str().append(reinterpret_cast<char*>(digest), 12);
    sha1("putty-private-key-file-mac-key", passphrase, digest);
    macKey.wipe();
    macKey.str().append(reinterpret_cast<char*>(digest), 20);
    OPENSSL_cleanse(digest, sizeof digest);
}

void argon2Derive(Argon2Flavour flavour, std::string_view passphrase, std::string_view salt, uint32_t memoryKiB,
                  uint32_t passes, uint32_t parallelism, size_t length, SecretBytes& out)
{
    const argon2_type type = flavour == Argon2Flavour::D   ? Argon2_d
                             : flavour == Argon2Flavour::I ? Argon2_i
                                                           : Argon2_id;
    out.wipe();
    out.str().assign(length, '\0');
    const int rc = argon2_hash(passes, memoryKiB, parallelism, passphrase.data(), passphrase.size(), salt.data(),
                               salt.size(), out.str().data(), length, nullptr, 0, type, ARGON2_VERSION_13);
    if (rc != ARGON2_OK)
        throw Error(QStringLiteral("The PuTTY key's pass phrase could not be processed (Argon2: %1).")
                        .arg(QLatin1String(argon2_error_message(rc))),
                    QStringLiteral("ESshKeyError"));
}

void aes256CbcDecrypt(const SecretBytes& key, const SecretBytes& iv, SecretBytes& data)
{
    if (key.size() != 32 || iv.size() != 16 || data.size() % 16 != 0)
        cryptoFailure("AES key setup");
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    SecretBytes plain;
    plain.str().assign(data.size() + 16, '\0');
    int written = 0;
    int last = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(plain.str().data());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.bytes(), iv.bytes()) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_DecryptUpdate(ctx.get(), outBytes, &written, data.bytes(), int(data.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), outBytes + written, &last) != 1)
        cryptoFailure("AES-256-CBC");
    plain.str().resize(size_t(written + last));
    data.wipe();
    data.str().swap(plain.str());
}

std::string hmacSha1(const SecretBytes& key, const SecretBytes& data)
{
    return hmac(EVP_sha1(), key, data);
}

std::string hmacSha256(const SecretBytes& key, const SecretBytes& data)
{
    return hmac(EVP_sha256(), key, data);
}

void encodeBase64(std::string_view data, std::string& out)
{
    out.clear();
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const uint32_t v =
            (uint32_t(uint8_t(data[i])) << 16) | (uint32_t(uint8_t(data[i + 1])) << 8) | uint32_t(uint8_t(data[i + 2]));
        out.push_back(kBase64[(v >> 18) & 63]);
        out.push_back(kBase64[(v >> 12) & 63]);
        out.push_back(kBase64[(v >> 6) & 63]);
        out.push_back(kBase64[v & 63]);
    }
    if (i < data.size()) {
        uint32_t v = uint32_t(uint8_t(data[i])) << 16;
        if (i + 1 < data.size())
            v |= uint32_t(uint8_t(data[i + 1])) << 8;
        out.push_back(kBase64[(v >> 18) & 63]);
        out.push_back(kBase64[(v >> 12) & 63]);
        out.push_back(i + 1 < data.size() ? kBase64[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
}

bool decodeBase64(std::string_view text, std::string& out)
{
    out.clear();
    if (text.size() % 4 != 0)
        return false;
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool lastGroup = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + size_t(k)];
            if (c == '=' && lastGroup && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0)
                return false; // data after padding
            v[k] = base64Value(c);
            if (v[k] < 0)
                return false;
        }
        const uint32_t bits = (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        out.push_back(char((bits >> 16) & 0xff));
        if (padding < 2)
            out.push_back(char((bits >> 8) & 0xff));
        if (padding < 1)
            out.push_back(char(bits & 0xff));
    }
    return true;
}

} // namespace pelmar::ssh
