// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Tessaly.DataMigration.ADOToSQLiteDb.h"

#include "transfer/Korrin.ADO.Database.h"
#include "transfer/Korrin.ADO.Metadata.h"
#include "transfer/Korrin.ADO.h"
#include "transfer/OdbcApi.h"
#include "transfer/RowBlockReader.h"

#include "schema/Korrin.SQLite3.SQLGen.h"

#include "dataset/DataSet.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"
#include "sqlite/SQLiteStatementFacts.h"
#include "system/Korrin.System.Exceptions.h"

#include <limits>
#include <span>

namespace {

// Copies tables and their rows from an ADO source into an SQLite database. Execute calls
// RunTransfer, which turns foreign keys off, opens the savepoint around the whole import if asked
// and lets TransferObjects take the tables in option order. For each table the name is settled
// first, then come drop, create, empty and copy, in that order. CopyData passes rows from a
// reading thread to one prepared INSERT. A stop raises no exception: it sets FAborted, which the
// loops and RunTransfer test. The name sets are cleared at the start of a run, and later names
// depend on those given earlier.
const QString TransferSavepoint = QStringLiteral("tessaly_data_transfer");
// Without a transaction of the import's own the rows are committed in blocks:
// a commit per row costs a sync of the file each, hundreds of times the insert.
const QString RowsSavepoint = QStringLiteral("tessaly_rows");
// Both limits are looked at only when a progress step falls due, so a block can outgrow them by up
// to one step.
constexpr std::int64_t RowsPerCommit = 8192;
constexpr std::int64_t MillisecondsPerCommit = 500;
constexpr std::int64_t RowsPerProgress = 100;
// The blocks handed from the reading thread to the inserts: a fetch's worth
// of rows, and few enough of them waiting that memory stays small.
constexpr int RowsPerBlock = 512;
constexpr std::size_t BytesPerBlock = 4 << 20;
constexpr std::size_t BlocksAhead = 2;

// Generated statements run as exactly one statement each: the names in them
// come from another database.
void RunSingleStatement(TDLSQLiteDatabase &ADatabase, const QString &ASQL)
{
    // Any answer but osRan becomes an exception, so callers go on to their next step without
    // testing a result.
    if (ADatabase.ExecuteOneStatement(ASQL) != TDLSQLiteDatabase::TOneStatement::osRan) {
        throw EDatabaseError(QStringLiteral("A generated statement is not exactly one statement; it was not "
                                            "run:\r\n") +
                             ASQL);
    }
}

// This folds more letters than SQLite does, which ignores only ASCII case. At worst a name gets a
// suffix it could have done without; two names that SQLite takes for one are never told apart
// here.
QString Folded(const QString &AName)
{
    return AName.toCaseFolded();
}

// A column name as SQLite compares it: the case of ASCII letters alone ignored.
QString ColumnKey(const QString &AName)
{
    QString key = AName;
    for (QChar &c : key) {
        // Adding 32 turns 'A' (65) into 'a' (97). Letters outside ASCII are left alone, so "Ä" and
        // "ä" remain two different columns, as they are to SQLite.
        if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + 32);
        }
    }
    return key;
}

// The names of a table's columns as the destination takes them: a name that
// SQLite takes for an earlier column's gets "_2", "_3"... The table and its
// rows are named by the same rule, in the source's column order.
QStringList DistinctColumnNames(const QStringList &ANames)
{
    // All source names are collected before any is given out. For a, A, a_2 the second column
    // clashes with a, A_2 is refused because the third column owns that name, and A_3 is taken;
    // the third then keeps a_2. The result is a, A_3, a_2.
    QSet<QString> taken;
    for (const QString &name : ANames) {
        taken.insert(ColumnKey(name));
    }
    QSet<QString> given;
    QStringList names;
    for (const QString &name : ANames) {
        QString distinct = name;
        // A new name is never one a later column has of its own.
        for (int n = 2;
             given.contains(ColumnKey(distinct)) || (distinct != name && taken.contains(ColumnKey(distinct))); ++n) {
            distinct = name + QLatin1Char('_') + QString::number(n);
        }
        given.insert(ColumnKey(distinct));
        names.append(distinct);
    }
    return names;
}

