// SPDX-License-Identifier: GPL-3.0-or-later
// What the repair and recover engines' own .cpp files share and their callers
// never see: a prepared statement that finalizes itself, the first column of a
// query, a source value copied into a parameter. Included only by
// src/maintenance/Korrin.SQLite3.Repair*.cpp and Korrin.SQLite3.Recover*.cpp.
#pragma once

#include "sqlite/Korrin.SQLite3.Driver.h"

#include "system/Korrin.System.Exceptions.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>

namespace Repair {

inline constexpr char Backspace = '\b';

inline QString MessageOf(const std::exception &AError)
{
    if (const auto *custom = dynamic_cast<const ECustomException *>(&AError)) {
        return custom->Message();
    }
    return QString::fromUtf8(AError.what());
}

inline QString ErrorOf(const TSQLite3Driver &ADriver, sqlite3 *ADB)
{
    return QString::fromUtf8(ADriver.sqlite3_errmsg(ADB));
}

// A prepared statement, finalized at the end of the scope.
class TStmt {
public:
    TStmt(const TSQLite3Driver &ADriver, sqlite3 *ADB) : FDriver(ADriver), FDB(ADB) {}
    ~TStmt() { Finalize(); }
    TStmt(const TStmt &) = delete;
    TStmt &operator=(const TStmt &) = delete;

    // An error text, empty when prepared.
    QString Prepare(const QString &ASQL)
    {
        Finalize();
        const QByteArray sql = ASQL.toUtf8();
        if (FDriver.sqlite3_prepare_v2(FDB, sql.constData(), int(sql.size()), &FStmt, nullptr) != SQLITE_OK) {
            Finalize();
            return ErrorOf(FDriver, FDB);
        }
        return {};
    }
    void Finalize()
    {
        if (FStmt) {
            FDriver.sqlite3_finalize(FStmt);
            FStmt = nullptr;
        }
    }
    int Step() { return FDriver.sqlite3_step(FStmt); }
    QString Text(int AColumn) const
    {
        const auto *text = reinterpret_cast<const char *>(FDriver.sqlite3_column_text(FStmt, AColumn));
        return text ? QString::fromUtf8(text, FDriver.sqlite3_column_bytes(FStmt, AColumn)) : QString();
    }
    std::int64_t Int(int AColumn) const { return FDriver.sqlite3_column_int64(FStmt, AColumn); }
    sqlite3_stmt *Handle() const { return FStmt; }
    QString Error() const { return ErrorOf(FDriver, FDB); }
    // The extended code of the connection's last failure.
    int ErrorCode() const { return FDriver.sqlite3_extended_errcode(FDB); }

private:
    const TSQLite3Driver &FDriver;
    sqlite3 *FDB;
    sqlite3_stmt *FStmt = nullptr;
};

// Every first column of a query; raises with the library's message.
inline QStringList FirstColumn(const TSQLite3Driver &ADriver, sqlite3 *ADB, const QString &ASQL)
{
    TStmt stmt(ADriver, ADB);
    if (const QString error = stmt.Prepare(ASQL); !error.isEmpty()) {
        throw ECustomException(error);
    }
    QStringList values;
    int step = SQLITE_ROW;
    while ((step = stmt.Step()) == SQLITE_ROW) {
        values << stmt.Text(0);
    }
    if (step != SQLITE_DONE) {
        throw ECustomException(stmt.Error());
    }
    return values;
}

// Copies one value of a source row into a parameter of the insert.
inline void BindColumn(const TSQLite3Driver &ADriver, sqlite3_stmt *AFrom, int AColumn, sqlite3_stmt *ATo, int AParam)
{
    // SQLITE_TRANSIENT: the row's memory goes with the next step.
    const auto transient = reinterpret_cast<void (*)(void *)>(-1);
    switch (ADriver.sqlite3_column_type(AFrom, AColumn)) {
    case SQLITE_INTEGER:
        ADriver.sqlite3_bind_int64(ATo, AParam, ADriver.sqlite3_column_int64(AFrom, AColumn));
        break;
    case SQLITE_FLOAT:
        ADriver.sqlite3_bind_double(ATo, AParam, ADriver.sqlite3_column_double(AFrom, AColumn));
        break;
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(ADriver.sqlite3_column_text(AFrom, AColumn));
        ADriver.sqlite3_bind_text(ATo, AParam, text, ADriver.sqlite3_column_bytes(AFrom, AColumn), transient);
        break;
    }
    case SQLITE_BLOB: {
        const void *blob = ADriver.sqlite3_column_blob(AFrom, AColumn);
        const int bytes = ADriver.sqlite3_column_bytes(AFrom, AColumn);
        // A zero-length blob comes back as a null pointer; bound so it stays a blob.
        ADriver.sqlite3_bind_blob(ATo, AParam, blob ? blob : "", bytes, transient);
        break;
    }
    default:
        ADriver.sqlite3_bind_null(ATo, AParam);
        break;
    }
}

} // namespace Repair
