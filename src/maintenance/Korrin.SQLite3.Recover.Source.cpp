// SPDX-License-Identifier: GPL-3.0-or-later
// The recover engine's reading of the source through SQL: its tables and
// their rows, the rows on damaged overflow chains, and the rows whose record
// SQL reads only in part.
#include "maintenance/Korrin.SQLite3.Recover.h"

#include "maintenance/Korrin.SQLite3.Recover.Private.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

#include "dataset/Korrin.Data.Identifier.h"

#include "system/TextFormat.h"

#include <QFile>

#include <limits>

using namespace Recover;

int TSQLiteRecover::Pump(void *AContext)
{
    auto *self = static_cast<TSQLiteRecover *>(AContext);
    self->LogText(QString());
    return self->FAborted ? 1 : 0;
}

void TSQLiteRecover::ReadSource(sqlite3 *ASource, const QString &AFileName)
{
    TSQLite3Driver &driver = *FDriver;
    {
        QFile file(AFileName);
        const QByteArray header = file.open(QIODevice::ReadOnly) ? file.read(100) : QByteArray();
        FHeaderIsSQLite = header.startsWith(QByteArray("SQLite format 3", 16));
        FHeaderPages = 0;
        if (FHeaderIsSQLite && header.size() == 100) {
            const auto be32 = [&header](int AAt) {
                return (std::int64_t(static_cast<unsigned char>(header[AAt])) << 24) |
                       (static_cast<unsigned char>(header[AAt + 1]) << 16) |
                       (static_cast<unsigned char>(header[AAt + 2]) << 8) | static_cast<unsigned char>(header[AAt + 3]);
            };
            // The page count holds only while the header's change counter says it does.
            if (be32(24) == be32(92)) {
                FHeaderPages = std::max<std::int64_t>(0, be32(28) - 1 - be32(36));
            }
        }
    }
    // Whether the check found the file sound: it reads each record's header whole and names one it cannot.
    bool sound = false;
    {
        driver.sqlite3_progress_handler(ASource, 10000, &TSQLiteRecover::Pump, this);
        DamagedOverflow::TFindings findings = DamagedOverflow::Find(driver, ASource, AFileName);
        driver.sqlite3_progress_handler(ASource, 0, nullptr, nullptr);
        FDamaged = std::move(findings.Rows);
        sound = findings.Sound;
    }
    FSourceTables.clear();
    FSourceNames.clear();
    FSchemaRead = false;
    sqlite3_stmt *stmt = nullptr;
    if (driver.sqlite3_prepare_v2(ASource, "select name, sql, rootpage from main.sqlite_master where type = 'table'",
                                  -1, &stmt, nullptr) == SQLITE_OK) {
        int step = SQLITE_ROW;
        while ((step = driver.sqlite3_step(stmt)) == SQLITE_ROW) {
            const auto *name = reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, 0));
            const auto *sql = reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, 1));
            if (name) {
                FSourceNames << QString::fromUtf8(name);
            }
            // A virtual table's rows are in its shadow tables, which are recovered as tables.
            if (name && qstrnicmp(name, "sqlite_", 7) != 0 &&
                !(sql && qstrnicmp(SkipBlanks(sql), "CREATE VIRTUAL TABLE", 20) == 0)) {
                FSourceTables.push_back({QString::fromUtf8(name), -1, driver.sqlite3_column_int64(stmt, 2)});
            }
        }
        FSchemaRead = step == SQLITE_DONE;
    }
    driver.sqlite3_finalize(stmt);
    int listed = 0;
    for (const DamagedOverflow::TRow &row : FDamaged) {
        if (++listed > ListedFailures) {
            LogText(QStringLiteral("Further rows on damaged overflow pages are counted but not listed."));
            break;
        }
        QString table;
        for (const TSourceTable &candidate : FSourceTables) {
            if (row.Root != 0 && candidate.Root == row.Root) {
                table = candidate.Name;
            }
        }
        LogText(TextFormat::Format(
            QStringLiteral("A row%s (%s) runs through damaged overflow pages: its values may "
                           "come back empty or garbled."),
            {table.isEmpty() ? QString() : QStringLiteral(" of ") + table, DamagedOverflow::KeyText(row, 0)}));
    }
    if (!FSchemaRead) {
        FSourceTables.clear();
        return;
    }
    if (OnTotal) {
        LogText(QStringLiteral("Counting rows"));
        LogText(QStringLiteral(" "));
    }
    std::int64_t total = 0;
    for (TSourceTable &table : FSourceTables) {
        if (FAborted) {
            return;
        }
        // By the table's own b-tree, an index may be stale; only where that fails, by what the library picks.
        bool ok = false;
        QString count;
        for (const char *how : {" not indexed", ""}) {
            count = FirstValue(
                driver, ASource,
                (QStringLiteral("select count(*) from main.") + QuoteIdentifierAlways(table.Name) + QLatin1String(how))
                    .toUtf8()
                    .constData(),
                ok);
            if (ok) {
                break;
            }
        }
        table.Rows = ok ? count.toLongLong() : -1;
        total += ok ? table.Rows : 0;
        if (OnTotal) {
            LogText(QStringLiteral("\bCounting rows: ") + QString::number(total));
        }
    }
    if (OnTotal && !FAborted) {
        OnTotal(total);
    }
    if (!sound) {
        driver.sqlite3_progress_handler(ASource, 10000, &TSQLiteRecover::Pump, this);
        FindPartialRows(ASource);
        driver.sqlite3_progress_handler(ASource, 0, nullptr, nullptr);
    }
}