// The INSERT of one table, prepared once and run for every source row with
// each value bound in its own storage class.
class TRowInsert {
public:
    // Prepares the statement and reports it to BeforeExecute once for the whole table, not once
    // per row; the destructor gives the matching AfterExecute. The object must therefore live
    // exactly as long as the rows of one table are being written.
    TRowInsert(TDLSQLiteDatabase &ADatabase, const QString &ATableName, const QStringList &AFieldNames)
        : FDatabase(ADatabase), FStatement(ADatabase.SQLite3Driver())
    {
        QStringList columns;
        QStringList marks;
        for (const QString &name : AFieldNames) {
            columns.append(QuoteIdentifierAlways(name));
            marks.append(QStringLiteral("?"));
        }
        FSQL = QStringLiteral("insert into %1(%2) values(%3)")
                   .arg(QuoteIdentifierAlways(ATableName), columns.join(QStringLiteral(", ")),
                        marks.join(QStringLiteral(", ")));
        FDatabase.ResetHandles();
        FDatabase.PrepareChecked(FSQL, FStatement.Ref());
        // The hold begins only after the prepare has succeeded: a constructor that throws never
        // runs its destructor, and so would never reach EndHold.
        FDatabase.BeginHold();
        if (FDatabase.BeforeExecute) {
            FDatabase.BeforeExecute(&FDatabase, SQLiteStatementFacts::ShownSQL(FSQL));
        }
    }
    ~TRowInsert()
    {
        FDatabase.EndHold();
        if (FDatabase.AfterExecute) {
            FDatabase.AfterExecute(&FDatabase, SQLiteStatementFacts::ShownSQL(FSQL));
        }
    }
    TRowInsert(const TRowInsert &) = delete;
    TRowInsert &operator=(const TRowInsert &) = delete;

    // Binds one source row, steps the statement and resets it for the next. AValues needs one
    // value per column named in the constructor, in that order: a reset keeps old bindings, so a
    // shorter row would repeat values of the row before.
    void Run(std::span<const TAdoValue> AValues)
    {
        TSQLite3Driver &driver = *FDatabase.SQLite3Driver();
        sqlite3_stmt *insert = FStatement.Get();
        for (size_t i = 0; i < AValues.size(); ++i) {
            // SQLite numbers its parameters from 1, so the value at index 0 goes to parameter 1.
            const int number = int(i) + 1;
            const TAdoValue &value = AValues[i];
            int result = SQLITE_OK;
            // The values stay put until the row is written: no copies.
            if (const auto *integer = std::get_if<std::int64_t>(&value)) {
                result = driver.sqlite3_bind_int64(insert, number, *integer);
            } else if (const auto *real = std::get_if<double>(&value)) {
                result = driver.sqlite3_bind_double(insert, number, *real);
            } else if (const auto *text = std::get_if<QString>(&value)) {
                // A null QString is bound as empty text, since a null pointer would store NULL.
                // The length is in bytes, two for each UTF-16 unit: "abc" is passed as 6.
                result = driver.sqlite3_bind_text16(insert, number,
                                                    text->isNull() ? static_cast<const void *>(u"") : text->utf16(),
                                                    int(text->size() * 2), SQLITE_STATIC);
            } else if (const auto *bytes = std::get_if<QByteArray>(&value)) {
                // Never a null pointer, which would bind NULL: an empty value stays empty.
                result = driver.sqlite3_bind_blob(insert, number, bytes->isEmpty() ? "" : bytes->constData(),
                                                  int(bytes->size()), SQLITE_STATIC);
            } else {
                // Whatever is none of the four types above is stored as NULL.
                result = driver.sqlite3_bind_null(insert, number);
            }
            FDatabase.CheckResult(result, FSQL);
        }
        // The result is kept and the statement reset before the check, so that a failed row does
        // not leave the statement active while the exception travels up.
        const int result = FDatabase.Step(insert);
        driver.sqlite3_reset(insert);
        if (result != SQLITE_DONE && result != SQLITE_ROW) {
            FDatabase.RaiseError(result, FSQL, nullptr);
        }
    }

private:
    TDLSQLiteDatabase &FDatabase;
    TStatementGuard FStatement;
    QString FSQL;
};

} // namespace

