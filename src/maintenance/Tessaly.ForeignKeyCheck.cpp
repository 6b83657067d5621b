// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.ForeignKeyCheck.h"

#include "maintenance/CheckQueries.h"
#include "maintenance/Tessaly.SchemaCheck.h"

#include "sqlite/Korrin.SQLite3.Database.h"

#include "dataset/Korrin.Data.Identifier.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/TextFormat.h"

namespace {

// An ECustomException hands over its own QString; any other exception's what() is decoded as
// UTF-8.
QString MessageOf(const std::exception &AError)
{
    if (const auto *custom = dynamic_cast<const ECustomException *>(&AError)) {
        return custom->Message();
    }
    return QString::fromUtf8(AError.what());
}

} // namespace

TForeignKeyChecker::TForeignKeyChecker(TDLSQLiteDatabase &ADatabase) : FDatabase(ADatabase) {}

// Once FCancelled is set the handler is not called again and every later call returns false. Only
// Execute() clears the flag, so CheckSchema() called directly after a cancelled run does nothing.
bool TForeignKeyChecker::Progress(const QString &AObjectName)
{
    if (!FCancelled && OnProgress) {
        bool cancel = false;
        OnProgress(this, AObjectName, cancel);
        FCancelled = cancel;
    }
    return !FCancelled;
}

void TForeignKeyChecker::Execute()
{
    FProblems.clear();
    FCancelled = false;
    QStringList schemas;
    FDatabase.GetDatabaseNames(schemas);
    if (schemas.isEmpty()) {
        schemas.append(QStringLiteral("main"));
    }
    for (const QString &schema : std::as_const(schemas)) {
        if (FCancelled) {
            return;
        }
        CheckSchema(schema);
    }
}

void TForeignKeyChecker::CheckSchema(const QString &ADatabaseName)
{
    if (!Progress(ADatabaseName)) {
        return;
    }
    // Both caches are keyed by bare names without a schema. Carried over, a table in one schema
    // would use up the limit, or answer the parent lookup, of a table with the same name in
    // another.
    FParents.clear();
    FListed.clear();
    const QString schema = QuoteIdentifierAlways(ADatabaseName);
    // Rows are read as they come: what a failing pass already added goes again,
    // since the retry below reads those tables once more.
    const qsizetype before = FProblems.size();
    QString schemaError;
    try {
        ReadViolations(ADatabaseName, QStringLiteral("pragma %1.foreign_key_check").arg(schema));
        return;
    } catch (const std::exception &error) {
        // The counts go together with the rows: had 60 rows of a table been listed before the
        // failure, a limit of 100 would leave the retry only 40.
        schemaError = FirstLineOf(MessageOf(error));
        FProblems.resize(before);
        FListed.clear();
    }
    QStringList tables;
    FDatabase.GetTableNamesForDatabase(schema, tables, false, false, false);
    for (const QString &listed : std::as_const(tables)) {
        const QString table = UnquoteIdentifier(listed);
        // Cancelling here keeps the problems found so far, but the schema's own error is then not
        // added.
        if (!Progress(table)) {
            return;
        }
        if (FDatabase.IsVirtualTable(Identifiers::MakeRawObjectName(ADatabaseName, table))) {
            continue;
        }
        const qsizetype tableBefore = FProblems.size();
        try {
            ReadViolations(ADatabaseName,
                           QStringLiteral("pragma %1.foreign_key_check(%2)").arg(schema, QuoteIdentifierAlways(table)));
        } catch (const std::exception &error) {
            // Drops only this table's partial rows; those of the tables before it stay.
            FProblems.resize(tableBefore);
            FListed.remove(table);
            TForeignKeyProblem problem;
            problem.Kind = TForeignKeyProblemKind::fkpNotChecked;
            problem.DatabaseName = ADatabaseName;
            problem.TableName = table;
            problem.Detail = FirstLineOf(MessageOf(error));
            FProblems.append(problem);
            // A table now accounts for the failure, so the schema as a whole is not reported as
            // well.
            schemaError.clear();
        }
    }
    // Every table checked on its own: the failure belongs to the schema.
    if (!schemaError.isEmpty()) {
        TForeignKeyProblem problem;
        problem.Kind = TForeignKeyProblemKind::fkpNotChecked;
        problem.DatabaseName = ADatabaseName;
        problem.Detail = schemaError;
        FProblems.append(problem);
    }
}

void TForeignKeyChecker::ReadViolations(const QString &ASchema, const QString &ASQL)
{
    CheckQueries::ForEachRow(FDatabase, ASQL, [&](const QStringList &AValues) {
        const QString table = AValues.value(0);
        const int listed = ++FListed[table];
        // With a limit of 100, rows 1 to 100 are listed, row 101 becomes the fkpMore entry and
        // later ones are only counted. Reading goes on, because rows of other tables may follow.
        if (listed > FMaxProblemsPerTable + 1) {
            return true;
        }
        TForeignKeyProblem problem;
        problem.DatabaseName = ASchema;
        problem.TableName = table;
        if (listed > FMaxProblemsPerTable) {
            problem.Kind = TForeignKeyProblemKind::fkpMore;
            problem.Detail = TextFormat::Format(
                QStringLiteral("... and more; only the first %d are listed for this table."), {FMaxProblemsPerTable});
        } else {
            problem.RowId = AValues.value(1);
            problem.Parent = AValues.value(2);
            problem.Kind = ParentExists(ASchema, problem.Parent) ? TForeignKeyProblemKind::fkpViolation
                                                                 : TForeignKeyProblemKind::fkpParentMissing;
        }
        FProblems.append(problem);
        return true;
    });
}

bool TForeignKeyChecker::ParentExists(const QString &ASchema, const QString &AParent)
{
    // SQLite ignores case in table names, so spellings that differ only in case share one lookup.
    // The parent is sought in the child's schema, since a foreign key cannot reach into another
    // database.
    const QString key = AParent.toLower();
    const auto known = FParents.constFind(key);
    if (known != FParents.constEnd()) {
        return known.value();
    }
    const bool exists = FDatabase.TableExists(Identifiers::MakeRawObjectName(ASchema, AParent));
    FParents.insert(key, exists);
    return exists;
}
