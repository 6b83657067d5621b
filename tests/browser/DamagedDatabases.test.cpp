// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged database files, made from fixed seeds, taken through what the program
// does with a file: open it (with its schema read), count its objects on the
// counting workers, page through every table and view in the data grid and
// export them. Each step works or ends in a clear error of the program's own;
// none crashes or hangs. The sanitizer builds run the same set.
#include "browser/Tessaly.RecordCounter.h"
#include "BrowserTesting.h"

#include "sqlite/Korrin.Data.ExportToCSV.h"
#include "sqlite/Korrin.SQLite3.Table.h"
#include "support/CaughtErrors.h"
#include "support/DamagedFiles.h"
#include "support/SQLiteLibraryTest.h"
#include "system/Korrin.System.Encoding.h"
#include "ui/grid/DBGridModel.h"
#include "ui/grid/Korrin.DBGrid.DX.h"

#include <QFile>

#include <functional>
#include <random>

using BrowserTests::Pump;

namespace {

// The objects of the undamaged file: a rowid table with an index, a table
// without rowid, a view, an empty table.
const QStringList Objects = {QStringLiteral("items"), QStringLiteral("notes"), QStringLiteral("cheap"),
                             QStringLiteral("empty")};

// The sizes matter to the damages. 1500 items at roughly 100 bytes each fill some forty pages of
// 4096 bytes, and the index and notes also outgrow one page, so each of these b-trees has both
// leaves and an interior page for PickPage to find. The view holds the 666 items whose price is
// under 1000, as 666 * 1.5 is 999.
void MakeBase(const TSQLite3Driver &ADriver, const QString &AFileName)
{
    const TTestDatabase database(ADriver, AFileName);
    const QString error =
        database.Exec(QStringLiteral("pragma page_size = 4096;"
                                     "create table items(id integer primary key, name text, price real, data blob);"
                                     "with recursive c(x) as (select 1 union all select x + 1 from c where x < 1500) "
                                     "insert into items select x, 'item ' || x || printf('%.40c', 'n'), x * 1.5, "
                                     "cast(printf('%040d', x) as blob) from c;"
                                     "create index items_name on items(name);"
                                     "create table notes(k text primary key, body text) without rowid;"
                                     "with recursive c(x) as (select 1 union all select x + 1 from c where x < 400) "
                                     "insert into notes select printf('key %05d', x), printf('%.100c', 'b') from c;"
                                     "create view cheap as select id, name from items where price < 1000;"
                                     "create table empty(a);"));
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
}

// A WAL of an earlier state of the file beside a file that went on without it:
// its frames are sound, their pages are not the file's any more.
void MakeStaleWal(const TSQLite3Driver &ADriver, const QString &AFileName)
{
    const QString saved = AFileName + QStringLiteral(".old-wal");
    {
        // Automatic checkpoints are off and the copy is taken while this connection is still open,
        // because SQLite folds the WAL into the file and deletes it when the last connection
        // closes.
        const TTestDatabase database(ADriver, AFileName);
        database.Exec(
            QStringLiteral("pragma journal_mode = wal; pragma wal_autocheckpoint = 0;"
                           "update items set name = 'renamed ' || id where id % 2 = 0;"
                           "insert into notes select printf('new %05d', id), name from items where id < 300;"));
        // QFile::copy refuses to overwrite, so a leftover copy has to go first.
        QFile::remove(saved);
        ASSERT_TRUE(QFile::copy(AFileName + QStringLiteral("-wal"), saved));
    }
    {
        // The second connection moves the file on past the saved frames: rows are deleted, the WAL
        // is emptied into the file and the journal mode goes back to delete.
        const TTestDatabase database(ADriver, AFileName);
        database.Exec(QStringLiteral("delete from items where id % 3 = 0; delete from notes where k < 'key 00200';"
                                     "pragma wal_checkpoint(truncate); pragma journal_mode = delete;"));
    }
    // QFile::rename fails if its target exists, so the name is cleared first. The -shm file goes
    // too, since it would index a different WAL than the one put back.
    QFile::remove(AFileName + QStringLiteral("-wal"));
    QFile::remove(AFileName + QStringLiteral("-shm"));
    ASSERT_TRUE(QFile::rename(saved, AFileName + QStringLiteral("-wal")));
}

// One way to damage a file. Name labels the failure trace and names the damaged copy; Apply
// changes that copy in place and may use the driver to look up its pages first.
struct TDamage {
    const char *Name;
    std::function<void(const TSQLite3Driver &, const QString &)> Apply;
};

// A page of ATable's b-tree (leaves or interior ones) chosen by the seed.
DamagedFiles::TPage PickPage(const TSQLite3Driver &ADriver, const QString &AFileName, const QString &ATable, bool ALeaf,
                             std::mt19937 &AGenerator)
{
    std::vector<DamagedFiles::TPage> pages;
    for (const DamagedFiles::TPage &page : DamagedFiles::Pages(ADriver, AFileName, ATable)) {
        if (page.Leaf == ALeaf) {
            pages.push_back(page);
        }
    }
    // With no pages, size() - 1 below would wrap round to a huge upper bound. ADD_FAILURE is used
    // because an ASSERT cannot stand in a function that returns a value.
    if (pages.empty()) {
        ADD_FAILURE() << "no page of " << ATable.toStdString();
        return {};
    }
    // Both bounds of the distribution are inclusive, hence the - 1. The page depends on the seed
    // and on the order in which Pages lists them.
    return pages[std::uniform_int_distribution<std::size_t>(0, pages.size() - 1)(AGenerator)];
}

// ACount random bytes at a random place of a page of ATable.
TDamage RandomBytes(const char *AName, const char *ATable, bool ALeaf, unsigned ASeed, int ACount)
{
    // The generator is made inside the lambda, so each run starts again from the seed and damages
    // an equal file in the same way. The draws go page, place, bytes; changing that order changes
    // the damage. The names are captured as pointers, which suits the string literals passed in.
    return {AName, [=](const TSQLite3Driver &ADriver, const QString &AFileName) {
                std::mt19937 generator(ASeed);
                const qint64 pageSize = DamagedFiles::PageSize(ADriver, AFileName);
                const DamagedFiles::TPage page =
                    PickPage(ADriver, AFileName, QString::fromLatin1(ATable), ALeaf, generator);
                // The last start allowed is pageSize - ACount, which keeps the run inside the
                // page: 2000 bytes in a page of 4096 start at 2096 at the latest.
                const qint64 at = std::uniform_int_distribution<qint64>(0, pageSize - ACount)(generator);
                ASSERT_TRUE(DamagedFiles::OverwritePage(AFileName, pageSize, page.Number, at,
                                                        DamagedFiles::RandomBytes(generator, ACount)));
            }};
}

// Fills a whole page chosen by the seed with zeros, which leaves no valid b-tree page type in it.
// The schema of the base file is small enough for page 1, so zeroing its leaf takes the file
// header along.
TDamage ZeroedPage(const char *AName, const char *ATable, bool ALeaf, unsigned ASeed)
{
    return {AName, [=](const TSQLite3Driver &ADriver, const QString &AFileName) {
                std::mt19937 generator(ASeed);
                const qint64 pageSize = DamagedFiles::PageSize(ADriver, AFileName);
                const DamagedFiles::TPage page =
                    PickPage(ADriver, AFileName, QString::fromLatin1(ATable), ALeaf, generator);
                ASSERT_TRUE(
                    DamagedFiles::OverwritePage(AFileName, pageSize, page.Number, 0, QByteArray(pageSize, '\0')));
            }};
}

// Overwrites only the start of the chosen page; the cells further down keep their bytes, but the
// header that leads to them is wrong.
TDamage BrokenHeader(const char *AName, const char *ATable, bool ALeaf, unsigned ASeed)
{
    return {AName, [=](const TSQLite3Driver &ADriver, const QString &AFileName) {
                std::mt19937 generator(ASeed);
                const qint64 pageSize = DamagedFiles::PageSize(ADriver, AFileName);
                const DamagedFiles::TPage page =
                    PickPage(ADriver, AFileName, QString::fromLatin1(ATable), ALeaf, generator);
                ASSERT_TRUE(
                    DamagedFiles::OverwritePage(AFileName, pageSize, page.Number, 0, DamagedFiles::BrokenPageHeader()));
            }};
}

// The file cut to AFraction of its length (whole pages unless AInsidePage).
TDamage Truncated(const char *AName, double AFraction, bool AInsidePage)
{
    return {AName, [=](const TSQLite3Driver &ADriver, const QString &AFileName) {
                const qint64 pageSize = DamagedFiles::PageSize(ADriver, AFileName);
                const qint64 size = QFile(AFileName).size();
                // The integer division rounds down to whole pages: half of a file of 101 pages is
                // 50.5 pages, so 50 are kept.
                qint64 cut = qint64(double(size) * AFraction) / pageSize * pageSize;
                if (AInsidePage) {
                    // A third of a page more ends the file inside a page. With a fraction of 0.0
                    // only these 1365 of 4096 bytes remain, which still hold the 100-byte file
                    // header.
                    cut += pageSize / 3;
                }
                ASSERT_TRUE(DamagedFiles::Truncate(AFileName, cut));
            }};
}

// The list is built once and its order counts: the system library takes the indexes 0, 3, 6 up to
// 24 of these 26, so an entry inserted in the middle changes which files it sees.
const std::vector<TDamage> &Damages()
{
    static const std::vector<TDamage> damages = {
        RandomBytes("items_leaf_random_1", "items", true, 1, 64),
        RandomBytes("items_leaf_random_2", "items", true, 2, 512),
        RandomBytes("items_leaf_random_3", "items", true, 3, 8),
        RandomBytes("items_leaf_random_4", "items", true, 4, 2000),
        RandomBytes("items_interior_random_5", "items", false, 5, 64),
        RandomBytes("items_interior_random_6", "items", false, 6, 16),
        RandomBytes("index_leaf_random_7", "items_name", true, 7, 128),
        RandomBytes("index_interior_random_8", "items_name", false, 8, 32),
        RandomBytes("notes_leaf_random_9", "notes", true, 9, 256),
        RandomBytes("notes_interior_random_10", "notes", false, 10, 48),
        RandomBytes("schema_random_11", "sqlite_schema", true, 11, 200),
        ZeroedPage("items_leaf_zeroed_12", "items", true, 12),
        ZeroedPage("items_interior_zeroed_13", "items", false, 13),
        ZeroedPage("index_leaf_zeroed_14", "items_name", true, 14),
        ZeroedPage("notes_leaf_zeroed_15", "notes", true, 15),
        ZeroedPage("schema_zeroed_16", "sqlite_schema", true, 16),
        BrokenHeader("items_leaf_header_17", "items", true, 17),
        BrokenHeader("items_interior_header_18", "items", false, 18),
        BrokenHeader("index_interior_header_19", "items_name", false, 19),
        BrokenHeader("notes_leaf_header_20", "notes", true, 20),
        {"file_header_random_21",
         [](const TSQLite3Driver &, const QString &AFileName) {
             // Bytes 16 to 99 are replaced. The first 16, by which SQLite knows its files, stay,
             // so the file still passes as a database while the page size and the other header
             // fields are random.
             std::mt19937 generator(21);
             ASSERT_TRUE(DamagedFiles::Overwrite(AFileName, 16, DamagedFiles::RandomBytes(generator, 84)));
         }},
        Truncated("truncated_at_half", 0.5, false),
        Truncated("truncated_inside_a_page", 0.7, true),
        Truncated("truncated_to_its_header", 0.0, true),
        {"stale_wal", MakeStaleWal},
        {"stale_wal_random_bytes_22",
         [](const TSQLite3Driver &ADriver, const QString &AFileName) {
             MakeStaleWal(ADriver, AFileName);
             std::mt19937 generator(22);
             const QString wal = AFileName + QStringLiteral("-wal");
             // Starting at 32 spares the WAL's own header, so the damage falls on the frames and
             // their pages; the upper bound keeps all 300 bytes inside the file.
             const qint64 at = std::uniform_int_distribution<qint64>(32, QFile(wal).size() - 300)(generator);
             ASSERT_TRUE(DamagedFiles::Overwrite(wal, at, DamagedFiles::RandomBytes(generator, 300)));
         }},
    };
    return damages;
}

// Runs once for each SQLite library: SetUp loads the library under test and registers a settings
// service on this fixture's settings, and RunThrough takes one file through all the steps.
class TDamagedDatabases : public ::testing::TestWithParam<TSQLiteLibraryCase> {
protected:
    static void SetUpTestSuite() { BrowserTests::PrepareSettings(); }
    void SetUp() override
    {
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(QString::fromUtf8(GetParam().Path)));
        RegisterServiceFactory(std::make_unique<BrowserTests::TSettingsService>(&FSettings));
    }
    void TearDown() override
    {
        // Pending events are handled while the services are still registered. The factories go
        // before the fixture's members do, because the settings service was given the address of
        // FSettings.
        Pump();
        ClearServiceFactories();
    }

