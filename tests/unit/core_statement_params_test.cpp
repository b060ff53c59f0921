// Which names the parameters dialog lists, what it starts with, and how
// entered values convert.
#include "core/statement_params.h"

#include "core/error.h"

#include <gtest/gtest.h>

using namespace pelmar;

namespace
{

// Builds one dialog row from its four fields, so expected and returned rows can be compared whole
// with EXPECT_EQ.
TParam entry(QString active, QString name, QString type, QVariant value)
{
    TParam p;
    p.Active = active;
    p.ParamName = name;
    p.ParamType = type;
    p.ParamValue = value;
    return p;
}

TEST(StatementNames, ParamsThenMacrosCaseInsensitiveLaterWins)
{
    // "tab" and "TAB" count as one name regardless of case, so five inputs give four entries: the
    // macro keeps the slot the parameter had and takes its spelling and kind.
    const auto names = collectStatementNames({"id", "Name", "tab"}, {"TAB", "where"});
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0].name, "id");
    EXPECT_EQ(names[1].name, "Name");
    EXPECT_EQ(names[2].name, "TAB"); // kept its place, later spelling
    EXPECT_EQ(names[2].kind, NameKind::Macro);
    EXPECT_EQ(names[3].name, "where");
    EXPECT_EQ(names[3].kind, NameKind::Macro);
    EXPECT_TRUE(collectStatementNames({}, {}).empty());
}

TEST(StatementNames, RowsStartFromDefaultsOrTheRememberedEntry)
{
    TParams remembered;
    remembered[0] = entry("0", "id", "Integer", "5");
    remembered[1] = entry("1", "tab", "String", "customers"); // a macro now
    remembered[2] = entry("1", "Name", "Decimal", "1");       // other case: not used
    // Remembered entries are matched by exact name. "id" reuses its Active flag, type and value.
    // "name" only finds "Name", so it starts from the defaults: active, String, no value. "tab"
    // keeps its remembered value but, being a macro now, gets the type Substitution. "cond" is a
    // macro with nothing remembered.
    const auto rows = paramRows(collectStatementNames({"id", "name"}, {"tab", "cond"}), remembered);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], entry("0", "id", "Integer", "5"));
    EXPECT_EQ(rows[1], entry("1", "name", "String", QVariant()));
    EXPECT_EQ(rows[2], entry("1", "tab", "Substitution", "customers"));
    EXPECT_EQ(rows[3], entry("1", "cond", "Substitution", QVariant()));
}

TEST(ParamValues, ConvertByType)
{
    const QLocale comma(QLocale::German, QLocale::Germany);
    const QLocale dot(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(GetParamValue(entry("1", "a", "Integer", " 42"), dot), QVariant(42));
    // The smallest int is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // in int before negation; this shows the whole int range converts.
    EXPECT_EQ(GetParamValue(entry("1", "a", "Integer", "-2147483648"), dot), QVariant(-2147483647 - 1));
    // Decimal values are read with the decimal separator of the locale passed in.
    EXPECT_EQ(GetParamValue(entry("1", "a", "Decimal", "1,5"), comma), QVariant(1.5));
    EXPECT_EQ(GetParamValue(entry("1", "a", "Decimal", "1.5"), dot), QVariant(1.5));
    // A String with no value gives an empty QString, not an invalid QVariant; other types,
    // Substitution and unknown names among them, come back as their text.
    EXPECT_EQ(GetParamValue(entry("1", "a", "String", QVariant()), dot), QVariant(QString()));
    EXPECT_EQ(GetParamValue(entry("1", "a", "Whatever", "x"), dot), QVariant(QString("x")));
    EXPECT_EQ(GetParamValue(entry("1", "a", "Substitution", "customers"), dot), QVariant(QString("customers")));
    EXPECT_EQ(GetParamDataType("Integer"), ParamFieldType::Integer);
    EXPECT_EQ(GetParamDataType("Decimal"), ParamFieldType::Float);
    // Type names are compared with case, so "integer" is not Integer and falls back to Text.
    EXPECT_EQ(GetParamDataType("integer"), ParamFieldType::Text);
}

TEST(ParamValues, BadValuesAreConvertErrors)
{
    const QLocale comma(QLocale::German, QLocale::Germany);
    const struct {
        const char* type;
        QVariant value;
    } bad[] = {
        {"Integer", "abc"}, {"Integer", QVariant()}, {"Integer", ""}, {"Integer", "2147483648"},
        {"Integer", "1.5"}, {"Decimal", "x1"},       {"Decimal", ""}, {"Decimal", "1.500,5"},
    };
    // Each value must throw an Error of kind EConvertError: "2147483648" is one past the int
    // range, "1.5" is no integer, and "1.500,5" shows a grouping separator is refused under the
    // German locale.
    for (const auto& b : bad) {
        try {
            GetParamValue(entry("1", "a", b.type, b.value), comma);
            ADD_FAILURE() << b.type << " '" << b.value.toString().toStdString() << "' converted";
        } catch (const Error& e) {
            EXPECT_EQ(e.kind(), "EConvertError");
        }
    }
}

} // namespace
