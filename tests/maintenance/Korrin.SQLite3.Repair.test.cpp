// SPDX-License-Identifier: GPL-3.0-or-later
// The repair engine over real files, healthy and damaged from fixed seeds:
// what could be read arrives whole and unchanged, what could not is counted,
// a schema text that would reach outside the file runs nothing, and a repair
// in place swaps the files only when nothing else holds the source, keeping
// the original beside it.
#include "maintenance/Korrin.SQLite3.Recover.h"
#include "maintenance/Korrin.SQLite3.Repair.h"
#include "DamagedFiles.h"
#include "InPlaceCases.h"
#include "MaintenanceTesting.h"

#include "support/FileSizeLimit.h"
#include "support/SmallFileSystem.h"

#include "system/Korrin.System.Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>

namespace {

class TSQLiteRepairTest : public TMaintenanceTest {
protected:
    // Runs a repair; its log, one line a text (progress texts replace the line before).
    QStringList Repair(const QString &ASource, const QString &ADest, bool AInPlace = false)
    {
        FLog.clear();
        FRepair.Callback = [this](const QString &AText, bool &AContinue) {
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
            AContinue = !FStopAt.isEmpty() ? !AText.startsWith(FStopAt) : true;
        };
        FRepair.PreserveRowID = FPreserveRowID;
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
    bool FPreserveRowID = true;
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
                "create table \"Äpfel\"(a); insert into \"Äpfel\" values (1);"
                "create index t_a on t(a); create view v_t as select id, a from t where a > 0;"
                "create table log(n); create trigger t_ins after insert on t begin insert into log values (new.id); "
                "end;"
                "create virtual table f using fts5(body); insert into f values ('one two'), ('three');"
                "pragma user_version = 42; pragma application_id = 1234; analyze;"
                // Samples a library built for them writes, which neither library here makes or reads.
                "pragma writable_schema = on; create table sqlite_stat4(tbl,idx,neq,nlt,ndlt,sample);"
                "insert into sqlite_stat4 values ('t', 't_a', '1 1', '0 0', '0 0', x'0301');"
                "pragma writable_schema = off;"));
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
        // Fault pinned: the planner's statistics were dropped and the repair said it was a success.
        "select tbl, idx, stat from sqlite_stat1 order by tbl, idx",
        "select tbl, idx, neq, nlt, ndlt, quote(sample) from sqlite_stat4",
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
    const struct {
        const char *Name;
        QList<int> Pages;
    } cases[] = {
        {"three leaves", leaves.mid(0, 3)},
        {"first and last leaves",
         {*std::min_element(leaves.begin(), leaves.end()), *std::max_element(leaves.begin(), leaves.end())}},
        {"interior page", {interior[1 + int(random() % (interior.size() - 1))]}},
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
        // Fault pinned: a table whose damage made its count fail was said to
        // have lost one row for the rows past the last key read.
        EXPECT_FALSE(FRepair.SkippedRecordsExact());
        EXPECT_EQ(log.last(), QStringLiteral("Repair finished with problems: an unknown number of records skipped (a "
                                             "damaged table could not be counted), 0 object(s) not copied."));
    }
}

