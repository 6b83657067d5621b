// SPDX-License-Identifier: GPL-3.0-or-later
// Views and triggers that no longer compile against the schema, found without
// running anything; SQLite's own texts are never compared.
#include "maintenance/Tessaly.SchemaCheck.h"
#include "MaintenanceTesting.h"

namespace {

// Adds nothing to its base and exists to give the parameterized tests a suite name of their own.
class TSchemaCheckerTest : public TMaintenanceTest {};

// Joins kind, database, object, event and trigger names with bars, so that a whole result can be
// compared at once: a broken view reads "view|main|v_gone||". For a trigger problem the object is
// the table or view the triggers are on. ErrorMessage and ProbeSQL are left out, and tests that
// need them check them apart. The arguments go in by one call, so a percent sign in a name is not
// taken for a place marker.
QString Describe(const TSchemaProblem &AProblem)
{
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(AProblem.Kind == TSchemaProblemKind::spkView ? QStringLiteral("view") : QStringLiteral("trigger"),
             AProblem.DatabaseName, AProblem.ObjectName, AProblem.Event, AProblem.TriggerNames);
}

// Keeps the checker's order, so the comparisons below also pin the order in which problems are
// reported.
QStringList Describe(const TSchemaProblems &AProblems)
{
    QStringList lines;
    for (const TSchemaProblem &problem : AProblems) {
        lines << Describe(problem);
    }
    return lines;
}

} // namespace