// ---------------------------------------------------------------------------
// TADOToSQLiteDbOptions

TADOToSQLiteDbOptions::TADOToSQLiteDbOptions(QObject *AParent) : TDataMigrationOptions(AParent) {}

TADOToSQLiteDbOptions::~TADOToSQLiteDbOptions() = default;

// The list owns the option. The pointer returned stays good while more options are added, because
// the vector moves only the unique_ptrs, but it dies when the list is cleared, as both Init
// methods do.
TObjectOption *TADOToSQLiteDbOptions::AddObjectOption(QObject *ASource)
{
    auto option = std::make_unique<TObjectOption>();
    option->SetSource(ASource);
    FObjectOptions.push_back(std::move(option));
    return FObjectOptions.back().get();
}

// ---------------------------------------------------------------------------
// TADOToSQLiteDb

TADOToSQLiteDb::TADOToSQLiteDb() : TDataMigrationService(std::make_unique<TADOToSQLiteDbOptions>()) {}

TADOToSQLiteDb::~TADOToSQLiteDb() = default;

const QMetaObject *TADOToSQLiteDb::SourceClass() const
{
    return &TADODatabase::staticMetaObject;
}

const QMetaObject *TADOToSQLiteDb::DestClass() const
{
    return &TDLSQLiteDatabase::staticMetaObject;
}

TADOToSQLiteDbOptions &TADOToSQLiteDb::Options() const
{
    // The cast holds because the constructor hands the base class a TADOToSQLiteDbOptions.
    return static_cast<TADOToSQLiteDbOptions &>(TDataMigrationService::Options());
}

// Sets the source database along with its metadata, so the two stay in step; null metadata clears
// the source too.
void TADOToSQLiteDb::SetSourceMetadata(TADOMetadata *AValue)
{
    FSourceMetadata = AValue;
    SetSource(AValue ? AValue->Database() : nullptr);
}

TADODatabase *TADOToSQLiteDb::SourceDatabase() const
{
    // The cast is not checked at run time: it relies on the source being of the class that
    // SourceClass names. DestDatabase relies on DestClass in the same way.
    return static_cast<TADODatabase *>(Source());
}

TDLSQLiteDatabase *TADOToSQLiteDb::DestDatabase() const
{
    return static_cast<TDLSQLiteDatabase *>(Dest());
}

void TADOToSQLiteDb::SetDestDatabase(TDLSQLiteDatabase *AValue)
{
    SetDest(AValue);
}

// Sets the defaults: nothing in the destination is dropped or emptied, errors reach the caller,
// and the import is undone as a whole if it fails or is stopped. The object list is emptied too,
// so InitDetailOptions has to come after this call or there is nothing to transfer.
void TADOToSQLiteDb::InitGlobalOptions()
{
    TADOToSQLiteDbOptions &options = Options();
    options.SetEmptyDestination(false);
    options.SetDropDestination(false);
    options.SetHideExceptions(false);
    options.SetUseTransaction(true);
    options.ObjectOptions().clear();
}

// Replaces the object list with one option for each table of the source metadata, which
// SetSourceMetadata must have supplied. The exception covers builds where the assertion is
// compiled out.
void TADOToSQLiteDb::InitDetailOptions()
{
    Q_ASSERT_X(FSourceMetadata, "TADOToSQLiteDb::InitDetailOptions", "no source reader");
    if (!FSourceMetadata) {
        throw EAssertionFailed(QStringLiteral("No source metadata"));
    }
    Options().ObjectOptions().clear();
    for (TBaseTableInfo *table : FSourceMetadata->Tables()) {
        Options().AddObjectOption(table);
    }
}

QString TADOToSQLiteDb::DestTableName(const QString &ASourceTableName) const
{
    // The prefix is matched in any letter case and its four characters are cut: "dbo.Orders"
    // becomes "Orders". That may then equal the name of another source table, which
    // UniqueTableName sorts out.
    if (Options().RemoveDBOPrefix() && ASourceTableName.toUpper().startsWith(QLatin1String("DBO."))) {
        return ASourceTableName.mid(4);
    }
    return ASourceTableName;
}

