// SPDX-License-Identifier: GPL-3.0-or-later
// The base of every data migration service (one object given a source, a
// destination and an option set, reporting through bound events and run by one
// call to Execute), the skipped-object log they share and the process-wide
// registry of service classes. Services run on the main thread of their caller.
#pragma once

#include "transfer/Tessaly.DataMigration.Options.h"

#include "system/Korrin.System.Exceptions.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QMetaObject;
class TDataMigrationService;
class TDLSQLiteDatabase;

// Raised by a step for an object, or a part of one, that the destination
// cannot take as it is, before anything of it was written: the run names it
// as not carried, with the message, and goes on with the rest.
class ENotCarried : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "ENotCarried"; }
};

using TTransferErrorEvent = std::function<void(TDataMigrationService *ASender, const QString &AError)>;
using TCheckAbortEvent = std::function<void(TDataMigrationService *ASender, bool &AAborted)>;
using TTransferCompleteEvent = std::function<void(TDataMigrationService *ASender)>;
using TProgressEvent = std::function<void(TDataMigrationService *ASender, int APosition, int AMax)>;
using TLogEvent = std::function<void(TDataMigrationService *ASender, const QString &AMessage)>;
using TTableProgressEvent = std::function<void(TDataMigrationService *ASender, const QString &ATableName,
                                               std::int64_t ARecords, std::int64_t ATotal)>;

// The per-object protocol: each object's steps run between BeginObject and
// EndObject(false). A step that raises gets EndObject(true), then
// HandleObjectError: with ContinueOnError the object is marked skipped (later
// passes leave it out) and the transfer goes on, else the error ends it.
class TDataMigrationService {
public:
    TDataMigrationService();
    virtual ~TDataMigrationService();
    TDataMigrationService(const TDataMigrationService &) = delete;
    TDataMigrationService &operator=(const TDataMigrationService &) = delete;

    // Resets the option set to the service's defaults.
    virtual void InitGlobalOptions() {}
    // Fills the object list from the source.
    virtual void InitDetailOptions() {}
    virtual void Execute() {}
    // The classes Source and Dest must be (or descend from); nullptr: none.
    virtual const QMetaObject *SourceClass() const { return nullptr; }
    virtual const QMetaObject *DestClass() const { return nullptr; }

    QObject *Source() const { return FSource; }
    // Raises EAssertionFailed for a value that is not of SourceClass.
    void SetSource(QObject *AValue);
    QObject *Dest() const { return FDest; }
    void SetDest(QObject *AValue);
    TDataMigrationOptions &Options() const { return *FOptions; }
    const QStringList &SkippedNames() const { return FSkippedNames; }
    // The objects of the last run the destination could not take as they are.
    const QStringList &NotCarriedNames() const { return FNotCarriedNames; }

    TTransferErrorEvent OnTransferError;
    TCheckAbortEvent OnCheckAbort;
    TTransferCompleteEvent OnTransferComplete;
    TProgressEvent OnProgress;
    TLogEvent OnLog;
    TTableProgressEvent OnTableProgress;

protected:
    // For services with their own option class.
    explicit TDataMigrationService(std::unique_ptr<TDataMigrationOptions> AOptions);

    virtual void BeginObject() {}
    virtual void EndObject(bool /*AFailed*/) {}
    // After EndObject(true): whether the destination could undo the object
    // alone, so the transfer may skip it; false ends the transfer.
    virtual bool CanSkipFailedObject() const { return true; }

    void InitSkipped(int ACount);
    void MarkSkipped(int AIndex, const QString &AName);
    // An object (at AIndex of the object list, or -1 for a part of one) the
    // destination cannot take as it is: named with the reason, left out of the
    // later passes, and named again by the summary; the rest goes on.
    void NotCarried(int AIndex, const QString &AName, const QString &AWhy);
    bool IsSkipped(int AIndex) const;
    int SkippedCount() const { return int(FSkippedNames.size()); }
    QString SkippedNamesText() const;
    void LogSkippedSummary();
    bool HandleObjectError(int AIndex, const QString &AObjectName, const QString &AMessage);
    // Runs ASteps for the object at AIndex under the per-object protocol.
    void RunObjectSteps(int AIndex, const QObject *AObject, const std::function<void()> &ASteps);

    // The text a failure reports: an exception of ours by its message.
    static QString ErrorMessage(const std::exception &AError);

    void DoCheckAbort(bool &AAborted);
    void DoLog(const QString &AMessage);
    void DoTransferComplete();
    void DoTransferError(const QString &AMessage);
    void DoProgress(int APosition, int AMax);
    void DoTableProgress(const QString &ATableName, std::int64_t ARecords, std::int64_t ATotal);
    // What the destination holds of a table: whether it is there, and its
    // rows. Known is false where the service does not read its destination.
    struct TRowsHeld {
        bool Known = false;
        bool Exists = false;
        std::int64_t Rows = 0;
    };
    // The destination's table ASchema.ATable as it is now; nothing known here.
    virtual TRowsHeld RowsHeld(const QString & /*ASchema*/, const QString & /*ATable*/) { return {}; }
    // RowsHeld for a SQLite destination, read from the file; nothing known when it cannot be read.
    static TRowsHeld ReadRowsHeld(TDLSQLiteDatabase &ADest, const QString &ASchema, const QString &ATable);