// A plain TEST, as the function works on text alone and needs no SQLite library.
TEST(FirstLineOf, TrimsAndCutsBeforeTheFirstLineBreak)
{
    // Trimming comes before the cut: "\n  first\nsecond" gives "first", not an empty text. A lone
    // \r ends the line as well, and the blanks left before a break go too, so "a \rb" gives "a".
    const struct {
        const char *Text;
        const char *Expected;
    } cases[] = {
        {"  no such table: t  ", "no such table: t"},
        {"no such table: t  \r\nSQL: select", "no such table: t"},
        {"\n  first\nsecond", "first"},
        {"a \rb", "a"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(FirstLineOf(QString::fromUtf8(c.Text)), QString::fromUtf8(c.Expected));
    }
}

TEST_P(TSchemaCheckerTest, FindsViewsAndTriggerEventsOverDroppedObjects)
{
    const QString fileName =
        MakeFile(QStringLiteral("schema.db"),
                 QStringLiteral("create table gone(a); create table log(x); create table t(a); create table t2(a, b);"
                                "create view v_gone as select a from gone;"
                                "create view v_column as select b from t2;"
                                "create view v_fine as select a from t;"
                                // Two triggers on one table: both are named on each failing event.
                                "create trigger t_ins after insert on t begin insert into gone values (new.a); end;"
                                "create trigger t_upd after update on t begin insert into log values (new.a); end;"
                                "create trigger t_del after delete on t begin delete from gone; end;"
                                // A view with INSTEAD OF DELETE only: its INSERT and UPDATE are refused, not wrong.
                                "create view v_del as select a from t;"
                                "create trigger v_del_del instead of delete on v_del begin delete from log; end;"
                                "drop table gone; drop table t2; create table t2(a);"));
    auto database = Open(fileName);
    TSchemaChecker checker(*database);
    checker.Execute();
    // Views come first, by name and not by age: v_column was created after v_gone. INSERT fails
    // through t_ins and DELETE through t_del, both of which use the dropped table. UPDATE is
    // absent because t_upd writes only to log, which still exists.
    EXPECT_EQ(Describe(checker.Problems()),
              QStringList({"view|main|v_column||", "view|main|v_gone||", "trigger|main|t|INSERT|t_del, t_ins, t_upd",
                           "trigger|main|t|DELETE|t_del, t_ins, t_upd"}));
    // Objects are counted, not events: t counts once for its three triggers, while v_del counts
    // both as a view and as the owner of a trigger.
    EXPECT_EQ(checker.Total(), 6) << "four views, a table and a view with triggers";
    EXPECT_EQ(checker.Position(), 6);
    for (const TSchemaProblem &problem : checker.Problems()) {
        EXPECT_FALSE(problem.ErrorMessage.isEmpty());
        EXPECT_FALSE(problem.ErrorMessage.contains(u'\n'));
    }
    // EXPLAIN makes SQLite compile the select without running it, which is enough to find a
    // missing table or column.
    EXPECT_EQ(checker.Problems()[1].ProbeSQL, QStringLiteral("explain select * from [main].[v_gone]"));
}

TEST_P(TSchemaCheckerTest, ATriggerOnUpdatesOfGeneratedColumnsOnlyCanNeverFire)
{
    // SQLite lets no UPDATE assign a generated column, virtual like g or stored like h, so a
    // trigger limited to those two has nothing to fire it. One ordinary column in the list, or no
    // list at all, makes the trigger possible again. The quoted "h" must be recognised as the
    // column h.
    const QString fileName =
        MakeFile(QStringLiteral("generated.db"),
                 QStringLiteral("create table t(a, g as (a * 2), h as (a + 1) stored);"
                                "create trigger never after update of g, \"h\" on t begin select 1; end;"
                                "create trigger sometimes after update of g, a on t begin select 1; end;"
                                "create trigger always after update on t begin select 1; end;"));
    auto database = Open(fileName);
    TSchemaChecker checker(*database);
    checker.Execute();
    ASSERT_EQ(Describe(checker.Problems()), QStringList({"trigger|main|t|UPDATE|never"}));
    // This text is the checker's own and so can be compared, unlike SQLite's. There is no probe to
    // show, as the column list alone gives the problem away.
    EXPECT_EQ(checker.Problems()[0].ErrorMessage, QString::fromLatin1(TSchemaChecker::GeneratedColumnTrigger));
    EXPECT_TRUE(checker.Problems()[0].ProbeSQL.isEmpty());
}

// Names read from the file are quoted by the one routine: a view named [x] or
// a]b is the one checked and reported, never the one named x.
TEST_P(TSchemaCheckerTest, ChecksObjectsWhoseNamesHoldQuoteCharacters)
{
    // Broken and sound objects have look-alike names: taking [x] as already quoted would probe x,
    // which compiles, and the broken view would be missed. SQLite's bracket quotes have no escape
    // for a closing bracket, so a]b needs another form of quoting.
    const QString fileName = MakeFile(
        QStringLiteral("names.db"),
        QStringLiteral("create table gone(a); create table t(a);"
                       "create view \"[x]\" as select a from gone; create view x as select a from t;"
                       "create view \"a]b\" as select a from gone; create view \"a\"\"b\" as select a from t;"
                       "create table \"[t]\"(a);"
                       "create trigger \"tr]1\" after insert on \"[t]\" begin insert into gone values (1); end;"
                       "drop table gone;"));
    auto database = Open(fileName);
    // The attached database puts the same difficulty into the schema name. Its problem is expected
    // after those of main.
    database->Execute(QStringLiteral("attach ':memory:' as \"odd]schema\""));
    database->Execute(QStringLiteral("create table \"odd]schema\".gone(a);"
                                     "create view \"odd]schema\".\"v]\" as select a from gone;"
                                     "drop table \"odd]schema\".gone"));
    TSchemaChecker checker(*database);
    checker.Execute();
    EXPECT_EQ(Describe(checker.Problems()), QStringList({"view|main|[x]||", "view|main|a]b||",
                                                         "trigger|main|[t]|INSERT|tr]1", "view|odd]schema|v]||"}));
}

TEST_P(TSchemaCheckerTest, AnEmptyDatabaseHasNothingToCheck)
{
    auto database = Open(MakeFile(QStringLiteral("empty.db"), QString()));
    TSchemaChecker checker(*database);
    int calls = 0;
    checker.OnProgress = [&calls](TSchemaChecker *, const QString &, int, int, bool &) { ++calls; };
    checker.Execute();
    EXPECT_TRUE(checker.Problems().isEmpty());
    EXPECT_EQ(checker.Total(), 0);
    // Progress is reported per object, so with none the handler is not called even once.
    EXPECT_EQ(calls, 0);
}

TEST_P(TSchemaCheckerTest, AProgressHandlerStopsTheRun)
{
    auto database = Open(
        MakeFile(QStringLiteral("stop.db"), QStringLiteral("create table gone(a); create view v1 as select a from gone;"
                                                           "create view v2 as select a from gone; drop table gone;")));
    TSchemaChecker checker(*database);
    QStringList seen;
    // The handler is called before its object is checked: v1 is broken, yet cancelling at 1/2
    // leaves no problem recorded, and v2 is never announced.
    checker.OnProgress = [&seen](TSchemaChecker *, const QString &AName, int APosition, int ATotal, bool &ACancel) {
        seen << QStringLiteral("%1 %2/%3").arg(AName).arg(APosition).arg(ATotal);
        ACancel = true;
    };
    checker.Execute();
    EXPECT_EQ(seen, QStringList({"[main].[v1] 1/2"}));
    EXPECT_TRUE(checker.Cancelled());
    EXPECT_TRUE(checker.Problems().isEmpty());
}

// TEST_P cases run only through an instantiation; without this line just the plain FirstLineOf
// test would remain.
INSTANTIATE_SQLITE_LIBRARY_TEST(TSchemaCheckerTest);