QString TADOToSQLiteDb::UniqueTableName(const QString &AName)
{
    // SQLite compares names without regard to ASCII case: "A.t" and "a.T" are one table.
    QString name = AName;
    // If "Orders" has been given out, a second "orders" becomes "orders_2" and a third "orders_3".
    // Only names of this run count: a table that was in the destination before is not looked up
    // here, since the drop and empty options are meant to act on it.
    for (int n = 2; FTableNames.contains(Folded(name)); ++n) {
        name = AName + QLatin1Char('_') + QString::number(n);
    }
    if (name != AName) {
        FRenames.append(QStringLiteral("Table %1 is imported as %2: an earlier table of this import has that name")
                            .arg(AName, name));
        DoLog(FRenames.last());
    }
    FTableNames.insert(Folded(name));
    return name;
}

// Tries the wanted name, then the table name in front of it, then numbers: IX, Orders_IX,
// Orders_IX_2. A name is taken if this run gave it out or if the schema table holds it for an
// object of any kind, because SQLite refuses an index named like a table as well.
QString TADOToSQLiteDb::UniqueIndexName(const QString &ATableName, const QString &AIndexName)
{
    TDLSQLiteDatabase &dest = *DestDatabase();
    const auto taken = [&](const QString &AName) {
        if (FIndexNames.contains(Folded(AName))) {
            return true;
        }
        // Quotes in the name are doubled, so a name such as it's becomes 'it''s' and cannot end
        // the literal early.
        const QString literal =
            QLatin1Char('\'') + QString(AName).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
        return dest.QuerySingleValue(
                   QStringLiteral("select count(*) from main.sqlite_master where name = %1 collate nocase")
                       .arg(literal)) != QLatin1String("0");
    };
    // Index names are one namespace per database file, where a source may
    // give each schema its own.
    QString name = AIndexName;
    if (taken(name)) {
        name = ATableName + QLatin1Char('_') + AIndexName;
        const QString base = name;
        for (int n = 2; taken(name); ++n) {
            name = base + QLatin1Char('_') + QString::number(n);
        }
    }
    FIndexNames.insert(Folded(name));
    return name;
}

void TADOToSQLiteDb::BeginObject()
{
    FObjectSavepoint.Begin(Options().ContinueOnError(), [this](const QString &ASQL) { ExecuteSQL(ASQL); });
}

void TADOToSQLiteDb::EndObject(bool AFailed)
{
    FObjectSavepoint.End(*DestDatabase(), Options().ContinueOnError(), AFailed, FAborted,
                         [this](const QString &ASQL) { ExecuteSQL(ASQL); });
}

TDataMigrationService::TRowsHeld TADOToSQLiteDb::RowsHeld(const QString &ASchema, const QString &ATable)
{
    // Only an import that keeps what it did accounts for its rows.
    return Options().UseTransaction() ? TRowsHeld() : ReadRowsHeld(*DestDatabase(), ASchema, ATable);
}

void TADOToSQLiteDb::ExecuteSQL(const QString &ASQL)
{
    RunSingleStatement(*DestDatabase(), ASQL);
}

// Changes the destination's table description in place, in its fields and its index columns, so it
// has to run before CreateTable builds statements from them. CopyData works out the same names
// again from the data set's columns.
void TADOToSQLiteDb::RenameRepeatedColumns(TADOTableInfo &ATable, const QString &ADestName)
{
    QStringList names;
    for (const TBaseFieldInfo *field : ATable.Fields()) {
        names.append(field->FieldName());
    }
    const QStringList distinct = DistinctColumnNames(names);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (distinct.at(i) == names.at(i)) {
            continue;
        }
        FRenames.append(
            QStringLiteral("Column %1 of table %2 is imported as %3: an earlier column of the table has that name")
                .arg(names.at(i), ADestName, distinct.at(i)));
        DoLog(FRenames.last());
        ATable.Fields().Items(int(i))->SetFieldName(distinct.at(i));
        // The source's names tell the two columns apart by their letter case.
        for (TBaseIndexInfo *index : ATable.Indexes()) {
            for (TBaseIndexFieldInfo *column : index->IndexFields()) {
                if (column->FieldName() == names.at(i)) {
                    column->SetFieldName(distinct.at(i));
                }
            }
        }
    }
}

