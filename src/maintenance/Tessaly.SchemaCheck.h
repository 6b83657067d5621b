// SPDX-License-Identifier: GPL-3.0-or-later
// The check of views and triggers against the schema as it is now: SQLite
// keeps a view over a dropped table, or a trigger naming a dropped column,
// and fails only when it is used. The checker has SQLite compile every view
// and fire every trigger event in EXPLAIN statements that it prepares and
// never steps, and reports the ones that do not compile, and the triggers
// that listen only to updates of generated columns (which can never fire).
// Also FirstLineOf, the one-line error text every checker reports.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TDLSQLiteDatabase;

// A message trimmed and cut before its first line break.
QString FirstLineOf(const QString &AText);

enum class TSchemaProblemKind { spkView, spkTrigger };

// One view or trigger event that does not compile.
struct TSchemaProblem {
    TSchemaProblemKind Kind = TSchemaProblemKind::spkView;
    QString DatabaseName;
    // The view's or the table's name as the schema table holds it (raw).
    QString ObjectName;
    // Empty for views; "INSERT", "UPDATE" or "DELETE".
    QString Event;
    // The table's triggers joined by ", " in name order; for a generated-column
    // finding the one trigger.
    QString TriggerNames;
    QString ErrorMessage;
    // The statement that failed; empty for a generated-column finding.
    QString ProbeSQL;
};
using TSchemaProblems = QList<TSchemaProblem>;

class TSchemaChecker;
// Before each view and each table with triggers; setting ACancel stops the run.
using TSchemaCheckProgressEvent =
    std::function<void(TSchemaChecker *ASender, const QString &AObjectName, int APosition, int ATotal, bool &ACancel)>;

// Owned by its caller; runs on the caller's thread and touches only its
// connection (not owned) and itself.
class TSchemaChecker {
public:
    static constexpr const char *GeneratedColumnTrigger =
        "This trigger fires on UPDATE OF a generated column, which SQLite will not let any statement assign, so it "
        "can never run and its body is never checked.";

    explicit TSchemaChecker(TDLSQLiteDatabase &ADatabase);

    // Checks every schema of the connection; the problems start empty.
    void Execute();

    const TSchemaProblems &Problems() const { return FProblems; }
    bool Cancelled() const { return FCancelled; }
    void SetCancelled(bool AValue) { FCancelled = AValue; }
    int Position() const { return FPosition; }
    int Total() const { return FTotal; }
    TSchemaCheckProgressEvent OnProgress;

    // Errors of targets SQLite refuses to write (a view without an INSTEAD OF
    // trigger for the event, a system table), which say nothing of the triggers.
    static bool IsReadOnlyTargetError(const QString &AMessage);

private:
    void Progress(const QString &ASchema, const QString &AName);
    void CheckTable(const QString &ASchema, const QString &ATable);
    void CheckGeneratedColumns(const QString &ASchema, const QString &ATable);
    // Adds a problem when AProbe does not compile.
    void Probe(const TSchemaProblem &AProblem);

    TDLSQLiteDatabase &FDatabase;
    TSchemaProblems FProblems;
    bool FCancelled = false;
    int FPosition = 0;
    int FTotal = 0;
};
