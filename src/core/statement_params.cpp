/*
 * Prepares the names and values of the parameters dialog. collectStatementNames merges parameter
 * and macro names into one list, and paramRows turns that list into rows seeded from remembered
 * entries. GetParamValue converts a row's entered text into the value to bind or paste, with
 * GetParamDataType choosing by type name.
 */
#include "core/statement_params.h"

#include "core/error.h"

namespace pelmar
{

std::vector<StatementName> collectStatementNames(const QStringList& params, const QStringList& macros)
{
    std::vector<StatementName> out;
    const auto put = [&out](const QString& name, NameKind kind) {
        // A linear search keeps a name's first position and overwrites it with the later spelling
        // and kind: params {Id} and macros {ID} give one entry, ID, a macro.
        for (StatementName& n : out) {
            if (n.name.compare(name, Qt::CaseInsensitive) == 0) {
                n.name = name;
                n.kind = kind;
                return;
            }
        }
        out.push_back({name, kind});
    };
    for (const QString& p : params)
        put(p, NameKind::Param);
    for (const QString& m : macros)
        put(m, NameKind::Macro);
    return out;
}

std::vector<TParam> paramRows(const std::vector<StatementName>& names, const TParams& remembered)
{
    std::vector<TParam> rows;
    for (const StatementName& n : names) {
        TParam row;
        row.Active = QStringLiteral("1");
        row.ParamName = n.name;
        row.ParamType = n.kind == NameKind::Macro ? kTypeSubstitution : kTypeString;
        row.ParamValue = QVariant();
        for (const TParam& r : remembered) {
            // A remembered entry replaces the whole default row, type and Active flag included,
            // but only on an exact-case name match.
            if (r.ParamName == n.name) {
                row = r;
                break;
            }
        }
        if (row.ParamName.isEmpty())
            continue;
        if (n.kind == NameKind::Macro)
            row.ParamType = kTypeSubstitution;
        rows.push_back(row);
    }
    return rows;
}

ParamFieldType GetParamDataType(const QString& typeName)
{
    if (typeName == kTypeInteger)
        return ParamFieldType::Integer;
    if (typeName == kTypeDecimal)
        return ParamFieldType::Float;
    return ParamFieldType::Text;
}

QVariant GetParamValue(const TParam& param, const QLocale& locale)
{
    const QString text = param.ParamValue.isNull() ? QString() : param.ParamValue.toString();
    if (param.ParamType == kTypeSubstitution)
        return QVariant(text);
    switch (GetParamDataType(param.ParamType)) {
    case ParamFieldType::Integer: {
        bool ok = false;
        // Surrounding blanks are allowed, but the value must be a whole number that fits a 32-bit
        // int: " 42 " gives 42, while "4.2" or an empty entry throws.
        const int v = text.trimmed().toInt(&ok, 10);
        if (!ok)
            throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text), QStringLiteral("EConvertError"));
        return QVariant(v);
    }
    case ParamFieldType::Float: {
        QLocale strict = locale;
        // Group separators are refused, so under an English locale "1,000.5" throws instead of
        // reading as 1000.5, while "1000.5" converts.
        strict.setNumberOptions(QLocale::RejectGroupSeparator);
        bool ok = false;
        const double v = strict.toDouble(text.trimmed(), &ok);
        if (!ok)
            throw Error(QStringLiteral("'%1' is not a valid floating point value").arg(text),
                        QStringLiteral("EConvertError"));
        return QVariant(v);
    }
    case ParamFieldType::Text:
        break;
    }
    return QVariant(text);
}

} // namespace pelmar
