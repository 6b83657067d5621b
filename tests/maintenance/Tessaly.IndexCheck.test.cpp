// SPDX-License-Identifier: GPL-3.0-or-later
// Indexes compared with their tables, both ways. The broken ones are made the
// way a damaged file holds them: the schema table rewritten so that an index
// declares other rows than its b-tree holds.
#include "maintenance/Tessaly.IndexCheck.h"
#include "MaintenanceTesting.h"

namespace {

class TIndexCheckerTest : public TMaintenanceTest {
protected:
    // Rows 1 to ACount of a table: a = the row id, name = 'Name<id>'.
    static QString Rows(const QString &ATable, int ACount)
    {
        return QStringLiteral("insert into %1(a, name) with recursive n(i) as (select 1 union all select i + 1 from n "
                              "where i < %2) select i, 'Name' || i from n;")
            .arg(ATable)
            .arg(ACount);
    }
};

QString KindText(TIndexProblemKind AKind)
{
    switch (AKind) {
    case TIndexProblemKind::ipkMissingFromTable:
        return QStringLiteral("no row");
    case TIndexProblemKind::ipkMissingFromIndex:
        return QStringLiteral("not in index");
    case TIndexProblemKind::ipkNotChecked:
        return QStringLiteral("not checked");
    case TIndexProblemKind::ipkUnreadable:
        return QStringLiteral("unreadable");
    }
    return QString();
}

QStringList Describe(const TIndexProblems &AProblems)
{
    QStringList lines;
    for (const TIndexProblem &problem : AProblems) {
        lines << QStringLiteral("%1|%2|%3|%4|%5")
                     .arg(KindText(problem.Kind), problem.DatabaseName, problem.TableName, problem.IndexName,
                          problem.Kind == TIndexProblemKind::ipkNotChecked ||
                                  problem.Kind == TIndexProblemKind::ipkUnreadable
                              ? QString()
                              : problem.Detail);
    }
    return lines;
}

} // namespace

TEST_P(TIndexCheckerTest, HealthyIndexesOfEveryKindMatchTheirTables)
{
    const QString fileName = MakeFile(
        QStringLiteral("healthy.db"),
        QStringLiteral("create table t(a, name); %1"
                       "create index t_a on t(a); create unique index t_both on t(name collate nocase, a desc);"
                       "create index t_part on t(name) where name > 'Name3';"
                       "create table w(k text primary key, v) without rowid;"
                       "insert into w values ('x', 1), ('y', 2), ('z', null);"
                       "create unique index w_v on w(v);"
                       "create table empty(a); create index empty_a on empty(a);")
            .arg(Rows(QStringLiteral("t"), 50)));
    auto database = Open(fileName);
    TIndexChecker checker(*database);
    QStringList seen;
    checker.OnProgress = [&seen](TIndexChecker *, const QString &AName, int APosition, int ATotal, bool &) {
        seen << QStringLiteral("%1 %2/%3").arg(AName).arg(APosition).arg(ATotal);
    };
    checker.Execute();
    EXPECT_EQ(Describe(checker.Problems()), QStringList());
    // The WITHOUT ROWID table's own key is counted, announced and passed over.
    EXPECT_EQ(checker.Total(), 6);
    ASSERT_EQ(seen.size(), 6) << seen.join(u'\n').toStdString();
    EXPECT_TRUE(seen.last().endsWith(QStringLiteral(" 6/6")));
    EXPECT_EQ(database->OnProgress() == nullptr, true) << "the hook is taken off";
}

TEST_P(TIndexCheckerTest, FindsEntriesWithoutRowsAndRowsMissingFromTheIndex)
{
    const QString fileName = MakeFile(
        QStringLiteral("broken.db"),
        QStringLiteral("create table t(a, name); %1 create index t_a on t(a) where a > 3;"
                       "create table small(a, name); %2 create index small_a on small(a);"
                       "create table big(a, name); %3 create index big_a on big(a);")
            .arg(Rows(QStringLiteral("t"), 5), Rows(QStringLiteral("small"), 3), Rows(QStringLiteral("big"), 5)));
    // A partial index declared full lacks the rows its old WHERE left out.
    RewriteSchema(fileName, QStringLiteral("t_a"), QStringLiteral("create index t_a on t(a)"));
    // An index reading another table's b-tree holds entries of rows it does not have.
    Alter(fileName, QStringLiteral("pragma writable_schema = on;"
                                   "update sqlite_master set rootpage = (select rootpage from sqlite_master where "
                                   "name = 'big_a') where name = 'small_a';"
                                   "pragma writable_schema = off;"));
    auto database = Open(fileName);
    TIndexChecker checker(*database);
    checker.Execute();
    EXPECT_EQ(Describe(checker.Problems()),
              QStringList({"not in index|main|t|t_a|rowid = 1", "not in index|main|t|t_a|rowid = 2",
                           "not in index|main|t|t_a|rowid = 3", "no row|main|small|small_a|rowid = 4",
                           "no row|main|small|small_a|rowid = 5"}));
}