void TADOToSQLiteDb::CreateTable(const TADOTableInfo &ATable, bool ANoConstraints, const QString &ADestName)
{
    DoLog(QStringLiteral("Create table") + QStringLiteral(": ") + ATable.NativeFullTableName());
    ExecuteSQL(GetBaseCreateTableSQL(ATable, ANoConstraints, ADestName));
    // With constraints, the primary key's index is left out of the list below. Without them
    // primary is null, no index equals it, and the key's index is created like the others.
    const TBaseIndexInfo *primary = ANoConstraints ? nullptr : FindPrimaryIndex(ATable);
    QList<TBaseIndexInfo *> indexes;
    for (TBaseIndexInfo *index : ATable.Indexes()) {
        // An index without columns is passed over, since CREATE INDEX needs at least one.
        if (index != primary && !index->IndexFields().IsEmpty()) {
            indexes.append(index);
        }
    }
    if (indexes.isEmpty()) {
        return;
    }
    DoLog(QStringLiteral("Create indexes") + QStringLiteral(": ") + ATable.FullTableName());
    for (TBaseIndexInfo *index : indexes) {
        const QString own = index->IndexName();
        // With the prefix option, IX on Orders is asked for as Orders_IX. Should that be taken,
        // UniqueIndexName puts the table name in front once more and tries Orders_Orders_IX.
        const QString wanted = Options().PrefixIndexName() ? ADestName + QLatin1Char('_') + own : own;
        // The name is lent to the statement and given back, also when it fails.
        struct TRestoreName {
            TBaseIndexInfo &Index;
            QString Name;
            ~TRestoreName() { Index.SetIndexName(Name); }
        } restore{*index, own};
        index->SetIndexName(UniqueIndexName(ADestName, wanted));
        ExecuteSQL(GetBaseCreateIndexSQL(ATable, *index, ADestName));
    }
}