// Every case damages one kind of table that the plain rowid walk loses or
// never leaves: the rows on the damaged pages are the only ones missing, at
// least as many arrive as the shell's page reader brings back, and the
// result line never reads as a success.
TEST_P(TSQLiteRepairTest, DamageOfEveryKindCostsOnlyTheRowsOnItsPages)
{
    const QString numbers =
        QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) ");
    const struct {
        const char *Name;
        QString Script;
        QString Table;
        QString Order;
        // The leaves in key order whose cells are reversed, and those zeroed (whose rows are lost).
        QList<int> Reversed;
        QList<int> Zeroed;
        // Whether the table's count still goes through: the loss is then exact.
        bool Counted;
        // The table whose leaves are damaged, when not Table itself (a virtual table's shadow).
        QString Damaged = QString();
        // The rows a zeroed leaf costs, from the offset of its first row (%1) and its cells (%2); its cells when empty.
        QString LostQuery = QString();
    } cases[] = {
        // Fault pinned: every key stood at its first eight bytes, so no probe got past the damage.
        {"without rowid, a long prefix every key shares",
         QStringLiteral("create table w(url text primary key, v) without rowid; insert into w ") + numbers +
             QStringLiteral("select printf('https://example.com/item/%06d', i), printf('%0150d', i) from n;"),
         QStringLiteral("w"),
         QStringLiteral("url"),
         {},
         {15},
         false},
        {"without rowid, blob keys alike in their first bytes",
         QStringLiteral("create table w(k blob primary key, v) without rowid; insert into w ") + numbers +
             QStringLiteral("select zeroblob(10) || cast(printf('%06d', i) as blob), printf('%0150d', i) from n;"),
         QStringLiteral("w"),
         QStringLiteral("k"),
         {},
         {15},
         false},
        // Fault pinned: a composite key was probed on its first column alone, which every row shares.
        {"without rowid, the same first key column in every row",
         QStringLiteral("create table w(a, b, v, primary key (a, b)) without rowid; insert into w ") + numbers +
             QStringLiteral("select 1, i, printf('%0150d', i) from n;"),
         QStringLiteral("w"),
         QStringLiteral("a, b"),
         {},
         {15},
         false},
        // Fault pinned: a full-text table was read in one pass, so its copy ended at the first damaged page.
        {"a full-text table, a page of its content",
         QStringLiteral("create virtual table f using fts5(body); insert into f ") + numbers +
             QStringLiteral("select printf('word%d other%d %0150d', i, i % 7, i) from n;"),
         QStringLiteral("f"),
         QStringLiteral("rowid"),
         {},
         {15},
         true,
         QStringLiteral("f_content")},
        // Fault pinned: an R*Tree was read in one pass, so its copy ended at the first damaged node.
        {"an R*Tree, a page of its nodes",
         QStringLiteral("create virtual table r using rtree(id, x0, x1, y0, y1); insert into r ") + numbers +
             QStringLiteral("select i, i, i + 1, i * 2, i * 2 + 1 from n;"),
         QStringLiteral("r"),
         QStringLiteral("id"),
         {},
         {5},
         true,
         QStringLiteral("r_node"),
         QStringLiteral("select count(*) from r_rowid where nodeno in (select nodeno from r_node order by nodeno "
                        "limit %2 offset %1)")},
        // Fault pinned: a WITHOUT ROWID table was read in one pass, so its copy ended at the first damaged page.
        {"without rowid, a middle leaf",
         QStringLiteral("create table w(k text primary key, v) without rowid; insert into w ") + numbers +
             QStringLiteral("select printf('k%05d', i), printf('%0200d', i) from n;"),
         QStringLiteral("w"),
         QStringLiteral("k"),
         {},
         {20},
         false},
        {"without rowid, descending composite key",
         QStringLiteral("create table w(k integer, j text, v, primary key (k desc, j)) without rowid; insert into w ") +
             numbers + QStringLiteral("select i / 3, char(97 + i % 3), printf('%0200d', i) from n;"),
         QStringLiteral("w"),
         QStringLiteral("k desc, j"),
         {},
         {5, 7},
         false},
        // Fault pinned: damage before the first row was stepped over from rowid 1 on, so rows below it were lost
        // and the repair said it was a success.
        {"negative rowids, the first leaf",
         QStringLiteral("create table t(a, b); insert into t(rowid, a, b) ") + numbers +
             QStringLiteral("select i - 3001, i, printf('%0200d', i) from n;"),
         QStringLiteral("t"),
         QStringLiteral("rowid"),
         {},
         {0},
         false},
        {"counted through an index",
         QStringLiteral("create table t(id integer primary key, a, b); create index t_a on t(a); insert into t ") +
             numbers + QStringLiteral("select i, i % 7, printf('%0200d', i) from n;"),
         QStringLiteral("t"),
         QStringLiteral("id"),
         {},
         {10, 11},
         true},
        // Fault pinned: where no probe found a readable key past a damaged leaf, the rest of the table was given
        // up (394 of some 9,000 rows kept): reading goes on from the keys the interior pages hold.
        {"without rowid, a composite key, every tenth leaf",
         QStringLiteral("create table w(a, b, v, primary key (a, b)) without rowid; insert into w ") + numbers +
             QStringLiteral("select i % 2, i, printf('%0150d', i) from n;"),
         QStringLiteral("w"),
         QStringLiteral("a, b"),
         {},
         {5, 15, 25, 35, 45, 55},
         false},
        {"without rowid, a text key, both ends",
         QStringLiteral("create table w(k text primary key, v) without rowid; insert into w ") + numbers +
             QStringLiteral("select printf('key-%05d', i), printf('%0150d', i) from n;"),
         QStringLiteral("w"),
         QStringLiteral("k"),
         {},
         {0, -1},
         false},
        {"without rowid, a blob key alike in its first bytes, both ends",
         QStringLiteral("create table w(k blob primary key, v) without rowid; insert into w ") + numbers +
             QStringLiteral("select zeroblob(10) || cast(printf('%06d', i) as blob), printf('%0150d', i) from n;"),
         QStringLiteral("w"),
         QStringLiteral("k"),
         {},
         {0, -1},
         false},
        // Fault pinned: the keys the interior page held between ten damaged leaves were lost with them.
        {"without rowid, a shared-prefix text key, ten leaves in a row",
         QStringLiteral("create table w(url text primary key, v) without rowid; insert into w ") + numbers +
             QStringLiteral("select printf('https://example.com/item/%06d', i), printf('%0150d', i) from n;"),
         QStringLiteral("w"),
         QStringLiteral("url"),
         {},
         {20, 21, 22, 23, 24, 25, 26, 27, 28, 29},
         false},
        // Fault pinned: rows of a page whose cells are out of order were replayed without end.
        {"cells out of order",
         QStringLiteral("create table t(id integer primary key, a, b); insert into t ") + numbers +
             QStringLiteral("select i, i % 7, printf('%0200d', i) from n;"),
         QStringLiteral("t"),
         QStringLiteral("id"),
         {8},
         {9},
         false},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        const QString source = Path("kinds.db");
        const QString dest = Path("kinds-repaired.db");
        const QString shell = Path("kinds-shell.db");
        for (const QString &name : {source, dest, shell}) {
            QFile::remove(name);
        }
        DamagedFiles::Make(Driver(), source, test.Script);
        const QString all = QStringLiteral("select * from %1 order by %2").arg(test.Table, test.Order);
        const QStringList original = Rows(source, all);
        const QList<QPair<int, int>> leaves =
            DamagedFiles::LeavesInKeyOrder(Driver(), source, test.Damaged.isEmpty() ? test.Table : test.Damaged);
        ASSERT_GT(leaves.size(), 12);
        int lost = 0;
        // A negative leaf counts from the last one.
        QList<int> zeroed;
        for (int leaf : test.Zeroed) {
            zeroed << (leaf < 0 ? int(leaves.size()) + leaf : leaf);
        }
        for (int leaf : zeroed) {
            int before = 0;
            for (int i = 0; i < leaf; ++i) {
                before += leaves[i].second;
            }
            lost += test.LostQuery.isEmpty()
                        ? leaves[leaf].second
                        : Rows(source, test.LostQuery.arg(before).arg(leaves[leaf].second)).value(0).toInt();
        }
        for (int leaf : zeroed) {
            DamagedFiles::OverwritePage(source, leaves[leaf].first);
        }
        for (int leaf : test.Reversed) {
            DamagedFiles::ReverseCellPointers(source, leaves[leaf].first);
        }
        const QStringList log = Repair(source, dest);

        const QStringList rows = Rows(dest, all);
        EXPECT_EQ(rows.size(), original.size() - lost) << log.join(u'\n').toStdString();
        int same = 0;
        for (const QString &row : rows) {
            same += original.contains(row) ? 1 : 0;
        }
        EXPECT_EQ(same, rows.size());
        if (DamagedFiles::ShellRecover(source, shell)) {
            EXPECT_GE(rows.size(), Rows(shell, QStringLiteral("select count(*) from ") + test.Table).value(0).toInt());
        }
        EXPECT_EQ(FRepair.SkippedRecordsExact(), test.Counted);
        if (test.Counted) {
            EXPECT_EQ(FRepair.SkippedRecords(), lost);
        }
        EXPECT_TRUE(log.last().startsWith(QStringLiteral("Repair finished with problems: ")))
            << log.last().toStdString();
        // A range of keys passed over is written from its first key to its last.
        for (const QString &line : log.filter(QStringLiteral("Skipped records from rowid "))) {
            const QStringList words = line.section(u':', 0, 0).split(u' ');
            EXPECT_LE(words.value(3).toLongLong(), words.value(7).toLongLong()) << line.toStdString();
        }
    }
}