    // Runs AStep; a failure must be an error of the program's own that says what went wrong.
    static void Step(const QString &AWhat, const std::function<void()> &AStep)
    {
        // Nothing thrown leaves this method, so RunThrough goes on after a failed step and has to
        // look at the state left behind, such as Active() or walked. The handlers are tried in
        // order, so the program's own errors are picked out before the broader std::exception.
        try {
            AStep();
        } catch (const ECustomException &error) {
            EXPECT_FALSE(QString::fromUtf8(error.what()).trimmed().isEmpty()) << AWhat.toStdString();
        } catch (const std::exception &error) {
            ADD_FAILURE() << AWhat.toStdString() << ": not a clear error: " << error.what();
        } catch (...) {
            ADD_FAILURE() << AWhat.toStdString() << ": an exception of no known kind";
        }
    }

    void RunThrough(const QString &AFileName)
    {
        TCaughtErrors reported;
        TMetadataList list;
        TDLSQLiteMetadata *metadata = nullptr;
        Step(QStringLiteral("open"), [&] { list.OpenDatabase(AFileName, QStringLiteral("db"), false, {}); });
        if (list.Count() > 0) {
            metadata = list.Items(0);
        }
        // A file that could not be opened is done here; the step above has already judged its
        // error.
        if (metadata == nullptr || metadata->Database() == nullptr || !metadata->Database()->Connected()) {
            return;
        }
        TDLSQLiteDatabase &database = *metadata->Database();
        // If the schema cannot be read, the run still goes on with whatever objects are known.
        Step(QStringLiteral("schema"), [&] { metadata->Refresh(); });

        // The counting workers answer every object the schema read, with a count or with none.
        QSet<QString> counted;
        {
            TRecordCounter counter(&FScheduler);
            counter.OnRecordCount = [&counted](QObject *, const QString &, const QString &AName, qint64) {
                counted.insert(AName);
            };
            counter.SetMetadataList(&list);
            counter.SetEnabled(true);
            // The refresh ran before this counter existed, so the counter is told of it by hand.
            counter.MetadataAfterRefresh(metadata);
            // The scheduler runs on the manual clock, so its delays pass only when the clock is
            // advanced here and in the wait below.
            BrowserTests::Advance(*FClock, FScheduler, 1200);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    BrowserTests::Advance(*FClock, FScheduler, 100);
                    // Both conditions are needed: no task may be pending yet when the wait begins,
                    // and the names may all be in while a task still runs. A schema that yielded
                    // nothing asks for no names, so the wait cannot hang on it.
                    return counter.PendingTasks() == 0 && counted.size() >= CountedObjects(*metadata);
                },
                60000))
                << counted.size();
        }

        // The items once more in the order of their index, which the plan reads through it.
        QStringList pass = Objects;
        pass.append(QStringLiteral("items by name"));
        for (const QString &object : pass) {
            TDLTable table;
            table.SetDatabase(&database);
            // Takes the part before the first space, so "items by name" opens items, and a plain
            // name stays as it is.
            table.SetTableName(object.section(u' ', 0, 0));
            if (object.endsWith(QLatin1String(" by name"))) {
                table.SetIndexFieldNames(QStringLiteral("name"));
            }
            Step(object + QStringLiteral(": open"), [&] { table.Open(); });
            if (!table.Active()) {
                continue;
            }
            // The grid reads every row once: a row it cannot read shows marked, and the
            // user is told once for the load, however many rows failed.
            bool marked = false;
            // Messages gather over the whole run, so each object is measured against the number
            // told before it.
            const qsizetype toldBefore = reported.Messages.size();
            {
                // The source is declared before the grid so that it outlives it.
                TDataSource source;
                source.SetDataSet(&table);
                TKorrinDBGridDX grid;
                grid.resize(500, 300);
                grid.SetDataSource(&source);
                grid.show();
                Pump();
                Step(object + QStringLiteral(": page"), [&] {
                    for (int row = 0; row < grid.RowCount(); ++row) {
                        // The cell is read before marked is looked at; the other way round, the ||
                        // would skip every read after the first marked row.
                        marked = grid.CellText(row, 0) == QLatin1String("(unreadable)") || marked;
                        // Painting is slow, so only every 500th row is scrolled to and drawn: rows
                        // 0, 500 and 1000 of the 1500 items.
                        if (row % 500 == 0) {
                            grid.SetTopRow(row);
                            grid.grab();
                            Pump();
                        }
                    }
                });
                Pump();
                EXPECT_LE(reported.Messages.size() - toldBefore, 1) << object.toStdString();
                Step(object + QStringLiteral(": current row"), [&] {
                    for (int row = 0; row < 20; ++row) {
                        // The steps reach row 1501, past the last of the 1500 items, and leave the
                        // smaller tables much sooner, so focusing a row that does not exist is
                        // covered as well.
                        grid.FocusRow(row * 79);
                    }
                });
                Pump();
                // Detaches the table so that nothing follows it while the export walks its rows.
                source.SetDataSet(nullptr);
            }
            bool walked = true;
            Step(object + QStringLiteral(": export"), [&] {
                TCSVExporter exporter;
                const std::unique_ptr<TEncoding> encoding = TEncoding::UTF8();
                exporter.SetDataSet(&table);
                exporter.SetEncoding(encoding.get());
                QByteArray bytes;
                // Cleared only just before Export, so that walked stays false only when the export
                // itself threw. The check below then demands that the grid had marked a row and
                // told the user about this object.
                walked = false;
                exporter.Export(bytes);
                walked = true;
            });
            if (!walked) {
                EXPECT_TRUE(marked && reported.Messages.size() > toldBefore)
                    << object.toStdString() << ": rows that cannot be read, and the grid did not say so";
            }
            table.Close();
        }
        for (const QString &message : reported.Messages) {
            EXPECT_FALSE(message.trimmed().isEmpty());
        }
    }
    // The objects the counter counts: tables, views and virtual tables the schema holds.
    static qsizetype CountedObjects(TDLSQLiteMetadata &AMetadata)
    {
        // A damaged schema may hold fewer than the four objects, so the wait for the counts asks
        // only for those that can be found.
        qsizetype count = 0;
        for (const QString &object : Objects) {
            TMetadataBaseItem *found = nullptr;
            count += AMetadata.FindObject(object, found) ? 1 : 0;
        }
        return count;
    }

    TempFolder FFolder;
    TTessalySettings FSettings;
    // The clock stands before the scheduler because members are initialised in the order of their
    // declaration and the scheduler takes the clock.
    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    TKorrinRepeatScheduler FScheduler{FClock};
};

} // namespace

TEST_P(TDamagedDatabases, EachEndsInAClearErrorOrWorks)
{
    const TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    const QString base = FFolder.FilePath(QStringLiteral("base.db"));
    MakeBase(driver, base);
    // The undamaged file goes through every step without an error.
    {
        TCaughtErrors reported;
        RunThrough(base);
        EXPECT_TRUE(reported.Messages.isEmpty()) << reported.Messages.join(u'\n').toStdString();
    }
    // The system library takes every third file: each kind of damage is among them, at a third of the time.
    const bool system = QLatin1String(GetParam().Name) == QLatin1String("system");
    for (std::size_t i = 0; i < Damages().size(); ++i) {
        if (system && i % 3 != 0) {
            continue;
        }
        const TDamage &damage = Damages()[i];
        SCOPED_TRACE(damage.Name);
        const QString fileName = FFolder.FilePath(QString::fromLatin1(damage.Name) + QStringLiteral(".db"));
        // Each damage starts from a fresh copy of the base, so damages never add up and one file's
        // result does not depend on the one before.
        ASSERT_TRUE(QFile::copy(base, fileName));
        damage.Apply(driver, fileName);
        RunThrough(fileName);
    }
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TDamagedDatabases);
