// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.Expr.h"

#include "system/DateTime.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

// An evaluator set up as a dataset sets it up, over a fixed row.
class ExprFixture : public ::testing::Test {
protected:
    // The identifier hook logs each requested name in FAsked and reads its value from FRow. A name
    // that the row does not hold evaluates as null, so a test may use names it has not set.
    ExprFixture()
    {
        FExpr.SetDateFormat(QStringLiteral("yyyy-mm-dd"));
        FExpr.SetTimeFormat(QStringLiteral("hh:mm:ss.zzz"));
        FExpr.OnGetIdentifier = [this](const QString &AName, Variant &AValue) {
            FAsked.append(AName);
            AValue = FRow.value(AName, Variant::Null());
        };
    }

    // Sets the text, evaluates it and returns the value. The errors of that run stay in FExpr,
    // where ErrorTexts() finds them afterwards. An exception from either step goes straight to the
    // caller, so no value comes back then.
    Variant Run(const QString &AText)
    {
        FExpr.SetExpression(AText);
        FExpr.Execute();
        return FExpr.Value();
    }

    QStringList ErrorTexts() const
    {
        QStringList texts;
        for (const TDLExprError &e : FExpr.ErrorList()) {
            texts.append(e.Message);
        }
        return texts;
    }

    TDLExpr FExpr;
    QHash<QString, Variant> FRow;
    QStringList FAsked;
};

// Joins type name and text, as in "Integer:1", so that comparing two results also catches a wrong
// type: an Integer 7 and a Double 7 give different strings.
std::string Show(const Variant &AValue)
{
    return AValue.IsNoValue()
               ? "(null)"
               : (VariantOps::VarTypeName(AValue.Type()) + QLatin1Char(':') + AValue.AsString()).toStdString();
}

} // namespace

