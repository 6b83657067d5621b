// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Tessaly.DataMigration.SQLiteToSQLiteDb.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Korrin.SQLite3.SQLGen.h"

#include "dataset/DataSet.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"
#include "sqlite/SQLiteStatementFacts.h"
#include "system/Korrin.System.Exceptions.h"

namespace {

const QString ObjectSavepoint = QStringLiteral("tessaly_object");
const QString TransferSavepoint = QStringLiteral("tessaly_data_transfer");

// Runs ASQL as exactly one prepared statement: the text is built from names
// and SQL read out of another file, so anything the library would leave after
// the first statement is refused, never run.
void RunSingleStatement(TDLSQLiteDatabase &ADatabase, const QString &ASQL)
{
    std::unique_ptr<TSQLiteSQLHandle> handle = ADatabase.CreateSQLHandle(ASQL);
    ADatabase.Prepare(*handle);
    bool single = handle->Prepared() && handle->Complete();
    const TSQLite3Driver &driver = *ADatabase.SQLite3Driver();
    if (single && driver.sqlite3_sql) {
        const char *compiled = driver.sqlite3_sql(handle->Handle());
        single = compiled && QString::fromUtf8(compiled).trimmed() == ASQL.trimmed();
    }
    if (!single) {
        throw EDatabaseError(QStringLiteral("A generated statement is not exactly one statement; it was not "
                                            "run:\r\n") +
                             ASQL);
    }
    ADatabase.ExecuteNext(*handle);
}

} // namespace

// The INSERT of the table being copied, prepared once on the destination and
// run for every row with each source value bound in its storage class.
class TSQLiteToSQLiteDb::TInsert {
public:
    TInsert(TDLSQLiteDatabase &ADatabase, const QString &ATableName, const QStringList &AFieldNames)
        : Database(ADatabase), TableName(ATableName), FieldNames(AFieldNames), Statement(ADatabase.SQLite3Driver())
    {
        QStringList columns;
        QStringList marks;
        for (const QString &name : AFieldNames) {
            columns.append(QuoteIdentifierAlways(name));
            marks.append(QStringLiteral("?"));
        }
        SQL =
            QStringLiteral("insert into %1(%2) values(%3)")
                .arg(QuoteObjectName(ATableName), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        // As any writing statement does: the connection's other statements let go first.
        Database.ResetHandles();
        Database.PrepareChecked(SQL, Statement.Ref());
        Database.BeginHold();
        if (Database.BeforeExecute) {
            Database.BeforeExecute(&Database, SQLiteStatementFacts::ShownSQL(SQL));
        }
    }
    ~TInsert() { Database.EndHold(); }
    TInsert(const TInsert &) = delete;
    TInsert &operator=(const TInsert &) = delete;

    void Run(const TSQLiteSourceRow &ARow)
    {
        TSQLite3Driver &driver = *Database.SQLite3Driver();
        sqlite3_stmt *source = ARow.Statement;
        sqlite3_stmt *insert = Statement.Get();
        const int count = int(FieldNames.size());
        for (int i = 0; i < count; ++i) {
            int result = SQLITE_OK;
            // The source row stays put until this row is written: its bytes need no copy.
            switch (driver.sqlite3_column_type(source, i)) {
            case SQLITE_INTEGER:
                result = driver.sqlite3_bind_int64(insert, i + 1, driver.sqlite3_column_int64(source, i));
                break;
            case SQLITE_FLOAT:
                result = driver.sqlite3_bind_double(insert, i + 1, driver.sqlite3_column_double(source, i));
                break;
            case SQLITE_TEXT: {
                const auto *text = reinterpret_cast<const char *>(driver.sqlite3_column_text(source, i));
                result = driver.sqlite3_bind_text(insert, i + 1, text ? text : "",
                                                  driver.sqlite3_column_bytes(source, i), SQLITE_STATIC);
                break;
            }
            case SQLITE_BLOB: {
                const void *bytes = driver.sqlite3_column_blob(source, i);
                const int size = driver.sqlite3_column_bytes(source, i);
                // Never a null pointer, which would bind NULL: an empty BLOB stays one.
                result = driver.sqlite3_bind_blob(insert, i + 1, size == 0 || !bytes ? "" : bytes, size, SQLITE_STATIC);
                break;
            }
            default:
                result = driver.sqlite3_bind_null(insert, i + 1);
                break;
            }
            Database.CheckResult(result, SQL);
        }
        const int result = Database.Step(insert);
        driver.sqlite3_reset(insert);
        if (result != SQLITE_DONE && result != SQLITE_ROW) {
            Database.RaiseError(result, SQL, nullptr);
        }
    }

    void Finish()
    {
        if (Database.AfterExecute) {
            Database.AfterExecute(&Database, SQLiteStatementFacts::ShownSQL(SQL));
        }
    }

    TDLSQLiteDatabase &Database;
    QString TableName;
    QStringList FieldNames;
    QString SQL;
    TStatementGuard Statement;
};

TSQLiteToSQLiteDb::TSQLiteToSQLiteDb() = default;

TSQLiteToSQLiteDb::~TSQLiteToSQLiteDb() = default;

const QMetaObject *TSQLiteToSQLiteDb::DestClass() const
{
    return &TDLSQLiteDatabase::staticMetaObject;
}

TDLSQLiteDatabase *TSQLiteToSQLiteDb::DestDatabase() const
{
    return static_cast<TDLSQLiteDatabase *>(Dest());
}

void TSQLiteToSQLiteDb::SetDestDatabase(TDLSQLiteDatabase *AValue)
{
    SetDest(AValue);
}

void TSQLiteToSQLiteDb::BeginObject()
{
    if (Options().ContinueOnError()) {
        ExecuteSQL(GetSavepointSQL(ObjectSavepoint));
    }
}

void TSQLiteToSQLiteDb::EndObject(bool AFailed)
{
    if (!Options().ContinueOnError()) {
        return;
    }
    TDLSQLiteDatabase &dest = *DestDatabase();
    if (AFailed) {
        // Some failures (a full disk, an I/O error) make SQLite roll back the
        // whole transaction: then there is no object savepoint to return to,
        // later objects would run outside any transaction, and the transfer ends.
        FObjectUndone = dest.InTransaction() && dest.Savepoints().Names().contains(ObjectSavepoint);
        if (!FObjectUndone) {
            return;
        }
        try {
            ExecuteSQL(GetRollbackToSQL(ObjectSavepoint));
            ExecuteSQL(GetReleaseSQL(ObjectSavepoint));
        } catch (...) {
            FObjectUndone = false;
        }
        return;
    }
    ExecuteSQL(GetReleaseSQL(ObjectSavepoint));
}

bool TSQLiteToSQLiteDb::CanSkipFailedObject() const
{
    return FObjectUndone;
}

void TSQLiteToSQLiteDb::ExecuteSQL(const QString &ASQL)
{
    RunSingleStatement(*DestDatabase(), ASQL);
}

void TSQLiteToSQLiteDb::InsertRecord(const TSQLiteSourceRow &ARow, const QString &ADestTableName)
{
    if (!FInsert || FInsert->TableName != ADestTableName || FInsert->FieldNames != ARow.FieldNames) {
        CopyDataDone();
        FInsert = std::make_unique<TInsert>(*DestDatabase(), ADestTableName, ARow.FieldNames);
    }
    FInsert->Run(ARow);
}

void TSQLiteToSQLiteDb::CopyDataDone()
{
    if (FInsert) {
        std::unique_ptr<TInsert> insert = std::move(FInsert);
        insert->Finish();
    }
}

void TSQLiteToSQLiteDb::Execute()
{
    const bool sorted = SortObjectOptions();
    SetAborted(false);
    TDLSQLiteDatabase &dest = *DestDatabase();
    const TChangeNotificationsOff notificationsOff(dest);
    try {
        RunTransfer(sorted);
    } catch (const std::exception &error) {
        DoTransferError(ErrorMessage(error));
        if (!Options().HideExceptions()) {
            throw;
        }
    }
}

void TSQLiteToSQLiteDb::TransferDatabaseProperties()
{
    TSQLiteToSQLite::TransferDatabaseProperties();
    if (!Options().IncludeDBProperties()) {
        return;
    }
    // A destination that already holds pages keeps its page size and encoding,
    // and changes auto_vacuum between none and the others only by a VACUUM.
    TSQLiteDatabaseParams &params = SourceDatabase()->DatabaseParams();
    TDLSQLiteDatabase &dest = *DestDatabase();
    const struct {
        const char *Name;
        QString Wanted;
    } properties[] = {
        {"page_size", QString::number(params.PageSize())},
        {"encoding", params.Encoding()},
        {"auto_vacuum", QString::number(params.AutoVacuum())},
    };
    for (const auto &property : properties) {
        const QString name = QString::fromLatin1(property.Name);
        const QString actual = dest.QuerySingleValue(QStringLiteral("PRAGMA main.") + name);
        if (!actual.startsWith(property.Wanted, Qt::CaseInsensitive)) {
            DoLog(QStringLiteral("Database property %1 could not be applied to a destination that is not empty: it "
                                 "stays %2 (source: %3)")
                      .arg(name, actual, property.Wanted));
        }
    }
}

void TSQLiteToSQLiteDb::CheckForeignKeys()
{
    TDLSQLiteDatabase &dest = *DestDatabase();
    constexpr int ShownRows = 20;
    int found = 0;
    const std::vector<std::unique_ptr<TObjectOption>> &list = Options().ObjectOptions();
    for (int i = 0; i < int(list.size()); ++i) {
        const auto *table = qobject_cast<const TSQLiteTableInfo *>(list[size_t(i)]->Dest());
        if (table == nullptr || IsSkipped(i)) {
            continue;
        }
        const auto literal = [](const QString &AText) {
            return QLatin1Char('\'') + QString(AText).replace(QLatin1Char('\''), QLatin1String("''")) +
                   QLatin1Char('\'');
        };
        QStringList rows;
        dest.QueryValueList(QStringLiteral("select quote(\"table\") || ' row ' || ifnull(rowid, 'without id') || "
                                           "' refers to a missing row of ' || quote(parent) from "
                                           "pragma_foreign_key_check(%1, %2)")
                                .arg(literal(table->TableName()), literal(SchemaOrMain(table->SchemaName()))),
                            rows);
        for (const QString &row : rows) {
            if (found++ < ShownRows) {
                DoLog(QStringLiteral("Foreign key check: ") + row);
            }
        }
    }
    if (found > ShownRows) {
        DoLog(QStringLiteral("Foreign key check: %1 more row(s) refer to missing rows").arg(found - ShownRows));
    }
}

void TSQLiteToSQLiteDb::RunTransfer(bool ASorted)
{
    TDLSQLiteDatabase &dest = *DestDatabase();
    const QString foreignKeys = dest.GetPragmaByName(QStringLiteral("foreign_keys"))->GetValue();
    const bool foreignKeysOn =
        foreignKeys.compare(QLatin1String("on"), Qt::CaseInsensitive) == 0 || foreignKeys == QLatin1String("1");
    if (foreignKeysOn) {
        // The pragma does nothing inside a transaction, and the drops and
        // inserts would then fire the foreign keys' actions.
        if (dest.InTransaction()) {
            throw ECustomException(QStringLiteral("Active transaction on destination database, transfer aborted"));
        }
        DisableForeignKeys();
    }
    const bool outerTransaction = dest.InTransaction();
    try {
        if (Options().UseTransaction()) {
            ExecuteSQL(GetSavepointSQL(TransferSavepoint));
            try {
                TransferObjects(ASorted);
                if (!Aborted()) {
                    CheckForeignKeys();
                }
            } catch (...) {
                UndoTransfer(outerTransaction);
                throw;
            }
            if (Aborted()) {
                UndoTransfer(outerTransaction);
            } else {
                ReleaseTransfer(outerTransaction);
            }
        } else {
            try {
                TransferObjects(ASorted);
                if (!Aborted()) {
                    CheckForeignKeys();
                }
            } catch (...) {
                DoLog(QStringLiteral("What was copied before the failure stays in the destination."));
                throw;
            }
        }
    } catch (...) {
        if (foreignKeysOn) {
            try {
                EnableForeignKeys();
            } catch (...) {
            }
        }
        throw;
    }
    if (foreignKeysOn) {
        EnableForeignKeys();
    }
    LogSkippedSummary();
    DoTransferComplete();
}

void TSQLiteToSQLiteDb::UndoTransfer(bool AOuterTransaction)
{
    // The rollback is chosen by what the connection holds now: a failure may
    // already have rolled the whole transaction back.
    TDLSQLiteDatabase &dest = *DestDatabase();
    const bool savepointThere = dest.InTransaction() && dest.Savepoints().Names().contains(TransferSavepoint);
    QString outcome;
    try {
        if (savepointThere) {
            ExecuteSQL(AOuterTransaction ? GetRollbackToSQL(TransferSavepoint) : QStringLiteral("rollback"));
            outcome = QStringLiteral("The transfer was rolled back; the destination is as it was.");
        } else if (AOuterTransaction) {
            outcome = QStringLiteral("SQLite rolled back the destination's whole transaction, with the changes made "
                                     "in it before the transfer.");
        } else if (dest.InTransaction()) {
            ExecuteSQL(QStringLiteral("rollback"));
            outcome = QStringLiteral("The transfer was rolled back; the destination is as it was.");
        } else {
            outcome = QStringLiteral("SQLite rolled the transfer back; the destination is as it was.");
        }
    } catch (const std::exception &error) {
        outcome = QStringLiteral("The transfer could not be rolled back (%1); the destination may keep part of "
                                 "it.")
                      .arg(ErrorMessage(error));
    }
    DoLog(outcome);
}

void TSQLiteToSQLiteDb::ReleaseTransfer(bool AOuterTransaction)
{
    TDLSQLiteDatabase &dest = *DestDatabase();
    if (!dest.InTransaction() || !dest.Savepoints().Names().contains(TransferSavepoint)) {
        throw ECustomException(QStringLiteral("The destination's transaction ended during the transfer; what was "
                                              "copied after that point is not covered by it."));
    }
    if (AOuterTransaction) {
        ExecuteSQL(GetReleaseSQL(TransferSavepoint));
        return;
    }
    // This RELEASE commits: it waits for readers of the file rather than failing at once.
    constexpr int CommitWaitMs = 3000;
    bool converts = false;
    const int timeout = dest.QuerySingleValue(QStringLiteral("PRAGMA busy_timeout")).toInt(&converts);
    const bool raise = converts && timeout < CommitWaitMs;
    if (raise) {
        dest.Execute(QStringLiteral("PRAGMA busy_timeout = %1").arg(CommitWaitMs));
    }
    try {
        ExecuteSQL(GetReleaseSQL(TransferSavepoint));
    } catch (...) {
        if (raise) {
            dest.Execute(QStringLiteral("PRAGMA busy_timeout = %1").arg(timeout));
        }
        UndoTransfer(false);
        throw;
    }
    if (raise) {
        dest.Execute(QStringLiteral("PRAGMA busy_timeout = %1").arg(timeout));
    }
}
