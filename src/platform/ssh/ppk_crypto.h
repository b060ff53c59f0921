#pragma once
// The cryptographic steps of reading a PuTTY key file, over OpenSSL and
// libargon2. Errors throw pelmar::Error.

#include "platform/ssh/ssh_wire.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pelmar::ssh
{

enum class Argon2Flavour { D, I, Id };

// Format 2: cipher key = SHA-1(0,0,0,0 || pass) || SHA-1(0,0,0,1 || pass), cut
// to 32 bytes; MAC key = SHA-1("putty-private-key-file-mac-key" || pass).
void deriveV2Keys(std::string_view passphrase, SecretBytes& cipherKey, SecretBytes& macKey);

// Format 3: Argon2 (version 0x13) over the pass phrase, `length` bytes.
void argon2Derive(Argon2Flavour flavour, std::string_view passphrase, std::string_view salt, uint32_t memoryKiB,
                  uint32_t passes, uint32_t parallelism, size_t length, SecretBytes& out);

// AES-256-CBC without padding, in place; `data` is a multiple of 16 bytes.
void aes256CbcDecrypt(const SecretBytes& key, const SecretBytes& iv, SecretBytes& data);

std::string hmacSha1(const SecretBytes& key, const SecretBytes& data);
std::string hmacSha256(const SecretBytes& key, const SecretBytes& data);

// Standard base64 (RFC 4648) with padding. decodeBase64 refuses any other
// character and a wrong length.
void encodeBase64(std::string_view data, std::string& out);
bool decodeBase64(std::string_view text, std::string& out);

} // namespace pelmar::ssh