// Fault pinned: a value whose overflow chain was cut short or looped came back
// empty or as other bytes and the repair said it was a success, and a row
// whose value SQL could not read was lost where the page reader keeps it.
TEST_P(TSQLiteRepairTest, RowsOnDamagedOverflowChainsAreKeptAndCounted)
{
    const QString original = Path("chains.db");
    DamagedFiles::Make(Driver(), original,
                       QStringLiteral("create table t(id integer primary key, b); insert into t values (1, "
                                      "randomblob(300000)), (2, 'two'), (3, zeroblob(20000));"
                                      "create table w(k text primary key, v) without rowid; insert into w values "
                                      "('a', randomblob(60000)), ('b', 'bee');"));
    const auto pageNumber = [](int APage) {
        QByteArray bytes(4, '\0');
        for (int i = 3; i >= 0; --i, APage >>= 8) {
            bytes[i] = char(APage & 0xff);
        }
        return bytes;
    };
    std::mt19937 random(5);
    QByteArray noise(DamagedFiles::PageSize, '\0');
    for (char &byte : noise) {
        byte = char(random() % 256);
    }
    enum class TDamage { dmZeroed, dmNoise, dmItself, dmHead };
    const struct {
        const char *Name;
        QString Table;
        QString Key;
        QString Damaged;
        TDamage Damage;
    } cases[] = {
        {"rowid table, a zeroed page", QStringLiteral("t"), QStringLiteral("id"), QStringLiteral("1"),
         TDamage::dmZeroed},
        {"rowid table, a page of noise", QStringLiteral("t"), QStringLiteral("id"), QStringLiteral("1"),
         TDamage::dmNoise},
        {"rowid table, a page pointing to itself", QStringLiteral("t"), QStringLiteral("id"), QStringLiteral("1"),
         TDamage::dmItself},
        {"rowid table, a page pointing to the chain's head", QStringLiteral("t"), QStringLiteral("id"),
         QStringLiteral("1"), TDamage::dmHead},
        {"without rowid, a zeroed page", QStringLiteral("w"), QStringLiteral("k"), QStringLiteral("'a'"),
         TDamage::dmZeroed},
        {"without rowid, a page pointing to itself", QStringLiteral("w"), QStringLiteral("k"), QStringLiteral("'a'"),
         TDamage::dmItself},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        const QString source = Path("chains-damaged.db");
        const QString dest = Path("chains-repaired.db");
        const QString shell = Path("chains-shell.db");
        for (const QString &name : {source, dest, shell}) {
            QFile::remove(name);
        }
        ASSERT_TRUE(QFile::copy(original, source));
        QList<int> chain;
        for (const QString &page : Rows(source, QStringLiteral("select pageno from dbstat where name = '%1' and "
                                                               "pagetype = 'overflow' order by path")
                                                    .arg(test.Table))) {
            chain << page.toInt();
        }
        ASSERT_GT(chain.size(), 12);
        const int page = chain[10];
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.seek(qint64(page - 1) * DamagedFiles::PageSize));
        switch (test.Damage) {
        case TDamage::dmZeroed:
            file.write(QByteArray(DamagedFiles::PageSize, '\0'));
            break;
        case TDamage::dmNoise:
            file.write(noise);
            break;
        case TDamage::dmItself:
            file.write(pageNumber(page));
            break;
        case TDamage::dmHead:
            file.write(pageNumber(chain[0]));
            break;
        }
        file.close();
        const QStringList log = Repair(source, dest);
        const QString text = log.join(u'\n');

        const QString all = QStringLiteral("select * from %1 order by %2").arg(test.Table, test.Key);
        const QString sound =
            QStringLiteral("select * from %1 where %2 <> %3 order by %2").arg(test.Table, test.Key, test.Damaged);
        const QString damaged =
            QStringLiteral("select hex(%3) from %1 where %2 = %4")
                .arg(test.Table, test.Key, test.Table == QLatin1String("t") ? "b" : "v", test.Damaged);
        EXPECT_EQ(Rows(dest, all).size(), Rows(original, all).size()) << text.toStdString();
        EXPECT_EQ(Rows(dest, sound), Rows(original, sound));
        EXPECT_NE(Rows(dest, damaged), Rows(original, damaged));
        EXPECT_EQ(FRepair.DamagedValues(), 1);
        EXPECT_TRUE(log.last().contains(QStringLiteral("1 record(s) kept with values from damaged overflow pages")))
            << log.last().toStdString();
        if (DamagedFiles::ShellRecover(source, shell)) {
            EXPECT_GE(Rows(dest, all).size(), Rows(shell, all).size());
        }
    }
}

