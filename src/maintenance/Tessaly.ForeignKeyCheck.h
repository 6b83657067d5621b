// SPDX-License-Identifier: GPL-3.0-or-later
// The check of foreign keys: the rows SQLite's foreign_key_check finds, told
// apart into rows whose parent row is missing and rows whose parent table does
// not exist at all. One broken constraint makes the pragma fail for a whole
// schema; the checker then retries table by table, so only the tables that
// really cannot be checked are reported as such. The database check drives it
// one schema at a time.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

class TDLSQLiteDatabase;

enum class TForeignKeyProblemKind {
    // A row references a missing parent row.
    fkpViolation,
    // The referenced parent table does not exist.
    fkpParentMissing,
    // A table or schema cannot be checked; Detail says why.
    fkpNotChecked,
    // A table broke its keys more often than the checker lists; Detail says so.
    fkpMore
};

struct TForeignKeyProblem {
    TForeignKeyProblemKind Kind = TForeignKeyProblemKind::fkpViolation;
    QString DatabaseName;
    // As the pragma or the table list gives it; empty for a schema that cannot be checked.
    QString TableName;
    // The row's rowid; empty where the pragma gives none (WITHOUT ROWID tables).
    QString RowId;
    QString Parent;
    QString Detail;
};
using TForeignKeyProblems = QList<TForeignKeyProblem>;

class TForeignKeyChecker;
// Before each schema and each table of a retry; setting ACancel stops the run.
using TForeignKeyProgressEvent =
    std::function<void(TForeignKeyChecker *ASender, const QString &AObjectName, bool &ACancel)>;

// Owned by its caller; runs on the caller's thread over its connection (not owned).
class TForeignKeyChecker {
public:
    // Rows listed per child table; a table with more gets one fkpMore after them,
    // so ten million orphans are never ten million problems in memory.
    static constexpr int DefaultMaxProblemsPerTable = 100;

    explicit TForeignKeyChecker(TDLSQLiteDatabase &ADatabase);

    // Every schema of the connection ("main" when it lists none); the problems start empty.
    void Execute();
    // One schema, adding to the problems.
    void CheckSchema(const QString &ADatabaseName);

    const TForeignKeyProblems &Problems() const { return FProblems; }
    bool Cancelled() const { return FCancelled; }
    int MaxProblemsPerTable() const { return FMaxProblemsPerTable; }
    void SetMaxProblemsPerTable(int AValue) { FMaxProblemsPerTable = AValue; }
    TForeignKeyProgressEvent OnProgress;

private:
    // False once cancelled.
    bool Progress(const QString &AObjectName);
    // Turns the rows of ASQL into problems.
    void ReadViolations(const QString &ASchema, const QString &ASQL);
    bool ParentExists(const QString &ASchema, const QString &AParent);

    TDLSQLiteDatabase &FDatabase;
    TForeignKeyProblems FProblems;
    // Which parent tables of the current schema exist, asked once each.
    QHash<QString, bool> FParents;
    // Violations listed per child table of the current schema.
    QHash<QString, int> FListed;
    bool FCancelled = false;
    int FMaxProblemsPerTable = DefaultMaxProblemsPerTable;
};
