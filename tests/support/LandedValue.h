// SPDX-License-Identifier: GPL-3.0-or-later
// The oracle of the value rules: a value bound one way into column "c" of a
// table through the loaded library, and what SQLite then holds there. The
// value rules' tests and the storage preview's fuzz harness ask it.
// Header-only: for programs that link the editing and sqlite subsystems.
#pragma once

#include "editing/Korrin.SQLite3.ValueInfo.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

struct TLandedValue {
    // The insert's result: SQLITE_DONE when the row went in, a constraint when the column refused the value.
    int Result = SQLITE_OK;
    bool Accepted = false;
    TSQLiteStorageClass Class = TSQLiteStorageClass::scNull;
    std::int64_t Int = 0;
    double Real = 0;
    QByteArray Bytes;
};

inline TLandedValue LandValue(const TSQLite3Driver &ADriver, sqlite3 *ADB, const QString &ATable,
                              TSQLiteStorageClass ABound, const QString &AText, const TSQLiteValue &AValue)
{
    using enum TSQLiteStorageClass;
    TLandedValue landed;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray insert = QStringLiteral("INSERT INTO %1(c) VALUES (?)").arg(ATable).toUtf8();
    landed.Result = ADriver.sqlite3_prepare_v2(ADB, insert.constData(), -1, &stmt, nullptr);
    if (landed.Result != SQLITE_OK) {
        return landed;
    }
    const QByteArray utf8 = AText.toUtf8();
    switch (ABound) {
    case scInteger:
        ADriver.sqlite3_bind_int64(stmt, 1, AValue.AsInt);
        break;
    case scReal:
        ADriver.sqlite3_bind_double(stmt, 1, AValue.AsFloat);
        break;
    case scText:
        ADriver.sqlite3_bind_text(stmt, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        break;
    case scBlob:
        ADriver.sqlite3_bind_blob(stmt, 1, AValue.AsBytes.constData(), int(AValue.AsBytes.size()), SQLITE_TRANSIENT);
        break;
    case scNull:
        ADriver.sqlite3_bind_null(stmt, 1);
        break;
    }
    landed.Result = ADriver.sqlite3_step(stmt);
    ADriver.sqlite3_finalize(stmt);
    if (landed.Result != SQLITE_DONE) {
        return landed;
    }
    landed.Accepted = true;
    const QByteArray select = QStringLiteral("SELECT c FROM %1 WHERE rowid = last_insert_rowid()").arg(ATable).toUtf8();
    if (ADriver.sqlite3_prepare_v2(ADB, select.constData(), -1, &stmt, nullptr) != SQLITE_OK ||
        ADriver.sqlite3_step(stmt) != SQLITE_ROW) {
        ADriver.sqlite3_finalize(stmt);
        landed.Result = SQLITE_ERROR;
        return landed;
    }
    landed.Class = StorageClassFromSQLiteType(ADriver.sqlite3_column_type(stmt, 0));
    landed.Int = ADriver.sqlite3_column_int64(stmt, 0);
    landed.Real = ADriver.sqlite3_column_double(stmt, 0);
    const auto *blob = static_cast<const char *>(ADriver.sqlite3_column_blob(stmt, 0));
    landed.Bytes = QByteArray(blob, ADriver.sqlite3_column_bytes(stmt, 0));
    ADriver.sqlite3_finalize(stmt);
    return landed;
}
