// SPDX-License-Identifier: GPL-3.0-or-later
// The checks of the "Check database" dialog over a damaged file: any bytes as
// the database, opened as the program opens a file, then its foreign keys,
// the views and triggers, and its indexes checked by the dialog's checkers.
// They end; on a file SQLite's own integrity check finds sound, the index
// check finds no index out of step with its table; and every index that check
// says is out of step, the index check names too.
#include "FuzzSupport.h"

#include "maintenance/Tessaly.ForeignKeyCheck.h"
#include "maintenance/Tessaly.IndexCheck.h"
#include "maintenance/Tessaly.SchemaCheck.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/Korrin.System.Exceptions.h"

#include <QRegularExpression>
#include <QSet>

#include <cstdio>

namespace {

// SQLite's integrity check read straight through the driver: whether it found
// the file sound, and the indexes it says are out of step with their tables.
struct TIntegrity {
    bool Read = false;
    bool Sound = false;
    QSet<QString> Indexes;
};

TIntegrity Integrity(TSQLite3Driver &ADriver, const QString &AFileName)
{
    TIntegrity integrity;
    sqlite3 *db = nullptr;
    const QByteArray name = AFileName.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (ADriver.sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        ADriver.sqlite3_prepare_v2(db, "pragma integrity_check(100000)", -1, &stmt, nullptr) == SQLITE_OK) {
        static const QRegularExpression outOfStep(
            QStringLiteral("(?:missing from index|wrong # of entries in index) (.+)$"));
        int step = SQLITE_ROW;
        QStringList lines;
        while ((step = ADriver.sqlite3_step(stmt)) == SQLITE_ROW) {
            lines
                << QString::fromUtf8(reinterpret_cast<const char *>(ADriver.sqlite3_column_text(stmt, 0))).split(u'\n');
        }
        integrity.Read = step == SQLITE_DONE;
        integrity.Sound = integrity.Read && lines == QStringList{QStringLiteral("ok")};
        for (const QString &line : std::as_const(lines)) {
            const QRegularExpressionMatch match = outOfStep.match(line.trimmed());
            if (match.hasMatch()) {
                integrity.Indexes.insert(match.captured(1).toLower());
            }
        }
    }
    ADriver.sqlite3_finalize(stmt);
    ADriver.sqlite3_close(db);
    return integrity;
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
    const QString fileName = FuzzSupport::WriteScratchFile(QStringLiteral("checked.db"), AData, ASize);
    const TIntegrity integrity = Integrity(driver, fileName);

    TDLSQLiteDatabase database;
    database.SetFileName(fileName);
    try {
        database.SetConnected(true);
    } catch (const ECustomException &) {
        return 0;
    }
    try {
        TForeignKeyChecker keys(database);
        keys.Execute();
    } catch (const ECustomException &) {
    }
    try {
        TSchemaChecker schema(database);
        schema.Execute();
    } catch (const ECustomException &) {
    }
    TIndexChecker indexes(database);
    try {
        indexes.Execute();
    } catch (const ECustomException &AError) {
        FuzzSupport::Check(!integrity.Sound, "the index check runs through a sound file");
        return 0;
    }
    QSet<QString> named;
    for (const TIndexProblem &problem : indexes.Problems()) {
        named.insert(problem.IndexName.toLower());
        if (integrity.Sound && problem.Kind != TIndexProblemKind::ipkNotChecked) {
            std::fprintf(stderr, "fuzz: index %s: %s\n", qPrintable(problem.IndexName), qPrintable(problem.Detail));
        }
        FuzzSupport::Check(!integrity.Sound || problem.Kind == TIndexProblemKind::ipkNotChecked,
                           "a sound file's indexes are in step with their tables");
    }
    for (const QString &index : integrity.Indexes) {
        if (!named.contains(index)) {
            std::fprintf(stderr, "fuzz: the index check does not name %s\n", qPrintable(index));
        }
        FuzzSupport::Check(named.contains(index), "an index out of step with its table is named");
    }
    return 0;
}
