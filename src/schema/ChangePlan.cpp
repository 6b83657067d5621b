// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/ChangePlan.h"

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

bool IsWord(TTokenizer &ATokens, int AIndex, QLatin1String AWord)
{
    if (AIndex < 0 || AIndex >= ATokens.TokenCount()) {
        return false;
    }
    const TToken *token = ATokens.Tokens(AIndex);
    return token->FTokenType == TTokenType::ttUnknown && !token->FIsIdent &&
           token->FValue.compare(AWord, Qt::CaseInsensitive) == 0;
}

// The settings the protocol captures before anything runs and puts back
// afterwards, on failure too. Restoring never raises: a failure is logged.
class TSettingsScope {
public:
    explicit TSettingsScope(TDLSQLiteDatabase &ADatabase) : FDatabase(ADatabase)
    {
        FInTransaction = ADatabase.InTransaction();
        for (const QString &name : Names()) {
            FValues.insert(name, Read(name));
        }
    }
    ~TSettingsScope()
    {
        for (const QString &name : Names()) {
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
        const int wanted = FValues.value(AName.toLower(), -1);
        if (wanted >= 0 && FDatabase.Connected() && Read(AName) != wanted) {
            FDatabase.Execute(QStringLiteral("PRAGMA %1 = %2").arg(AName).arg(wanted));
        }
    }

private:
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
        if (FName.isEmpty() || !FDatabase.Connected()) {
            return;
        }
        for (const QString &sql : {GetRollbackToSQL(FName), GetReleaseSQL(FName)}) {
            try {
                FDatabase.Execute(sql);
            } catch (...) {
                TLogging::LogUnhandled(QStringLiteral("undoing a change script"));
            }
        }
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
    bool FDone = false;
};

// Ends the schema model's update; on the way out of a failure quietly.
class TMetadataUpdate {
public:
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
        if (TDLSQLiteMetadata *metadata = std::exchange(FMetadata, nullptr)) {
            metadata->EndUpdate();
        }
    }

private:
    TDLSQLiteMetadata *FMetadata;
};

[[noreturn]] void Refuse(const QString &AMessage)
{
    throw EDatabaseError(AMessage);
}

// Prepares ASQL as exactly one statement and runs it through the connection.
void RunStatement(TDLSQLiteDatabase &ADatabase, const QString &ASQL)
{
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
    QStringList Rows;
    QString Error;
};

TForeignKeyRows ReadForeignKeyRows(TDLSQLiteDatabase &ADatabase, const QString &ASQL)
{
    TForeignKeyRows result;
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

// One view or trigger that does not compile, with the library's message.
struct TDependent {
    QString Name;
    QString Kind; // "view" or "trigger"
    QString Error;
};

// ASCII letters folded, as the library compares names.
QString Fold(const QString &AText)
{
    QString result = AText;
    for (QChar &c : result) {
        if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + (u'a' - u'A'));
        }
    }
    return result;
}

bool SameName(const QString &ALeft, const QString &ARight)
{
    return Fold(ALeft) == Fold(ARight);
}

QString DependentKey(const QString &AKind, const QString &ASchema, const QString &AName)
{
    return AKind + u':' + Fold(ASchema) + u'.' + Fold(AName);
}

// Whether ASchema holds a table or view of that name.
bool HasTableOrView(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &AName)
{
    return ADatabase.QuerySingleValue(QStringLiteral("SELECT count(*) FROM %1 WHERE type IN ('table', 'view') AND "
                                                     "name = %2 COLLATE NOCASE")
                                          .arg(ChangePlan::SchemaTable(ASchema), Literals::QuoteTextLiteral(AName))) !=
           QLatin1String("0");
}

// A view or trigger of one schema; for a trigger the table or view it fires
// on, as the library finds it, and its event (INSERT, UPDATE or DELETE).
struct TDependentObject {
    QString Kind;
    QString Schema;
    QString Name;
    QString TargetSchema;
    QString Target;
    QString Event;
    // Its stored text.
    QString SQL;

    QString Key() const { return DependentKey(Kind, Schema, Name); }
};

