// SPDX-License-Identifier: GPL-3.0-or-later
// The plan of real queries on each library: the nodes that matter with their
// notes, the findings (the same on both libraries wherever the plans mean the
// same), and every proposed CREATE INDEX checked against SQLite itself: applied
// to a copy of the database, the same query must then read through that index.
#include "browser/Tessaly.QueryPlan.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <QFile>

#include <functional>

namespace {

// Runs SQL through TQueryPlanBuilder, flattens the resulting tree and findings into plain strings,
// and compares those with the strings each case expects. The fixture sets up a main database with
// an attached one, and a proposed index is executed on a copy so that the shared schema stays as
// it was for the next case. The parameterised tests need a real SQLite library because the
// planner's choices are part of what they check. The last two tests need no database: they hand
// literal plan rows straight to the parsing functions in QueryPlan.
const char *KindName(TQueryPlanNodeKind AKind)
{
    static const char *const names[] = {"scan",     "search",      "automatic", "temp-b-tree",
                                        "subquery", "materialize", "compound",  "other"};
    // The enumerator's value is the array index, so the names must stay in the order of the enum,
    // and a new kind needs its name added here.
    return names[int(AKind)];
}

// "kind object [index] (note)" for each node, depth first.
QStringList NodeSummaries(const TQueryPlan &APlan)
{
    QStringList lines;
    // A std::function rather than auto, because the lambda calls itself through this name for the
    // children.
    std::function<void(const std::vector<std::unique_ptr<TQueryPlanNode>> &)> visit =
        [&](const std::vector<std::unique_ptr<TQueryPlanNode>> &ANodes) {
            for (const std::unique_ptr<TQueryPlanNode> &node : ANodes) {
                QString line = QString::fromUtf8(KindName(node->Kind));
                if (!node->ObjectName.isEmpty()) {
                    line += u' ' + node->ObjectName;
                }
                if (!node->IndexName.isEmpty()) {
                    line += QStringLiteral(" [") + node->IndexName + u']';
                }
                if (!node->Note.isEmpty()) {
                    line += QStringLiteral(" (") + node->Note + u')';
                }
                // The parent's line goes in before its children's. Depth leaves no trace in the
                // text, so a node that moves to another level without changing the order is not
                // noticed here.
                lines << line;
                visit(node->Children);
            }
        };
    for (const std::unique_ptr<TQueryPlanStatement> &statement : APlan.Statements()) {
        visit(statement->Roots);
    }
    return lines;
}

// One line per finding: its text, then " => " and the proposal when it has one.
QStringList FindingLines(const TQueryPlan &APlan)
{
    QStringList lines;
    for (const std::unique_ptr<TQueryPlanFinding> &finding : APlan.Findings()) {
        // The separator must match the one in Temporary, which builds the expected line with its
        // proposal as a single string.
        lines << (finding->SQL.isEmpty() ? finding->Text : finding->Text + QStringLiteral(" => ") + finding->SQL);
    }
    return lines;
}

// The expected texts in these helpers are compared in full, so a change in the wording of a
// finding must be made here too.
QString FullScan(const char *AName)
{
    return QStringLiteral("Full scan of \"%1\" -- every row is read. The right plan for a small table, or one the "
                          "query does not filter.")
        .arg(QString::fromUtf8(AName));
}

// The two forms differ in more than the ending: without a proposal the table's name stands in
// double quotes, with one it stands bare. A null AProposal chooses the first form.
QString Temporary(const char *AName, const char *AProposal = nullptr)
{
    if (!AProposal) {
        return QStringLiteral("SQLite built a temporary index on \"%1\" for this query, thrown away when the query "
                              "ends and rebuilt on every run.")
            .arg(QString::fromUtf8(AName));
    }
    // Both values go into one arg call, which fills the places in a single pass, so a percent sign
    // in a name or proposal is not taken for another place.
    return QStringLiteral("SQLite built a temporary index on %1 for this query, thrown away when the query ends and "
                          "rebuilt on every run. => %2")
        .arg(QString::fromUtf8(AName), QString::fromUtf8(AProposal));
}

QString Sorted(const char *ANote)
{
    return QStringLiteral("The result is sorted in a temporary b-tree (%1). An index on those columns would let "
                          "SQLite read them in order.")
        .arg(QString::fromUtf8(ANote));
}

const QString Correlated = QStringLiteral("A correlated subquery runs once for every row of the outer query.");

// Gives each test its own folder and databases, with a schema in which each table sets up one
// situation for the planner or for the proposals. Tests read through Explain and leave FDatabase's
// schema alone, and ExplainWithProposal is the one place where a proposal is run.
class TQueryPlanTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        const QString aux = FFolder.FilePath(QStringLiteral("aux.db"));
        {
            // The inner scope ends this connection before the file is attached to FDatabase.
            TDLSQLiteDatabase attached;
            attached.SetFileName(aux);
            attached.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
            attached.Execute(QStringLiteral("create table dup (a, b);"));
        }
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("main.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        // The index idx_k_a is on column b despite its name. It takes the name a proposal for k(a)
        // would get and leaves k.a without an index, so the proposal has to become idx_k_a_2. The
        // table u has an index on y and none on x, which lets one table serve both the indexed and
        // the unindexed cases.
        FDatabase.Execute(QStringLiteral("create table t (a, b, c);"
                                         "create table u (x, y);"
                                         "create index u_y on u (y);"
                                         "create table k (a, b);"
                                         "create index idx_k_a on k (b);"
                                         "create table dup (a, b);"
                                         "create table [my t] ([my a], b);"
                                         "create table [order] ([select], v);"
                                         "create table \"a\"\"b]c\" (\"d\"\"e\", f);"
                                         "create virtual table f using fts5 (z);"
                                         "create view grouped as select a, count(*) n from t group by a;"));
        // Now dup exists in main and in aux, which is what makes a proposal for it ambiguous.
        FDatabase.Attach(aux, QStringLiteral("aux"), {});
        // The plain CREATE TABLE must come first and puts its table in main. The temp table then
        // hides it from unqualified names, as SQLite looks in temp before main.
        FDatabase.Execute(QStringLiteral("create table shadowed (a); create temp table shadowed (a);"));
    }

