// SPDX-License-Identifier: GPL-3.0-or-later
// The repair engine over a damaged database file: any bytes as the file,
// rebuilt into a new one as the repair dialog does it. It ends, the rows it
// says it copied are in the new file, and it never keeps fewer rows of a
// table than the recover statement runner salvages from the same file.
#include "FuzzSupport.h"

#include "maintenance/Korrin.SQLite3.Recover.h"
#include "maintenance/Korrin.SQLite3.Repair.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/Korrin.System.Exceptions.h"

#include <QFile>
#include <QHash>
#include <QStringList>

#include <algorithm>

namespace {

struct TRowCounts {
    // Every table's rows (lower-cased names); virtual tables where their module counts them.
    QHash<QString, std::int64_t> All;
    // Of those, the ordinary tables: neither virtual nor the shadow of a virtual one.
    QStringList Plain;
};

TRowCounts RowCounts(TSQLite3Driver &ADriver, const QString &AFileName)
{
    TRowCounts counts;
    sqlite3 *db = nullptr;
    const QByteArray name = AFileName.toUtf8();
    if (ADriver.sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADriver.sqlite3_close(db);
        return counts;
    }
    QStringList tables;
    QStringList virtualTables;
    sqlite3_stmt *stmt = nullptr;
    if (ADriver.sqlite3_prepare_v2(db,
                                   "select name, ifnull(sql, '') like 'create virtual%' from sqlite_master where "
                                   "type = 'table' and name not like 'sqlite_%' and name <> 'lost_and_found'",
                                   -1, &stmt, nullptr) == SQLITE_OK) {
        while (ADriver.sqlite3_step(stmt) == SQLITE_ROW) {
            const QString table =
                QString::fromUtf8(reinterpret_cast<const char *>(ADriver.sqlite3_column_text(stmt, 0))).toLower();
            tables << table;
            if (ADriver.sqlite3_column_int(stmt, 1) != 0) {
                virtualTables << table;
            }
        }
    }
    ADriver.sqlite3_finalize(stmt);
    for (const QString &table : std::as_const(tables)) {
        const QByteArray sql = QStringLiteral("select count(*) from \"%1\"")
                                   .arg(QString(table).replace(u'"', QStringLiteral("\"\"")))
                                   .toUtf8();
        stmt = nullptr;
        if (ADriver.sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK &&
            ADriver.sqlite3_step(stmt) == SQLITE_ROW) {
            counts.All.insert(table, ADriver.sqlite3_column_int64(stmt, 0));
        }
        ADriver.sqlite3_finalize(stmt);
        const bool shadow = std::any_of(virtualTables.cbegin(), virtualTables.cend(),
                                        [&](const QString &AOwner) { return table.startsWith(AOwner + u'_'); });
        if (!virtualTables.contains(table) && !shadow) {
            counts.Plain << table;
        }
    }
    ADriver.sqlite3_close(db);
    return counts;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    FuzzSupport::LoadBundledSQLite();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    const QString source = FuzzSupport::WriteScratchFile(QStringLiteral("damaged.db"), AData, ASize);
    const QString repaired = FuzzSupport::ScratchFolder() + QStringLiteral("/repaired.db");
    const QString recovered = FuzzSupport::ScratchFolder() + QStringLiteral("/recovered.db");
    RebuiltFile::Remove(repaired);
    RebuiltFile::Remove(recovered);

    TSQLiteRepair repair;
    repair.Callback = [](const QString &, bool &AContinue) { AContinue = true; };
    try {
        repair.SQLiteRepair(&driver, source, repaired, {}, false);
    } catch (const ECustomException &) {
        return 0;
    }
    FuzzSupport::Check(repair.WriteError().isEmpty(), "a file in a scratch folder can be written");
    const TRowCounts kept = RowCounts(driver, repaired);
    std::int64_t total = 0;
    for (const std::int64_t rows : kept.All) {
        total += rows;
    }
    FuzzSupport::Check(total >= repair.CopiedRecords(), "the rows the repair says it copied are in the new file");

    TSQLiteRecover recover;
    recover.Callback = [](const QString &, bool &AContinue) { AContinue = true; };
    try {
        recover.SQLiteRecover(&driver, source, recovered, {}, false);
    } catch (const ECustomException &) {
        return 0;
    }
    const TRowCounts salvaged = RowCounts(driver, recovered);
    for (const QString &table : salvaged.Plain) {
        FuzzSupport::Check(kept.All.value(table, 0) >= salvaged.All.value(table, 0),
                           "the repair keeps as many rows of a table as the recovery salvages");
    }
    return 0;
}