// Fault pinned: a row whose first values read and whose last did not
// ("malformed") was skipped whole, where the page reader keeps it.
TEST_P(TSQLiteRepairTest, ARowReadOnlyInPartIsKeptWithWhatReadsAndCounted)
{
    const struct {
        const char *Name;
        QString Script;
        QString Table;
        QString Key;
        QString Damaged;
    } cases[] = {
        {"rowid table",
         QStringLiteral("create table t(id integer primary key, a, b, c); insert into t values (1, 'AA', 'one', 'x'), "
                        "(2, 'AA', 'marker-b', 'zzzzz'), (3, 'AA', 'three', 'y');"),
         QStringLiteral("t"), QStringLiteral("id"), QStringLiteral("rowid 2")},
        {"without rowid",
         QStringLiteral("create table w(k text primary key, a, b, c) without rowid; insert into w values ('1', 'AA', "
                        "'one', 'x'), ('2', 'AA', 'marker-b', 'zzzzz'), ('3', 'AA', 'three', 'y');"),
         QStringLiteral("w"), QStringLiteral("k"), QStringLiteral("key '2'")},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        const QString source = Path("partial.db");
        const QString dest = Path("partial-repaired.db");
        const QString shell = Path("partial-shell.db");
        for (const QString &name : {source, dest, shell}) {
            QFile::remove(name);
        }
        DamagedFiles::Make(Driver(), source, test.Script);
        DamagedFiles::StretchLastValue(source, "marker-b", "zzzzz");
        const QString all = QStringLiteral("select * from %1 order by %2").arg(test.Table, test.Key);
        ASSERT_LT(Rows(source, all).size(), 3) << "the damaged row stops a read of the table";
        const QStringList log = Repair(source, dest);
        const QString text = log.join(u'\n');

        EXPECT_EQ(Rows(dest, all), QStringList({QStringLiteral("1|AA|one|x"), QStringLiteral("2|AA|marker-b|<null>"),
                                                QStringLiteral("3|AA|three|y")}))
            << text.toStdString();
        EXPECT_EQ(FRepair.SkippedRecords(), 0);
        EXPECT_EQ(FRepair.PartialRecords(), 1);
        EXPECT_TRUE(log.contains(QStringLiteral("Record %1 of %2: c could not be read (database disk image is "
                                                "malformed) and is written empty or NULL.")
                                     .arg(test.Damaged, test.Table)))
            << text.toStdString();
        EXPECT_TRUE(
            log.contains(QStringLiteral("Records copied: 3, skipped: 0, with values that could not be read: 1")))
            << text.toStdString();
        EXPECT_EQ(log.last(), QStringLiteral("Repair finished with problems: 0 record(s) skipped, 1 record(s) kept "
                                             "with values that could not be read (written empty or NULL), 0 object(s) "
                                             "not copied."));
        if (DamagedFiles::ShellRecover(source, shell)) {
            EXPECT_GE(Rows(dest, all).size(), Rows(shell, all).size());
        }
    }
}

