// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.SQLScript.h"

#include "dataset/DataParams.h"

#include <gtest/gtest.h>

namespace {

// A script and the items expected from it, given without surrounding blanks because they are
// compared after Trimmed.
struct TSplitCase {
    const char *Name;
    QString Script;
    QStringList Items;
};

// Drops blank items and trims the rest, so the cases do not depend on which item the line breaks
// between statements end up in: "\nselect 2;" counts as "select 2;".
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

// A line starting with a dot is an item of its own only where SQL code could start. It ends with
// its line, semicolon or not, while a dot line inside a block comment or a string stays part of
// the statement around it.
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
    // The item starts with a comment, so it counts as SQL even though a .set line follows.
    EXPECT_TRUE(SQLScript::IsSQLStatement(QStringLiteral("-- comment\n.set param :a = 1")));
    EXPECT_TRUE(SQLScript::IsSQLStatement(QStringLiteral("/* x */ select 1")));
    EXPECT_TRUE(SQLScript::IsSQLStatement(QStringLiteral("(1)")));
    // Leading blanks and letter case do not matter to an extended line.
    EXPECT_FALSE(SQLScript::IsSQLStatement(QStringLiteral("  .SET PARAM :a = 1")));
}

// A run asks the connection only about the items that may return rows; those
// that certainly do not are told from their first word.
TEST(SQLScript, TellsItemsThatCannotReturnRows)
{
    // False is the answer only where rows are ruled out, and doubt gives true, as the unknown word
    // "frobnicate" shows. Comments before the first word are skipped, even one holding a
    // semicolon. RETURNING turns an insert or update into true, whereas a select inside a create
    // statement changes nothing.
    const struct {
        const char *Item;
        bool MayReturnRows;
    } cases[] = {
        {"select 1", true},
        {"-- note\n/* x; */ INSERT into t values (1)", false},
        {"insert into t values (1) returning a", true},
        {"update t set a = 1 RETURNING *", true},
        {"replace into t values (1)", false},
        {"delete from t", false},
        {"create table t as select 1", false},
        {"create trigger tr after insert on t begin select 1; end", false},
        {"with c as (select 1) select * from c", true},
        {"values (1)", true},
        {"pragma user_version", true},
        {"explain insert into t values (1)", true},
        {"end", false},
        {"vacuum", false},
        {"frobnicate", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Item);
        EXPECT_EQ(SQLScript::MayReturnRows(QString::fromUtf8(c.Item)), c.MayReturnRows);
    }
    const SQLScript::TRunItems run =
        SQLScript::RunItems(QStringLiteral("create table t(a);\n\n.set param :a = 1\ninsert into t values "
                                           "(:a);\nselect * from t;\n  ;\nupdate t set a = 2;"));
    // The extra parentheses keep the macro from taking the commas inside the braces for argument
    // separators. Blank pieces are dropped, but the lone semicolon is kept as an item and so takes
    // up an index.
    EXPECT_EQ(run.Items, (QStringList{QStringLiteral("create table t(a);"), QStringLiteral(".set param :a = 1"),
                                      QStringLiteral("insert into t values (:a);"), QStringLiteral("select * from t;"),
                                      QStringLiteral(";"), QStringLiteral("update t set a = 2;")}));
    // Counted from 0 over all items: 3 is the select and 4 the lone semicolon, which has no first
    // word that would rule rows out. The extended line and the plain insert and update are not
    // listed.
    EXPECT_EQ(run.RowCandidates, (QList<qsizetype>{3, 4}));
}

