// SPDX-License-Identifier: GPL-3.0-or-later
// The recover engine's work on the new file once the extension is done:
// full-text indexes and R*Trees made again, every row written checked to be
// there, and every table SQL reads in the source compared with what came back.
#include "maintenance/Korrin.SQLite3.Recover.h"

#include "maintenance/Korrin.SQLite3.Recover.Private.h"
#include "maintenance/Korrin.SQLite3.Repair.Private.h"
#include "maintenance/Korrin.SQLite3.Repair.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"

#include "system/TextFormat.h"

#include <cstring>
#include <map>
#include <set>

using namespace Recover;

namespace {

// Whether two values of a result are the same value: the same kind and the same bytes.
bool SameValue(const TSQLite3Driver &ADriver, sqlite3_stmt *AOne, int AColumn, sqlite3_stmt *AOther, int AOtherColumn)
{
    // The kind is read before any value, because fetching a value in another form may convert it
    // and leave the reported type undefined. An integer 1 and a real 1.0 count as different.
    const int type = ADriver.sqlite3_column_type(AOne, AColumn);
    if (type != ADriver.sqlite3_column_type(AOther, AOtherColumn)) {
        return false;
    }
    switch (type) {
    case SQLITE_INTEGER:
        return ADriver.sqlite3_column_int64(AOne, AColumn) == ADriver.sqlite3_column_int64(AOther, AOtherColumn);
    case SQLITE_FLOAT: {
        const double one = ADriver.sqlite3_column_double(AOne, AColumn);
        const double other = ADriver.sqlite3_column_double(AOther, AOtherColumn);
        // Compares the bits, not the numbers: 0.0 and -0.0 would be equal by == but differ here.
        return std::memcmp(&one, &other, sizeof one) == 0;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        // The pointer is fetched before the length, since fetching text may convert it to UTF-8
        // and sqlite3_column_bytes then gives the size of that form.
        const void *one = type == SQLITE_TEXT ? static_cast<const void *>(ADriver.sqlite3_column_text(AOne, AColumn))
                                              : ADriver.sqlite3_column_blob(AOne, AColumn);
        const void *other = type == SQLITE_TEXT
                                ? static_cast<const void *>(ADriver.sqlite3_column_text(AOther, AOtherColumn))
                                : ADriver.sqlite3_column_blob(AOther, AOtherColumn);
        const int bytes = ADriver.sqlite3_column_bytes(AOne, AColumn);
        // An empty blob comes back as a null pointer, which must not be handed to memcmp, so two
        // empty values are equal by length alone.
        return bytes == ADriver.sqlite3_column_bytes(AOther, AOtherColumn) &&
               (bytes == 0 || std::memcmp(one, other, size_t(bytes)) == 0);
    }
    default:
        // What remains is NULL, and here, unlike in SQL, two NULLs are the same value.
        return true;
    }
}

// A prepared statement, finalized at the end of the scope.
struct TQuery {
    const TSQLite3Driver &Driver;
    sqlite3_stmt *Stmt = nullptr;
    // Finalizing a null statement does nothing, so a query that was never prepared, or whose
    // preparation failed, needs no special case.
    ~TQuery() { Driver.sqlite3_finalize(Stmt); }
    // Finalizes the former statement first, so one TQuery can be used again. An empty string
    // prepares to no statement at all, which the methods below use to end a query before its scope
    // does.
    bool Prepare(sqlite3 *ADB, const QString &ASQL)
    {
        Driver.sqlite3_finalize(Stmt);
        Stmt = nullptr;
        const QByteArray sql = ASQL.toUtf8();
        return Driver.sqlite3_prepare_v2(ADB, sql.constData(), int(sql.size()), &Stmt, nullptr) == SQLITE_OK;
    }
};

std::uint32_t BigEndian32(const unsigned char *AAt)
{
    // Each byte is widened before it is shifted, as a shift by 24 could overflow a signed int. The
    // bytes 00 00 01 02 give 258.
    return (std::uint32_t(AAt[0]) << 24) | (std::uint32_t(AAt[1]) << 16) | (std::uint32_t(AAt[2]) << 8) | AAt[3];
}

// Triggers of the new file kept quiet for a scope: the rows written are the source's, not new ones.
class TTriggersOff {
public:
    TTriggersOff(const TSQLite3Driver &ADriver, sqlite3 *ADB) : FDriver(ADriver), FDB(ADB)
    {
        int ignored = 0;
        // The value -1 asks for the present setting without changing it; it is stored for the
        // destructor.
        FDriver.sqlite3_db_config(FDB, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &FEnabled);
        FDriver.sqlite3_db_config(FDB, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &ignored);
    }
    ~TTriggersOff()
    {
        int ignored = 0;
        // Puts back the setting found, not simply "on", so scopes may nest and a connection whose
        // triggers were off stays that way.
        FDriver.sqlite3_db_config(FDB, SQLITE_DBCONFIG_ENABLE_TRIGGER, FEnabled, &ignored);
    }
    // A copy would restore the setting a second time, possibly while the original scope still
    // needs the triggers quiet.
    TTriggersOff(const TTriggersOff &) = delete;
    TTriggersOff &operator=(const TTriggersOff &) = delete;

private:
    const TSQLite3Driver &FDriver;
    sqlite3 *FDB;
    // Starts as on, which is what the destructor sets should the query not deliver a value.
    int FEnabled = 1;
};

} // namespace