void TSQLiteRecover::FindPartialRows(sqlite3 *ASource)
{
    TSQLite3Driver &driver = *FDriver;
    // Steps ASQL bound to AFrom to its end; the rows it gave into AReached, the first column of the last into ALast.
    const auto run = [&](const QString &ASQL, std::int64_t AFrom, std::int64_t &AReached, std::int64_t &ALast) {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray sql = ASQL.toUtf8();
        int step = SQLITE_ERROR;
        AReached = 0;
        if (driver.sqlite3_prepare_v2(ASource, sql.constData(), int(sql.size()), &stmt, nullptr) == SQLITE_OK) {
            driver.sqlite3_bind_int64(stmt, 1, AFrom);
            while (!FAborted && (step = driver.sqlite3_step(stmt)) == SQLITE_ROW) {
                ++AReached;
                ALast = driver.sqlite3_column_int64(stmt, 0);
            }
        }
        driver.sqlite3_finalize(stmt);
        return step;
    };
    for (const TSourceTable &table : FSourceTables) {
        if (FAborted) {
            return;
        }
        const QString quoted = QStringLiteral("main.") + QuoteIdentifierAlways(table.Name);
        QStringList names;
        {
            sqlite3_stmt *stmt = nullptr;
            const QByteArray sql =
                (QStringLiteral("pragma main.table_xinfo(") + QuoteIdentifierAlways(table.Name) + u')').toUtf8();
            if (driver.sqlite3_prepare_v2(ASource, sql.constData(), int(sql.size()), &stmt, nullptr) == SQLITE_OK) {
                while (driver.sqlite3_step(stmt) == SQLITE_ROW) {
                    const auto *name = reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, 1));
                    names << QString::fromUtf8(name ? name : "");
                }
            }
            driver.sqlite3_finalize(stmt);
        }
        if (names.isEmpty()) {
            continue;
        }
        // A value's kind is in the record's header: reading the kinds reads the header whole, not the values.
        QStringList kinds;
        for (const QString &name : names.mid(std::max<qsizetype>(0, names.size() - 1998))) {
            kinds << QStringLiteral("typeof(%1)").arg(QuoteIdentifierAlways(name));
        }
        QString rowid;
        {
            sqlite3_stmt *stmt = nullptr;
            const QByteArray sql = (QStringLiteral("select rowid from ") + quoted).toUtf8();
            const bool hasRowid =
                driver.sqlite3_prepare_v2(ASource, sql.constData(), int(sql.size()), &stmt, nullptr) == SQLITE_OK;
            driver.sqlite3_finalize(stmt);
            for (const char *candidate : {"rowid", "_rowid_", "oid"}) {
                if (hasRowid && rowid.isEmpty() && !names.contains(QLatin1String(candidate), Qt::CaseInsensitive)) {
                    rowid = QLatin1String(candidate);
                }
            }
        }
        // By rowid where there is one (a read goes on after the row it failed on), else by the row's place.
        const QString read =
            rowid.isEmpty()
                ? QStringLiteral("select 0, %1 from %2 not indexed limit -1 offset ?1").arg(kinds.join(u','), quoted)
                : QStringLiteral("select %1, %2 from %3 not indexed where %1 > ?1 order by %1")
                      .arg(rowid, kinds.join(u','), quoted);
        const QString walk =
            rowid.isEmpty()
                ? QStringLiteral("select 0 from %1 not indexed limit 1 offset ?1").arg(quoted)
                : QStringLiteral("select %1 from %2 not indexed where %1 > ?1 order by %1 limit 1").arg(rowid, quoted);
        // The row alone: its kinds read, or not.
        const QString alone =
            rowid.isEmpty()
                ? QStringLiteral("select 0, %1 from %2 not indexed limit 1 offset ?1").arg(kinds.join(u','), quoted)
                : QStringLiteral("select %1, %2 from %3 not indexed where %1 = ?1")
                      .arg(rowid, kinds.join(u','), quoted);
        std::int64_t from = rowid.isEmpty() ? 0 : std::numeric_limits<std::int64_t>::min();
        std::int64_t partial = 0;
        bool more = false;
        // Without a rowid each read starts over from the table's first row: a few rows are told, then a bound.
        for (int tries = 0; !FAborted; ++tries) {
            // Each round lets the window live and Stop end it, however short its reads.
            LogText(QString());
            if (FAborted) {
                break;
            }
            if (rowid.isEmpty() && tries > ListedFailures) {
                more = true;
                break;
            }
            std::int64_t reached = 0;
            std::int64_t last = from;
            if (run(read, from, reached, last) == SQLITE_DONE || FAborted) {
                break;
            }
            // The row after the last one read is there, and it is its header that fails; a walk that fails too met a
            // damaged page, whose rows the counts tell.
            const std::int64_t at = rowid.isEmpty() ? from + reached : last;
            std::int64_t found = 0;
            std::int64_t next = at;
            if (run(walk, at, found, next) != SQLITE_DONE || found != 1) {
                break;
            }
            // A damaged b-tree can hand back the same or a smaller rowid: the walk
            // then ends here, and what was found is a lower bound.
            if (!rowid.isEmpty() && next <= at) {
                more = true;
                break;
            }
            std::int64_t ignored = 0;
            if (run(alone, rowid.isEmpty() ? at : next, found, ignored) != SQLITE_DONE) {
                ++partial;
            }
            from = rowid.isEmpty() ? at + 1 : next;
        }
        if (partial > 0) {
            FPartialRows += partial;
            FPartialRowsBound = FPartialRowsBound || more;
            LogText(TextFormat::Format(QStringLiteral("%s%d row(s) of %s hold values that cannot be read: they may "
                                                      "come back empty or NULL."),
                                       {more ? QStringLiteral("At least ") : QString(), qint64(partial), table.Name}));
        }
    }
}
