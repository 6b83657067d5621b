// SPDX-License-Identifier: GPL-3.0-or-later
// The repair engine: rescues what SQL can still read from a damaged database
// by rebuilding it into a new file (schema statement by statement, rows by
// keyset, probing forward past damaged pages), or in place, where the rebuilt
// file takes the source's name and the original is kept beside it. It knows
// nothing of forms: it reports through a log callback that can also stop it.
// The repair dialog drives it; so do the tests and the benchmark.
#pragma once

#include "maintenance/DamagedOverflow.h"

#include "sqlite/ConnectionTraits.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class TDLSQLiteDatabase;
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
// ran), with the library's extended code in ACode when given (SQLITE_ERROR for
// a refused tail). Text after the statement's end is refused without running
// anything.
QString Run(const TSQLite3Driver &ADriver, sqlite3 *ADB, const QString &ASQL, int *ACode = nullptr);
// The same for UTF-8 text ending in a zero byte.
QString Run(const TSQLite3Driver &ADriver, sqlite3 *ADB, const char *ASQL, int *ACode = nullptr);
// Whether a failed statement's code means the new file could not be written (a
// full disk, an I/O error, a lost lock), not that the statement was refused.
bool IsWriteFailure(int ACode);

} // namespace RebuildStatements

// The rebuilt file of repair and recovery.
namespace RebuiltFile {
// The in-place swap, once every connection of the program to ASource (a path
// with its links resolved) is closed: its WAL or journal emptied into it under
// an exclusive lock, a journal that holds nothing removed, no other companion
// file left, ATemporary put in WAL mode when ASource was, then ATemporary takes
// its name with its owner and mode and the original is kept as ABackup. False,
// with the lines logged, when the file is still held elsewhere or a step
// failed; ASource is then as it was.
bool SwapIn(TSQLite3Driver &ADriver, const QString &ASource, const QString &ATemporary, const QByteArray &AKey,
            const QString &AWhat, const std::function<void(const QString &)> &ALog, QString &ABackup);
// Deletes a database file, with its companions; false when one of them stays.
bool Remove(const QString &AFileName);
// Writes what the WAL beside an existing file that is about to be replaced
// holds into the file itself, so that no moment of the replace leaves that
// file at its name without its committed rows. False with AError when a WAL
// that holds something stays (another program holds the file, or it cannot
// be read without its key); the file must then not be replaced.
bool SettleTarget(const TSQLite3Driver &ADriver, const QString &ATarget, QString &AError);
// How a run into a file the user named ended, for its new file written beside it.
enum class TEnding { eWhole, eStopped, eUnwritten, eEmpty };
// The new file APartial of a run into ADest: put in ADest's place when whole
// (an existing ADest replaced only then), or, stopped, when ADest was not
// there; otherwise removed, or kept beside ADest, with the lines that say so.
void Finish(const TSQLite3Driver &ADriver, const QString &APartial, const QString &ADest, bool AExisted,
            TEnding AEnding, const QString &AWhat, const std::function<void(const QString &)> &ALog);
// Runs ABuild into a new file beside ADest, then finishes it as AEnding says
// once the build is over; a build that throws leaves no new file.
void WriteBeside(const TSQLite3Driver &ADriver, const QString &ADest,
                 const std::function<void(const QString &APartial)> &ABuild, const std::function<TEnding()> &AEnding,
                 const QString &AWhat, const std::function<void(const QString &)> &ALog);
// Deletes a new file that could not be written whole; the line that says so
// (in place, also that the original was left as it was).
QString RemoveUnwritten(const QString &AFileName, bool AInPlace);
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
    // Rows given up: read and refused by the new table, or lost to damage
    // where the table's count tells how many. A lower bound when a damaged
    // table could not be counted.
    std::int64_t SkippedRecords() const { return FSkippedRecords; }
    bool SkippedRecordsExact() const { return !FUncountedLoss; }
    // Rows the source gave that the new table refused (a constraint).
    std::int64_t RefusedRecords() const { return FRefusedRecords; }
    // Rows kept whose values run through overflow pages the library's check
    // names as damaged: what could not be read of them was written empty,
    // what was read may be garbled.
    std::int64_t DamagedValues() const { return FDamagedValues + FUnplacedDamage; }
    // Rows kept whose first values SQL reads and later ones not (a record that
    // runs past its payload): those were written empty or NULL.
    std::int64_t PartialRecords() const { return FPartialRecords; }
    int FailedObjects() const { return FFailedObjects; }
    std::int64_t CopiedRecords() const { return FProgressPosition; }
    // Why the new file could not be written (a full disk, an I/O error); empty
    // when it was. The new file has then been removed.
    const QString &WriteError() const { return FWriteError; }
    // In place: where the original is kept (empty before a swap).
    const QString &BackupFileName() const { return FBackupFileName; }

