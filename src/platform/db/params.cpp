/*
 * Converts a QVariant into the typed ParamValue a driver binds. setValue(), setDataType() and
 * setNull() all go through convert(), and raw_ keeps the value as given so a later type change can
 * convert it again. A null or invalid value gives a NULL of the requested type. A failed
 * conversion throws ConvertError before value_ is assigned, so the previous value stays.
 */
#include "platform/db/params.h"

#include "platform/db/errors.h"

#include <QLocale>

namespace pelmar::db
{

namespace
{

[[noreturn]] void notConvertible(const QVariant& v, const char* what, const QString& name)
{
    throw ConvertError(QStringLiteral("'%1' is not a valid %2 value for parameter \"%3\"")
                           .arg(v.toString(), QLatin1String(what), name));
}

} // namespace

void Param::convert(const QVariant& v, ParamType type)
{
    ParamValue out;
    out.type = type;
    if (v.isNull() || !v.isValid()) {
        value_ = out;
        return;
    }
    out.isNull = false;
    const auto id = v.typeId();
    const bool isText = id == QMetaType::QString || id == QMetaType::QByteArray;
    switch (type) {
    case ParamType::Text:
        out.text = v.toString().toUtf8();
        break;
    case ParamType::Integer: {
        bool ok = false;
        if (isText) {
            out.integer = v.toString().trimmed().toLongLong(&ok);
        } else if (id == QMetaType::Double || id == QMetaType::Float) {
            const double d = v.toDouble();
            // Doubles convert only when whole: 3.0 becomes 3, 3.5 throws.
            ok = d == double(qint64(d));
            out.integer = qint64(d);
        } else {
            out.integer = v.toLongLong(&ok);
        }
        if (!ok)
            notConvertible(v, "integer", name_);
        break;
    }
    case ParamType::Float: {
        bool ok = false;
        if (isText) {
            const QString s = v.toString().trimmed();
            // Text is read with the current locale first and falls back to the C locale only if
            // that parse fails.
            out.real = QLocale().toDouble(s, &ok);
            if (!ok)
                out.real = QLocale::c().toDouble(s, &ok);
        } else {
            out.real = v.toDouble(&ok);
        }
        if (!ok)
            notConvertible(v, "floating point", name_);
        break;
    }
    }
    value_ = out;
}

void Param::setDataType(ParamType type)
{
    convert(raw_, type);
}

void Param::setValue(const QVariant& value)
{
    // raw_ is updated only after convert() succeeds, so a rejected value leaves both raw_ and
    // value_ unchanged.
    convert(value, value_.type);
    raw_ = value;
}

void Param::setNull()
{
    raw_ = QVariant();
    convert(raw_, value_.type);
}

QVariant Param::value() const
{
    if (value_.isNull)
        return {};
    switch (value_.type) {
    case ParamType::Integer:
        return QVariant(qint64(value_.integer));
    case ParamType::Float:
        return QVariant(value_.real);
    case ParamType::Text:
        break;
    }
    return QVariant(QString::fromUtf8(value_.text));
}

} // namespace pelmar::db
