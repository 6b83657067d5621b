// SPDX-License-Identifier: GPL-3.0-or-later
// Paging a result the way the grid does (windows of 512 rows handed to a row
// sink) with the keyset pager, the stepping pager and plain LIMIT 512 OFFSET n,
// on fixtures made by recursive CTEs in a database file: narrow dense and
// gapped keys, a wide table, a WITHOUT ROWID table and a WHERE served by an
// index. Scenarios: open, sequential scroll, 100 random far jumps, Ctrl+End,
// scroll back, a jump after a 1.5 s pause. Each prints median times, the pager's
// counters and the peak RSS; then the goals, as ratios in the same run:
// - far jumps at least 100 x faster than OFFSET paging, and within 2 x of a bare
//   keyed seek of the same rows;
// - a full scroll within 1.3 x of a bare scan ordered by the key;
// - peak RSS at 10 x the rows within 1.1 x (a child process per size).
// Rows: TESSALY_PAGER_BENCH_ROWS (1,000,000 by default); the RSS comparison runs
// at a tenth of that and at that, or at 1 M and 10 M with TESSALY_PAGER_BENCH_LARGE=1.
// TESSALY_PAGER_BENCH_GOALS_ONLY=1 makes only the gapped fixture and measures only the goals.
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "sqlite/Korrin.SQLite3.CursorPager.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "Ratio.h"
#include "Rounds.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <sys/resource.h>

namespace {

// The pagers, the LIMIT statement and all offset arithmetic share this size; if one of them used
// another, the strategies' times per window would no longer compare.
constexpr int Window = 512;
constexpr int Jumps = 100;
// Windows scrolled after the first: 200 x 512 = 102,400 rows, fewer when the result is shorter.
constexpr int ScrollWindows = 200;
constexpr int BackWindows = 20;

TSQLite3Driver &Driver()
{
    return *SQLite3DriverList().SQLite3Driver();
}

// ru_maxrss is a high-water mark in KiB on Linux, so dividing by 1024 gives MiB. It does not fall
// when memory is freed, so two sizes measured in one process could not be told apart.
double PeakRssMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// An unset or empty variable gives ADefault; text that is not a number gives 0 through atoll. The
// on/off switches go through here too, with 0 as off.
qint64 EnvRows(const char *AName, qint64 ADefault)
{
    const char *text = std::getenv(AName);
    return text && *text ? std::atoll(text) : ADefault;
}

// What the grid's loader does with each row: reads every column.
void ReadColumns(sqlite3_stmt *AStmt)
{
    // The strategies share this sink, so the cost of reading columns weighs on them alike, and
    // DoNotOptimize keeps the compiler from dropping the unused results.
    TSQLite3Driver &driver = Driver();
    const int count = driver.sqlite3_column_count(AStmt);
    for (int i = 0; i < count; ++i) {
        benchmark::DoNotOptimize(driver.sqlite3_column_text(AStmt, i));
    }
}

// The bare statements wrap SQL in a subquery and sort outside it, so Order must name a column that
// SQL returns.
struct TFixture {
    const char *Name;
    QString Table;
    QString SQL;
    QString Key;   // an explicit key; empty: found by the pager
    QString Order; // the key the bare statements order by
};

std::unique_ptr<TDLSQLiteDatabase> OpenDatabase(const QString &AFile)
{
    // The library has to be loaded before the database object makes its first SQLite call; without
    // it no figure would mean anything, so the run stops.
    if (!Driver().sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        std::abort();
    }
    auto database = std::make_unique<TDLSQLiteDatabase>();
    database->SetFileName(AFile);
    database->CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    return database;
}

// With AAll false the file gets just the gapped table, without its index on grp; callers must then
// keep away from the other fixtures.
void CreateFixtures(TDLSQLiteDatabase &ADatabase, qint64 ARows, bool AAll)
{
    // A prefix that yields i = 1 to ARows, to be followed by an insert. Its arg call is finished
    // before the inserts are appended, so the %011d of printf below is not taken for a place
    // marker.
    const QString numbers =
        QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) ").arg(ARows);
    ADatabase.Execute(QStringLiteral("pragma journal_mode = off"));
    ADatabase.Execute(QStringLiteral("pragma synchronous = off"));
    ADatabase.BeginTransaction();
    ADatabase.Execute(QStringLiteral("create table gapped(id integer primary key, v integer, grp integer)"));
    // The keys are 4, 6, 10, 12, 16 and so on: gaps of 2 and 4 in turn, unique and rising, so a
    // row's offset cannot be taken for its key. grp runs through 0 to 9, so one value selects a
    // tenth of the rows.
    ADatabase.Execute(numbers + QStringLiteral("insert into gapped select i * 3 + i % 2, i * 7 % 1000, i % 10 from n"));
    if (AAll) {
        ADatabase.Execute(QStringLiteral("create table dense(id integer primary key, v integer)"));
        // Keys without gaps: the row at offset n has the key n + 1.
        ADatabase.Execute(numbers + QStringLiteral("insert into dense select i, i * 7 % 1000 from n"));
        ADatabase.Execute(QStringLiteral("create table wide(id integer primary key, a, b, c, d, e, f)"));
        // Padding to 11 digits after a letter makes each text 12 characters long, so row width
        // hardly varies with i.
        ADatabase.Execute(numbers + QStringLiteral("insert into wide select i * 2, printf('a%011d', i), "
                                                   "printf('b%011d', i), printf('c%011d', i), i * 1.5, i % 97, "
                                                   "printf('f%011d', i) from n"));
        // In a table without rowid an integer primary key is an ordinary column and no alias of
        // the rowid; main names the key explicitly for this fixture.
        ADatabase.Execute(QStringLiteral("create table norowid(id integer primary key, v integer) without rowid"));
        ADatabase.Execute(numbers + QStringLiteral("insert into norowid select i * 5, i from n"));
        // Built after the rows are in, so the inserts do not have to maintain it. It serves the
        // fixture with grp = 3.
        ADatabase.Execute(QStringLiteral("create index gapped_grp on gapped(grp)"));
    }
    ADatabase.Commit();
}

// One way of paging: loads the window at an offset, feeding the rows to the sink.
class TPaging {
public:
    virtual ~TPaging() = default;
    virtual void Load(qint64 AOffset) = 0;
    // ATotal is the row count the caller already knows; a strategy that counts for itself may pass
    // over it.
    virtual void LoadLast(qint64 ATotal) = 0;
    // Known total and ladder, where the strategy has them.
    virtual void Prepare() {}
    virtual QString Counters() const = 0;
};

class TPagerPaging : public TPaging {
public:
    explicit TPagerPaging(std::unique_ptr<TCursorPager> APager) : FPager(std::move(APager))
    {
        // The sink is set before the first load, so the rows of window 0 are read and timed like
        // those of later windows.
        FPager->OnRow = [](TCursorPager *, sqlite3_stmt *AStmt) { ReadColumns(AStmt); };
    }
    void Load(qint64 AOffset) override { FPager->LoadWindow(AOffset); }
    // The keyset pager takes its own total from PrepareRandomAccess, so that call is part of the
    // end time. When it returns false, and for other pagers, ATotal is used. A total below 512 is
    // clamped to offset 0.
    void LoadLast(qint64 ATotal) override
    {
        // The grid asks for the last window by offset once it knows the count.
        if (auto *keyset = dynamic_cast<TKeysetCursorPager *>(FPager.get())) {
            qint64 total = 0;
            if (keyset->PrepareRandomAccess(total)) {
                FPager->LoadWindow(std::max<qint64>(total - Window, 0));
                return;
            }
        }
        FPager->LoadWindow(std::max<qint64>(ATotal - Window, 0));
    }
    // For a pager that is not a keyset pager the cast gives null and nothing happens, so its
    // prepare time is close to zero. For a keyset pager the time covers the count and one window
    // in the middle.
    void Prepare() override
    {
        if (auto *keyset = dynamic_cast<TKeysetCursorPager *>(FPager.get())) {
            qint64 total = 0;
            keyset->PrepareRandomAccess(total);
            // The first far jump builds the ladder where the keys have gaps.
            keyset->LoadWindow(total / 2);
        }
    }
    QString Counters() const override
    {
        const TPagerStats &stats = FPager->Stats();
        return QStringLiteral("windows %1, steps %2, discarded %3, prepared %4, rewinds %5, cache %6, seeks %7")
            .arg(stats.Windows)
            .arg(stats.EngineSteps)
            .arg(stats.RowsDiscarded)
            .arg(stats.StatementsPrepared)
            .arg(stats.Rewinds)
            .arg(stats.CacheHits)
            .arg(stats.KeysetSeeks);
    }
    TCursorPager &Pager() { return *FPager; }

private:
    std::unique_ptr<TCursorPager> FPager;
};