void TSQLiteRecover::RebuildFullTextIndexes()
{
    // The extension copies a full-text table's shadow tables page by page: an
    // index that was damaged is damaged still, so each is made again from its content.
    // The extension wrote their schema rows itself: the connection reads its schema again first.
    FDriver->sqlite3_exec(FDest, "pragma writable_schema = reset", nullptr, nullptr, nullptr);
    // The names are gathered and the statement finalized before any rebuild, so no read of the
    // schema is open while the indexes are written.
    QStringList tables;
    {
        sqlite3_stmt *stmt = nullptr;
        if (FDriver->sqlite3_prepare_v2(FDest, "select name, sql from main.sqlite_master where type = 'table'", -1,
                                        &stmt, nullptr) == SQLITE_OK) {
            while (FDriver->sqlite3_step(stmt) == SQLITE_ROW) {
                const auto *name = reinterpret_cast<const char *>(FDriver->sqlite3_column_text(stmt, 0));
                const auto *sql = reinterpret_cast<const char *>(FDriver->sqlite3_column_text(stmt, 1));
                // A table without content keeps its words only in its index, which came back as its own tables.
                if (name && sql && qstrnicmp(SkipBlanks(sql), "CREATE VIRTUAL TABLE", 20) == 0 &&
                    TSQLiteRepair::IsFullText(TSQLiteRepair::VirtualModule(QString::fromUtf8(sql))) &&
                    !TSQLiteRepair::IsContentlessFullText(QString::fromUtf8(sql))) {
                    tables << QString::fromUtf8(name);
                }
            }
        }
        FDriver->sqlite3_finalize(stmt);
    }
    for (const QString &table : tables) {
        int code = SQLITE_OK;
        // Inserting a command into the column named like the table is how the full-text modules
        // take orders. For a table docs this runs insert into main.docs(docs) values ('rebuild'),
        // with both names quoted.
        const QString error = RebuildStatements::Run(
            *FDriver, FDest,
            QStringLiteral("insert into main.%1(%1) values ('rebuild')").arg(QuoteIdentifierAlways(table)), &code);
        if (error.isEmpty()) {
            // CheckRecovered reads this list: the index's own tables now hold other row counts
            // than the ones copied, and must not be held against them.
            FRebuilt << table;
            LogText(QStringLiteral("Rebuilt the full-text index of ") + table);
        } else if (RebuildStatements::IsWriteFailure(code)) {
            SetWriteError(error);
            return;
        } else {
            ++FIndexesNotRebuilt;
            LogText(
                TextFormat::Format(QStringLiteral("The full-text index of %s was not rebuilt: %s"), {table, error}));
        }
    }
}