    // The last argument is the line number given to the first line of the text.
    std::unique_ptr<TQueryPlan> Explain(const QString &ASQL) { return TQueryPlanBuilder::Build(FDatabase, ASQL, 1); }

    // Applies AProposal to a fresh copy of the main database and answers the plan
    // of AQuery there, with the name of the index the proposal made.
    std::unique_ptr<TQueryPlan> ExplainWithProposal(const QString &AProposal, const QString &AQuery,
                                                    QString &AIndexName)
    {
        // The counter gives each copy a new name, since QFile::copy refuses to overwrite an
        // existing file.
        const QString copy = FFolder.FilePath(QStringLiteral("scratch-%1.db").arg(++FScratchCount));
        // Only main.db is copied: the attached aux and the temp tables of FDatabase do not exist
        // in the copy, so queries that need them cannot be explained there.
        EXPECT_TRUE(QFile::copy(FFolder.FilePath(QStringLiteral("main.db")), copy));
        TDLSQLiteDatabase scratch;
        scratch.SetFileName(copy);
        scratch.SetConnected(true);
        // The new index is found by comparing the lists of names before and after the proposal
        // runs, which avoids parsing its SQL. If nothing was added, AIndexName stays as the caller
        // passed it.
        QStringList before;
        scratch.GetIndexNamesForDatabase(QStringLiteral("main"), before, true, false);
        scratch.Execute(AProposal);
        QStringList after;
        scratch.GetIndexNamesForDatabase(QStringLiteral("main"), after, true, false);
        for (const QString &name : after) {
            if (!before.contains(name)) {
                // The quotes come off because the name is later looked for in the plan, where
                // SQLite writes names bare.
                AIndexName = UnquoteIdentifier(name);
            }
        }
        // The local connection is gone once this returns, so callers may use only what the plan
        // itself holds.
        return TQueryPlanBuilder::Build(scratch, AQuery, 1);
    }

