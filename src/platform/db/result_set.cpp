/*
 * Reads cells of a ResultSet, converting from the type a column stores to the type the caller asks
 * for. Each reader looks up the Column by index and switches on the column's current type.
 * Integer, Float and Boolean values are read directly. Every other type is read from its stored
 * bytes, either parsed with std::from_chars or decoded into a QString. The file also maps a
 * FieldType to its display name, finds a field by name and sums the columns' memory.
 */
#include "platform/db/result_set.h"

#include "platform/db/column.h"

#include <charconv>

namespace pelmar::db
{

QString fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::Integer:
        return QStringLiteral("Integer");
    case FieldType::Float:
        return QStringLiteral("Float");
    case FieldType::Decimal:
        return QStringLiteral("Decimal");
    case FieldType::Boolean:
        return QStringLiteral("Boolean");
    case FieldType::Text:
        return QStringLiteral("Text");
    case FieldType::Memo:
        return QStringLiteral("Memo");
    case FieldType::Blob:
        return QStringLiteral("Blob");
    case FieldType::Date:
        return QStringLiteral("Date");
    case FieldType::Time:
        return QStringLiteral("Time");
    case FieldType::DateTime:
        return QStringLiteral("DateTime");
    }
    // Reached only for a value outside the enumerators, which gets an empty name.
    return {};
}

ResultSet::ResultSet() = default;
ResultSet::~ResultSet() = default;

int ResultSet::fieldIndex(const QString& name) const
{
    // Linear scan; when names repeat (for example after a join), the first matching field wins.
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

bool ResultSet::isNull(std::int64_t row, int column) const
{
    return columns_[size_t(column)]->isNull(row);
}

std::int64_t ResultSet::integer(std::int64_t row, int column) const
{
    const Column& c = *columns_[size_t(column)];
    switch (c.type()) {
    case FieldType::Integer:
        return c.intAt(row);
    case FieldType::Float:
        // The conversion truncates toward zero, so -2.7 reads as -2.
        return std::int64_t(c.doubleAt(row));
    case FieldType::Boolean:
        return c.boolAt(row);
    default: {
        // Stored text is parsed as a decimal integer. Parsing stops at the first non-digit, so
        // "12abc" gives 12 and "3.9" gives 3. A failed parse (empty, "abc", a leading space or
        // '+') leaves v at 0.
        const auto b = c.bytesAt(row);
        std::int64_t v = 0;
        std::from_chars(b.data(), b.data() + b.size(), v);
        return v;
    }
    }
}

double ResultSet::real(std::int64_t row, int column) const
{
    const Column& c = *columns_[size_t(column)];
    switch (c.type()) {
    case FieldType::Integer:
        return double(c.intAt(row));
    case FieldType::Float:
        return c.doubleAt(row);
    case FieldType::Boolean:
        return c.boolAt(row);
    default: {
        const auto b = c.bytesAt(row);
        double v = 0;
        // Same as integer(): "1e3" gives 1000.0, and text that does not parse gives 0.
        std::from_chars(b.data(), b.data() + b.size(), v);
        return v;
    }
    }
}

bool ResultSet::boolean(std::int64_t row, int column) const
{
    const Column& c = *columns_[size_t(column)];
    if (c.type() == FieldType::Boolean)
        return c.boolAt(row);
    if (isVariableWidth(c.type())) {
        const auto b = c.bytesAt(row);
        // Only the first character counts, so "yes" and "TRUE" are true, while "false", "0", "n"
        // and the empty string are false.
        return !b.empty() && (b[0] == 't' || b[0] == 'T' || b[0] == '1' || b[0] == 'y' || b[0] == 'Y');
    }
    // Remaining fixed-width types go through integer(), so a Float of 0.5 truncates to 0 and reads
    // false.
    return integer(row, column) != 0;
}

std::string_view ResultSet::bytes(std::int64_t row, int column) const
{
    const Column& c = *columns_[size_t(column)];
    return isVariableWidth(c.type()) ? c.bytesAt(row) : std::string_view();
}

QString ResultSet::text(std::int64_t row, int column) const
{
    const Column& c = *columns_[size_t(column)];
    // NULL is checked first, so the typed storage of a null cell is never formatted.
    if (c.isNull(row))
        return {};
    switch (c.type()) {
    case FieldType::Integer:
        return QString::number(c.intAt(row));
    case FieldType::Float: {
        char buf[32];
        // std::to_chars with no format writes the shortest text that reads back to the same
        // double, independent of locale. That text fits in the 32-byte buffer.
        const auto r = std::to_chars(buf, buf + sizeof buf, c.doubleAt(row));
        return QString::fromLatin1(buf, r.ptr - buf);
    }
    case FieldType::Boolean:
        return c.boolAt(row) ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Blob: {
        const auto b = c.bytesAt(row);
        return QString::fromLatin1(b.data(), qsizetype(b.size()));
    }
    default: {
        const auto b = c.bytesAt(row);
        // Text, Memo, Decimal, Date, Time and DateTime cells are decoded as UTF-8.
        return QString::fromUtf8(b.data(), qsizetype(b.size()));
    }
    }
}

QVariant ResultSet::value(std::int64_t row, int column) const
{
    const Column& c = *columns_[size_t(column)];
    if (c.isNull(row))
        return {};
    switch (c.type()) {
    case FieldType::Integer:
        return QVariant(qint64(c.intAt(row)));
    case FieldType::Float:
        return QVariant(c.doubleAt(row));
    case FieldType::Boolean:
        return QVariant(c.boolAt(row));
    case FieldType::Blob: {
        const auto b = c.bytesAt(row);
        return QVariant(QByteArray(b.data(), qsizetype(b.size())));
    }
    default:
        // Every remaining type comes back as a QString through text(), so Decimal and date values
        // are returned as strings, not numbers.
        return QVariant(text(row, column));
    }
}

std::size_t ResultSet::memoryUsed() const
{
    std::size_t n = 0;
    for (const auto& c : columns_)
        n += c->memoryUsed();
    return n;
}

} // namespace pelmar::db