// Works from a tree's own tables where SQL does not return all its entries. The _rowid table tells
// which entries exist, in which leaf, and holds their extra values; the _node blobs hold the
// coordinates. With those in memory the tree is dropped, created from its own SQL and filled by
// plain inserts, so SQLite builds the nodes itself.
void TSQLiteRecover::RebuildRTrees()
{
    TSQLite3Driver &driver = *FDriver;
    struct TTree {
        QString Name, SQL, Module;
    };
    // Collected first, so that the schema is not being read when trees are dropped and created
    // below.
    std::vector<TTree> trees;
    {
        TQuery list{driver};
        if (list.Prepare(FDest, QStringLiteral("select name, sql from main.sqlite_master where type = 'table' and sql "
                                               "like 'create virtual table%'"))) {
            while (driver.sqlite3_step(list.Stmt) == SQLITE_ROW) {
                const QString sql =
                    QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(list.Stmt, 1)));
                const QString module = TSQLiteRepair::VirtualModule(sql);
                if (module == QLatin1String("rtree") || module == QLatin1String("rtree_i32") ||
                    module == QLatin1String("geopoly")) {
                    trees.push_back(
                        {QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(list.Stmt, 0))),
                         sql, module});
                }
            }
        }
    }
    for (const TTree &tree : trees) {
        // Looked at between trees, so an abort or a write error does not leave a tree half made by
        // this test.
        if (FAborted || !FWriteError.isEmpty()) {
            return;
        }
        const QString quoted = QStringLiteral("main.") + QuoteIdentifierAlways(tree.Name);
        const QString rowids = QStringLiteral("main.") + QuoteIdentifierAlways(tree.Name + QStringLiteral("_rowid"));
        const QString nodes = QStringLiteral("main.") + QuoteIdentifierAlways(tree.Name + QStringLiteral("_node"));
        // Its entries, one a row of its rowid table, as the page reader found them.
        bool ok = false;
        // When the rowid table cannot be counted, ok stays false and the tree is made again from
        // whatever its leaves yield.
        const std::int64_t entries =
            FirstValue(driver, FDest, (QStringLiteral("select count(*) from ") + rowids).toUtf8().constData(), ok)
                .toLongLong();
        bool read = false;
        // Counting through the virtual table walks the tree itself, so a damaged node shows up as
        // an error or as a smaller number than the rowid table gives.
        const std::int64_t readable =
            FirstValue(driver, FDest, (QStringLiteral("select count(*) from ") + quoted).toUtf8().constData(), read)
                .toLongLong();
        // A tree that reads whole and holds every entry stays as it came.
        if (ok && read && readable == entries) {
            continue;
        }
        // The columns: the id, the coordinates (none for a polygon's tree, whose shape is its first extra value),
        // then the extra values, which the rowid table keeps as a0, a1...
        QStringList columns;
        {
            TQuery info{driver};
            if (info.Prepare(FDest,
                             QStringLiteral("pragma main.table_info(%1)").arg(QuoteIdentifierAlways(tree.Name)))) {
                while (driver.sqlite3_step(info.Stmt) == SQLITE_ROW) {
                    columns << QString::fromUtf8(
                        reinterpret_cast<const char *>(driver.sqlite3_column_text(info.Stmt, 1)));
                }
            }
        }
        const bool polygons = tree.Module == QLatin1String("geopoly");
        // Worked out from the SQL, because table_info does not tell a coordinate from an extra
        // value. For rtree(id, minX, maxX, minY, maxY, +label) five arguments lack the plus sign;
        // less the id, that makes 4 coordinates, and of the 6 columns 6 - (1 + 4) = 1 is extra.
        int coordinates = 0;
        if (!polygons) {
            // Takes the text from the first opening to the last closing parenthesis, which is the
            // module's argument list.
            const qsizetype open = tree.SQL.indexOf(u'(');
            const qsizetype close = tree.SQL.lastIndexOf(u')');
            for (const QString &argument : tree.SQL.mid(open + 1, close - open - 1).split(u',')) {
                coordinates += argument.trimmed().startsWith(u'+') ? 0 : 1;
            }
            // The id was counted with the coordinates and is taken off again.
            --coordinates;
        }
        const int extras = int(columns.size()) - (polygons ? 0 : 1 + coordinates);
        // Coordinates come in pairs of a minimum and a maximum, so fewer than two or an odd number
        // means the SQL was not understood. The tree is then left as it is, before anything has
        // been dropped.
        if (columns.isEmpty() || coordinates < 0 || extras < 0 || (!polygons && (coordinates < 2 || coordinates % 2))) {
            ++FIndexesNotRebuilt;
            LogText(TextFormat::Format(QStringLiteral("The R*Tree %s could not be made again: its columns could not be "
                                                      "read."),
                                       {tree.Name}));
            continue;
        }
        // Each entry: its rowid, its coordinates from its leaf, its extra values from the rowid table.
        struct TEntry {
            std::int64_t Rowid = 0;
            std::vector<double> Coordinates;
        };
        // Keyed by rowid, so an entry met in several nodes is inserted once, and the inserts run
        // in ascending order.
        std::map<std::int64_t, TEntry> found;
        // The leaf the rowid table names for each entry: it tells which nodes are leaves and which
        // copy of an entry counts.
        std::map<std::int64_t, std::int64_t> leafOf;
        {
            TQuery rows{driver};
            if (rows.Prepare(FDest, QStringLiteral("select rowid, nodeno from ") + rowids)) {
                while (driver.sqlite3_step(rows.Stmt) == SQLITE_ROW) {
                    leafOf[driver.sqlite3_column_int64(rows.Stmt, 0)] = driver.sqlite3_column_int64(rows.Stmt, 1);
                }
            }
        }
        // No node is read for a polygon's tree: its bounding box follows from the shape, which is
        // among the extra values, so the rowids are enough.
        if (polygons) {
            for (const auto &[rowid, leaf] : leafOf) {
                found[rowid] = TEntry{rowid, {}};
            }
        } else {
            // Inner nodes must be passed over, because their cells begin with the number of a
            // child node, which would be taken for a rowid.
            std::set<std::int64_t> leaves;
            for (const auto &entry : leafOf) {
                leaves.insert(entry.second);
            }
            TQuery node{driver};
            if (node.Prepare(FDest, QStringLiteral("select nodeno, data from ") + nodes)) {
                // A cell is an 8-byte rowid and 4 bytes for each coordinate: 24 bytes with 4
                // coordinates.
                const int entrySize = 8 + 4 * coordinates;
                while (driver.sqlite3_step(node.Stmt) == SQLITE_ROW) {
                    const std::int64_t number = driver.sqlite3_column_int64(node.Stmt, 0);
                    const auto *data = static_cast<const unsigned char *>(driver.sqlite3_column_blob(node.Stmt, 1));
                    const int bytes = driver.sqlite3_column_bytes(node.Stmt, 1);
                    // The root's first two bytes give the tree's depth: a root at depth 0 is a leaf.
                    const bool leaf =
                        leaves.count(number) > 0 || (number == 1 && bytes >= 2 && data[0] == 0 && data[1] == 0);
                    // A node opens with four bytes, two for the depth and two for the number of
                    // cells; a shorter blob has no count to read.
                    if (!leaf || bytes < 4) {
                        continue;
                    }
                    // Stored with the high byte first: 01 02 means 258 cells.
                    const int count = (data[2] << 8) | data[3];
                    // The count may be damaged, so the blob's length limits the loop too. With
                    // 24-byte cells a blob of 100 bytes ends after four of them, 4 + 4 * 24 = 100,
                    // whatever the count says.
                    for (int i = 0; i < count && 4 + (i + 1) * entrySize <= bytes; ++i) {
                        const unsigned char *at = data + 4 + i * entrySize;
                        // Put together unsigned, so the lower half is not sign-extended over the
                        // upper one; the cast at the end brings back negative rowids.
                        const std::int64_t rowid =
                            std::int64_t((std::uint64_t(BigEndian32(at)) << 32) | BigEndian32(at + 4));
                        TEntry entry{rowid, {}};
                        for (int c = 0; c < coordinates; ++c) {
                            const std::uint32_t bits = BigEndian32(at + 8 + 4 * c);
                            // Both kinds take 32 bits, but this module stores integers and the
                            // other one floats. A double holds either of them exactly.
                            if (tree.Module == QLatin1String("rtree_i32")) {
                                entry.Coordinates.push_back(double(std::int32_t(bits)));
                            } else {
                                float value = 0;
                                // Takes over the bits as a float; a cast would convert the number
                                // instead.
                                std::memcpy(&value, &bits, sizeof value);
                                entry.Coordinates.push_back(double(value));
                            }
                        }
                        // The leaf the rowid table names holds the entry; a copy elsewhere is a stale one.
                        const auto named = leafOf.find(rowid);
                        // The first copy met is kept until the one in the named leaf replaces it.
                        // An entry the rowid table no longer lists is kept as well, so what only a
                        // leaf remembers is not lost.
                        if (!found.count(rowid) || (named != leafOf.end() && named->second == number)) {
                            found[rowid] = std::move(entry);
                        }
                    }
                }
            }
        }
        // The larger number is used because either side may have lost rows: 100 rows in the rowid
        // table and 98 entries found give 100, while 95 rows and 98 entries give 98.
        const std::int64_t expected = std::max<std::int64_t>(ok ? entries : 0, std::int64_t(found.size()));
        // Made again: the tree dropped with its own tables, created anew, and each entry inserted.
        const TTriggersOff quiet(driver, FDest);
        QStringList names;
        QStringList params;
        for (int i = 0; i < columns.size(); ++i) {
            names << QuoteIdentifierAlways(columns[i]);
            params << QStringLiteral("?");
        }
        // A polygon's tree has no id column among its columns, so the rowid is named explicitly to
        // keep each entry's number. It goes first, as the rowid is the first value bound below.
        if (polygons) {
            names.prepend(QStringLiteral("rowid"));
            params << QStringLiteral("?");
        }
        // The extra values, which the rowid table keeps, set aside before it goes.
        QStringList extraColumns;
        for (int i = 0; i < extras; ++i) {
            extraColumns << QStringLiteral("a%1").arg(i);
        }
        // Dropping the tree also drops its _rowid table and the extra values in it. A temporary
        // table carries them over without adding anything to the new file.
        const QString staging =
            QStringLiteral("temp.") + QuoteIdentifierAlways(QStringLiteral("tessaly_rtree_") + tree.Name);
        int code = SQLITE_OK;
        // For a tree with two extra values this selects rowid as r,a0,a1; without any, the rowid
        // alone.
        QString error = RebuildStatements::Run(
            driver, FDest,
            QStringLiteral("create table %1 as select rowid as r%2 from %3")
                .arg(staging, extraColumns.isEmpty() ? QString() : u',' + extraColumns.join(u','), rowids),
            &code);
        // Every step runs only if the one before it succeeded, so the old tree is not dropped
        // unless its extra values have been set aside.
        if (error.isEmpty()) {
            error = RebuildStatements::Run(driver, FDest, QStringLiteral("drop table ") + quoted, &code);
        }
        if (error.isEmpty()) {
            error = RebuildStatements::Run(driver, FDest, tree.SQL, &code);
        }
        TQuery extra{driver};
        TQuery write{driver};
        if (error.isEmpty() && extras > 0 &&
            !extra.Prepare(FDest,
                           QStringLiteral("select %1 from %2 where r = ?1").arg(extraColumns.join(u','), staging))) {
            error = QString::fromUtf8(driver.sqlite3_errmsg(FDest));
        }
        // Prepared only now, because the statement refers to the tree just created.
        if (error.isEmpty() && !write.Prepare(FDest, QStringLiteral("insert into %1(%2) values (%3)")
                                                         .arg(quoted, names.join(u','), params.join(u',')))) {
            error = QString::fromUtf8(driver.sqlite3_errmsg(FDest));
        }
        std::int64_t inserted = 0;
        // Ends at the first write failure. An entry refused for another reason leaves error empty
        // and the loop goes on.
        for (auto entry = found.cbegin(); error.isEmpty() && entry != found.cend(); ++entry) {
            // Parameters follow the order of the column names: with 4 coordinates the id is 1, the
            // coordinates are 2 to 5 and the first extra value is 6.
            int param = 1;
            driver.sqlite3_bind_int64(write.Stmt, param++, entry->first);
            for (const double coordinate : entry->second.Coordinates) {
                driver.sqlite3_bind_double(write.Stmt, param++, coordinate);
            }
            // Stays false for an entry that came from a leaf but has no row in the rowid table;
            // its extra values are then written as NULL.
            bool haveExtras = false;
            if (extras > 0) {
                driver.sqlite3_reset(extra.Stmt);
                driver.sqlite3_bind_int64(extra.Stmt, 1, entry->first);
                haveExtras = driver.sqlite3_step(extra.Stmt) == SQLITE_ROW;
            }
            for (int i = 0; i < extras; ++i, ++param) {
                if (haveExtras) {
                    Repair::BindColumn(driver, extra.Stmt, i, write.Stmt, param);
                } else {
                    driver.sqlite3_bind_null(write.Stmt, param);
                }
            }
            // A polygon's tree cannot take an entry without its shape.
            if (driver.sqlite3_step(write.Stmt) == SQLITE_DONE) {
                ++inserted;
            } else if (RebuildStatements::IsWriteFailure(driver.sqlite3_extended_errcode(FDest))) {
                code = driver.sqlite3_extended_errcode(FDest);
                error = QString::fromUtf8(driver.sqlite3_errmsg(FDest));
            }
            driver.sqlite3_reset(write.Stmt);
        }
        // Both statements are ended before the temporary table goes: extra may still stand on a
        // row of it, and SQLite refuses to drop a table that is being read.
        extra.Prepare(FDest, QString());
        write.Prepare(FDest, QString());
        RebuildStatements::Run(driver, FDest, QStringLiteral("drop table if exists ") + staging);
        if (!error.isEmpty()) {
            if (RebuildStatements::IsWriteFailure(code)) {
                SetWriteError(error);
                return;
            }
            ++FIndexesNotRebuilt;
            LogText(
                TextFormat::Format(QStringLiteral("The R*Tree %s could not be made again: %s"), {tree.Name, error}));
            continue;
        }
        // Lets CheckRecovered pass over the tree's own tables, whose row counts now come from the
        // inserts.
        FRebuiltTrees << tree.Name;
        // With 100 entries expected and 97 inserted, 3 are added to the loss.
        FTreeEntriesLost += std::max<std::int64_t>(0, expected - inserted);
        LogText(TextFormat::Format(QStringLiteral("The R*Tree %s was made again from the %d of %d entr(ies) that could "
                                                  "be read."),
                                   {tree.Name, qint64(inserted), qint64(expected)}));
    }
}

