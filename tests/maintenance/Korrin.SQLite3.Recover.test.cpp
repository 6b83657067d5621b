// SPDX-License-Identifier: GPL-3.0-or-later
// The recover engine over real files damaged from fixed seeds: it reaches at
// least what the repair reaches and more where SQL cannot go, every row it
// brings is an original row, a schema text that would reach outside the file
// runs nothing and keeps the outcome from "successful", a schema entry without
// text does not stop its table, and in place the original is kept. A library without the recover extension is refused.
#include "maintenance/Korrin.SQLite3.Recover.h"
#include "maintenance/Korrin.SQLite3.Repair.h"
#include "sqlite/Korrin.SQLite3.Driver.Hack.Extensions.h"
#include "DamagedFiles.h"
#include "InPlaceCases.h"
#include "MaintenanceTestPaths.h"
#include "MaintenanceTesting.h"

#include "dataset/Korrin.Data.Identifier.h"

#include "system/Korrin.System.Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <functional>
#include <random>
#include <thread>

namespace {

class TSQLiteRecoverTest : public TMaintenanceTest {
protected:
    QStringList Recover(const QString &ASource, const QString &ADest, bool AInPlace = false)
    {
        FLog.clear();
        FRecover.Callback = [this](const QString &AText, bool &AContinue) {
            // An empty text only keeps the window alive.
            if (AText.isEmpty()) {
                AContinue = true;
                return;
            }
            if (AText.startsWith(u'\b') && !FLog.isEmpty()) {
                FLog.last() = AText.mid(1);
            } else if (!FLog.isEmpty() && FLog.last() == QLatin1String(" ")) {
                FLog.last() = AText;
            } else {
                FLog << AText;
            }
            AContinue = FStopAt.isEmpty() || !AText.startsWith(FStopAt);
            if (FOnLog) {
                FOnLog(AText);
            }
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
    std::function<void(const QString &)> FOnLog;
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
        const QString shellDest = Path("shell.db");
        QFile::remove(shellDest);
        if (DamagedFiles::ShellRecover(source, shellDest)) {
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

// A view whose schema text was NULL reached the statement runner as no statement and crashed it.
TEST_P(TSQLiteRecoverTest, SchemaEntriesWithoutTextRecoverTheirTable)
{
    for (const char *text : {"null", "''"}) {
        SCOPED_TRACE(text);
        const QString source = Path("textless.db");
        const QString dest = Path("textless-recovered.db");
        QFile::remove(source);
        QFile::remove(dest);
        DamagedFiles::Make(
            Driver(), source,
            QStringLiteral("create table t(a); create view v as select a from t; insert into t values (1), (2);"));
        Alter(source, QStringLiteral("pragma writable_schema = on;"
                                     "update sqlite_master set sql = %1 where name = 'v';"
                                     "pragma writable_schema = off;")
                          .arg(QLatin1String(text)));
        Recover(source, dest);
        EXPECT_EQ(Rows(dest, QStringLiteral("select a from t order by a")), QStringList({"1", "2"}));
    }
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
    // The rows of the zeroed leaf are gone with it; the count that would tell how many fails.
    EXPECT_EQ(log.last(),
              QStringLiteral("Recovery finished with problems: a damaged table could not be counted, so rows of it may "
                             "be missing."))
        << log.join(u'\n').toStdString();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(FRecover.BackupFileName(), source + QStringLiteral(".bak"));
    QFile kept(FRecover.BackupFileName());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bytes);
    EXPECT_EQ(Rows(source, QStringLiteral("pragma integrity_check")), QStringList{"ok"});
}

// Each case is a file the recovery met with a fault: what it must bring back,
// and a result line that says what it could not.
TEST_P(TSQLiteRecoverTest, DamagedAndUnusualFilesEndWithATruthfulResultLine)
{
    const QString rows = DamagedFiles::RowsScript(3000, 12);
    const auto zeroLeaf = [this](const QString &ATable, int ALeaf) {
        return [this, ATable, ALeaf](const QString &AFileName) {
            DamagedFiles::OverwritePage(AFileName,
                                        DamagedFiles::LeavesInKeyOrder(Driver(), AFileName, ATable)[ALeaf].first);
        };
    };
    const auto zeroRoot = [this](const QString &AFileName) {
        DamagedFiles::OverwritePage(
            AFileName,
            Rows(AFileName, QStringLiteral("select rootpage from sqlite_master where name = 't'")).value(0).toInt());
    };
    const auto rewrite = [this](const QString &AName, const QString &ASQL) {
        return [this, AName, ASQL](const QString &AFileName) { RewriteSchema(AFileName, AName, ASQL); };
    };
    const auto overwrite = [](qint64 AOffset, const QByteArray &ABytes) {
        return [AOffset, ABytes](const QString &AFileName) {
            QFile file(AFileName);
            if (file.open(QIODevice::ReadWrite) && file.seek(AOffset)) {
                file.write(ABytes);
            }
        };
    };
    // An overflow page of o's long value: zeroed, or its next-page number pointing back at itself.
    const auto damageChain = [this](bool ALoop) {
        return [this, ALoop](const QString &AFileName) {
            const int page = Rows(AFileName, QStringLiteral("select pageno from dbstat where name = 'o' and pagetype = "
                                                            "'overflow' order by path limit 1 offset 10"))
                                 .value(0)
                                 .toInt();
            QByteArray bytes(ALoop ? 4 : DamagedFiles::PageSize, '\0');
            if (ALoop) {
                for (int i = 3, number = page; i >= 0; --i, number >>= 8) {
                    bytes[i] = char(number & 0xff);
                }
            }
            QFile file(AFileName);
            if (file.open(QIODevice::ReadWrite) && file.seek(qint64(page - 1) * DamagedFiles::PageSize)) {
                file.write(bytes);
            }
        };
    };
    const QString longValue =
        QStringLiteral("create table o(id integer primary key, b); insert into o values (1, randomblob(300000)), (2, "
                       "'two');");
    // Rows deleted while the index was out of the schema: it keeps their entries.
    const auto staleIndex = [this](const QString &AFileName) {
        const QString root =
            Rows(AFileName, QStringLiteral("select rootpage from sqlite_master where name = 's_a'")).value(0);
        Alter(AFileName, QStringLiteral("pragma writable_schema = on; delete from sqlite_master where name = 's_a';"));
        Alter(AFileName, QStringLiteral("delete from s where a > 2;"));
        Alter(AFileName, QStringLiteral("pragma writable_schema = on; insert into sqlite_master values ('index', "
                                        "'s_a', 's', %1, 'CREATE INDEX s_a on s(a)');")
                             .arg(root));
    };
    QByteArray firstPageNoise(DamagedFiles::PageSize - 100, '\0');
    std::mt19937 random(17);
    for (char &byte : firstPageNoise) {
        byte = char(random() % 256);
    }
    const auto stretch = [](const QString &AFileName) {
        DamagedFiles::StretchLastValue(AFileName, "marker-b", "zzzzz");
    };
    const auto zeroIndexLeaf = [this](const QString &AFileName) {
        DamagedFiles::OverwritePage(AFileName, DamagedFiles::LeavesInKeyOrder(Driver(), AFileName, "f_data")[2].first);
    };
    const struct {
        const char *Name;
        QString Script;
        std::function<void(const QString &)> Damage;
        QString LostAndFound;
        bool RowIds;
        // A query on the new file and its rows (the source's when none are given); none when empty.
        QString Query;
        QStringList Expected;
        // The result line, or its start when it ends with a blank.
        QString ResultLine;
        // A line the log must hold; none when empty.
        QString LogLine;
        // Whether the shell's page reader is the yardstick; it puts the rows of a
        // table whose schema text has a second statement into the second table.
        bool LikeTheShell = true;
    } cases[] = {
        // Fault pinned: the statement handler read the null text a schema entry without text gives, and crashed.
        {"a schema entry without text",
         QStringLiteral("create table a(x); insert into a values (1);") + rows,
         [this](const QString &AFileName) {
             Alter(AFileName, QStringLiteral("pragma writable_schema = on; update sqlite_master set sql = null where "
                                             "name = 'a'; pragma writable_schema = off;"));
         },
         QString(),
         true,
         QString(),
         {},
         QStringLiteral("Recovery finished with problems: "),
         QStringLiteral("Skipped a statement without text: an entry of the damaged schema has none.")},
        {"a text encoding that is none",
         rows,
         [](const QString &AFileName) {
             QFile file(AFileName);
             if (file.open(QIODevice::ReadWrite) && file.seek(56)) {
                 file.write(QByteArray("\x00\x00\x00\x07", 4));
             }
         },
         QString(),
         true,
         QString(),
         {},
         QStringLiteral("Recovery "),
         QString()},
        // Fault pinned: with no lost-and-found table, a table whose root page was lost vanished and the
        // recovery said it was a success.
        {"a lost root page",
         rows,
         zeroRoot,
         QString(),
         true,
         QStringLiteral("select count(*) from t"),
         {QStringLiteral("0")},
         QStringLiteral("Recovery finished with problems: 3000 row(s) of orphaned pages not kept (turn on \"Recover "
                        "orphaned pages into table\" to keep them), a damaged table could not be counted, so rows "
                        "of it may be missing."),
         QStringLiteral("3000 row(s) were found on orphaned pages and not kept: turn on \"Recover orphaned pages into "
                        "table\" to keep them.")},
        {"a lost root page, kept",
         rows,
         zeroRoot,
         QStringLiteral("lost_and_found"),
         true,
         QStringLiteral("select count(*) from lost_and_found"),
         {QStringLiteral("3000")},
         QStringLiteral("Recovery finished with problems: "),
         QString()},
        // Fault pinned: SQLite's own sequence table was created as an ordinary one, refused, and counted as
        // failed for every intact database with an AUTOINCREMENT table.
        {"autoincrement and full-text tables",
         QStringLiteral(
             "create table s(id integer primary key autoincrement, v); insert into s(v) values (1), (2), (3);"
             "delete from s where v = 3; create virtual table f using fts5(body); create table \"Äpfel\"(a);"
             "insert into \"Äpfel\" values (1);"
             "insert into f values ('one two'), ('three'); create index s_v on s(v); analyze;"
             // Fault pinned: a table without content was said to have an index not rebuilt.
             "create virtual table c using fts5(body, content=''); insert into c(rowid, body) values (4, 'one two'), "
             "(6, 'three');"),
         [](const QString &) {},
         QString(),
         true,
         QStringLiteral("select (select group_concat(name || seq) from sqlite_sequence), (select group_concat(rowid) "
                        "from f where f match 'two OR three'), (select count(*) from sqlite_stat1), (select "
                        "group_concat(rowid) from c where c match 'two OR three')"),
         {},
         QStringLiteral("Recovery successful!"),
         QString()},
        // Fault pinned: a table the new file could not create was dropped and the recovery said it was a success.
        {"an unknown collation",
         QStringLiteral("create table c(a collate nocase); insert into c values ('x'), ('y'), ('z');"),
         rewrite(QStringLiteral("c"), QStringLiteral("CREATE TABLE c(a collate no_such_collation)")),
         QString(),
         true,
         QString(),
         {},
         QStringLiteral("Recovery finished with problems: 1 table(s) not recovered."),
         QStringLiteral("Table c could not be recovered (3 row(s)).")},
        // Fault pinned: statements that failed were not told in the result line.
        {"a schema text with a second statement",
         QStringLiteral("create table two(a); insert into two values (1), (2);"),
         rewrite(QStringLiteral("two"), QStringLiteral("CREATE TABLE two(a); CREATE TABLE three(b)")),
         QString(),
         true,
         QString(),
         {},
         QStringLiteral("Recovery finished with problems: 3 statement(s) failed, "),
         QString(),
         false},
        {"a damaged WITHOUT ROWID table",
         QStringLiteral("create table w(k text primary key, v) without rowid; insert into w with recursive n(i) as "
                        "(select 1 union all select i + 1 from n where i < 3000) select printf('k%05d', i), "
                        "printf('%0200d', i) from n;"),
         zeroLeaf(QStringLiteral("w"), 20),
         QString(),
         true,
         QString(),
         {},
         QStringLiteral("Recovery finished with problems: "),
         QString()},
        {"negative rowids, the first leaf damaged",
         QStringLiteral("create table n(a, b); insert into n(rowid, a, b) with recursive n(i) as (select 1 union all "
                        "select i + 1 from n where i < 3000) select i - 3001, i, printf('%0200d', i) from n;"),
         zeroLeaf(QStringLiteral("n"), 0),
         QString(),
         true,
         QStringLiteral("select min(rowid) < -2900 from n"),
         {QStringLiteral("1")},
         QStringLiteral("Recovery finished with problems: "),
         QString()},
        // Fault pinned: a value whose overflow chain was cut came back empty and the recovery said it was a success.
        {"a zeroed overflow page",
         longValue,
         damageChain(false),
         QString(),
         true,
         QStringLiteral("select id from o order by id"),
         {},
         QStringLiteral("Recovery finished with problems: 1 row(s) read through damaged overflow pages (their values "
                        "may be empty or garbled)."),
         QStringLiteral("A row of o (rowid 1) runs through damaged overflow pages: its values may come back empty or "
                        "garbled.")},
        // Fault pinned: a chain that loops back gave other bytes and the recovery said it was a success.
        {"an overflow page pointing to itself",
         longValue,
         damageChain(true),
         QString(),
         true,
         QStringLiteral("select id from o order by id"),
         {},
         QStringLiteral("Recovery finished with problems: 1 row(s) read through damaged overflow pages (their values "
                        "may be empty or garbled)."),
         QString()},
        // Fault pinned: a file of which nothing was left but its header was called a successful recovery.
        {"a file cut to its header",
         rows,
         [](const QString &AFileName) { QFile::resize(AFileName, 101); },
         QString(),
         true,
         QString(),
         {},
         QStringLiteral("Recovery failed: nothing could be read from the file."),
         QString()},
        // Fault pinned: a header naming UTF-16 for a file written in UTF-8 gave a file without a table, called a
        // success.
        {"a text encoding field naming UTF-16",
         rows,
         overwrite(56, QByteArray("\x00\x00\x00\x02", 4)),
         QString(),
         true,
         QStringLiteral("select count(*), sum(length(c)) from t"),
         {},
         QStringLiteral("Recovery successful!"),
         QStringLiteral("The file's header gives its text as UTF-16le, but its schema is written in UTF-8: a copy of "
                        "it with the header put right is read instead."),
         false},
        // Fault pinned: the rows of a file whose first page was lost were said to be none, "most likely encrypted".
        {"a zeroed first page",
         rows,
         [](const QString &AFileName) { DamagedFiles::OverwritePage(AFileName, 1); },
         QString(),
         true,
         QString(),
         {},
         QStringLiteral("Recovery failed: the schema could not be read, but 3000 row(s) were found on orphaned pages: "
                        "turn on \"Recover orphaned pages into table\" to keep them."),
         QString(),
         false},
        {"a first page of noise below its header",
         rows,
         overwrite(100, firstPageNoise),
         QString(),
         true,
         QString(),
         {},
         QStringLiteral("Recovery failed: the schema could not be read, but 3000 row(s) were found on orphaned pages: "
                        "turn on \"Recover orphaned pages into table\" to keep them."),
         QStringLiteral("3000 row(s) were found on orphaned pages and not kept: turn on \"Recover orphaned pages into "
                        "table\" to keep them."),
         false},
        {"a zeroed first page, kept",
         rows,
         [](const QString &AFileName) { DamagedFiles::OverwritePage(AFileName, 1); },
         QStringLiteral("lost_and_found"),
         true,
         QStringLiteral("select count(*) from lost_and_found"),
         {QStringLiteral("3000")},
         QStringLiteral("Recovery finished with problems: 3000 row(s) of orphaned pages written to table "
                        "lost_and_found, "),
         QString(),
         false},
        // Fault pinned: the index was copied as the pages held it and stayed damaged.
        {"a damaged full-text index",
         QStringLiteral("create virtual table f using fts5(body); insert into f with recursive n(i) as (select 1 "
                        "union all select i + 1 from n where i < 3000) select printf('word%d other%d', i, i % 7) "
                        "from n;"),
         zeroIndexLeaf,
         QString(),
         true,
         QStringLiteral("select count(*) from f where f match 'other3'"),
         {},
         QStringLiteral("Recovery successful!"),
         QStringLiteral("Rebuilt the full-text index of f"),
         false},
        // Fault pinned: a lost-and-found name with a blank made the recovery fail.
        {"a lost-and-found name with a blank",
         rows,
         zeroRoot,
         QStringLiteral("lost and found"),
         true,
         QStringLiteral("select count(*) from \"lost and found\""),
         {QStringLiteral("3000")},
         QStringLiteral("Recovery finished with problems: 3000 row(s) of orphaned pages written to table lost and "
                        "found, "),
         QString()},
        // Fault pinned: the result line named the table only up to the first quote in its name.
        {"a lost-and-found name with a quote",
         rows,
         zeroRoot,
         QStringLiteral("lost \"and\" found"),
         true,
         QStringLiteral("select count(*) from \"lost \"\"and\"\" found\""),
         {QStringLiteral("3000")},
         QStringLiteral("Recovery finished with problems: 3000 row(s) of orphaned pages written to table lost \"and\" "
                        "found, "),
         QString()},
        // Fault pinned: the rows went to another table than the one named, and the result line did not say where.
        {"a lost-and-found name a table has",
         rows + QStringLiteral("create table keep(a); insert into keep values (1);"),
         zeroRoot,
         QStringLiteral("keep"),
         true,
         QStringLiteral("select (select count(*) from keep), (select count(*) from keep_0)"),
         {QStringLiteral("1|3000")},
         QStringLiteral("Recovery finished with problems: 3000 row(s) of orphaned pages written to table keep_0, "),
         QStringLiteral("3000 row(s) of orphaned pages were written to table keep_0 (the database has a table named "
                        "keep).")},
        // Fault pinned: rows an index held beyond its table were counted as missing.
        {"a stale index",
         QStringLiteral("create table s(a); create index s_a on s(a); insert into s values (1), (2), (3), (4), (5);"),
         staleIndex,
         QString(),
         true,
         QStringLiteral("select a from s order by a"),
         {QStringLiteral("1"), QStringLiteral("2")},
         QStringLiteral("Recovery successful!"),
         QString()},
        // Fault pinned: a row whose last value SQL could not read ("malformed") came back without it, and the
        // recovery said it was a success.
        {"a row read only in part",
         QStringLiteral("create table p(id integer primary key, a, b, c); insert into p values (1, 'AA', 'one', 'x'), "
                        "(2, 'AA', 'marker-b', 'zzzzz'), (3, 'AA', 'three', 'y');"),
         stretch,
         QString(),
         true,
         QStringLiteral("select id, a, b from p order by id"),
         {},
         QStringLiteral("Recovery finished with problems: 1 row(s) with values that could not be read (they may be "
                        "empty or NULL)."),
         QStringLiteral("1 row(s) of p hold values that cannot be read: they may come back empty or NULL.")},
        {"a row read only in part, without rowid",
         QStringLiteral("create table p(k text primary key, a, b, c) without rowid; insert into p values ('1', 'AA', "
                        "'one', 'x'), ('2', 'AA', 'marker-b', 'zzzzz'), ('3', 'AA', 'three', 'y');"),
         stretch,
         QString(),
         true,
         QStringLiteral("select k, a, b from p order by k"),
         {},
         QStringLiteral("Recovery finished with problems: 1 row(s) with values that could not be read (they may be "
                        "empty or NULL)."),
         QStringLiteral("1 row(s) of p hold values that cannot be read: they may come back empty or NULL.")},
        // Fault pinned: the key after a generated column came back as 1, 2, 3 and the recovery said it was a success.
        {"a key after generated columns",
         QStringLiteral("create table g(a int, b as (a * 2) stored, c as (a + 1), id integer primary key); insert "
                        "into g(a, id) values (1, 10), (2, 20), (3, 30);"),
         [](const QString &) {},
         QString(),
         true,
         QStringLiteral("select rowid, * from g order by id"),
         {},
         QStringLiteral("Recovery successful!"),
         QString()},
        // Fault pinned: a key declared INTEGER PRIMARY KEY DESC, which is no rowid, was given the rowid's values.
        {"an integer primary key desc",
         QStringLiteral("create table d(id integer primary key desc, a); insert into d values (5, 'x'), (7, 'y'), (9, "
                        "'z');"),
         [](const QString &) {},
         QString(),
         true,
         QStringLiteral("select rowid, * from d order by id"),
         {},
         QStringLiteral("Recovery successful!"),
         QString()},
        // Fault pinned: a column named _rowid_ was given the row's id in place of its text.
        {"columns named rowid, oid and _rowid_",
         QStringLiteral("create table u(rowid text, oid text, _rowid_ text, v); insert into u values ('r1', 'o1', "
                        "'u1', 1), ('r2', 'o2', 'u2', 2);"),
         [](const QString &) {},
         QString(),
         true,
         QStringLiteral("select * from u order by v"),
         {},
         QStringLiteral("Recovery successful!"),
         QString()},
        // Fault pinned: an R*Tree with a damaged node came back failing every query.
        {"an R*Tree with a damaged node",
         QStringLiteral("create virtual table r using rtree(id, x0, x1, y0, y1); insert into r with recursive n(i) "
                        "as (select 1 union all select i + 1 from n where i < 3000) select i, i, i + 1, i * 2, i * 2 "
                        "+ 1 from n;"),
         zeroLeaf(QStringLiteral("r_node"), 5),
         QString(),
         true,
         QStringLiteral("select count(*) >= 2500, sum(x1 = x0 + 1 and y0 = 2 * x0 and y1 = y0 + 1) = count(*), "
                        "(select count(*) from r where x0 between 100 and 2900 and y0 >= 0) <= count(*) from r"),
         {QStringLiteral("1|1|1")},
         QStringLiteral("Recovery finished with problems: "),
         QString(),
         false},
        {"row ids kept",
         QStringLiteral("create table r(a); insert into r(rowid, a) values (5, 'x'), (10, 'y');"),
         [](const QString &) {},
         QString(),
         true,
         QStringLiteral("select rowid, a from r order by a"),
         {QStringLiteral("5|x"), QStringLiteral("10|y")},
         QStringLiteral("Recovery successful!"),
         QString()},
        // Fault pinned: the option was ignored and the row ids always kept.
        {"row ids renumbered",
         QStringLiteral("create table r(a); insert into r(rowid, a) values (5, 'x'), (10, 'y');"),
         [](const QString &) {},
         QString(),
         false,
         QStringLiteral("select rowid, a from r order by a"),
         {QStringLiteral("1|x"), QStringLiteral("2|y")},
         QStringLiteral("Recovery successful!"),
         QString()},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        const QString source = Path("case.db");
        const QString dest = Path("case-recovered.db");
        const QString shell = Path("case-shell.db");
        for (const QString &name : {source, dest, shell}) {
            QFile::remove(name);
        }
        DamagedFiles::Make(Driver(), source, test.Script);
        const QStringList expected =
            test.Expected.isEmpty() && !test.Query.isEmpty() ? Rows(source, test.Query) : test.Expected;
        test.Damage(source);
        FRecover.LostAndFound = test.LostAndFound;
        FRecover.RecoverRowIDs = test.RowIds;
        const QStringList log = Recover(source, dest);
        const QString text = log.join(u'\n');

        if (test.ResultLine.endsWith(u' ')) {
            EXPECT_TRUE(log.last().startsWith(test.ResultLine)) << text.toStdString();
        } else {
            EXPECT_EQ(log.last(), test.ResultLine) << text.toStdString();
        }
        if (!test.Query.isEmpty()) {
            EXPECT_EQ(Rows(dest, test.Query), expected) << text.toStdString();
        }
        if (!test.LogLine.isEmpty()) {
            EXPECT_TRUE(log.contains(test.LogLine)) << text.toStdString();
        }
        // At least what the shell's page reader brings back, table by table.
        if (test.LikeTheShell && DamagedFiles::ShellRecover(source, shell)) {
            for (const QString &table : Rows(shell, QStringLiteral("select name from sqlite_master where type = "
                                                                   "'table' and name not like 'sqlite%' and name not "
                                                                   "like 'lost_and_found%' and sql not like 'create "
                                                                   "virtual%'"))) {
                const QString count = QStringLiteral("select count(*) from ") + QuoteIdentifierAlways(table);
                EXPECT_GE(Rows(dest, count).value(0).toInt(), Rows(shell, count).value(0).toInt())
                    << table.toStdString() << "\n"
                    << text.toStdString();
            }
        }
    }
    FRecover.RecoverRowIDs = true;
}

// Fault pinned: the search for rows whose values cannot be read went on for
// ever where a damaged leaf handed back a rowid at or before the one it was
// asked to pass (its first leaf with 64 bytes changed: rowids 7, 5, 7, 5...).
TEST_P(TSQLiteRecoverTest, EndsOnEveryFileWithOneDamagedPage)
{
    const QString original = Path("original.db");
    DamagedFiles::Make(Driver(), original,
                       QStringLiteral("create table p(a, b, c); insert into p with recursive n(i) as (select 1 union "
                                      "all select i + 1 from n where i < 200) select i, printf('%0100d', i), 'c' "
                                      "from n;"));
    const QList<QPair<int, int>> leaves = DamagedFiles::LeavesInKeyOrder(Driver(), original, QStringLiteral("p"));
    ASSERT_GT(leaves.size(), 2);
    // A run that calls back this often has lost its way: it is stopped, and the case fails.
    constexpr int MostCalls = 100000;
    int calls = 0;
    FRecover.Callback = [&calls](const QString &, bool &AContinue) { AContinue = ++calls < MostCalls; };
    std::mt19937 random(5);
    for (const int leaf : {0, 1, int(leaves.size()) - 1}) {
        // Zeros, noise, then four times 64 bytes of the leaf set at random.
        for (int kind = 0; kind < 6; ++kind) {
            SCOPED_TRACE(QStringLiteral("leaf %1, damage %2").arg(leaf).arg(kind).toStdString());
            const QString source = Path("damaged.db");
            const QString dest = Path("recovered.db");
            QFile::remove(source);
            QFile::remove(dest);
            ASSERT_TRUE(QFile::copy(original, source));
            QFile file(source);
            const qint64 at = qint64(leaves[leaf].first - 1) * DamagedFiles::PageSize;
            ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(at));
            QByteArray page = file.read(DamagedFiles::PageSize);
            if (kind == 0) {
                page.fill('\0');
            } else if (kind == 1) {
                for (char &byte : page) {
                    byte = char(random() % 256);
                }
            } else {
                for (int i = 0; i < 64; ++i) {
                    const char value = char(random() % 256);
                    page[int(random() % DamagedFiles::PageSize)] = value;
                }
            }
            ASSERT_TRUE(file.seek(at));
            file.write(page);
            file.close();
            calls = 0;
            FRecover.SQLiteRecover(&Driver(), source, dest, {}, false);
            EXPECT_LT(calls, MostCalls);
            EXPECT_FALSE(FRecover.Aborted());
        }
    }
}

// Fault pinned: a key given only with PRAGMA key left the recovery reading
// nothing, and it said it was a success.
TEST_P(TSQLiteRecoverTest, AnEncryptedFileWithoutItsKeyIsNotARecovery)
{
    if (!Library().Codec) {
        GTEST_SKIP() << "no encryption in this library";
    }
    const QString source = Path("secret.db");
    {
        TTestDatabase database(Driver(), source);
        ASSERT_EQ(database.Exec(QStringLiteral("pragma key = 'secret'; create table t(a); insert into t values (1);")),
                  QString());
    }
    const QByteArray bytes = InPlaceCases::Bytes(source);
    QStringList log = Recover(source, Path("secret-recovered.db"));
    EXPECT_EQ(log.last(), QStringLiteral("Recovery failed: nothing could be read from the file."));
    EXPECT_FALSE(log.filter(QStringLiteral("most likely encrypted")).isEmpty()) << log.join(u'\n').toStdString();

    int swaps = 0;
    FRecover.BeforeRecover = [&] {
        ++swaps;
        return true;
    };
    log = Recover(source, QString(), true);
    EXPECT_EQ(log.last(), QStringLiteral("Recovery failed: nothing could be read from the file."));
    EXPECT_EQ(swaps, 0);
    EXPECT_EQ(InPlaceCases::Bytes(source), bytes);
    EXPECT_EQ(QDir(FFolder.Path()).entryList({QStringLiteral("secret.db*")}, QDir::Files),
              QStringList{QStringLiteral("secret.db")});
}

// Fault pinned: the copy was swapped in although the recover step reported an
// error. The schema text here is one statement, refused by the guard of the
// extension's own connections.
TEST_P(TSQLiteRecoverTest, AnErrorOfTheRecoveryLeavesTheOriginalInPlace)
{
    const QString source = Path("hostile.db");
    DamagedFiles::Make(Driver(), source, QStringLiteral("create table t(a); insert into t values (1);"));
    const QString evil = Path("evil.db");
    RewriteSchema(source, QStringLiteral("t"), QStringLiteral("ATTACH '%1' AS e").arg(evil));
    const QByteArray bytes = InPlaceCases::Bytes(source);
    int swaps = 0;
    FRecover.BeforeRecover = [&] {
        ++swaps;
        return true;
    };
    const QStringList log = Recover(source, QString(), true);

    EXPECT_FALSE(QFileInfo::exists(evil));
    EXPECT_FALSE(FRecover.ErrorMessage().isEmpty()) << log.join(u'\n').toStdString();
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("Recovery failed, so the database has been left as it was."));
    EXPECT_EQ(swaps, 0);
    EXPECT_EQ(InPlaceCases::Bytes(source), bytes);
}

// Fault pinned: a recovery suspended the automatic extensions of the whole
// process and guarded every connection its thread opened, so a connection the
// program opened meanwhile, on that thread or another, went without its
// extensions and could not attach a file.
TEST_P(TSQLiteRecoverTest, ConnectionsTheProgramOpensDuringARecoveryAreItsOwn)
{
    auto &extensions = dynamic_cast<TSQLite3DriverHackExtensions &>(Driver());
    extensions.sqlite3drv_auto_load_extension(MaintenanceTestPaths::SampleExtension(),
                                              QStringLiteral("sqlite3_testext_init"));
    const QString source = Path("busy.db");
    DamagedFiles::Make(Driver(), source, DamagedFiles::RowsScript(2000, 4));
    DamagedFiles::Make(Driver(), Path("other.db"), QStringLiteral("create table o(a);"));
    const auto usable = [this] {
        TTestDatabase database(Driver(), Path("side.db"));
        return database.Rows(QStringLiteral("select half(4)")) == QStringList{QStringLiteral("2.0")} &&
               database.Exec(QStringLiteral("attach '%1' as o").arg(Path("other.db"))).isEmpty();
    };
    int checks = 0;
    bool here = false;
    bool elsewhere = false;
    // The recovery's first CREATE is logged from inside its statement handler.
    FOnLog = [&](const QString &AText) {
        if (checks > 0 || !AText.startsWith(QLatin1String("CREATE TABLE"))) {
            return;
        }
        ++checks;
        here = usable();
        std::thread other([&] { elsewhere = usable(); });
        other.join();
    };
    const QStringList log = Recover(source, Path("busy-recovered.db"));
    FOnLog = nullptr;
    extensions.sqlite3drv_reset_auto_extension();

    EXPECT_EQ(log.last(), QStringLiteral("Recovery successful!")) << log.join(u'\n').toStdString();
    EXPECT_GT(checks, 0);
    EXPECT_TRUE(here);
    EXPECT_TRUE(elsewhere);
}

TEST_P(TSQLiteRecoverTest, InPlaceEndsAsTheUserHadTheFileOrLeavesItUntouched)
{
    int swaps = 0;
    FRecover.BeforeRecover = [&] {
        ++swaps;
        return true;
    };
    InPlaceCases::RunAll(Driver(), FFolder,
                         {true, QStringLiteral("Recovery successful!"),
                          QStringLiteral("Recovery failed: the new database could not be written."),
                          QStringLiteral("Recovery finished with problems: "), QStringLiteral(".recovered"),
                          [this](const QString &AFileName) { return Recover(AFileName, QString(), true); },
                          [&] { return swaps; }});
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLiteRecoverTest);
INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLiteRecoverWithoutExtensionTest);
