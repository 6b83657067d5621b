// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/ChangePlan.h"

#include "schema/ChangePlan.Private.h"

#include "schema/Korrin.SQLite3.Dependencies.h"
#include "schema/Korrin.SQLite3.Editor.Base.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Korrin.SQLite3.SQLGen.h"

#include "dataset/DataSet.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"
#include "sql/Korrin.SQLite3.TinyParser.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/Korrin.System.Logging.h"

#include <QHash>

#include <algorithm>
#include <optional>

namespace {

using ChangePlan::Fold;
using ChangePlan::ObjectKey;
using ChangePlan::ReadSet;
using ChangePlan::ReadsOnlyThroughStar;
using ChangePlan::SameName;
using ChangePlan::TDependent;
using ChangePlan::TDependentObject;
using ChangePlan::TDependentProbe;

// The settings the protocol captures before anything runs and puts back
// afterwards, on failure too. Restoring never raises: a failure is logged.
class TSettingsScope {
public:
    explicit TSettingsScope(TDLSQLiteDatabase &ADatabase) : FDatabase(ADatabase)
    {
        // Must be read before the plan opens its savepoint, which by itself starts a transaction
        // when none is open.
        FInTransaction = ADatabase.InTransaction();
        for (const QString &name : Names()) {
            FValues.insert(name, Read(name));
        }
    }
    ~TSettingsScope()
    {
        for (const QString &name : Names()) {
            // Each setting has its own handler, so that one that fails does not keep the others
            // from being put back, and nothing is thrown out of the destructor.
            try {
                Restore(name);
            } catch (...) {
                TLogging::LogUnhandled(QStringLiteral("restoring ") + name + QStringLiteral(" after a change script"));
            }
        }
    }
    TSettingsScope(const TSettingsScope &) = delete;
    TSettingsScope &operator=(const TSettingsScope &) = delete;

    bool InTransaction() const { return FInTransaction; }
    bool ForeignKeys() const { return FValues.value(QStringLiteral("foreign_keys")) != 0; }
    int Read(const QString &AName) const
    {
        return FDatabase.QuerySingleValue(QStringLiteral("PRAGMA ") + AName).toInt();
    }
    void Restore(const QString &AName)
    {
        // A name that was not captured gives -1 and is passed over. Lowering the case matters
        // because the plan may spell the setting differently from Names().
        const int wanted = FValues.value(AName.toLower(), -1);
        if (wanted >= 0 && FDatabase.Connected() && Read(AName) != wanted) {
            FDatabase.Execute(QStringLiteral("PRAGMA %1 = %2").arg(AName).arg(wanted));
        }
    }

private:
    // Both the capture and the restore go by this list, so a further setting that a plan changes
    // must be added here to be put back. The names are in lower case because Restore looks them up
    // that way.
    static QStringList Names()
    {
        return {QStringLiteral("foreign_keys"), QStringLiteral("legacy_alter_table"),
                QStringLiteral("writable_schema")};
    }

    TDLSQLiteDatabase &FDatabase;
    bool FInTransaction = false;
    QHash<QString, int> FValues;
};

// The plan's savepoint: rolled back to and released when the plan fails while
// it is open; a transaction the plan began is not left open behind it.
class TSavepointScope {
public:
    TSavepointScope(TDLSQLiteDatabase &ADatabase, bool AWasInTransaction)
        : FDatabase(ADatabase), FWasInTransaction(AWasInTransaction)
    {
    }
    ~TSavepointScope()
    {
        // The name is empty when the savepoint was not opened or is already released; in both
        // cases there is nothing to undo here.
        if (FName.isEmpty() || !FDatabase.Connected()) {
            return;
        }
        // ROLLBACK TO undoes the changes but leaves the savepoint open, so the RELEASE is needed
        // to remove it. The order matters: releasing first would keep the changes.
        for (const QString &sql : {GetRollbackToSQL(FName), GetReleaseSQL(FName)}) {
            try {
                FDatabase.Execute(sql);
            } catch (...) {
                TLogging::LogUnhandled(QStringLiteral("undoing a change script"));
            }
        }
        // Releasing the outermost savepoint normally ends the transaction it began. One still open
        // here is ended as well, but only if the run began it: a transaction the user had open
        // before keeps its earlier work.
        if (!FWasInTransaction && FDatabase.InTransaction()) {
            try {
                FDatabase.Execute(QStringLiteral("ROLLBACK"));
            } catch (...) {
                TLogging::LogUnhandled(QStringLiteral("undoing a change script"));
            }
        }
    }
    TSavepointScope(const TSavepointScope &) = delete;
    TSavepointScope &operator=(const TSavepointScope &) = delete;

