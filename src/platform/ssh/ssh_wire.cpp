/*
 * Encodes and decodes SSH wire fields as big-endian uint32 values and byte strings with a uint32
 * length prefix. WireReader moves a cursor over a borrowed view, the put functions append to a
 * caller's string, and SecretBytes overwrites its buffer before clearing it.
 */
#include "platform/ssh/ssh_wire.h"

#include <openssl/crypto.h>

namespace pelmar::ssh
{

void SecretBytes::wipe()
{
    if (!data_.empty())
        OPENSSL_cleanse(data_.data(), data_.size());
    data_.clear();
}

bool WireReader::readU32(uint32_t& value)
{
    if (remaining() < 4)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
    // Big-endian: the bytes 00 00 01 02 read as 258.
    value = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    pos_ += 4;
    return true;
}

bool WireReader::readString(std::string_view& value)
{
    uint32_t length = 0;
    // A prefix larger than the bytes left fails, but the cursor has already moved past the four
    // prefix bytes.
    if (!readU32(length) || length > remaining())
        return false;
    value = data_.substr(pos_, length);
    pos_ += length;
    return true;
}

void putU32(std::string& out, uint32_t value)
{
    out.push_back(char((value >> 24) & 0xff));
    out.push_back(char((value >> 16) & 0xff));
    out.push_back(char((value >> 8) & 0xff));
    out.push_back(char(value & 0xff));
}

void putString(std::string& out, std::string_view value)
{
    putU32(out, uint32_t(value.size()));
    out.append(value);
}

} // namespace pelmar::ssh
