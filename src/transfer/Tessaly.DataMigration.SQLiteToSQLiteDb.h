// SPDX-License-Identifier: GPL-3.0-or-later
// Copies objects and their rows from one open SQLite database into another: the
// paste of copied tables and views and the wizard's database-to-database copy.
// Statements run on the destination connection and rows go in through one
// prepared INSERT per table; around the passes, foreign keys off, one savepoint
// for the whole transfer and, with ContinueOnError, one per object. Main thread;
// both connections are borrowed.
#pragma once

#include "transfer/Tessaly.DataMigration.SQLiteToSQLite.h"

#include <memory>

class TSQLiteToSQLiteDb : public TSQLiteToSQLite {
public:
    TSQLiteToSQLiteDb();
    ~TSQLiteToSQLiteDb() override;

    const QMetaObject *DestClass() const override;
    TDLSQLiteDatabase *DestDatabase() const;
    void SetDestDatabase(TDLSQLiteDatabase *AValue);

    // Raises on failure unless HideExceptions is on; OnTransferError hears of it
    // either way. With UseTransaction a failure leaves the destination as it was.
    void Execute() override;

protected:
    void BeginObject() override;
    void EndObject(bool AFailed) override;
    bool CanSkipFailedObject() const override;
    // Read from the destination when the run keeps what it did (no UseTransaction).
    TRowsHeld RowsHeld(const QString &ASchema, const QString &ATable) override;
    // The base's pragmas, then a log line for each that the destination did not take.
    void TransferDatabaseProperties() override;
    void ExecuteSQL(const QString &ASQL) override;
    void InsertRecord(const TSQLiteSourceRow &ARow, const QString &ADestTableName) override;
    void CopyDataDone() override;
    // Inside the engine (INSERT ... SELECT over the attached source, in
    // chunks of row ids) when the source's file is attached, else row by row.
    void CopyTableData(const TSQLiteTableInfo &ASource, const TSQLiteTableInfo &ADest) override;
    bool DestinationUsesSequence(const TSQLiteTableInfo &ADest) override;
    // The fresh table's shadow rows replaced by the source's, with the
    // destination's shadow tables writable for that alone.
    void CarryContentlessTable(const TSQLiteVirtualTableInfo &ASource, const TSQLiteVirtualTableInfo &ADest) override;

private:
    class TInsert;
    void RunTransfer(bool ASorted);
    // Logs the copied tables' rows whose foreign key finds no parent row.
    void CheckForeignKeys();
    // Rolls the transfer back as far as the connection still holds it, and logs what became of it.
    void UndoTransfer(bool AOuterTransaction);
    void ReleaseTransfer(bool AOuterTransaction);
    // Attaches the source's main file to the destination when both are files
    // this process opens, of one encoding, and neither is inside a transaction.
    bool AttachSource();
    void DetachSource();
    // False, having done nothing, where one statement would not copy the rows exactly.
    bool CopyWholeTableInEngine(const TSQLiteTableInfo &ASource, const TSQLiteTableInfo &ADest,
                                const QStringList &ANames);
    void CopyRowsInEngine(const TSQLiteTableInfo &ASource, const TSQLiteTableInfo &ADest, const QString &ARowID,
                          const QStringList &ANames);

    std::unique_ptr<TInsert> FInsert;
    // Whether the last failed object was rolled back to its own savepoint.
    TObjectSavepoint FObjectSavepoint;
    bool FSourceAttached = false;
};
