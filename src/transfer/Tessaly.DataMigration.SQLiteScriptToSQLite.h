// SPDX-License-Identifier: GPL-3.0-or-later
// Runs an SQL script read from a stream into an open database: the import of
// an SQL script, for scripts of any size. Statement ends are found by SQLite's
// own sqlite3_complete would find them on the UTF-8 text, one block of the
// stream at a time, so memory stays at one block plus the statement carried
// over. A NUL byte, which SQLite's reader takes for the end of the text, stops
// the script with an error naming where it is. The frame is
// the database copy's: foreign keys off, one savepoint for the run, the
// outcome chosen from the connection's observed state. Main thread.
#pragma once

#include "transfer/ScriptStatementEnds.h"
#include "transfer/Tessaly.DataMigration.h"

#include <QByteArray>

#include <cstdint>

class QIODevice;
class TDLSQLiteDatabase;
class TEncoding;

class TSQLiteScriptToSQLiteOptions : public TDataMigrationOptions {
    Q_OBJECT
    Q_PROPERTY(bool UseTransaction READ UseTransaction WRITE SetUseTransaction)
    Q_PROPERTY(bool HideExceptions READ HideExceptions WRITE SetHideExceptions)
public:
    Q_INVOKABLE explicit TSQLiteScriptToSQLiteOptions(QObject *AParent = nullptr);
    ~TSQLiteScriptToSQLiteOptions() override;

    bool UseTransaction() const { return FUseTransaction; }
    void SetUseTransaction(bool AValue) { FUseTransaction = AValue; }
    bool HideExceptions() const { return FHideExceptions; }
    void SetHideExceptions(bool AValue) { FHideExceptions = AValue; }
    // How the script's bytes are decoded; not owned; nullptr reads UTF-8.
    const TEncoding *Encoding() const { return FEncoding; }
    void SetEncoding(const TEncoding *AValue) { FEncoding = AValue; }

private:
    bool FUseTransaction = false;
    bool FHideExceptions = false;
    const TEncoding *FEncoding = nullptr;
};

class TShellDumpVirtualTables;

class TSQLiteScriptToSQLite : public TDataMigrationService {
public:
    // Scripts smaller than this are read whole and report progress per statement.
    static constexpr std::int64_t WholeScriptLimit = 10485760;
    static constexpr qsizetype DefaultBlockSize = 262144;

    TSQLiteScriptToSQLite();
    ~TSQLiteScriptToSQLite() override;

    void InitGlobalOptions() override;
    const QMetaObject *SourceClass() const override;
    const QMetaObject *DestClass() const override;
    TSQLiteScriptToSQLiteOptions &Options() const;
    QIODevice *SourceStream() const;
    void SetSourceStream(QIODevice *AValue);
    TDLSQLiteDatabase *DestDatabase() const;
    void SetDestDatabase(TDLSQLiteDatabase *AValue);
    bool Aborted() const { return FAborted; }
    // The bytes read at a time; tests make it tiny to sweep block boundaries.
    void SetBlockSize(qsizetype AValue) { FBlockSize = AValue; }
    // Forces block reading whatever the size (tests).
    void SetAlwaysInBlocks(bool AValue) { FAlwaysInBlocks = AValue; }

    // Raises on failure unless HideExceptions is on; OnTransferError hears of it
    // either way. With UseTransaction a failure leaves the destination as it was.
    void Execute() override;

private:
    class TReader;

    void RunFramed();
    void RunScript();
    // Runs the complete statements at the start of APending and removes them;
    // an incomplete rest stays. AAll runs the rest too (end of the stream).
    void RunStatements(QByteArray &APending, bool AAll, int *AStatementCount);
    void RunStatement(const char *AText, qsizetype ASize);
    // The statement as SQLite is given it, after the script's transaction statements were seen to.
    void RunPrepared(const char *AText, qsizetype ASize);
    void UndoRun(bool AOuterTransaction);
    // After a failure or a stop without the run's own savepoint: what the
    // destination keeps of the statements run, read from the connection.
    void LogKeptStatements(bool AOuterTransaction, bool AFailed);

    bool FAborted = false;
    qsizetype FBlockSize = DefaultBlockSize;
    bool FAlwaysInBlocks = false;
    // Whole scripts: statements run so far and their count, for the progress.
    int FDone = 0;
    int FTotal = 0;
    // The progress that says the run is done, reported once it is; 0: none.
    int FLastProgress = 0;
    // Whether the destination was in a transaction when the last statement began.
    bool FTransactionBefore = false;
    // The virtual tables of a shell dump, for the run.
    TShellDumpVirtualTables *FDump = nullptr;
    // Where the statements of the text read so far end.
    TScriptStatementEnds FEnds;
};