// The order matters: first the row counts are held against what was written, then the contents are
// compared, which may replace whole tables, and last the final counts are held against the source.
// Checking the written counts after the comparison would measure tables that had been copied anew.
void TSQLiteRecover::CheckRecovered(sqlite3 *ASource)
{
    const auto count = [&](const QString &ATable, bool &AOk) {
        return FirstValue(
                   *FDriver, FDest,
                   (QStringLiteral("select count(*) from main.") + QuoteIdentifierAlways(ATable)).toUtf8().constData(),
                   AOk)
            .toLongLong();
    };
    // A rebuilt full-text index is made from its content: its own tables hold what the rebuild wrote.
    // An R*Tree made again from its entries: its own tables hold what the inserts wrote.
    const auto rebuilt = [this](const QString &ATable) {
        for (const QString &index : FRebuilt) {
            // For an index docs this matches docs_data but not docs_content: the rebuild read the
            // content and did not write it, so its rows must still add up.
            if (ATable.startsWith(index + u'_', Qt::CaseInsensitive) &&
                ATable.compare(index + QStringLiteral("_content"), Qt::CaseInsensitive) != 0) {
                return true;
            }
        }
        for (const QString &tree : FRebuiltTrees) {
            for (const char *shadow : {"_node", "_rowid", "_parent"}) {
                // Compared by the full name, as an R*Tree has just these three tables of its own.
                if (ATable.compare(tree + QLatin1String(shadow), Qt::CaseInsensitive) == 0) {
                    return true;
                }
            }
        }
        return false;
    };
    // What was written is there: a file that lost rows on the way is no recovery.
    for (auto written = FInserted.cbegin(); written != FInserted.cend(); ++written) {
        bool ok = false;
        const QString table = QString::fromUtf8(written.key());
        if (rebuilt(table)) {
            continue;
        }
        const std::int64_t held = count(table, ok);
        // The count must match exactly; one row too many is as much a sign of trouble as one too
        // few. A table that cannot be counted fails as well and is reported with 0 rows.
        if (!ok || held != written.value()) {
            SetWriteError(TextFormat::Format(QStringLiteral("the new database holds %d row(s) of %s, where %d were "
                                                            "written"),
                                             {qint64(ok ? held : 0), table, qint64(written.value())}));
            return;
        }
    }
    // SQLite calls Pump about every 10000 steps of its virtual machine while a statement on the
    // source runs, so a long comparison does not go on without it. The handler is given this
    // object and is removed right after the comparison.
    FDriver->sqlite3_progress_handler(ASource, 10000, &TSQLiteRecover::Pump, this);
    CompareWithSource(ASource, rebuilt);
    FDriver->sqlite3_progress_handler(ASource, 0, nullptr, nullptr);
    // After an abort or a write error the new file is not complete, and the tallies below would
    // say nothing useful about it.
    if (!FWriteError.isEmpty() || FAborted) {
        return;
    }
    // Every table SQL could read in the source, with at least its rows.
    for (const TSourceTable &table : FSourceTables) {
        if (rebuilt(table.Name)) {
            continue;
        }
        bool ok = false;
        const std::int64_t held = count(table.Name, ok);
        // A table that cannot be counted in the new file is taken as missing. A negative Rows
        // means that the source's own rows could not be counted, so the message gives no number.
        if (!ok) {
            ++FMissingTables;
            LogText(table.Rows < 0
                        ? TextFormat::Format(QStringLiteral("Table %s could not be recovered (its rows could not be "
                                                            "counted)."),
                                             {table.Name})
                        : TextFormat::Format(QStringLiteral("Table %s could not be recovered (%d row(s))."),
                                             {table.Name, qint64(table.Rows)}));
        } else if (table.Rows < 0) {
            // Without a number from the source there is nothing to compare with; this is noted
            // instead of calling the table complete.
            FUncounted = true;
        } else if (held < table.Rows) {
            ++FShortTables;
            LogText(TextFormat::Format(QStringLiteral("Table %s: %d of %d row(s) recovered."),
                                       {table.Name, qint64(held), qint64(table.Rows)}));
        }
    }
    if (FOrphanRows > 0) {
        LogText(TextFormat::Format(QStringLiteral("%d row(s) were found on orphaned pages and not kept: turn on "
                                                  "\"Recover orphaned pages into table\" to keep them."),
                                   {qint64(FOrphanRows)}));
    }
    // Rows found on orphaned pages prove that something was readable, so this message is held back
    // when there are any.
    if (NothingRead() && FOrphanRows == 0) {
        LogText(FHeaderIsSQLite
                    ? QStringLiteral("Nothing could be read from the file: neither its schema nor any row.")
                    : QStringLiteral("Nothing could be read from the file: it does not begin as an SQLite database "
                                     "does, so it is most likely encrypted (open it with its key, then recover it) or "
                                     "not a database at all."));
    }
}

