// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Variant.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace VariantOps;

// Checks the rules by which Variant values of different types are compared, calculated with and
// converted. Most cases are tables of inputs and expected results, run through the functions of
// VariantOps, with separate checks for the exceptions. PrintTo gives gtest a readable form for
// failures: the type name with the text in brackets, or empty brackets when the value has no text
// form and AsString raises.
void PrintTo(const Variant &AValue, std::ostream *AStream)
{
    *AStream << VariantOps::VarTypeName(AValue.Type()).toStdString() << '(';
    try {
        *AStream << AValue.AsString().toStdString();
    } catch (const EVariantError &) {
    }
    *AStream << ')';
}

namespace {

const Variant NullV = Variant::Null();
const double NaN = std::numeric_limits<double>::quiet_NaN();

Variant Text(const char *AText)
{
    return Variant(QString::fromUtf8(AText));
}

} // namespace

TEST(Variant, ComparesByTheRuleTable)
{
    struct Case {
        const char *what;
        Variant left;
        Variant right;
        int expected;
    };
    // The integer 9007199254740993 is 2 to the power of 53 plus 1, which a double can't hold;
    // converting it first would round it to the right-hand value and give 0. FromCurrency takes
    // ten-thousandths, so 20000 is 2 and 15000 is 1.5. "B" sorts before "a" because its code is
    // smaller, without regard to the alphabet. NaN equals itself and follows the numbers, which
    // gives it a fixed place when sorting.
    const Case cases[] = {
        {"null = null", NullV, NullV, 0},
        {"null < value", NullV, Variant(0), -1},
        {"empty = null", Variant(), NullV, 0},
        {"int < int64", Variant(5), Variant(std::int64_t(6)), -1},
        {"int64 exact against double", Variant(std::int64_t(9007199254740993)), Variant(9007199254740992.0), 1},
        {"currency = int", Variant::FromCurrency(20000), Variant(2), 0},
        {"currency < double", Variant::FromCurrency(15000), Variant(1.6), -1},
        {"true > false", Variant(true), Variant(false), 1},
        {"true = 1", Variant(true), Variant(1), 0},
        {"text by code unit", Text("B"), Text("a"), -1},
        {"text to number", Text("10"), Variant(9), 1},
        {"text to boolean", Text("true"), Variant(true), 0},
        {"text to date", Text("2024-01-15"), Variant::FromDateTime(DateTime::EncodeDate(2024, 1, 15)), 0},
        {"nan = nan", Variant(NaN), Variant(NaN), 0},
        {"nan after numbers", Variant(NaN), Variant(1e308), 1},
        {"numbers before nan", Variant(-1), Variant(NaN), -1},
        {"bytes prefix first", Variant(QByteArray("\x01\x02", 2)), Variant(QByteArray("\x01\x02\x03", 3)), -1},
        {"bytes unsigned", Variant(QByteArray("\x80", 1)), Variant(QByteArray("\x7f", 1)), 1},
        {"arrays item by item", Variant(QList<Variant>{Variant(1), Variant(2)}),
         Variant(QList<Variant>{Variant(1), Variant(3)}), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CompareOrder(c.left, c.right), c.expected);
        // Swapping the sides must flip the sign. A rule that treats the left type differently from
        // the right would fail here, and sorting depends on this symmetry.
        EXPECT_EQ(CompareOrder(c.right, c.left), -c.expected);
    }
    // Two kinds of failure: text may become a number, but this one doesn't parse, so the cast
    // fails. Bytes and a number have no common type to compare in, so the operation itself is
    // refused.
    EXPECT_THROW(CompareOrder(Text("abc"), Variant(1)), EVariantTypeCastError);
    EXPECT_THROW(CompareOrder(Variant(QByteArray("a")), Variant(1)), EVariantInvalidOpError);
    EXPECT_EQ(Compare(NullV, Variant(1)), TVariantRelationship::vrLessThan);
    EXPECT_FALSE(Equals(NullV, Variant(1)));
}

TEST(Variant, SortsMixedValuesWithNaNSafely)
{
    // A fixed mix of NaN, nulls and numbers from -50 to 50. Multiplying by 37 modulo 101 scatters
    // the numbers, so the input isn't sorted already. Where both 7 and 11 divide i, as at 0 and
    // 77, NaN wins.
    QList<Variant> values;
    for (int i = 0; i < 200; ++i) {
        values.append(i % 7 == 0 ? Variant(NaN) : (i % 11 == 0 ? NullV : Variant(double((i * 37) % 101) - 50)));
    }
    // std::sort needs a strict weak ordering, and breaking it is undefined behaviour, not just a
    // wrong order. Comparing doubles with plain "<" breaks it once NaN is present, since NaN would
    // then seem equal to every number.
    std::sort(values.begin(), values.end(), [](const Variant &a, const Variant &b) { return CompareOrder(a, b) < 0; });
    EXPECT_TRUE(values.front().IsNull());
    EXPECT_TRUE(std::isnan(values.back().AsDouble()));
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end(),
                               [](const Variant &a, const Variant &b) { return CompareOrder(a, b) < 0; }));
}

