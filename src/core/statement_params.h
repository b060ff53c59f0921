#pragma once
// Parameters (":name", bound by the driver) and substitutions ("&name",
// pasted into the text) of a statement: which names the parameters dialog
// lists, what it starts with, and how an entered value converts.

#include "core/editor_slots.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace pelmar
{

enum class NameKind { Param, Macro };

struct StatementName {
    QString name;
    NameKind kind = NameKind::Param;
};

// The type names of the dialog's "Type" column.
inline const QString kTypeInteger = QStringLiteral("Integer");
inline const QString kTypeDecimal = QStringLiteral("Decimal");
inline const QString kTypeString = QStringLiteral("String");
inline const QString kTypeSubstitution = QStringLiteral("Substitution");

// Parameters first, then macros, in the statement's order. Names compare
// without letter case; a name seen again keeps its place, takes the later
// spelling and kind (so a name that is both ends as a macro).
std::vector<StatementName> collectStatementNames(const QStringList& params, const QStringList& macros);

// The dialog's rows, one per name: the first remembered entry of the same
// name (exact case) or the defaults (active, "String" for a parameter,
// "Substitution" for a macro, no value). A macro's type is always
// "Substitution". Empty names get no row.
std::vector<TParam> paramRows(const std::vector<StatementName>& names, const TParams& remembered);

// What an entry binds as.
enum class ParamFieldType { Text, Integer, Float };
ParamFieldType GetParamDataType(const QString& typeName);

// The entry's value converted for its type: text for "String" (and unknown
// types; null becomes empty text), a 32-bit integer for "Integer", a double
// in the given locale for "Decimal", text for "Substitution". Throws Error
// (kind "EConvertError") when the value does not convert.
QVariant GetParamValue(const TParam& param, const QLocale& locale = QLocale());

} // namespace pelmar