// Every view and trigger of the connection, and what the library makes of
// them now, without running anything: which compile (a view by selecting from
// it, a trigger by preparing the statements that fire it), and what each
// reads and writes (the same probes, prepared under the scanner's
// authorizer). Probes that only compile go to the library directly: they
// change nothing and would only fill the SQL log.
class TDependentProbe {
public:
    explicit TDependentProbe(TDLSQLiteDatabase &ADatabase) : FDatabase(ADatabase)
    {
        QStringList schemas;
        FDatabase.QueryValueList(QStringLiteral("PRAGMA database_list"), schemas, 1);
        for (const QString &schema : schemas) {
            List(schema);
        }
    }

    // Key to the error of each dependent that does not compile.
    QHash<QString, TDependent> Broken()
    {
        QHash<QString, TDependent> broken;
        for (const TDependentObject &object : FObjects) {
            if (object.Kind != QLatin1String("view")) {
                continue;
            }
            const QString error =
                Compile(QStringLiteral("SELECT * FROM ") + ChangePlan::QualifiedName(object.Schema, object.Name));
            if (!error.isEmpty()) {
                broken.insert(object.Key(), {object.Name, object.Kind, error});
            }
        }
        for (const auto &[target, triggers] : Targets()) {
            for (const QString &event :
                 {QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")}) {
                QStringList firing;
                for (const TDependentObject *trigger : triggers) {
                    if (trigger->Event == event) {
                        firing << trigger->Key();
                    }
                }
                if (firing.isEmpty()) {
                    continue;
                }
                const QString probe = Probe(*triggers.first(), event, nullptr);
                const QString error = probe.isEmpty() ? QString() : Compile(probe);
                if (error.isEmpty()) {
                    continue;
                }
                for (const TDependentObject *trigger : triggers) {
                    if (trigger->Event == event) {
                        broken.insert(trigger->Key(), {trigger->Name, trigger->Kind, error});
                    }
                }
            }
        }
        return broken;
    }

    // Key to what each view and trigger reads and writes ("read|schema|table|column",
    // "write|...", names folded, sorted): what its own text reads and writes,
    // a column of a view it reads counted also as the table column that view
    // column is, where it is one (a view over a "SELECT *" view reads only
    // what it names). The UPDATE that fires the triggers of AColumns' table
    // sets only those columns (when given): the columns a change keeps, so a
    // trigger that watches only a dropped one fires neither before nor after.
    QHash<QString, QStringList> Uses(const QString &ATableSchema, const QString &ATable, const QStringList *AColumns)
    {
        QHash<QString, QStringList> uses;
        TSQLiteDependencyScanner scanner(&FDatabase);
        if (!scanner.Available()) {
            return uses;
        }
        const auto collect = [this, &scanner](QStringList &AEntries, const QString &AContext) {
            for (int i = 0; i < scanner.Count(); ++i) {
                const TSQLiteDependency &entry = scanner.Items(i);
                if ((entry.Kind != TSQLiteDependencyKind::dkRead && entry.Kind != TSQLiteDependencyKind::dkWrite) ||
                    !SameName(entry.Context, AContext)) {
                    continue;
                }
                const QString kind =
                    entry.Kind == TSQLiteDependencyKind::dkRead ? QStringLiteral("read|") : QStringLiteral("write|");
                AEntries << Fold(kind + entry.Schema + u'|' + entry.Name + u'|' + entry.Detail);
                if (entry.Kind == TSQLiteDependencyKind::dkRead && !entry.Detail.isEmpty() &&
                    IsView(entry.Schema, entry.Name)) {
                    const QString origin = Origin(QStringLiteral("SELECT %1 FROM %2")
                                                      .arg(ChangePlan::QuoteName(entry.Detail),
                                                           ChangePlan::QualifiedName(entry.Schema, entry.Name)))
                                               .value(0);
                    if (!origin.isEmpty() && origin != QLatin1String("||")) {
                        AEntries << kind + origin;
                    }
                }
            }
        };
        for (const TDependentObject &object : FObjects) {
            if (object.Kind == QLatin1String("view") && scanner.ScanView(object.Schema, object.Name)) {
                collect(uses[object.Key()], object.Name);
            }
        }
        for (const auto &[target, triggers] : Targets()) {
            const TDependentObject &first = *triggers.first();
            const bool changed =
                AColumns && SameName(first.TargetSchema, ATableSchema) && SameName(first.Target, ATable);
            for (const QString &event :
                 {QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")}) {
                const QString probe = Probe(first, event, changed ? AColumns : nullptr);
                if (probe.isEmpty() || !scanner.ScanStatement(probe)) {
                    continue;
                }
                for (const TDependentObject *trigger : triggers) {
                    collect(uses[trigger->Key()], trigger->Name);
                }
            }
        }
        for (QStringList &entries : uses) {
            entries.sort();
            entries.removeDuplicates();
        }
        return uses;
    }

    // The view or trigger of a key, nil when there is none.
    const TDependentObject *Find(const QString &AKey) const
    {
        const auto found = std::find_if(FObjects.begin(), FObjects.end(),
                                        [&AKey](const TDependentObject &AObject) { return AObject.Key() == AKey; });
        return found == FObjects.end() ? nullptr : &*found;
    }

private:
    void List(const QString &ASchema)
    {
        const IRecordSetPtr rows = FDatabase.GetRecordSet(
            QStringLiteral("SELECT type, name, sql FROM %1 WHERE type IN ('view', 'trigger') ORDER BY type, name")
                .arg(ChangePlan::SchemaTable(ASchema)));
        for (int row = 0; row < rows->GetRecordCount(); ++row) {
            TDependentObject object;
            object.Kind = rows->GetValue(row, 0);
            object.Schema = ASchema;
            object.Name = rows->GetValue(row, 1);
            object.SQL = rows->GetValue(row, 2);
            if (object.Kind == QLatin1String("trigger")) {
                const QString sql = rows->GetValue(row, 2);
                if (!ChangePlan::TriggerTarget(FDatabase, ASchema, sql, object.TargetSchema, object.Target) ||
                    (object.Event = TriggerEvent(sql)).isEmpty()) {
                    continue;
                }
            }
            FObjects << object;
        }
    }

    bool IsView(const QString &ASchema, const QString &AName) const
    {
        return std::any_of(FObjects.begin(), FObjects.end(), [&](const TDependentObject &AObject) {
            return AObject.Kind == QLatin1String("view") && SameName(AObject.Schema, ASchema) &&
                   SameName(AObject.Name, AName);
        });
    }

    // Where each column of ASQL's result comes from, as the library tells it
    // (through views: "schema|table|column", folded; "||" for an expression).
    // Empty when it cannot tell or ASQL does not compile.
    QStringList Origin(const QString &ASQL)
    {
        TSQLite3Driver &driver = *FDatabase.SQLite3Driver();
        if (!driver.sqlite3_column_database_name || !driver.sqlite3_column_table_name ||
            !driver.sqlite3_column_origin_name) {
            return {};
        }
        sqlite3_stmt *stmt = nullptr;
        const QByteArray utf8 = ASQL.toUtf8();
        QStringList origins;
        if (driver.sqlite3_prepare_v2(FDatabase.Handle(), utf8.constData(), int(utf8.size()) + 1, &stmt, nullptr) ==
                SQLITE_OK &&
            stmt != nullptr) {
            const auto text = [](const char *AText) { return AText ? QString::fromUtf8(AText) : QString(); };
            for (int i = 0; i < driver.sqlite3_column_count(stmt); ++i) {
                origins << Fold(text(driver.sqlite3_column_database_name(stmt, i)) + u'|' +
                                text(driver.sqlite3_column_table_name(stmt, i)) + u'|' +
                                text(driver.sqlite3_column_origin_name(stmt, i)));
            }
        }
        if (stmt) {
            driver.sqlite3_finalize(stmt);
        }
        return origins;
    }

    // The triggers of each table or view, by its folded schema and name.
    std::map<QString, QList<const TDependentObject *>> Targets() const
    {
        std::map<QString, QList<const TDependentObject *>> targets;
        for (const TDependentObject &object : FObjects) {
            if (object.Kind == QLatin1String("trigger")) {
                targets[Fold(object.TargetSchema) + u'\x01' + Fold(object.Target)] << &object;
            }
        }
        return targets;
    }

    // The statement that fires the triggers of AObject's table for AEvent;
    // empty when there is nothing to update.
    QString Probe(const TDependentObject &AObject, const QString &AEvent, const QStringList *AColumns)
    {
        const QString object = ChangePlan::QualifiedName(AObject.TargetSchema, AObject.Target);
        if (AEvent == QLatin1String("INSERT")) {
            return QStringLiteral("INSERT INTO ") + object + QStringLiteral(" DEFAULT VALUES");
        }
        if (AEvent == QLatin1String("DELETE")) {
            return QStringLiteral("DELETE FROM ") + object;
        }
        QStringList columns;
        FDatabase.QueryValueList(
            QStringLiteral("PRAGMA %1.table_info(%2)")
                .arg(ChangePlan::QuoteName(AObject.TargetSchema), ChangePlan::QuoteName(AObject.Target)),
            columns, 1);
        QStringList assignments;
        for (const QString &column : columns) {
            if (!AColumns || std::any_of(AColumns->begin(), AColumns->end(),
                                         [&column](const QString &AKept) { return SameName(AKept, column); })) {
                assignments << ChangePlan::QuoteName(column) + QStringLiteral(" = ") + ChangePlan::QuoteName(column);
            }
        }
        return assignments.isEmpty() ? QString()
                                     : QStringLiteral("UPDATE ") + object + QStringLiteral(" SET ") +
                                           assignments.join(QStringLiteral(", "));
    }

    QString Compile(const QString &ASQL)
    {
        TSQLite3Driver &driver = *FDatabase.SQLite3Driver();
        sqlite3_stmt *stmt = nullptr;
        const QByteArray utf8 = ASQL.toUtf8();
        const int result =
            driver.sqlite3_prepare_v2(FDatabase.Handle(), utf8.constData(), int(utf8.size()) + 1, &stmt, nullptr);
        QString error;
        if (result != SQLITE_OK) {
            error = driver.sqlite3drv_get_error_msg(FDatabase.Handle(), result);
        }
        if (stmt) {
            driver.sqlite3_finalize(stmt);
        }
        return error;
    }

    // INSERT, UPDATE or DELETE, from a trigger's stored text.
    static QString TriggerEvent(const QString &ASQL)
    {
        TTokenizer tokens;
        tokens.SetText(ASQL);
        bool isTable = false;
        const int at = FindCreateNameToken(tokens, isTable);
        for (int i = 1; i < at; ++i) {
            for (const char *event : {"INSERT", "UPDATE", "DELETE"}) {
                if (IsWord(tokens, i, QLatin1String(event))) {
                    return QLatin1String(event);
                }
            }
        }
        return QString();
    }

    TDLSQLiteDatabase &FDatabase;
    QList<TDependentObject> FObjects;
};

// Whether a view can read AColumn only as one of the columns a "*" stands
// for (its own, a sub-query's or a view's it reads): its text names the column
// nowhere, joins nothing NATURALly and orders or groups by no position. A
// column dropped from under it then only leaves what the "*" stands for, as
// the library's own DROP COLUMN leaves such a view.
bool ReadsOnlyThroughStar(const QString &ASQL, const QString &AColumn)
{
    if (MentionsIdentifier(ASQL, AColumn)) {
        return false;
    }
    TTokenizer tokens;
    tokens.SetText(ASQL);
    for (int i = 0; i < tokens.TokenCount(); ++i) {
        if (IsWord(tokens, i, QLatin1String("NATURAL")) ||
            (IsWord(tokens, i, QLatin1String("BY")) && i + 1 < tokens.TokenCount() &&
             tokens.Tokens(i + 1)->FTokenType == TTokenType::ttNumber)) {
            return false;
        }
    }
    return true;
}

// What a view or trigger reads and writes, as the library resolves it now:
// "read|schema|table|column" and "write|..." entries, sorted. A view counts
// everything its query pulls in; a trigger only what it does itself.
QStringList ReadSet(TDLSQLiteDatabase &ADatabase, const TChangeObject &AObject)
{
    TSQLiteDependencyScanner scanner(&ADatabase);
    const bool view = AObject.Kind == QLatin1String("view");
    const bool scanned = view ? scanner.ScanView(AObject.Schema, AObject.Name)
                              : scanner.ScanTriggersOf(AObject.TableSchema, AObject.Table);
    if (!scanned) {
        return {QStringLiteral("error|") + scanner.ErrorMessage()};
    }
    QStringList entries;
    for (int i = 0; i < scanner.Count(); ++i) {
        const TSQLiteDependency &entry = scanner.Items(i);
        if (entry.Kind != TSQLiteDependencyKind::dkRead && entry.Kind != TSQLiteDependencyKind::dkWrite) {
            continue;
        }
        if (!view && entry.Context.compare(AObject.Name, Qt::CaseInsensitive) != 0) {
            continue;
        }
        entries << (entry.Kind == TSQLiteDependencyKind::dkRead ? QStringLiteral("read|") : QStringLiteral("write|")) +
                       entry.Schema + u'|' + entry.Name + u'|' + entry.Detail;
    }
    entries.sort();
    entries.removeDuplicates();
    return entries;
}

QString ObjectKey(const TChangeObject &AObject)
{
    return AObject.Kind + u'\x01' + AObject.Schema.toLower() + u'\x01' + AObject.Name.toLower();
}

// A plan found it must not run: the run is rolled back and reported as skipped.
struct TSkipped {
    QString Reason;
};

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
            result.Skipped = skipped.Reason;
            return result;
        }
        return FResult;
    }