// Reads each source table through SQL beside its copy in the new file and counts the rows that
// differ. Where they differ, what happens next depends on how far SQL got: a source table read to
// its end is copied over the page reader's version, and one that broke off is left alone and
// reported.
void TSQLiteRecover::CompareWithSource(sqlite3 *ASource, const std::function<bool(const QString &)> &ASkip)
{
    TSQLite3Driver &driver = *FDriver;
    for (const TSourceTable &table : FSourceTables) {
        if (FAborted || !FWriteError.isEmpty()) {
            return;
        }
        if (ASkip(table.Name)) {
            continue;
        }
        const QString quoted = QStringLiteral("main.") + QuoteIdentifierAlways(table.Name);
        // The columns a row is made of: generated ones follow from them.
        QStringList columns;
        // Holds the names of all columns, generated ones included, because any of them can hide
        // the rowid's name.
        QStringList names;
        {
            TQuery info{driver};
            if (!info.Prepare(FDest,
                              QStringLiteral("pragma main.table_xinfo(%1)").arg(QuoteIdentifierAlways(table.Name)))) {
                continue;
            }
            while (driver.sqlite3_step(info.Stmt) == SQLITE_ROW) {
                const auto *name = reinterpret_cast<const char *>(driver.sqlite3_column_text(info.Stmt, 1));
                names << QString::fromUtf8(name ? name : "");
                // Column 6 of table_xinfo is zero for an ordinary column and something else for a
                // hidden or generated one, which cannot be inserted.
                if (driver.sqlite3_column_int(info.Stmt, 6) == 0) {
                    columns << QuoteIdentifierAlways(names.last());
                }
            }
        }
        // A table that is not in the new file yields no columns and is passed over here;
        // CheckRecovered reports it as missing.
        if (columns.isEmpty()) {
            continue;
        }
        // The rows are found by their key: the rowid where one can be named, else a WITHOUT ROWID table's
        // primary key; a table whose rowid no name reaches is compared in the order of its scan.
        QString rowid;
        QStringList key;
        {
            TQuery probe{driver};
            // Preparing this fails for a WITHOUT ROWID table, which leads to its primary key. It
            // succeeds for a table with a column of its own called rowid, so a free name still has
            // to be looked for.
            if (probe.Prepare(ASource, QStringLiteral("select rowid from ") + quoted)) {
                for (const char *candidate : {"rowid", "_rowid_", "oid"}) {
                    // The first name not taken by a column wins: a table with a column rowid is
                    // reached through _rowid_. If all three are taken, rowid stays empty.
                    if (rowid.isEmpty() && !names.contains(QLatin1String(candidate), Qt::CaseInsensitive)) {
                        rowid = QLatin1String(candidate);
                    }
                }
            } else {
                TQuery pk{driver};
                // Ordered by the position within the key. The table's name is an argument of a
                // function here, so it is quoted as text and not as an identifier.
                if (pk.Prepare(ASource, QStringLiteral("select name from pragma_table_info(%1, 'main') where pk > 0 "
                                                       "order by pk")
                                            .arg(Literals::QuoteTextLiteral(table.Name)))) {
                    while (driver.sqlite3_step(pk.Stmt) == SQLITE_ROW) {
                        key << QuoteIdentifierAlways(
                            QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(pk.Stmt, 0))));
                    }
                }
            }
        }
        // Rowids serve as the key only if the recovery keeps them. Otherwise the new file may have
        // numbered its rows afresh, and key stays empty for a rowid table, which is then compared
        // in scan order.
        if (!rowid.isEmpty() && RecoverRowIDs) {
            key = QStringList{rowid};
        }
        const bool keepRowid = !rowid.isEmpty() && RecoverRowIDs;
        const QString list = columns.join(u',');
        TQuery read{driver};
        // The words not indexed make SQLite read the table itself: an index that covers the
        // columns could be damaged, or deliver the rows in another order.
        if (!read.Prepare(ASource, QStringLiteral("select %1%2 from %3 not indexed")
                                       .arg(keepRowid ? rowid + u',' : QString(), list, quoted))) {
            continue;
        }
        // Where a rowid was selected it takes column 0 and moves the table's columns up by one in
        // read; other does not select it.
        const int first = keepRowid ? 1 : 0;
        TQuery other{driver};
        QStringList where;
        for (int i = 0; i < key.size(); ++i) {
            where << QStringLiteral("%1 = ?%2").arg(key[i]).arg(i + 1);
        }
        // With a key, each source row looks up its counterpart; without one, both statements step
        // forward together.
        const bool byKey = !key.isEmpty();
        if (!other.Prepare(FDest, byKey ? QStringLiteral("select %1 from %2 where %3")
                                              .arg(list, quoted, where.join(QStringLiteral(" and ")))
                                        : QStringLiteral("select %1 from %2 not indexed").arg(list, quoted))) {
            continue;
        }
        std::int64_t differing = 0;
        int step = SQLITE_ROW;
        // The last result is kept after the loop, where it tells the end of the table from a read
        // that failed.
        while (!FAborted && (step = driver.sqlite3_step(read.Stmt)) == SQLITE_ROW) {
            if (byKey) {
                driver.sqlite3_reset(other.Stmt);
                for (int i = 0; i < key.size(); ++i) {
                    // The rowid is column 0 of read. A primary key column is found by its place in
                    // the list: with columns a, b, c and the key c, that is column 2. Both lists
                    // were quoted by the same function, so the names match as text.
                    const int at = keepRowid ? 0 : first + int(columns.indexOf(key[i]));
                    Repair::BindColumn(driver, read.Stmt, at, other.Stmt, i + 1);
                }
            }
            // A row without a counterpart counts as different, and the loop over its values is not
            // entered.
            bool same = driver.sqlite3_step(other.Stmt) == SQLITE_ROW;
            for (int i = 0; same && i < columns.size(); ++i) {
                same = SameValue(driver, read.Stmt, first + i, other.Stmt, i);
            }
            differing += same ? 0 : 1;
        }
        const bool whole = step == SQLITE_DONE;
        // Read in the order of the scan, the new table has no rows the source lacks.
        if (whole && !byKey && driver.sqlite3_step(other.Stmt) == SQLITE_ROW) {
            ++differing;
        }
        // Ends both statements, so that no read of the table is open when CopyFromSource empties
        // it.
        read.Prepare(ASource, QString());
        other.Prepare(FDest, QString());
        if (FAborted || differing == 0) {
            continue;
        }
        // Copying anew would start by deleting, and the rows SQL could not reach exist nowhere but
        // in the page reader's version.
        if (!whole) {
            // What the page reader made of a damaged table is all there is of its unread rows.
            ++FDifferingTables;
            FDifferingRows += differing;
            LogText(TextFormat::Format(QStringLiteral("Table %s: %d row(s) differ from what SQL reads in the source."),
                                       {table.Name, qint64(differing)}));
            continue;
        }
        // SQL reads the whole table: its rows are the table's, copied as SQL reads them.
        CopyFromSource(ASource, table.Name, columns, keepRowid ? rowid : QString());
        if (FWriteError.isEmpty()) {
            LogText(TextFormat::Format(QStringLiteral("Table %s: %d row(s) came back otherwise than SQL reads them in "
                                                      "the source; the table has been copied as SQL reads it."),
                                       {table.Name, qint64(differing)}));
        }
    }
}

