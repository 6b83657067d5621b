// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Tessaly.DataMigration.SQLiteToSQLiteDb.h"

#include "schema/Korrin.SQLite3.SQLGen.h"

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
    try {
        if (AFailed) {
            ExecuteSQL(GetRollbackToSQL(ObjectSavepoint));
        }
        ExecuteSQL(GetReleaseSQL(ObjectSavepoint));
    } catch (...) {
        if (!AFailed) {
            throw;
        }
    }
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
    try {
        if (Options().UseTransaction()) {
            const bool outerTransaction = dest.InTransaction();
            const QString rollback =
                outerTransaction ? GetRollbackToSQL(TransferSavepoint) : QStringLiteral("rollback");
            ExecuteSQL(GetSavepointSQL(TransferSavepoint));
            try {
                TransferObjects(ASorted);
            } catch (...) {
                try {
                    ExecuteSQL(rollback);
                } catch (...) {
                    // The transfer's own error is the one to report.
                }
                throw;
            }
            ExecuteSQL(Aborted() ? rollback : GetReleaseSQL(TransferSavepoint));
        } else {
            TransferObjects(ASorted);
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
