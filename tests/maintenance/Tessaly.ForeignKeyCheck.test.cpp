// SPDX-License-Identifier: GPL-3.0-or-later
// Rows that break a foreign key, parents that are gone, and constraints that
// cannot be checked at all, on files whose rows were written with the keys off.
#include "maintenance/Tessaly.ForeignKeyCheck.h"
#include "MaintenanceTesting.h"

namespace {

// Writes database files whose rows break their foreign keys and checks which problems the checker
// collects from them. Each test builds its file with MakeFile, opens it, runs the checker and then
// reads Problems, mostly as text lines made by Describe. Execute covers the attached schemas too,
// while CheckSchema takes a single one by name. Limits and progress callbacks are set before the
// run, since they shape what it collects and reports.
class TForeignKeyCheckerTest : public TMaintenanceTest {};

QString Describe(const TForeignKeyProblem &AProblem)
{
    // The numeric value of Kind is the index, so the texts must stand in the order of the enum,
    // and a fifth kind would read past the array.
    static const char *const kinds[] = {"violation", "parent missing", "not checked", "more"};
    // One arg call with all five values fills the markers in a single pass, so a name that itself
    // holds "%1" is left as it is. A missing value shows as nothing between two bars.
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(QString::fromLatin1(kinds[int(AProblem.Kind)]), AProblem.DatabaseName, AProblem.TableName, AProblem.RowId,
             AProblem.Parent);
}

QStringList Describe(const TForeignKeyProblems &AProblems)
{
    QStringList lines;
    for (const TForeignKeyProblem &problem : AProblems) {
        lines << Describe(problem);
    }
    return lines;
}

} // namespace

TEST_P(TForeignKeyCheckerTest, TellsOrphansFromRowsWhoseParentTableIsGone)
{
    // Child 12 points to parent 3, which was never inserted, and wide 'b' points to 9. Both rows
    // of orphan lose their parent table with the drop, so each of them is expected.
    const QString fileName =
        MakeFile(QStringLiteral("keys.db"),
                 QStringLiteral("create table parent(id integer primary key);"
                                "insert into parent values (1), (2);"
                                "create table child(id integer primary key, p references parent(id));"
                                "insert into child values (10, 1), (11, 2), (12, 3);"
                                "create table dropped(id integer primary key);"
                                "create table orphan(id integer primary key, d references dropped(id));"
                                "insert into orphan values (20, 1), (21, 2);"
                                "drop table dropped;"
                                // A WITHOUT ROWID child has no row id to name.
                                "create table wide(k text primary key, p references parent(id)) without rowid;"
                                "insert into wide values ('a', 1), ('b', 9);"));
    auto database = Open(fileName);
    TForeignKeyChecker checker(*database);
    checker.Execute();
    QStringList found = Describe(checker.Problems());
    // Sorting makes the comparison independent of the order in which the tables are checked.
    found.sort();
    EXPECT_EQ(found, QStringList({"parent missing|main|orphan|20|dropped", "parent missing|main|orphan|21|dropped",
                                  "violation|main|child|12|parent", "violation|main|wide||parent"}));
}

TEST_P(TForeignKeyCheckerTest, ATableThatCannotBeCheckedLeavesTheOthersChecked)
{
    // A key to a column that is not unique makes the pragma fail for the whole
    // schema; the retry reports that table alone.
    const QString fileName =
        MakeFile(QStringLiteral("mismatch.db"),
                 QStringLiteral("create table loose(a); insert into loose values (1);"
                                "create table bad(x references loose(a)); insert into bad values (1);"
                                "create table parent(id integer primary key);"
                                "create table child(p references parent(id)); insert into child values (5);"));
    auto database = Open(fileName);
    TForeignKeyChecker checker(*database);
    QStringList progress;
    checker.OnProgress = [&progress](TForeignKeyChecker *, const QString &AName, bool &) { progress << AName; };
    checker.Execute();
    // The failed table gives one line without row or parent. The child table declares no key of
    // its own, so its row holding 5 is named by its implicit row id, 1. The assertion stops the
    // test here if the list differs, before element 0 is read.
    ASSERT_EQ(Describe(checker.Problems()), QStringList({"not checked|main|bad||", "violation|main|child|1|parent"}));
    EXPECT_FALSE(checker.Problems()[0].Detail.isEmpty());
    EXPECT_EQ(progress.first(), QStringLiteral("main"));
    // The schema is announced first; a table name among the reports shows that tables were also
    // visited one by one.
    EXPECT_TRUE(progress.contains(QStringLiteral("child")));
}

// Ten million orphans must not mean ten million problems in memory: each
// table lists the first ones and says that there are more.
TEST_P(TForeignKeyCheckerTest, ListsTheFirstViolationsOfATableAndCountsTheRest)
{
    // The recursive select yields 1 to 250 and parent stays empty, so all 250 child rows and both
    // rows of other are orphans.
    const QString fileName = MakeFile(
        QStringLiteral("many.db"),
        QStringLiteral("create table parent(id integer primary key);"
                       "create table child(p references parent(id));"
                       "insert into child with recursive n(i) as (select 1 union all select i + 1 from n where i < 250)"
                       " select i from n;"
                       "create table other(p references parent(id)); insert into other values (1), (2);"));
    auto database = Open(fileName);
    TForeignKeyChecker checker(*database);
    checker.SetMaxProblemsPerTable(100);
    checker.CheckSchema(QStringLiteral("main"));
    int childRows = 0;
    int more = 0;
    int otherRows = 0;
    for (const TForeignKeyProblem &problem : checker.Problems()) {
        // The closing entry carries the table name too, so its kind is tested first; otherwise it
        // would count as a child row and make 101.
        if (problem.Kind == TForeignKeyProblemKind::fkpMore) {
            ++more;
            EXPECT_EQ(problem.TableName, QStringLiteral("child"));
            EXPECT_TRUE(problem.Detail.contains(QStringLiteral("100")));
        } else if (problem.TableName == QLatin1String("child")) {
            ++childRows;
        } else {
            ++otherRows;
        }
    }
    EXPECT_EQ(childRows, 100);
    EXPECT_EQ(more, 1);
    // The limit applies to each table separately: other has its two rows listed in full although
    // child used up its hundred.
    EXPECT_EQ(otherRows, 2);
}

TEST_P(TForeignKeyCheckerTest, ChecksAttachedSchemasAndOddNames)
{
    // A closing bracket inside a name would end a bracket-quoted identifier early, so the alias,
    // the child and the parent each hold one.
    const QString attached =
        MakeFile(QStringLiteral("attached.db"),
                 QStringLiteral("create table \"[p]\"(id integer primary key);"
                                "create table \"c]1\"(p references \"[p]\"(id)); insert into \"c]1\" values (3);"));
    // The main file has no foreign keys, so the single expected problem can only come from the
    // attached schema.
    auto database = Open(MakeFile(QStringLiteral("main.db"), QStringLiteral("create table t(a);")));
    database->Attach(attached, QStringLiteral("odd]alias"), {});
    TForeignKeyChecker checker(*database);
    checker.Execute();
    // Names are reported as stored, without SQL quoting; the value 3 sits in row 1.
    EXPECT_EQ(Describe(checker.Problems()), QStringList({"violation|odd]alias|c]1|1|[p]"}));
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TForeignKeyCheckerTest);
