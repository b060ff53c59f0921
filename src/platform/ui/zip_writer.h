#pragma once
// A zip archive written front to back through an AtomicFileWriter, as an
// Excel workbook needs it: deflated entries, the large one streamed (its
// sizes follow it in a data descriptor), then the central directory.
// Archives stay below 4 GiB (no zip64); a larger one is refused.

#include <QByteArray>
#include <cstdint>
#include <string_view>
#include <vector>

struct z_stream_s;

namespace pelmar
{

class AtomicFileWriter;

class ZipWriter
{
public:
    // level: zlib's compression level (1 fastest).
    ZipWriter(AtomicFileWriter& out, int level);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // A whole entry at once.
    void addFile(const char* name, std::string_view data);
    // A streamed entry: begin, any number of writes, end.
    void beginFile(const char* name);
    void write(std::string_view data);
    void endFile();
    // Writes the central directory; the archive is complete afterwards.
    void finish();

private:
    struct Entry {
        QByteArray name;
        std::uint32_t crc = 0;
        std::uint64_t compressed = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
    };
    void put(const char* data, size_t size);
    void put(const QByteArray& data) { put(data.constData(), size_t(data.size())); }
    void deflateInput(const char* data, size_t size, bool last);
    void checkSize(std::uint64_t value) const;

    AtomicFileWriter& out_;
    int level_;
    z_stream_s* z_ = nullptr;
    std::vector<Entry> entries_;
    Entry current_;
    bool open_ = false;
    std::uint64_t offset_ = 0;
    std::uint16_t dosTime_ = 0;
    std::uint16_t dosDate_ = 0;
    QByteArray out_buffer_;
};

} // namespace pelmar
