// SPDX-License-Identifier: GPL-3.0-or-later
// The dependency scanner and map against what SQLite reports while it
// compiles views, triggers and statements, once per library.
#include "schema/Korrin.SQLite3.Dependencies.h"

#include "schema/ChangeScriptFixture.h"

#include "support/QtPrinters.h"
#include "system/Korrin.System.Collections.h"

#include <gtest/gtest.h>

namespace {

const char *const Script = R"sql(
CREATE TABLE t(a INTEGER, b TEXT, c TEXT);
CREATE TABLE log(what TEXT);
CREATE VIEW v AS SELECT a, b, a + 1 AS a1 FROM t;
CREATE VIEW vv AS SELECT a1 FROM v;
CREATE TRIGGER t_log AFTER UPDATE OF c ON t BEGIN INSERT INTO log VALUES (new.c); END;
CREATE TABLE gone(x);
CREATE VIEW broken AS SELECT x FROM gone;
DROP TABLE gone;
CREATE TABLE aux.at(k TEXT, m TEXT);
CREATE VIEW aux.av AS SELECT m FROM at;
)sql";

QStringList Entries(const TSQLiteDependencyScanner &AScanner)
{
    QStringList entries;
    for (int i = 0; i < AScanner.Count(); ++i) {
        const TSQLiteDependency &entry = AScanner.Items(i);
        entries << QStringLiteral("%1 %2.%3 @%4").arg(entry.ActionCode).arg(entry.Name, entry.Detail, entry.Context);
    }
    return entries;
}

QStringList Users(const QList<TSQLiteUsage> &AUsages)
{
    QStringList users;
    for (const TSQLiteUsage &usage : AUsages) {
        users << (usage.Kind == TSQLiteUsageKind::ukView ? QStringLiteral("view ") : QStringLiteral("trigger ")) +
                     usage.Name + QStringLiteral(" ") + usage.Column;
    }
    return users;
}

// Takes the authorizer entry point away from the loaded library for one scope.
class TWithoutAuthorizer {
public:
    explicit TWithoutAuthorizer(TSQLite3Driver &ADriver)
        : FDriver(ADriver), FSaved(std::exchange(ADriver.sqlite3_set_authorizer, nullptr))
    {
    }
    ~TWithoutAuthorizer() { FDriver.sqlite3_set_authorizer = FSaved; }

private:
    TSQLite3Driver &FDriver;
    decltype(TSQLite3Driver::sqlite3_set_authorizer) FSaved;
};

} // namespace

class TSQLiteDependencyScannerTest : public TChangeScriptTest {};

