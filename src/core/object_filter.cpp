/*
 * Implements the object browser's window-free rules: ASCII-only case folding for the search
 * filter, cutting names to kMaxNameLength, and turning a connection's provider, database and
 * SCHEMA option into catalog restrictions. inspectorQuery combines these. From the captions of a
 * node, its parent and its grandparent, it picks which catalog kind to read and with which name
 * restrictions. PostgreSQL is recognised only by the exact provider name "PostgreSQL".
 */
#include "core/object_filter.h"

namespace pelmar::objects
{

namespace
{

bool isPostgres(const QString& provider)
{
    return provider == QLatin1String("PostgreSQL");
}

} // namespace

// Works on UTF-16 code units and shifts only 'A'..'Z' by 32, so "ÄBC" becomes "Äbc" and surrogates
// stay untouched.
QString foldAsciiLower(const QString& text)
{
    QString out = text;
    for (QChar& ch : out) {
        const char16_t u = ch.unicode();
        if (u >= u'A' && u <= u'Z')
            ch = QChar(char16_t(u + (u'a' - u'A')));
    }
    return out;
}

QString cutObjectName(const QString& name)
{
    if (name.size() <= kMaxNameLength)
        return name;
    qsizetype n = kMaxNameLength;
    // A name of 101 units whose units 100 and 101 form one pair would end in a lone high surrogate
    // if cut at 100. It is cut at 99 instead.
    if (name.at(n - 1).isHighSurrogate())
        --n;
    return name.left(n);
}

bool ObjectFilter::matches(const QString& value) const
{
    if (folded_.isEmpty())
        return true;
    // Fold only when the value has an upper-case ASCII letter: most names
    // are already lower case, and a rebuild looks at every name.
    for (const QChar ch : value) {
        // A value with no A-Z already equals its folded form, so searching the original gives the
        // same answer.
        if (ch.unicode() >= u'A' && ch.unicode() <= u'Z')
            return foldAsciiLower(value).contains(folded_, Qt::CaseSensitive);
    }
    return value.contains(folded_, Qt::CaseSensitive);
}

Restrictions locationRestrictions(const CatalogContext& c)
{
    // Worked cases: "/data/x.db" gives TABLE_CATALOG only, even with SCHEMA set. "shop" with
    // SCHEMA "sales" gives TABLE_CATALOG=shop and TABLE_SCHEMA=sales. "shop" alone gives
    // TABLE_SCHEMA=shop.
    if (c.database.contains(QLatin1Char('/')) || c.database.contains(QLatin1Char('\\')))
        return {{QStringLiteral("TABLE_CATALOG"), c.database}};
    if (!c.schemaOption.isEmpty())
        return {{QStringLiteral("TABLE_CATALOG"), c.database}, {QStringLiteral("TABLE_SCHEMA"), c.schemaOption}};
    return {{QStringLiteral("TABLE_SCHEMA"), c.database}};
}

QString procedureSchema(const CatalogContext& c)
{
    if (isPostgres(c.provider))
        return c.schemaOption.isEmpty() ? QStringLiteral("public") : c.schemaOption;
    return c.database;
}

QString tableTypes(const QString& provider)
{
    return isPostgres(provider) ? QStringLiteral("TABLE") : QStringLiteral("TABLE,BASE TABLE,VIEW");
}

int constraintImage(const QString& constraintType)
{
    if (constraintType == QLatin1String("PRIMARY KEY"))
        return kImagePrimaryKey;
    if (constraintType == QLatin1String("FOREIGN KEY"))
        return kImageForeignKey;
    if (constraintType == QLatin1String("CHECK"))
        return kImageCheck;
    return kImageOtherConstraint;
}

InspectorQuery inspectorQuery(const QString& caption, const QString& parentCaption, const QString& grandparentCaption,
                              const CatalogContext& c)
{
    InspectorQuery q;
    const QLatin1String columns("Columns"), constraints("Constraints"), indexes("Indexes");
    // This test runs before any parent test, so an object whose own name holds "Tables", such as
    // "OldTables", never gets a read.
    if (caption == columns || caption == constraints || caption == indexes ||
        caption.contains(QLatin1String("Tables")) || caption.contains(QLatin1String("Procedures")) ||
        caption.contains(QLatin1String("Functions"))) {
        q.ignored = true;
        return q;
    }
    // The location pairs come first and the name pairs after them, in the order given.
    auto withLocation = [&](const char* kind, std::initializer_list<std::pair<QString, QString>> more) {
        q.kind = QString::fromLatin1(kind);
        q.restrictions = locationRestrictions(c);
        q.restrictions.insert(q.restrictions.end(), more.begin(), more.end());
    };
    // These parents are matched by containment, so a caption with a count, such as "Procedures
    // (5)", still matches. Procedures use procedureSchema, not the location rule.
    if (parentCaption.contains(QLatin1String("Procedures")) || parentCaption.contains(QLatin1String("Functions"))) {
        q.kind = QStringLiteral("Procedures");
        q.restrictions = {{QStringLiteral("PROCEDURE_SCHEMA"), procedureSchema(c)},
                          {QStringLiteral("PROCEDURE_NAME"), caption}};
    } else if (parentCaption.contains(QLatin1String("Tables"))) {
        withLocation("Tables", {{QStringLiteral("TABLE_NAME"), caption}});
    } else if (parentCaption == columns) {
        // For caption "id" under "Columns" under "orders", the result is kind Columns with the
        // location pairs, then TABLE_NAME=orders and COLUMN_NAME=id.
        withLocation("Columns",
                     {{QStringLiteral("TABLE_NAME"), grandparentCaption}, {QStringLiteral("COLUMN_NAME"), caption}});
    } else if (parentCaption == constraints) {
        withLocation("Constraints", {{QStringLiteral("TABLE_NAME"), grandparentCaption},
                                     {QStringLiteral("CONSTRAINT_NAME"), caption}});
    } else if (parentCaption == indexes) {
        withLocation("Indexes",
                     {{QStringLiteral("TABLE_NAME"), grandparentCaption}, {QStringLiteral("INDEX_NAME"), caption}});
    }
    // When no parent rule matched, kind stays empty and ignored stays false, so nothing is read.
    return q;
}

} // namespace pelmar::objects