// Fault pinned: an existing file named as the new file was deleted before the
// repair, which then failed on a full disk and left the user with neither.
TEST_P(TSQLiteRepairTest, AnExistingFileTakesOnlyAWholeRepairedCopy)
{
    const QString source = Path("source.db");
    DamagedFiles::Make(Driver(), source, DamagedFiles::RowsScript(3000, 8));
    const QByteArray earlier("an earlier repaired copy");
    const struct {
        const char *Name;
        bool FullDisk;
        QString StopAt;
        QString ResultLine;
        bool Replaced;
    } cases[] = {
        {"a whole copy", false, QString(), QStringLiteral("Repair successful!"), true},
        {"a full disk", true, QString(), QStringLiteral("Repair failed: the new database could not be written."),
         false},
        {"stopped", false, QStringLiteral("Copying table"), QStringLiteral("Repair aborted!"), false},
    };
    int number = 0;
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        const QString folder = Path("target") + QString::number(++number);
        std::optional<TSmallFileSystem> small;
        if (test.FullDisk) {
            small.emplace(folder, 256 * 1024);
        } else {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        const QString dest = folder + QStringLiteral("/copy.db");
        {
            QFile file(dest);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(earlier);
        }
        FStopAt = test.StopAt;
        QStringList log;
        {
            std::optional<TFileSizeLimit> limit;
            if (small && !small->Mounted()) {
                limit.emplace(256 * 1024);
            }
            log = Repair(source, dest);
        }
        FStopAt.clear();
        const QString text = log.join(u'\n');
        EXPECT_EQ(log.last(), test.ResultLine) << text.toStdString();
        const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        if (test.Replaced) {
            EXPECT_EQ(Rows(dest, QStringLiteral("select count(*) from t")), QStringList{QStringLiteral("3000")});
            EXPECT_EQ(files, QStringList{QStringLiteral("copy.db")});
            continue;
        }
        EXPECT_EQ(Bytes(dest), earlier);
        EXPECT_TRUE(log.contains(dest + QStringLiteral(" has been left as it was."))) << text.toStdString();
        if (test.FullDisk) {
            EXPECT_EQ(files, QStringList{QStringLiteral("copy.db")});
        } else {
            EXPECT_TRUE(log.contains(QStringLiteral("The repaired database has been saved to ") + dest +
                                     QStringLiteral(".partial")))
                << text.toStdString();
        }
    }
}

