// SPDX-License-Identifier: GPL-3.0-or-later
// Imports tables of an ODBC data source into an open SQLite database: for each
// chosen table it can drop the destination table, create it from the source's
// columns with or without its primary key and NOT NULL constraints, create its
// other indexes, empty it and copy its rows. The frame is that of the copy
// between SQLite databases: foreign keys off, one savepoint for the import
// and, with ContinueOnError, one per table. The data transfer wizard and the
// main window's import command drive it; main thread, both sides borrowed.
#pragma once

#include "transfer/Tessaly.DataMigration.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <memory>
#include <vector>

class TADODatabase;
class TADOMetadata;
class TADOTableInfo;
class TDLSQLiteDatabase;

class TADOToSQLiteDbOptions : public TDataMigrationOptions {
    Q_OBJECT
    Q_PROPERTY(bool DropDestination READ DropDestination WRITE SetDropDestination)
    Q_PROPERTY(bool UseTransaction READ UseTransaction WRITE SetUseTransaction)
    Q_PROPERTY(bool HideExceptions READ HideExceptions WRITE SetHideExceptions)
    Q_PROPERTY(bool RemoveDBOPrefix READ RemoveDBOPrefix WRITE SetRemoveDBOPrefix)
    Q_PROPERTY(bool IncludeConstraints READ IncludeConstraints WRITE SetIncludeConstraints)
    Q_PROPERTY(bool EmptyDestination READ EmptyDestination WRITE SetEmptyDestination)
    Q_PROPERTY(bool PrefixIndexName READ PrefixIndexName WRITE SetPrefixIndexName)
public:
    Q_INVOKABLE explicit TADOToSQLiteDbOptions(QObject *AParent = nullptr);
    ~TADOToSQLiteDbOptions() override;

    bool DropDestination() const { return FDropDestination; }
    void SetDropDestination(bool AValue) { FDropDestination = AValue; }
    bool UseTransaction() const { return FUseTransaction; }
    void SetUseTransaction(bool AValue) { FUseTransaction = AValue; }
    bool HideExceptions() const { return FHideExceptions; }
    void SetHideExceptions(bool AValue) { FHideExceptions = AValue; }
    bool RemoveDBOPrefix() const { return FRemoveDBOPrefix; }
    void SetRemoveDBOPrefix(bool AValue) { FRemoveDBOPrefix = AValue; }
    bool IncludeConstraints() const { return FIncludeConstraints; }
    void SetIncludeConstraints(bool AValue) { FIncludeConstraints = AValue; }
    bool EmptyDestination() const { return FEmptyDestination; }
    void SetEmptyDestination(bool AValue) { FEmptyDestination = AValue; }
    bool PrefixIndexName() const { return FPrefixIndexName; }
    void SetPrefixIndexName(bool AValue) { FPrefixIndexName = AValue; }

    // The tables, owned; Source and Dest are TADOTableInfo objects.
    std::vector<std::unique_ptr<TObjectOption>> &ObjectOptions() { return FObjectOptions; }
    const std::vector<std::unique_ptr<TObjectOption>> &ObjectOptions() const { return FObjectOptions; }
    // Appends an option (structure and data on) for ASource.
    TObjectOption *AddObjectOption(QObject *ASource);

private:
    bool FDropDestination = false;
    bool FUseTransaction = false;
    bool FHideExceptions = false;
    bool FRemoveDBOPrefix = false;
    bool FIncludeConstraints = false;
    bool FEmptyDestination = false;
    bool FPrefixIndexName = false;
    std::vector<std::unique_ptr<TObjectOption>> FObjectOptions;
};

// Use: construct, InitGlobalOptions, SetSourceMetadata (a refreshed reader)
// and SetDestDatabase, the options, InitDetailOptions and the table choices,
// the events (OnProgress and OnTableProgress report, OnCheckAbort stops after
// the current row), Execute.
class TADOToSQLiteDb : public TDataMigrationService {
public:
    TADOToSQLiteDb();
    ~TADOToSQLiteDb() override;

    void InitGlobalOptions() override;
    // One option per table of the reader, in its order.
    void InitDetailOptions() override;
    // Raises on failure unless HideExceptions is on; OnTransferError hears of it
    // either way. With UseTransaction a failure leaves the destination as it was.
    void Execute() override;
    const QMetaObject *SourceClass() const override;
    const QMetaObject *DestClass() const override;

    TADOToSQLiteDbOptions &Options() const;
    TADOMetadata *SourceMetadata() const { return FSourceMetadata; }
    void SetSourceMetadata(TADOMetadata *AValue);
    TADODatabase *SourceDatabase() const;
    TDLSQLiteDatabase *DestDatabase() const;
    void SetDestDatabase(TDLSQLiteDatabase *AValue);
    bool Aborted() const { return FAborted; }

    // What the last run imported under another name than the source's: one
    // sentence each, as the log has them.
    const QStringList &Renames() const { return FRenames; }

    // The raw destination name of a source table's full name ("schema.name"):
    // without a leading "DBO." when RemoveDBOPrefix is on.
    QString DestTableName(const QString &ASourceTableName) const;

protected:
    void BeginObject() override;
    void EndObject(bool AFailed) override;
    bool CanSkipFailedObject() const override { return FObjectSavepoint.Undone(); }
    // Read from the destination when the import keeps what it did (no UseTransaction).
    TRowsHeld RowsHeld(const QString &ASchema, const QString &ATable) override;
    virtual void ExecuteSQL(const QString &ASQL);
    virtual void CreateTable(const TADOTableInfo &ATable, bool ANoConstraints, const QString &ADestName);
    virtual void CopyData(const TADOTableInfo &ASource, const QString &ADestName);

private:
    void TransferObjects();
    void RunTransfer();
    void UndoTransfer(bool AOuterTransaction);
    void ReleaseTransfer(bool AOuterTransaction);
    // The names of this run: a table whose name (letter case ignored) an
    // earlier table of the run took gets "_2", "_3"...; an index whose name is
    // taken in the destination gets its table's name in front.
    QString UniqueTableName(const QString &AName);
    QString UniqueIndexName(const QString &ATableName, const QString &AIndexName);
    void RefuseOpenSourceFile();
    // Gives each column whose name (letter case ignored) an earlier column took
    // a name of its own, index columns too, and says so.
    void RenameRepeatedColumns(TADOTableInfo &ATable, const QString &ADestName);
    // The destination names of the tables whose rows the import copies, in order.
    QStringList RowTables() const;

    TADOMetadata *FSourceMetadata = nullptr;
    bool FAborted = false;
    TObjectSavepoint FObjectSavepoint;
    QSet<QString> FTableNames;
    QSet<QString> FIndexNames;
    // The name each table of this run got, by its index in the object list.
    QHash<int, QString> FDestNames;
    QStringList FRenames;
};