// Results keep the narrowest type that holds them: an int32 overflow moves to int64, and an int64
// overflow to double. Currency stays in ten-thousandths, so 1.5 times 1.5 is 15000 times 15000
// divided by 10000, which is 22500 or 2.25.
TEST(Variant, ComputesByTheRuleTable)
{
    struct Case {
        const char *what;
        Variant result;
        Variant expected;
    };
    // Worked example for dates before day zero: -1.25 is day -1 at 06:00, and half a day more is
    // 18:00 on the same day, written -1.75, where a plain sum gives -0.75. Going back, 0.25 is
    // 06:00 on day zero, and twelve hours earlier is 18:00 on day -1, again -1.75. Two times on
    // day -10000, 18:00 and 06:00, are 0.5 apart, where plain subtraction gives -0.5.
    const Case cases[] = {
        {"null propagates", Add(NullV, Variant(1)), NullV},
        {"int + int", Add(Variant(2), Variant(3)), Variant(5)},
        {"int32 overflow widens", Add(Variant(std::numeric_limits<std::int32_t>::max()), Variant(1)),
         Variant(std::int64_t(2147483648LL))},
        {"int64 overflow goes double", Multiply(Variant(std::numeric_limits<std::int64_t>::max()), Variant(2)),
         Variant(2.0 * 9223372036854775807.0)},
        {"text concatenates", Add(Text("ab"), Text("cd")), Text("abcd")},
        {"text to number", Add(Text("2"), Variant(3)), Variant(5)},
        {"currency exact", Add(Variant::FromCurrency(1), Variant::FromCurrency(2)), Variant::FromCurrency(3)},
        {"currency product", Multiply(Variant::FromCurrency(15000), Variant::FromCurrency(15000)),
         Variant::FromCurrency(22500)},
        {"divide gives double", Divide(Variant(7), Variant(2)), Variant(3.5)},
        {"date plus days", Add(Variant::FromDateTime(10.5), Variant(2)), Variant::FromDateTime(12.5)},
        {"date minus date", Subtract(Variant::FromDateTime(10.5), Variant::FromDateTime(2.0)), Variant(8.5)},
        // Regression: before day 0 the time of day counts forward from midnight, so plain
        // sums of the numbers landed a day off (-1.25 is 1899-12-29 06:00).
        {"date before day 0 plus hours", Add(Variant::FromDateTime(-1.25), Variant(0.5)), Variant::FromDateTime(-1.75)},
        {"hours plus date before day 0", Add(Variant(0.5), Variant::FromDateTime(-1.25)), Variant::FromDateTime(-1.75)},
        {"date before day 0 minus hours", Subtract(Variant::FromDateTime(-1.75), Variant(0.5)),
         Variant::FromDateTime(-1.25)},
        {"date minus hours across day 0", Subtract(Variant::FromDateTime(0.25), Variant(0.5)),
         Variant::FromDateTime(-1.75)},
        {"dates before day 0 apart", Subtract(Variant::FromDateTime(-10000.75), Variant::FromDateTime(-10000.25)),
         Variant(0.5)},
        {"negate", Negate(Variant(5)), Variant(-5)},
        {"negate null", Negate(NullV), NullV},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, c.expected) << c.result.AsString().toStdString();
    }
    EXPECT_THROW(Divide(Variant(1), Variant(0)), EZeroDivide);
    // Null is looked at before the divisor, so null divided by zero is null and doesn't raise.
    EXPECT_EQ(Divide(NullV, Variant(0)), NullV);
    EXPECT_THROW(Add(Text("x"), Variant(1)), EVariantTypeCastError);
    // A GUID takes no part in arithmetic, so the operation is refused, while the text above fails
    // only because "x" isn't a number.
    EXPECT_THROW(Add(Variant(TGUID()), Variant(1)), EVariantInvalidOpError);
}

TEST(Variant, AppliesThreeValuedLogic)
{
    const Variant t(true);
    const Variant f(false);
    // Null means unknown. The result is known only when the other side settles it: false for And,
    // true for Or. Otherwise the null stays.
    EXPECT_EQ(And(NullV, f), f);
    EXPECT_EQ(And(NullV, t), NullV);
    EXPECT_EQ(Or(NullV, t), t);
    EXPECT_EQ(Or(NullV, f), NullV);
    EXPECT_EQ(Not(NullV), NullV);
    EXPECT_EQ(Not(t), f);
    // With a boolean on one side the operation is logical, and 2 counts as true. With two integers
    // it works on bits: 6 And 3 is 2, and 4 Or 1 is 5 in the wider of the two types. Not of
    // integer 0 therefore sets all bits, which is -1.
    EXPECT_EQ(And(t, Variant(2)), t);
    EXPECT_EQ(And(Variant(6), Variant(3)), Variant(2));
    EXPECT_EQ(Or(Variant(4), Variant(std::int64_t(1))), Variant(std::int64_t(5)));
    EXPECT_EQ(Not(Variant(0)), Variant(-1));
    EXPECT_THROW(And(Variant(QByteArray("a")), t), EVariantInvalidOpError);
}