// What the new file cannot take is told by name and counted, and the
// row ids are kept only when asked for.
TEST_P(TSQLiteRepairTest, RowsTheNewFileCannotTakeAreCountedAndRowIdsKeptOnRequest)
{
    const struct {
        const char *Name;
        QString Script;
        // The table's CREATE text as a damaged or foreign file holds it.
        QString Table;
        QString Rewritten;
        bool PreserveRowID;
        QString Query;
        QStringList Expected;
        QString ResultLine;
    } cases[] = {
        // Fault pinned: a table the new file could not create was dropped with "0 record(s) skipped".
        {"unknown collation",
         QStringLiteral("create table c(a text collate nocase); insert into c values ('x'), ('y'), ('z');"),
         QStringLiteral("c"),
         QStringLiteral("CREATE TABLE c(a text collate no_such_collation)"),
         true,
         QStringLiteral("select count(*) from sqlite_master where name = 'c'"),
         {QStringLiteral("0")},
         QStringLiteral("Repair finished with problems: 3 record(s) skipped, 1 object(s) not copied.")},
        // Fault pinned: a row the insert refused was not counted as skipped.
        {"refused by a check",
         QStringLiteral("create table k(a); insert into k values (1), (-1), (2);"),
         QStringLiteral("k"),
         QStringLiteral("CREATE TABLE k(a CHECK (a > 0))"),
         true,
         QStringLiteral("select a from k order by a"),
         {QStringLiteral("1"), QStringLiteral("2")},
         QStringLiteral("Repair finished with problems: 1 record(s) skipped, 0 object(s) not copied.")},
        // Fault pinned: the rowid and every column were one select list, more than a result may hold.
        {"two thousand columns",
         QStringLiteral("create table wide(%1); insert into wide(rowid, c1, c1000, c2000) values (7, 'a', 'b', 'c');")
             .arg([] {
                 QStringList columns;
                 for (int i = 1; i <= 2000; ++i) {
                     columns << QStringLiteral("c%1").arg(i);
                 }
                 return columns.join(u',');
             }()),
         QString(),
         QString(),
         true,
         QStringLiteral("select rowid, c1, c1000, c2000 from wide"),
         {QStringLiteral("7|a|b|c")},
         QStringLiteral("Repair successful!")},
        // Fault pinned: rows an index held beyond its table were counted as skipped.
        {"a stale index",
         QStringLiteral("create table s(a); create index s_a on s(a); create table u(a); create index u_a on u(a);"
                        "insert into s values (1), (2); insert into u values (1), (2), (3), (4), (5);"
                        "pragma writable_schema = on; update sqlite_master set rootpage = (select rootpage from "
                        "sqlite_master where name = 'u_a') where name = 's_a'; pragma writable_schema = off;"),
         QString(),
         QString(),
         true,
         QStringLiteral("select a from s order by a"),
         {QStringLiteral("1"), QStringLiteral("2")},
         QStringLiteral("Repair successful!")},
        {"row ids kept",
         QStringLiteral("create table r(a); insert into r(rowid, a) values (5, 'x'), (10, 'y');"),
         QString(),
         QString(),
         true,
         QStringLiteral("select rowid, a from r order by a"),
         {QStringLiteral("5|x"), QStringLiteral("10|y")},
         QStringLiteral("Repair successful!")},
        // Fault pinned: the option was ignored and the row ids always kept.
        {"row ids renumbered",
         QStringLiteral("create table r(a); insert into r(rowid, a) values (5, 'x'), (10, 'y');"),
         QString(),
         QString(),
         false,
         QStringLiteral("select rowid, a from r order by a"),
         {QStringLiteral("1|x"), QStringLiteral("2|y")},
         QStringLiteral("Repair successful!")},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        const QString source = Path("take.db");
        const QString dest = Path("take-repaired.db");
        QFile::remove(source);
        QFile::remove(dest);
        DamagedFiles::Make(Driver(), source, test.Script);
        if (!test.Table.isEmpty()) {
            RewriteSchema(source, test.Table, test.Rewritten);
        }
        FPreserveRowID = test.PreserveRowID;
        const QStringList log = Repair(source, dest);
        FPreserveRowID = true;

        EXPECT_EQ(Rows(dest, test.Query), test.Expected);
        EXPECT_EQ(log.last(), test.ResultLine) << log.join(u'\n').toStdString();
        if (!test.Table.isEmpty() && test.Expected == QStringList{QStringLiteral("0")}) {
            EXPECT_TRUE(log.contains(QStringLiteral("3 record(s) of %1 were skipped.").arg(test.Table)));
        }
    }
}

