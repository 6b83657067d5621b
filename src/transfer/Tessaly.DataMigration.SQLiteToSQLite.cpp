// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Tessaly.DataMigration.SQLiteToSQLite.h"

#include "schema/Korrin.DbCommon.BaseMetadata.h"
#include "schema/Korrin.SQLite3.Editor.VirtualTable.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Korrin.SQLite3.SQLGen.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteCatalog.h"
#include "sqlite/SQLiteStatement.h"
#include "system/Korrin.System.Exceptions.h"

#include <algorithm>

namespace {

// Turns a list of object options into SQL text and source rows, and hands both to virtual hooks
// that a destination overrides. TransferObjects applies the database properties, then RunPasses
// goes over the list for structure, rows and triggers, in that order. Rows travel from FillTable
// or the virtual-table branch through CopyData to CopyRows, which reads the source statement and
// calls InsertRecord for each row. FVirtualRowID and FRowIDInColumns are set only around a copy
// and decide whether CopyRows also selects the row id. FAborted is shared by all the loops. The
// list is walked by index, so it has to be sorted before TransferObjects starts and left alone
// until it ends.
constexpr std::int64_t TableProgressStep = 100;

// A text as an SQL string literal.
QString TextLiteral(const QString &AText)
{
    // Doubling each quote keeps it inside the literal: O'Brien becomes 'O''Brien'. This is for
    // values only; names go through QuoteIdentifierAlways.
    return QLatin1Char('\'') + QString(AText).replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

// Full-text tables keep their rows' ids, which their index refers to.
bool KeepsRowID(const TSQLiteVirtualTableInfo &ATable)
{
    // SQLite matches module names without regard to case, so a table declared USING FTS5 has to be
    // recognised as well.
    const QString module = ATable.ModuleName().toLower();
    return module == QLatin1String("fts3") || module == QLatin1String("fts4") || module == QLatin1String("fts5");
}

// A full-text table declared with content='': its words live only in its index.
bool IsContentlessFullText(const TSQLiteVirtualTableInfo &ATable)
{
    return KeepsRowID(ATable) && VirtualTables::IsContentless(ATable.ModuleName(), ATable.ModuleArguments());
}

// A table whose rows its module derives from another table, and which takes no rows itself.
bool DerivesRows(const TSQLiteVirtualTableInfo &ATable)
{
    const QString module = ATable.ModuleName().toLower();
    return module == QLatin1String("fts5vocab") || module == QLatin1String("fts4aux");
}

} // namespace

bool DeclaresAutoincrement(const QString &ACreateTableSQL)
{
    // A text that does not parse, or parses to another kind of statement, leaves the cast null and
    // counts as not declaring the key.
    const std::unique_ptr<TSQLStmt> statement = TryParseSQLStatement(ACreateTableSQL);
    const auto *create = dynamic_cast<const TCreateTableStmt *>(statement.get());
    if (!create) {
        return false;
    }
    // The keyword can stand in two places: in a table constraint, as in PRIMARY KEY(id
    // AUTOINCREMENT), or on the column, as in id INTEGER PRIMARY KEY AUTOINCREMENT. Both have to
    // be looked at.
    return create->PrimaryKeyAutoincrement() ||
           std::any_of(create->ColumnDefs().begin(), create->ColumnDefs().end(),
                       [](const auto &AColumn) { return AColumn->PrimaryKeyAutoincrement(); });
}

namespace {

// Runs AAction when the scope ends, however it ends.
template <class F> class TFinally {
public:
    explicit TFinally(F AAction) : FAction(std::move(AAction)) {}
    // Destructors are noexcept by default, so an action that lets an exception out of here ends
    // the program.
    ~TFinally() { FAction(); }
    // A copy would run the action a second time.
    TFinally(const TFinally &) = delete;
    TFinally &operator=(const TFinally &) = delete;

private:
    F FAction;
};

} // namespace

TSQLiteToSQLiteOptions::TSQLiteToSQLiteOptions(QObject *AParent) : TDataMigrationOptions(AParent) {}

TSQLiteToSQLiteOptions::~TSQLiteToSQLiteOptions() = default;

TObjectOption *TSQLiteToSQLiteOptions::AddObjectOption(QObject *ASource)
{
    // The vector holds pointers, so the returned option keeps its address while the list grows or
    // is reordered. It dies when the list is cleared, as both Init methods do.
    auto option = std::make_unique<TObjectOption>();
    option->SetSource(ASource);
    FObjectOptions.push_back(std::move(option));
    return FObjectOptions.back().get();
}

TSQLiteToSQLite::TSQLiteToSQLite() : TSQLiteToSQLite(std::make_unique<TSQLiteToSQLiteOptions>()) {}

TSQLiteToSQLite::TSQLiteToSQLite(std::unique_ptr<TSQLiteToSQLiteOptions> AOptions)
    : TDataMigrationService(std::move(AOptions))
{
}

TSQLiteToSQLite::~TSQLiteToSQLite() = default;

TSQLiteToSQLiteOptions &TSQLiteToSQLite::Options() const
{
    // The cast is unchecked. It holds because both constructors accept nothing but a
    // TSQLiteToSQLiteOptions or a class derived from it.
    return static_cast<TSQLiteToSQLiteOptions &>(TDataMigrationService::Options());
}

const QMetaObject *TSQLiteToSQLite::SourceClass() const
{
    return &TDLSQLiteDatabase::staticMetaObject;
}

TDLSQLiteDatabase *TSQLiteToSQLite::SourceDatabase() const
{
    // Also unchecked: it relies on the source being of the class that SourceClass names.
    return static_cast<TDLSQLiteDatabase *>(Source());
}

void TSQLiteToSQLite::SetSourceMetadata(TDLSQLiteMetadata *AValue)
{
    // A null model is stored too, but the source connection then stays what it was.
    FSourceMetadata = AValue;
    if (AValue) {
        SetSource(AValue->Database());
    }
}

void TSQLiteToSQLite::InitGlobalOptions()
{
    // PreserveRowID is not among the options set here and keeps its current value, which is true
    // in a new options object.
    TSQLiteToSQLiteOptions &options = Options();
    options.SetEmptyDestination(false);
    options.SetDropDestination(false);
    options.SetHideExceptions(false);
    options.SetIncludeDBProperties(true);
    options.SetUseTransaction(true);
    options.ObjectOptions().clear();
}

void TSQLiteToSQLite::InitDetailOptions()
{
    // Checked before the list is cleared, so a call without a model throws and leaves the existing
    // options as they were.
    if (FSourceMetadata == nullptr) {
        throw EAssertionFailed(QStringLiteral("The source schema model is not set"));
    }
    TSQLiteToSQLiteOptions &options = Options();
    // Only the source of each option is set here. RunPasses chooses its steps by the type of Dest,
    // so an option that still has no destination gets no steps there.
    options.ObjectOptions().clear();
    for (int i = 0; i < FSourceMetadata->UserTables().Count(); ++i) {
        options.AddObjectOption(FSourceMetadata->UserTables().Items(i));
    }
    for (int i = 0; i < FSourceMetadata->VirtualTables().Count(); ++i) {
        options.AddObjectOption(FSourceMetadata->VirtualTables().Items(i));
    }
    for (int i = 0; i < FSourceMetadata->Views().Count(); ++i) {
        options.AddObjectOption(FSourceMetadata->Views().Items(i));
    }
}

bool TSQLiteToSQLite::SortObjectOptions()
{
    std::vector<std::unique_ptr<TObjectOption>> &list = Options().ObjectOptions();
    if (list.empty()) {
        // An empty list gives false as well, so false alone does not prove a cycle.
        return false;
    }
    QList<QObject *> sources;
    QHash<QObject *, TObjectOption *> optionOf;
    for (const std::unique_ptr<TObjectOption> &option : list) {
        sources.append(option->Source());
        optionOf.insert(option->Source(), option.get());
    }
    // The sort sees only the source objects, and the loop below then puts the options into the
    // same order. That order is applied even when the references did not settle; the result only
    // reports it.
    const bool settled = BaseMetadata::SortMetadataItems(sources);
    std::vector<std::unique_ptr<TObjectOption>> sorted;
    sorted.reserve(list.size());
    for (QObject *source : sources) {
        TObjectOption *option = optionOf.take(source);
        for (std::unique_ptr<TObjectOption> &owned : list) {
            if (owned.get() == option) {
                // Moving the option out leaves a null pointer in its old slot, which is how the
                // last loop tells the options still to be placed.
                sorted.push_back(std::move(owned));
                break;
            }
        }
    }
    // Options without a source, or sharing one, keep their place at the end.
    for (std::unique_ptr<TObjectOption> &owned : list) {
        if (owned) {
            sorted.push_back(std::move(owned));
        }
    }
    list = std::move(sorted);
    return settled;
}

QString TSQLiteToSQLite::GetColumnList(const QString &ASourceTableName)
{
    QStringList names;
    SourceDatabase()->GetDataFieldNamesFromTable(ASourceTableName, names);
    if (names.isEmpty()) {
        // The star keeps the select in CopyRows valid when no field names are found.
        return QStringLiteral("*");
    }
    for (QString &name : names) {
        // Quoting every name lets keywords and names with spaces through: id and order become
        // "id", "order".
        name = QuoteIdentifierAlways(name);
    }
    return names.join(QStringLiteral(", "));
}

void TSQLiteToSQLite::DisableForeignKeys()
{
    ExecuteSQL(GetPragmaSQL(QString(), QStringLiteral("foreign_keys"), QStringLiteral("off")));
}

void TSQLiteToSQLite::EnableForeignKeys()
{
    ExecuteSQL(GetPragmaSQL(QString(), QStringLiteral("foreign_keys"), QStringLiteral("on")));
}

void TSQLiteToSQLite::TransferDatabaseProperties()
{
    if (!Options().IncludeDBProperties()) {
        return;
    }
    TSQLiteDatabaseParams &params = SourceDatabase()->DatabaseParams();
    // The page size first: changing auto_vacuum afterwards still needs none of the file written.
    ExecuteSQL(GetPragmaIntSQL(QString(), QStringLiteral("page_size"), params.PageSize()));
    // SQLite fixes the text encoding when the database is first written, so this has to come
    // before the first table is created.
    ExecuteSQL(GetPragmaSQL(QString(), QStringLiteral("encoding"), params.Encoding()));
    ExecuteSQL(GetPragmaIntSQL(QString(), QStringLiteral("auto_vacuum"), params.AutoVacuum()));
}

void TSQLiteToSQLite::LogAndRun(const QString &ALog, const QString &ASQL)
{
    DoLog(ALog);
    ExecuteSQL(ASQL);
}

void TSQLiteToSQLite::EmptyTable(const TSQLiteTableInfo &ATable)
{
    if (Options().EmptyDestination()) {
        LogAndRun(QStringLiteral("Empty table: ") + ATable.TableName(), GetDeleteFromTableSQL(ATable));
    }
}

void TSQLiteToSQLite::DropTable(const TSQLiteTableInfo &ATable)
{
    if (Options().DropDestination()) {
        LogAndRun(QStringLiteral("Drop table: ") + ATable.TableName(), GetDropTableInfoSQL(ATable));
    }
}

void TSQLiteToSQLite::CreateTable(const TSQLiteTableInfo &ATable, bool ANoConstraints)
{
    DoLog(QStringLiteral("Create table: ") + ATable.NativeFullTableName());
    // The indexes follow at once, before any row is copied, so a unique index already checks the
    // rows as they arrive.
    ExecuteSQL(GetCreateTableSQL(ATable, ANoConstraints));
    const int count = ATable.Indexes().Count();
    if (count > 0) {
        DoLog(QStringLiteral("Create indexes: ") + ATable.FullTableName());
    }
    for (int i = 0; i < count; ++i) {
        try {
            ExecuteSQL(GetCreateIndexSQL(ATable, *ATable.Index(i)));
        } catch (const ENotCarried &refusal) {
            // A refusal costs only this index: it is reported by name and the loop goes on. Any
            // other exception leaves the method and ends the table's step.
            NotCarried(-1, ATable.Index(i)->IndexName(), refusal.Message());
        }
    }
}

void TSQLiteToSQLite::CreateTableTriggers(const TSQLiteTableInfo &ATable)
{
    // Called from the last pass, when the rows are in place. As with indexes, a refused trigger is
    // reported and the others are still made.
    const int count = ATable.Triggers().Count();
    if (count == 0) {
        return;
    }
    DoLog(QStringLiteral("Create triggers: ") + ATable.FullTableName());
    for (int i = 0; i < count; ++i) {
        try {
            ExecuteSQL(GetTableCreateTriggerSQL(ATable, *ATable.Trigger(i)));
        } catch (const ENotCarried &refusal) {
            NotCarried(-1, ATable.Trigger(i)->TriggerName(), refusal.Message());
        }
    }
}

void TSQLiteToSQLite::DropView(const TSQLiteViewInfo &AView)
{
    if (Options().DropDestination()) {
        LogAndRun(QStringLiteral("Drop view: ") + AView.ViewName(), GetDropViewSQL(AView));
    }
}

void TSQLiteToSQLite::CreateView(const TSQLiteViewInfo &AView)
{
    LogAndRun(QStringLiteral("Create view: ") + AView.FullViewName(), GetCreateViewSQL(AView));
}

void TSQLiteToSQLite::CreateViewTriggers(const TSQLiteViewInfo &AView)
{
    const int count = AView.Triggers().Count();
    if (count == 0) {
        return;
    }
    DoLog(QStringLiteral("Create triggers: ") + AView.FullViewName());
    for (int i = 0; i < count; ++i) {
        const TSQLiteTriggerInfo &trigger = *AView.Triggers().Items(i);
        try {
            // One refused trigger does not stop the view's remaining ones; other errors do.
            ExecuteSQL(GetViewCreateTriggerSQL(AView, trigger));
        } catch (const ENotCarried &refusal) {
            NotCarried(-1, trigger.TriggerName(), refusal.Message());
        }
    }
}

void TSQLiteToSQLite::EmptyVirtualTable(const TSQLiteVirtualTableInfo &AVirtualTable)
{
    if (Options().EmptyDestination()) {
        LogAndRun(QStringLiteral("Empty virtual table: ") + AVirtualTable.TableName(),
                  GetDeleteFromVirtualTableSQL(AVirtualTable));
    }
}

void TSQLiteToSQLite::DropVirtualTable(const TSQLiteVirtualTableInfo &AVirtualTable)
{
    if (Options().DropDestination()) {
        LogAndRun(QStringLiteral("Drop virtual table: ") + AVirtualTable.TableName(),
                  GetDropVirtualTableSQL(AVirtualTable));
    }
}

void TSQLiteToSQLite::CreateVirtualTable(const TSQLiteVirtualTableInfo &AVirtualTable)
{
    LogAndRun(QStringLiteral("Create virtual table: ") + AVirtualTable.NativeFullTableName(),
              GetCreateVirtualTableSQL(AVirtualTable));
}

QStringList TSQLiteToSQLite::SourceShadowTables(const TSQLiteVirtualTableInfo &ASource)
{
    QStringList names;
    // Ordering by rowid gives the tables in the order sqlite_master lists them. Each schema has
    // its own sqlite_master, so the table's schema has to qualify it.
    SourceDatabase()->QueryValueList(
        QStringLiteral("select name from %1.sqlite_master where type = 'table' order by rowid")
            .arg(QuoteIdentifierAlways(SchemaOrMain(ASource.SchemaName()))),
        names);
    const QString module = ASource.ModuleName().toLower();
    // A name stays only if the catalog gives it an owner with this table's name, in any case, and
    // with this module among the possible ones. For an fts5 table docs, a table docs_data stays
    // when its owner is given as docs and fts5 is listed.
    names.removeIf([&](const QString &AName) {
        const std::optional<SQLiteCatalog::TShadowOwner> owner = SQLiteCatalog::FtsShadowOwner(AName);
        return !owner || owner->Name.compare(ASource.TableName(), Qt::CaseInsensitive) != 0 ||
               !owner->Modules.contains(module);
    });
    return names;
}

QString TSQLiteToSQLite::DestShadowTable(const TSQLiteVirtualTableInfo &ASource, const TSQLiteVirtualTableInfo &ADest,
                                         const QString &ASourceShadow, bool AQualified)
{
    // Only the length of the source name is used to cut off the prefix, so ASourceShadow must
    // begin with that name. With source docs, destination notes and shadow docs_data, mid(4) gives
    // _data and the result is notes_data.
    const QString name = ADest.TableName() + ASourceShadow.mid(ASource.TableName().size());
    return AQualified ? Identifiers::MakeRawObjectName(SchemaOrMain(ADest.SchemaName()), name) : name;
}

void TSQLiteToSQLite::CopyShadowRows(const QString &ASourceTableName, const QString &ADestTableName)
{
    // With the flag on, CopyRows selects no separate row id, even when PreserveRowID is set. The
    // guard puts it back to false when the copy throws too, so the next table is not read the same
    // way.
    FRowIDInColumns = true;
    const TFinally reset([&] { FRowIDInColumns = false; });
    CopyData(ASourceTableName, ADestTableName);
}

void TSQLiteToSQLite::CarryContentlessTable(const TSQLiteVirtualTableInfo &ASource,
                                            const TSQLiteVirtualTableInfo &ADest)
{
    // The table has to come first: creating it makes the module set up the shadow tables that the
    // loop then fills.
    CreateVirtualTable(ADest);
    DoLog(QStringLiteral("Copy index: ") + ADest.NativeFullTableName());
    for (const QString &shadow : SourceShadowTables(ASource)) {
        CopyShadowRows(Identifiers::MakeRawObjectName(SchemaOrMain(ASource.SchemaName()), shadow),
                       DestShadowTable(ASource, ADest, shadow, true));
    }
}

void TSQLiteToSQLite::CopyData(const QString &ASourceTableName, const QString &ADestTableName)
{
    DoLog(QStringLiteral("Copy data"));
    // Both counters live here and are passed by reference, so they survive an exception in
    // CopyRows. If the insert of row 250 of 1000 throws, the last progress shows 249 of 1000.
    std::int64_t copied = 0;
    std::int64_t total = 0;
    try {
        CopyRows(ASourceTableName, ADestTableName, copied, total);
    } catch (...) {
        // The failure is what the caller hears of; the count only finishes the display.
        try {
            // If this throws, the inner catch drops that exception so that it cannot replace the
            // one being reported.
            CopyDataDone();
            DoTableProgress(ADestTableName, copied, total);
        } catch (...) {
        }
        throw;
    }
    // This stands outside the try block, so an exception from it reaches the caller and does not
    // lead to a second CopyDataDone.
    CopyDataDone();
    DoTableProgress(ADestTableName, copied, total);
}

void TSQLiteToSQLite::CopyRows(const QString &ASourceTableName, const QString &ADestTableName, std::int64_t &ACopied,
                               std::int64_t &ATotal)
{
    TDLSQLiteDatabase &source = *SourceDatabase();
    const QString sourceName = QuoteObjectName(ASourceTableName);
    bool converts = false;
    // The count serves the progress display only. The loop below ends on SQLITE_DONE, so a count
    // that cannot be read does not shorten the copy.
    ATotal =
        source.QuerySingleValue(QStringLiteral("select count(*) as c from %1").arg(sourceName)).toLongLong(&converts);
    if (!converts) {
        ATotal = 0;
    }
    // One of the fixed words rowid, _rowid_ or oid: safe to write unquoted.
    const QString alias = FVirtualRowID                                   ? QStringLiteral("rowid")
                          : Options().PreserveRowID() && !FRowIDInColumns ? source.GetRowIDFieldName(ASourceTableName)
                                                                          : QString();
    const QString columns = GetColumnList(ASourceTableName);
    // With alias rowid and columns "a", "b" this gives select rowid as rowid, "a", "b" from the
    // table; with an empty alias the first part falls away. The "as" matters because SQLite may
    // otherwise report the name of an INTEGER PRIMARY KEY column for it. Passing all arguments in
    // one call keeps a percent sign in a name from being taken for a placeholder.
    const QString sql = alias.isEmpty() ? QStringLiteral("select %1 from %2").arg(columns, sourceName)
                                        : QStringLiteral("select %1 as %1, %2 from %3").arg(alias, columns, sourceName);
    TSQLite3Driver &driver = *source.SQLite3Driver();
    // The guard owns the statement, so it is released on every way out, including a failed insert.
    TStatementGuard statement(&driver);
    source.PrepareChecked(sql, statement.Ref());
    TSQLiteSourceRow row;
    row.Database = &source;
    row.Statement = statement.Get();
    const int count = driver.sqlite3_column_count(statement.Get());
    // The names are the same for every row and are read once. A selected alias comes first, so the
    // positions in FieldNames match the statement's columns.
    for (int i = 0; i < count; ++i) {
        row.FieldNames.append(QString::fromUtf8(driver.sqlite3_column_name(statement.Get(), i)));
    }
    source.BeginHold();
    // Declared after the statement guard and therefore destroyed before it: the hold ends while
    // the statement still exists.
    const TFinally hold([&] { source.EndHold(); });
    for (;;) {
        const int result = source.Step(statement.Get());
        if (result == SQLITE_DONE) {
            break;
        }
        if (result != SQLITE_ROW) {
            // This call has to throw. If it returned, the loop would go on to insert from a
            // statement that stands on no row.
            source.RaiseError(result, sql, nullptr);
        }
        // The same row object is passed each time and only its statement moves on, so InsertRecord
        // must take the values before it returns.
        InsertRecord(row, ADestTableName);
        ++ACopied;
        // A table of 250 rows reports at 100 and 200; CopyData then adds the final 250.
        if (ACopied % TableProgressStep == 0) {
            DoTableProgress(ADestTableName, ACopied, ATotal);
        }
        // Checked after the insert, so the current row is stored and counted before the copy
        // stops. An abort leaves by break, not by exception, so callers have to look at FAborted
        // themselves.
        DoCheckAbort(FAborted);
        if (FAborted) {
            break;
        }
    }
}

void TSQLiteToSQLite::FillTable(const TObjectOption &AOption, const TSQLiteTableInfo &ATable)
{
    // Runs even when the option excludes data, so emptying depends on EmptyDestination alone.
    EmptyTable(ATable);
    if (AOption.IncludeData()) {
        const auto *sourceTable = qobject_cast<const TSQLiteTableInfo *>(AOption.Source());
        // Started and whole form a pair around the copy. An exception or an abort skips the
        // second, so a table with only part of its rows is not noted as whole.
        NoteRowsStarted(ATable.FullTableName(), ATable.SchemaName(), ATable.TableName());
        CopyTableData(sourceTable ? *sourceTable : ATable, ATable);
        CarrySequence(sourceTable ? *sourceTable : ATable, ATable);
        if (!FAborted) {
            NoteRowsWhole(ATable.FullTableName());
        }
    }
}

void TSQLiteToSQLite::CarrySequence(const TSQLiteTableInfo &ASource, const TSQLiteTableInfo &ADest)
{
    TDLSQLiteDatabase &source = *SourceDatabase();
    const QString sourceSchema = QuoteIdentifierAlways(SchemaOrMain(ASource.SchemaName()));
    // SQLite creates sqlite_sequence only once a schema has had an AUTOINCREMENT table, and
    // selecting from it before then is an error.
    if (source.QuerySingleValue(QStringLiteral("select count(*) from %1.sqlite_master where name = "
                                               "'sqlite_sequence'")
                                    .arg(sourceSchema)) != QLatin1String("1")) {
        return;
    }
    const QString seq = source.QuerySingleValue(QStringLiteral("select seq from %1.sqlite_sequence where name = %2")
                                                    .arg(sourceSchema, TextLiteral(ASource.TableName())));
    bool converts = false;
    // A table that has no counter gives no number here, and the method then leaves the
    // destination's counter alone.
    const qint64 value = seq.toLongLong(&converts);
    // A destination table without AUTOINCREMENT has no counter to carry it (and
    // the file perhaps no sqlite_sequence at all).
    if (!converts || !DestinationUsesSequence(ADest)) {
        return;
    }
    // The next AUTOINCREMENT id goes on from where the source's would, never back.
    const QString sequence =
        QuoteIdentifierAlways(SchemaOrMain(ADest.SchemaName())) + QStringLiteral(".sqlite_sequence");
    const QString name = TextLiteral(ADest.TableName());
    // This runs after the rows are copied, because inserting them moves the counter too. With 50
    // in the source, a destination at 30 goes to 50 and one at 80 stays at 80.
    ExecuteSQL(QStringLiteral("update %1 set seq = max(seq, %2) where name = %3").arg(sequence).arg(value).arg(name));
    // The update changes nothing when the table has no row in sqlite_sequence, for example when
    // the source table is empty but has given out ids before. The "not exists" test is needed
    // because SQLite puts no unique key on the name.
    ExecuteSQL(QStringLiteral("insert into %1(name, seq) select %3, %2 where not exists (select 1 from %1 where name "
                              "= %3)")
                   .arg(sequence)
                   .arg(value)
                   .arg(name));
}

bool TSQLiteToSQLite::DestinationUsesSequence(const TSQLiteTableInfo &ADest)
{
    // The answer comes from the SQL generated for ADest, not from the destination file.
    // Constraints are asked for, since AUTOINCREMENT belongs to the primary key.
    return DeclaresAutoincrement(GetCreateTableSQL(ADest, false));
}

void TSQLiteToSQLite::CopyTableData(const TSQLiteTableInfo &ASource, const TSQLiteTableInfo &ADest)
{
    // A table whose INTEGER PRIMARY KEY is its row id gives the id through that column alone.
    FRowIDInColumns = !SourceDatabase()->IntegerPrimaryKeyColumn(ASource.SchemaName(), ASource.TableName()).isEmpty();
    // Without this reset, a later copy that needs its row id selected would be read without it.
    const TFinally reset([&] { FRowIDInColumns = false; });
    CopyData(ASource.FullTableName(), ADest.FullTableName());
}

void TSQLiteToSQLite::TransferObjects(bool ASorted)
{
    const int count = int(Options().ObjectOptions().size());
    // The skip list is sized to the options and addressed by their index.
    InitSkipped(count);
    // Has to come before any object is created: page size and encoding take effect directly only
    // in a database that is still empty.
    TransferDatabaseProperties();
    DoProgress(0, count);
    RunPasses(ASorted);
    // A stopped run stays where it stopped.
    if (!FAborted) {
        DoProgress(100, 100);
    }
}

QStringList TSQLiteToSQLite::RowTables() const
{
    QStringList tables;
    const std::vector<std::unique_ptr<TObjectOption>> &list = Options().ObjectOptions();
    for (int i = 0; i < int(list.size()); ++i) {
        const TObjectOption &option = *list[size_t(i)];
        // Views do not appear either: they match neither of the casts below.
        if (IsSkipped(i) || !option.IncludeData()) {
            continue;
        }
        if (const auto *table = qobject_cast<const TSQLiteTableInfo *>(option.Dest())) {
            tables.append(table->FullTableName());
        } else if (const auto *virtualTable = qobject_cast<const TSQLiteVirtualTableInfo *>(option.Dest())) {
            const auto *source = qobject_cast<const TSQLiteVirtualTableInfo *>(option.Source());
            // The source decides when it is a virtual table, as in RunPasses, so tables that get
            // no rows there are not listed here.
            if (!DerivesRows(source ? *source : *virtualTable)) {
                tables.append(virtualTable->FullTableName());
            }
        }
    }
    return tables;
}

bool TSQLiteToSQLite::ForEachObject(const std::function<void(int, const TObjectOption &)> &AStep)
{
    const std::vector<std::unique_ptr<TObjectOption>> &list = Options().ObjectOptions();
    for (int i = 0; i < int(list.size()); ++i) {
        DoCheckAbort(FAborted);
        if (FAborted) {
            return false;
        }
        // Asked when the object's turn comes, not once at the start, so an object marked as
        // skipped during one pass is left out of the following ones.
        if (!IsSkipped(i)) {
            AStep(i, *list[size_t(i)]);
        }
    }
    return true;
}

void TSQLiteToSQLite::RunPasses(bool /*ASorted*/)
{
    const int count = int(Options().ObjectOptions().size());
    // No pass of constraint-free tables for an order that does not settle:
    // SQLite takes a foreign key to a table it has not seen yet, and foreign
    // keys are off during the transfer, so tables that reference each other
    // are made once, with their constraints (a WITHOUT ROWID table cannot
    // even be made without its primary key).
    //
    // With ContinueOnError a table's drop, creation and rows are one object
    // step (one savepoint where the destination has them), so a table that
    // fails is left as it was rather than dropped and empty.
    const bool tableInOneStep = Options().ContinueOnError();
    // Without ContinueOnError this pass makes every ordinary table and the next one fills them;
    // with it, each table is filled here straight after it is made. Virtual tables get their rows
    // in this pass either way.
    const bool structured = ForEachObject([&](int AIndex, const TObjectOption &AOption) {
        RunObjectSteps(AIndex, AOption.Dest(), [&] {
            if (const auto *table = qobject_cast<const TSQLiteTableInfo *>(AOption.Dest())) {
                DropTable(*table);
                if (AOption.IncludeStructure()) {
                    CreateTable(*table, false);
                }
                if (tableInOneStep) {
                    FillTable(AOption, *table);
                }
            } else if (const auto *virtualTable = qobject_cast<const TSQLiteVirtualTableInfo *>(AOption.Dest())) {
                const auto *sourceTable = qobject_cast<const TSQLiteVirtualTableInfo *>(AOption.Source());
                const TSQLiteVirtualTableInfo &source = sourceTable ? *sourceTable : *virtualTable;
                const bool contentless = AOption.IncludeData() && IsContentlessFullText(source);
                if (contentless && !AOption.IncludeStructure()) {
                    // Its index can only be carried whole, into a table made for it.
                    NotCarried(AIndex, virtualTable->FullTableName(),
                               QStringLiteral("the words of a contentless full-text table live only in its index, "
                                              "which is carried only with the table's structure"));
                    return;
                }
                // Stands after the refusal above, so a contentless table that cannot be carried is
                // not dropped from the destination first.
                DropVirtualTable(*virtualTable);
                if (contentless) {
                    NoteRowsStarted(virtualTable->FullTableName(), virtualTable->SchemaName(),
                                    virtualTable->TableName());
                    CarryContentlessTable(source, *virtualTable);
                    if (!FAborted) {
                        NoteRowsWhole(virtualTable->FullTableName());
                    }
                    // This return leaves only the lambda, so the run goes on with the next object.
                    // It also passes over the emptying and the ordinary row copy below, which do
                    // not suit a table whose words cannot be read back.
                    return;
                }
                if (AOption.IncludeStructure()) {
                    CreateVirtualTable(*virtualTable);
                }
                // Leaves before the emptying as well, because such a table accepts neither inserts
                // nor deletes.
                if (DerivesRows(source)) {
                    if (AOption.IncludeData()) {
                        DoLog(QStringLiteral("No rows copied: %1 derives its rows from a full-text table")
                                  .arg(virtualTable->NativeFullTableName()));
                    }
                    return;
                }
                EmptyVirtualTable(*virtualTable);
                if (AOption.IncludeData()) {
                    // For a full-text table CopyRows then selects rowid directly. For other
                    // modules the flag stays off, and CopyRows asks the source for a row-id name
                    // when PreserveRowID is set.
                    FVirtualRowID = Options().PreserveRowID() && KeepsRowID(source);
                    const TFinally reset([&] { FVirtualRowID = false; });
                    NoteRowsStarted(virtualTable->FullTableName(), virtualTable->SchemaName(),
                                    virtualTable->TableName());
                    CopyData(source.FullTableName(), virtualTable->FullTableName());
                    if (!FAborted) {
                        NoteRowsWhole(virtualTable->FullTableName());
                    }
                }
            } else if (const auto *view = qobject_cast<const TSQLiteViewInfo *>(AOption.Dest())) {
                DropView(*view);
                if (AOption.IncludeStructure()) {
                    CreateView(*view);
                }
            }
        });
    });
    if (!structured) {
        return;
    }

    const bool filled = ForEachObject([&](int AIndex, const TObjectOption &AOption) {
        const auto *table = qobject_cast<const TSQLiteTableInfo *>(AOption.Dest());
        // Tables already filled in the first pass are not filled again; for them, as for views and
        // virtual tables, this pass only moves the progress on.
        if (table && !tableInOneStep) {
            RunObjectSteps(AIndex, AOption.Dest(), [&] { FillTable(AOption, *table); });
        }
        // Asked again after the fill, because the step may have marked the object as skipped. With
        // four objects, the third one reports 3 of 4.
        if (!IsSkipped(AIndex)) {
            DoProgress(AIndex + 1, count);
        }
    });
    if (!filled) {
        return;
    }

    // Triggers come last so that copied rows do not fire them: an AFTER INSERT trigger that writes
    // to a log table would add rows the source does not have. SQLite allows no triggers on virtual
    // tables, so these have no branch here.
    ForEachObject([&](int AIndex, const TObjectOption &AOption) {
        RunObjectSteps(AIndex, AOption.Dest(), [&] {
            if (const auto *table = qobject_cast<const TSQLiteTableInfo *>(AOption.Dest())) {
                CreateTableTriggers(*table);
            } else if (const auto *view = qobject_cast<const TSQLiteViewInfo *>(AOption.Dest())) {
                CreateViewTriggers(*view);
            }
        });
    });
}