    // To be called only once the SAVEPOINT statement has run, since a name set here makes the
    // destructor roll back to it.
    void Opened(const QString &AName) { FName = AName; }
    void Released()
    {
        FName.clear();
        FDone = true;
    }
    // The savepoint was released: the change is made and cannot be undone here.
    bool Done() const { return FDone; }

private:
    TDLSQLiteDatabase &FDatabase;
    bool FWasInTransaction;
    QString FName;
    // Kept apart from FName, because an empty name can also mean that no savepoint has been opened
    // yet.
    bool FDone = false;
};

// Ends the schema model's update; on the way out of a failure quietly.
class TMetadataUpdate {
public:
    // AMetadata may be nil; the scope then does nothing.
    explicit TMetadataUpdate(TDLSQLiteMetadata *AMetadata) : FMetadata(AMetadata)
    {
        if (FMetadata) {
            FMetadata->BeginUpdate();
        }
    }
    ~TMetadataUpdate()
    {
        if (FMetadata) {
            try {
                FMetadata->EndUpdate();
            } catch (...) {
                TLogging::LogUnhandled(QStringLiteral("refreshing the schema after a change script"));
            }
        }
    }
    TMetadataUpdate(const TMetadataUpdate &) = delete;
    TMetadataUpdate &operator=(const TMetadataUpdate &) = delete;
    // The end of a successful run: a refresh that fails raises.
    void End()
    {
        // The pointer is cleared before the call, so that when EndUpdate raises, the destructor
        // does not end the same update a second time.
        if (TDLSQLiteMetadata *metadata = std::exchange(FMetadata, nullptr)) {
            metadata->EndUpdate();
        }
    }

private:
    TDLSQLiteMetadata *FMetadata;
};

// Thrown during a run, the exception unwinds through the scopes of RunSteps, which undo the open
// savepoint and put the settings back before the message reaches the caller.
[[noreturn]] void Refuse(const QString &AMessage)
{
    throw EDatabaseError(AMessage);
}

// Prepares ASQL as exactly one statement and runs it through the connection.
void RunStatement(TDLSQLiteDatabase &ADatabase, const QString &ASQL)
{
    // Each outcome but osRan becomes an exception, so a caller that gets control back can count on
    // the one statement having run.
    switch (ADatabase.ExecuteOneStatement(ASQL)) {
    case TDLSQLiteDatabase::TOneStatement::osRan:
        return;
    case TDLSQLiteDatabase::TOneStatement::osNoStatement:
        Refuse(QStringLiteral("A step of the change script holds no statement."));
    case TDLSQLiteDatabase::TOneStatement::osSeveralStatements:
        Refuse(QStringLiteral("A step of the change script holds more than one statement; nothing has been "
                              "changed:\r\n") +
               ASQL);
    }
}

// What foreign_key_check says of one table: its rows, or the error it raised.
struct TForeignKeyRows {
    // Each row reads table|row id|referenced table, for example orders|7|customers, the form
    // CheckForeignKeys takes apart again.
    QStringList Rows;
    QString Error;
};

TForeignKeyRows ReadForeignKeyRows(TDLSQLiteDatabase &ADatabase, const QString &ASQL)
{
    TForeignKeyRows result;
    // An error is part of the answer here and is not passed on: a check that already failed before
    // the change must not be blamed on the change.
    try {
        const IRecordSetPtr records = ADatabase.GetRecordSet(ASQL);
        for (int row = 0; row < records->GetRecordCount(); ++row) {
            result.Rows << records->GetValue(row, 0) + u'|' + records->GetValue(row, 1) + u'|' +
                               records->GetValue(row, 2);
        }
    } catch (const std::exception &error) {
        result.Error = QString::fromUtf8(error.what());
    }
    return result;
}

// A plan found it must not run: the run is rolled back and reported as skipped.
struct TSkipped {
    QString Reason;
};

// One run of one plan. RunSteps turns away refused plans, sets up the scopes and hands the steps
// in order to RunStep. ReadBaselines records once, before the first change to the schema or rows,
// what the check steps later read again and compare. A check that fails throws, and leaving the
// scopes undoes the run. The database, the plan and the hook are held by reference and must
// outlive the object.
class TPlanRun {
public:
    TPlanRun(TDLSQLiteDatabase &ADatabase, const TChangePlan &APlan, const ChangePlan::TStepHook &ABeforeStep)
        : FDatabase(ADatabase), FPlan(APlan), FBeforeStep(ABeforeStep)
    {
    }

