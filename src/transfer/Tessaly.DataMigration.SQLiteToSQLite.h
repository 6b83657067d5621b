// SPDX-License-Identifier: GPL-3.0-or-later
// What moving objects out of a SQLite database has in common, whatever receives
// them: which objects go, in which order, the steps each takes and what each
// logs, and how rows are read from the source. It writes nothing itself: every
// statement goes to ExecuteSQL and every row to InsertRecord, which the
// destination classes fill in, as they do Execute. Main thread.
#pragma once

#include "transfer/Tessaly.DataMigration.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class TDLSQLiteDatabase;
class TDLSQLiteMetadata;
class TSQLiteTableInfo;
class TSQLiteViewInfo;
class TSQLiteVirtualTableInfo;
struct sqlite3_stmt;

class TSQLiteToSQLiteOptions : public TDataMigrationOptions {
    Q_OBJECT
    Q_PROPERTY(bool DropDestination READ DropDestination WRITE SetDropDestination)
    Q_PROPERTY(bool IncludeDBProperties READ IncludeDBProperties WRITE SetIncludeDBProperties)
    Q_PROPERTY(bool UseTransaction READ UseTransaction WRITE SetUseTransaction)
    Q_PROPERTY(bool HideExceptions READ HideExceptions WRITE SetHideExceptions)
    Q_PROPERTY(bool PreserveRowID READ PreserveRowID WRITE SetPreserveRowID)
    Q_PROPERTY(bool EmptyDestination READ EmptyDestination WRITE SetEmptyDestination)
public:
    Q_INVOKABLE explicit TSQLiteToSQLiteOptions(QObject *AParent = nullptr);
    ~TSQLiteToSQLiteOptions() override;

    bool DropDestination() const { return FDropDestination; }
    void SetDropDestination(bool AValue) { FDropDestination = AValue; }
    bool IncludeDBProperties() const { return FIncludeDBProperties; }
    void SetIncludeDBProperties(bool AValue) { FIncludeDBProperties = AValue; }
    bool UseTransaction() const { return FUseTransaction; }
    void SetUseTransaction(bool AValue) { FUseTransaction = AValue; }
    bool HideExceptions() const { return FHideExceptions; }
    void SetHideExceptions(bool AValue) { FHideExceptions = AValue; }
    bool PreserveRowID() const { return FPreserveRowID; }
    void SetPreserveRowID(bool AValue) { FPreserveRowID = AValue; }
    bool EmptyDestination() const { return FEmptyDestination; }
    void SetEmptyDestination(bool AValue) { FEmptyDestination = AValue; }

    // The objects to transfer, owned, in the order they are processed once sorted.
    std::vector<std::unique_ptr<TObjectOption>> &ObjectOptions() { return FObjectOptions; }
    const std::vector<std::unique_ptr<TObjectOption>> &ObjectOptions() const { return FObjectOptions; }
    // Appends an option (structure and data on) for ASource.
    TObjectOption *AddObjectOption(QObject *ASource);

private:
    bool FDropDestination = false;
    bool FIncludeDBProperties = false;
    bool FUseTransaction = false;
    bool FHideExceptions = false;
    bool FPreserveRowID = true;
    bool FEmptyDestination = false;
    std::vector<std::unique_ptr<TObjectOption>> FObjectOptions;
};

// The source row CopyData stands on: a statement of the source connection
// positioned on a row, and the names of its columns (the row-id alias first
// when one was selected). Valid until the copy moves to the next row.
struct TSQLiteSourceRow {
    TDLSQLiteDatabase *Database = nullptr;
    sqlite3_stmt *Statement = nullptr;
    QStringList FieldNames;
};

// Whether a CREATE TABLE text gives the table an AUTOINCREMENT key.
bool DeclaresAutoincrement(const QString &ACreateTableSQL);

class TSQLiteToSQLite : public TDataMigrationService {
public:
    TSQLiteToSQLite();
    ~TSQLiteToSQLite() override;

    void InitGlobalOptions() override;
    void InitDetailOptions() override;
    const QMetaObject *SourceClass() const override;

    TSQLiteToSQLiteOptions &Options() const;
    TDLSQLiteDatabase *SourceDatabase() const;
    TDLSQLiteMetadata *SourceMetadata() const { return FSourceMetadata; }
    // Also makes the model's connection the source.
    void SetSourceMetadata(TDLSQLiteMetadata *AValue);
    bool Aborted() const { return FAborted; }