private:
    void RunSteps()
    {
        for (const TChangeStep &step : FPlan.Steps()) {
            if (step.Kind == TChangeStepKind::skRefusal) {
                Refuse(step.SQL);
            }
        }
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
        if (FBeforeStep) {
            FBeforeStep(AStep);
        }
    }

    // Before the first change: what the checks of the plan compare with.
    void ReadBaselines()
    {
        if (FBaselinesRead) {
            return;
        }
        FBaselinesRead = true;
        CheckChangedTable();
        for (const TChangeStep &step : FPlan.Steps()) {
            if (step.Kind == TChangeStepKind::skForeignKeyCheck) {
                FForeignKeysBefore.insert(step.SQL, ReadForeignKeyRows(FDatabase, step.CheckSQL));
            } else if (step.Kind == TChangeStepKind::skDependents && !FDependentsBefore) {
                TDependentProbe probe(FDatabase);
                FDependentsBefore = probe.Broken();
                const TChangedTable &changed = FPlan.Changed;
                if (!changed.Table.isEmpty()) {
                    QStringList kept;
                    for (const auto &[from, to] : changed.Columns) {
                        kept << from;
                    }
                    FUsesBefore = probe.Uses(changed.Schema, changed.Table, &kept);
                }
            } else if (step.Kind == TChangeStepKind::skReadSets) {
                for (const TChangeObject &object : step.Objects) {
                    FReadSetsBefore.insert(ObjectKey(object), ReadSet(FDatabase, object));
                }
            }
        }
    }

    void RunStep(const TChangeStep &AStep, TSettingsScope &ASettings, TSavepointScope &ASavepoint)
    {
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
            ASavepoint.Opened(AStep.CheckSQL);
            ReadBaselines();
            return;
        case TChangeStepKind::skRelease:
            RunStatement(FDatabase, AStep.SQL);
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
            ReadBaselines();
            RunStatement(FDatabase, AStep.SQL);
            return;
        }
    }

    void RunCarryOver(const TChangeStep &AStep)
    {
        ReadBaselines();
        const QString sql =
            ChangePlan::CarryOverSQL(FDatabase, AStep.Setting, AStep.SQL, AStep.CheckSQL, AStep.KeepRowId);
        if (sql.isEmpty()) {
            return;
        }
        FResult.CarriedOver = sql;
        TChangeStep copy;
        copy.Kind = TChangeStepKind::skCopy;
        copy.SQL = sql;
        copy.CheckSQL = QStringLiteral("SELECT count(*) FROM ") + ChangePlan::QualifiedName(AStep.Setting, AStep.SQL);
        RunCopy(copy);
    }

    void RunCopy(const TChangeStep &AStep)
    {
        ReadBaselines();
        const qint64 expected = FDatabase.QuerySingleValue(AStep.CheckSQL).toLongLong();
        RunStatement(FDatabase, AStep.SQL);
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
        const TForeignKeyRows before = FForeignKeysBefore.value(AStep.SQL);
        const TForeignKeyRows after = ReadForeignKeyRows(FDatabase, AStep.SQL);
        if (!after.Error.isEmpty()) {
            if (before.Error.isEmpty()) {
                Refuse(QStringLiteral("After this change the foreign keys could not be checked:\r\n\r\n    ") +
                       after.Error.trimmed() + QStringLiteral("\r\n\r\nNothing has been changed."));
            }
            return;
        }
        // Counted, not matched by row id: a rebuild may give the rows new row
        // ids, and a row that broke its key before the change is not its doing.
        const qsizetype introduced = after.Rows.size() - before.Rows.size();
        if (introduced <= 0) {
            return;
        }
        QString example = after.Rows.first();
        for (const QString &row : after.Rows) {
            if (!before.Rows.contains(row)) {
                example = row;
                break;
            }
        }
        const QStringList first = example.split(u'|');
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
        if (changed.Table.isEmpty() || changed.Rows.isEmpty()) {
            return;
        }
        const auto key = [](const QString &ASchema, const QString &AType, const QString &AName, const QString &ASQL) {
            return Fold(ASchema) + u'\x01' + AType + u'\x01' + Fold(AName) + u'\x01' + ASQL;
        };
        QStringList expected;
        for (const TSchemaRow &row : changed.Rows) {
            expected << key(row.Schema, row.Type, row.Name, row.SQL);
        }
        QStringList found;
        const QString table = Literals::QuoteTextLiteral(changed.Table);
        const IRecordSetPtr own = FDatabase.GetRecordSet(
            QStringLiteral("SELECT type, name, sql FROM %1 WHERE tbl_name = %2 COLLATE NOCASE AND sql IS NOT NULL "
                           "AND type IN ('table', 'index', 'trigger')")
                .arg(ChangePlan::SchemaTable(changed.Schema), table));
        for (int row = 0; row < own->GetRecordCount(); ++row) {
            found << key(changed.Schema, own->GetValue(row, 0), own->GetValue(row, 1), own->GetValue(row, 2));
        }
        if (!SameName(changed.Schema, QStringLiteral("temp"))) {
            const IRecordSetPtr temp = FDatabase.GetRecordSet(
                QStringLiteral("SELECT name, sql FROM \"sqlite_temp_master\" WHERE type = 'trigger' AND tbl_name = "
                               "%1 COLLATE NOCASE")
                    .arg(table));
            for (int row = 0; row < temp->GetRecordCount(); ++row) {
                QString schema;
                QString target;
                if (ChangePlan::TriggerTarget(FDatabase, QStringLiteral("temp"), temp->GetValue(row, 1), schema,
                                              target) &&
                    SameName(schema, changed.Schema)) {
                    found << key(QStringLiteral("temp"), QStringLiteral("trigger"), temp->GetValue(row, 0),
                                 temp->GetValue(row, 1));
                }
            }
        }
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
            if (parts.size() != 4 || parts.at(1) != Fold(changed.Schema) || parts.at(2) != Fold(changed.Table) ||
                parts.at(3).isEmpty()) {
                continue;
            }
            const QString column = parts.at(3);
            if (AObject && AObject->Kind == QLatin1String("view") && ReadsOnlyThroughStar(AObject->SQL, column)) {
                continue;
            }
            parts[1] = Fold(changed.DestSchema);
            parts[2] = Fold(changed.DestTable);
            bool kept = column == QLatin1String("rowid");
            for (const auto &[from, to] : changed.Columns) {
                if (!kept && Fold(from) == column) {
                    parts[3] = Fold(to);
                    kept = true;
                }
            }
            const QString line =
                QStringLiteral("it would no longer %1 column %2 of table %3").arg(parts.at(0), column, changed.Table);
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
            if (!FDependentsBefore || !FDependentsBefore->contains(it.key())) {
                broken.insert(it.key(), it.value());
            }
        }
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
            if (FPlan.AcceptedBreaks.contains(dependent.Name, Qt::CaseInsensitive)) {
                accepted << line;
            } else if (dependent.Kind == QLatin1String("trigger") &&
                       FPlan.BreaksToConfirm.contains(dependent.Name, Qt::CaseInsensitive)) {
                (FPlan.BreaksConfirmed ? accepted : unconfirmed) << line;
            } else {
                refused << line;
            }
        }
        refused.sort();
        unconfirmed.sort();
        accepted.sort();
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
            if (!TSQLiteDependencyScanner(&FDatabase).Available()) {
                throw TSkipped{QStringLiteral("This SQLite library cannot say what %1 %2 reads, so its text was "
                                              "left as it was.")
                                   .arg(object.Kind, object.Name)};
            }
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
    QHash<QString, QStringList> FReadSetsBefore;
    bool FBaselinesRead = false;
    QHash<QString, TForeignKeyRows> FForeignKeysBefore;
    std::optional<QHash<QString, TDependent>> FDependentsBefore;
    // What every view and trigger read and wrote before the change.
    std::optional<QHash<QString, QStringList>> FUsesBefore;
};

} // namespace