// LIMIT 512 OFFSET n: one statement per window.
class TOffsetPaging : public TPaging {
public:
    // The statement is prepared once, with the window size in its text and the offset as parameter
    // 1. ASQL gets the LIMIT appended, so it must not end in one of its own. The database is held
    // by reference and must outlive this object.
    TOffsetPaging(TDLSQLiteDatabase &ADatabase, const QString &ASQL) : FDatabase(ADatabase)
    {
        FDatabase.PrepareChecked(ASQL + QStringLiteral(" limit %1 offset ?").arg(Window), FStmt);
    }
    ~TOffsetPaging() override { Driver().sqlite3_finalize(FStmt); }
    void Load(qint64 AOffset) override
    {
        // SQLite refuses to bind to a statement that was stepped and not reset, so without this
        // the second load would keep the first offset.
        Driver().sqlite3_reset(FStmt);
        Driver().sqlite3_bind_int64(FStmt, 1, AOffset);
        ++FStatements;
        // SQLite steps over the skipped rows before it returns the first one, so the time grows
        // with AOffset. At offset 500,000 it passes half a million rows to deliver 512.
        while (FDatabase.Step(FStmt) == SQLITE_ROW) {
            ReadColumns(FStmt);
        }
    }
    void LoadLast(qint64 ATotal) override { Load(std::max<qint64>(ATotal - Window, 0)); }
    QString Counters() const override { return QStringLiteral("statements %1").arg(FStatements); }

private:
    TDLSQLiteDatabase &FDatabase;
    sqlite3_stmt *FStmt = nullptr;
    int FStatements = 0;
};

// ScrollMs, JumpMs and BackMs are medians per window; the others are single timings.
struct TFigures {
    double OpenMs = 0;
    double ScrollMs = 0;
    double PrepareMs = 0;
    double JumpMs = 0;
    double EndMs = 0;
    double BackMs = 0;
    // Negative means not measured, and PrintFigures then leaves the column out.
    double PauseJumpMs = -1;
};

double Ms(const std::function<void()> &AAction)
{
    return BenchRatio::Seconds(AAction) * 1000;
}

// Loads run in the order given, on the same paging object, so the caller's order decides whether
// this measures scrolling or jumping. The median keeps a few slow loads from shaping the figure.
double MedianMs(const std::vector<qint64> &AOffsets, TPaging &APaging)
{
    std::vector<double> times;
    for (qint64 offset : AOffsets) {
        times.push_back(Ms([&] { APaging.Load(offset); }));
    }
    return BenchRatio::Median(times);
}

std::vector<qint64> JumpOffsets(qint64 ARows)
{
    // The fixed seed gives the same offsets for the same row count, so the strategies make
    // identical jumps and CompareGoals can look up the matching keys beforehand.
    std::mt19937_64 random(20);
    // Both bounds are inclusive. With 1,000,000 rows the highest offset is 999,488, which still
    // leaves a full window; with fewer than 512 rows each pick is 0.
    std::uniform_int_distribution<qint64> pick(0, std::max<qint64>(ARows - Window, 0));
    std::vector<qint64> offsets;
    for (int i = 0; i < Jumps; ++i) {
        offsets.push_back(pick(random));
    }
    return offsets;
}

// One paging object goes through the scenarios in this order, so each starts from the position and
// caches the previous one left. Moving a step changes what the later ones measure.
TFigures RunScenarios(const std::function<std::unique_ptr<TPaging>()> &ACreate, qint64 ARows, bool APause,
                      QString &ACounters)
{
    TFigures figures;
    std::unique_ptr<TPaging> paging;
    // Creation happens inside the timed block, which is why the caller passes a factory and not a
    // finished object.
    figures.OpenMs = Ms([&] {
        paging = ACreate();
        paging->Load(0);
    });
    std::vector<qint64> scroll;
    // Starts at 1 because opening has loaded window 0, and stops before the end of the result:
    // with 1,000 rows only offset 512 is left, since 1,024 lies past them.
    for (qint64 i = 1; i <= ScrollWindows && i * Window < ARows; ++i) {
        scroll.push_back(i * Window);
    }
    figures.ScrollMs = MedianMs(scroll, *paging);
    figures.PrepareMs = Ms([&] { paging->Prepare(); });
    figures.JumpMs = MedianMs(JumpOffsets(ARows), *paging);
    figures.EndMs = Ms([&] { paging->LoadLast(ARows); });
    std::vector<qint64> back;
    const qint64 last = std::max<qint64>(ARows - Window, 0);
    // Continues upwards from the window LoadLast showed: for 1,000,000 rows that was 999,488, so
    // the first step back is 998,976. A short result ends the loop before an offset turns
    // negative.
    for (qint64 i = 1; i <= BackWindows && last - i * Window >= 0; ++i) {
        back.push_back(last - i * Window);
    }
    figures.BackMs = MedianMs(back, *paging);
    if (APause) {
        // The sleep stays outside the timed block, so the figure holds just the jump that follows
        // the pause.
        QThread::msleep(1500);
        figures.PauseJumpMs = Ms([&] { paging->Load(ARows / 3); });
    }
    // Read last, so the counters cover the whole sequence and not a single scenario.
    ACounters = paging->Counters();
    return figures;
}

