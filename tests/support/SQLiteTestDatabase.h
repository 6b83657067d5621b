// SPDX-License-Identifier: GPL-3.0-or-later
// A real SQLite database file for tests that ask SQLite what a statement did:
// scripts run through the loaded driver, rows come back as text, and the
// catalog (schema rows with table_xinfo, index_list, foreign_key_list and
// index_xinfo of every table and index) reads as one comparable list.
// Header-only: only test executables that link the sqlite subsystem include it.
#pragma once

#include "sqlite/Korrin.SQLite3.Driver.h"

#include <QString>
#include <QStringList>

// A database file in a temporary folder, closed at the end of the scope.
class TTestDatabase {
public:
    TTestDatabase(const TSQLite3Driver &ADriver, const QString &APath) : FDriver(ADriver)
    {
        FDriver.sqlite3_open(APath.toUtf8().constData(), &FDB);
    }
    ~TTestDatabase() { FDriver.sqlite3_close(FDB); }
    TTestDatabase(const TTestDatabase &) = delete;
    TTestDatabase &operator=(const TTestDatabase &) = delete;

    sqlite3 *Handle() const { return FDB; }

    // Runs a script; the error text, empty on success.
    QString Exec(const QString &ASQL) const
    {
        char *message = nullptr;
        const int rc = FDriver.sqlite3_exec(FDB, ASQL.toUtf8().constData(), nullptr, nullptr, &message);
        QString error;
        if (rc != SQLITE_OK) {
            error = message ? QString::fromUtf8(message) : QStringLiteral("error %1").arg(rc);
        }
        FDriver.sqlite3_free(message);
        return error;
    }

    // Every row of a query, its values joined by "|".
    QStringList Rows(const QString &ASQL) const
    {
        QStringList rows;
        sqlite3_stmt *stmt = nullptr;
        const QByteArray sql = ASQL.toUtf8();
        if (FDriver.sqlite3_prepare_v2(FDB, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
            return {QStringLiteral("prepare failed: ") + ASQL};
        }
        while (FDriver.sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList values;
            for (int i = 0; i < FDriver.sqlite3_column_count(stmt); ++i) {
                const auto *text = reinterpret_cast<const char *>(FDriver.sqlite3_column_text(stmt, i));
                values << (text ? QString::fromUtf8(text) : QStringLiteral("<null>"));
            }
            rows << values.join(u'|');
        }
        FDriver.sqlite3_finalize(stmt);
        return rows;
    }

    // The column headings of a query, or the prepare error.
    QStringList Headings(const QString &ASQL) const
    {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray sql = ASQL.toUtf8();
        if (FDriver.sqlite3_prepare_v2(FDB, sql.constData(), -1, &stmt, nullptr) != SQLITE_OK) {
            return {QStringLiteral("prepare failed: ") + ASQL};
        }
        QStringList headings;
        for (int i = 0; i < FDriver.sqlite3_column_count(stmt); ++i) {
            headings << QString::fromUtf8(FDriver.sqlite3_column_name(stmt, i));
        }
        FDriver.sqlite3_finalize(stmt);
        return headings;
    }

    // What the catalog says of every table and index, in a stable order.
    QStringList Catalog() const
    {
        QStringList catalog = Rows("SELECT type, name, tbl_name FROM sqlite_master ORDER BY type, name");
        for (const QString &table : Rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
            const QString quoted = u'"' + QString(table).replace(u'"', QStringLiteral("\"\"")) + u'"';
            for (const char *pragma : {"table_xinfo", "index_list", "foreign_key_list"}) {
                for (QString row : Rows(QStringLiteral("PRAGMA %1(%2)").arg(pragma, quoted))) {
                    // A keyword default (TRUE) follows the letter case of the printed SQL.
                    if (qstrcmp(pragma, "table_xinfo") == 0) {
                        QStringList fields = row.split(u'|');
                        fields[4] = fields[4].toUpper();
                        row = fields.join(u'|');
                    }
                    catalog << table + u' ' + pragma + u' ' + row;
                }
            }
        }
        for (const QString &index : Rows("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name")) {
            const QString quoted = u'"' + QString(index).replace(u'"', QStringLiteral("\"\"")) + u'"';
            for (const QString &row : Rows(QStringLiteral("PRAGMA index_xinfo(%1)").arg(quoted))) {
                catalog << index + QStringLiteral(" index_xinfo ") + row;
            }
        }
        return catalog;
    }

private:
    const TSQLite3Driver &FDriver;
    sqlite3 *FDB = nullptr;
};
