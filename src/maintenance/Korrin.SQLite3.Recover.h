// SPDX-License-Identifier: GPL-3.0-or-later
// The recover engine: salvages a damaged database with the loaded library's
// recover extension, which reads the file page by page and reaches rows that
// SQL cannot; every statement it produces runs in a new database as it comes,
// counted as executed, failed or already there. Writes a new file or swaps
// one in for the source, as the repair engine does. The recover dialog drives
// it on the main thread; so do the tests and the benchmark.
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

class TSQLite3Driver;
struct sqlite3;

// One object per run, made and freed by its caller; the caller's thread.
class TSQLiteRecover {
public:
    using TCallback = std::function<void(const QString &AText, bool &AContinue)>;
    using TCountEvent = std::function<void(std::int64_t AValue)>;
    using TIsOpenFile = std::function<bool(const QString &AFileName)>;

    // Failures listed per kind before they are only counted.
    static constexpr int ListedFailures = 20;
    static constexpr int ReportEvery = 1000;

    TCallback Callback;
    TCountEvent OnProgress;
    TCountEvent OnTotal;
    // In place, around the swap, as the repair engine's.
    std::function<bool()> BeforeRecover;
    std::function<void()> AfterRecover;
    TIsOpenFile IsOpenFile;
    // The table that takes rows of orphaned pages; none when empty.
    QString LostAndFound;
    bool FreelistCorrupt = false;
    bool RecoverRowIDs = true;
    // What the user's connection has: the source, the new file and the
    // extension's own connections get its collation handling and extensions.
    TConnectionTraits Traits;

    // Raises when the library lacks the recover extension, or the source cannot
    // be opened, the destination made or the recovery started.
    void SQLiteRecover(TSQLite3Driver *ASQLite3Driver, const QString &ASourceFileName, const QString &ADestFileName,
                       const QByteArray &AEncryptionKey, bool AInPlace);

    bool Aborted() const { return FAborted; }
    std::int64_t Statements() const { return FStatements; }
    std::int64_t Failed() const { return FFailed; }
    std::int64_t AlreadyThere() const { return FAlreadyThere; }
    // Rows the new file's constraints refused (the extension inserts them or ignores them).
    std::int64_t RefusedRows() const { return FRefused; }
    // Rows found on orphaned pages and not kept, since no lost-and-found table was asked for.
    std::int64_t OrphanedRows() const { return FOrphanRows; }
    // Rows of orphaned pages written to the lost-and-found table, and its name
    // (the one asked for, or with "_0"... where that is a table's).
    std::int64_t LostAndFoundRows() const { return FLostRows; }
    const QString &LostAndFoundTable() const { return FLostTable; }
    // Rows the library's check names for their damaged overflow chains: the
    // recovery brings them back with values that may be empty or garbled.
    std::int64_t DamagedValues() const { return std::int64_t(FDamaged.size()); }
    // Rows whose record SQL reads only in part (it runs past its payload):
    // the recovery brings them back with what it can read.
    std::int64_t PartialRows() const { return FPartialRows; }
    const QString &ErrorMessage() const { return FErrorMessage; }
    // Why the new file could not be written (a full disk, an I/O error); empty
    // when it was. The new file has then been removed.
    const QString &WriteError() const { return FWriteError; }
    const QString &BackupFileName() const { return FBackupFileName; }

private:
    // A table of the source as SQL reads it: its row count, -1 when it could not be counted.
    struct TSourceTable {
        QString Name;
        std::int64_t Rows = -1;
        std::int64_t Root = 0;
    };

    static int ExecuteRecoveredStatement(void *AContext, const char *ASQL);
    // A progress handler for long reads of the source: the window lives on, and Stop ends them.
    static int Pump(void *AContext);
    void LogText(const QString &AText);
    void LogProgressLine(const QString &AText);
    void RecoverInto(const QString &ASource, const QString &ADest, const QByteArray &AKey);
    void ReadSource(sqlite3 *ASource, const QString &AFileName);
    // Counts, table by table, the rows whose record header SQL cannot read whole.
    void FindPartialRows(sqlite3 *ASource);
    // The name the extension gets for the lost-and-found table: one no table
    // of the source has, quoted where SQL needs it.
    QByteArray LostAndFoundName() const;
    // A copy of ASource with its header's text encoding put right, when the
    // header gives another than its schema is written in; empty otherwise.
    QString CopyWithTextEncodingPutRight(const QString &ASource, const QString &ADest);
    void RebuildFullTextIndexes();
    // An R*Tree that does not read whole is made again by inserting every
    // entry its readable leaves hold; what no leaf holds is counted.
    void RebuildRTrees();
    int Execute(const char *ASQL);
    void CheckRecovered(sqlite3 *ASource);
    // Every table SQL reads in the source against its recovered rows, value by
    // value; a table SQL reads whole and that came back otherwise is copied as
    // SQL reads it, one read only in part is told as differing. ASkip leaves
    // out tables made again after the recovery.
    void CompareWithSource(sqlite3 *ASource, const std::function<bool(const QString &)> &ASkip);
    void CopyFromSource(sqlite3 *ASource, const QString &ATable, const QStringList &AColumns, const QString &ARowid);
    void SetWriteError(const QString &AError);
    // What keeps the run from being a success; empty when nothing does.
    QStringList Problems() const;
    // Whether the new file lacks something the source holds that it could have had.
    bool Incomplete() const;
    bool NothingRead() const;
    void ResultLine();

    TSQLite3Driver *FDriver = nullptr;
    sqlite3 *FDest = nullptr;
    bool FAborted = false;
    bool FProgressPending = false;
    QString FErrorMessage;
    QString FWriteError;
    std::int64_t FStatements = 0;
    std::int64_t FFailed = 0;
    std::int64_t FAlreadyThere = 0;
    std::int64_t FRefused = 0;
    std::int64_t FCreated = 0;
    std::int64_t FWithoutText = 0;
    // The lost-and-found table of a run without one: the extension's name for it, and its rows.
    QString FOrphanTable;
    std::int64_t FOrphanRows = 0;
    // The lost-and-found table the extension made, as it names it in its inserts, and its rows.
    QByteArray FLostInsert;
    QString FLostTable;
    std::int64_t FLostRows = 0;
    // Pages the header counts beyond its first and its free ones: a file with
    // any holds something that a recovery finding nothing missed.
    std::int64_t FHeaderPages = 0;
    // Rows the check names for their overflow chains; full-text indexes not rebuilt.
    std::vector<DamagedOverflow::TRow> FDamaged;
    std::int64_t FPartialRows = 0;
    // A table without a rowid stops being searched after a few: the count is then a lower bound.
    bool FPartialRowsBound = false;
    int FIndexesNotRebuilt = 0;
    QStringList FRebuilt;
    QStringList FRebuiltTrees;
    std::int64_t FTreeEntriesLost = 0;
    // The source as SQL reads it.
    bool FHeaderIsSQLite = false;
    bool FSchemaRead = false;
    std::vector<TSourceTable> FSourceTables;
    // Every table name of the source's schema, shadow tables and SQLite's own included.
    QStringList FSourceNames;
    // Rows written into each table, by its name as the extension writes it (UTF-8).
    QHash<QByteArray, std::int64_t> FInserted;
    int FMissingTables = 0;
    int FShortTables = 0;
    int FDifferingTables = 0;
    std::int64_t FDifferingRows = 0;
    bool FUncounted = false;
    // The file whose owner and mode the new one takes from its start (the source).
    QString FModeFrom;
    QString FBackupFileName;
};