// Fault pinned: told "not indexed", a library read a WITHOUT ROWID table
// through the very index under check, and a broken index passed as sound.
TEST_P(TIndexCheckerTest, AWithoutRowIdTableIsReadThroughItsOwnKey)
{
    const QString fileName =
        MakeFile(QStringLiteral("wide.db"), QStringLiteral("create table w(k text primary key, v) without rowid;"
                                                           "insert into w values ('x', 1), ('y', 2), ('z', 3);"
                                                           "create index w_v on w(v) where v > 2;"));
    RewriteSchema(fileName, QStringLiteral("w_v"), QStringLiteral("create index w_v on w(v)"));
    auto database = Open(fileName);
    TIndexChecker checker(*database);
    checker.Execute();
    EXPECT_EQ(Describe(checker.Problems()),
              QStringList({"not in index|main|w|w_v|k = x", "not in index|main|w|w_v|k = y"}));
}

// Faults pinned: an index the engine reads only together with its table was
// compared, so a stale index on a generated column passed as sound; and a
// table whose name holds "index" was taken for an index read, so its indexes
// were never compared.
TEST_P(TIndexCheckerTest, ComparesOnlyWhereEachSideIsReadAlone)
{
    const QString fileName =
        MakeFile(QStringLiteral("sides.db"),
                 QStringLiteral("create table g(a, b as (a * 2)); insert into g(a) values (1), (2), (3);"
                                "create index g_b on g(b);"
                                "create table \"index log\"(a, name); %1"
                                "create index log_a on \"index log\"(a) where a > 1;")
                     .arg(Rows(QStringLiteral("\"index log\""), 3)));
    RewriteSchema(fileName, QStringLiteral("g"), QStringLiteral("CREATE TABLE g(a, b as (a * 3))"));
    RewriteSchema(fileName, QStringLiteral("log_a"), QStringLiteral("create index log_a on \"index log\"(a)"));
    auto database = Open(fileName);
    TIndexChecker checker(*database);
    checker.Execute();
    ASSERT_EQ(Describe(checker.Problems()),
              QStringList({"not checked|main|g|g_b|", "not in index|main|index log|log_a|rowid = 1"}));
    EXPECT_EQ(checker.Problems()[0].Reason, TUncheckedReason::urNotComparable);
}

// Fault pinned: an index whose pages are damaged was reported as one the check
// could not compare, which is no problem.
TEST_P(TIndexCheckerTest, AnIndexThatCannotBeReadIsDamage)
{
    const QString fileName = MakeFile(
        QStringLiteral("torn.db"),
        QStringLiteral("create table t(a, name); %1 create index t_a on t(a);").arg(Rows(QStringLiteral("t"), 5)));
    {
        TTestDatabase database(Driver(), fileName);
        ZeroPage(
            fileName,
            database.Rows(QStringLiteral("select rootpage from sqlite_master where name = 't_a'")).value(0).toInt());
    }
    auto database = Open(fileName);
    TIndexChecker checker(*database);
    checker.Execute();
    ASSERT_EQ(Describe(checker.Problems()), QStringList({"unreadable|main|t|t_a|"}));
    EXPECT_TRUE(checker.Problems()[0].Detail.contains(QStringLiteral("malformed")))
        << checker.Problems()[0].Detail.toStdString();
}

TEST_P(TIndexCheckerTest, ListsTheFirstDifferencesOfAnIndexAndSaysThereAreMore)
{
    const QString fileName = MakeFile(
        QStringLiteral("many.db"), QStringLiteral("create table t(a, name); %1 create index t_a on t(a) where a > 150;")
                                       .arg(Rows(QStringLiteral("t"), 160)));
    RewriteSchema(fileName, QStringLiteral("t_a"), QStringLiteral("create index t_a on t(a)"));
    auto database = Open(fileName);
    TIndexChecker checker(*database);
    checker.Execute();
    const TIndexProblems &problems = checker.Problems();
    ASSERT_EQ(problems.size(), 101);
    for (const TIndexProblem &problem : problems) {
        EXPECT_EQ(problem.Kind, TIndexProblemKind::ipkMissingFromIndex);
    }
    EXPECT_EQ(problems[99].Detail, QStringLiteral("rowid = 100"));
    EXPECT_EQ(problems[100].Detail, QStringLiteral("... and more; only the first 100 are listed for this index."));
}

