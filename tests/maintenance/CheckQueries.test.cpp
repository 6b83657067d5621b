// SPDX-License-Identifier: GPL-3.0-or-later
// The checkers' reads: rows handed over while the statement is on them, and
// SQL built from what a file holds refused when it is more than one reading
// statement.
#include "maintenance/CheckQueries.h"
#include "MaintenanceTesting.h"

#include "system/Korrin.System.Exceptions.h"

namespace {

// Checks CheckQueries against small databases that each test makes from a script and opens through
// the base fixture. The first test covers what arrives at a reader and how it stops the read; the
// second feeds in SQL that must be refused, then asks the database itself whether anything ran.
class TCheckQueriesTest : public TMaintenanceTest {};

} // namespace

TEST_P(TCheckQueriesTest, HandsOverRowsUntilTheReaderHasEnough)
{
    auto database = Open(MakeFile(QStringLiteral("rows.db"),
                                  QStringLiteral("create table t(a, b); insert into t values (1, 'x'), (2, null), "
                                                 "(3, 'z');")));
    QStringList columns;
    QList<QStringList> rows;
    CheckQueries::ForEachRow(
        *database, QStringLiteral("select a, b from t order by a;"),
        [&rows](const QStringList &AValues) {
            rows << AValues;
            // False ends the read. After the first row 1 < 2 asks for more, after the second 2 < 2
            // does not, so the row (3, 'z') must never arrive.
            return rows.size() < 2;
        },
        &columns);
    EXPECT_EQ(columns, QStringList({"a", "b"}));
    ASSERT_EQ(rows.size(), 2);
    // The null in b is handed over as an empty string.
    EXPECT_EQ(rows[1], QStringList({"2", ""}));
    EXPECT_EQ(CheckQueries::FirstColumn(*database, QStringLiteral("pragma table_info(t)")).size(), 2);
}

TEST_P(TCheckQueriesTest, RefusesATailAndAStatementThatWrites)
{
    const QString fileName = MakeFile(QStringLiteral("refuse.db"), QStringLiteral("create table t(a);"));
    auto database = Open(fileName);
    // The first two hide a write behind a select. The last two are single statements that give
    // rows as a select does and still write, so giving rows is not enough to be accepted.
    const char *const refused[] = {
        "select a from t; delete from t",
        "select a from t where a = 1; drop table t;",
        "delete from t returning a",
        "insert into t values (1) returning a",
    };
    for (const char *sql : refused) {
        SCOPED_TRACE(sql);
        bool called = false;
        EXPECT_THROW(CheckQueries::ForEachRow(*database, QString::fromUtf8(sql),
                                              [&called](const QStringList &) {
                                                  called = true;
                                                  return true;
                                              }),
                     ECustomException);
        // This bites on the insert, which would hand over a row if it ran; the selects find t
        // empty anyway.
        EXPECT_FALSE(called);
    }
    // One schema entry means that the drop did not run, and the empty t below that the insert did
    // not.
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from sqlite_master")), QStringLiteral("1"));
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from t")), QStringLiteral("0"));
    // Blanks and semicolons after the statement are no tail.
    EXPECT_EQ(CheckQueries::FirstColumn(*database, QStringLiteral("select 1 ;  ;\n")), QStringList({"1"}));
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TCheckQueriesTest);
