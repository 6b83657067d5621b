// SPDX-License-Identifier: GPL-3.0-or-later
// The recover engine: salvages a damaged database with the loaded library's
// recover extension, which reads the file page by page and reaches rows that
// SQL cannot; every statement it produces runs in a new database as it comes,
// counted as executed, failed or already there. Writes a new file or swaps
// one in for the source, as the repair engine does. The recover dialog drives
// it on the main thread; so do the tests and the benchmark.
#pragma once

#include "sqlite/ConnectionTraits.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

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
    const QString &ErrorMessage() const { return FErrorMessage; }
    const QString &BackupFileName() const { return FBackupFileName; }

private:
    static int ExecuteRecoveredStatement(void *AContext, const char *ASQL);
    void LogText(const QString &AText);
    void LogProgressLine(const QString &AText);
    void RecoverInto(const QString &ASource, const QString &ADest, const QByteArray &AKey);
    int Execute(const char *ASQL);
    void ResultLine();

    TSQLite3Driver *FDriver = nullptr;
    sqlite3 *FDest = nullptr;
    bool FAborted = false;
    bool FProgressPending = false;
    QString FErrorMessage;
    std::int64_t FStatements = 0;
    std::int64_t FFailed = 0;
    std::int64_t FAlreadyThere = 0;
    QString FBackupFileName;
};