    // Declared before FDatabase and so destroyed after it: the connection goes while its folder
    // still exists.
    TempFolder FFolder;
    TDLSQLiteDatabase FDatabase;
    int FScratchCount = 0;
};

} // namespace

// Many cases use CROSS JOIN because SQLite then keeps the tables in the written order. With u
// outside and t inside, "t.a = u.x" is looked up in t once per row of u, and as t has no index
// SQLite builds one, which is the finding under test.
TEST_P(TQueryPlanTest, ReadsTheNodesAndFindingsOfEitherLibrary)
{
    // The oddly named table shows how proposals are built. For the table a"b]c and the column d"e,
    // characters that do not suit a plain name become underscores, giving idx_a_b_c_d_e. The
    // table's name contains a closing bracket, so it is written in double quotes with the inner
    // quote doubled, while the column's name fits in brackets.
    const struct {
        const char *Query;
        // Nodes the plan must hold, as NodeSummaries writes them.
        QStringList Nodes;
        // Every finding, in order.
        QStringList Findings;
        // The library the case is for; both when null.
        const char *Only = nullptr;
    } cases[] = {
        {"select * from t", {"scan t (full scan)"}, {FullScan("t")}},
        {"select * from u where y = 1", {"search u [u_y]"}, {}},
        {"select y from u", {"scan u [u_y] (covering index)"}, {}},
        {"select * from t order by b",
         {"scan t (full scan)", "temp-b-tree (ORDER BY)"},
         {FullScan("t"), Sorted("ORDER BY")}},
        {"select * from u cross join t where t.a = u.x",
         {"scan u (full scan)", "automatic t (temporary index)"},
         {FullScan("u"), Temporary("t", "CREATE INDEX [idx_t_a] ON [t]([a])")}},
        {"select * from u cross join t where t.a = u.x and t.b = u.y",
         {"automatic t (temporary index)"},
         {FullScan("u"), Temporary("t", "CREATE INDEX [idx_t_a_b]\r\nON [t](\r\n  [a], \r\n  [b])")}},
        // An alias, a schema prefix and a LEFT JOIN: the proposal names the table itself.
        {"select * from u cross join t as tt where tt.a = u.x",
         {"automatic tt (temporary index)"},
         {FullScan("u"), Temporary("tt", "CREATE INDEX [idx_t_a] ON [t]([a])")}},
        {"select * from u cross join main.t where t.a = u.x",
         {"automatic main.t (temporary index)"},
         {FullScan("u"), Temporary("main.t", "CREATE INDEX [idx_t_a] ON [t]([a])")}},
        {"select * from u left join t on t.a = u.x",
         {"automatic t (temporary index)"},
         {FullScan("u"), Temporary("t", "CREATE INDEX [idx_t_a] ON [t]([a])")}},
        // Names that need quotes, and a name an index already has.
        {"select * from u cross join [my t] m where m.[my a] = u.x",
         {"automatic m (temporary index)"},
         {FullScan("u"), Temporary("m", "CREATE INDEX [idx_my_t_my_a] ON [my t]([my a])")}},
        {"select * from u cross join [order] o where o.[select] = u.x",
         {"automatic o (temporary index)"},
         {FullScan("u"), Temporary("o", "CREATE INDEX [idx_order_select] ON [order]([select])")}},
        {"select * from u cross join \"a\"\"b]c\" q where q.\"d\"\"e\" = u.x",
         {"automatic q (temporary index)"},
         {FullScan("u"), Temporary("q", "CREATE INDEX [idx_a_b_c_d_e] ON \"a\"\"b]c\"([d\"e])")}},
        {"select * from u cross join k where k.a = u.x",
         {"automatic k (temporary index)"},
         {FullScan("u"), Temporary("k", "CREATE INDEX [idx_k_a_2] ON [k]([a])")}},
        // A table that aux has too, and a WITH table: no proposal.
        {"select * from u cross join dup where dup.a = u.x",
         {"automatic dup (temporary index)"},
         {FullScan("u"), Temporary("dup")}},
        // One alias for two tables: which one SQLite means is not known.
        {"select (select count(*) from k q where q.b = 1), * from u cross join t q where q.a = u.x",
         {"automatic q (temporary index)"},
         {FullScan("u"), Temporary("q")}},
        // An unqualified CREATE INDEX would find the temp table first.
        {"select * from u cross join main.shadowed s where s.a = u.x",
         {"automatic s (temporary index)"},
         {FullScan("u"), Temporary("s")}},
        {"with c as materialized (select a, b from t) select * from u cross join c where c.a = u.x",
         {"materialize c", "scan t (full scan)", "automatic c (temporary index)"},
         {FullScan("t"), FullScan("u"), Temporary("c")}},
        // Subqueries and WITH tables are scanned under their own names; no table is read there.
        {"select * from (select a from t limit 3) s cross join u where s.a = u.y",
         {"scan s (full scan)", "search u [u_y]"},
         {FullScan("t")}},
        {"with s as (select a from t limit 5) select * from s cross join u where s.a = u.y",
         {"scan s (full scan)"},
         {FullScan("t")}},
        // A view SQLite cannot flatten is named like a table but read as a subquery.
        {"select * from grouped", {"scan grouped (full scan)"}, {FullScan("t"), Sorted("GROUP BY")}},
        // A compound SELECT sorts for itself; only an ORDER BY the user wrote is a finding.
        {"select a from t union select x from u", {"scan t (full scan)"}, {FullScan("t"), FullScan("u")}},
        {"select a from t except select x from u", {"scan u (full scan)"}, {FullScan("t"), FullScan("u")}},
        {"select a from t union select x from u order by 1",
         {"compound", "temp-b-tree (ORDER BY)"},
         {FullScan("t"), Sorted("ORDER BY"), FullScan("u")}},
        {"select * from f where f match 'x'", {"scan f"}, {}},
        {"select * from json_each('[1]')", {"scan json_each"}, {}},
        {"select * from (values (1), (2)) v", {}, {}},
        {"select (select y from u where u.x = t.a), (select y from u where u.y = t.b + 1) from t",
         {"subquery (runs once per row)"},
         {FullScan("t"), Correlated, FullScan("u")}},
        // Older libraries run EXISTS once per row; newer ones join it with an automatic index.
        {"select * from t where exists (select 1 from u where u.x = t.a)",
         {"subquery (runs once per row)"},
         {FullScan("t"), Correlated, FullScan("u")},
         "system"},
        {"select * from t where exists (select 1 from u where u.x = t.a)",
         {"automatic u (temporary index)"},
         {FullScan("t"), Temporary("u", "CREATE INDEX [idx_u_x] ON [u]([x])")},
         "bundled"},
    };
    for (const auto &c : cases) {
        // The EXISTS query stands in the table twice with different expectations, and the
        // library's name picks the one that applies.
        if (c.Only && qstrcmp(c.Only, Library().Name) != 0) {
            continue;
        }
        SCOPED_TRACE(c.Query);
        const QString query = QString::fromUtf8(c.Query);
        const std::unique_ptr<TQueryPlan> plan = Explain(query);
        // A failure here leaves the whole test, so the cases after it do not run, whereas the
        // EXPECT checks below let the loop go on.
        ASSERT_TRUE(plan->HasPlan()) << plan->ErrorMessage().toStdString();
        const QStringList nodes = NodeSummaries(*plan);
        // Nodes beyond the listed ones are accepted, so an empty list checks nothing about the
        // nodes. The findings are compared as a whole.
        for (const QString &node : c.Nodes) {
            EXPECT_TRUE(nodes.contains(node)) << node.toStdString() << " not in\n" << nodes.join(u'\n').toStdString();
        }
        EXPECT_EQ(FindingLines(*plan), c.Findings) << plan->Text().toStdString();

        for (const std::unique_ptr<TQueryPlanFinding> &finding : plan->Findings()) {
            if (finding->SQL.isEmpty()) {
                continue;
            }
            SCOPED_TRACE(finding->SQL.toStdString());
            QString index;
            const std::unique_ptr<TQueryPlan> improved = ExplainWithProposal(finding->SQL, query, index);
            // An empty name means the proposal created no index. The search below would then look
            // for "[]" and fail with a less helpful message.
            ASSERT_FALSE(index.isEmpty());
            const QStringList after = NodeSummaries(*improved);
            // The brackets are part of the searched text, so idx_t_a does not match a node that
            // reads through idx_t_a_b.
            EXPECT_TRUE(std::any_of(after.cbegin(), after.cend(), [&](const QString &A) {
                return A.contains(u'[' + index + u']');
            })) << after.join(u'\n').toStdString();
            // Once the index exists, no proposal may be left. Findings without SQL may stay, such
            // as the full scan of u. One proposal is applied per copy, so this check suits cases
            // that expect at most one.
            EXPECT_FALSE(std::any_of(improved->Findings().cbegin(), improved->Findings().cend(),
                                     [&](const std::unique_ptr<TQueryPlanFinding> &A) { return !A->SQL.isEmpty(); }))
                << improved->Text().toStdString();
        }
    }
}

