// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.SQLScript.h"

#include "dataset/DataParams.h"

#include <gtest/gtest.h>

namespace {

struct TSplitCase {
    const char *Name;
    QString Script;
    QStringList Items;
};

QStringList Trimmed(const QStringList &AItems)
{
    QStringList items;
    for (const QString &item : AItems) {
        if (!item.trimmed().isEmpty()) {
            items.append(item.trimmed());
        }
    }
    return items;
}

} // namespace

TEST(SQLScript, SplitsExtendedLinesOnlyWhereTheyAreCode)
{
    const TSplitCase cases[] = {
        {"plain", QStringLiteral("select 1;\nselect 2;"), {QStringLiteral("select 1;"), QStringLiteral("select 2;")}},
        {"extended between",
         QStringLiteral("select 1;\n  .set param :a = 1\nselect :a;"),
         {QStringLiteral("select 1;"), QStringLiteral(".set param :a = 1"), QStringLiteral("select :a;")}},
        {"first and last line",
         QStringLiteral(".reset params;\r\nselect 1;\r\n.set param :b = 'x'"),
         {QStringLiteral(".reset params;"), QStringLiteral("select 1;"), QStringLiteral(".set param :b = 'x'")}},
        // Commented-out lines stay comment: they never run.
        {"inside block comment",
         QStringLiteral("/* old:\n.set param :a = 1\n*/ select 1;"),
         {QStringLiteral("/* old:\n.set param :a = 1\n*/ select 1;")}},
        {"inside string",
         QStringLiteral("select 'a\n.reset params\nb';"),
         {QStringLiteral("select 'a\n.reset params\nb';")}},
        {"line comment is its own line",
         QStringLiteral("-- .set param :a = 1\nselect 1;"),
         {QStringLiteral("-- .set param :a = 1\nselect 1;")}},
    };
    for (const TSplitCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Trimmed(SQLScript::SplitScript(c.Script)), c.Items);
    }
}

TEST(SQLScript, TellsSQLFromExtendedItems)
{
    EXPECT_TRUE(SQLScript::IsSQLStatement(QStringLiteral("-- comment\n.set param :a = 1")));
    EXPECT_TRUE(SQLScript::IsSQLStatement(QStringLiteral("/* x */ select 1")));
    EXPECT_TRUE(SQLScript::IsSQLStatement(QStringLiteral("(1)")));
    EXPECT_FALSE(SQLScript::IsSQLStatement(QStringLiteral("  .SET PARAM :a = 1")));
}

TEST(SQLScript, SetParamReadsValuesByTheirText)
{
    struct TCase {
        QString Line;
        TVarType Type;
        QString Text;
    };
    const TCase cases[] = {
        {QStringLiteral(".set param :a = 5;"), TVarType::vtInt64, QStringLiteral("5")},
        {QStringLiteral(".SET PARAM :a = 5.0"), TVarType::vtDouble, QStringLiteral("5")},
        {QStringLiteral(".set param :a = -3"), TVarType::vtInt64, QStringLiteral("-3")},
        {QStringLiteral(".set param :a = -2.5"), TVarType::vtDouble, QStringLiteral("-2.5")},
        {QStringLiteral(".set param :a = 1e3"), TVarType::vtDouble, QStringLiteral("1000")},
        {QStringLiteral(".set param :a = 'it''s'"), TVarType::vtString, QStringLiteral("it''s")},
        {QStringLiteral(".set param :a = NULL"), TVarType::vtNull, QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Line.toStdString());
        TParams params;
        ASSERT_NO_THROW(SQLScript::ExecuteExtendedStatement(c.Line, params));
        ASSERT_EQ(params.Count(), 1);
        EXPECT_EQ(params.Items(0).Name(), QStringLiteral(":a"));
        EXPECT_EQ(params.Items(0).Value().Type(), c.Type);
        if (c.Type != TVarType::vtNull) {
            EXPECT_EQ(params.Items(0).Value().ToQVariant().toString(), c.Text);
        }
    }
}

TEST(SQLScript, ResetEmptiesAndMalformedLinesRaise)
{
    TParams params;
    SQLScript::ExecuteExtendedStatement(QStringLiteral(".set param @x = 'a'"), params);
    SQLScript::ExecuteExtendedStatement(QStringLiteral(".set param $y = 2"), params);
    EXPECT_EQ(params.Count(), 2);
    SQLScript::ExecuteExtendedStatement(QStringLiteral(".reset params;"), params);
    EXPECT_EQ(params.Count(), 0);

    // Six tokens of another shape are skipped.
    SQLScript::ExecuteExtendedStatement(QStringLiteral(".set foo :a = 1"), params);
    SQLScript::ExecuteExtendedStatement(QStringLiteral(".set param :a = x"), params);
    EXPECT_EQ(params.Count(), 0);

    for (const char *line : {".reset all", ".set param :a", ".set param :a =", ".set param :a = 1 2", "select 1",
                             ".set param :a = 1.2.3"}) {
        SCOPED_TRACE(line);
        EXPECT_THROW(SQLScript::ExecuteExtendedStatement(QString::fromLatin1(line), params), ESQLUserError);
    }
}

TEST(SQLScript, TextsBecomeValuesByTheirShape)
{
    struct TCase {
        QString Text;
        TVarType Type;
    };
    const TCase cases[] = {
        {QStringLiteral("null"), TVarType::vtNull},     {QStringLiteral("'text'"), TVarType::vtString},
        {QStringLiteral("x'00ff'"), TVarType::vtBytes}, {QStringLiteral("007"), TVarType::vtString},
        {QStringLiteral("42"), TVarType::vtInt32},      {QStringLiteral("9000000000"), TVarType::vtInt64},
        {QStringLiteral("abc"), TVarType::vtString},    {QString(), TVarType::vtString},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        TParam param;
        SQLScript::SetParamFromText(c.Text, param);
        EXPECT_EQ(param.Value().Type(), c.Type);
    }
}

TEST(SQLScript, FindsTheStatementUnderTheCursor)
{
    const QString script = QStringLiteral("select 1;\n\nselect 2 from t;   \n");
    struct TCase {
        const char *Name;
        int Position;
        QString Statement;
    };
    const TCase cases[] = {
        {"inside the first", 3, QStringLiteral("select 1;")},
        {"right after the first", 9, QStringLiteral("select 1;")},
        {"between", 10, QStringLiteral("select 1;")},
        {"start of the second", 11, QStringLiteral("select 2 from t;")},
        {"inside the second", 20, QStringLiteral("select 2 from t;")},
        {"after the last", int(script.size()), QStringLiteral("select 2 from t;")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SQLScript::StatementAt(script, c.Position), c.Statement);
    }
    EXPECT_EQ(SQLScript::StatementAt(QStringLiteral("  \n"), 1), QString());
}
