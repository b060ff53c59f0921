// Values put into ODBC connection strings: a user name or password must stay
// one value, whatever it holds, and never add attributes of its own.

#include "platform/db/odbc/odbc_util.h"

#include <gtest/gtest.h>

using namespace pelmar::db::odbc;

namespace
{

TEST(OdbcConnectionString, ValuesThatWouldEndOrChangeTheStringAreBraced)
{
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"p;DSN=other", "{p;DSN=other}"},
        {"a=b", "{a=b}"},
        {"brace}in", "{brace}}in}"},
        {"{start", "{{start}"},
        {" padded ", "{ padded }"},
        {"\xc3\xa4", "\xc3\xa4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(connectionValue(QString::fromUtf8(c.value)).toStdString(), c.expected) << c.value;
}

TEST(OdbcConnectionString, KeysAreFoundWithoutRegardToCase)
{
    const QString cs = QStringLiteral("DSN=x; uid =me;Port=5");
    EXPECT_TRUE(hasConnectionKey(cs, QStringLiteral("UID")));
    EXPECT_TRUE(hasConnectionKey(cs, QStringLiteral("port")));
    EXPECT_FALSE(hasConnectionKey(cs, QStringLiteral("PWD")));
    EXPECT_FALSE(hasConnectionKey(QStringLiteral("DSN=uid"), QStringLiteral("UID")));
}

} // namespace