    ChangePlan::TApplyResult Run()
    {
        try {
            RunSteps();
        } catch (const TSkipped &skipped) {
            // The scopes of RunSteps have rolled back and put the settings back.
            ChangePlan::TApplyResult result;
            // The result is a fresh one, so that a carry-over or broken dependents recorded before
            // the rollback are not reported as done.
            result.Skipped = skipped.Reason;
            return result;
        }
        return FResult;
    }

private:
    void RunSteps()
    {
        // Refusals are looked for ahead of everything else, so a refusal at the end of a plan also
        // stops the steps in front of it.
        for (const TChangeStep &step : FPlan.Steps()) {
            if (step.Kind == TChangeStepKind::skRefusal) {
                Refuse(step.SQL);
            }
        }
        // Declared before the savepoint scope and therefore destroyed after it: the rollback ends
        // first, and only then are the settings put back. The other way round, foreign_keys would
        // be set inside the open transaction, where SQLite ignores it.
        TSettingsScope settings(FDatabase);
        const bool turnsForeignKeysOff =
            std::any_of(FPlan.Steps().begin(), FPlan.Steps().end(),
                        [](const TChangeStep &AStep) { return AStep.Kind == TChangeStepKind::skForeignKeysOff; });
        if (turnsForeignKeysOff && settings.ForeignKeys() && settings.InTransaction()) {
            Refuse(QStringLiteral("This change rebuilds a table, which needs foreign keys turned off, and SQLite "
                                  "cannot turn them off inside the open transaction. Commit or roll back the "
                                  "transaction, then apply the change again. Nothing has been changed."));
        }
        TSavepointScope savepoint(FDatabase, settings.InTransaction());
        const QList<TChangeStep> &steps = FPlan.Steps();
        for (int i = 0; i < steps.size(); ++i) {
            if (savepoint.Done()) {
                // The change is made: what is left (settings put back) cannot
                // undo it, so its failure must not report the change as failed.
                try {
                    BeforeStep(i);
                    RunStep(steps.at(i), settings, savepoint);
                } catch (const std::exception &error) {
                    TLogging::Log(QStringLiteral("after a change script was applied: ") +
                                  QString::fromUtf8(error.what()));
                }
                continue;
            }
            BeforeStep(i);
            RunStep(steps.at(i), settings, savepoint);
        }
    }

    void BeforeStep(int AStep)
    {
        // The hook may be empty. The index is the position among all steps of the plan, comments
        // included. An exception from the hook counts like a failure of the step itself, so before
        // the release it undoes the run.
        if (FBeforeStep) {
            FBeforeStep(AStep);
        }
    }

    // Before the first change: what the checks of the plan compare with.
    void ReadBaselines()
    {
        // The savepoint step calls this, and so do changing steps, which covers a plan without a
        // savepoint. Only the first call may read: a later one would record the changed state as
        // the one to compare with.
        if (FBaselinesRead) {
            return;
        }
        FBaselinesRead = true;
        // Comes first, since the other baselines mean nothing if the table is no longer the one
        // the plan was made for. With a savepoint open, this check and the change belong to one
        // transaction.
        CheckChangedTable();
        for (const TChangeStep &step : FPlan.Steps()) {
            if (step.Kind == TChangeStepKind::skForeignKeyCheck) {
                // Two queries are involved: CheckSQL reads the state before the change, SQL the
                // state after it, as the table may bear another name by then. The result is filed
                // under SQL, because CheckForeignKeys looks it up by that.
                FForeignKeysBefore.insert(step.SQL, ReadForeignKeyRows(FDatabase, step.CheckSQL));
            } else if (step.Kind == TChangeStepKind::skDependents && !FDependentsBefore) {
                TDependentProbe probe(FDatabase);
                FDependentsBefore = probe.Broken();
                const TChangedTable &changed = FPlan.Changed;
                if (!changed.Table.isEmpty()) {
                    QStringList kept;
                    for (const auto &[from, to] : changed.Columns) {
                        // The old column names here, the new ones in CheckDependents: the probe
                        // must name columns that exist at the time it runs.
                        kept << from;
                    }
                    FUsesBefore = probe.Uses(changed.Schema, changed.Table, &kept);
                }
            } else if (step.Kind == TChangeStepKind::skReadSets) {
                for (const TChangeObject &object : step.Objects) {
                    // Read while the old texts are still stored; CheckReadSets finds the entry
                    // again by the same key.
                    FReadSetsBefore.insert(ObjectKey(object), ReadSet(FDatabase, object));
                }
            }
        }
    }

    void RunStep(const TChangeStep &AStep, TSettingsScope &ASettings, TSavepointScope &ASavepoint)
    {
        // There is no default branch, so a kind added to the enumeration needs a case here;
        // without one its steps would pass without doing anything.
        switch (AStep.Kind) {
        case TChangeStepKind::skComment:
        case TChangeStepKind::skRefusal:
            return;
        case TChangeStepKind::skForeignKeysOff:
            RunStatement(FDatabase, AStep.SQL);
            if (ASettings.Read(QStringLiteral("foreign_keys")) != 0) {
                Refuse(QStringLiteral("Foreign keys could not be turned off for this change. Nothing has been "
                                      "changed."));
            }
            return;
        case TChangeStepKind::skRestoreSetting:
            ASettings.Restore(AStep.Setting);
            return;
        case TChangeStepKind::skSavepoint:
            RunStatement(FDatabase, AStep.SQL);
            // The scope is told before the baselines are read, so that a failure while reading
            // them already closes the savepoint.
            ASavepoint.Opened(AStep.CheckSQL);
            ReadBaselines();
            return;
        case TChangeStepKind::skRelease:
            RunStatement(FDatabase, AStep.SQL);
            // From here on errors are only logged and nothing is rolled back, so checks that are
            // to stop a change must stand before the release step.
            ASavepoint.Released();
            return;
        case TChangeStepKind::skCopy:
            RunCopy(AStep);
            return;
        case TChangeStepKind::skCarryOver:
            RunCarryOver(AStep);
            return;
        case TChangeStepKind::skForeignKeyCheck:
            CheckForeignKeys(AStep);
            return;
        case TChangeStepKind::skDependents:
            CheckDependents();
            return;
        case TChangeStepKind::skSchemaVersion:
            ReadBaselines();
            NextSchemaVersion(AStep.Setting);
            return;
        case TChangeStepKind::skSchemaReload:
            // A statement that reads the schema table makes the library parse it again.
            FDatabase.QuerySingleValue(AStep.SQL);
            return;
        case TChangeStepKind::skReadSets:
            CheckReadSets(AStep);
            return;
        case TChangeStepKind::skIndexCheck:
            CheckIndex(AStep);
            return;
        case TChangeStepKind::skSchemaText:
        case TChangeStepKind::skSetting:
        case TChangeStepKind::skDDL:
        case TChangeStepKind::skAlter:
        case TChangeStepKind::skSequence:
        case TChangeStepKind::skIndexRebuild:
            // For a plan without a savepoint this is the last moment at which the unchanged state
            // can be read.
            ReadBaselines();
            RunStatement(FDatabase, AStep.SQL);
            return;
        }
    }

    void RunCarryOver(const TChangeStep &AStep)
    {
        ReadBaselines();
        // The statement is built only now because it depends on the columns both tables have at
        // this point, and earlier steps of the plan may have created or altered one of them.
        const QString sql =
            ChangePlan::CarryOverSQL(FDatabase, AStep.Setting, AStep.SQL, AStep.CheckSQL, AStep.KeepRowId);
        // Without a common column there is nothing to insert. The step then ends quietly, with no
        // row count compared and CarriedOver left empty.
        if (sql.isEmpty()) {
            return;
        }
        FResult.CarriedOver = sql;
        TChangeStep copy;
        copy.Kind = TChangeStepKind::skCopy;
        copy.SQL = sql;
        // Counts the rows of the source table, so RunCopy refuses a carry-over that leaves one
        // out.
        copy.CheckSQL = QStringLiteral("SELECT count(*) FROM ") + ChangePlan::QualifiedName(AStep.Setting, AStep.SQL);
        RunCopy(copy);
    }

    void RunCopy(const TChangeStep &AStep)
    {
        ReadBaselines();
        // The expected number is taken before the copy runs. An insert can succeed and still skip
        // rows, as INSERT OR IGNORE does, so success alone proves nothing: 4 rows written of 5
        // expected is refused.
        const qint64 expected = FDatabase.QuerySingleValue(AStep.CheckSQL).toLongLong();
        RunStatement(FDatabase, AStep.SQL);
        // Has to follow the copy directly, as a further statement that changes rows would replace
        // the count.
        const qint64 copied = FDatabase.LastStatementChanges();
        if (copied != expected) {
            Refuse(QStringLiteral("The copy wrote %1 of the table's %2 rows, so the change was not applied. "
                                  "Nothing has been changed.")
                       .arg(copied)
                       .arg(expected));
        }
    }

    // The library's own word on a full-text index the plan filled: one that
    // does not match its rows would answer searches wrongly from now on.
    void CheckIndex(const TChangeStep &AStep)
    {
        try {
            RunStatement(FDatabase, AStep.SQL);
        } catch (const ESQLiteException &error) {
            TSQLite3Driver &driver = *FDatabase.SQLite3Driver();
            // The low byte of an extended result code is the primary code. A virtual table reports
            // damage as SQLITE_CORRUPT_VTAB, 267, and 267 & 0xff is 11, SQLITE_CORRUPT. Other
            // errors, such as a locked database, say nothing about the index and are passed on
            // unchanged.
            if ((driver.sqlite3_errcode(FDatabase.Handle()) & 0xff) != SQLITE_CORRUPT) {
                throw;
            }
            Refuse(QStringLiteral("After this change the full-text index of %1 would not match its rows (%2), so "
                                  "its searches would miss rows. Nothing has been changed.")
                       .arg(AStep.CheckSQL, error.Message()));
        }
    }

    void CheckForeignKeys(const TChangeStep &AStep)
    {
        // Without a baseline under this key the value is empty, with neither rows nor error, so
        // each row found afterwards counts as introduced. The same holds when the check failed
        // before the change and works now.
        const TForeignKeyRows before = FForeignKeysBefore.value(AStep.SQL);
        const TForeignKeyRows after = ReadForeignKeyRows(FDatabase, AStep.SQL);
        if (!after.Error.isEmpty()) {
            if (before.Error.isEmpty()) {
                Refuse(QStringLiteral("After this change the foreign keys could not be checked:\r\n\r\n    ") +
                       after.Error.trimmed() + QStringLiteral("\r\n\r\nNothing has been changed."));
            }
            // The check failed before the change as well, so there is nothing to compare and the
            // change is not held responsible.
            return;
        }
        // Counted, not matched by row id: a rebuild may give the rows new row
        // ids, and a row that broke its key before the change is not its doing.
        const qsizetype introduced = after.Rows.size() - before.Rows.size();
        // With 2 offending rows before and 5 after, 3 were introduced. An equal or smaller number
        // passes, even if the rows themselves differ.
        if (introduced <= 0) {
            return;
        }
        // The first row stays the example when each text was already there before, which can
        // happen when one row breaks two keys to the same table and so gives the same text twice.
        QString example = after.Rows.first();
        for (const QString &row : after.Rows) {
            if (!before.Rows.contains(row)) {
                example = row;
                break;
            }
        }
        const QStringList first = example.split(u'|');
        // A table without row ids gives an empty second part, shown as NULL. The three texts go
        // into one arg call, so that a percent sign in a table name is not taken for a place
        // marker.
        Refuse(QStringLiteral("This change would leave %1 row(s) of table %2 without the row their foreign key refers "
                              "to in table %3 (one has row id %4). Nothing has been changed.")
                   .arg(introduced)
                   .arg(first.value(0), first.value(2),
                        first.value(1).isEmpty() ? QStringLiteral("NULL") : first.value(1)));
    }

    // The table is still the one the plan was computed from: its own row, its
    // indexes and its triggers (temporary ones too) read as they did. A plan
    // applied after the table changed (a column added since) would lose what
    // changed.
    void CheckChangedTable()
    {
        const TChangedTable &changed = FPlan.Changed;
        // A plan that records no table or no rows has nothing to compare, and the check is
        // skipped.
        if (changed.Table.isEmpty() || changed.Rows.isEmpty()) {
            return;
        }
        // Schema and name are folded, but the text is compared exactly, so a difference in spacing
        // alone already counts as a change. The separator \x01 keeps neighbouring parts from
        // running together.
        const auto key = [](const QString &ASchema, const QString &AType, const QString &AName, const QString &ASQL) {
            return Fold(ASchema) + u'\x01' + AType + u'\x01' + Fold(AName) + u'\x01' + ASQL;
        };
        QStringList expected;
        for (const TSchemaRow &row : changed.Rows) {
            expected << key(row.Schema, row.Type, row.Name, row.SQL);
        }
        QStringList found;
        const QString table = Literals::QuoteTextLiteral(changed.Table);
        // Rows without a text are left out: these are the indexes SQLite makes itself for UNIQUE
        // and PRIMARY KEY, which follow from the table's own text.
        const IRecordSetPtr own = FDatabase.GetRecordSet(
            QStringLiteral("SELECT type, name, sql FROM %1 WHERE tbl_name = %2 COLLATE NOCASE AND sql IS NOT NULL "
                           "AND type IN ('table', 'index', 'trigger')")
                .arg(ChangePlan::SchemaTable(changed.Schema), table));
        for (int row = 0; row < own->GetRecordCount(); ++row) {
            found << key(changed.Schema, own->GetValue(row, 0), own->GetValue(row, 1), own->GetValue(row, 2));
        }
        // A temporary trigger is stored in temp even when it fires on a table of another schema,
        // so it needs a second query. For a table in temp the first query has found it already.
        if (!SameName(changed.Schema, QStringLiteral("temp"))) {
            const IRecordSetPtr temp = FDatabase.GetRecordSet(
                QStringLiteral("SELECT name, sql FROM \"sqlite_temp_master\" WHERE type = 'trigger' AND tbl_name = "
                               "%1 COLLATE NOCASE")
                    .arg(table));
            for (int row = 0; row < temp->GetRecordCount(); ++row) {
                QString schema;
                QString target;
                // tbl_name holds no schema, so triggers on main.t and aux.t look alike here. Only
                // the resolved target tells whether the trigger belongs to the changed table.
                if (ChangePlan::TriggerTarget(FDatabase, QStringLiteral("temp"), temp->GetValue(row, 1), schema,
                                              target) &&
                    SameName(schema, changed.Schema)) {
                    found << key(QStringLiteral("temp"), QStringLiteral("trigger"), temp->GetValue(row, 0),
                                 temp->GetValue(row, 1));
                }
            }
        }
        // The order in which rows are stored means nothing, so both lists are sorted and compared
        // as sets that still count duplicates.
        expected.sort();
        found.sort();
        if (expected != found) {
            Refuse(QStringLiteral("Table %1 was changed after this change was prepared, and applying it now could "
                                  "lose what changed. Read the schema again and make the change anew. Nothing has "
                                  "been changed.")
                       .arg(changed.Table));
        }
    }

    // A view or trigger that read or wrote the changed table must read and
    // write the same columns afterwards, under their new names; the lost ones
    // as lines, empty when none is lost. A read without a column (the table
    // itself, as count(*) reads it) names none to lose, nor does a view's read
    // of one that only a "*" stands for (AObject: the view or trigger, nil
    // when gone).
    QStringList LostUses(const QStringList &ABefore, const QStringList &AAfter, const TDependentObject *AObject) const
    {
        const TChangedTable &changed = FPlan.Changed;
        QStringList lost;
        for (const QString &entry : ABefore) {
            QStringList parts = entry.split(u'|');
            // Entries have the form read|schema|table|column with folded names, which is why the
            // plan's names are folded before comparing. Entries for other tables are not looked
            // at.
            if (parts.size() != 4 || parts.at(1) != Fold(changed.Schema) || parts.at(2) != Fold(changed.Table) ||
                parts.at(3).isEmpty()) {
                continue;
            }
            const QString column = parts.at(3);
            if (AObject && AObject->Kind == QLatin1String("view") && ReadsOnlyThroughStar(AObject->SQL, column)) {
                continue;
            }
            // The old entry is turned into the one expected afterwards. If t becomes t2 and its
            // column a becomes b, read|main|t|a turns into read|main|t2|b, which must then be
            // among the new entries.
            parts[1] = Fold(changed.DestSchema);
            parts[2] = Fold(changed.DestTable);
            // The row id counts as kept without being listed in Columns, and under the same name.
            bool kept = column == QLatin1String("rowid");
            for (const auto &[from, to] : changed.Columns) {
                if (!kept && Fold(from) == column) {
                    parts[3] = Fold(to);
                    kept = true;
                }
            }
            const QString line =
                QStringLiteral("it would no longer %1 column %2 of table %3").arg(parts.at(0), column, changed.Table);
            // A use is lost when the column has no successor, or when it has one but the view or
            // trigger no longer reaches it.
            if ((!kept || !AAfter.contains(parts.join(u'|'))) && !lost.contains(line)) {
                lost << line;
            }
        }
        return lost;
    }

    void CheckDependents()
    {
        TDependentProbe probe(FDatabase);
        QHash<QString, TDependent> broken;
        const QHash<QString, TDependent> after = probe.Broken();
        for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
            // What did not compile before the change is not blamed on it, even if the error reads
            // differently now. Without a baseline each broken object counts as new.
            if (!FDependentsBefore || !FDependentsBefore->contains(it.key())) {
                broken.insert(it.key(), it.value());
            }
        }
        // Compiling is not enough: SQLite can take a double-quoted name that no longer matches a
        // column for a text literal, so a view may still compile and quietly return something
        // else. Comparing what is read and written finds such cases.
        if (FUsesBefore) {
            const TChangedTable &changed = FPlan.Changed;
            QStringList kept;
            for (const auto &[from, to] : changed.Columns) {
                kept << to;
            }
            const QHash<QString, QStringList> uses = probe.Uses(changed.DestSchema, changed.DestTable, &kept);
            for (auto it = FUsesBefore->constBegin(); it != FUsesBefore->constEnd(); ++it) {
                // A broken one is told by its error; one that is gone was dropped on purpose.
                if (after.contains(it.key()) || !uses.contains(it.key())) {
                    continue;
                }
                const QStringList lost = LostUses(it.value(), uses.value(it.key()), probe.Find(it.key()));
                if (!lost.isEmpty()) {
                    // The key has the form kind:schema.name, so view:main.totals gives view and
                    // totals. The name runs to the end of the key, so dots or colons of its own
                    // stay in it.
                    const QString kind = it.key().section(u':', 0, 0);
                    const QString name = it.key().section(u':', 1).section(u'.', 1);
                    broken.insert(it.key(), {name, kind, lost.join(QStringLiteral(", "))});
                }
            }
        }
        QStringList refused;
        QStringList unconfirmed;
        QStringList accepted;
        for (const TDependent &dependent : std::as_const(broken)) {
            const QString line = dependent.Kind + u' ' + dependent.Name + QStringLiteral(": ") + dependent.Error;
            // Three outcomes are possible: a break the plan accepts is only reported, a trigger
            // listed in BreaksToConfirm depends on BreaksConfirmed, and anything else is refused.
            // A view can therefore not be let through by confirming.
            if (FPlan.AcceptedBreaks.contains(dependent.Name, Qt::CaseInsensitive)) {
                accepted << line;
            } else if (dependent.Kind == QLatin1String("trigger") &&
                       FPlan.BreaksToConfirm.contains(dependent.Name, Qt::CaseInsensitive)) {
                (FPlan.BreaksConfirmed ? accepted : unconfirmed) << line;
            } else {
                refused << line;
            }
        }
        // A hash gives its entries in no fixed order; sorting keeps the messages the same from run
        // to run.
        refused.sort();
        unconfirmed.sort();
        accepted.sort();
        // Refused breaks are reported ahead of unconfirmed ones, because confirming would not help
        // while one of them remains.
        if (!refused.isEmpty()) {
            Refuse(QStringLiteral("This change would break objects that use the table:\r\n\r\n    ") +
                   refused.join(QStringLiteral("\r\n    ")) + QStringLiteral("\r\n\r\nNothing has been changed."));
        }
        if (!unconfirmed.isEmpty()) {
            Refuse(QStringLiteral("This change would break triggers, after which every statement that fires one "
                                  "fails:\r\n\r\n    ") +
                   unconfirmed.join(QStringLiteral("\r\n    ")) +
                   QStringLiteral("\r\n\r\nConfirm the change to apply it all the same. Nothing has been changed."));
        }
        FResult.BrokenDependents = accepted;
    }

    // Texts written under writable_schema reach a connection's parsed schema
    // only through a new schema version, which it notices at its next
    // statement. The library ignores the pragma in defensive mode: the step
    // fails when the version did not move.
    void NextSchemaVersion(const QString &ASchema)
    {
        const QString pragma =
            QStringLiteral("PRAGMA ") + ChangePlan::QuoteName(ASchema) + QStringLiteral(".schema_version");
        // For a version of 41 the step writes 42 and then expects to read 42 back. The old number
        // is read inside the run, so it is the one that counts at that moment.
        const qint64 version = FDatabase.QuerySingleValue(pragma).toLongLong();
        RunStatement(FDatabase, pragma + QStringLiteral(" = ") + QString::number(version + 1));
        if (FDatabase.QuerySingleValue(pragma).toLongLong() != version + 1) {
            Refuse(QStringLiteral("The schema version of %1 could not be changed, so the new texts would not be read. "
                                  "Nothing has been changed.")
                       .arg(ASchema));
        }
    }

    void CheckReadSets(const TChangeStep &AStep)
    {
        for (const TChangeObject &object : AStep.Objects) {
            // Without the scanner two read sets cannot be compared meaningfully, so the plan is
            // skipped and not treated as passed. Skipping rolls back like a refusal but reaches
            // the caller as a result, not as an exception.
            if (!TSQLiteDependencyScanner(&FDatabase).Available()) {
                throw TSkipped{QStringLiteral("This SQLite library cannot say what %1 %2 reads, so its text was "
                                              "left as it was.")
                                   .arg(object.Kind, object.Name)};
            }
            // Both lists are sorted, so unequal lists mean that a use was added or lost, not
            // merely moved.
            if (ReadSet(FDatabase, object) != FReadSetsBefore.value(ObjectKey(object))) {
                throw TSkipped{QStringLiteral("The new text of %1 %2 would read or write other columns than before, "
                                              "so nothing was changed.")
                                   .arg(object.Kind, object.Name)};
            }
        }
    }

    TDLSQLiteDatabase &FDatabase;
    const TChangePlan &FPlan;
    const ChangePlan::TStepHook &FBeforeStep;
    ChangePlan::TApplyResult FResult;
    // Filled by ReadBaselines under ObjectKey, for the objects named in read-set steps.
    QHash<QString, QStringList> FReadSetsBefore;
    bool FBaselinesRead = false;
    // Keyed by the SQL of the check step, so each step finds its own baseline.
    QHash<QString, TForeignKeyRows> FForeignKeysBefore;
    // Unset means that no baseline was read; an empty hash means that everything compiled before
    // the change.
    std::optional<QHash<QString, TDependent>> FDependentsBefore;
    // What every view and trigger read and wrote before the change.
    std::optional<QHash<QString, QStringList>> FUsesBefore;
};

} // namespace

QString ChangePlan::CarryOverSQL(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &AFromTable,
                                 const QString &AToTable, bool AKeepRowId)
{
    const QString schema = ASchema.isEmpty() ? QStringLiteral("main") : ASchema;
    QStringList from;
    QStringList to;
    ADatabase.GetDataFieldNamesFromTableForDatabase(schema, AFromTable, from);
    ADatabase.GetDataFieldNamesFromTableForDatabase(schema, AToTable, to);
    QStringList columns;
    if (AKeepRowId) {
        // The row id goes first and unquoted, and both column lists of the statement are built
        // from this one list, so the positions match.
        columns << QStringLiteral("rowid");
    }
    for (const QString &column : from) {
        // Names are matched without regard to case and written as the source table spells them.
        // From (id, Name, old) to (ID, name, extra), the list is "id", "Name"; old is left behind
        // and extra gets its default.
        if (column.compare(QLatin1String("rowid"), Qt::CaseInsensitive) != 0 &&
            to.contains(column, Qt::CaseInsensitive)) {
            columns << QuoteName(column);
        }
    }
    // The row id alone does not count as a common column: with AKeepRowId a size of 1 means that
    // nothing else matched.
    if (columns.size() == (AKeepRowId ? 1 : 0)) {
        return {};
    }
    const QString list = columns.join(QStringLiteral(", "));
    return QStringLiteral("INSERT INTO %1(%2)\r\nSELECT %2 FROM %3")
        .arg(QualifiedName(schema, AToTable), list, QualifiedName(schema, AFromTable));
}

// ---------------------------------------------------------------------------
// Apply

ChangePlan::TApplyResult ChangePlan::Apply(TDLSQLiteDatabase &ADatabase, const TChangePlan &APlan,
                                           TDLSQLiteMetadata *AMetadata, const TStepHook &ABeforeStep)
{
    ADatabase.CheckConnected();
    // Stands outside the try block, so on failure the schema model is refreshed only after the run
    // has been rolled back and its settings restored.
    TMetadataUpdate update(AMetadata);
    TApplyResult result;
    try {
        result = TPlanRun(ADatabase, APlan, ABeforeStep).Run();
    } catch (const ECustomException &error) {
        // An empty explanation means the error is not one of a failed rename; it then goes on
        // unchanged, with its own type.
        const QString explanation = TSQLiteBaseEditor::ExplainFailedRename(error.Message(), APlan.NameChanged);
        if (!explanation.isEmpty()) {
            throw EDatabaseError(explanation);
        }
        throw;
    }
    // Reached for a skipped run too. Ending the update here, not in the destructor, lets a failed
    // refresh reach the caller, although an applied change stays applied.
    update.End();
    return result;
}