TEST_P(TSQLiteDependencyScannerTest, RecordsWhatTheLibraryResolves)
{
    Setup(QString::fromUtf8(Script));
    TSQLiteDependencyScanner scanner(&FDatabase);
    ASSERT_TRUE(scanner.Available());

    // A view's reads of its table carry the view as their context; the probe's
    // own reads of the view carry none.
    ASSERT_TRUE(scanner.ScanView(QString(), QStringLiteral("v")));
    EXPECT_TRUE(scanner.Succeeded());
    QStringList reads;
    for (const QString &entry : Entries(scanner)) {
        if (entry.startsWith(QLatin1String("20 "))) {
            reads << entry;
        }
    }
    EXPECT_EQ(reads, (QStringList{"20 t.a @v", "20 t.b @v", "20 t.a @v", "20 v.a @", "20 v.b @", "20 v.a1 @"}));
    QStringList columns;
    scanner.GetColumnNames(QStringLiteral("T"), columns);
    EXPECT_EQ(columns, (QStringList{"a", "b"}));
    QStringList tables;
    scanner.GetTableNames(tables);
    EXPECT_EQ(tables, (QStringList{"t", "v"}));

    // A broken view: the scan fails with the library's message and keeps nothing.
    EXPECT_FALSE(scanner.ScanView(QString(), QStringLiteral("broken")));
    EXPECT_FALSE(scanner.Succeeded());
    EXPECT_EQ(scanner.Count(), 0);
    EXPECT_TRUE(scanner.ErrorMessage().contains(QLatin1String("no such table")))
        << scanner.ErrorMessage().toStdString();

    // The schema table and the library's own functions are internal.
    ASSERT_TRUE(scanner.ScanStatement(QStringLiteral("ALTER TABLE t RENAME TO t2")));
    const int visible = scanner.Count();
    QStringList functions;
    scanner.GetFunctionNames(functions);
    EXPECT_FALSE(functions.join(u' ').contains(QLatin1String("sqlite_rename"))) << functions.join(u' ').toStdString();
    EXPECT_EQ(Entries(scanner).filter(QStringLiteral("sqlite_master")), QStringList());
    scanner.SetIncludeInternals(true);
    EXPECT_GT(scanner.Count(), visible);
    functions.clear();
    scanner.GetFunctionNames(functions);
    EXPECT_TRUE(functions.join(u' ').contains(QLatin1String("sqlite_rename"))) << functions.join(u' ').toStdString();
    EXPECT_THROW(scanner.Items(scanner.Count()), EListError);

    // Calls that arrive outside a scan are not the scanner's.
    scanner.Record(20, "t", "a", "main", nullptr);
    EXPECT_EQ(Entries(scanner).filter(QStringLiteral("20 t.a")).size(), 0);
}

TEST_P(TSQLiteDependencyScannerTest, MapsViewsAndTriggersOfOneSchema)
{
    Setup(QString::fromUtf8(Script));
    TSQLiteDependencyMap map(&FDatabase);
    ASSERT_TRUE(map.Build(QStringLiteral("main")));
    EXPECT_TRUE(map.Built());
    EXPECT_EQ(map.Unresolved(), QStringList{"broken"});
    // Each user once; the outer view's reads of t count as the inner view's.
    EXPECT_EQ(Users(map.UsersOfColumn(QStringLiteral("t"), QStringLiteral("a"))), QStringList{"view v a"});
    EXPECT_EQ(Users(map.UsersOfColumn(QStringLiteral("T"), QStringLiteral("C"))), QStringList{"trigger t_log c"});
    // The trigger writes log; the probes' own reads of t are no usages.
    EXPECT_EQ(Users(map.UsersOfTable(QStringLiteral("log"))), QStringList{"trigger t_log "});
    EXPECT_EQ(Users(map.UsersOfTable(QStringLiteral("t"))), (QStringList{"view v ", "trigger t_log "}));

    // An attached schema is mapped on its own.
    TSQLiteDependencyMap aux(&FDatabase);
    ASSERT_TRUE(aux.Build(QStringLiteral("aux")));
    EXPECT_EQ(Users(aux.UsersOfColumn(QStringLiteral("at"), QStringLiteral("m"))), QStringList{"view av m"});
    EXPECT_EQ(Users(aux.UsersOfColumn(QStringLiteral("at"), QStringLiteral("k"))), QStringList());
}

TEST_P(TSQLiteDependencyScannerTest, WithoutAnAuthorizerNothingIsScanned)
{
    Setup(QString::fromUtf8(Script));
    const TWithoutAuthorizer without(Driver());
    TSQLiteDependencyScanner scanner(&FDatabase);
    EXPECT_FALSE(scanner.Available());
    EXPECT_FALSE(scanner.ScanView(QString(), QStringLiteral("v")));
    EXPECT_EQ(scanner.ErrorMessage(), QStringLiteral("This SQLite library was built without sqlite3_set_authorizer, so "
                                                     "it cannot say what a statement depends on."));
    TSQLiteDependencyMap map(&FDatabase);
    EXPECT_FALSE(map.Build(QStringLiteral("main")));
    EXPECT_FALSE(map.Built());
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLiteDependencyScannerTest);