TEST_P(TQueryPlanTest, PrintsEveryStatementWithItsLineAndError)
{
    const std::unique_ptr<TQueryPlan> plan =
        TQueryPlanBuilder::Build(FDatabase,
                                 QStringLiteral("\n  select *\n  from t order by b;\n\n"
                                                "select * from nowhere;\n"
                                                "select a from t order by b"),
                                 10);
    ASSERT_EQ(plan->Statements().size(), 3u);
    EXPECT_EQ(plan->Statements()[0]->Line, 11);
    EXPECT_EQ(plan->Statements()[1]->Line, 14);
    EXPECT_EQ(plan->Statements()[2]->Line, 15);
    // One failed statement does not take the plan away from the others, yet its error is also the
    // error of the whole plan.
    EXPECT_TRUE(plan->HasPlan());
    const QString error = plan->Statements()[1]->ErrorMessage;
    EXPECT_TRUE(error.contains(QStringLiteral("no such table: nowhere"))) << error.toStdString();
    EXPECT_EQ(plan->ErrorMessage(), error);
    // The first and third statements each scan t and sort by b, which would make four findings.
    // Equal ones are merged, leaving two that keep the line of the first statement.
    ASSERT_EQ(plan->Findings().size(), 2u);
    EXPECT_EQ(plan->Findings()[0]->Line, 11);
    // A full scan is only a remark, since it can be the right plan, while the sort counts as a
    // warning.
    EXPECT_FALSE(plan->Findings()[0]->IsWarning());
    EXPECT_TRUE(plan->Findings()[1]->IsWarning());

    // With several statements, each gets a heading: the first line of its SQL, followed by " ..."
    // when more lines follow. The failed one shows its error where the rows of the plan would be,
    // and the merged findings come once at the end.
    QStringList expected = {QStringLiteral("select * ..."),
                            QStringLiteral("SCAN t"),
                            QStringLiteral("USE TEMP B-TREE FOR ORDER BY"),
                            QString(),
                            QStringLiteral("select * from nowhere;"),
                            error,
                            QString(),
                            QStringLiteral("select a from t order by b"),
                            QStringLiteral("SCAN t"),
                            QStringLiteral("USE TEMP B-TREE FOR ORDER BY"),
                            QString(),
                            QStringLiteral("Findings:"),
                            QStringLiteral("- ") + FullScan("t"),
                            QStringLiteral("- ") + Sorted("ORDER BY")};
    EXPECT_EQ(plan->Text(), expected.join(u'\n'));

    const std::unique_ptr<TQueryPlan> failed = Explain(QStringLiteral("select * from nowhere"));
    EXPECT_FALSE(failed->HasPlan());
    // With no plan at all, the text is the bare error, without a heading or a findings section.
    EXPECT_EQ(failed->Text(), failed->ErrorMessage());
}