// Writes the rows of one source table into ADestName, which must exist by now. ASource supplies
// only the schema and table name; the columns come from the opened data set. After a stop the
// method returns normally with FAborted set, and after a failure it throws. In both cases rows
// already written are left for the caller's transaction, if there is one, to keep or undo.
void TADOToSQLiteDb::CopyData(const TADOTableInfo &ASource, const QString &ADestName)
{
    DoLog(QStringLiteral("Copy data"));
    TADODatabase &source = *SourceDatabase();
    TDLSQLiteDatabase &dest = *DestDatabase();
    std::int64_t copied = 0;
    const std::int64_t total = source.GetRecordCount(ASource.TableSchema(), ASource.TableName());
    NoteRowsStarted(ADestName, QString(), ADestName, total);
    // More than 2,147,483,647 rows are refused before the first one is read.
    if (total > std::numeric_limits<std::int32_t>::max()) {
        throw ERangeError(QStringLiteral("Range check error"));
    }
    // Rows outside any transaction go in under a savepoint of their own,
    // released (committed) every few thousand rows, at a stop and at the end.
    const bool commitInBlocks = !dest.InTransaction();
    bool blockOpen = false;
    std::int64_t blockRows = 0;
    std::int64_t blockStart = 0;
    // Does nothing when no block is open. It can therefore be called at the end whether or not the
    // last rows were just released, and also when the rows belong to a transaction that was
    // already there.
    const auto commitBlock = [&] {
        if (blockOpen) {
            blockOpen = false;
            ExecuteSQL(GetReleaseSQL(RowsSavepoint));
        }
    };
    try {
        std::unique_ptr<TKorrinAdoDataSet> rows = source.OpenTableIntf(ASource.TableSchema(), ASource.TableName());
        QStringList names;
        for (int i = 0; i < rows->GetFieldCount(); ++i) {
            names.append(rows->Column(i).Name);
        }
        // These must come out as RenameRepeatedColumns named them in the table: source columns ID
        // and Id are written to ID and Id_2.
        names = DistinctColumnNames(names);
        const std::size_t columns = std::size_t(names.size());
        TRowInsert insert(*DestDatabase(), ADestName, names);
        rows->First();
        // The source's connection belongs to the reader until it is
        // destroyed, before the data set and on every way out of here.
        TRowBlockReader reader(
            [&rows](TRowBlock &ABlock) {
                rows->TakeRows(ABlock.Values, ABlock.Rows, RowsPerBlock, BytesPerBlock);
                return !rows->Eof();
            },
            BlocksAhead);
        TRowBlock block;
        bool aborted = FAborted;
        while (!aborted && reader.Take(block)) {
            for (int row = 0; row < block.Rows; ++row) {
                // The savepoint is opened only when a row is at hand, so an empty table opens
                // none, and none is left empty when the last row completes a block.
                if (commitInBlocks && !blockOpen) {
                    ExecuteSQL(GetSavepointSQL(RowsSavepoint));
                    blockOpen = true;
                    blockRows = 0;
                    blockStart = SQLiteStatement::CoarseMilliseconds();
                }
                // A block holds its values in one flat run, row after row: with 3 columns, row 2
                // starts at value 6. The span points into the block, which stays unchanged until
                // the next Take.
                insert.Run(std::span<const TAdoValue>(block.Values).subspan(std::size_t(row) * columns, columns));
                ++copied;
                ++blockRows;
                // Progress, row limit and clock are all looked at every 100 rows. A block that
                // starts at row 1 passes 8192 unnoticed and is released at row 8200; on a slow
                // source the 500 milliseconds end it sooner.
                if (copied % RowsPerProgress == 0) {
                    DoTableProgress(ADestName, copied, total);
                    if (blockRows >= RowsPerCommit ||
                        SQLiteStatement::CoarseMilliseconds() - blockStart >= MillisecondsPerCommit) {
                        commitBlock();
                    }
                }
                // Asked after the row is written and counted, so a stop keeps this row: the break
                // leads to the commitBlock after the loop.
                DoCheckAbort(aborted);
                if (aborted) {
                    FAborted = true;
                    break;
                }
            }
        }
        commitBlock();
    } catch (...) {
        try {
            // The rows before the failing one stay, as they would row by row;
            // a failure SQLite answered by rolling the block back left none to keep.
            if (blockOpen && dest.InTransaction() && dest.Savepoints().Names().contains(RowsSavepoint)) {
                try {
                    commitBlock();
                } catch (...) {
                    // Releasing the outermost savepoint is a commit. If that fails the transaction
                    // would stay open and swallow whatever runs next, so the rows of this block
                    // are given up.
                    ExecuteSQL(QStringLiteral("rollback"));
                }
            }
        } catch (...) {
        }
        // An exception from the progress report is dropped here so that the error which ended the
        // copy is the one thrown on.
        try {
            DoTableProgress(ADestName, copied, copied);
        } catch (...) {
        }
        throw;
    }
    // The total counted beforehand may no longer match the source, so the last report gives the
    // rows really written for both numbers.
    DoTableProgress(ADestName, copied, copied);
    if (!FAborted) {
        NoteRowsWhole(ADestName);
    }
}

// Names the destination tables whose rows this run was to copy, for the account of the work kept
// after a stop or failure. Skipped tables, those without data and those whose destination is no
// ADO table are left out.
QStringList TADOToSQLiteDb::RowTables() const
{
    QStringList tables;
    const std::vector<std::unique_ptr<TObjectOption>> &list = Options().ObjectOptions();
    for (int i = 0; i < int(list.size()); ++i) {
        const auto *table = qobject_cast<const TADOTableInfo *>(list[size_t(i)]->Dest());
        if (!table || IsSkipped(i) || !list[size_t(i)]->IncludeData()) {
            continue;
        }
        // Tables not reached have no name of this run yet: their own stands for it.
        tables.append(FDestNames.value(i, DestTableName(table->FullTableName())));
    }
    return tables;
}