// The guard of schema text from a file: one statement, and none that reaches
// outside the file, even when the statement is alone.
TEST_P(TSQLiteRepairTest, TheStatementGuardRunsOneStatementAndNothingOutsideTheFile)
{
    const QString evil = Path("evil.db");
    const struct {
        const char *Name;
        QString SQL;
    } cases[] = {
        {"attach", QStringLiteral("ATTACH '%1' AS e").arg(evil)},
        {"attach after a statement", QStringLiteral("CREATE TABLE a(x); ATTACH '%1' AS e").arg(evil)},
        {"vacuum into", QStringLiteral("VACUUM INTO '%1'").arg(evil)},
        {"load_extension", QStringLiteral("SELECT load_extension('%1')").arg(evil)},
    };
    TTestDatabase database(Driver(), Path("guarded.db"));
    // Enabled for SQL too, so that only the guard stands in its way.
    Driver().sqlite3_enable_load_extension(database.Handle(), 1);
    const RebuildStatements::TGuard guard(Driver(), database.Handle());
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        EXPECT_FALSE(RebuildStatements::Run(Driver(), database.Handle(), test.SQL).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(evil));
    }
    EXPECT_EQ(database.Rows(QStringLiteral("select count(*) from sqlite_master")), QStringList{"0"})
        << "nothing of a statement with a tail runs";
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
        for (const char *copy : {"stale.db", "target.db"}) {
            ASSERT_TRUE(QFile::copy(wal, Path(copy)));
            ASSERT_TRUE(QFile::copy(wal + QStringLiteral("-wal"), Path(copy) + QStringLiteral("-wal")));
        }
    }
    Repair(Path("stale.db"), Path("stale-repaired.db"));
    EXPECT_EQ(Rows(Path("stale-repaired.db"), QStringLiteral("select count(*) from t")), QStringList{"3"});
    // Fault pinned: an existing file a new one replaced lost its WAL's rows to a kill between the two renames:
    // before anything moves, the file itself holds them.
    QString error;
    EXPECT_TRUE(RebuiltFile::SettleTarget(Driver(), Path("target.db"), error)) << error.toStdString();
    ASSERT_TRUE(QFile::copy(Path("target.db"), Path("target-alone.db")));
    EXPECT_EQ(Rows(Path("target-alone.db"), QStringLiteral("select count(*) from t")), QStringList{"3"});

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
    // Counted through the index, the damaged table's loss is known: a copy that tells its loss is swapped in.
    DamagedFiles::Make(Driver(), source,
                       QStringLiteral("pragma journal_mode = wal;") + DamagedFiles::RowsScript(5000, 2) +
                           QStringLiteral("create index t_a on t(a);"));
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
    // Fault pinned: the log did not say that the database was left as it was.
    EXPECT_TRUE(log.contains(QStringLiteral("Repair was stopped, so the database has been left as it was.")));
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

// Fault pinned: a swap that failed after the original was taken out of WAL
// mode left it in rollback-journal mode.
TEST_P(TSQLiteRepairTest, AFailedSwapLeavesAWalDatabaseInWalMode)
{
    const QString source = Path("wal.db");
    DamagedFiles::Make(Driver(), source,
                       QStringLiteral("pragma journal_mode = wal;") + DamagedFiles::RowsScript(50, 1));
    // The rebuilt file is spoiled between its making and the swap.
    FRepair.BeforeRepair = [&] {
        QFile rebuilt(source + QStringLiteral(".repaired"));
        return rebuilt.open(QIODevice::WriteOnly | QIODevice::Truncate) && rebuilt.write(QByteArray(4096, 'x')) == 4096;
    };
    const QStringList log = Repair(source, QString(), true);

    EXPECT_FALSE(log.filter(QStringLiteral("Error putting the repaired database in WAL mode")).isEmpty())
        << log.join(u'\n').toStdString();
    EXPECT_EQ(Rows(source, QStringLiteral("pragma journal_mode")), QStringList{QStringLiteral("wal")});
    EXPECT_EQ(Rows(source, QStringLiteral("select count(*) from t")), QStringList{QStringLiteral("50")});
    EXPECT_FALSE(QFileInfo::exists(source + QStringLiteral(".bak")));
}