TEST_P(TQueryPlanTest, IndentsChildrenAndProposalLines)
{
    const std::unique_ptr<TQueryPlan> plan =
        Explain(QStringLiteral("select * from u cross join t where t.a = u.x and t.b = u.y"));
    QStringList lines;
    plan->GetText(lines);
    // The comparison starts at the findings heading, so the rows of the plan above it do not
    // matter here. Each line of a proposal moves in by two spaces on top of its own indentation,
    // so "  [a], " becomes "    [a], " and keeps its trailing blank.
    EXPECT_EQ(lines.mid(lines.indexOf(QStringLiteral("Findings:"))),
              (QStringList{QStringLiteral("Findings:"), QStringLiteral("- ") + FullScan("u"),
                           QStringLiteral("- SQLite built a temporary index on t for this query, thrown away when "
                                          "the query ends and rebuilt on every run."),
                           QStringLiteral("  CREATE INDEX [idx_t_a_b]"), QStringLiteral("  ON [t]("),
                           QStringLiteral("    [a], "), QStringLiteral("    [b])")}));

    const std::unique_ptr<TQueryPlan> nested =
        Explain(QStringLiteral("select (select y from u where u.x = t.a) from t"));
    // Emptied first so that no line of the previous plan can take part in the next comparison.
    lines.clear();
    nested->GetText(lines);
    // A single statement gets no heading. The scan inside the subquery is indented by two spaces,
    // and the findings follow the order of the rows: t, the subquery, then u.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("SCAN t"), QStringLiteral("CORRELATED SCALAR SUBQUERY 1"),
                                  QStringLiteral("  SCAN u"), QString(), QStringLiteral("Findings:"),
                                  QStringLiteral("- ") + FullScan("t"), QStringLiteral("- ") + Correlated,
                                  QStringLiteral("- ") + FullScan("u")}));
}

