// SPDX-License-Identifier: GPL-3.0-or-later
// The recover engine over real files damaged from fixed seeds: it reaches at
// least what the repair reaches and more where SQL cannot go, every row it
// brings is an original row, a schema text that would reach outside the file
// runs nothing and keeps the outcome from "successful", and in place the
// original is kept. A library without the recover extension is refused.
#include "maintenance/Korrin.SQLite3.Recover.h"
#include "maintenance/Korrin.SQLite3.Repair.h"
#include "DamagedFiles.h"
#include "MaintenanceTestPaths.h"
#include "MaintenanceTesting.h"

#include "system/Korrin.System.Exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <functional>
#include <random>

namespace {

class TSQLiteRecoverTest : public TMaintenanceTest {
protected:
    QStringList Recover(const QString &ASource, const QString &ADest, bool AInPlace = false)
    {
        FLog.clear();
        FRecover.Callback = [this](const QString &AText, bool &AContinue) {
            if (AText.startsWith(u'\b') && !FLog.isEmpty()) {
                FLog.last() = AText.mid(1);
            } else if (!FLog.isEmpty() && FLog.last() == QLatin1String(" ")) {
                FLog.last() = AText;
            } else {
                FLog << AText;
            }
            AContinue = FStopAt.isEmpty() || !AText.startsWith(FStopAt);
        };
        FRecover.SQLiteRecover(&Driver(), ASource, ADest, {}, AInPlace);
        return FLog;
    }
    QString Path(const char *AName) const { return FFolder.FilePath(QString::fromLatin1(AName)); }
    // The rows of t a recovered file holds, with those of orphaned pages, which keep their column values.
    QStringList RecoveredRows(const QString &AFileName) const
    {
        QStringList rows = Rows(AFileName, QStringLiteral("select * from t order by id"));
        if (!Rows(AFileName, QStringLiteral("select name from sqlite_master where name = 'lost_and_found'"))
                 .isEmpty()) {
            for (const QString &row :
                 Rows(AFileName, QStringLiteral("select id, c0, c1, c2, c3 from lost_and_found where nfield = 4"))) {
                const QStringList fields = row.split(u'|');
                rows << QStringList(
                            {fields[0].isEmpty() || fields[0] == QLatin1String("<null>") ? fields[1] : fields[0],
                             fields[2], fields[3], fields[4]})
                            .join(u'|');
            }
        }
        rows.removeDuplicates();
        return rows;
    }
    // sqlite3 damaged.db .recover | sqlite3 new.db, as a user runs it.
    static bool ShellRecover(const QString &ASource, const QString &ADest)
    {
        QProcess reader;
        QProcess writer;
        reader.setStandardOutputProcess(&writer);
        reader.start(MaintenanceTestPaths::SQLiteShell(), {ASource, QStringLiteral(".recover")});
        writer.start(MaintenanceTestPaths::SQLiteShell(), {ADest});
        return reader.waitForFinished(-1) && writer.waitForFinished(-1) && writer.exitCode() == 0;
    }
    QStringList Rows(const QString &AFileName, const QString &ASQL) const
    {
        TTestDatabase database(Driver(), AFileName);
        return database.Rows(ASQL);
    }
    void SetUp() override
    {
        TMaintenanceTest::SetUp();
        if (!Library().Recover) {
            GTEST_SKIP() << "no recover extension in this library";
        }
    }

    TSQLiteRecover FRecover;
    QStringList FLog;
    QString FStopAt;
};

// The library case without the recover extension.
class TSQLiteRecoverWithoutExtensionTest : public TMaintenanceTest {};

} // namespace

TEST_P(TSQLiteRecoverWithoutExtensionTest, IsRefusedWithItsReason)
{
    if (Library().Recover) {
        GTEST_SKIP() << "this library has the recover extension";
    }
    const QString source = FFolder.FilePath(QStringLiteral("a.db"));
    DamagedFiles::Make(Driver(), source, QStringLiteral("create table t(a);"));
    TSQLiteRecover recover;
    try {
        recover.SQLiteRecover(&Driver(), source, FFolder.FilePath(QStringLiteral("b.db")), {}, false);
        FAIL() << "the recovery ran";
    } catch (const ECustomException &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("This SQLite library was built without the recover extension."));
    }
    EXPECT_FALSE(QFileInfo::exists(FFolder.FilePath(QStringLiteral("b.db"))));
}

