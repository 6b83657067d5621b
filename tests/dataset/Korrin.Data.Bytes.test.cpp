// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.Bytes.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Expected bytes are written in memory order, lowest address first. QByteArray::fromHex skips
// characters that are not hex digits, so a typing error shortens the result instead of raising an
// error.
QByteArray Hex(const char *AHex)
{
    return QByteArray::fromHex(AHex);
}

} // namespace

TEST(ValueBytes, EncodesLittleEndian)
{
    EXPECT_EQ(Int32ToBytes(0x01020304), Hex("04030201"));
    EXPECT_EQ(IntegerToBytes(0xFFFFFFFEu), Hex("FEFFFFFF"));
    EXPECT_EQ(Int64ToBytes(-2), Hex("FEFFFFFFFFFFFFFF"));
    EXPECT_EQ(DoubleToBytes(1.0), Hex("000000000000F03F"));
    // The argument is stored as the plain 64-bit integer it is: 10000 is 0x2710, hence 10 27
    // first.
    EXPECT_EQ(CurrencyToBytes(10000), Hex("1027000000000000"));
    EXPECT_EQ(ByteToBytes(true), Hex("01"));
    // Text is stored as UTF-16, two bytes for each code unit, with no terminator.
    EXPECT_EQ(TextToBytes(QStringLiteral("A\u00e9")), Hex("4100E900"));
    EXPECT_EQ(WideTextToBytes(u"ab"), Hex("61006200"));
    const QByteArray original("abc");
    const QByteArray copy = CopyBytes(original);
    EXPECT_EQ(copy, original);
    // An ordinary QByteArray copy shares its buffer until one side is written; CopyBytes must give
    // a separate buffer at once.
    EXPECT_NE(copy.constData(), original.constData());
}

TEST(ValueBytes, DecodesOnlyTheLengthsItAccepts)
{
    // Short input is filled up with zero bytes: 3 * 65536 + 2 * 256 + 1 = 197121. Input longer
    // than the type gives 0 and is not cut.
    EXPECT_EQ(BytesToInt64(Hex("010203")), 197121);
    EXPECT_EQ(BytesToInt64(Hex("010203040506070809")), 0);
    EXPECT_EQ(BytesToInt64(Int64ToBytes(-5)), -5);
    // The missing high bytes are zero and the sign is not extended, so FFFF is 65535 and not -1.
    EXPECT_EQ(BytesToInt32(Hex("FFFF")), 65535);
    EXPECT_EQ(BytesToInt32(Hex("0102030405")), 0);
    EXPECT_EQ(BytesToByte(QByteArray()), 0);
    EXPECT_EQ(BytesToByte(Hex("0102")), 0);
    EXPECT_EQ(BytesToDouble(Hex("00000000")), 0);
    EXPECT_EQ(BytesToDouble(DoubleToBytes(-2.5)), -2.5);
    EXPECT_EQ(BytesToDateTime(DateTimeToBytes(45306.25)), 45306.25);
    EXPECT_EQ(BytesToCurrency(CurrencyToBytes(-12345)), -12345);
    EXPECT_TRUE(BytesToGUID(QByteArray(15, '\x01')).isNull());
    EXPECT_EQ(BytesToText(Hex("41004200")), QStringLiteral("AB"));
    // An odd last byte is the low byte of a last character.
    EXPECT_EQ(BytesToText(Hex("410042")), QStringLiteral("AB"));
    EXPECT_EQ(BytesToText(QByteArray()), QString());
    EXPECT_EQ(BytesToAnsiString(Hex("41FF")), Hex("41FF"));
}

TEST(ValueBytes, ComparesForSorting)
{
    // Empty values sort last, against the rule below that a prefix sorts before the longer value,
    // so emptiness has to be tested before the contents.
    EXPECT_EQ(CompareBytes(QByteArray(), Hex("00")), 1);
    EXPECT_EQ(CompareBytes(Hex("00"), QByteArray()), -1);
    EXPECT_EQ(CompareBytes(QByteArray(), QByteArray()), 0);
    EXPECT_EQ(CompareBytes(Hex("0102"), Hex("010203")), -1);
    // The first differing byte decides, before the length does.
    EXPECT_EQ(CompareBytes(Hex("02"), Hex("01FF")), 1);
    // Bytes compare as unsigned; as a signed char 0x80 would be -128 and sort first.
    EXPECT_EQ(CompareBytes(Hex("80"), Hex("7F")), 1);
    EXPECT_EQ(CompareCardinals(0xFFFFFFFFu, 1), 1);
    EXPECT_EQ(CompareIntegers(-1, 1), -1);
    EXPECT_EQ(CompareBooleans(false, true), -1);
    EXPECT_EQ(CompareMemory("ab", "ac", 1), 0);
}

// Sorting with a comparer that is not a strict weak order is undefined behaviour.
TEST(ValueBytes, OrdersNaNConsistently)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(CompareDoubles(nan, nan), 0);
    // NaN counts as equal to itself and greater than any number, which gives it one fixed place at
    // the end.
    EXPECT_EQ(CompareDoubles(nan, 1), 1);
    EXPECT_EQ(CompareDoubles(1, nan), -1);
    EXPECT_EQ(CompareDateTimes(-0.0, 0.0), 0);
    std::vector<double> values;
    // Every fifth value is NaN, which makes 60 NaNs and 240 numbers. After sorting, the numbers
    // fill positions 0 to 239, so index 239 must hold the last number.
    for (int i = 0; i < 300; ++i) {
        values.push_back(i % 5 == 0 ? nan : std::sin(i) * 100);
    }
    std::sort(values.begin(), values.end(), [](double a, double b) { return CompareDoubles(a, b) < 0; });
    EXPECT_TRUE(
        std::is_sorted(values.begin(), values.end(), [](double a, double b) { return CompareDoubles(a, b) < 0; }));
    EXPECT_TRUE(std::isnan(values.back()));
    EXPECT_FALSE(std::isnan(values[239]));
}