TEST_F(ExprFixture, EvaluatesTableOfExpressions)
{
    FRow[QStringLiteral("a")] = Variant(2);
    FRow[QStringLiteral("x")] = Variant(5);
    FRow[QStringLiteral("n")] = Variant::Null();
    FRow[QStringLiteral("s")] = Variant(QStringLiteral("it's"));
    // Too big for 32 bits: cut to 32 bits, 5000000000 becomes 705032704. The two id cases below
    // compare with both numbers, so a truncating read would fail them.
    FRow[QStringLiteral("id")] = Variant(static_cast<long long>(5000000000LL));
    FRow[QStringLiteral("zero")] = Variant(0);
    struct Case {
        const char *text;
        Variant expected;
    };
    // A comparison or LIKE with a null operand gives False, not null, whereas a division by zero
    // gives null and records no error. In "a = 2 OR x = 6" the single precedence level matters: it
    // reads ((a = 2) OR x) = 6, which is False although a is 2.
    const Case cases[] = {
        {"x = 5", Variant(true)},
        {"n = 5", Variant(false)},
        {"n IS NULL", Variant(true)},
        {"x IS NOT NULL", Variant(true)},
        {"a IN 1, 2, 3", Variant(true)},
        {"a IN 1, 3", Variant(false)},
        {"a BETWEEN 1 AND 2", Variant(true)},
        {"a BETWEEN 3 AND 4", Variant(false)},
        {"1 / 0", Variant::Null()},
        {"x / zero", Variant::Null()},
        {"7 / 2", Variant(3.5)},
        {"2 * 3 + 1", Variant(7)},
        {"1 + 2 * 3", Variant(7)}, // * binds inside a term
        {"-x + 1", Variant(-4)},
        {"s = 'it''s'", Variant(true)},
        // One precedence level, left to right: ((a = 2) AND x) = 5 compares a Boolean with 5.
        {"(a = 2) AND (x = 5)", Variant(true)},
        {"a = 2 OR x = 6", Variant(false)},
        {"TRUE AND NOT FALSE", Variant(true)},
        // Whole numbers are 64-bit: 5000000000 is not read as 0 or wrapped.
        {"id = 5000000000", Variant(true)},
        {"id = 705032704", Variant(false)},
        {"1.5E1 = 15", Variant(true)},
        {".5 + 1", Variant(1.5)},
        {"s LIKE 'IT''S'", Variant(true)},
        {"s NOT LIKE 'it%'", Variant(false)},
        {"n LIKE '%'", Variant(false)},
        // A tab ends the expression: the rest is ignored.
        {"x = 5\tAND x = 6", Variant(true)},
        {"x = 5 %", Variant(true)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const Variant value = Run(QString::fromUtf8(c.text));
        EXPECT_EQ(Show(value), Show(c.expected));
        // A faulty parse can still produce the expected value, so the error list has to be empty
        // as well.
        EXPECT_TRUE(FExpr.ErrorList().isEmpty()) << ErrorTexts().join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(ExprFixture, RecordsErrorsAndStillEvaluates)
{
    FRow[QStringLiteral("a")] = Variant(2);
    struct Case {
        const char *text;
        // The recorded messages joined with '|', so a text without that sign stands for a single
        // error. An empty string demands that nothing was recorded.
        const char *errors;
        // nullptr leaves the value of the case unchecked.
        const char *value;
    };
    const Case cases[] = {
        // The comma ends the parenthesised expression, so ")" is missing there, yet
        // the list still reads (a = 1) OR (a = 2).
        {"a IN (1, 2)", "\")\" expected", "Boolean:True"},
        {"a NOT BETWEEN 1 AND 2", "\"LIKE\" expected", nullptr},
        {"%", "not expected", "(null)"},
        {"a = ", "invalid Term", "Boolean:False"},
        {"a * (", "invalid Term", "(null)"},
        {"a * +", "invalid Factor", "(null)"},
        {"a IS 5", "\"NULL\" expected", "Boolean:False"},
        {"99999999999999999999 = 1", "Error: 201 (99999999999999999999)", "Boolean:False"},
        {"a = 2 'abc", "", "Boolean:True"}, // an open string ends the input
        {"'abc", "invalid Term", "(null)"},
        {"'a\rb' = 1", "not expected", "(null)"},
        {"\"\" = 1", "not expected", "(null)"},
        {"1E = 1", "not expected", "(null)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Variant value;
        // Some of these texts may throw during evaluation. That counts as null here, so a case
        // expecting "(null)" accepts both outcomes, and the recorded errors are compared either
        // way.
        try {
            value = Run(QString::fromUtf8(c.text));
        } catch (const ECustomException &) {
            value = Variant::Null();
        }
        EXPECT_EQ(ErrorTexts().join(QLatin1Char('|')).toStdString(), c.errors);
        if (c.value) {
            EXPECT_EQ(Show(value), c.value);
        }
    }
}

TEST_F(ExprFixture, ScansNamesNumbersAndKeywords)
{
    // The evaluator asks for names with their quotes still on, so the key in the row needs the
    // brackets too.
    FRow[QStringLiteral("[My Field]")] = Variant(QStringLiteral("ABCD"));
    EXPECT_TRUE(Run(QStringLiteral("[My Field] LIKE 'ab%'")).AsBoolean());
    EXPECT_EQ(FAsked, QStringList{QStringLiteral("[My Field]")});

    // 1e5 is the number 1 followed by the name e5 (only upper-case E starts an exponent).
    FAsked.clear();
    FRow[QStringLiteral("e5")] = Variant(7);
    EXPECT_EQ(Show(Run(QStringLiteral("1e5"))), "Integer:1");
    EXPECT_EQ(Show(Run(QStringLiteral("1E5"))), "Double:100000");

    FAsked.clear();
    // Lower-case "or" still works as a keyword and is not asked for as a name. Not_a_keyword stays
    // one name despite its first three letters, and [a]b is read as one name, not as [a] followed
    // by b.
    Run(QStringLiteral("\"quoted name\" = 1 or Not_a_keyword = 2 AND [a]b = 3"));
    EXPECT_EQ(FAsked, (QStringList{QStringLiteral("\"quoted name\""), QStringLiteral("Not_a_keyword"),
                                   QStringLiteral("[a]b")}));
    EXPECT_TRUE(FExpr.Successful());
}

TEST_F(ExprFixture, ComparesDatesWithTheExpressionFormats)
{
    // The extra millisecond puts the value strictly between the literals ending in .000 and .002,
    // so losing the milliseconds on either side would show.
    FRow[QStringLiteral("d")] = Variant::FromDateTime(DateTime::EncodeDateTime(2024, 1, 31, 10, 0, 0, 1));
    EXPECT_TRUE(Run(QStringLiteral("d > '2024-01-31 10:00:00.000'")).AsBoolean());
    EXPECT_FALSE(Run(QStringLiteral("d > '2024-01-31 10:00:00.002'")).AsBoolean());
    EXPECT_TRUE(Run(QStringLiteral("d < '2024-02-01'")).AsBoolean());
    // With the day first, '01/02/2024' is 1 February and lies after 31 January. Read month first
    // it would be 2 January, and the comparison would be False.
    FExpr.SetDateFormat(QStringLiteral("dd/mm/yyyy"));
    EXPECT_EQ(FExpr.DateSeparator(), QLatin1Char('/'));
    EXPECT_TRUE(Run(QStringLiteral("d < '01/02/2024'")).AsBoolean());
    // The earlier date form no longer converts. This failure is thrown, not added to the error
    // list.
    EXPECT_THROW(Run(QStringLiteral("d < '2024-02-01'")), EConvertError);
}

TEST_F(ExprFixture, LikeUsesCustomHookAndCaseOption)
{
    FRow[QStringLiteral("s")] = Variant(QStringLiteral("Hello"));
    EXPECT_TRUE(Run(QStringLiteral("s LIKE 'h%'")).AsBoolean());
    FExpr.SetCaseInsensitive(true);
    EXPECT_TRUE(Run(QStringLiteral("s LIKE 'h%'")).AsBoolean());
    int calls = 0;
    // Once set, the hook alone decides: 'yes' matches although s is "Hello", and 'H%' fails
    // although the built-in rule would accept it.
    FExpr.OnCustomLike = [&calls](const Variant &, const Variant &APattern, bool &AResult) {
        ++calls;
        AResult = APattern.AsString() == QStringLiteral("yes");
    };
    EXPECT_TRUE(Run(QStringLiteral("s LIKE 'yes'")).AsBoolean());
    EXPECT_FALSE(Run(QStringLiteral("s LIKE 'H%'")).AsBoolean());
    EXPECT_EQ(calls, 2);
}

TEST_F(ExprFixture, CompilesOnceAndEvaluatesPerRow)
{
    FExpr.SetExpression(QStringLiteral("v > 10"));
    int matches = 0;
    // Only Execute() is repeated, against a changed row. The values 11 to 19 pass the filter,
    // hence 9 matches, and the listing afterwards reflects the last row, where v is 19.
    for (int i = 0; i < 20; ++i) {
        FRow[QStringLiteral("v")] = Variant(i);
        FExpr.Execute();
        matches += FExpr.Value().AsBoolean() ? 1 : 0;
    }
    EXPECT_EQ(matches, 9);
    EXPECT_EQ(FExpr.Listing(), QStringLiteral("True\r\n"));
    // A value operation that fails propagates: the dataset rejects such a row.
    FRow[QStringLiteral("v")] = Variant(QStringLiteral("abc"));
    EXPECT_THROW(FExpr.Execute(), ECustomException);
}

// With a resolver, each name is looked up once per compiled text: rows read the
// values by handle, and only names the owner does not know ask by name.
TEST_F(ExprFixture, ResolvesNamesOncePerText)
{
    QStringList resolved;
    QList<int> read;
    // Handle 0 is given out for [v]. The -1 for w marks it as unknown, which sends w to
    // OnGetIdentifier on each row.
    FExpr.OnResolveIdentifier = [&](const QString &AName) {
        resolved.append(AName);
        return AName == QStringLiteral("[v]") ? 0 : -1;
    };
    FExpr.OnGetResolvedIdentifier = [&](int AHandle, Variant &AValue) {
        read.append(AHandle);
        AValue = FRow.value(QStringLiteral("v"));
    };
    FExpr.SetExpression(QStringLiteral("([v] > 10) AND (w = 1)"));
    FRow[QStringLiteral("w")] = Variant(1);
    int matches = 0;
    for (int i = 0; i < 20; ++i) {
        FRow[QStringLiteral("v")] = Variant(i);
        FExpr.Execute();
        matches += FExpr.Value().AsBoolean() ? 1 : 0;
    }
    EXPECT_EQ(matches, 9);
    EXPECT_EQ(resolved, QStringList({QStringLiteral("[v]"), QStringLiteral("w")}));
    // Twenty rows give twenty reads by handle and twenty by name. So w is fetched even on the rows
    // where [v] > 10 is already False: AND does not skip its right side.
    EXPECT_EQ(read.size(), 20);
    EXPECT_EQ(FAsked.size(), 20);
    EXPECT_EQ(FAsked.first(), QStringLiteral("w"));

    // Reset, or given another text, the names are resolved again.
    FExpr.ResetIdentifiers();
    FExpr.Execute();
    // The reset makes both names resolve again, taking the count from 2 to 4. The new text below
    // has one name and adds one more. It is True because the row still holds 19 from the last loop
    // pass.
    EXPECT_EQ(resolved.size(), 4);
    EXPECT_EQ(Run(QStringLiteral("[v] = 19")).AsBoolean(), true);
    EXPECT_EQ(resolved.size(), 5);
}

// Regression: a pasted filter with a very long chain or deep parentheses made
// evaluation (and freeing the tree) recurse until the stack overflowed.
TEST_F(ExprFixture, RefusesTreesTooDeepForTheStack)
{
    FRow[QStringLiteral("a")] = Variant(2);
    QString longChain = QStringLiteral("a = 2");
    for (int i = 0; i < 200000; ++i) {
        longChain += QStringLiteral(" OR a = 3");
    }
    const QString deep =
        QString(100000, QLatin1Char('(')) + QStringLiteral("a = 2") + QString(100000, QLatin1Char(')'));
    for (const QString &text : {longChain, deep}) {
        Run(text);
        EXPECT_EQ(ErrorTexts(), QStringList{QStringLiteral("expression nested too deeply")});
    }
    // A chain of 402 comparisons has to stay within the depth limit. Only the last one is True, so
    // the result also shows that evaluation got to the end of the chain.
    QString fineChain = QStringLiteral("(a = 3)");
    for (int i = 0; i < 400; ++i) {
        fineChain += QStringLiteral(" OR (a = 3)");
    }
    EXPECT_EQ(Show(Run(fineChain + QStringLiteral(" OR (a = 2)"))), "Boolean:True");
    EXPECT_TRUE(FExpr.ErrorList().isEmpty());
}
