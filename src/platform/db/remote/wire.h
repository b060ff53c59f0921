#pragma once
// The protocol between a connection and its driver host process: frames of
// [u32 payload length][u8 message type][payload] over a stream socket, every
// number little-endian as the machine stores it (both ends are one build).
//
// Connection -> host: Connect, Disconnect, SetAutoCommit, StartTransaction,
// Commit, Rollback, Execute, Catalog. The host answers each with Ok or Error;
// Execute and Catalog first send Fields once and Batch frames (rows in
// column order, a few thousand rows or a few MB each), then Done or Error.
// A break is a SIGUSR1 queued to the host (sigqueue) carrying the number of
// the request it stops, so a late signal never stops the next request.

#include "platform/db/driver.h"
#include "platform/db/result_set.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pelmar::db::wire
{

enum class Msg : std::uint8_t {
    Connect = 1,
    Disconnect,
    SetAutoCommit,
    StartTransaction,
    Commit,
    Rollback,
    Execute,
    Catalog,
    Ok = 20,
    Error,
    Fields,
    Batch,
    Done,
};

// Which error class an Error frame stands for.
enum class ErrorClass : std::uint8_t { Db, Server, Cancelled, OutOfMemory, NotFound, Convert, Other };

class Writer
{
public:
    explicit Writer(Msg type);
    void u8(std::uint8_t v) { buf_.append(char(v)); }
    void i32(std::int32_t v) { raw(&v, sizeof v); }
    void i64(std::int64_t v) { raw(&v, sizeof v); }
    void f64(double v) { raw(&v, sizeof v); }
    void bytes(std::string_view v)
    {
        i64(std::int64_t(v.size()));
        raw(v.data(), v.size());
    }
    void bytes(const QByteArray& v) { bytes(std::string_view(v.constData(), std::size_t(v.size()))); }
    void text(const QString& v) { bytes(v.toUtf8()); }
    void raw(const void* p, std::size_t n) { buf_.append(static_cast<const char*>(p), qsizetype(n)); }
    // Room for n more bytes at the end, to be filled by the caller.
    char* grow(std::size_t n)
    {
        const qsizetype at = buf_.size();
        buf_.resize(at + qsizetype(n));
        return buf_.data() + at;
    }
    void reserve(std::size_t n) { buf_.reserve(buf_.size() + qsizetype(n)); }
    // The whole frame with its length filled in.
    const QByteArray& frame();

private:
    QByteArray buf_;
};

class Reader
{
public:
    Reader(const char* data, std::size_t size) : p_(data), end_(data + size) {}
    std::uint8_t u8() { return take<std::uint8_t>(); }
    std::int32_t i32() { return take<std::int32_t>(); }
    std::int64_t i64() { return take<std::int64_t>(); }
    double f64() { return take<double>(); }
    std::string_view bytes()
    {
        const auto n = std::size_t(i64());
        need(n);
        std::string_view v(p_, n);
        p_ += n;
        return v;
    }
    QString text()
    {
        const auto v = bytes();
        return QString::fromUtf8(v.data(), qsizetype(v.size()));
    }
    const char* raw(std::size_t n)
    {
        need(n);
        const char* p = p_;
        p_ += n;
        return p;
    }

private:
    template <class T> T take()
    {
        need(sizeof(T));
        T v;
        std::memcpy(&v, p_, sizeof v);
        p_ += sizeof v;
        return v;
    }
    void need(std::size_t n) const;
    const char* p_;
    const char* end_;
};

// Blocking whole-buffer I/O on a socket; false when the other end is gone.
bool sendAll(int fd, const char* data, std::size_t size);
bool recvAll(int fd, char* data, std::size_t size);
// Reads one frame's payload into `payload`; false at end of stream.
bool readFrame(int fd, Msg& type, QByteArray& payload);

// Pieces shared by both ends.
void putSettings(Writer& w, const QString& provider, const ConnectSettings& s);
ConnectSettings getSettings(Reader& r, QString& provider);
void putFields(Writer& w, const std::vector<FieldInfo>& fields);
std::vector<FieldInfo> getFields(Reader& r);
void putCatalogRequest(Writer& w, const CatalogRequest& request);
CatalogRequest getCatalogRequest(Reader& r);
// Rows of a partial result, column by column.
void putBatch(Writer& w, const ResultSet& rows);
// Appends a Batch frame's rows to `out` (whose fields are set).
void appendBatch(Reader& r, ResultBuilder& out);

} // namespace pelmar::db::wire