TEST_P(TSQLiteRecoverTest, ReachesWhatTheRepairReachesAndMoreWhereSQLCannotGo)
{
    const QString original = Path("original.db");
    DamagedFiles::Make(Driver(), original,
                       QStringLiteral("create table before(a); insert into before values (1), (2);") +
                           DamagedFiles::RowsScript(20000, 3));
    const QStringList originalRows = Rows(original, QStringLiteral("select * from t order by id"));
    QList<int> leaves = DamagedFiles::PagesOf(Driver(), original, QStringLiteral("t"), QStringLiteral("leaf"));
    const QList<int> interior =
        DamagedFiles::PagesOf(Driver(), original, QStringLiteral("t"), QStringLiteral("internal"));
    ASSERT_GE(interior.size(), 3);
    std::mt19937 random(17);
    std::shuffle(leaves.begin(), leaves.end(), random);
    const struct {
        const char *Name;
        std::function<void(const QString &)> Damage;
        // Rows on the leaves the damage destroyed; the rest is there to be read.
        int Lost;
        bool RepairReads;
    } cases[] = {
        {"healthy", [](const QString &) {}, 0, true},
        {"three leaves",
         [&](const QString &AFileName) {
             for (int page : leaves.mid(0, 3)) {
                 DamagedFiles::OverwritePage(AFileName, page);
             }
         },
         DamagedFiles::RowsUnder(Driver(), original, QStringLiteral("t"), leaves[0]) +
             DamagedFiles::RowsUnder(Driver(), original, QStringLiteral("t"), leaves[1]) +
             DamagedFiles::RowsUnder(Driver(), original, QStringLiteral("t"), leaves[2]),
         true},
        {"interior page", [&](const QString &AFileName) { DamagedFiles::OverwritePage(AFileName, interior[1]); }, 0,
         true},
        // The schema's page, its file header kept: no SQL reads the file, the page reader all of t.
        {"schema page",
         [](const QString &AFileName) {
             QFile file(AFileName);
             if (file.open(QIODevice::ReadWrite) && file.seek(100)) {
                 file.write(QByteArray(DamagedFiles::PageSize - 100, '\0'));
             }
         },
         0, false},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        const QString source = Path("damaged.db");
        const QString dest = Path("recovered.db");
        const QString repaired = Path("repaired.db");
        for (const QString &name : {source, dest, repaired}) {
            QFile::remove(name);
        }
        ASSERT_TRUE(QFile::copy(original, source));
        test.Damage(source);
        FRecover.LostAndFound = QStringLiteral("lost_and_found");
        const QStringList log = Recover(source, dest);

        const QStringList rows = RecoveredRows(dest);
        const auto same = [&](const QStringList &ARows) {
            int count = 0;
            for (const QString &row : ARows) {
                const int id = row.section(u'|', 0, 0).toInt();
                count += id >= 1 && id <= originalRows.size() && originalRows[id - 1] == row ? 1 : 0;
            }
            return count;
        };
        EXPECT_EQ(same(rows), originalRows.size() - test.Lost) << log.join(u'\n').toStdString();
        if (!MaintenanceTestPaths::SQLiteShell().isEmpty()) {
            const QString shellDest = Path("shell.db");
            QFile::remove(shellDest);
            ASSERT_TRUE(ShellRecover(source, shellDest));
            EXPECT_GE(same(rows), same(RecoveredRows(shellDest)));
        }
        if (test.RepairReads) {
            TSQLiteRepair repair;
            repair.SQLiteRepair(&Driver(), source, repaired, {}, false);
            EXPECT_GE(rows.size(), Rows(repaired, QStringLiteral("select count(*) from t")).value(0).toInt());
        }
        if (QLatin1String(test.Name) == QLatin1String("healthy")) {
            EXPECT_EQ(log.last(), QStringLiteral("Recovery successful!"));
            EXPECT_EQ(Rows(dest, QStringLiteral("select * from before")), QStringList({"1", "2"}));
        }
    }
}

TEST_P(TSQLiteRecoverTest, SchemaTextThatWouldReachOutsideTheFileRunsNothing)
{
    const QString source = Path("hostile.db");
    DamagedFiles::Make(Driver(), source, QStringLiteral("create table t(a); insert into t values (1);"));
    const QString evil = Path("evil.db");
    RewriteSchema(source, QStringLiteral("t"),
                  QStringLiteral("CREATE TABLE t(a); ATTACH '%1' AS e; CREATE TABLE e.x(a)").arg(evil));
    const QStringList log = Recover(source, Path("hostile-recovered.db"));

    EXPECT_FALSE(QFileInfo::exists(evil));
    // Refused where it ran: in the new file, or inside the extension, which then reports an error.
    EXPECT_TRUE(FRecover.Failed() > 0 || !FRecover.ErrorMessage().isEmpty());
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("Recovery finished with problems: "))) << log.last().toStdString();
}

// Fault pinned: the connections of a recovery, the extension's own among them,
// lacked the user's collations and extensions, so a table in an extension's
// collation was dropped whole.
TEST_P(TSQLiteRecoverTest, TheUsersCollationsAndExtensionsReachEveryConnection)
{
    const QString source = MakeFileNeedingTheUsersConnection(QStringLiteral("user.db"));
    FRecover.Traits = TConnectionTraits::Of(*OpenAsTheUser(source));
    const QString dest = Path("user-recovered.db");
    const QStringList log = Recover(source, dest);
    EXPECT_EQ(FRecover.Failed(), 0) << log.join(u'\n').toStdString();
    EXPECT_EQ(ReadAsTheUser(dest), ReadAsTheUser(source));
}

TEST_P(TSQLiteRecoverTest, InPlaceKeepsTheOriginalAndAStopLeavesTheSourceAsItWas)
{
    const QString source = Path("place.db");
    DamagedFiles::Make(Driver(), source, DamagedFiles::RowsScript(5000, 6));
    DamagedFiles::ZeroLeaves(Driver(), source, QStringLiteral("t"), 1, 2);
    const QByteArray bytes = [&] {
        QFile file(source);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    int before = 0;
    int after = 0;
    FRecover.BeforeRecover = [&] {
        ++before;
        return true;
    };
    FRecover.AfterRecover = [&] { ++after; };
    FStopAt = QStringLiteral("Recovering ");
    QStringList log = Recover(source, QString(), true);
    FStopAt.clear();
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("Recovery was stopped, so the database has been left as it was."));
    EXPECT_EQ(before, 0);
    QFile unchanged(source);
    ASSERT_TRUE(unchanged.open(QIODevice::ReadOnly));
    EXPECT_EQ(unchanged.readAll(), bytes);

    log = Recover(source, QString(), true);
    EXPECT_EQ(log.last(), QStringLiteral("Recovery successful!")) << log.join(u'\n').toStdString();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(FRecover.BackupFileName(), source + QStringLiteral(".bak"));
    QFile kept(FRecover.BackupFileName());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bytes);
    EXPECT_EQ(Rows(source, QStringLiteral("pragma integrity_check")), QStringList{"ok"});
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLiteRecoverTest);
INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLiteRecoverWithoutExtensionTest);
