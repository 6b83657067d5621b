// SPDX-License-Identifier: GPL-3.0-or-later
// A change script as a plan of typed steps, and the one protocol that applies
// every plan. The editors of tables, views and virtual tables build plans; the
// designers show a plan's text and apply it through ChangePlan::Apply, which
// runs each step as exactly one prepared statement, checks what it must
// (copied row counts, foreign keys, views and triggers that still compile) and
// leaves the database as it was, settings included, when anything fails.
// Main thread, on the connection's own thread.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class TDLSQLiteDatabase;
class TDLSQLiteMetadata;

enum class TChangeStepKind {
    // The change cannot be made; Apply raises the step's text before anything runs.
    skRefusal,
    // PRAGMA foreign_keys = OFF, read back; refused up front when foreign keys
    // are on inside an open transaction, where the pragma does nothing.
    skForeignKeysOff,
    // A connection setting (legacy_alter_table, writable_schema) set to a value...
    skSetting,
    // ...and put back to what it was before the plan ran.
    skRestoreSetting,
    skSavepoint,
    skRelease,
    // CREATE and DROP statements.
    skDDL,
    // ALTER TABLE statements.
    skAlter,
    // INSERT OR ABORT ... SELECT whose changed-row count must equal the source's count.
    skCopy,
    // The rows of one table carried into another that an earlier step made:
    // the columns both have, by name (ChangePlan::CarryOverSQL, worked out
    // when the step runs, when the new table's columns are known), copied as
    // skCopy copies. Nothing when they share no column.
    skCarryOver,
    // A full-text index built again from its external content ('rebuild').
    skIndexRebuild,
    // A full-text table the plan filled checks its index against its rows
    // ('integrity-check'); an index that does not match fails the plan.
    // CheckSQL names the table the message speaks of.
    skIndexCheck,
    // Statements on sqlite_sequence that carry a table's AUTOINCREMENT counter.
    skSequence,
    // PRAGMA foreign_key_check of one table: fails on any row the change introduced.
    skForeignKeyCheck,
    // Every view and trigger of the connection is compiled: one that worked
    // before and no longer does fails the plan unless it was warned about.
    skDependents,
    // An UPDATE of one schema row's CREATE text under writable_schema, guarded
    // by the text it replaces: a row that no longer holds the text the change
    // was computed from is left alone.
    skSchemaText,
    // The schema version of the schema named by Setting one up (under
    // writable_schema), so that every connection parses the new texts.
    skSchemaVersion,
    // The schema named by Setting read again at once, writable_schema off: a
    // text the library cannot parse fails the plan here.
    skSchemaReload,
    // What the views and triggers of Objects read and write must be what it was
    // before the plan; on any difference the plan is skipped as a whole.
    skReadSets,
    // Shown, never run.
    skComment,
};

// A view or a trigger whose meaning a plan must keep.
struct TChangeObject {
    // "view" or "trigger".
    QString Kind;
    QString Schema;
    QString Name;
    // A trigger's table, and that table's schema (empty: looked up as an
    // unqualified name is, temp first).
    QString TableSchema;
    QString Table;
};

// One schema row as a plan read it.
struct TSchemaRow {
    QString Schema;
    QString Type;
    QString Name;
    QString SQL;
};

// The table a plan changes, as the plan was computed from it, and where its
// columns go. Apply refuses a plan whose table no longer reads as Rows say
// (the table's own row, its indexes and triggers, temporary ones included):
// a column added since would be lost. And every view and trigger that read
// or wrote the table must read and write the same columns afterwards, under
// their new names; one that loses a column (a dropped column, or a name that
// no longer finds it) is broken, though it may still compile.
struct TChangedTable {
    QString Schema;
    QString Table;
    QList<TSchemaRow> Rows;
    QString DestSchema;
    QString DestTable;
    // Each kept column of the table and its name afterwards; a column not
    // here is dropped.
    QList<QPair<QString, QString>> Columns;
};

// One step: at most one statement.
struct TChangeStep {
    TChangeStepKind Kind = TChangeStepKind::skComment;
    // The statement run (without ";"), or the comment's text.
    QString SQL;
    // skCopy: the count of the source's rows; skForeignKeyCheck: the same
    // check as it reads before the change (the table may be renamed).
    // skCarryOver: SQL names the table the rows come from, CheckSQL the one
    // they go to (both unquoted, in Setting's schema).
    QString CheckSQL;
    // skSetting and skRestoreSetting: the pragma's name; skSchemaVersion,
    // skSchemaReload and skCarryOver: the schema.
    QString Setting;
    // skCarryOver: the row id leads the columns (full-text rows keep their ids).
    bool KeepRowId = false;
    // skReadSets: the objects compared.
    QList<TChangeObject> Objects;
    // What the script shows for the step, ending in ";" (comments as they are).
    QString Text() const;
};

// The steps of one change, in order, with what the protocol needs to know.
// Built by an editor, read by Apply; a plain value.
class TChangePlan {
public:
    const QList<TChangeStep> &Steps() const { return FSteps; }
    bool IsEmpty() const { return FSteps.isEmpty(); }
    void Clear();

    void Add(TChangeStepKind AKind, const QString &ASQL, const QString &ACheckSQL = QString());
    void AddForeignKeysOff();
    void AddSetting(const QString &ASetting, const QString &AValue);
    void AddRestoreSetting(const QString &ASetting);
    void AddSavepoint(const QString &AName);
    void AddRelease(const QString &AName);
    void AddComment(const QString &AText);
    void AddSchemaVersion(const QString &ASchema);
    void AddSchemaReload(const QString &ASchema);
    void AddReadSets(const QList<TChangeObject> &AObjects);
    void AddCarryOver(const QString &ASchema, const QString &AFromTable, const QString &AToTable, bool AKeepRowId);
    // Every step of another plan, after these.
    void Append(const TChangePlan &APlan);