    // The account of the rows a run that keeps what it did leaves behind: a
    // table's rows are started (the destination's table ASchema.ATable, named
    // AName in the log, read as it is before), counted by DoTableProgress, and
    // whole once their copy ended without a stop or a failure.
    void NoteRowsStarted(const QString &AName, const QString &ASchema, const QString &ATable, std::int64_t ATotal = -1);
    void NoteRowsWhole(const QString &ATableName);
    // Logs which of ATables (the tables whose rows the run was to copy, in
    // order) the destination holds whole, which in part (with their counts),
    // which are not there and which were not started: read from the
    // destination where RowsHeld can, else as the copy counted them.
    void LogKeptRows(const QStringList &ATables);
    // After a failure (AFailed) or a stop of a run without a transaction of
    // its own: what became of the transaction ADest was in when the run began
    // (AOuterTransaction), read from the connection, then LogKeptRows. AWhat
    // names the work ("copied", "imported").
    void LogKeptWork(TDLSQLiteDatabase &ADest, bool AOuterTransaction, bool AFailed, const QString &AWhat,
                     const QStringList &ATables);

private:
    std::unique_ptr<TDataMigrationOptions> FOptions;
    QObject *FSource = nullptr;
    QObject *FDest = nullptr;
    std::vector<bool> FSkipped;
    QStringList FSkippedNames;
    QStringList FNotCarriedNames;
    struct TTableRows {
        QString Name;
        QString Schema;
        QString Table;
        std::int64_t Copied = 0;
        std::int64_t Total = -1;
        bool Whole = false;
        TRowsHeld Before;
    };
    std::vector<TTableRows> FTableRows;
};

// A service class: its name, the classes it moves between and how to make one.
struct TDataMigrationServiceClass {
    QString ClassName;
    const QMetaObject *SourceClass = nullptr;
    const QMetaObject *DestClass = nullptr;
    std::function<std::unique_ptr<TDataMigrationService>()> Create;

    template <class T> static TDataMigrationServiceClass Of(const QString &AClassName)
    {
        const T probe;
        return {AClassName, probe.SourceClass(), probe.DestClass(), [] { return std::make_unique<T>(); }};
    }
};

namespace DataMigration {
// Parent steps from AClass up to AAncestor; -1 when AClass does not descend from it.
int ClassDistance(const QMetaObject *AClass, const QMetaObject *AAncestor);
// Fills the registry in its order (the base, the SQLite database copy, the
// generic database import, the SQL script export) and serves IObjectCopyService
// and IScriptTransferService. Called at start-up
// and by test fixtures.
void RegisterServices();
// Empties the registry (teardown).
void ClearRegisteredServices();
// The registered classes, in registration order.
const std::vector<TDataMigrationServiceClass> &RegisteredServices();
} // namespace DataMigration

// The per-object savepoint of a copy into a SQLite database that goes on after
// an object fails: the failed object's work is undone and the rest kept.
class TObjectSavepoint {
public:
    using TExecute = std::function<void(const QString &)>;
    void Begin(bool AContinueOnError, const TExecute &AExecute);
    // AStopped: the run was asked to stop, which may have interrupted a
    // statement: SQLite then rolled the whole transaction back, the object's
    // savepoint with it, and there is nothing left to release.
    void End(TDLSQLiteDatabase &ADest, bool AContinueOnError, bool AFailed, bool AStopped, const TExecute &AExecute);
    // After End(true): whether the object's work was undone.
    bool Undone() const { return FUndone; }

private:
    bool FUndone = true;
};

// Appends AClass; a class already there (by name) changes nothing. Raises
// "Data migration Service already registered" when another class serves exactly
// the same pair of classes.
void RegisterDataMigrationService(const TDataMigrationServiceClass &AClass);
// The closest registered match for a source and destination class: the one
// with the fewest parent steps from the requested classes up to its own, the
// first registered among equals. A class with no source or destination class
// never matches. False, with ABest nullptr and ADistance -1, when none does.
bool FindDataMigrationService(const QMetaObject *ASourceClass, const QMetaObject *ADestClass,
                              const TDataMigrationServiceClass *&ABest, int &ADistance);

// Imports from any database into a SQLite database; its Execute does nothing.
class TBaseDatabaseToSQLite : public TDataMigrationService {
public:
    const QMetaObject *SourceClass() const override;
    const QMetaObject *DestClass() const override;
};
