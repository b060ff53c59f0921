#pragma once
// Reading PuTTY private key files (.ppk, format versions 2 and 3) as
// published in PuTTY's documentation. No library reads them, so the outer
// text, the pass-phrase derivation (SHA-1 for version 2, Argon2 for version
// 3), the AES-256-CBC decryption and the MAC check live here. The MAC is
// compared, in constant time, before any decrypted byte is interpreted.
//
// The result is the same key as an unencrypted OpenSSH private key text
// ("-----BEGIN OPENSSH PRIVATE KEY-----"), which libssh imports.

#include "platform/ssh/ssh_wire.h"

#include <cstdint>
#include <string_view>

namespace pelmar::ssh
{

// Argon2 settings a key file may ask for. PuTTYgen writes 8 MiB, one lane and
// as many passes as take about 0.1 s; the limits leave room for a few times
// stronger settings but refuse a file that would take many seconds or a
// large part of the machine's memory.
struct PpkArgon2Limits {
    static constexpr uint32_t maxMemoryKiB = 256 * 1024; // 256 MiB
    static constexpr uint32_t maxPasses = 1024;
    static constexpr uint32_t maxParallelism = 64;
    static constexpr uint64_t maxMemoryTimesPasses = 1ull << 21; // KiB x passes: 2 GiB of hashing
};

// Decodes `text` (the whole .ppk file) with `passphrase` (ignored for an
// unencrypted file) into `openSshKey`. Throws pelmar::Error with a message for
// the user when the text is not a PuTTY key, the pass phrase is wrong, the
// file is damaged or the key type is not supported (RSA, ECDSA on
// nistp256/384/521 and Ed25519 are).
void ppkToOpenSsh(std::string_view text, std::string_view passphrase, SecretBytes& openSshKey);

// True when the text starts like a PuTTY key file.
bool looksLikePpk(std::string_view text);

} // namespace pelmar::ssh