    // Orders the object options so every object follows what it uses, by kind
    // first (virtual tables, tables, views) and name within a kind. False when
    // references form a cycle.
    bool SortObjectOptions();
    // The source table's stored columns, quoted and joined by ", "; "*" for none.
    QString GetColumnList(const QString &ASourceTableName);

protected:
    // For destinations with their own option class.
    explicit TSQLiteToSQLite(std::unique_ptr<TSQLiteToSQLiteOptions> AOptions);

    // The destination's side of every step; nothing here.
    virtual void ExecuteSQL(const QString & /*ASQL*/) {}
    virtual void InsertRecord(const TSQLiteSourceRow & /*ARow*/, const QString & /*ADestTableName*/) {}
    // After the last row of one CopyData (also when it failed): what the
    // destination kept for its inserts can go.
    virtual void CopyDataDone() {}

    virtual void TransferDatabaseProperties();
    virtual void EmptyTable(const TSQLiteTableInfo &ATable);
    virtual void DropTable(const TSQLiteTableInfo &ATable);
    virtual void CreateTable(const TSQLiteTableInfo &ATable, bool ANoConstraints);
    virtual void CreateTableTriggers(const TSQLiteTableInfo &ATable);
    virtual void DropView(const TSQLiteViewInfo &AView);
    virtual void CreateView(const TSQLiteViewInfo &AView);
    virtual void CreateViewTriggers(const TSQLiteViewInfo &AView);
    virtual void EmptyVirtualTable(const TSQLiteVirtualTableInfo &AVirtualTable);
    virtual void DropVirtualTable(const TSQLiteVirtualTableInfo &AVirtualTable);
    virtual void CreateVirtualTable(const TSQLiteVirtualTableInfo &AVirtualTable);
    // A contentless full-text table: made, and its index carried, as a shell
    // dump carries it, by the rows of its shadow tables (its words live
    // nowhere else). Here: ADest made, then CopyShadowRows for each shadow
    // table of ASource.
    virtual void CarryContentlessTable(const TSQLiteVirtualTableInfo &ASource, const TSQLiteVirtualTableInfo &ADest);
    // The raw names of ASource's shadow tables in the source, as it made them.
    QStringList SourceShadowTables(const TSQLiteVirtualTableInfo &ASource);
    // ADest's shadow table of ASource's shadow table ASourceShadow, raw and qualified by ADest's schema.
    static QString DestShadowTable(const TSQLiteVirtualTableInfo &ASource, const TSQLiteVirtualTableInfo &ADest,
                                   const QString &ASourceShadow, bool AQualified);
    // Every column of a shadow table's rows, row ids left to its keys.
    void CopyShadowRows(const QString &ASourceTableName, const QString &ADestTableName);
    virtual void CopyData(const QString &ASourceTableName, const QString &ADestTableName);
    // The rows of a table; CopyData by full names here.
    virtual void CopyTableData(const TSQLiteTableInfo &ASource, const TSQLiteTableInfo &ADest);
    // Whether the destination keeps an AUTOINCREMENT counter for ADest: here
    // whether ADest's own CREATE TABLE declares one.
    virtual bool DestinationUsesSequence(const TSQLiteTableInfo &ADest);

    void DisableForeignKeys();
    void EnableForeignKeys();
    // The passes: database properties, structure, data, triggers. ASorted
    // (whether the order settled) changes nothing: see RunPasses.
    void TransferObjects(bool ASorted);
    // The destination names of the tables whose rows the run copies, in order.
    QStringList RowTables() const;
    void SetAborted(bool AValue) { FAborted = AValue; }

private:
    void RunPasses(bool ASorted);
    // EmptyTable, then the rows when the option includes data.
    void FillTable(const TObjectOption &AOption, const TSQLiteTableInfo &ATable);
    // The source's AUTOINCREMENT counter of the table into the destination's sqlite_sequence.
    void CarrySequence(const TSQLiteTableInfo &ASource, const TSQLiteTableInfo &ADest);
    // Runs AStep on each object not skipped, in order; false once the user has aborted.
    bool ForEachObject(const std::function<void(int, const TObjectOption &)> &AStep);
    void LogAndRun(const QString &ALog, const QString &ASQL);
    void CopyRows(const QString &ASourceTableName, const QString &ADestTableName, std::int64_t &ACopied,
                  std::int64_t &ATotal);

    TDLSQLiteMetadata *FSourceMetadata = nullptr;
    bool FAborted = false;
    // The rows being copied are a full-text table's, read with their row ids.
    bool FVirtualRowID = false;
    // The rows being copied are a table's whose row id is one of its columns.
    bool FRowIDInColumns = false;
};