void PrintFigures(const char *AStrategy, const TFigures &AFigures, const QString &ACounters)
{
    std::printf("  %-9s open %8.2f  scroll %7.3f  prepare %8.2f  jump %8.3f  end %8.2f  back %7.3f", AStrategy,
                AFigures.OpenMs, AFigures.ScrollMs, AFigures.PrepareMs, AFigures.JumpMs, AFigures.EndMs,
                AFigures.BackMs);
    if (AFigures.PauseJumpMs >= 0) {
        std::printf("  pause+jump %8.3f", AFigures.PauseJumpMs);
    }
    std::printf("\n            %s\n", qPrintable(ACounters));
}

// The pager comes back configured but not opened; callers either call Open or go straight to a
// load. It keeps a pointer to ADatabase, which must outlive it.
std::unique_ptr<TKeysetCursorPager> KeysetPager(TDLSQLiteDatabase &ADatabase, const TFixture &AFixture)
{
    auto pager = std::make_unique<TKeysetCursorPager>(&ADatabase, AFixture.SQL, Window);
    pager->SetKeyColumn(AFixture.Key, false);
    return pager;
}

// The keys of the rows at AOffsets, in the key order.
std::vector<qint64> KeysAt(TDLSQLiteDatabase &ADatabase, const TFixture &AFixture, const std::vector<qint64> &AOffsets)
{
    std::vector<qint64> keys;
    for (qint64 offset : AOffsets) {
        // The two-argument arg fills %1 and %2 in one pass, then the offset fills %3, so the
        // fixture's SQL must not contain such markers itself. On the gapped keys offset 0 gives 4
        // and offset 1 gives 6. These slow lookups are not timed.
        keys.push_back(ADatabase
                           .QuerySingleValue(QStringLiteral("select %1 from (%2) order by %1 limit 1 offset %3")
                                                 .arg(AFixture.Order, AFixture.SQL)
                                                 .arg(offset))
                           .toLongLong());
    }
    return keys;
}

