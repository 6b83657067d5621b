// SPDX-License-Identifier: GPL-3.0-or-later
// What the recover and repair harnesses hold a salvaged file to: the rows SQL
// itself reads from the damaged source, table by table, each one in the new
// file with the same values. Both files are read straight through the driver's
// entry points, not through the program's connection.
#pragma once

#include "FuzzSupport.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace Salvage {

// Every ordinary table's rows (lower-cased names) as texts of their values,
// with a count of each; virtual tables and their shadow tables are left out.
struct TTableRows {
    QHash<QString, QHash<QByteArray, std::int64_t>> Rows;
    // The rows of every table, virtual ones where their module counts them.
    QHash<QString, std::int64_t> Counts;

    std::int64_t Total() const
    {
        std::int64_t total = 0;
        for (const std::int64_t rows : Counts) {
            total += rows;
        }
        return total;
    }
};

// A value's class and its exact bytes (a REAL as its round-trip text).
inline void AppendValue(TSQLite3Driver &ADriver, sqlite3_stmt *AStmt, int AColumn, QByteArray &ARow)
{
    switch (ADriver.sqlite3_column_type(AStmt, AColumn)) {
    case SQLITE_INTEGER:
        ARow += "i" + QByteArray::number(ADriver.sqlite3_column_int64(AStmt, AColumn));
        break;
    case SQLITE_FLOAT:
        ARow += "r" + QByteArray::number(ADriver.sqlite3_column_double(AStmt, AColumn), 'g', 17);
        break;
    case SQLITE_TEXT:
        ARow += "t" + QByteArray(reinterpret_cast<const char *>(ADriver.sqlite3_column_text(AStmt, AColumn)),
                                 ADriver.sqlite3_column_bytes(AStmt, AColumn))
                          .toHex();
        break;
    case SQLITE_BLOB:
        ARow += "b" + QByteArray(static_cast<const char *>(ADriver.sqlite3_column_blob(AStmt, AColumn)),
                                 ADriver.sqlite3_column_bytes(AStmt, AColumn))
                          .toHex();
        break;
    default:
        ARow += "n";
        break;
    }
    ARow += ',';
}

// The rows SQL reads from AFileName: each table up to its end or to the first
// error (a damaged page ends what SQL reads of it).
inline TTableRows ReadRows(TSQLite3Driver &ADriver, const QString &AFileName, const QString &ALeaveOut = {})
{
    TTableRows read;
    sqlite3 *db = nullptr;
    const QByteArray name = AFileName.toUtf8();
    if (ADriver.sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADriver.sqlite3_close(db);
        return read;
    }
    QStringList tables;
    QStringList virtualTables;
    sqlite3_stmt *stmt = nullptr;
    if (ADriver.sqlite3_prepare_v2(db,
                                   "select name, ifnull(sql, '') like 'create virtual%' from sqlite_master where "
                                   "type = 'table' and name not like 'sqlite_%'",
                                   -1, &stmt, nullptr) == SQLITE_OK) {
        while (ADriver.sqlite3_step(stmt) == SQLITE_ROW) {
            const QString table =
                QString::fromUtf8(reinterpret_cast<const char *>(ADriver.sqlite3_column_text(stmt, 0)));
            if (table.compare(ALeaveOut, Qt::CaseInsensitive) == 0) {
                continue;
            }
            tables << table;
            if (ADriver.sqlite3_column_int(stmt, 1) != 0) {
                virtualTables << table.toLower();
            }
        }
    }
    ADriver.sqlite3_finalize(stmt);
    for (const QString &table : std::as_const(tables)) {
        const QString key = table.toLower();
        const bool plain = !virtualTables.contains(key) &&
                           std::none_of(virtualTables.cbegin(), virtualTables.cend(),
                                        [&](const QString &AOwner) { return key.startsWith(AOwner + u'_'); });
        const QString quoted = QString(table).replace(u'"', QStringLiteral("\"\""));
        // The row id first where the table has one: a damaged table can give two rows one row id,
        // which no file can hold both of, so neither is looked for.
        const QByteArray withRowId = QStringLiteral("select rowid, * from \"%1\"").arg(quoted).toUtf8();
        const QByteArray sql = QStringLiteral("select * from \"%1\"").arg(quoted).toUtf8();
        stmt = nullptr;
        const bool rowIds = ADriver.sqlite3_prepare_v2(db, withRowId.constData(), -1, &stmt, nullptr) == SQLITE_OK;
        if (!rowIds) {
            ADriver.sqlite3_finalize(stmt);
            stmt = nullptr;
        }
        std::int64_t count = 0;
        QList<std::pair<std::int64_t, QByteArray>> rows;
        QHash<std::int64_t, int> seen;
        if (rowIds || ADriver.sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK) {
            const int columns = ADriver.sqlite3_column_count(stmt);
            while (ADriver.sqlite3_step(stmt) == SQLITE_ROW) {
                ++count;
                QByteArray row;
                for (int i = rowIds ? 1 : 0; i < columns; ++i) {
                    AppendValue(ADriver, stmt, i, row);
                }
                const std::int64_t rowId = rowIds ? ADriver.sqlite3_column_int64(stmt, 0) : count;
                ++seen[rowId];
                rows.append({rowId, row});
            }
        }
        ADriver.sqlite3_finalize(stmt);
        for (const auto &[rowId, row] : std::as_const(rows)) {
            if (plain && seen.value(rowId) == 1) {
                ++read.Rows[key][row];
            }
        }
        read.Counts.insert(key, std::max(read.Counts.value(key), count));
    }
    ADriver.sqlite3_close(db);
    return read;
}

// The rows SQL reads from the source that the salvaged file lacks, or holds
// with another value; ATable names the first table that lacks one.
inline std::int64_t MissingRows(const TTableRows &ASource, const TTableRows &ASalvaged, QString &ATable)
{
    std::int64_t missing = 0;
    for (auto table = ASource.Rows.cbegin(); table != ASource.Rows.cend(); ++table) {
        const QHash<QByteArray, std::int64_t> kept = ASalvaged.Rows.value(table.key());
        for (auto row = table.value().cbegin(); row != table.value().cend(); ++row) {
            const std::int64_t lacking = row.value() - std::min(row.value(), kept.value(row.key()));
            if (lacking > 0 && missing == 0) {
                ATable = table.key();
                std::fprintf(stderr, "fuzz: table %s lacks the row %s\n", qPrintable(table.key()),
                             row.key().constData());
            }
            missing += lacking;
        }
    }
    return missing;
}

inline std::int64_t RowCount(const TTableRows &ARows)
{
    std::int64_t rows = 0;
    for (const auto &table : ARows.Rows) {
        for (const std::int64_t count : table) {
            rows += count;
        }
    }
    return rows;
}

} // namespace Salvage
