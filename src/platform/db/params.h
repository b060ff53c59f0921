#pragma once
// Parameters (bound by the driver as real bind values, never pasted into the
// text) and macros (text pasted into the statement before it is sent).

#include "platform/db/driver.h"

#include <QString>
#include <QVariant>

namespace pelmar::db
{

class Param
{
public:
    explicit Param(QString name) : name_(std::move(name)) {}
    const QString& name() const { return name_; }

    ParamType dataType() const { return value_.type; }
    // Changing the type converts a value already set (ConvertError if it
    // does not convert).
    void setDataType(ParamType type);

    // Sets the value, converted to the data type: a null QVariant binds NULL;
    // text for Integer must be a whole number in the 32-bit range, text for
    // Float a number with '.' or the locale's decimal separator. Throws
    // ConvertError naming the value and the parameter.
    void setValue(const QVariant& value);
    void setNull();
    bool isNull() const { return value_.isNull; }
    QVariant value() const;

    const ParamValue& bound() const { return value_; }

private:
    void convert(const QVariant& v, ParamType type);
    QString name_;
    ParamValue value_;
    QVariant raw_; // as given, for re-conversion on a type change
};

class Macro
{
public:
    explicit Macro(QString name) : name_(std::move(name)) {}
    const QString& name() const { return name_; }
    const QString& value() const { return value_; }
    void setValue(const QString& v) { value_ = v; }

private:
    QString name_;
    QString value_;
};

} // namespace pelmar::db