// The way a number is written decides its type: 5 becomes a 64-bit integer, while 5.0 and 1e3
// become doubles, although 5.0 prints as "5". A quoted text loses its outer quotes, but a doubled
// quote inside stays doubled.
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
        // Fresh for each case, so a count of 1 proves that this very line added the parameter.
        TParams params;
        ASSERT_NO_THROW(SQLScript::ExecuteExtendedStatement(c.Line, params));
        ASSERT_EQ(params.Count(), 1);
        EXPECT_EQ(params.Items(0).Name(), QStringLiteral(":a"));
        EXPECT_EQ(params.Items(0).Value().Type(), c.Type);
        // NULL has no text to compare; its type has already been checked.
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
    // The trailing semicolon is accepted, and the reset removes parameters whatever their prefix,
    // here @ and $.
    SQLScript::ExecuteExtendedStatement(QStringLiteral(".reset params;"), params);
    EXPECT_EQ(params.Count(), 0);

    // Six tokens of another shape are skipped.
    SQLScript::ExecuteExtendedStatement(QStringLiteral(".set foo :a = 1"), params);
    SQLScript::ExecuteExtendedStatement(QStringLiteral(".set param :a = x"), params);
    // Neither line raised an error, and neither left a parameter behind: a word other than param
    // and an unquoted word as value are both passed over.
    EXPECT_EQ(params.Count(), 0);

    // These do raise: an unknown reset, a missing value, one token too many, a line that is not
    // extended at all, and a number with two points.
    for (const char *line : {".reset all", ".set param :a", ".set param :a =", ".set param :a = 1 2", "select 1",
                             ".set param :a = 1.2.3"}) {
        SCOPED_TRACE(line);
        EXPECT_THROW(SQLScript::ExecuteExtendedStatement(QString::fromLatin1(line), params), ESQLUserError);
    }
}

// These rules differ from those of .set param: 42 is a 32-bit integer here and turns 64-bit only
// beyond 2147483647, as 9000000000 does. "007" stays a string, which keeps its zeros, and an empty
// text is a string, not NULL.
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
    // The offsets used below: the first semicolon is at 8, the blank line at 10, the second
    // statement runs from 11 to 26, three blanks follow from 27 to 29, and the size is 31.
    const QString script = QStringLiteral("select 1;\n\nselect 2 from t;   \n");
    const QString trigger = QStringLiteral("create trigger tr after insert on t begin\n"
                                           "  insert into u values (new.a);\n"
                                           "end;\n"
                                           "select 3;\n");
    // The trigger up to and including its "end;"; the -1 leaves out the line break before "select
    // 3;".
    const QString body = trigger.left(trigger.indexOf(QStringLiteral("select 3;")) - 1);
    struct TCase {
        const char *Name;
        // A reference, so the cases share the two scripts above. Where a case gives a literal
        // instead, the brace initialisation keeps that temporary alive as long as the array.
        const QString &Script;
        qsizetype Position;
        QString Statement;
    };
    // A cursor on a blank line belongs to the statement before it, or to the first one if none
    // comes before. Right behind a semicolon the next statement wins, so offset 9 already gives
    // "select 2". Semicolons inside a trigger's body do not end it; only the one after its "end"
    // does.
    const TCase cases[] = {
        {"inside the first", script, 3, QStringLiteral("select 1;")},
        {"right after the first, the next one follows", script, 9, QStringLiteral("select 2 from t;")},
        {"a blank line between", script, 10, QStringLiteral("select 1;")},
        {"start of the second", script, 11, QStringLiteral("select 2 from t;")},
        {"inside the second", script, 20, QStringLiteral("select 2 from t;")},
        {"blanks after the last on its line", script, 29, QStringLiteral("select 2 from t;")},
        {"the blank line after the last", script, script.size(), QStringLiteral("select 2 from t;")},
        {"inside a trigger's body", trigger, trigger.indexOf(u'('), body},
        {"right after a semicolon of the body", trigger, trigger.indexOf(u';') + 1, body},
        {"start of the trigger's end line", trigger, trigger.indexOf(QStringLiteral("end;")), body},
        {"after the trigger's end", trigger, trigger.indexOf(QStringLiteral("end;")) + 4, QStringLiteral("select 3;")},
        {"the blank line after an unfinished one", QStringLiteral("select 4\n\n"), 10, QStringLiteral("select 4")},
        {"a blank line before the first", QStringLiteral("\n\nselect 5;"), 1, QStringLiteral("select 5;")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SQLScript::StatementAt(c.Script, int(c.Position)), c.Statement);
    }
    // With nothing but blanks there is no statement to fall back on, so the answer is empty.
    EXPECT_EQ(SQLScript::StatementAt(QStringLiteral("  \n"), 1), QString());
}