// ---------------------------------------------------------------------------
// Dependents

QStringList ChangePlan::BrokenDependents(TDLSQLiteDatabase &ADatabase)
{
    QStringList names;
    for (const TDependent &dependent : TDependentProbe(ADatabase).Broken()) {
        names << dependent.Kind + u' ' + dependent.Name;
    }
    names.sort();
    return names;
}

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
        columns << QStringLiteral("rowid");
    }
    for (const QString &column : from) {
        if (column.compare(QLatin1String("rowid"), Qt::CaseInsensitive) != 0 &&
            to.contains(column, Qt::CaseInsensitive)) {
            columns << QuoteName(column);
        }
    }
    if (columns.size() == (AKeepRowId ? 1 : 0)) {
        return {};
    }
    const QString list = columns.join(QStringLiteral(", "));
    return QStringLiteral("INSERT INTO %1(%2)\r\nSELECT %2 FROM %3")
        .arg(QualifiedName(schema, AToTable), list, QualifiedName(schema, AFromTable));
}

bool ChangePlan::TriggerTarget(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &ASQL,
                               QString &ATargetSchema, QString &ATable)
{
    QString qualifier;
    ATargetSchema.clear();
    if (!ReadTriggerTarget(ASQL, qualifier, ATable)) {
        return false;
    }
    if (!SameName(ASchema, QStringLiteral("temp"))) {
        ATargetSchema = ASchema;
        return true;
    }
    QStringList schemas;
    ADatabase.QueryValueList(QStringLiteral("PRAGMA database_list"), schemas, 1);
    const auto isTemp = [](const QString &AName) { return SameName(AName, QStringLiteral("temp")); };
    QStringList candidates;
    if (!qualifier.isEmpty()) {
        if (std::any_of(schemas.begin(), schemas.end(),
                        [&qualifier](const QString &AName) { return SameName(AName, qualifier); })) {
            candidates << qualifier;
        }
    } else {
        // The library looks in temp first, then main, then the attached schemas.
        candidates = schemas;
        candidates.removeIf(isTemp);
        candidates.prepend(QStringLiteral("temp"));
    }
    for (const QString &candidate : candidates) {
        if (HasTableOrView(ADatabase, candidate, ATable)) {
            ATargetSchema = candidate;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Apply

ChangePlan::TApplyResult ChangePlan::Apply(TDLSQLiteDatabase &ADatabase, const TChangePlan &APlan,
                                           TDLSQLiteMetadata *AMetadata, const TStepHook &ABeforeStep)
{
    ADatabase.CheckConnected();
    TMetadataUpdate update(AMetadata);
    TApplyResult result;
    try {
        result = TPlanRun(ADatabase, APlan, ABeforeStep).Run();
    } catch (const ECustomException &error) {
        const QString explanation = TSQLiteBaseEditor::ExplainFailedRename(error.Message(), APlan.NameChanged);
        if (!explanation.isEmpty()) {
            throw EDatabaseError(explanation);
        }
        throw;
    }
    update.End();
    return result;
}