    // ABase + ASuffix, or with "_1", "_2"... added while that name is taken.
    static QString UniqueFileName(const QString &ABase, const QString &ASuffix);
    // The module a CREATE VIRTUAL TABLE text names, in lower case.
    static QString VirtualModule(const QString &ASQL);
    // Whether a module is one of the full-text ones, whose index "rebuild" makes again from the content.
    static bool IsFullText(const QString &AModule);
    // Whether a CREATE VIRTUAL TABLE text makes a full-text table without content
    // (content=''): its index is its data, copied as its own tables, never rebuilt.
    static bool IsContentlessFullText(const QString &ASQL);

private:
    void LogText(const QString &AText);
    void Progress(std::int64_t ARows);
    bool Stopped() const { return FAborted || !FWriteError.isEmpty(); }
    void SetWriteError(const QString &AError);
    void ResultLine();
    void BuildRepairedDatabase(const QString &ASource, const QString &ADest, const QByteArray &AKey);
    void CopyObjects(sqlite3 *ASource, sqlite3 *ADest);
    void CountRecords(sqlite3 *ASource, const QStringList &ATables);
    void CopyTableRows(sqlite3 *ASource, sqlite3 *ADest, const QString &ATable);
    // The tables of a full-text table without content, row by row, in place of what its creation wrote there.
    void CopyContentlessIndex(sqlite3 *ASource, sqlite3 *ADest, const QString &ATable);
    // The shadow tables of AVirtual in the source's schema.
    QStringList ShadowTablesOf(const QString &AVirtual) const;
    // A table none of whose rows could be copied: they count as skipped.
    void TableNotCopied(const QString &ATable);
    void CopySequences(sqlite3 *ASource, sqlite3 *ADest);
    void CopyStatistics(sqlite3 *ASource, sqlite3 *ADest);
    void RebuildFullTextIndexes(sqlite3 *ADest);
    void FindDamagedOverflow(TDLSQLiteDatabase &ASource, const QString &AFileName);
    // Whether the new file holds every row the log says was copied.
    void CheckCopiedCounts(sqlite3 *ADest);
    bool SwapInPlace(const QString &ASource, const QString &ATemporary, const QByteArray &AKey);
    bool IsShadow(const QString &AName) const;

    TSQLite3Driver *FDriver = nullptr;
    bool FAborted = false;
    std::int64_t FProgressPosition = 0;
    std::int64_t FReported = 0;
    std::int64_t FSkippedRecords = 0;
    std::int64_t FRefusedRecords = 0;
    bool FUncountedLoss = false;
    std::int64_t FDamagedValues = 0;
    std::int64_t FUnplacedDamage = 0;
    std::int64_t FPartialRecords = 0;
    int FFailedObjects = 0;
    QString FWriteError;
    // The file whose owner and mode the new one takes from its start (the source).
    QString FModeFrom;
    QStringList FVirtualTables;
    // The module of each virtual table, by lower-cased name.
    QHash<QString, QString> FVirtualModules;
    // Full-text tables without content: their own tables are copied, not their rows.
    QStringList FContentless;
    // Every table of the source's schema, shadow tables included.
    QStringList FSourceTables;
    // The root page of each table, by lower-cased name.
    QHash<QString, std::int64_t> FRootPages;
    // The rows the check names for their overflow chains.
    std::vector<DamagedOverflow::TRow> FDamaged;
    // The source file, whose pages are read where SQL cannot go.
    QString FSourceFile;
    QStringList FShadowPrefixes;
    QStringList FExistingObjects;
    // Row counts of the source's tables, where counting went through; by lower-cased name.
    QHash<QString, std::int64_t> FCounts;
    // Rows copied into each table (its name as the schema gives it first), by lower-cased name.
    struct TCopied {
        QString Table;
        std::int64_t Rows = 0;
    };
    QHash<QString, TCopied> FCopied;
    QString FBackupFileName;
};
