#pragma once
// A zip archive written front to back through an AtomicFileWriter, as an
// Excel workbook needs it: deflated entries, the large one streamed (its
// sizes follow it in a data descriptor), then the central directory.
// Archives stay below 4 GiB (no zip64); a larger one is refused.
//
// A streamed entry can be compressed on a thread of its own while the
// caller builds the next pieces (writeInBackground): building the XML and
// deflating it then share the time instead of adding up.

#include <QByteArray>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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
    // Hands `piece` to the compressing thread of the open entry (started at
    // its first use) and gives back an empty buffer to fill next. An error
    // of that thread is thrown here or by endFile.
    void writeInBackground(std::string& piece);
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
    void compressPieces();
    void stopBackground(bool abandon);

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

    // The compressing thread and the pieces waiting for it.
    std::thread background_;
    std::mutex mutex_;
    std::condition_variable piecesReady_;
    std::condition_variable roomReady_;
    std::deque<std::string> pieces_;
    std::vector<std::string> spare_;
    bool noMorePieces_ = false;
    bool abandon_ = false;
    std::exception_ptr backgroundError_;
};

} // namespace pelmar