void TADOToSQLiteDb::TransferObjects()
{
    const std::vector<std::unique_ptr<TObjectOption>> &list = Options().ObjectOptions();
    const int count = int(list.size());
    InitSkipped(count);
    FTableNames.clear();
    FIndexNames.clear();
    FDestNames.clear();
    FRenames.clear();
    for (int i = 0; i < count; ++i) {
        DoProgress(i, count);
        bool aborted = FAborted;
        DoCheckAbort(aborted);
        if (aborted) {
            FAborted = true;
            break;
        }
        const TObjectOption &option = *list[size_t(i)];
        // The destination's description shapes the table and may be altered by renaming; the
        // source's tells where to read the rows. An option whose destination is not an ADO table
        // is passed over.
        auto *table = qobject_cast<TADOTableInfo *>(option.Dest());
        const auto *source = qobject_cast<const TADOTableInfo *>(option.Source());
        if (!table) {
            continue;
        }
        RunObjectSteps(i, table, [&] {
            if (table->Fields().IsEmpty()) {
                // Thrown before a name is given out, so a table that cannot be carried over does
                // not push a later one to a "_2" name.
                throw ENotCarried(QStringLiteral("the table has no columns, and a SQLite table needs at least one"));
            }
            const QString destName = UniqueTableName(DestTableName(table->FullTableName()));
            // Noted before the first statement runs, so that RowTables reports the name really
            // used even when a later step of this table fails.
            FDestNames.insert(i, destName);
            if (Options().DropDestination()) {
                DoLog(QStringLiteral("Drop table") + QStringLiteral(": ") + table->NativeFullTableName());
                ExecuteSQL(GetDropTableSQL(QString(), destName));
            }
            if (option.IncludeStructure()) {
                RenameRepeatedColumns(*table, destName);
                CreateTable(*table, !Options().IncludeConstraints(), destName);
            }
            if (Options().EmptyDestination()) {
                DoLog(QStringLiteral("Empty table") + QStringLiteral(": ") + table->NativeFullTableName());
                ExecuteSQL(GetDeleteFromSQL(QString(), destName));
            }
            if (option.IncludeData()) {
                CopyData(source ? *source : *table, destName);
            }
        });
        // A stop inside CopyData comes back without an exception, so it has to be tested here or
        // the next table would begin.
        if (FAborted) {
            break;
        }
    }
    // A stopped import stays where it stopped.
    if (!FAborted) {
        DoProgress(count, count);
    }
}

// Refuses a source whose SQLite file is the destination itself or is open elsewhere in the
// program. An empty file name means there is no such file to compare. Execute calls this before
// anything in the destination is changed.
void TADOToSQLiteDb::RefuseOpenSourceFile()
{
    const QString file = SourceDatabase()->SQLiteFileName();
    if (!file.isEmpty() && (DestDatabase()->IsDatabaseFile(file) || TADOConnection::IsOpenInProgram(file))) {
        throw ECustomException(
            QStringLiteral("The database %1 is open in this program; it cannot also be read as an ODBC data source")
                .arg(file));
    }
}

// Runs the import from start to end. Failures are reported through DoTransferError and then thrown
// on, unless HideExceptions is set, in which case the caller sees a normal return. Change
// notifications stay off until the method is left, on whichever way.
void TADOToSQLiteDb::Execute()
{
    FAborted = false;
    TDLSQLiteDatabase &dest = *DestDatabase();
    const TChangeNotificationsOff notificationsOff(dest);
    try {
        RefuseOpenSourceFile();
        RunTransfer();
    } catch (const std::exception &error) {
        DoTransferError(ErrorMessage(error));
        if (!Options().HideExceptions()) {
            throw;
        }
    }
}

