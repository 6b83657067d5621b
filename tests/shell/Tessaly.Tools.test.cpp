// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/tools/Tessaly.Tools.h"

#include "support/TempFolder.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Korrin.System.Exceptions.h"

#include <QLocale>

#include <gtest/gtest.h>

TEST(PosIgnoringWhitespace, MatchesAnyWhiteSpaceRun)
{
    const QString text = QStringLiteral("select * from t where 1");
    int mapped = 0, start = 0, end = 0;
    ASSERT_TRUE(PosIgnoringWhitespace(text, QStringLiteral("select  *\n from t"), 1, mapped, start, end, 12));
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 15);
    // The sub's "f" of "from" (position 12) is the text's position 10.
    EXPECT_EQ(mapped, 10);

    // White space in the text where the sub has none does not match.
    EXPECT_FALSE(PosIgnoringWhitespace(text, QStringLiteral("select*"), 1, mapped, start, end, 0));
    // An empty run in the text matches a run of the sub.
    ASSERT_TRUE(PosIgnoringWhitespace(QStringLiteral("a=1"), QStringLiteral(" a = 1"), 0, mapped, start, end, 0));
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 3);
    // The search starts at the start position; misses clear the out values.
    EXPECT_FALSE(PosIgnoringWhitespace(text, QStringLiteral("select"), 2, mapped, start, end, 1));
    EXPECT_EQ(mapped, 0);
    EXPECT_EQ(start, 0);
    EXPECT_FALSE(PosIgnoringWhitespace(text, QStringLiteral(" \t"), 1, mapped, start, end, 0));
}

TEST(TextToVariant, ConvertsTypedLiterals)
{
    QLocale::setDefault(QLocale::c());
    struct TCase {
        const char *Text;
        Variant Expected;
    };
    const TCase cases[] = {
        {"null", Variant::Null()},
        {"NuLL", Variant::Null()},
        {"'abc'", Variant(QStringLiteral("abc"))},
        {"'it''s'", Variant(QStringLiteral("it''s"))},
        {"''", Variant(QString())},
        {"x'4142'", Variant(QByteArray("AB"))},
        {"X''", Variant(QByteArray())},
        {"x'mas'", Variant(QStringLiteral("x'mas'"))},
        {"007", Variant(QStringLiteral("007"))},
        {"0", Variant(std::int32_t(0))},
        {"0.5", Variant(0.5)},
        {"12", Variant(std::int32_t(12))},
        {"-2147483649", Variant(std::int64_t(-2147483649LL))},
        {"1.5", Variant(1.5)},
        {"nan", Variant(QStringLiteral("nan"))},
        {"abc", Variant(QStringLiteral("abc"))},
        {"'", Variant(QStringLiteral("'"))},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text);
        Variant value;
        TextToVariant(QString::fromUtf8(c.Text), value);
        EXPECT_EQ(value.Type(), c.Expected.Type());
        EXPECT_EQ(value.ToQVariant(), c.Expected.ToQVariant());
    }
}

TEST(TextToVariant, ReadsTheUsersDecimalSeparator)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Variant value;
    TextToVariant(QStringLiteral("1,5"), value);
    EXPECT_EQ(value.ToQVariant(), QVariant(1.5));
    // With "," as separator "0,5" has no leading zero, "0.5" is no number.
    EXPECT_FALSE(HasLeadingZero(QStringLiteral("0,5")));
    EXPECT_TRUE(HasLeadingZero(QStringLiteral("0.5")));
    QLocale::setDefault(QLocale::c());
}

namespace {

QByteArray Filler(qsizetype ABytes)
{
    const QByteArray line("INSERT INTO t VALUES (1, 'begin;');\n");
    QByteArray out;
    out.reserve(ABytes + line.size());
    while (out.size() < ABytes) {
        out.append(line);
    }
    return out;
}

} // namespace