TEST_P(TIndexCheckerTest, ReportsTheIndexesItCannotCompare)
{
    const QString fileName =
        MakeFile(QStringLiteral("unfit.db"),
                 QStringLiteral("create table hidden(rowid, _rowid_, oid, a); insert into hidden values (1, 2, 3, 4);"
                                "create index hidden_a on hidden(a);"
                                "create table capped(a, name); %1 create index capped_a on capped(a);"
                                "create table fits(a, name); %2 create index fits_a on fits(a);")
                     .arg(Rows(QStringLiteral("capped"), 5), Rows(QStringLiteral("fits"), 4)));
    auto database = Open(fileName);
    TIndexChecker checker(*database);
    checker.SetMaxTableRows(4);
    checker.Execute();
    ASSERT_EQ(Describe(checker.Problems()),
              QStringList({"not checked|main|hidden|hidden_a|", "not checked|main|capped|capped_a|"}));
    EXPECT_EQ(checker.Problems()[0].Detail,
              QStringLiteral("The table declares columns called rowid, _rowid_ and oid, so its row identity cannot "
                             "be named in SQL."));
    EXPECT_EQ(checker.Problems()[1].Detail, QStringLiteral("The table holds 5 rows; this check reads at most 4 in one "
                                                           "pass. Its indexes were left unchecked."));
}

TEST_P(TIndexCheckerTest, ComparesAnExpressionIndexThroughItsExpression)
{
    const QString fileName =
        MakeFile(QStringLiteral("expression.db"), QStringLiteral("create table t(a, name); %1"
                                                                 "create index t_lower on t(lower(name)) where a > 2;")
                                                      .arg(Rows(QStringLiteral("t"), 4)));
    RewriteSchema(fileName, QStringLiteral("t_lower"), QStringLiteral("create index t_lower on t(lower(name))"));
    auto database = Open(fileName);
    TIndexChecker checker(*database);
    checker.Execute();
    const QStringList found = Describe(checker.Problems());
    // Whether the planner answers an expression from the index alone depends on
    // the library; where it does not, the index is reported as not compared.
    if (found.size() == 1) {
        EXPECT_EQ(found, QStringList({"not checked|main|t|t_lower|"}));
        EXPECT_TRUE(checker.Problems()[0].Detail.startsWith(QStringLiteral("The engine will not read this index")));
    } else {
        EXPECT_EQ(found,
                  QStringList({"not in index|main|t|t_lower|rowid = 1", "not in index|main|t|t_lower|rowid = 2"}));
    }
}

// Names read from the file are quoted by the one routine: the index named a]b
// on the table named [x] is the one compared.
TEST_P(TIndexCheckerTest, ComparesIndexesWhoseNamesHoldQuoteCharacters)
{
    const QString fileName =
        MakeFile(QStringLiteral("names.db"),
                 QStringLiteral("create table \"[x]\"(a, name); %1 create index \"a]b\" on \"[x]\"(a) where a > 1;"
                                "create table x(a, name); %2 create index \"a\"\"b\" on x(a);")
                     .arg(Rows(QStringLiteral("\"[x]\""), 2), Rows(QStringLiteral("x"), 2)));
    RewriteSchema(fileName, QStringLiteral("a]b"), QStringLiteral("create index \"a]b\" on \"[x]\"(a)"));
    auto database = Open(fileName);
    TIndexChecker checker(*database);
    checker.Execute();
    EXPECT_EQ(Describe(checker.Problems()), QStringList({"not in index|main|[x]|a]b|rowid = 1"}));
}

TEST_P(TIndexCheckerTest, ACancelInterruptsTheComparisonInProgress)
{
    const QString fileName =
        MakeFile(QStringLiteral("long.db"), QStringLiteral("create table t(a, name); %1 create index t_a on t(a);"
                                                           "create index t_name on t(name);")
                                                .arg(Rows(QStringLiteral("t"), 20000)));
    auto database = Open(fileName);
    TIndexChecker checker(*database);
    int reports = 0;
    // The first report comes before the index (the newest is listed first); the
    // next from inside its comparison.
    checker.OnProgress = [&reports](TIndexChecker *, const QString &, int, int, bool &ACancel) {
        ACancel = ++reports == 2;
    };
    checker.Execute();
    EXPECT_TRUE(checker.Cancelled());
    EXPECT_EQ(reports, 2);
    ASSERT_EQ(Describe(checker.Problems()), QStringList({"not checked|main|t|t_name|"}));
    EXPECT_EQ(database->OnProgress() == nullptr, true);
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from t")), QStringLiteral("20000"))
        << "the connection is usable after the interruption";
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TIndexCheckerTest);