void CompareGoals(TDLSQLiteDatabase &ADatabase, const TFixture &AFixture, qint64 ARows)
{
    std::printf("\ngoals on %s (%lld rows):\n", AFixture.Name, static_cast<long long>(ARows));
    const std::vector<qint64> offsets = JumpOffsets(ARows);
    // keys[i] belongs to the row at offsets[i], so the bare seek reads the same windows as the two
    // pagers.
    const std::vector<qint64> keys = KeysAt(ADatabase, AFixture, offsets);

    // Far jumps: the keyset pager against OFFSET paging and against a bare keyed seek.
    TPagerPaging keyset(KeysetPager(ADatabase, AFixture));
    // Opening, counting and building the ladder are done here, so the jump median does not include
    // them.
    keyset.Load(0);
    keyset.Prepare();
    const double keysetJump = MedianMs(offsets, keyset);
    TOffsetPaging offset(ADatabase, AFixture.SQL);
    const double offsetJump = MedianMs(offsets, offset);
    sqlite3_stmt *seek = nullptr;
    // The comparison includes the key itself, so the row at the wanted offset comes first. The
    // subquery keeps a WHERE of the fixture in force.
    ADatabase.PrepareChecked(QStringLiteral("select * from (%1) where %2 >= ? order by %2 limit %3")
                                 .arg(AFixture.SQL, AFixture.Order)
                                 .arg(Window),
                             seek);
    std::vector<double> bare;
    for (qint64 key : keys) {
        bare.push_back(Ms([&] {
            Driver().sqlite3_reset(seek);
            Driver().sqlite3_bind_int64(seek, 1, key);
            while (Driver().sqlite3_step(seek) == SQLITE_ROW) {
                ReadColumns(seek);
            }
        }));
    }
    Driver().sqlite3_finalize(seek);
    const double bareJump = BenchRatio::Median(bare);
    std::printf("  far jump: keyset %.3f ms, OFFSET %.3f ms, bare seek %.3f ms\n", keysetJump, offsetJump, bareJump);
    // The two ratios point in opposite directions: 30 ms against 0.2 ms prints 150.0 in the first,
    // where more is better, while in the second less is better.
    std::printf("  OFFSET / keyset = %.1f (goal >= 100), keyset / bare seek = %.2f (goal <= 2)\n",
                offsetJump / keysetJump, keysetJump / bareJump);

    // A full scroll against a bare scan in the key order, alternating over three rounds.
    std::vector<double> ratios;
    std::vector<double> scrolls;
    std::vector<double> scans;
    for (int round = 0; round < 3; ++round) {
        auto scrollAll = [&] {
            // A new pager per round, so no scroll profits from windows or counts of an earlier
            // one; its creation is part of the time.
            TPagerPaging pager(KeysetPager(ADatabase, AFixture));
            // The last window may be partial: 1,000,000 rows take 1,954 loads, the last of them
            // for 64 rows.
            for (qint64 at = 0; at < ARows; at += Window) {
                pager.Load(at);
            }
        };
        // Prepare and finalize are timed too, as the counterpart of creating and destroying the
        // pager in scrollAll.
        auto scanAll = [&] {
            sqlite3_stmt *stmt = nullptr;
            ADatabase.PrepareChecked(QStringLiteral("select * from (%1) order by %2").arg(AFixture.SQL, AFixture.Order),
                                     stmt);
            while (Driver().sqlite3_step(stmt) == SQLITE_ROW) {
                ReadColumns(stmt);
            }
            Driver().sqlite3_finalize(stmt);
        };
        double scroll = 0;
        double scan = 0;
        // The scroll goes first in rounds 0 and 2, the scan in round 1, so the side that finds
        // pages already cached by the other changes.
        if (round % 2 == 0) {
            scroll = Ms(scrollAll);
            scan = Ms(scanAll);
        } else {
            scan = Ms(scanAll);
            scroll = Ms(scrollAll);
        }
        scrolls.push_back(scroll);
        scans.push_back(scan);
        // The ratio is taken within a round, where both sides ran under similar conditions. The
        // printed median ratio can therefore differ from the quotient of the printed median times.
        ratios.push_back(scroll / scan);
    }
    std::printf("  full scroll: keyset %.1f ms, bare scan %.1f ms, ratio %.2f (goal <= 1.3)\n",
                BenchRatio::Median(scrolls), BenchRatio::Median(scans), BenchRatio::Median(ratios));
}

// The child of the RSS comparison: one fixture, the keyset pager's scenarios, the peak RSS.
int RssChild(qint64 ARows)
{
    TBenchFolder folder;
    auto database = OpenDatabase(folder.FilePath(QStringLiteral("rss.db")));
    CreateFixtures(*database, ARows, false);
    const TFixture fixture{"gapped", "gapped", QStringLiteral("select * from gapped"), QString(), QStringLiteral("id")};
    QString counters;
    // The timings and counters are dropped; the scenarios run just to bring memory use to its
    // peak.
    RunScenarios([&] { return std::make_unique<TPagerPaging>(KeysetPager(*database, fixture)); }, ARows, false,
                 counters);
    // The parent parses all of the child's standard output as one number, so nothing else may be
    // printed on this path.
    std::printf("%.1f\n", PeakRssMB());
    return 0;
}

