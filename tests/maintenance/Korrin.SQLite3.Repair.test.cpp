// SPDX-License-Identifier: GPL-3.0-or-later
// The repair engine over real files, healthy and damaged from fixed seeds:
// what could be read arrives whole and unchanged, what could not is counted,
// a schema text that would reach outside the file runs nothing, and a repair
// in place swaps the files only when nothing else holds the source, keeping
// the original beside it.
#include "maintenance/Korrin.SQLite3.Repair.h"
#include "DamagedFiles.h"
#include "MaintenanceTesting.h"

#include "system/Korrin.System.Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <random>

namespace {

class TSQLiteRepairTest : public TMaintenanceTest {
protected:
    // Runs a repair; its log, one line a text (progress texts replace the line before).
    QStringList Repair(const QString &ASource, const QString &ADest, bool AInPlace = false)
    {
        FLog.clear();
        FRepair.Callback = [this](const QString &AText, bool &AContinue) {
            if (AText.startsWith(u'\b') && !FLog.isEmpty()) {
                FLog.last() = AText.mid(1);
            } else if (!FLog.isEmpty() && FLog.last() == QLatin1String(" ")) {
                FLog.last() = AText;
            } else {
                FLog << AText;
            }
            AContinue = !FStopAt.isEmpty() ? !AText.startsWith(FStopAt) : true;
        };
        FRepair.PreserveRowID = true;
        FRepair.SQLiteRepair(&Driver(), ASource, ADest, {}, AInPlace);
        return FLog;
    }
    QString Path(const char *AName) const { return FFolder.FilePath(QString::fromLatin1(AName)); }
    QStringList Rows(const QString &AFileName, const QString &ASQL) const
    {
        TTestDatabase database(Driver(), AFileName);
        return database.Rows(ASQL);
    }
    static QByteArray Bytes(const QString &AFileName)
    {
        QFile file(AFileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TSQLiteRepair FRepair;
    QStringList FLog;
    QString FStopAt;
};

} // namespace

TEST_P(TSQLiteRepairTest, AHealthyDatabaseArrivesWithEveryObjectRowAndSetting)
{
    const QString source = Path("healthy.db");
    DamagedFiles::Make(
        Driver(), source,
        DamagedFiles::RowsScript(3000, 7) +
            QStringLiteral(
                "create table \"x\"\"y\"(id integer primary key autoincrement, v, g as (v * 2), s as (v || 'x') "
                "stored);"
                "insert into \"x\"\"y\"(v) values (1), (2), (3); delete from \"x\"\"y\" where v = 3;"
                "create table w(k text primary key, v) without rowid; insert into w values ('b', x''), ('a', null);"
                "create index t_a on t(a); create view v_t as select id, a from t where a > 0;"
                "create table log(n); create trigger t_ins after insert on t begin insert into log values (new.id); "
                "end;"
                "create virtual table f using fts5(body); insert into f values ('one two'), ('three');"
                "pragma user_version = 42; pragma application_id = 1234;"));
    const QString dest = Path("healthy-repaired.db");
    const QStringList log = Repair(source, dest);

    EXPECT_EQ(log.last(), QStringLiteral("Repair successful!")) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Records copied: 3000, skipped: 0")));
    EXPECT_TRUE(log.contains(QStringLiteral("Virtual tables: f"))) << log.join(u'\n').toStdString();
    EXPECT_EQ(FRepair.SkippedRecords(), 0);
    EXPECT_EQ(FRepair.FailedObjects(), 0);
    const char *const queries[] = {
        "select type, name, tbl_name, sql from sqlite_master order by name",
        "select * from t order by id",
        "select id, v, g, s from \"x\"\"y\" order by id",
        "select * from sqlite_sequence",
        "select k, quote(v) from w",
        "select count(*) from log",
        "select rowid, body from f where f match 'two OR three'",
        "pragma user_version",
        "pragma application_id",
        "pragma integrity_check",
    };
    for (const char *query : queries) {
        EXPECT_EQ(Rows(dest, QString::fromLatin1(query)), Rows(source, QString::fromLatin1(query))) << query;
    }
    // The sequence beyond the rows left: the deleted row's id is not handed out again.
    EXPECT_EQ(Rows(dest, QStringLiteral("select seq from sqlite_sequence where name = 'x\"y'")), QStringList{"3"});
    if (!DamagedFiles::Shell().isEmpty()) {
        // Tables only: the full-text index's own pages are laid out by its inserts.
        const QString hash = QStringLiteral(".sha3sum\n");
        EXPECT_EQ(DamagedFiles::RunShell(dest, hash), DamagedFiles::RunShell(source, hash));
    }
}

TEST_P(TSQLiteRepairTest, DamagedPagesCostTheRowsTheyHeldAndNoMore)
{
    const QString original = Path("original.db");
    DamagedFiles::Make(Driver(), original,
                       QStringLiteral("create table before(a); insert into before values (1), (2);") +
                           DamagedFiles::RowsScript(20000, 3));
    const QStringList originalRows = Rows(original, QStringLiteral("select * from t order by id"));
    QList<int> leaves = DamagedFiles::PagesOf(Driver(), original, QStringLiteral("t"), QStringLiteral("leaf"));
    const QList<int> interior =
        DamagedFiles::PagesOf(Driver(), original, QStringLiteral("t"), QStringLiteral("internal"));
    ASSERT_GE(interior.size(), 3) << "a tree three levels deep";
    std::mt19937 random(11);
    std::shuffle(leaves.begin(), leaves.end(), random);
    // The pages each case zeroes: leaves chosen by the seed, the first leaf
    // and the last one, an interior page below the root.
    // The last leaf's rows are past every key a read can start from: the
    // repair counts them as one.
    const struct {
        const char *Name;
        QList<int> Pages;
        bool TailLost;
    } cases[] = {
        {"three leaves", leaves.mid(0, 3), false},
        {"first and last leaves",
         {*std::min_element(leaves.begin(), leaves.end()), *std::max_element(leaves.begin(), leaves.end())},
         true},
        {"interior page", {interior[1 + int(random() % (interior.size() - 1))]}, false},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        int lost = 0;
        for (int page : test.Pages) {
            lost += DamagedFiles::RowsUnder(Driver(), original, QStringLiteral("t"), page);
        }
        ASSERT_GT(lost, 0);
        const QString source = Path("damaged.db");
        const QString dest = Path("damaged-repaired.db");
        QFile::remove(source);
        QFile::remove(dest);
        ASSERT_TRUE(QFile::copy(original, source));
        for (int page : test.Pages) {
            DamagedFiles::OverwritePage(source, page);
        }
        const QStringList log = Repair(source, dest);

        const QStringList rows = Rows(dest, QStringLiteral("select * from t order by id"));
        EXPECT_EQ(rows.size(), originalRows.size() - lost);
        // Every row that arrived is the original row with that id.
        int same = 0;
        for (const QString &row : rows) {
            const int id = row.section(u'|', 0, 0).toInt();
            ASSERT_TRUE(id >= 1 && id <= originalRows.size());
            same += originalRows[id - 1] == row ? 1 : 0;
        }
        EXPECT_EQ(same, rows.size());
        EXPECT_EQ(Rows(dest, QStringLiteral("select * from before")), QStringList({"1", "2"}));
        EXPECT_EQ(Rows(dest, QStringLiteral("pragma integrity_check")), QStringList{"ok"});
        const int counted =
            test.TailLost
                ? lost - DamagedFiles::RowsUnder(Driver(), original, QStringLiteral("t"), test.Pages.last()) + 1
                : lost;
        EXPECT_EQ(FRepair.SkippedRecords(), counted);
        EXPECT_EQ(log.last(), QStringLiteral("Repair finished with problems: %1 record(s) skipped, 0 object(s) not "
                                             "copied.")
                                  .arg(counted));
    }
}

TEST_P(TSQLiteRepairTest, AFileSQLCannotReadFailsAndPointsToRecover)
{
    const struct {
        const char *Name;
        std::function<void(const QString &)> Damage;
    } cases[] = {
        {"page 1 overwritten", [](const QString &AFileName) { DamagedFiles::OverwritePage(AFileName, 1, '\x5a'); }},
        {"truncated",
         [](const QString &AFileName) {
             QFile file(AFileName);
             file.resize(file.size() / 2 / DamagedFiles::PageSize * DamagedFiles::PageSize);
         }},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        const QString source = Path("unreadable.db");
        QFile::remove(source);
        DamagedFiles::Make(Driver(), source, DamagedFiles::RowsScript(2000, 5));
        test.Damage(source);
        const QByteArray bytes = Bytes(source);
        const QString dest = Path("unreadable-repaired.db");
        try {
            Repair(source, dest);
            ADD_FAILURE() << "the repair went through";
        } catch (const ECustomException &error) {
            EXPECT_TRUE(error.Message().contains(QStringLiteral("Recover"))) << error.Message().toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(dest));
        EXPECT_EQ(Bytes(source), bytes);
    }
}

TEST_P(TSQLiteRepairTest, SchemaTextThatWouldReachOutsideTheFileRunsNothing)
{
    const QString source = Path("hostile.db");
    DamagedFiles::Make(Driver(), source,
                       QStringLiteral("create table t(a); insert into t values (1);"
                                      "create table u(a); insert into u values (2);"));
    const QString evil = Path("evil.db");
    RewriteSchema(source, QStringLiteral("t"),
                  QStringLiteral("CREATE TABLE t(a); ATTACH '%1' AS e; CREATE TABLE e.x(a)").arg(evil));
    RewriteSchema(source, QStringLiteral("u"),
                  QStringLiteral("CREATE TABLE u(a DEFAULT (load_extension('%1')))").arg(evil));
    const QString dest = Path("hostile-repaired.db");
    const QStringList log = Repair(source, dest);

    EXPECT_FALSE(QFileInfo::exists(evil));
    EXPECT_EQ(FRepair.FailedObjects(), 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.filter(QStringLiteral("Could not copy t: ")).size() == 1);
    // The default is never evaluated: the row carries its own value.
    EXPECT_EQ(Rows(dest, QStringLiteral("select a from u")), QStringList{"2"});
}

// Fault pinned: the source and the new file were opened without the user's
// collations and extensions, so a table in an extension's collation was lost.
TEST_P(TSQLiteRepairTest, TheUsersCollationsAndExtensionsReachBothConnections)
{
    const QString source = MakeFileNeedingTheUsersConnection(QStringLiteral("user.db"));
    FRepair.Traits = TConnectionTraits::Of(*OpenAsTheUser(source));
    const QString dest = Path("user-repaired.db");
    const QStringList log = Repair(source, dest);
    EXPECT_EQ(FRepair.FailedObjects(), 0) << log.join(u'\n').toStdString();
    EXPECT_EQ(FRepair.SkippedRecords(), 0);
    const QStringList read = ReadAsTheUser(source);
    ASSERT_EQ(read.value(0), QStringLiteral("pear,fig,apple")) << "t is in its collation";
    EXPECT_EQ(ReadAsTheUser(dest), read);
}

TEST_P(TSQLiteRepairTest, ReadsWhatAWalHoldsAndWhatAHotJournalRollsBack)
{
    const QString wal = Path("wal.db");
    {
        DamagedFiles::Make(Driver(), wal, QStringLiteral("pragma journal_mode = wal; create table t(a);"));
        TTestDatabase writer(Driver(), wal);
        writer.Exec(QStringLiteral("pragma wal_autocheckpoint = 0; insert into t values (1), (2), (3);"));
        // The file and its WAL as a process that died would leave them.
        ASSERT_TRUE(QFile::copy(wal, Path("stale.db")));
        ASSERT_TRUE(QFile::copy(wal + QStringLiteral("-wal"), Path("stale.db-wal")));
    }
    Repair(Path("stale.db"), Path("stale-repaired.db"));
    EXPECT_EQ(Rows(Path("stale-repaired.db"), QStringLiteral("select count(*) from t")), QStringList{"3"});

    const QString hot = Path("hot.db");
    DamagedFiles::Make(Driver(), hot, DamagedFiles::RowsScript(2000, 9));
    const QStringList before = Rows(hot, QStringLiteral("select c from t order by id"));
    ASSERT_TRUE(DamagedFiles::LeaveHotJournal(Driver(), hot));
    Repair(hot, Path("hot-repaired.db"));
    EXPECT_EQ(Rows(Path("hot-repaired.db"), QStringLiteral("select c from t order by id")), before);
}

TEST_P(TSQLiteRepairTest, InPlaceSwapsOnlyAFileNothingHoldsAndKeepsTheOriginal)
{
    const QString source = Path("place.db");
    DamagedFiles::Make(Driver(), source,
                       QStringLiteral("pragma journal_mode = wal;") + DamagedFiles::RowsScript(5000, 2));
    DamagedFiles::ZeroLeaves(Driver(), source, QStringLiteral("t"), 1, 4);
    int before = 0;
    int after = 0;
    FRepair.BeforeRepair = [&] {
        ++before;
        return true;
    };
    FRepair.AfterRepair = [&] { ++after; };

    // Another connection still on the file: the swap is refused and nothing moves.
    {
        TTestDatabase holder(Driver(), source);
        holder.Rows(QStringLiteral("select count(*) from sqlite_master"));
        const QByteArray bytes = Bytes(source);
        const QStringList log = Repair(source, QString(), true);
        EXPECT_EQ(before, 1);
        EXPECT_EQ(after, 1);
        EXPECT_TRUE(log.last().startsWith(QStringLiteral("The repaired database has been saved to ")))
            << log.join(u'\n').toStdString();
        EXPECT_EQ(Bytes(source), bytes);
        EXPECT_TRUE(QFileInfo::exists(source + QStringLiteral(".repaired")));
        EXPECT_FALSE(QFileInfo::exists(source + QStringLiteral(".bak")));
    }
    // Stopped: the partial copy stays under its own name.
    FStopAt = QStringLiteral("Copying table");
    QStringList log = Repair(source, QString(), true);
    FStopAt.clear();
    EXPECT_EQ(log.last(), QStringLiteral("Repair aborted!"));
    EXPECT_TRUE(log.contains(QStringLiteral("The repaired database has been saved to ") + source +
                             QStringLiteral(".repaired_1")));
    EXPECT_EQ(before, 1);

    const QByteArray original = Bytes(source);
    log = Repair(source, QString(), true);
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 2);
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("Repair finished with problems: ")))
        << log.join(u'\n').toStdString();
    EXPECT_EQ(FRepair.BackupFileName(), source + QStringLiteral(".bak"));
    // The original's bytes, as they were once its WAL went into it, are kept.
    EXPECT_NE(Rows(FRepair.BackupFileName(), QStringLiteral("pragma integrity_check")), QStringList{"ok"});
    EXPECT_GE(Bytes(FRepair.BackupFileName()).size(), original.size() - DamagedFiles::PageSize);
    EXPECT_EQ(Rows(source, QStringLiteral("pragma integrity_check")), QStringList{"ok"});
    for (const char *companion : {"-wal", "-shm", "-journal"}) {
        EXPECT_FALSE(QFileInfo::exists(source + QLatin1String(companion))) << companion;
    }
    EXPECT_FALSE(QFileInfo::exists(source + QStringLiteral(".repaired_2")));
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLiteRepairTest);