void TADOToSQLiteDb::RunTransfer()
{
    TDLSQLiteDatabase &dest = *DestDatabase();
    const QString foreignKeys = dest.QuerySingleValue(QStringLiteral("PRAGMA foreign_keys"));
    const bool foreignKeysOn = foreignKeys == QLatin1String("1");
    if (foreignKeysOn) {
        // The pragma does nothing inside a transaction, and the drops and
        // inserts would then fire the foreign keys' actions.
        if (dest.InTransaction()) {
            throw ECustomException(QStringLiteral("Active transaction on destination database, transfer aborted"));
        }
        ExecuteSQL(GetPragmaSQL(QString(), QStringLiteral("foreign_keys"), QStringLiteral("off")));
    }
    // Read after the check above, so it can be true only when foreign keys were off to begin with.
    // It decides whether undoing may end the whole transaction or only the part since the
    // savepoint.
    const bool outerTransaction = dest.InTransaction();
    const auto restoreForeignKeys = [&] {
        if (foreignKeysOn) {
            ExecuteSQL(GetPragmaSQL(QString(), QStringLiteral("foreign_keys"), QStringLiteral("on")));
        }
    };
    try {
        if (Options().UseTransaction()) {
            ExecuteSQL(GetSavepointSQL(TransferSavepoint));
            try {
                TransferObjects();
            } catch (...) {
                UndoTransfer(outerTransaction);
                throw;
            }
            if (FAborted) {
                // A stop undoes everything just as a failure does, but is no error: the method
                // goes on to restore the foreign keys and report completion.
                UndoTransfer(outerTransaction);
            } else {
                ReleaseTransfer(outerTransaction);
            }
        } else {
            try {
                TransferObjects();
            } catch (...) {
                try {
                    // Without the outer savepoint, finished work stays in the destination, so the
                    // log tells what was kept. An error while logging is dropped in favour of the
                    // one that ended the import.
                    LogKeptWork(dest, outerTransaction, true, QStringLiteral("imported"), RowTables());
                } catch (...) {
                }
                throw;
            }
            if (FAborted) {
                LogKeptWork(dest, outerTransaction, false, QStringLiteral("imported"), RowTables());
            }
        }
    } catch (...) {
        try {
            restoreForeignKeys();
        } catch (...) {
        }
        throw;
    }
    restoreForeignKeys();
    LogSkippedSummary();
    DoTransferComplete();
}

// Takes the import back and logs what became of the destination. A failing rollback is put in the
// log and not thrown, so that in RunTransfer the error that led here stays the one reported.
void TADOToSQLiteDb::UndoTransfer(bool AOuterTransaction)
{
    // Chosen by what the connection holds now: a failure may already have
    // rolled the whole transaction back.
    TDLSQLiteDatabase &dest = *DestDatabase();
    const bool savepointThere = dest.InTransaction() && dest.Savepoints().Names().contains(TransferSavepoint);
    QString outcome;
    try {
        if (savepointThere) {
            // When the savepoint began the transaction, a plain rollback ends both. Inside an
            // outer transaction only the changes since the savepoint go; ROLLBACK TO leaves the
            // savepoint itself standing, hence the release after it.
            ExecuteSQL(AOuterTransaction ? GetRollbackToSQL(TransferSavepoint) : QStringLiteral("rollback"));
            if (AOuterTransaction) {
                ExecuteSQL(GetReleaseSQL(TransferSavepoint));
            }
            outcome = QStringLiteral("The import was rolled back; the destination is as it was.");
        } else if (AOuterTransaction) {
            outcome = QStringLiteral("SQLite rolled back the destination's whole transaction, with the changes made "
                                     "in it before the import.");
        } else if (dest.InTransaction()) {
            ExecuteSQL(QStringLiteral("rollback"));
            outcome = QStringLiteral("The import was rolled back; the destination is as it was.");
        } else {
            outcome = QStringLiteral("SQLite rolled the import back; the destination is as it was.");
        }
    } catch (const std::exception &error) {
        outcome = QStringLiteral("The import could not be rolled back (%1); the destination may keep part of it.")
                      .arg(ErrorMessage(error));
    }
    DoLog(outcome);
}

// Keeps the import. With no outer transaction the release commits it; inside one it only merges
// the changes, and whoever opened that transaction still decides about them.
void TADOToSQLiteDb::ReleaseTransfer(bool AOuterTransaction)
{
    TDLSQLiteDatabase &dest = *DestDatabase();
    // A transaction that ended on the way took the savepoint with it, so there is nothing left to
    // release and the import cannot be reported as one whole.
    if (!dest.InTransaction() || !dest.Savepoints().Names().contains(TransferSavepoint)) {
        throw ECustomException(QStringLiteral("The destination's transaction ended during the import; what was "
                                              "imported after that point is not covered by it."));
    }
    try {
        ExecuteSQL(GetReleaseSQL(TransferSavepoint));
    } catch (...) {
        // A commit that fails can leave the transaction open, so it is undone here: RunTransfer
        // calls this method outside the block that undoes a failed TransferObjects.
        if (!AOuterTransaction) {
            UndoTransfer(false);
        }
        throw;
    }
}