// Supplies the libraries for the TEST_P cases above, which would not run without an instantiation.
// The tests below are plain TESTs and run once.
INSTANTIATE_SQLITE_LIBRARY_TEST(TQueryPlanTest);

// The order of the columns decides whether the proposed index is of use: a b-tree can seek on a
// run of equalities followed by one range.
TEST(QueryPlanConstraint, ReadsTheIndexedColumnsOfAnAutomaticIndex)
{
    // For "b<? AND a=? and c=?" the equalities a and c come first in their own order, then the
    // range b. Of two ranges only the first is kept, so "a>? AND b<?" gives a alone, and a
    // repeated column counts once. A term without a comparison, or unknown text after the
    // parenthesis, gives no columns at all rather than a partial list.
    const struct {
        const char *Detail;
        QStringList Columns;
    } cases[] = {
        {"SEARCH t USING AUTOMATIC COVERING INDEX (a=?)", {"a"}},
        {"SEARCH t USING AUTOMATIC COVERING INDEX (a=? AND b>?)", {"a", "b"}},
        {"SEARCH t USING AUTOMATIC COVERING INDEX (b<? AND a=? and c=?)", {"a", "c", "b"}},
        {"SEARCH t USING AUTOMATIC COVERING INDEX (a>? AND b<?)", {"a"}},
        {"SEARCH t USING AUTOMATIC COVERING INDEX (a=? AND a=?)", {"a"}},
        {"SEARCH t USING AUTOMATIC COVERING INDEX (a=?) LEFT-JOIN", {"a"}},
        {"SEARCH my t USING AUTOMATIC COVERING INDEX (my a=?)", {"my a"}},
        {"SEARCH t USING AUTOMATIC COVERING INDEX (a=? AND b)", {}},
        {"SEARCH t USING AUTOMATIC COVERING INDEX", {}},
        {"SEARCH t USING AUTOMATIC COVERING INDEX (a=?) x", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Detail);
        EXPECT_EQ(QueryPlan::ConstraintColumns(QString::fromUtf8(c.Detail)), c.Columns);
    }
}

