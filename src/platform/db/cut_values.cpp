/*
 * Builds the warning shown for a result whose driver cut values at its length limit: one phrase
 * per field with a positive cut count, joined by "; " after a fixed prefix, or an empty string
 * when no field was cut.
 */
#include "platform/db/cut_values.h"

#include <QStringList>

namespace pelmar::db
{

QString cutValuesWarning(const ResultSet& result)
{
    QStringList columns;
    for (const FieldInfo& f : result.fields()) {
        if (f.cutValues <= 0)
            continue;
        // Blob fields count the limit in bytes and every other type in characters.
        const QString unit = f.type == FieldType::Blob ? QStringLiteral("bytes") : QStringLiteral("characters");
        columns << QStringLiteral("column %1 (%2 %3 at %4 %5)")
                       .arg(f.name)
                       .arg(f.cutValues)
                       .arg(f.cutValues == 1 ? QStringLiteral("cell") : QStringLiteral("cells"))
                       .arg(f.cutAt)
                       .arg(unit);
    }
    if (columns.isEmpty())
        return {};
    return QStringLiteral("Cut at the driver's limit: ") + columns.join(QStringLiteral("; "));
}

} // namespace pelmar::db