// Fault pinned: the new file of a private database was readable by everyone, a
// folder named as the new file left the copy beside it, and a link to the
// database was refused as "a database open in the program".
TEST_P(TSQLiteRepairTest, ANewFileIsAsPrivateAsItsSourceAndOnlyAFileTakesIt)
{
    const QString source = Path("private.db");
    DamagedFiles::Make(Driver(), source, DamagedFiles::RowsScript(200, 3));
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0600), 0);
    const QString existing = Path("existing.db");
    DamagedFiles::Make(Driver(), existing, QStringLiteral("create table old(a);"));
    ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0640), 0);
    const QString link = Path("link.db");
    ASSERT_TRUE(QFile::link(source, link));
    const QString folder = Path("folder.db");
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        bool Available;
        std::function<void(const QString &)> Run;
    } engines[] = {
        {true, [this, &source](const QString &ADest) { Repair(source, ADest); }},
        {Library().Recover,
         [this, &source](const QString &ADest) {
             TSQLiteRecover recover;
             recover.SQLiteRecover(&Driver(), source, ADest, {}, false);
         }},
    };
    for (const auto &engine : engines) {
        if (!engine.Available) {
            continue;
        }
        const QString dest = Path("new.db");
        QFile::remove(dest);
        engine.Run(dest);
        EXPECT_EQ(InPlaceCases::Mode(dest), 0600);
        EXPECT_EQ(Rows(dest, QStringLiteral("select count(*) from t")), QStringList{"200"});
        // Over an existing file, that file's mode stays.
        engine.Run(existing);
        EXPECT_EQ(InPlaceCases::Mode(existing), 0640);
        for (const auto &[target, reason] : {std::pair{folder, QStringLiteral("it is a folder")},
                                             std::pair{link, QStringLiteral("it is the database being ")}}) {
            try {
                engine.Run(target);
                ADD_FAILURE() << "ran into " << target.toStdString();
            } catch (const ECustomException &error) {
                EXPECT_TRUE(error.Message().contains(reason)) << error.Message().toStdString();
            }
        }
        EXPECT_TRUE(QFileInfo(folder).isDir());
        EXPECT_EQ(QDir(FFolder.Path()).entryList({QStringLiteral("*.partial*")}, QDir::Files | QDir::Dirs),
                  QStringList());
    }
}

// Fault pinned: a copy whose loss could not be counted was swapped in for the user's file.
TEST_P(TSQLiteRepairTest, InPlaceLeavesTheOriginalWhenTheLossCannotBeCounted)
{
    const QString source = Path("uncounted.db");
    DamagedFiles::Make(Driver(), source,
                       QStringLiteral("create table w(k text primary key, v) without rowid; insert into w with "
                                      "recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                                      "select printf('k%05d', i), printf('%0150d', i) from n;"));
    DamagedFiles::OverwritePage(source, DamagedFiles::LeavesInKeyOrder(Driver(), source, QStringLiteral("w"))[7].first);
    const QByteArray original = Bytes(source);
    const QStringList log = Repair(source, QString(), true);

    EXPECT_TRUE(log.contains(QStringLiteral("How many records the damage cost could not be told, so the database has "
                                            "been left as it was.")))
        << log.join(u'\n').toStdString();
    EXPECT_EQ(Bytes(source), original);
    EXPECT_TRUE(QFileInfo::exists(source + QStringLiteral(".repaired")));
}

TEST_P(TSQLiteRepairTest, InPlaceEndsAsTheUserHadTheFileOrLeavesItUntouched)
{
    int swaps = 0;
    FRepair.BeforeRepair = [&] {
        ++swaps;
        return true;
    };
    InPlaceCases::RunAll(Driver(), FFolder,
                         {false, QStringLiteral("Repair successful!"),
                          QStringLiteral("Repair failed: the new database could not be written."),
                          QStringLiteral("Repair finished with problems: "), QStringLiteral(".repaired"),
                          [this](const QString &AFileName) { return Repair(AFileName, QString(), true); },
                          [&] { return swaps; }});
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLiteRepairTest);
