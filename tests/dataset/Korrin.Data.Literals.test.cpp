// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.Literals.h"

#include "support/QtPrinters.h"
#include "system/Korrin.System.Exceptions.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Fixes the exact text and bytes of the literal conversions: hex and blob literals in both
// directions, GUIDs, JSON numbers, and integers and floats read with group separators. S builds
// the QString arguments and expected texts from UTF-8, and Comma is the format handed to most of
// the number readers. Refused input shows up in two ways: the hex conversions throw, while the
// TryStrTo functions return false.
QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

// The decimal separator comes first, the group separator second. The last float check swaps them
// to read 1.234,5.
const TFormatSettings Comma{QLatin1Char('.'), QLatin1Char(',')};

// Passes only if LiteralToBytes throws with exactly this message. A normal return is recorded as a
// failure of its own, since the catch block would then never run.
void ExpectHexError(const QString &AText)
{
    try {
        LiteralToBytes(AText);
        ADD_FAILURE() << "no error for " << AText.toStdString();
    } catch (const ECustomException &e) {
        EXPECT_EQ(e.Message(), S("Conversion error hex to string"));
    }
}

} // namespace

TEST(Literals, ConvertsHexAndBlobLiterals)
{
    EXPECT_EQ(HexToBytes(S("0aFF")), QByteArray::fromHex("0AFF"));
    EXPECT_EQ(BytesToHex(QByteArray::fromHex("00ab10")), S("00AB10"));
    EXPECT_TRUE(IsBlobLiteral(S("X''")));
    EXPECT_FALSE(IsBlobLiteral(S("x'")));
    EXPECT_FALSE(IsBlobLiteral(S("'01'")));
    // The two writers differ on empty input: the blob form keeps its x prefix, the SQL form is a
    // plain empty string.
    EXPECT_EQ(BytesToBlobLiteral(QByteArray()), S("x''"));
    EXPECT_EQ(BytesToSQLLiteral(QByteArray()), S("''"));
    EXPECT_EQ(BytesToSQLLiteral(QByteArray::fromHex("0102")), S("x'0102'"));
    TGUID guid;
    ASSERT_TRUE(Guid::TryStringToGuid(S("{00112233-4455-6677-8899-AABBCCDDEEFF}"), guid));
    // The first three groups are stored with their bytes reversed, 00112233 as 33221100, 4455 as
    // 5544 and 6677 as 7766; the last eight bytes keep their order.
    EXPECT_EQ(GuidToLiteral(guid), S("x'33221100554477668899AABBCCDDEEFF'"));
    EXPECT_EQ(LiteralToBytes(S("X'0102'")), QByteArray::fromHex("0102"));
    EXPECT_EQ(LiteralToBytes(S("'abc'")), QByteArray("abc"));
    EXPECT_EQ(LiteralToBytes(S("abc")), QByteArray("abc"));
    // The outer quotes go, but a doubled quote inside stays doubled.
    EXPECT_EQ(LiteralToBytes(S("'it''s'")), QByteArray("it''s"));
    EXPECT_EQ(LiteralToBytes(S("'\u00e9'")), QByteArray("\xC3\xA9"));
    // An odd number of digits fails here, a character that is no hex digit in the next call.
    ExpectHexError(S("x'ABC'"));
    ExpectHexError(S("x'0G'"));
    EXPECT_THROW(HexToBytes(S("ABC")), ECustomException);
}

TEST(Literals, WritesJsonNumbers)
{
    EXPECT_EQ(FloatToJsonText(1), S("1.0"));
    EXPECT_EQ(FloatToJsonText(-3), S("-3.0"));
    // The sign of zero was lost.
    EXPECT_EQ(FloatToJsonText(-0.0), S("-0.0"));
    EXPECT_EQ(FloatToJsonText(0.0), S("0.0"));
    // Seventeen significant digits are enough to read the same double back.
    EXPECT_EQ(FloatToJsonText(0.1), S("0.10000000000000001"));
    EXPECT_EQ(FloatToJsonText(1e300), S("1.0000000000000001E300"));
    EXPECT_EQ(FloatToJsonText(1e22), S("1E22"));
    // JSON has no spelling for NaN or infinity. NaN becomes null, and infinity a number too large
    // for a double, which keeps its sign.
    EXPECT_EQ(FloatToJsonText(std::numeric_limits<double>::quiet_NaN()), S("null"));
    EXPECT_EQ(FloatToJsonText(std::numeric_limits<double>::infinity()), S("9.0e+999"));
    EXPECT_EQ(FloatToJsonText(-std::numeric_limits<double>::infinity()), S("-9.0e+999"));
}

TEST(Literals, ReadsGroupedIntegers)
{
    struct Case {
        const char *text;
        bool ok;
        std::int64_t value;
    };
    // Separators are optional, but once used, each later group needs three digits and the first
    // one to three, so 1234,567 is refused.
    const Case cases[] = {
        {"1,234,567", true, 1234567}, {"1234", true, 1234},   {"-12,345", true, -12345}, {"1,23,456", false, 0},
        {"12,34", false, 0},          {"1234,567", false, 0}, {",123", false, 0},        {"1,234,", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::int64_t value = -1;
        EXPECT_EQ(TryStrToInt64Grouped(S(c.text), value, Comma), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(Literals, ReadsLooseFloats)
{
    struct Case {
        const char *text;
        bool ok;
        double value;
    };
    // Parentheses make the number negative, and a group separator after the decimal point is
    // refused.
    const Case cases[] = {
        {"(1,234.50)", true, -1234.5}, {"1,234.5", true, 1234.5}, {"2.5", true, 2.5},      {"(7)", true, -7},
        {"1,23.5", false, 0},          {"12,34", false, 0},       {"1,234.5,6", false, 0}, {"abc", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        double value = -1;
        EXPECT_EQ(TryStrToFloatLoose(S(c.text), value, Comma), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    double value = 0;
    EXPECT_TRUE(TryStrToFloatLoose(S("1.234,5"), value, TFormatSettings{QLatin1Char(','), QLatin1Char('.')}));
    EXPECT_EQ(value, 1234.5);
}
