// SPDX-License-Identifier: GPL-3.0-or-later
// The repair engine: rescues what SQL can still read from a damaged database
// by rebuilding it into a new file (schema statement by statement, rows by
// keyset, probing forward past damaged pages), or in place, where the rebuilt
// file takes the source's name and the original is kept beside it. It knows
// nothing of forms: it reports through a log callback that can also stop it.
// The repair dialog drives it; so do the tests and the benchmark.
#pragma once

#include "sqlite/ConnectionTraits.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class TSQLite3Driver;
struct sqlite3;

// The schema text of a damaged file run on a connection of ours: one statement
// at a time, a tail refused, ATTACH, DETACH and extension loading denied. The
// recover engine runs its statements through the same guard.
namespace RebuildStatements {

// Installs the authorizer on ADB for the scope.
class TGuard {
public:
    TGuard(const TSQLite3Driver &ADriver, sqlite3 *ADB);
    ~TGuard();
    TGuard(const TGuard &) = delete;
    TGuard &operator=(const TGuard &) = delete;

private:
    const TSQLite3Driver &FDriver;
    sqlite3 *FDB;
};

// Prepares ASQL alone and steps it to its end; an error text (empty when it
// ran). Text after the statement's end is refused without running anything.
QString Run(const TSQLite3Driver &ADriver, sqlite3 *ADB, const QString &ASQL);
// The same for UTF-8 text ending in a zero byte.
QString Run(const TSQLite3Driver &ADriver, sqlite3 *ADB, const char *ASQL);

} // namespace RebuildStatements

// The in-place swap shared by repair and recovery, once every connection of
// the program to ASource is closed: its WAL or journal emptied into it under an
// exclusive lock, no companion file left, then ATemporary takes its name and
// the original is kept as ABackup. False, with the lines logged, when the file
// is still held elsewhere or a step failed; ASource is then as it was.
namespace RebuiltFile {
bool SwapIn(TSQLite3Driver &ADriver, const QString &ASource, const QString &ATemporary, const QByteArray &AKey,
            const QString &AWhat, const std::function<void(const QString &)> &ALog, QString &ABackup);
} // namespace RebuiltFile

// One object per run, made and freed by its caller; the caller's thread.
class TSQLiteRepair {
public:
    // A log line (a leading backspace replaces the last line, a single space is
    // a placeholder); AContinue false stops the run.
    using TCallback = std::function<void(const QString &AText, bool &AContinue)>;
    using TCountEvent = std::function<void(std::int64_t AValue)>;
    using TNotifyEvent = std::function<void()>;
    // Whether a file is a database open in the program, or a companion of one.
    using TIsOpenFile = std::function<bool(const QString &AFileName)>;

    // Rows read and inserted between two progress reports and abort checks.
    static constexpr int ReportEvery = 1000;

    TCallback Callback;
    TCountEvent OnProgress;
    TCountEvent OnTotal;
    // In place: around the swap. BeforeRepair closes every connection of the
    // program to the source, false when it may not (the swap is then left
    // out); AfterRepair, raised once however the swap ends, opens what it closed.
    std::function<bool()> BeforeRepair;
    TNotifyEvent AfterRepair;
    TIsOpenFile IsOpenFile;
    bool PreserveRowID = false;
    // What the user's connection has: the source and the new file get its
    // collation handling and extensions.
    TConnectionTraits Traits;

    // Raises when the source cannot be opened or its schema read, or the
    // destination cannot be made; in place nothing has been moved then.
    void SQLiteRepair(TSQLite3Driver *ASQLite3Driver, const QString &ASourceFileName, const QString &ADestFileName,
                      const QByteArray &AEncryptionKey, bool AInPlace);

    bool Aborted() const { return FAborted; }
    std::int64_t SkippedRecords() const { return FSkippedRecords; }
    int FailedObjects() const { return FFailedObjects; }
    std::int64_t CopiedRecords() const { return FProgressPosition; }
    // In place: where the original is kept (empty before a swap).
    const QString &BackupFileName() const { return FBackupFileName; }

    // ABase + ASuffix, or with "_1", "_2"... added while that name is taken.
    static QString UniqueFileName(const QString &ABase, const QString &ASuffix);

private:
    struct TTable;
    void LogText(const QString &AText);
    void Progress(std::int64_t ARows);
    void BuildRepairedDatabase(const QString &ASource, const QString &ADest, const QByteArray &AKey);
    void CopyObjects(sqlite3 *ASource, sqlite3 *ADest);
    void CountRecords(sqlite3 *ASource, const QStringList &ATables);
    void CopyTableRows(sqlite3 *ASource, sqlite3 *ADest, const QString &ATable);
    void CopySequences(sqlite3 *ASource, sqlite3 *ADest);
    bool SwapInPlace(const QString &ASource, const QString &ATemporary, const QByteArray &AKey);
    bool IsShadow(const QString &AName) const;

    TSQLite3Driver *FDriver = nullptr;
    bool FAborted = false;
    std::int64_t FProgressPosition = 0;
    std::int64_t FReported = 0;
    std::int64_t FSkippedRecords = 0;
    int FFailedObjects = 0;
    QStringList FVirtualTables;
    QStringList FShadowPrefixes;
    QStringList FExistingObjects;
    // Row counts of the source's tables, where counting went through.
    QHash<QString, std::int64_t> FCounts;
    QString FBackupFileName;
};