    // Each step's text ended by CR LF: one entry a step, as the script shows it.
    QStringList Statements() const;
    // The entries joined by CR LF (a blank line between statements).
    QString Text() const;

    // The plan changes an object's name: a failure naming a broken view or
    // trigger is explained (TSQLiteBaseEditor::ExplainFailedRename).
    bool NameChanged = false;
    // Views and triggers the user was warned about, or wrote: the change may
    // leave them broken. Compared ignoring case.
    QStringList AcceptedBreaks;
    // Triggers the warnings named: once broken, every statement that fires
    // one fails, so the change leaves one broken only when the user confirmed
    // it (BreaksConfirmed); otherwise it is refused, naming them.
    QStringList BreaksToConfirm;
    bool BreaksConfirmed = false;
    // The table the plan changes; empty Table for a plan of another kind.
    TChangedTable Changed;

private:
    TChangeStep &NewStep(TChangeStepKind AKind);

    QList<TChangeStep> FSteps;
};

namespace ChangePlan {

// A name always in double quotes, inner ones doubled: what every step writes.
QString QuoteName(const QString &AName);
// "schema"."name", the schema "main" when empty.
QString QualifiedName(const QString &ASchema, const QString &AName);
// The schema table of ASchema ("temp"."sqlite_master" for temp).
QString SchemaTable(const QString &ASchema);
// The UPDATE that sets the CREATE text of one schema row to ANewSQL only while
// it still holds AOldSQL (needs writable_schema).
QString SchemaRowUpdate(const QString &ASchema, const QString &AType, const QString &AName, const QString &AOldSQL,
                        const QString &ANewSQL);

// The views and triggers of the connection that do not compile now ("view v",
// "trigger t"), sorted.
QStringList BrokenDependents(TDLSQLiteDatabase &ADatabase);

// The table or view a trigger stored in ASchema fires on, as the library
// finds it: in the trigger's own schema; for a temporary trigger in the schema
// its ON clause names, else the first of temp, main and the attached schemas
// (in their order) that has one of that name. False when the text does not
// read as a trigger or no schema has its table.
bool TriggerTarget(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &ASQL, QString &ATargetSchema,
                   QString &ATable);

// A stored CREATE INDEX or CREATE TRIGGER text (as SQLite keeps it, without a
// schema) made to run in ASchema: the object's name qualified, or, for a
// temporary trigger, TEMP put back after CREATE. Empty when the text does not
// read as such a statement.
QString StoredCreateFor(const QString &AStoredSQL, const QString &ASchema, bool ATemporaryTrigger);

// What a successful Apply leaves to tell: the views and triggers that the
// change broke, all of them warned about beforehand ("name: message").
struct TApplyResult {
    QStringList BrokenDependents;
    // Why the plan was skipped as a whole (a skReadSets step found a
    // difference); nothing was changed then. Empty when it ran.
    QString Skipped;
    // The statement a skCarryOver step ran (without ";"); empty when none did.
    QString CarriedOver;
};

// The statement that carries the rows of AFromTable into AToTable (both in
// ASchema, unquoted): every column of AFromTable, in its order, that AToTable
// also has (names compared ignoring case), except one named rowid; with
// AKeepRowId the row id first. Empty when no column is shared. Reads the
// columns of both tables from ADatabase.
QString CarryOverSQL(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &AFromTable,
                     const QString &AToTable, bool AKeepRowId);
// The 'rebuild' of the full-text table ATable in ASchema (unquoted).
QString IndexRebuildSQL(const QString &ASchema, const QString &ATable);
// The 'integrity-check' of the full-text table ATable in ASchema (unquoted)
// of module AModule: against its content, external content included (which
// fts5 compares only when asked to).
QString IndexCheckSQL(const QString &ASchema, const QString &ATable, const QString &AModule);

// Called before each step with its index; what it raises fails the plan at
// that step, as the step's own failure would.
using TStepHook = std::function<void(int AStep)>;

// Applies APlan on ADatabase. The protocol, in order:
//   1. capture autocommit, foreign_keys, legacy_alter_table, writable_schema;
//   2. refuse a plan that turns foreign keys off when they are on inside an
//      open transaction;
//   3. before the first change, refuse a plan whose table no longer holds
//      the schema rows it was computed from, and read what the checks
//      compare with: the foreign_key_check rows of the tables the plan
//      checks, which views and triggers compile and what every view and
//      trigger reads and writes;
//   4. run the steps, each prepared as exactly one statement (a step whose text
//      holds more is refused), with the copy's row count, the foreign-key
//      rows and the compiling dependents checked where the plan says;
//   5. on any failure roll back to the plan's savepoint and release it, and
//      the same when a skReadSets step finds a difference (the plan is then
//      skipped: an outcome, not an error);
//   6. always put the four settings back as they were.
// Once the plan's outermost savepoint is released the change is made: what
// fails after it (putting a setting back) is logged, and Apply answers the
// change's result. So a raised failure always means an unchanged database.
// A failure raises: ESQLiteException for the library's errors, EDatabaseError
// for the protocol's own; a failed rename that a broken view or trigger
// caused raises the explanation instead. With AMetadata the run is one update
// of that schema model, which refreshes afterwards.
TApplyResult Apply(TDLSQLiteDatabase &ADatabase, const TChangePlan &APlan, TDLSQLiteMetadata *AMetadata = nullptr,
                   const TStepHook &ABeforeStep = TStepHook());

} // namespace ChangePlan
