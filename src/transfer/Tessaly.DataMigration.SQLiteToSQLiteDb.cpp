// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Tessaly.DataMigration.SQLiteToSQLiteDb.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Korrin.SQLite3.SQLGen.h"

#include "dataset/DataSet.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"
#include "sqlite/SQLiteStatementFacts.h"
#include "system/FileIdentity.h"
#include "system/Korrin.System.Exceptions.h"

#include <limits>

namespace {

// The source file attached to the destination for copies inside the engine.
const char *const SourceSchema = "tessaly_transfer_source";
// The same count sets the chunk size and the progress step of CopyRowsInEngine, so a full chunk
// moves the row count from one hundred to the next.
constexpr std::int64_t RowsPerChunk = 100;
// Opened, looked up, rolled back and released by this one name. UndoTransfer and ReleaseTransfer
// search the connection's savepoint list for it to learn whether the transfer is still held.
const QString TransferSavepoint = QStringLiteral("tessaly_data_transfer");

// Runs ASQL as exactly one prepared statement: the text is built from names
// and SQL read out of another file, so anything the library would leave after
// the first statement is refused, never run.
void RunSingleStatement(TDLSQLiteDatabase &ADatabase, const QString &ASQL)
{
    if (ADatabase.ExecuteOneStatement(ASQL) != TDLSQLiteDatabase::TOneStatement::osRan) {
        throw EDatabaseError(QStringLiteral("A generated statement is not exactly one statement; it was not "
                                            "run:\r\n") +
                             ASQL);
    }
}

} // namespace

// The INSERT of the table being copied, prepared once on the destination and
// run for every row with each source value bound in its storage class.
class TSQLiteToSQLiteDb::TInsert {
public:
    // Fields a and b give two quoted columns and the marks (?, ?), so field i of the list belongs
    // to parameter i + 1. Run depends on that order.
    TInsert(TDLSQLiteDatabase &ADatabase, const QString &ATableName, const QStringList &AFieldNames)
        : Database(ADatabase), TableName(ATableName), FieldNames(AFieldNames), Statement(ADatabase.SQLite3Driver())
    {
        QStringList columns;
        QStringList marks;
        for (const QString &name : AFieldNames) {
            columns.append(QuoteIdentifierAlways(name));
            marks.append(QStringLiteral("?"));
        }
        // All three parts go in through one arg call, which replaces the markers in a single pass:
        // a column named %3 is not taken for a marker.
        SQL =
            QStringLiteral("insert into %1(%2) values(%3)")
                .arg(QuoteObjectName(ATableName), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        // As any writing statement does: the connection's other statements let go first.
        Database.ResetHandles();
        Database.PrepareChecked(SQL, Statement.Ref());
        // Ended by the destructor. It follows the prepare because a constructor that throws runs
        // no destructor, and a statement that fails to prepare would leave the hold open.
        Database.BeginHold();
        // Told once for the table, not once per row; Finish sends the matching AfterExecute.
        if (Database.BeforeExecute) {
            Database.BeforeExecute(&Database, SQLiteStatementFacts::ShownSQL(SQL));
        }
    }
    // Sends no AfterExecute: an insert dropped after a failure ends its hold without being
    // reported as done. CopyDataDone calls Finish first for that.
    ~TInsert() { Database.EndHold(); }
    TInsert(const TInsert &) = delete;
    TInsert &operator=(const TInsert &) = delete;

    // ARow's statement must stand on a row whose columns come in the order of FieldNames. Any
    // failed bind or step raises, so the row is either written or reported.
    void Run(const TSQLiteSourceRow &ARow)
    {
        TSQLite3Driver &driver = *Database.SQLite3Driver();
        sqlite3_stmt *source = ARow.Statement;
        sqlite3_stmt *insert = Statement.Get();
        const int count = int(FieldNames.size());
        for (int i = 0; i < count; ++i) {
            // SQLite types each value, not each column: text kept in an INTEGER column is bound as
            // text here. Result columns count from 0 and parameters from 1, hence i and i + 1.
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
                // The byte count is asked after the text, so it is the length of the UTF-8 form,
                // and text with a zero byte inside keeps its full length. A null pointer would
                // bind NULL instead of an empty text.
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
                // NULL has to be bound explicitly: sqlite3_reset keeps the bindings, so a
                // parameter left alone would write the previous row's value again, through a
                // pointer that may no longer be valid.
                result = driver.sqlite3_bind_null(insert, i + 1);
                break;
            }
            Database.CheckResult(result, SQL);
        }
        const int result = Database.Step(insert);
        // Reset before the result is judged, since a statement that has been stepped takes no new
        // bindings until then. The step's own code is kept in result for the test below.
        driver.sqlite3_reset(insert);
        if (result != SQLITE_DONE && result != SQLITE_ROW) {
            Database.RaiseError(result, SQL, nullptr);
        }
    }

