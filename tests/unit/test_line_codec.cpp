#include "LineCodec.h"

#include <QSet>
#include <gtest/gtest.h>

TEST(LineCodec, WorkedExample)
{
    EXPECT_EQ(EncodeLineWithKey("abc", 0x2A), "4341462A");
    EXPECT_EQ(EncodeLineWithKey("", 0x2A), "2A");
    EXPECT_EQ(DecodeLine("4341462A"), "abc");
}

TEST(LineCodec, DecodingEdgeCases)
{
    struct Case {
        QByteArray encoded;
        QByteArray plain;
    } cases[] = {
        {"4341462a", "abc"},   // lower-case digits
        {"4341462A7", "abc"},  // odd length: the last character is never read
        {"2A", ""},            // one pair: the empty text
        {"43G1462A", ""},      // one non-hex pair spoils the line
        {"434146 A", ""},
        {"4", ""},             // no pair at all
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodeLine(c.encoded), c.plain) << c.encoded.constData();
}

TEST(LineCodec, RoundTripsAnyBytesAndWrapsLongLines)
{
    QByteArray binary("a\0b\nc\r\xff", 7);
    QByteArray longText;
    for (int i = 0; i < 300; ++i)
        longText.append(static_cast<char>(i * 7));
    for (const QByteArray &plain : {binary, longText}) {
        for (int key : {0, 0x2A, 254}) {
            const QByteArray encoded = EncodeLineWithKey(plain, static_cast<quint8>(key));
            EXPECT_EQ(encoded.size(), 2 * (plain.size() + 1));
            EXPECT_EQ(encoded, encoded.toUpper());
            EXPECT_EQ(DecodeLine(encoded), plain);
        }
        EXPECT_EQ(DecodeLine(EncodeLine(plain)), plain);
    }
}

TEST(LineCodec, RandomByteIsFreshAndNever255)
{
    QSet<QByteArray> seen;
    for (int i = 0; i < 2000; ++i) {
        const QByteArray encoded = EncodeLine("PACCGAR");
        EXPECT_NE(encoded.right(2), "FF");
        seen.insert(encoded);
    }
    EXPECT_GT(seen.size(), 20); // encodings of the same text normally differ
}