// Replaces the table's rows inside a savepoint: either all of them are exchanged, or the page
// reader's rows stay as they were. The caller must have seen the source table read to its end and
// must have closed its own statements on it.
void TSQLiteRecover::CopyFromSource(sqlite3 *ASource, const QString &ATable, const QStringList &AColumns,
                                    const QString &ARowid)
{
    TSQLite3Driver &driver = *FDriver;
    const QString quoted = QStringLiteral("main.") + QuoteIdentifierAlways(ATable);
    // Without this, the table's triggers would fire on the delete and on each insert and change
    // other tables that have already been recovered.
    const TTriggersOff quiet(driver, FDest);
    // One list serves both the select and the insert, so value i of a row read belongs to
    // parameter i + 1 of the row written.
    const QString list = (ARowid.isEmpty() ? QString() : ARowid + u',') + AColumns.join(u',');
    QStringList params;
    for (int i = 0; i < AColumns.size() + (ARowid.isEmpty() ? 0 : 1); ++i) {
        params << QStringLiteral("?");
    }
    int code = SQLITE_OK;
    // Taken before the delete, which could not be undone otherwise.
    QString error = RebuildStatements::Run(driver, FDest, "savepoint tessaly_recover_copy", &code);
    if (error.isEmpty()) {
        error = RebuildStatements::Run(driver, FDest, QStringLiteral("delete from ") + quoted, &code);
    }
    TQuery read{driver};
    TQuery write{driver};
    if (error.isEmpty() &&
        (!read.Prepare(ASource, QStringLiteral("select %1 from %2 not indexed").arg(list, quoted)) ||
         !write.Prepare(FDest,
                        QStringLiteral("insert into %1(%2) values (%3)").arg(quoted, list, params.join(u','))))) {
        // The source is prepared first: if read has no statement the source failed and holds the
        // message, otherwise the new file does.
        error = QString::fromUtf8(driver.sqlite3_errmsg(read.Stmt ? FDest : ASource));
        // Prepare does not set a code, and the one left here is from the steps that succeeded.
        code = SQLITE_ERROR;
    }
    while (error.isEmpty() && driver.sqlite3_step(read.Stmt) == SQLITE_ROW) {
        for (int i = 0; i < params.size(); ++i) {
            Repair::BindColumn(driver, read.Stmt, i, write.Stmt, i + 1);
        }
        if (driver.sqlite3_step(write.Stmt) != SQLITE_DONE) {
            // Code and message are taken before another call on the connection can replace them.
            code = driver.sqlite3_extended_errcode(FDest);
            error = QString::fromUtf8(driver.sqlite3_errmsg(FDest));
        }
        driver.sqlite3_reset(write.Stmt);
    }
    // Both statements are finalized before the savepoint is released or rolled back.
    read.Prepare(ASource, QString());
    write.Prepare(FDest, QString());
    if (error.isEmpty()) {
        error = RebuildStatements::Run(driver, FDest, "release tessaly_recover_copy", &code);
        // If the release itself fails, the code falls through to the rollback like any other
        // error.
        if (error.isEmpty()) {
            return;
        }
    }
    // Rolling back to a savepoint undoes the changes but leaves the savepoint open; the release
    // after it removes it.
    driver.sqlite3_exec(FDest, "rollback to tessaly_recover_copy; release tessaly_recover_copy", nullptr, nullptr,
                        nullptr);
    // A failed write ends the recovery through the write error. Anything else concerns this table
    // alone and is counted and logged.
    if (RebuildStatements::IsWriteFailure(code)) {
        SetWriteError(error);
        return;
    }
    // The page reader's rows stay, and what they differ in is told.
    ++FDifferingTables;
    LogText(TextFormat::Format(QStringLiteral("Table %s differs from what SQL reads in the source and could not be "
                                              "copied as SQL reads it: %s"),
                               {ATable, error}));
}
