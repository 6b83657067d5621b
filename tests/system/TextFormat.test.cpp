// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/TextFormat.h"

#include "system/Korrin.System.Exceptions.h"

#include <gtest/gtest.h>

// Checks TextFormat::Format, which fills a format text with arguments from a QVariantList, and the
// data fields of ECustomException. The tables pair a format and its arguments with the expected
// text; in the bounds test a null text calls for an EConvertError instead. That one error type
// covers a missing argument, a wrong type and a number out of range alike.
TEST(TextFormat, FormatsDirectives)
{
    struct Case {
        const char *format;
        QVariantList args;
        const char *expected;
    };
    // An explicit index moves the running position: %1:s takes "b", %0:s takes "a", and the plain
    // %s after it goes on with argument 1, giving "b a b". %u shows -1 as 4294967295, while %d
    // keeps a 64-bit argument whole. For %*d the width is taken from the list ahead of the value.
    const Case cases[] = {
        {"Error at line %d, column %d of the statement:", {3, 14}, "Error at line 3, column 14 of the statement:"},
        {"%s|%-5s|%5s|%.2s", {"a", "b", "c", "xyz"}, "a|b    |    c|xy"},
        {"%.3d %x %u", {7, 255, -1}, "007 FF 4294967295"},
        {"%f %.3f %n", {1.5, 2.0, 1234567.891}, "1.50 2.000 1,234,567.89"},
        {"%1:s %0:s %s", {"a", "b"}, "b a b"},
        {"100%% %d", {qint64(5000000000)}, "100% 5000000000"},
        {"%*d|", {4, 7}, "   7|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(TextFormat::Format(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected));
    }
}

TEST(TextFormat, RejectsMissingOrMismatchedArguments)
{
    EXPECT_THROW(TextFormat::Format(QStringLiteral("%d %d"), {1}), EConvertError);
    EXPECT_THROW(TextFormat::Format(QStringLiteral("%d"), {QStringLiteral("x")}), EConvertError);
    // A percent sign at the very end has no directive after it and is refused, not printed.
    EXPECT_THROW(TextFormat::Format(QStringLiteral("%"), {}), EConvertError);
}

// A width or precision of any length was read into an int: it overflowed, or
// asked for as much padding as it named, and an overflowed index read before
// the arguments.
TEST(TextFormat, BoundsIndexWidthAndPrecision)
{
    struct Case {
        const char *format;
        QVariantList args;
        const char *expected; // nullptr: the format is invalid
    };
    // Several numbers would look harmless if cut to 32 bits before the check: 4294967301 is 2^32 +
    // 5 and would become a width of 5, and index 4294967296 would become 0. A negative width from
    // the list means no padding, so -5 gives "7|", and a negative precision leaves the text whole,
    // but a negative index is refused.
    const Case cases[] = {
        {"%.0322222222222u", {1}, nullptr},
        {"%4097d", {1}, nullptr},
        {"%.4097s", {"x"}, nullptr},
        {"%99999999999999999999d", {1}, nullptr},
        {"%4294967295:s", {"x"}, nullptr},
        {"%4294967296:s", {"x"}, nullptr},
        {"%*d", {4097, 1}, nullptr},
        {"%*d", {qint64(4294967301), 1}, nullptr},
        {"%*d", {quint64(18446744073709551615ULL), 1}, nullptr},
        {"%.*s", {qint64(1) << 40, "x"}, nullptr},
        {"%*:d", {-1, 1}, nullptr},
        {"%*d|", {-5, 7}, "7|"},
        {"%*d|", {qint64(-4294967291), 7}, "7|"},
        {"%.*s|", {-1, "xyz"}, "xyz|"},
        {"%-*d|", {3, 7}, "7  |"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        if (c.expected == nullptr) {
            EXPECT_THROW(TextFormat::Format(QString::fromUtf8(c.format), c.args), EConvertError);
        } else {
            EXPECT_EQ(TextFormat::Format(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected));
        }
    }
    // The bound itself is allowed.
    EXPECT_EQ(TextFormat::Format(QStringLiteral("%4096d"), {1}).size(), 4096);
    // Leading zeros do not count against the bound; the precision read here is 4096.
    EXPECT_EQ(TextFormat::Format(QStringLiteral("%.0004096d"), {1}).size(), 4096);
    EXPECT_EQ(TextFormat::Format(QStringLiteral("%*d"), {4096, 1}).size(), 4096);
}

TEST(ECustomException, KeepsDataFieldsInOrderIgnoringCase)
{
    ECustomException e(QStringLiteral("boom"));
    e.SetParam(QStringLiteral("ErrorCode"), QStringLiteral("1"));
    e.SetParam(QStringLiteral("File"), QStringLiteral("a.db"));
    // Sets the first field again in other casing. The value is replaced, but the field keeps its
    // first spelling and its place, hence ErrorCode=26 ahead of File=a.db.
    e.SetParam(QStringLiteral("errorcode"), QStringLiteral("26"));
    EXPECT_EQ(e.GetParam(QStringLiteral("ERRORCODE")), QStringLiteral("26"));
    EXPECT_EQ(e.GetParam(QStringLiteral("missing")), QString());
    QStringList lines;
    e.AddDataFields(lines);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("ErrorCode=26"), QStringLiteral("File=a.db")}));
    EXPECT_STREQ(e.what(), "boom");
}
