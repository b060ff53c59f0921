#pragma once
// The SSH wire encoding (uint32, string, mpint as length-prefixed bytes), as
// used inside key blobs, and a byte buffer that wipes itself, for key
// material and pass phrases.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmar::ssh
{

// Bytes that are overwritten with zeros when the buffer goes away.
class SecretBytes
{
public:
    SecretBytes() = default;
    explicit SecretBytes(std::string_view bytes) : data_(bytes) {}
    ~SecretBytes() { wipe(); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    std::string& str() { return data_; }
    const std::string& str() const { return data_; }
    std::string_view view() const { return data_; }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(data_.data()); }
    size_t size() const { return data_.size(); }
    void wipe();

private:
    std::string data_;
};

// Reads SSH wire fields from a byte range; every read checks the bounds.
class WireReader
{
public:
    explicit WireReader(std::string_view data) : data_(data) {}
    bool readU32(uint32_t& value);
    // A length-prefixed string; the view points into the reader's data.
    bool readString(std::string_view& value);
    size_t remaining() const { return data_.size() - pos_; }

private:
    std::string_view data_;
    size_t pos_ = 0;
};

void putU32(std::string& out, uint32_t value);
void putString(std::string& out, std::string_view value);

} // namespace pelmar::ssh
