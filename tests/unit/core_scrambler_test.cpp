#include "core/scrambler.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

using namespace pelmar;

namespace
{

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

QByteArray randomBytes(QRandomGenerator& rng, int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(rng.bounded(256));
    return b;
}

} // namespace

TEST(Scrambler, PackingMatchesTheStoredForm)
{
    struct Case {
        QByteArray bytes;
        QString packed;
    };
    const Case cases[] = {
        {"abc", "hJ2Y"},
        {"a", "hB"},
        {"ab", "hJG"},
        {"", ""},
        {bytesOf({0, 0, 0}), "AAAA"},
        {bytesOf({255, 255, 255}), "////"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packBytes(c.bytes), c.packed) << c.bytes.toHex().constData();
        EXPECT_EQ(unpackText(c.packed), c.bytes) << c.packed.toStdString();
    }
}

TEST(Scrambler, StoredLengthFollowsTheByteCount)
{
    const std::pair<int, int> lengths[] = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 6}, {5, 7}, {6, 8}, {7, 10}, {300, 400}};
    for (auto [bytes, chars] : lengths) {
        const QString text(bytes, QLatin1Char('x'));
        EXPECT_EQ(ScrambleText(text, scrambleStartKey()).size(), chars) << bytes;
    }
}

TEST(Scrambler, StoredFormUsesOnlyTheBase64Alphabet)
{
    QRandomGenerator rng(7);
    const QString stored = packBytes(scrambleBytes(randomBytes(rng, 999), scrambleStartKey()));
    for (QChar c : stored)
        EXPECT_TRUE(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('/')) << int(c.unicode());
}

TEST(Scrambler, RoundTripsEveryLengthAndByteValue)
{
    QRandomGenerator rng(42);
    for (const quint16 key : {quint16(0), quint16(1), scrambleStartKey(), quint16(65535)}) {
        for (int n = 0; n <= 200; ++n) {
            const QByteArray plain = randomBytes(rng, n);
            const QString stored = packBytes(scrambleBytes(plain, key));
            ASSERT_EQ(unscrambleBytes(unpackText(stored), key), plain) << "key " << key << " length " << n;
        }
    }
    // Long values up to the 16-bit limit of the stored form.
    for (int n : {1000, 4096, 65535}) {
        const QByteArray plain = randomBytes(rng, n);
        EXPECT_EQ(unscrambleBytes(unpackText(packBytes(scrambleBytes(plain, 123))), 123), plain) << n;
    }
}

TEST(Scrambler, TextRoundTrips)
{
    const QString texts[] = {
        "",
        "secret",
        "pässwörd €uro ‰ Œ",                // Windows-1252 beyond Latin-1
        QString::fromUtf8("пароль 密码 🔑"), // outside Windows-1252
        QString::fromUtf8("ï»¿starts like a byte-order mark"),
        QString(QChar(0x81)) + "undefined in 1252",
        "/home/user/.ssh/id_ed25519",
    };
    for (const QString& t : texts)
        EXPECT_EQ(UnscrambleText(ScrambleText(t, scrambleStartKey()), scrambleStartKey()), t) << t.toStdString();
}

TEST(Scrambler, Windows1252TextIsStoredAsItsBytes)
{
    // Stores written by Windows builds hold the 1252 bytes: "é" is one byte.
    const QString stored = ScrambleText(QString::fromUtf8("é"), scrambleStartKey());
    EXPECT_EQ(stored.size(), 2);
    EXPECT_EQ(unscrambleBytes(unpackText(stored), scrambleStartKey()), QByteArray("\xE9"));
}

TEST(Scrambler, EqualPrefixesGiveEqualStoredPrefixes)
{
    const QString a = "abcdefghi-first";
    const QString b = "abcdefghi+second";
    const QString sa = ScrambleText(a, scrambleStartKey());
    const QString sb = ScrambleText(b, scrambleStartKey());
    // 9 equal bytes: the first 12 characters are equal.
    EXPECT_EQ(sa.left(12), sb.left(12));
    EXPECT_NE(sa.mid(12, 1), sb.mid(12, 1));
}

TEST(Scrambler, HandEditedValuesNeverFail)
{
    // Characters outside the alphabet count as 0; a trailing single character
    // carries no byte.
    EXPECT_EQ(unpackText("A"), QByteArray());
    EXPECT_EQ(unpackText("hB!"), unpackText("hBA"));
    EXPECT_NO_THROW(UnscrambleText("!!!!*&^%", scrambleStartKey()));
}

// Stored forms worked out by hand from the key stream and the packing with
// the default keys (48813, 52845, 22719): a change made alike in both
// directions still round-trips, but no longer reads existing stores.
TEST(Scrambler, DefaultKeysGiveTheKnownStoredForms)
{
    if (scrambleStartKey() != 48813 || scrambleMultiplier() != 52845 || scrambleAddend() != 22719)
        GTEST_SKIP() << "built with other scrambler keys";
    struct Case {
        QByteArray plain;
        const char* stored;
    };
    const Case cases[] = {
        {"a", "fD"},
        {"ab", "f3O"},
        {"abc", "f3O1"},
        {"abcd", "f3O1nA"},
        {"secret", "N7GErwCf"},
        {QByteArray("p\xe4ss"), "O7jKqD"},
        // Large bytes with a large key: the key update must wrap, not overflow.
        {QByteArray("\xff\xff\xff\xff"), "BdtUMB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(packBytes(scrambleBytes(c.plain, scrambleStartKey())), QString::fromLatin1(c.stored));
        EXPECT_EQ(unscrambleBytes(unpackText(QString::fromLatin1(c.stored)), scrambleStartKey()), c.plain);
    }
    EXPECT_EQ(ScrambleText(QString::fromLatin1("p\xe4ss"), scrambleStartKey()), QStringLiteral("O7jKqD"));
}