TEST(Variant, ConvertsByTheRuleTable)
{
    // Null and empty compare as equal above but convert differently: null has no integer value and
    // raises, while an empty Variant gives 0.
    EXPECT_THROW(NullV.AsInteger(), EVariantTypeCastError);
    EXPECT_EQ(Variant().AsInteger(), 0);
    // Halves round away from zero on both sides. Rounding to even would give 2 and -2 here.
    EXPECT_EQ(Variant(2.5).AsInt64(), 3);
    EXPECT_EQ(Variant(-2.5).AsInt64(), -3);
    // A value outside the target range raises instead of wrapping or being cut off; the shift by
    // 40 below fits int64 but not int32.
    EXPECT_THROW(Variant(1e30).AsInt64(), EVariantOverflowError);
    EXPECT_THROW(Variant(std::int64_t(1) << 40).AsInteger(), EVariantOverflowError);
    EXPECT_EQ(Variant(0.1).AsString(), QStringLiteral("0.1"));
    // Currency text is exact, with four decimals at most and no trailing zeros, so 20000
    // ten-thousandths print as "2".
    EXPECT_EQ(Variant::FromCurrency(-12345).AsString(), QStringLiteral("-1.2345"));
    EXPECT_EQ(Variant::FromCurrency(20000).AsString(), QStringLiteral("2"));
    EXPECT_EQ(Variant(true).AsString(), QStringLiteral("True"));
    EXPECT_EQ(Variant::FromDateTime(DateTime::EncodeDateTime(2024, 1, 15, 10, 20, 30, 0)).AsString(),
              QStringLiteral("2024-01-15 10:20:30.000"));
    // Surrounding blanks and an exponent are accepted. The decimal separator is the point, so
    // "1,5" is refused instead of being read as 15 or 1.5.
    EXPECT_EQ(Text(" 1.5e1 ").AsDouble(), 15.0);
    EXPECT_THROW(Text("1,5").AsDouble(), EVariantTypeCastError);
    EXPECT_TRUE(Text("TRUE").AsBoolean());
    EXPECT_FALSE(Text("0").AsBoolean());

    TGUID guid;
    ASSERT_TRUE(Guid::TryStringToGuid(QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}"), guid));
    EXPECT_EQ(Variant(guid).AsString(), QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}"));
    EXPECT_EQ(Text("{00112233-4455-6677-8899-aabbccddeeff}").AsGuid(), guid);
    // Malformed GUID text raises EConvertError, unlike the other failed casts in this test, so a
    // caller that catches only EVariantTypeCastError won't see it.
    EXPECT_THROW(Text("00112233").AsGuid(), EConvertError);
    EXPECT_THROW(Variant(guid).AsInteger(), EVariantTypeCastError);
}

TEST(Variant, ComparesGuidsByMemoryBytes)
{
    TGUID a;
    TGUID b;
    ASSERT_TRUE(Guid::TryStringToGuid(QStringLiteral("{01000000-0000-0000-0000-000000000000}"), a));
    ASSERT_TRUE(Guid::TryStringToGuid(QStringLiteral("{00000001-0000-0000-0000-000000000000}"), b));
    // a's memory bytes are 00 00 00 01, b's 01 00 00 00: a sorts first although its text is larger.
    EXPECT_EQ(CompareOrder(Variant(a), Variant(b)), -1);
    // Text set against a GUID is turned into a GUID first, so the comparison follows the byte
    // order and not the characters.
    EXPECT_EQ(CompareOrder(Text("{00000001-0000-0000-0000-000000000000}"), Variant(b)), 0);
}

TEST(Variant, CrossesQVariant)
{
    const Variant values[] = {NullV,
                              Variant(true),
                              Variant(7),
                              Variant(std::int64_t(1) << 40),
                              Variant(2.5),
                              Text("x"),
                              Variant(QByteArray("ab")),
                              Variant(QList<Variant>{Variant(1), Text("y")})};
    for (const Variant &v : values) {
        // A failure also prints the name of the QVariant type in between, which shows at which
        // step the type was lost.
        EXPECT_EQ(Variant::FromQVariant(v.ToQVariant()), v) << v.ToQVariant().typeName();
    }
    // An empty text must not come back as a null.
    EXPECT_EQ(Variant::FromQVariant(QVariant(QString())), Text(""));
    // A QVariant that holds no value is the counterpart of null, unlike the one above, which holds
    // a string.
    EXPECT_EQ(Variant::FromQVariant(QVariant()), NullV);
}