double ChildRss(const QString &AProgram, qint64 ARows)
{
    QProcess child;
    child.start(AProgram, {QStringLiteral("--rss-child"), QString::number(ARows)});
    // -1 turns off QProcess's default limit of 30 seconds, which a child making 10 million rows
    // could exceed.
    child.waitForFinished(-1);
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed().toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Checked before anything prints or makes the large fixtures: the child must output its figure
    // alone, and its peak must come from its own rows.
    if (argc == 3 && qstrcmp(argv[1], "--rss-child") == 0) {
        return RssChild(std::atoll(argv[2]));
    }
    if (BenchRatio::ListOnly(argc, argv, {"keyset", "stepping", "OFFSET", "peak RSS"})) {
        return 0;
    }
    const bool large = EnvRows("TESSALY_PAGER_BENCH_LARGE", 0) != 0;
    const qint64 rows = EnvRows("TESSALY_PAGER_BENCH_ROWS", 1000000);
    TBenchFolder folder;
    auto database = OpenDatabase(folder.FilePath(QStringLiteral("pager.db")));
    const bool goalsOnly = EnvRows("TESSALY_PAGER_BENCH_GOALS_ONLY", 0) != 0;
    const double createMs = Ms([&] { CreateFixtures(*database, rows, !goalsOnly); });
    std::printf("fixtures: %lld rows each, made in %.0f ms\n", static_cast<long long>(rows), createMs);
    std::printf("medians in ms: open (window 0), scroll (per window, %d windows), prepare (count and ladder),\n"
                "jump (per jump, %d random), end (Ctrl+End), back (per window, %d windows)\n",
                ScrollWindows, Jumps, BackWindows);
    // CompareGoals takes fixtures[1], which must stay the plain gapped table: it is the one table
    // that exists in a goals-only run.
    const std::vector<TFixture> fixtures = {
        {"narrow dense", "dense", QStringLiteral("select * from dense"), QString(), QStringLiteral("id")},
        {"narrow gapped", "gapped", QStringLiteral("select * from gapped"), QString(), QStringLiteral("id")},
        {"wide", "wide", QStringLiteral("select * from wide"), QString(), QStringLiteral("id")},
        {"WITHOUT ROWID", "norowid", QStringLiteral("select * from norowid"), QStringLiteral("id"),
         QStringLiteral("id")},
        {"indexed WHERE", "gapped", QStringLiteral("select * from gapped where grp = 3"), QString(),
         QStringLiteral("id")},
    };
    for (const TFixture &fixture : fixtures) {
        // Leaves before the first query, since a goals-only run has not created most of these
        // tables.
        if (goalsOnly) {
            break;
        }
        // Counted through the fixture's own SQL, because a WHERE shortens the result: grp = 3
        // keeps 100,000 of 1,000,000 rows, and the offsets must stay within those.
        const qint64 count =
            database->QuerySingleValue(QStringLiteral("select count(*) from (%1)").arg(fixture.SQL)).toLongLong();
        // Limited to one fixture, since the pause costs 1.5 s for each of the three strategies.
        const bool pause = fixture.Table == QLatin1String("gapped") && !fixture.SQL.contains(QLatin1String("where"));
        std::printf("\n%s: %s (%lld rows)\n", fixture.Name, qPrintable(fixture.SQL), static_cast<long long>(count));
        {
            // A separate pager, opened to learn why it did or did not choose keyset paging; the
            // block destroys it before the timed runs start.
            auto pager = KeysetPager(*database, fixture);
            pager->Open();
            std::printf("  keyset: %s\n", qPrintable(pager->KeysetReason()));
        }
        QString counters;
        TFigures figures = RunScenarios([&] { return std::make_unique<TPagerPaging>(KeysetPager(*database, fixture)); },
                                        count, pause, counters);
        PrintFigures("keyset", figures, counters);
        figures = RunScenarios(
            [&] {
                return std::make_unique<TPagerPaging>(
                    std::make_unique<TSteppingCursorPager>(database.get(), fixture.SQL, Window));
            },
            count, pause, counters);
        PrintFigures("stepping", figures, counters);
        figures = RunScenarios([&] { return std::make_unique<TOffsetPaging>(*database, fixture.SQL); }, count, pause,
                               counters);
        PrintFigures("OFFSET", figures, counters);
    }
    CompareGoals(*database, fixtures[1], rows);
    // Covers the whole process, fixtures and all strategies included, so it is for information and
    // takes no part in the goal.
    std::printf("\npeak RSS of this run: %.1f MB\n", PeakRssMB());

    // The default gives 100,000 against 1,000,000 rows. The floor of 1,000 applies when rows is
    // below 10,000, and the two sizes are then less than ten times apart.
    const qint64 small = large ? 1000000 : std::max<qint64>(rows / 10, 1000);
    const qint64 big = large ? 10000000 : rows;
    const double smallRss = ChildRss(app.applicationFilePath(), small);
    const double bigRss = ChildRss(app.applicationFilePath(), big);
    std::printf("peak RSS, keyset scenarios on gapped keys: %lld rows %.1f MB, %lld rows %.1f MB, ratio %.3f "
                "(goal <= 1.1)\n",
                static_cast<long long>(small), smallRss, static_cast<long long>(big), bigRss, bigRss / smallRss);
    return 0;
}