TEST(ScriptHasBegin, FindsBeginAtEverySizeAndEncoding)
{
    TempFolder folder;
    const auto utf16 = TEncoding::Unicode();
    const QByteArray big = Filler(Tools::WholeScriptSize + 1000);
    // "BEGIN" split across the first two blocks of a large script.
    QByteArray head = Filler(Tools::ScriptBlockChars - 1000);
    head.append(QByteArray(Tools::ScriptBlockChars - 2 - head.size(), ' '));
    const QByteArray straddle = head + "BEGIN;\n" + big;
    struct TCase {
        const char *Name;
        QByteArray Bytes;
        const TEncoding *Encoding;
        bool Expected;
    };
    const TCase cases[] = {
        {"small, last statement", "CREATE TABLE t(a);\nBEGIN", nullptr, true},
        {"small, none", "-- BEGIN;\nSELECT 'BEGIN';\n/* begin */ CREATE TABLE b(begin);", nullptr, false},
        {"small, with comment", "/* x */ begin transaction;", nullptr, true},
        {"small, UTF-16 mark", utf16->GetPreamble() + utf16->GetBytes(QStringLiteral("SELECT 1;\nBEGIN;")), nullptr,
         true},
        {"small, UTF-16 named", utf16->GetBytes(QStringLiteral("SELECT 1;\nBEGIN IMMEDIATE;")), utf16.get(), true},
        {"large, last statement", big + "BEGIN", nullptr, true},
        {"large, none", big, nullptr, false},
        {"large, across blocks", straddle, nullptr, true},
        {"large, UTF-16 named", utf16->GetBytes(QString::fromLatin1(big) + QStringLiteral("BEGIN")), utf16.get(), true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = folder.WriteFile(QStringLiteral("script.sql"), c.Bytes);
        EXPECT_EQ(ScriptHasBegin(path, c.Encoding), c.Expected);
    }
    EXPECT_THROW(ScriptHasBegin(folder.FilePath(QStringLiteral("missing.sql")), nullptr), EInOutError);
}

// Regression: a script of one long statement was split again with every block
// read, the whole statement each time: time grew with the square of its size.
TEST(ScriptHasBegin, OneLongStatementIsSplitAFewTimesNotOncePerBlock)
{
    TempFolder folder;
    // One statement of many blocks (a literal with a semicolon in each row), then a BEGIN.
    QByteArray statement("INSERT INTO t VALUES ");
    const QByteArray row("(1, 'a; begin; b'),\n");
    while (statement.size() < Tools::WholeScriptSize + 8 * Tools::ScriptBlockChars) {
        statement.append(row);
    }
    statement.append("(2, 'end');\n");
    struct TCase {
        const char *Name;
        QByteArray Bytes;
        bool Expected;
    };
    const TCase cases[] = {
        {"alone", statement, false},
        {"then BEGIN", statement + "BEGIN;\n", true},
        {"then BEGIN without end", statement + "SELECT 1;\nBEGIN", true},
        {"after BEGIN", "BEGIN;\n" + statement, true},
        {"twice", statement + statement, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = folder.WriteFile(QStringLiteral("script.sql"), c.Bytes);
        const qint64 before = Tools::ScriptSplitChars();
        EXPECT_EQ(ScriptHasBegin(path, nullptr), c.Expected);
        // Split once per block it was 40 and more passes over the text.
        EXPECT_LE(Tools::ScriptSplitChars() - before, 4 * c.Bytes.size());
    }
}

TEST(AddRecentItem, KeepsTenDistinctNewestFirst)
{
    QStringList list;
    for (int i = 1; i <= 11; ++i) {
        AddRecentItem(QString::number(i), list);
    }
    ASSERT_EQ(list.size(), 10);
    EXPECT_EQ(list.first(), QStringLiteral("11"));
    EXPECT_FALSE(list.contains(QStringLiteral("1")));

    AddRecentItem(QStringLiteral("5"), list);
    EXPECT_EQ(list.size(), 10);
    EXPECT_EQ(list.first(), QStringLiteral("5"));
    EXPECT_EQ(list.count(QStringLiteral("5")), 1);

    AddRecentItem(QString(), list);
    EXPECT_EQ(list.first(), QStringLiteral("5"));
}