    // Called by CopyDataDone when the table's rows are through; the hold lasts until the object
    // itself goes.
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

// Constructor and destructor are defined here, after TInsert, because the header only declares
// that class and destroying the unique_ptr to it needs the full type.
TSQLiteToSQLiteDb::TSQLiteToSQLiteDb() = default;

TSQLiteToSQLiteDb::~TSQLiteToSQLiteDb() = default;

const QMetaObject *TSQLiteToSQLiteDb::DestClass() const
{
    return &TDLSQLiteDatabase::staticMetaObject;
}

TDLSQLiteDatabase *TSQLiteToSQLiteDb::DestDatabase() const
{
    // The cast is unchecked: Dest() has to hold an object of the class that DestClass names.
    // Execute dereferences the result, so a destination must be set before it runs.
    return static_cast<TDLSQLiteDatabase *>(Dest());
}

void TSQLiteToSQLiteDb::SetDestDatabase(TDLSQLiteDatabase *AValue)
{
    SetDest(AValue);
}

void TSQLiteToSQLiteDb::BeginObject()
{
    // The savepoint's statements go through ExecuteSQL, so they too run on the destination as
    // exactly one statement each.
    FObjectSavepoint.Begin(Options().ContinueOnError(), [this](const QString &ASQL) { ExecuteSQL(ASQL); });
}

void TSQLiteToSQLiteDb::EndObject(bool AFailed)
{
    // An abort is passed on beside the failure flag, because an object cut short by the user ends
    // without an exception.
    FObjectSavepoint.End(*DestDatabase(), Options().ContinueOnError(), AFailed, Aborted(),
                         [this](const QString &ASQL) { ExecuteSQL(ASQL); });
}

bool TSQLiteToSQLiteDb::CanSkipFailedObject() const
{
    // Going on after a failure depends on the object having been undone; without that, part of it
    // could still be in the destination.
    return FObjectSavepoint.Undone();
}

TDataMigrationService::TRowsHeld TSQLiteToSQLiteDb::RowsHeld(const QString &ASchema, const QString &ATable)
{
    // Only a run that keeps what it did accounts for its rows.
    return Options().UseTransaction() ? TRowsHeld() : ReadRowsHeld(*DestDatabase(), ASchema, ATable);
}

void TSQLiteToSQLiteDb::ExecuteSQL(const QString &ASQL)
{
    RunSingleStatement(*DestDatabase(), ASQL);
}

// Rows arrive one at a time and the insert is made on the first of them. A thousand rows for one
// table with the same fields prepare one statement; a change of table or of field list makes the
// next.
void TSQLiteToSQLiteDb::InsertRecord(const TSQLiteSourceRow &ARow, const QString &ADestTableName)
{
    if (!FInsert || FInsert->TableName != ADestTableName || FInsert->FieldNames != ARow.FieldNames) {
        // The old insert is finished before the new one is built, so its AfterExecute comes before
        // the next BeforeExecute and its hold ends before the constructor resets the connection's
        // handles.
        CopyDataDone();
        FInsert = std::make_unique<TInsert>(*DestDatabase(), ADestTableName, ARow.FieldNames);
    }
    FInsert->Run(ARow);
}

// A false result is no error: FSourceAttached stays or becomes false and CopyTableData takes the
// row-by-row path, which needs no second view of the file.
bool TSQLiteToSQLiteDb::AttachSource()
{
    TDLSQLiteDatabase &source = *SourceDatabase();
    TDLSQLiteDatabase &dest = *DestDatabase();
    const QString fileName = source.FileName();
    // ATTACH is refused inside a transaction; a source with changes of its own
    // not yet committed would read differently through a second pager.
    if (dest.InTransaction() || source.InTransaction() || fileName.isEmpty() ||
        fileName.startsWith(QLatin1String(":memory:")) || fileName.startsWith(QLatin1String("file:"))) {
        return false;
    }
    // The files are compared by identity and not by path, since one file can be reached by several
    // names. A source without an identity is refused; a destination without one simply compares as
    // different.
    const std::optional<FileIdentity::TFileId> sourceId = FileIdentity::Of(fileName);
    if (!sourceId || sourceId == FileIdentity::Of(dest.FileName())) {
        return false;
    }
    // Attached files share the main database's text encoding.
    if (source.QuerySingleValue(QStringLiteral("PRAGMA main.encoding"))
            .compare(dest.QuerySingleValue(QStringLiteral("PRAGMA main.encoding")), Qt::CaseInsensitive) != 0) {
        return false;
    }
    // Through the connection, so its list of schemas (and the schema model
    // that follows it) knows of the source while it is there and after it went.
    try {
        dest.Attach(fileName, QString::fromLatin1(SourceSchema), QByteArray());
    } catch (const std::exception &) {
        return false;
    }
    // Set before the trial read, because DetachSource does nothing while the flag is false and the
    // failure branch below relies on it.
    FSourceAttached = true;
    // An encrypted source opens as attached but cannot be read without its key.
    try {
        dest.QuerySingleValue(QStringLiteral("select count(*) from %1.sqlite_master").arg(QLatin1String(SourceSchema)));
    } catch (const std::exception &) {
        DetachSource();
        return false;
    }
    return true;
}

void TSQLiteToSQLiteDb::DetachSource()
{
    if (!FSourceAttached) {
        return;
    }
    // Cleared before the call, so a Detach that raises is not tried again by a later DetachSource.
    FSourceAttached = false;
    DestDatabase()->Detach(QString::fromLatin1(SourceSchema));
}

// The answer comes from the create statement stored in the destination's sqlite_master, so it
// holds for a table that was there before the transfer as well as for one it created.
bool TSQLiteToSQLiteDb::DestinationUsesSequence(const TSQLiteTableInfo &ADest)
{
    // The table as the destination has it, which a transfer without its structure did not make.
    TDLSQLiteDatabase &dest = *DestDatabase();
    return DeclaresAutoincrement(
        dest.QuerySingleValue(QStringLiteral("select sql from %1.sqlite_master where type = 'table' and name = %2")
                                  .arg(QuoteIdentifierAlways(SchemaOrMain(ADest.SchemaName())),
                                       Literals::QuoteTextLiteral(ADest.TableName()))));
}

void TSQLiteToSQLiteDb::CarryContentlessTable(const TSQLiteVirtualTableInfo &ASource,
                                              const TSQLiteVirtualTableInfo &ADest)
{
    // Creating the virtual table makes its module create the shadow tables, so they exist by the
    // time the loop empties and fills them.
    CreateVirtualTable(ADest);
    DoLog(QStringLiteral("Copy index: ") + ADest.NativeFullTableName());
    const QStringList shadows = SourceShadowTables(ASource);
    DestDatabase()->WithShadowTablesWritable([&] {
        for (const QString &shadow : shadows) {
            const QString dest = DestShadowTable(ASource, ADest, shadow, true);
            // What the module wrote into its new table goes: the source's rows replace it.
            ExecuteSQL(QStringLiteral("delete from ") + QuoteObjectName(dest));
            CopyShadowRows(Identifiers::MakeRawObjectName(SchemaOrMain(ASource.SchemaName()), shadow), dest);
        }
    });
}

// Picks one of three ways: the base's row-by-row copy, one INSERT for the whole table, or chunks
// by row id. An empty rowID or an empty name list both lead to the first.
void TSQLiteToSQLiteDb::CopyTableData(const TSQLiteTableInfo &ASource, const TSQLiteTableInfo &ADest)
{
    TDLSQLiteDatabase &source = *SourceDatabase();
    // The attached file is the source's main database. Its temp tables and the files attached to
    // it are not in there, so tables of other schemas go row by row.
    const bool mainSchema =
        ASource.SchemaName().isEmpty() || ASource.SchemaName().compare(QLatin1String("main"), Qt::CaseInsensitive) == 0;
    // Chunks follow the row id: a table without one takes the row-by-row path.
    const QString rowID = FSourceAttached && mainSchema ? source.GetRowIDFieldName(ASource.FullTableName()) : QString();
    QStringList names;
    if (!rowID.isEmpty()) {
        source.GetDataFieldNamesFromTable(ASource.FullTableName(), names);
    }
    if (names.isEmpty()) {
        TSQLiteToSQLite::CopyTableData(ASource, ADest);
        return;
    }
    // False here means that nothing was written, so the chunked copy can start from the first row
    // without doubling any.
    if (!CopyWholeTableInEngine(ASource, ADest, names)) {
        CopyRowsInEngine(ASource, ADest, rowID, names);
    }
}

bool TSQLiteToSQLiteDb::CopyWholeTableInEngine(const TSQLiteTableInfo &ASource, const TSQLiteTableInfo &ADest,
                                               const QStringList &ANames)
{
    // One INSERT ... SELECT * lets SQLite move whole records between the files.
    // It gives each row its source id only when the source's ids are 1..count
    // and the destination table starts empty (a table with an INTEGER PRIMARY
    // KEY keeps them anyway); "*" needs the same stored columns in the same
    // order on both sides and no generated columns.
    TDLSQLiteDatabase &source = *SourceDatabase();
    TDLSQLiteDatabase &dest = *DestDatabase();
    // Makes a text literal by doubling its quotes: it's becomes 'it''s'.
    const auto literal = [](const QString &AText) {
        return QLatin1Char('\'') + QString(AText).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
    };
    // table_xinfo also lists generated columns, which table_info leaves out, so they take part in
    // the comparison. With a, b in the source and b, a in the destination, "*" would put each
    // value in the wrong column, and the lists differ.
    const QString columnsOf = QStringLiteral("select name from pragma_table_xinfo(%1, %2) order by cid");
    QStringList sourceColumns;
    QStringList destColumns;
    source.QueryValueList(columnsOf.arg(literal(ASource.TableName()), literal(SchemaOrMain(ASource.SchemaName()))),
                          sourceColumns);
    dest.QueryValueList(columnsOf.arg(literal(ADest.TableName()), literal(SchemaOrMain(ADest.SchemaName()))),
                        destColumns);
    if (sourceColumns != ANames || destColumns != ANames) {
        return false;
    }
    // SQLite moves records under identical CHECK constraints without testing
    // them: rows the source holds in breach of its own checks would arrive
    // where row by row they are refused.
    if (source.QuerySingleValue(QStringLiteral("select count(*) from %1.sqlite_master where type = 'table' and name = "
                                               "%2 and sql like '%check%'")
                                    .arg(QuoteIdentifierAlways(SchemaOrMain(ASource.SchemaName())),
                                         literal(ASource.TableName()))) != QLatin1String("0")) {
        // The pattern finds the word anywhere in the create statement, in either case. A column
        // named checked_on ends here too, which costs the faster copy but no correctness.
        return false;
    }
    const QString sourceTable =
        QLatin1String(SourceSchema) + QLatin1Char('.') + QuoteIdentifierAlways(ASource.TableName());
    const QString destTable = QuoteIdentifierAlways(SchemaOrMain(ADest.SchemaName())) + QLatin1Char('.') +
                              QuoteIdentifierAlways(ADest.TableName());
    // The inner select stops at the first row it finds, so a large destination table costs no more
    // than a small one.
    if (dest.QuerySingleValue(QStringLiteral("select exists(select 1 from %1)").arg(destTable)) != QLatin1String("0")) {
        return false;
    }
    // Three queries: each alone is answered without reading every row.
    const auto value = [&](const char *AExpression) {
        return dest.QuerySingleValue(QStringLiteral("select %1 from %2").arg(QLatin1String(AExpression), sourceTable))
            .toLongLong();
    };
    const std::int64_t total = value("count(*)");
    // Row ids are distinct integers, so a minimum of 1 and a maximum equal to the count leave no
    // room for gaps. Ids 1, 2, 4 fail as 4 is not 3; ids 0, 1, 3 pass the maximum but fail the
    // minimum. An empty table gives 1 and 0 with a total of 0 and passes.
    if (value("ifnull(min(rowid), 1)") != 1 || value("ifnull(max(rowid), 0)") != total) {
        return false;
    }
    DoLog(QStringLiteral("Copy data"));
    // The statement runs as one: the abort is asked from the connection's
    // progress callback, which stops it; the previous handler still runs first.
    const TDLSQLiteDatabase::TProgressEvent previous = dest.OnProgress();
    // Puts the earlier handler back on every way out, an exception included. The handler set below
    // refers to locals of this method and must not outlive it.
    struct TRestore {
        TDLSQLiteDatabase &Database;
        TDLSQLiteDatabase::TProgressEvent Handler;
        ~TRestore() { Database.SetOnProgress(std::move(Handler)); }
    } restore{dest, previous};
    bool aborted = false;
    // Zero stands for not asked yet, so the first callback asks at once. After asking at 1000 ms,
    // a callback at 1006 returns early and one at 1010 asks again.
    std::int64_t asked = 0;
    dest.SetOnProgress([&](TDLSQLiteDatabase *ASender, bool &AContinue) {
        if (previous) {
            previous(ASender, AContinue);
        }
        // The callback comes every hundred instructions; the user is asked every few milliseconds.
        const std::int64_t now = SQLiteStatement::CoarseMilliseconds();
        if (asked != 0 && now - asked < 10) {
            return;
        }
        asked = now;
        DoCheckAbort(aborted);
        if (aborted) {
            // SQLite then stops the statement with an error, which arrives below as an
            // ESQLiteException; the aborted flag is what tells it from a real failure.
            AContinue = false;
        }
    });
    std::int64_t copied = 0;
    try {
        RunSingleStatement(dest, QStringLiteral("insert into %1 select * from %2").arg(destTable, sourceTable));
        // Set only once the statement has returned: an INSERT that SQLite stops is undone as a
        // whole, so copied stays 0 for an abort.
        copied = total;
    } catch (const ESQLiteException &) {
        if (!aborted) {
            DoTableProgress(ADest.FullTableName(), copied, total);
            throw;
        }
        // The exception ends here and the abort travels on as a flag, which RunTransfer reads to
        // undo the transfer or log what was kept.
        SetAborted(true);
    }
    DoTableProgress(ADest.FullTableName(), copied, total);
    return true;
}

// Each pass finds the id of the 100th row from low on, copies that range and starts again one id
// higher. Ids 1 to 250 go as up to 100, 101 to 200 and 201 to the largest integer. Chunks count
// rows, not ids, so wide gaps make no empty passes.
void TSQLiteToSQLiteDb::CopyRowsInEngine(const TSQLiteTableInfo &ASource, const TSQLiteTableInfo &ADest,
                                         const QString &ARowID, const QStringList &ANames)
{
    DoLog(QStringLiteral("Copy data"));
    TDLSQLiteDatabase &dest = *DestDatabase();
    TSQLite3Driver &driver = *dest.SQLite3Driver();
    const QString sourceTable =
        QLatin1String(SourceSchema) + QLatin1Char('.') + QuoteIdentifierAlways(ASource.TableName());
    QStringList columns;
    for (const QString &name : ANames) {
        columns.append(QuoteIdentifierAlways(name));
    }
    QString selected = columns.join(QStringLiteral(", "));
    QString inserted = selected;
    // The row id goes first in both lists to keep them in step. Without this option the
    // destination numbers the rows itself, unless one of the columns is an INTEGER PRIMARY KEY,
    // which carries the id anyway.
    if (Options().PreserveRowID()) {
        // The alias is one of the fixed words rowid, _rowid_ or oid.
        selected = ARowID + QStringLiteral(", ") + selected;
        inserted = QuoteIdentifierAlways(ARowID) + QStringLiteral(", ") + inserted;
    }
    const QString destTable = QuoteIdentifierAlways(SchemaOrMain(ADest.SchemaName())) + QLatin1Char('.') +
                              QuoteIdentifierAlways(ADest.TableName());
    const QString insertSQL = QStringLiteral("insert into %1(%2) select %3 from %4 where %5 >= ?1 and %5 <= ?2")
                                  .arg(destTable, inserted, selected, sourceTable, ARowID);
    // An offset of 99 with a limit of 1 gives the 100th row at or after ?1, and no row at all when
    // fewer than 100 are left.
    const QString boundSQL = QStringLiteral("select %2 from %1 where %2 >= ?1 order by %2 limit 1 offset %3")
                                 .arg(sourceTable, ARowID)
                                 .arg(RowsPerChunk - 1);
    std::int64_t copied = 0;
    bool converts = false;
    std::int64_t total =
        dest.QuerySingleValue(QStringLiteral("select count(*) as c from %1").arg(sourceTable)).toLongLong(&converts);
    // The total serves the progress calls alone. The loop ends by row ids, so an unreadable count
    // does not shorten the copy.
    if (!converts) {
        total = 0;
    }
    const auto finish = [&] { DoTableProgress(ADest.FullTableName(), copied, total); };
    try {
        dest.ResetHandles();
        TStatementGuard insert(&driver);
        TStatementGuard bound(&driver);
        dest.PrepareChecked(insertSQL, insert.Ref());
        dest.PrepareChecked(boundSQL, bound.Ref());
        if (dest.BeforeExecute) {
            dest.BeforeExecute(&dest, SQLiteStatementFacts::ShownSQL(insertSQL));
        }
        // Row ids may be negative, so the first range starts at the smallest 64-bit integer and
        // not at 1.
        std::int64_t low = std::numeric_limits<std::int64_t>::min();
        for (bool more = true; more;) {
            driver.sqlite3_bind_int64(bound.Get(), 1, low);
            int result = dest.Step(bound.Get());
            // Stays in force when no 100th row is found, which makes the last range open-ended.
            // After exactly 200 rows that last pass copies nothing.
            std::int64_t high = std::numeric_limits<std::int64_t>::max();
            if (result == SQLITE_ROW) {
                high = driver.sqlite3_column_int64(bound.Get(), 0);
            } else if (result != SQLITE_DONE) {
                dest.RaiseError(result, boundSQL, nullptr);
            }
            // The bound is read before this reset, which ends the row. The reset comes before the
            // insert so that no read of the source stays open across it.
            driver.sqlite3_reset(bound.Get());
            // A row may carry the largest id itself. It then ends the loop, since low could not be
            // moved past it without overflow.
            more = result == SQLITE_ROW && high != std::numeric_limits<std::int64_t>::max();
            driver.sqlite3_bind_int64(insert.Get(), 1, low);
            driver.sqlite3_bind_int64(insert.Get(), 2, high);
            result = dest.Step(insert.Get());
            driver.sqlite3_reset(insert.Get());
            if (result != SQLITE_DONE) {
                dest.RaiseError(result, insertSQL, nullptr);
            }
            const std::int64_t before = copied;
            // sqlite3_changes counts the rows of the INSERT itself; rows written by triggers are
            // left out, so copied stays comparable with total.
            copied += driver.sqlite3_changes(dest.Handle());
            // Going from 100 to 200 crosses a hundred and reports. The last chunk is left to
            // finish, which would otherwise report the same count twice.
            if (copied / RowsPerChunk != before / RowsPerChunk && more) {
                DoTableProgress(ADest.FullTableName(), copied, total);
            }
            low = high + (more ? 1 : 0);
            // Starts from the flag already set, so an abort asked for elsewhere counts as well.
            // The chunk just written stays, and the caller decides whether it is undone.
            bool aborted = Aborted();
            DoCheckAbort(aborted);
            if (aborted) {
                SetAborted(true);
                break;
            }
        }
        if (dest.AfterExecute) {
            dest.AfterExecute(&dest, SQLiteStatementFacts::ShownSQL(insertSQL));
        }
    } catch (...) {
        // An error raised while reporting progress is dropped, so that the one that stopped the
        // copy is what reaches the caller.
        try {
            finish();
        } catch (...) {
        }
        throw;
    }
    finish();
}

void TSQLiteToSQLiteDb::CopyDataDone()
{
    if (FInsert) {
        // Taken out of the field first: if the callback in Finish raises, FInsert is already empty
        // and the local still ends the hold. With no insert open the call does nothing, so
        // InsertRecord can make it freely.
        std::unique_ptr<TInsert> insert = std::move(FInsert);
        insert->Finish();
    }
}

void TSQLiteToSQLiteDb::Execute()
{
    const bool sorted = SortObjectOptions();
    // Clears the flag an earlier aborted run on this object may have left, which would stop this
    // one early.
    SetAborted(false);
    TDLSQLiteDatabase &dest = *DestDatabase();
    // Lives to the end of the method, so it also covers the rollback and the error report.
    const TChangeNotificationsOff notificationsOff(dest);
    try {
        RunTransfer(sorted);
    } catch (const std::exception &error) {
        // Reported before the choice to rethrow. With HideExceptions on, the method returns
        // normally and this call is the sign of failure.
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
        // A prefix is enough because SQLite answers UTF-16 with its byte order added: a wanted
        // UTF-16 matches an actual UTF-16le. A mismatch is logged and the transfer goes on.
        if (!actual.startsWith(property.Wanted, Qt::CaseInsensitive)) {
            DoLog(QStringLiteral("Database property %1 could not be applied to a destination that is not empty: it "
                                 "stays %2 (source: %3)")
                      .arg(name, actual, property.Wanted));
        }
    }
}

// The rows went in with foreign keys off, so SQLite tested none of them. What is found here is
// logged and does not fail the transfer.
void TSQLiteToSQLiteDb::CheckForeignKeys()
{
    TDLSQLiteDatabase &dest = *DestDatabase();
    constexpr int ShownRows = 20;
    int found = 0;
    const std::vector<std::unique_ptr<TObjectOption>> &list = Options().ObjectOptions();
    for (int i = 0; i < int(list.size()); ++i) {
        const auto *table = qobject_cast<const TSQLiteTableInfo *>(list[size_t(i)]->Dest());
        // The cast gives null for objects that are not tables, and skipped objects have no rows of
        // this run to check.
        if (table == nullptr || IsSkipped(i)) {
            continue;
        }
        const auto literal = [](const QString &AText) {
            return QLatin1Char('\'') + QString(AText).replace(QLatin1Char('\''), QLatin1String("''")) +
                   QLatin1Char('\'');
        };
        QStringList rows;
        // A line reads like 'orders' row 7 refers to a missing row of 'customers'. The rowid is
        // NULL for a WITHOUT ROWID table, which shows as 'without id'.
        dest.QueryValueList(QStringLiteral("select quote(\"table\") || ' row ' || ifnull(rowid, 'without id') || "
                                           "' refers to a missing row of ' || quote(parent) from "
                                           "pragma_foreign_key_check(%1, %2)")
                                .arg(literal(table->TableName()), literal(SchemaOrMain(table->SchemaName()))),
                            rows);
        for (const QString &row : rows) {
            // Rows past the twentieth are counted but not logged: 23 rows give 20 lines and one
            // that says 3 more.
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
    // Read before the savepoint is opened, because a savepoint outside a transaction starts one
    // and the two cases would look alike afterwards.
    const bool outerTransaction = dest.InTransaction();
    // Rows of tables of the source's main file are copied inside the engine.
    AttachSource();
    try {
        if (Options().UseTransaction()) {
            // A savepoint can be opened inside a transaction the caller already has, where BEGIN
            // would fail.
            ExecuteSQL(GetSavepointSQL(TransferSavepoint));
            try {
                TransferObjects(ASorted);
                if (!Aborted()) {
                    // Runs while the savepoint is open, so an error in the check itself still
                    // undoes the transfer.
                    CheckForeignKeys();
                }
            } catch (...) {
                UndoTransfer(outerTransaction);
                throw;
            }
            if (Aborted()) {
                // An abort comes back as a flag and not as an exception, so it needs its own way
                // to the rollback.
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
                try {
                    // Without the transaction, what was copied before the failure stays, so it is
                    // logged. An error in the logging is dropped in favour of the first one.
                    LogKeptWork(dest, outerTransaction, true, QStringLiteral("copied"), RowTables());
                } catch (...) {
                }
                throw;
            }
            if (Aborted()) {
                LogKeptWork(dest, outerTransaction, false, QStringLiteral("copied"), RowTables());
            }
        }
    } catch (...) {
        // Each cleanup step has its own try: a failed detach must neither keep foreign keys off
        // nor replace the error being passed on.
        try {
            DetachSource();
        } catch (...) {
        }
        if (foreignKeysOn) {
            try {
                EnableForeignKeys();
            } catch (...) {
            }
        }
        throw;
    }
    DetachSource();
    if (foreignKeysOn) {
        EnableForeignKeys();
    }
    // An aborted run gets here too; one that raised does not.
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
            // Inside the caller's transaction only the work since the savepoint is taken back and
            // the earlier changes stay. Otherwise the savepoint started the transaction, and a
            // plain rollback ends both.
            ExecuteSQL(AOuterTransaction ? GetRollbackToSQL(TransferSavepoint) : QStringLiteral("rollback"));
            outcome = QStringLiteral("The transfer was rolled back; the destination is as it was.");
        } else if (AOuterTransaction) {
            // The caller had a transaction but the savepoint is gone, so what was pending before
            // the transfer was lost with it. The log has to say so.
            outcome = QStringLiteral("SQLite rolled back the destination's whole transaction, with the changes made "
                                     "in it before the transfer.");
        } else if (dest.InTransaction()) {
            ExecuteSQL(QStringLiteral("rollback"));
            outcome = QStringLiteral("The transfer was rolled back; the destination is as it was.");
        } else {
            outcome = QStringLiteral("SQLite rolled the transfer back; the destination is as it was.");
        }
    } catch (const std::exception &error) {
        // The failure goes into the log line and is not raised, because callers are usually about
        // to rethrow the error that led here.
        outcome = QStringLiteral("The transfer could not be rolled back (%1); the destination may keep part of "
                                 "it.")
                      .arg(ErrorMessage(error));
    }
    DoLog(outcome);
}

void TSQLiteToSQLiteDb::ReleaseTransfer(bool AOuterTransaction)
{
    TDLSQLiteDatabase &dest = *DestDatabase();
    // Tested first, since releasing a savepoint that no longer exists would fail with an error
    // that says nothing of the rows already written.
    if (!dest.InTransaction() || !dest.Savepoints().Names().contains(TransferSavepoint)) {
        throw ECustomException(QStringLiteral("The destination's transaction ended during the transfer; what was "
                                              "copied after that point is not covered by it."));
    }
    if (AOuterTransaction) {
        // Commits nothing: the rows become part of the caller's transaction and share its fate.
        ExecuteSQL(GetReleaseSQL(TransferSavepoint));
        return;
    }
    // This RELEASE commits: it waits for readers of the file rather than failing at once.
    constexpr int CommitWaitMs = 3000;
    bool converts = false;
    const int timeout = dest.QuerySingleValue(QStringLiteral("PRAGMA busy_timeout")).toInt(&converts);
    // A timeout of 0 or 1000 is raised to 3000 and put back afterwards; one of 5000 is left alone,
    // as is one that cannot be read.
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
        // A commit refused because the file is busy leaves the transaction open, so it is rolled
        // back here. The argument is false because the case of an outer transaction has returned
        // above.
        UndoTransfer(false);
        throw;
    }
    if (raise) {
        dest.Execute(QStringLiteral("PRAGMA busy_timeout = %1").arg(timeout));
    }
}
