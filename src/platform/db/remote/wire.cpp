/*
 * Implements the frame format both ends share. Writer builds a frame in one growing buffer with a
 * 4-byte length placeholder before the type byte, and frame() fills in the length last. Reader
 * walks a received payload and checks each read against the end, so a short payload raises a
 * DbError instead of reading past it. sendAll, recvAll and readFrame move whole frames over a
 * blocking socket. Each put function must write fields in the same order its get counterpart reads
 * them. Batches are encoded column by column: an optional null bitmap, then fixed-width values or
 * a length table followed by the concatenated bytes.
 */
#include "platform/db/remote/wire.h"

#include "platform/db/errors.h"
#include "platform/db/result_builder.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace pelmar::db::wire
{

// The four zero bytes hold the length slot, so the type byte sits at offset 4.
Writer::Writer(Msg type)
{
    buf_.reserve(256);
    buf_.append(4, '\0');
    u8(std::uint8_t(type));
}

// The length counts only the payload, the buffer size minus the 4 length bytes and the type byte.
// Writer(Msg::Commit) with nothing added is 5 bytes with n = 0. frame() may be called again after
// more writes and refreshes the length.
const QByteArray& Writer::frame()
{
    const auto n = std::uint32_t(buf_.size() - 5);
    std::memcpy(buf_.data(), &n, sizeof n);
    return buf_;
}

void Reader::need(std::size_t n) const
{
    // Every Reader read goes through this check, so the read pointer never passes the end of the
    // payload.
    if (std::size_t(end_ - p_) < n)
        throw DbError(QStringLiteral("The driver host sent a damaged message"));
}

bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size) {
        // MSG_NOSIGNAL makes writing to a closed peer fail with EPIPE and return false instead of
        // raising SIGPIPE. Short writes continue from where they stopped.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool recvAll(int fd, char* data, std::size_t size)
{
    while (size) {
        const ssize_t n = ::recv(fd, data, size, 0);
        // 0 means the peer closed, so a frame cut off midway counts as end of stream.
        if (n == 0)
            return false;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool readFrame(int fd, Msg& type, QByteArray& payload)
{
    // Header: 4 length bytes in machine order, then 1 type byte.
    char head[5];
    if (!recvAll(fd, head, sizeof head))
        return false;
    std::uint32_t n = 0;
    std::memcpy(&n, head, sizeof n);
    type = Msg(std::uint8_t(head[4]));
    // The buffer is sized to the length the peer sent before the payload is read into it.
    payload.resize(qsizetype(n));
    return n == 0 || recvAll(fd, payload.data(), n);
}

// The order here must match getSettings field for field. Options are sent as a count followed by
// name and value pairs.
void putSettings(Writer& w, const QString& provider, const ConnectSettings& s)
{
    w.text(provider);
    w.text(s.server);
    w.i32(s.port);
    w.text(s.user);
    w.text(s.password);
    w.text(s.database);
    w.u8(s.autoCommit);
    w.i32(s.connectTimeoutSeconds);
    w.i64(std::int64_t(s.options.items().size()));
    for (const auto& [name, value] : s.options.items()) {
        w.text(name);
        w.text(value);
    }
}

ConnectSettings getSettings(Reader& r, QString& provider)
{
    ConnectSettings s;
    provider = r.text();
    s.server = r.text();
    s.port = r.i32();
    s.user = r.text();
    s.password = r.text();
    s.database = r.text();
    s.autoCommit = r.u8() != 0;
    s.connectTimeoutSeconds = r.i32();
    // A count of zero or less reads no options.
    for (std::int64_t n = r.i64(); n > 0; --n) {
        const QString name = r.text();
        s.options.set(name, r.text());
    }
    return s;
}

void putFields(Writer& w, const std::vector<FieldInfo>& fields)
{
    w.i64(std::int64_t(fields.size()));
    for (const FieldInfo& f : fields) {
        w.text(f.name);
        w.u8(std::uint8_t(f.type));
        w.text(f.nativeType);
        w.text(f.baseSchema);
        w.text(f.baseTable);
        w.text(f.baseColumn);
        w.i32(f.size);
        w.i32(f.precision);
        w.i32(f.scale);
        w.i64(f.cutValues);
        w.i64(f.cutAt);
    }
}

std::vector<FieldInfo> getFields(Reader& r)
{
    // The vector is sized from the count first, and each entry is then read in place in putFields
    // order.
    std::vector<FieldInfo> fields(std::size_t(r.i64()));
    for (FieldInfo& f : fields) {
        f.name = r.text();
        f.type = FieldType(r.u8());
        f.nativeType = r.text();
        f.baseSchema = r.text();
        f.baseTable = r.text();
        f.baseColumn = r.text();
        f.size = r.i32();
        f.precision = r.i32();
        f.scale = r.i32();
        f.cutValues = r.i64();
        f.cutAt = r.i64();
    }
    return fields;
}

void putCatalogRequest(Writer& w, const CatalogRequest& request)
{
    w.u8(std::uint8_t(request.kind));
    w.i64(std::int64_t(request.restrictions.size()));
    for (const auto& [name, value] : request.restrictions) {
        w.text(name);
        w.text(value);
    }
}

CatalogRequest getCatalogRequest(Reader& r)
{
    CatalogRequest request;
    request.kind = CatalogKind(r.u8());
    for (std::int64_t n = r.i64(); n > 0; --n) {
        const QString name = r.text();
        // A name repeated on the wire keeps its last value.
        request.restrictions[name] = r.text();
    }
    return request;
}

// Encodes every row of `rows` as one batch. The estimate only reserves capacity. For example, 1000
// rows in one text column whose last value is 10 bytes gives 64 + 24 + 125 + 8000 + 10000 = 18213
// bytes.
void putBatch(Writer& w, const ResultSet& rows)
{
    const std::int64_t n = rows.rowCount();
    const auto un = std::size_t(n);
    std::size_t estimate = 64;
    for (int c = 0; c < rows.columnCount(); ++c) {
        estimate += 24 + (un + 7) / 8 + un * 8;
        if (isVariableWidth(rows.field(c).type) && n > 0)
            estimate += std::size_t(rows.bytes(n - 1, c).size()) * un; // a guess from the last value
    }
    w.reserve(estimate);
    w.i64(n);
    w.i64(rows.columnCount());
    QByteArray bits(qsizetype((un + 7) / 8), '\0');
    for (int c = 0; c < rows.columnCount(); ++c) {
        const FieldType type = rows.field(c).type;
        w.u8(std::uint8_t(type));
        bool anyNull = false;
        bits.fill('\0');
        for (std::int64_t i = 0; i < n; ++i) {
            if (rows.isNull(i, c)) {
                anyNull = true;
                // Row i sets bit i & 7 of byte i >> 3, so row 10 sets bit 2 of byte 1.
                bits[qsizetype(i >> 3)] = char(bits[qsizetype(i >> 3)] | (1 << (i & 7)));
            }
        }
        // Without nulls the bitmap is left out, and appendBatch reads this flag to know whether
        // one follows.
        w.u8(anyNull);
        if (anyNull)
            w.raw(bits.constData(), std::size_t(bits.size()));
        switch (type) {
        case FieldType::Integer: {
            // Fixed-width columns hold a slot for every row, null rows included, so row i is
            // always at offset i * 8.
            char* out = w.grow(un * 8);
            for (std::int64_t i = 0; i < n; ++i) {
                const std::int64_t v = rows.integer(i, c);
                std::memcpy(out + i * 8, &v, 8);
            }
            break;
        }
        case FieldType::Float: {
            char* out = w.grow(un * 8);
            for (std::int64_t i = 0; i < n; ++i) {
                const double v = rows.real(i, c);
                std::memcpy(out + i * 8, &v, 8);
            }
            break;
        }
        case FieldType::Boolean: {
            char* out = w.grow(un);
            for (std::int64_t i = 0; i < n; ++i)
                out[i] = char(rows.boolean(i, c));
            break;
        }
        // Variable-width values are sent as a table of 8-byte lengths, then the total byte count,
        // then all the bytes back to back. The lengths cover null rows too, so the reader can step
        // past them.
        default: {
            char* lengths = w.grow(un * 8);
            std::int64_t total = 0;
            for (std::int64_t i = 0; i < n; ++i) {
                const auto len = std::int64_t(rows.bytes(i, c).size());
                std::memcpy(lengths + i * 8, &len, 8);
                total += len;
            }
            w.i64(total);
            char* out = w.grow(std::size_t(total));
            for (std::int64_t i = 0; i < n; ++i) {
                const auto b = rows.bytes(i, c);
                if (!b.empty())
                    std::memcpy(out, b.data(), b.size());
                out += b.size();
            }
        }
        }
    }
}

namespace
{

// Locates one column's sections inside a batch payload. The pointers stay valid only while that
// payload lives.
struct ColumnView {
    FieldType type;
    const unsigned char* nulls = nullptr;
    const char* values = nullptr;
    const std::int64_t* lengths = nullptr; // unaligned: read with memcpy
    const char* bytes = nullptr;
};

} // namespace

// A first pass locates each column's sections, which arrive column after column. A second pass
// emits cells row by row, as ResultBuilder expects. Column counts must match the fields already
// set.
void appendBatch(Reader& r, ResultBuilder& out)
{
    const std::int64_t n = r.i64();
    const std::int64_t ncols = r.i64();
    if (n < 0 || ncols != std::int64_t(out.fields().size()))
        throw DbError(QStringLiteral("The driver host sent a damaged message"));
    std::vector<ColumnView> cols(static_cast<std::size_t>(ncols));
    for (ColumnView& v : cols) {
        v.type = FieldType(r.u8());
        if (r.u8())
            v.nulls = reinterpret_cast<const unsigned char*>(r.raw(std::size_t((n + 7) / 8)));
        switch (v.type) {
        case FieldType::Integer:
        case FieldType::Float:
            v.values = r.raw(std::size_t(n) * 8);
            break;
        case FieldType::Boolean:
            v.values = r.raw(std::size_t(n));
            break;
        default:
            v.lengths = reinterpret_cast<const std::int64_t*>(r.raw(std::size_t(n) * 8));
            // The total byte count sent by putBatch gives the size of the concatenated bytes.
            v.bytes = r.raw(std::size_t(r.i64()));
        }
    }
    for (std::int64_t i = 0; i < n; ++i) {
        for (ColumnView& v : cols) {
            if (v.nulls && (v.nulls[i >> 3] >> (i & 7) & 1)) {
                out.appendNull();
                // A null variable-width cell still moves the bytes pointer past its length, so the
                // next row's bytes line up.
                if (v.lengths) {
                    std::int64_t len;
                    std::memcpy(&len, v.lengths + i, sizeof len);
                    v.bytes += len;
                }
                continue;
            }
            switch (v.type) {
            case FieldType::Integer: {
                std::int64_t x;
                std::memcpy(&x, v.values + i * 8, sizeof x);
                out.appendInt(x);
                break;
            }
            case FieldType::Float: {
                double x;
                std::memcpy(&x, v.values + i * 8, sizeof x);
                out.appendDouble(x);
                break;
            }
            case FieldType::Boolean:
                out.appendBool(v.values[i] != 0);
                break;
            default: {
                std::int64_t len;
                std::memcpy(&len, v.lengths + i, sizeof len);
                out.appendBytes(v.bytes, std::size_t(len));
                v.bytes += len;
            }
            }
        }
        // Closes the row once each column has added one cell.
        out.endRow();
    }
}

} // namespace pelmar::db::wire