// Rows as the libraries write them, older forms included.
TEST(QueryPlanClassify, ReadsKindObjectIndexAndNoteOfARow)
{
    // A row that starts with SEARCH becomes an automatic index when it says AUTOMATIC, and its
    // index name stays empty because such an index has none. An INTEGER PRIMARY KEY search has no
    // index name either. A scan of a virtual table gets no "full scan" note, although a plain scan
    // without an index does, and a trailing LEFT-JOIN is left out of both object and index.
    const struct {
        const char *Detail;
        TQueryPlanNodeKind Kind;
        const char *Object;
        const char *Index;
        const char *Note;
    } cases[] = {
        {"SCAN t", TQueryPlanNodeKind::pnkScan, "t", "", "full scan"},
        {"SCAN t LEFT-JOIN", TQueryPlanNodeKind::pnkScan, "t", "", "full scan"},
        {"SCAN t USING COVERING INDEX i LEFT-JOIN", TQueryPlanNodeKind::pnkScan, "t", "i", "covering index"},
        {"SCAN t USING INDEX i", TQueryPlanNodeKind::pnkScan, "t", "i", ""},
        {"SCAN f VIRTUAL TABLE INDEX 0:M1", TQueryPlanNodeKind::pnkScan, "f", "", ""},
        {"SCAN SUBQUERY 1", TQueryPlanNodeKind::pnkScan, "SUBQUERY 1", "", "full scan"},
        {"SEARCH t USING INDEX i (a=? AND b>?) LEFT-JOIN", TQueryPlanNodeKind::pnkSearch, "t", "i", ""},
        {"SEARCH main.t USING INTEGER PRIMARY KEY (rowid=?)", TQueryPlanNodeKind::pnkSearch, "main.t", "", ""},
        {"SEARCH u EXISTS USING AUTOMATIC PARTIAL COVERING INDEX (x=?)", TQueryPlanNodeKind::pnkAutomaticIndex, "u", "",
         "temporary index"},
        {"SEARCH SUBQUERY 2 USING AUTOMATIC COVERING INDEX (a=?)", TQueryPlanNodeKind::pnkAutomaticIndex, "SUBQUERY 2",
         "", "temporary index"},
        {"USE TEMP B-TREE FOR LAST 2 TERMS OF ORDER BY", TQueryPlanNodeKind::pnkTempBTree, "", "",
         "LAST 2 TERMS OF ORDER BY"},
        {"CORRELATED LIST SUBQUERY 3", TQueryPlanNodeKind::pnkSubquery, "", "", "runs once per row"},
        {"LEFT-MOST SUBQUERY", TQueryPlanNodeKind::pnkSubquery, "", "", ""},
        {"CO-ROUTINE (subquery-1)", TQueryPlanNodeKind::pnkMaterialize, "(subquery-1)", "", ""},
        {"MATERIALIZE c", TQueryPlanNodeKind::pnkMaterialize, "c", "", ""},
        {"UNION USING TEMP B-TREE", TQueryPlanNodeKind::pnkCompound, "", "", "temporary b-tree"},
        {"MERGE (UNION ALL)", TQueryPlanNodeKind::pnkCompound, "", "", ""},
        {"RIGHT-JOIN t", TQueryPlanNodeKind::pnkOther, "", "", ""},
        {"BLOOM FILTER ON t (a=?)", TQueryPlanNodeKind::pnkOther, "", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Detail);
        // A new node for each row, so that a field Classify leaves alone shows its default and not
        // the previous row's value. Only Detail is filled in, as everything checked below is
        // derived from it.
        TQueryPlanNode node;
        node.Detail = QString::fromUtf8(c.Detail);
        QueryPlan::Classify(node);
        // The names are compared instead of the enum values so that a failure prints words. One
        // side must be a std::string, since two const char pointers would be compared by address.
        EXPECT_EQ(KindName(node.Kind), std::string(KindName(c.Kind)));
        EXPECT_EQ(node.ObjectName, QString::fromUtf8(c.Object));
        EXPECT_EQ(node.IndexName, QString::fromUtf8(c.Index));
        EXPECT_EQ(node.Note, QString::fromUtf8(c.Note));
    }
}
