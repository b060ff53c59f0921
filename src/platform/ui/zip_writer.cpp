/*
 * Writes a deflate-compressed zip archive in one forward pass through an AtomicFileWriter. Every
 * byte is counted in offset_, so each entry's header offset and the central directory's start are
 * known without seeking back. Each entry opens with a local header whose CRC and sizes are zero.
 * Its data goes through one reused zlib stream, then a data descriptor gives the real values,
 * which finish copies into the central directory. Per entry the calls are beginFile, any writes or
 * writeInBackground calls, then endFile (addFile does all three). finish runs once at the end.
 */
#include "platform/ui/zip_writer.h"

#include "core/atomic_file.h"
#include "core/error.h"

#include <QDateTime>
#include <utility>
#include <zlib.h>

namespace pelmar
{

namespace
{

// Sizes and offsets go in 32-bit fields; checkSize refuses a value equal to this limit too.
constexpr std::uint64_t kLimit = 0xFFFFFFFFull; // no zip64
// Output buffer of each deflate call; a larger result takes more rounds of the loop in
// deflateInput.
constexpr qsizetype kOutChunk = 1 << 18;
// Pieces waiting for the compressing thread: enough to keep it busy, few
// enough to keep the memory small.
constexpr size_t kQueuedPieces = 4;

// Zip fields are little-endian: 0x1234 appends 0x34, then 0x12.
void le16(QByteArray& b, std::uint32_t v)
{
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

// Only the low 32 bits are written; checkSize keeps sizes and offsets below that range.
void le32(QByteArray& b, std::uint64_t v)
{
    le16(b, std::uint32_t(v & 0xFFFF));
    le16(b, std::uint32_t((v >> 16) & 0xFFFF));
}

} // namespace

ZipWriter::ZipWriter(AtomicFileWriter& out, int level) : out_(out), level_(level)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    // DOS time keeps seconds in two-second steps: 14:37:58 packs to (14<<11)|(37<<5)|29 = 29885.
    // This one stamp serves every entry.
    dosTime_ = std::uint16_t((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    // The DOS year counts from 1980, so an earlier clock year is stored as 0.
    dosDate_ = std::uint16_t(((std::max(d.year(), 1980) - 1980) << 9) | (d.month() << 5) | d.day());
    z_ = new z_stream{};
    // Raw deflate: the zip headers carry what zlib's own header would.
    if (deflateInit2(z_, level_, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete z_;
        z_ = nullptr;
        throw Error(QStringLiteral("Cannot start the compression of the Excel file"));
    }
    out_buffer_.resize(kOutChunk);
}

ZipWriter::~ZipWriter()
{
    // Unwinding (a cancel or an error): the queued pieces are dropped.
    stopBackground(true);
    // The thread is stopped first because it uses z_; ending the stream under it would leave it
    // with a freed state.
    if (z_) {
        deflateEnd(z_);
        delete z_;
    }
}

void ZipWriter::checkSize(std::uint64_t value) const
{
    if (value >= kLimit)
        throw Error(QStringLiteral("The Excel file would be larger than 4 GB. Export it to CSV or JSON instead."));
}

void ZipWriter::put(const char* data, size_t size)
{
    // Every archive byte passes here, so offset_ is the next byte's position: beginFile records it
    // as an entry offset, and finish as the directory start.
    out_.write(data, qsizetype(size));
    offset_ += size;
    checkSize(offset_);
}

void ZipWriter::beginFile(const char* name)
{
    current_ = Entry{};
    current_.name = QByteArray(name);
    current_.offset = offset_;
    // crc32 with a null buffer gives zlib's initial CRC, which write extends piece by piece.
    current_.crc = std::uint32_t(crc32(0, nullptr, 0));
    // Each entry is its own raw deflate stream; the reset reuses the state made in the
    // constructor.
    deflateReset(z_);
    QByteArray h;
    le32(h, 0x04034b50);
    le16(h, 20);     // version needed: deflate
    le16(h, 1 << 3); // sizes and CRC follow the data
    le16(h, 8);      // deflate
    le16(h, dosTime_);
    le16(h, dosDate_);
    // CRC and both sizes stay zero here; flag bit 3 sends readers to the descriptor that endFile
    // writes.
    le32(h, 0);
    le32(h, 0);
    le32(h, 0);
    le16(h, std::uint32_t(current_.name.size()));
    le16(h, 0);
    h.append(current_.name);
    put(h);
    open_ = true;
}

void ZipWriter::deflateInput(const char* data, size_t size, bool last)
{
    z_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_->avail_in = uInt(size);
    for (;;) {
        z_->next_out = reinterpret_cast<Bytef*>(out_buffer_.data());
        z_->avail_out = uInt(out_buffer_.size());
        const int r = deflate(z_, last ? Z_FINISH : Z_NO_FLUSH);
        if (r == Z_STREAM_ERROR)
            throw Error(QStringLiteral("Cannot compress the Excel file"));
        const size_t produced = size_t(out_buffer_.size()) - z_->avail_out;
        if (produced > 0) {
            put(out_buffer_.constData(), produced);
            current_.compressed += produced;
        }
        // With Z_NO_FLUSH, a full buffer may mean zlib holds more output, so the loop only stops
        // once input is used up and the buffer was not filled. With Z_FINISH it runs on to
        // Z_STREAM_END.
        if (last ? r == Z_STREAM_END : (z_->avail_in == 0 && z_->avail_out != 0))
            break;
    }
}

void ZipWriter::write(std::string_view data)
{
    // zlib counts in 32 bits: large pieces go in slices.
    constexpr size_t kSlice = size_t(1) << 30;
    while (!data.empty()) {
        // For example, 3 GiB goes in three 1 GiB slices. CRC and size count the uncompressed
        // bytes, and checking size keeps the descriptor's 32-bit field valid.
        const std::string_view piece = data.substr(0, kSlice);
        current_.crc =
            std::uint32_t(crc32(current_.crc, reinterpret_cast<const Bytef*>(piece.data()), uInt(piece.size())));
        current_.size += piece.size();
        checkSize(current_.size);
        deflateInput(piece.data(), piece.size(), false);
        data.remove_prefix(piece.size());
    }
}

void ZipWriter::writeInBackground(std::string& piece)
{
    // The thread starts at an entry's first piece; the flags are reset because the previous
    // entry's stop left them set.
    if (!background_.joinable()) {
        noMorePieces_ = false;
        abandon_ = false;
        background_ = std::thread([this] { compressPieces(); });
    }
    {
        std::unique_lock lock(mutex_);
        // Blocks while four pieces wait, bounding memory. A thread error also wakes it and is
        // rethrown here.
        roomReady_.wait(lock, [this] { return pieces_.size() < kQueuedPieces || backgroundError_; });
        if (backgroundError_)
            std::rethrow_exception(backgroundError_);
        pieces_.push_back(std::move(piece));
        // Hands back a buffer the thread is done with, keeping its capacity, or a new one if none
        // is spare.
        if (spare_.empty()) {
            piece = std::string();
        } else {
            piece = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    piece.clear();
    piecesReady_.notify_one();
}

void ZipWriter::compressPieces()
{
    for (;;) {
        std::string piece;
        {
            std::unique_lock lock(mutex_);
            piecesReady_.wait(lock, [this] { return !pieces_.empty() || noMorePieces_; });
            // After a normal stop the loop still drains the queue. It returns at once on abandon_
            // or after an error.
            if (pieces_.empty() || abandon_ || backgroundError_)
                return;
            piece = std::move(pieces_.front());
            pieces_.pop_front();
        }
        // A place in the queue is free now, so the caller can fill the next piece while this one
        // is compressed outside the lock.
        roomReady_.notify_one();
        try {
            write(piece);
        } catch (...) {
            const std::lock_guard lock(mutex_);
            backgroundError_ = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            spare_.push_back(std::move(piece));
        }
        roomReady_.notify_one();
    }
}

void ZipWriter::stopBackground(bool abandon)
{
    if (!background_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        noMorePieces_ = true;
        abandon_ = abandon;
    }
    piecesReady_.notify_one();
    background_.join();
    // Once joined, the thread no longer touches the queue. Pieces left by an abandon or an error
    // are dropped, and the next entry starts a new thread.
    pieces_.clear();
}

void ZipWriter::endFile()
{
    // Whatever is still queued is compressed before the entry ends.
    stopBackground(false);
    // The exchange clears the error, so it is thrown only once.
    if (backgroundError_)
        std::rethrow_exception(std::exchange(backgroundError_, nullptr));
    // Finishing with no input flushes zlib's pending output and ends the deflate stream.
    deflateInput(nullptr, 0, true);
    QByteArray d;
    le32(d, 0x08074b50);
    le32(d, current_.crc);
    le32(d, current_.compressed);
    le32(d, current_.size);
    put(d);
    // finish reads these recorded values, so an entry is listed only once its descriptor is
    // written.
    entries_.push_back(current_);
    open_ = false;
}

void ZipWriter::addFile(const char* name, std::string_view data)
{
    beginFile(name);
    write(data);
    endFile();
}

void ZipWriter::finish()
{
    // The end record must give the directory's start, which is the current offset.
    const std::uint64_t start = offset_;
    QByteArray c;
    for (const Entry& e : entries_) {
        le32(c, 0x02014b50);
        le16(c, (3 << 8) | 20); // made by: Unix, 2.0
        le16(c, 20);
        le16(c, 1 << 3);
        le16(c, 8);
        le16(c, dosTime_);
        le16(c, dosDate_);
        le32(c, e.crc);
        le32(c, e.compressed);
        le32(c, e.size);
        le16(c, std::uint32_t(e.name.size()));
        le16(c, 0);                            // extra
        le16(c, 0);                            // comment
        le16(c, 0);                            // disk
        le16(c, 0);                            // internal attributes
        le32(c, std::uint64_t(0100644) << 16); // a regular file, rw-r--r--
        le32(c, e.offset);
        c.append(e.name);
    }
    put(c);
    QByteArray end;
    le32(end, 0x06054b50);
    le16(end, 0);
    le16(end, 0);
    // These are the entry counts on this disk and in total, then the directory's size and start;
    // the disk numbers and the comment length are zero.
    le16(end, std::uint32_t(entries_.size()));
    le16(end, std::uint32_t(entries_.size()));
    le32(end, std::uint64_t(c.size()));
    le32(end, start);
    le16(end, 0);
    put(end);
}

} // namespace pelmar
