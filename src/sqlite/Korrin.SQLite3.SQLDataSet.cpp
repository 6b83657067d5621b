// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL dataset as a whole: binding to a connection, opening (the row-id
// rewrite, the key, editability), field definitions and the fields after
// opening. Paging and counts are in .Paging.cpp, stored values in .Values.cpp.
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include "sqlite/Korrin.SQLite3.DataSetData.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteFieldDefs.h"
#include "sqlite/SQLiteStatement.h"

#include "sql/Korrin.SQLite3.Parser.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSetData.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.Identifier.h"

#include "system/UnhandledErrors.h"

#include <QScopedValueRollback>

namespace {

// DetermineEditability stores one of these three texts in FCannotModifyReason, where an empty text
// means the rows can be edited. This first one also covers a result for which no table is known at
// all, because both cases leave FInternalTableName empty.
const QString ReasonManyTables =
    QStringLiteral("The result draws on more than one table, so there is no single row to update.");
const QString ReasonNoKey =
    QStringLiteral("The rows cannot be told apart, so there is no way to say which one to update.");
const QString ReasonSystemTable = QStringLiteral("This is a table SQLite maintains itself.");

// Keeps letters, digits, "_" and every character at or above code 128.
QString AliasNamePart(const QString &AName)
{
    // Other characters are dropped rather than replaced, so "my-table 1" becomes "mytable1". The
    // test is per UTF-16 unit, and both halves of a surrogate pair lie above 128, so such
    // characters stay whole.
    QString result;
    for (const QChar c : AName) {
        if (c.unicode() >= 128 || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
            c == u'_') {
            result += c;
        }
    }
    return result;
}

// Recognises the fields AddRowIDAliases creates by the alias it builds there, so the two must
// change together. A visible field of such a name does not match and is therefore kept.
bool IsRowIDAliasField(const TField *AField)
{
    return !AField->Visible() && AField->FieldName().startsWith(QLatin1String("tessaly.")) &&
           AField->FieldName().contains(QLatin1String("_rowid_"));
}

} // namespace

TDLSQLDataSet::TDLSQLDataSet(QObject *AOwner) : TDLDataSet(AOwner), FCount(this)
{
    SetCanModify(false);
}

TDLSQLDataSet::~TDLSQLDataSet()
{
    // The count goes first because it was constructed with this object as its receiver.
    // FDoomedPagers is emptied after the close, since InternalClose can still move a pager into
    // it, and the LIKE statement goes while the connection is still bound.
    FDestroying = true;
    FCount.Stop();
    CloseInDestructor();
    DropPager();
    FDoomedPagers.clear();
    FinalizeLikeStatement();
    if (FDatabase) {
        FDatabase->UnregisterCursorHolder(this);
    }
    QObject::disconnect(FDatabaseDestroyed);
}

void TDLSQLDataSet::SetDatabase(TDLSQLiteDatabase *AValue)
{
    if (AValue == FDatabase) {
        return;
    }
    if (Active()) {
        // An edit in progress is given up before the close, so it is not carried over to the new
        // connection.
        Cancel();
        Close();
    }
    if (FDatabase) {
        FDatabase->UnregisterCursorHolder(this);
    }
    QObject::disconnect(FDatabaseDestroyed);
    // The pager and the LIKE statement belong to the old connection, so both go before FDatabase
    // is replaced. A closed dataset skips the block above and relies on these calls.
    DropPager();
    FinalizeLikeStatement();
    FDatabase = AValue;
    if (AValue) {
        // destroyed is emitted from the QObject destructor, when the TDLSQLiteDatabase part is
        // already gone. That is why ConnectionDestroyed does not unregister from it. The
        // connection object is kept so that a later rebinding can disconnect this handler.
        FDatabaseDestroyed = QObject::connect(
            AValue, &QObject::destroyed, this,
            UnhandledErrors::Guarded("the end of a dataset's connection", [this] { ConnectionDestroyed(); }));
        AValue->RegisterCursorHolder(this);
    }
}

// The connection is gone (its handle closed): nothing of it may be used again.
void TDLSQLDataSet::ConnectionDestroyed()
{
    // Cleared before Cancel and Close, so that whatever they run finds no connection instead of a
    // half-destroyed one.
    FDatabase = nullptr;
    FinalizeLikeStatement();
    if (Active()) {
        Cancel();
        Close();
    }
    DropPager();
}

void TDLSQLDataSet::SetSQLStr(const QString &AValue)
{
    if (AValue == FSQLStr) {
        return;
    }
    // The close runs while the old text is still in place. ResetInitialization then makes the next
    // CheckInitialized describe the fields again. Assigning the same text returns earlier and
    // leaves an open dataset open.
    Close();
    FSQLStr = AValue;
    FCurrentSQL.clear();
    FInternalTableName.clear();
    ResetInitialization();
}

void TDLSQLDataSet::CheckDatabase()
{
    if (!FDatabase) {
        throw ECustomException(QStringLiteral("Database not assigned."));
    }
    FDatabase->SetConnected(true);
}

void TDLSQLDataSet::ExecuteAll()
{
    CheckDatabase();
    FAborted = false;
    const std::unique_ptr<TSQLiteSQLHandle> handle = FDatabase->CreateSQLHandle(FSQLStr);
    // A statement is prepared only when its turn comes, so "create table t(a); insert into t
    // values(1)" works: the table exists by the time the insert is prepared. A piece that yields
    // no prepared statement is passed over, and NoteAborted ends the loop between two statements.
    while (!handle->Complete() && !FAborted) {
        FDatabase->Prepare(*handle);
        if (handle->Prepared()) {
            BindStatementParams(*handle);
            FDatabase->ExecuteNext(*handle);
        }
    }
}

void TDLSQLDataSet::SetSmartBuffering(bool AValue)
{
    FSmartBuffering = AValue;
    if (TDLBufferedData *window = Window()) {
        window->SetSmartBuffering(AValue);
    }
}

void TDLSQLDataSet::SetKeysetPaging(bool AValue)
{
    if (AValue != FKeysetPaging) {
        // The new mode applies from the next load, which makes a new pager. A kept result holds on
        // to its pager and so does not change mode while it is open.
        FKeysetPaging = AValue;
        if (!ResultKept()) {
            DropPager();
        }
    }
}

std::unique_ptr<TFieldDefs> TDLSQLDataSet::CreateFieldDefs() const
{
    return std::make_unique<TSQLiteFieldDefs>(const_cast<TDLSQLDataSet *>(this));
}

std::unique_ptr<TDLDataSetData> TDLSQLDataSet::CreateRecordStore()
{
    std::unique_ptr<TDLBufferedData> store;
    // The reason must be settled before a store is made, which is why OpenStatement calls
    // DetermineEditability ahead of the base open.
    if (FCannotModifyReason.isEmpty()) {
        store = std::make_unique<TDLBufferedEditableData>(this);
    } else {
        store = std::make_unique<TDLBufferedReadOnlyData>(this);
    }
    store->SetLimit(WindowRows);
    store->SetSmartBuffering(FSmartBuffering);
    // The store passes the limit first and the offset second, while LoadRecords takes them the
    // other way round.
    store->OnLoadRecords = [this](TDLBufferedData *, std::int64_t ALimit, std::int64_t AOffset) {
        LoadRecords(AOffset, ALimit);
    };
    store->OnReadOn = [this](TDLBufferedData *, int ARows) { ReadOn(ARows); };
    return store;
}

// ---------------------------------------------------------------------------
// Opening

void TDLSQLDataSet::InternalOpen()
{
    // Row-id columns a previous open added to persistent fields.
    for (int i = Fields().Count() - 1; i >= 0; --i) {
        // Counting down keeps the remaining indexes valid while fields are removed.
        // AddRowIDAliases adds the field again if the new text still needs it.
        TField *field = Fields().Field(i);
        if (!DefaultFields() && IsRowIDAliasField(field)) {
            Fields().Remove(field);
        }
    }
    CheckDatabase();
    // Opening the same table again asks nothing SQLite was asked before, unless the
    // schema moved; the scope also makes sure the fields are of the schema as it is.
    const TDLSQLiteDatabase::TStructureScope structure(FDatabase);
    CheckInitialized();
    // The flag serves a single open: InternalRefresh sets it, and it is cleared at the end of this
    // method.
    if (!FKeepOrderClause) {
        FOrderClause.clear();
    }
    // Every statement but the last runs for its effect, once per open: a refresh
    // of the same text opens its last statement again and nothing before it.
    if (FRefreshingInPlace && !FOpenedStatement.isEmpty() && FOpenedText == FSQLStr) {
        OpenStatement(FOpenedStatement);
    } else {
        // Emptied first and set again only once the earlier statements have run, so a failure
        // among them leaves no statement that a later refresh could open on its own.
        FOpenedStatement.clear();
        // The statement the fields were just described by, when it is the whole text.
        std::unique_ptr<TSQLiteSQLHandle> handle = FDatabase->TakeDescribingStatement(FSQLStr);
        // A handle taken over may be complete already, and the loop below then does not run, so
        // its statement is noted here.
        QString last = handle ? handle->CurrentStatement() : QString();
        if (!handle) {
            handle = FDatabase->CreateSQLHandle(FSQLStr);
        }
        while (!handle->Complete()) {
            FDatabase->Prepare(*handle);
            if (!handle->Prepared()) {
                continue;
            }
            // With "insert into t values(1); select * from t" the first round finds more text to
            // come and runs the insert. The second is complete, so the select is noted but not
            // stepped, and goes to OpenStatement still prepared.
            if (handle->Complete()) {
                last = handle->CurrentStatement();
            } else {
                BindStatementParams(*handle);
                FDatabase->ExecuteNext(*handle);
            }
        }
        if (last.isEmpty()) {
            handle->Finalize();
            throw EDatabaseError(QStringLiteral("The SQL text holds no statement that returns rows."));
        }
        FOpenedText = FSQLStr;
        FOpenedStatement = last;
        OpenStatement(last, std::move(handle));
    }
    TDLDataSet::InternalFirst();
    FKeepOrderClause = false;
}

// The order of steps matters. The field and table records come first, DetermineKey reads them,
// DetermineEditability reads the key, and the base open relies on both. The first window is loaded
// last, when fields, key and store are in place.
void TDLSQLDataSet::OpenStatement(const QString &AStatement, std::unique_ptr<TSQLiteSQLHandle> APrepared)
{
    QString sql = AStatement;
    FFieldInfoRecs.clear();
    FTableInfoRecs.clear();
    // For other statements both lists stay empty. DetermineKey then finds no table, and the result
    // is read-only.
    if (FDatabase->IsSimpleSelect(sql)) {
        try {
            if (FAllowPreprocess) {
                AddRowIDAliases(sql);
            } else {
                FDatabase->GetFieldInfoFromSQL(sql.trimmed(), FFieldInfoRecs, FTableInfoRecs, this);
            }
        } catch (const std::exception &) {
            // Without field information the rows are shown, read-only.
            FFieldInfoRecs.clear();
            FTableInfoRecs.clear();
        }
    }
    FCurrentSQL = sql;
    // The handle fits only while the text is unchanged. If AddRowIDAliases turned a two-column
    // select into one of three columns, the old handle would describe one column too few, so a new
    // one is made.
    const bool prepared = APrepared && APrepared->Prepared() && sql == AStatement;
    if (prepared) {
        FSQLHandle = std::move(APrepared);
    } else {
        if (APrepared) {
            APrepared->Finalize();
        }
        FSQLHandle = FDatabase->CreateSQLHandle(sql);
    }
    // Releases the handle on every way out, exceptions included. While it is set and prepared,
    // InternalInitFieldDefs describes the fields from it rather than from the SQL text.
    struct TFreeHandle {
        std::unique_ptr<TSQLiteSQLHandle> &Handle;
        ~TFreeHandle() { Handle.reset(); }
    } freeHandle{FSQLHandle};
    DetermineKey();
    DetermineEditability();
    FEofReached = false;
    FLastRecordLoaded = -1;
    if (!prepared) {
        FDatabase->Prepare(*FSQLHandle);
    }
    // Asked before the Finalize below, while the handle still has its statement.
    FStatementWrites = FDatabase->StatementWrites(FSQLHandle->Handle(), FCurrentSQL);
    BindStatementParams(*FSQLHandle);
    TDLDataSet::InternalOpen();
    if (FRefreshingInPlace) {
        // InternalRefresh saved these values before the close reset them. Restoring them lets the
        // dataset keep its known size instead of growing from the first window again.
        SetLastRecNo(FRefreshLastRecNo);
        FEofReached = FRefreshEof;
    }
    // The statement of the handle only described the fields: the pager runs its own.
    FSQLHandle->Finalize();
    RememberChanges();
    if (!FRefreshingInPlace) {
        FDataVersionSeen = FDatabase->GetDataVersion();
    }
    // A writing statement (a checkpoint, an INSERT ... RETURNING) steps with no
    // read of ours beside it, as the connection runs every statement but a SELECT:
    // a checkpoint refuses to run beside the structure scope's read.
    if (FStatementWrites) {
        FDatabase->ReleaseCursors();
    }
    // Marks the first window only. The rollback restores the flag even if the load throws.
    const QScopedValueRollback opening(FOpeningWindow, true);
    LoadRecords(0, WindowRows);
}

// Appends the row id as a hidden column so that a row can be found again for an edit. For "select
// name from t" the select list is rebuilt as name plus the row id under an alias such as
// "tessaly.main_t_rowid_0", followed by the original tail. ASQL is replaced only if the connection
// accepts the rebuilt text.
void TDLSQLDataSet::AddRowIDAliases(QString &ASQL)
{
    const QString text = ASQL.trimmed();
    // Filled before the early returns below, which leave the text alone but still need these
    // records for the key and the fields.
    FDatabase->GetFieldInfoFromSQL(text, FFieldInfoRecs, FTableInfoRecs, this);
    if (FTableInfoRecs.size() != 1) {
        return;
    }
    const TTableInfoRec &only = FTableInfoRecs.front();
    // A view has no row id to select; DetermineKey builds its key from the columns instead.
    if (FDatabase->ViewExists(
            MakeObjectName(UnquoteIdentifier(only.DatabaseName), UnquoteIdentifier(only.TableName)))) {
        return;
    }
    QString selectClause;
    QString tail;
    TSQLiteParser::GetParser(text)->SplitSelectStatement(selectClause, tail);
    if (tail.isEmpty()) {
        return;
    }
    int k = 0;
    for (int t = 0; t < int(FTableInfoRecs.size()); ++t) {
        TTableInfoRec &table = FTableInfoRecs[std::size_t(t)];
        // Nothing to add where the row id is selected already or no name for it is known.
        if (table.RowIDIndex >= 0 || table.RowIDField.isEmpty()) {
            continue;
        }
        // A selected INTEGER PRIMARY KEY is the row id already.
        const QString integerKey = FDatabase->IntegerPrimaryKeyColumn(UnquoteIdentifier(table.DatabaseName),
                                                                      UnquoteIdentifier(table.TableName));
        // For t(id integer primary key, name) and "select name, id from t", id is entry 1, so
        // RowIDIndex becomes 1. No column is added, k stays 0 and the text runs as written.
        if (!integerKey.isEmpty()) {
            for (std::size_t i = 0; i < FFieldInfoRecs.size(); ++i) {
                const TFieldInfoRec &entry = FFieldInfoRecs[i];
                if (entry.TableIndex == t && entry.FieldName.compare(integerKey, Qt::CaseInsensitive) == 0) {
                    table.RowIDIndex = int(i);
                    table.RowIDField = entry.FieldName;
                    break;
                }
            }
            if (table.RowIDIndex >= 0) {
                continue;
            }
        }
        const QString schema = UnquoteIdentifier(table.DatabaseName).isEmpty() ? QStringLiteral("main")
                                                                               : UnquoteIdentifier(table.DatabaseName);
        const QString alias = QStringLiteral("tessaly.%1_%2_rowid_%3")
                                  .arg(AliasNamePart(schema), AliasNamePart(UnquoteIdentifier(table.TableName)))
                                  .arg(k++);
        TFieldInfoRec entry;
        entry.TableIndex = t;
        entry.FieldName = table.RowIDField;
        entry.OriginalFieldName = table.RowIDField;
        entry.FieldAlias = alias;
        entry.FinalName = alias;
        entry.DeclaredType = QStringLiteral("INTEGER");
        entry.DataType = TFieldType::ftLargeint;
        entry.Hidden = true;
        entry.Generated = false;
        FFieldInfoRecs.push_back(entry);
        // The entry goes to the end, so indexes already handed out stay valid: after two selected
        // columns the row id is entry 2. DetermineKey finds the key column by this index.
        table.RowIDIndex = int(FFieldInfoRecs.size()) - 1;
        // Persistent fields are not rebuilt from the field definitions, so the hidden column gets
        // its field here, before the base open. InternalOpen removes it at the next open.
        if (!DefaultFields() && !FindField(alias)) {
            auto field = std::make_unique<TLargeintField>();
            field->SetFieldName(alias);
            field->SetOrigin(QuoteColumnName(UnquoteIdentifier(table.TableName)) + u'.' +
                             QuoteIdentifier(table.RowIDField));
            field->SetReadOnly(true);
            field->SetVisible(false);
            Fields().Add(std::move(field));
        }
    }
    if (k == 0) {
        return;
    }
    QStringList columns;
    // The whole select list is written anew from the records, with the final name as alias, so the
    // columns of the result match the records in order and name.
    for (const TFieldInfoRec &entry : FFieldInfoRecs) {
        const TTableInfoRec *table = entry.TableIndex >= 0 && entry.TableIndex < int(FTableInfoRecs.size())
                                         ? &FTableInfoRecs[std::size_t(entry.TableIndex)]
                                         : nullptr;
        QString column;
        if (!table) {
            column = QuoteIdentifierAlways(entry.FieldName);
        } else if (!table->TableAlias.isEmpty()) {
            // SQL hides a table's own name once it has an alias: after "from orders o" a column
            // must be qualified with o, and orders would not resolve.
            column = Identifiers::MakeRawColumnName(UnquoteIdentifier(table->TableAlias), entry.FieldName);
        } else {
            column = Identifiers::MakeRawFullColumnName(UnquoteIdentifier(table->DatabaseName),
                                                        UnquoteIdentifier(table->TableName), entry.FieldName);
        }
        columns.append(column + u' ' + QuoteIdentifierAlways(entry.FinalName));
    }
    const QString rebuilt = QStringLiteral("select ") + columns.join(QStringLiteral(", ")) + u' ' + tail;
    if (FDatabase->IsValidSQL(rebuilt)) {
        ASQL = rebuilt;
    }
}

void TDLSQLDataSet::DetermineKey()
{
    // Reset first, so that an early return leaves no key of the previous text. An empty
    // FInternalTableName later reads as "more than one table".
    SetKeyFieldNames(QString());
    SetOriginKeyFieldNames(QString());
    FInternalTableName.clear();
    FKeyIsWholeRow = false;
    if (FTableInfoRecs.size() != 1 || FFieldInfoRecs.empty()) {
        return;
    }
    const TTableInfoRec &table = FTableInfoRecs.front();
    const QString schema = UnquoteIdentifier(table.DatabaseName);
    const QString name = UnquoteIdentifier(table.TableName);
    FInternalTableName = Identifiers::MakeRawObjectNameIfNeeded(schema, name);
    const QString qualified = Identifiers::MakeRawObjectName(schema.isEmpty() ? QStringLiteral("main") : schema, name);
    if (FDatabase->TableExists(qualified)) {
        if (table.RowIDIndex >= 0 && table.RowIDIndex < int(FFieldInfoRecs.size())) {
            // The key is held under two names: the field in the result and the column in the
            // table. For "select id as x from t" these are x and id; for an added column they are
            // the alias and the row id's name.
            const TFieldInfoRec &rowID = FFieldInfoRecs[std::size_t(table.RowIDIndex)];
            SetKeyFieldNames(QuoteIdentifierAlways(rowID.FinalName));
            SetOriginKeyFieldNames(QuoteIdentifierAlways(rowID.FieldName));
        } else {
            SetKeyFieldNames(table.KeyFieldNames);
            SetOriginKeyFieldNames(table.OriginKeyFieldNames);
        }
    } else if (FDatabase->ViewExists(qualified)) {
        QStringList names;
        for (const TFieldInfoRec &entry : FFieldInfoRecs) {
            // A column counts if it has an alias or is a bare name. One that does not qualify ends
            // the method without a key, and since the table name is set already, the reason shown
            // becomes the missing key.
            const bool plain = !entry.FieldAlias.isEmpty() || (entry.FieldName == entry.OriginalFieldName &&
                                                               !HasTableQualifier(entry.OriginalFieldName));
            if (!plain) {
                return;
            }
            names.append(QuoteIdentifierAlways(entry.FinalName));
        }
        SetKeyFieldNames(names.join(u';'));
        SetOriginKeyFieldNames(names.join(u';'));
        FKeyIsWholeRow = true;
    }
}

void TDLSQLDataSet::DetermineEditability()
{
    // The first test that applies gives the reason, so a result without a single table is reported
    // as that and not as one without a key.
    if (FInternalTableName.isEmpty()) {
        FCannotModifyReason = ReasonManyTables;
    } else if (KeyFieldNames().isEmpty()) {
        FCannotModifyReason = ReasonNoKey;
    } else if (!FDatabase->CanModifyTable(FInternalTableName)) {
        FCannotModifyReason = ReasonSystemTable;
    } else {
        FCannotModifyReason.clear();
    }
    SetCanModify(FCannotModifyReason.isEmpty());
}

// A key made of every column of a view can match several identical rows, and
// one edit would then reach all of them: such an edit is refused.
void TDLSQLDataSet::CheckKeyUnique()
{
    if (!FKeyIsWholeRow || !FDatabase) {
        return;
    }
    TParams params;
    const QString where = FDatabase->GetKeyWhereClauseWithParams(this, params);
    // Without a condition the query below would count rows of the whole view, so the edit is
    // refused at once.
    if (where.isEmpty()) {
        throw EDatabaseError(ReasonNoKey);
    }
    // Two rows are enough to decide, so the inner limit ends the search there: five identical rows
    // count as 2 and are refused, while 0 or 1 passes.
    const QString sql = QStringLiteral("select count(*) from (select 1 from %1 %2 limit 2)")
                            .arg(QuoteObjectName(FInternalTableName), where);
    TStatementGuard stmt(FDatabase->SQLite3Driver());
    FDatabase->PrepareChecked(sql, stmt.Ref());
    FDatabase->BindParamsToStatement(stmt.Get(), params, sql);
    const int result = FDatabase->Step(stmt.Get());
    if (result != SQLITE_ROW) {
        FDatabase->RaiseError(result, sql, &params);
    }
    if (FDatabase->SQLite3Driver()->sqlite3_column_int64(stmt.Get(), 0) > 1) {
        throw EDatabaseError(ReasonNoKey);
    }
}

// ---------------------------------------------------------------------------
// Field definitions and fields

void TDLSQLDataSet::InternalInitFieldDefs()
{
    // The cache is looked up by field pointer, and the fields may be replaced along with their
    // definitions.
    FDeclaredTypes.clear();
    // True while OpenStatement runs the base open. The definitions then come from the statement as
    // rewritten, hidden column included, instead of from SQLStr.
    if (FSQLHandle && FSQLHandle->Prepared()) {
        FDatabase->InitializeFieldDefs(FSQLHandle->Handle(), this);
        return;
    }
    CheckInitialized();
    CheckDatabase();
    // A prepare describes the columns of the schema the connection holds, which
    // another connection may have changed since: the scope reads it again then.
    const TDLSQLiteDatabase::TStructureScope structure(FDatabase);
    std::unique_ptr<TSQLiteSQLHandle> handle = FDatabase->TakeDescribingStatement(FSQLStr);
    if (handle) {
        if (FDatabase->SQLite3Driver()->sqlite3_column_count(handle->Handle()) > 0) {
            FDatabase->InitializeFieldDefs(handle->Handle(), this);
        }
    } else {
        handle = FDatabase->CreateSQLHandle(FSQLStr);
        // Statements are prepared here but not run, so describing a text changes no data. Those
        // without result columns, such as a plain INSERT, add no definitions.
        while (!handle->Complete()) {
            FDatabase->Prepare(*handle);
            if (handle->Prepared() && FDatabase->SQLite3Driver()->sqlite3_column_count(handle->Handle()) > 0) {
                FDatabase->InitializeFieldDefs(handle->Handle(), this);
            }
        }
    }
    // Kept for the open, or the next description, of the same text within an enclosing scope.
    FDatabase->KeepDescribingStatement(std::move(handle));
}

void TDLSQLDataSet::AfterInternalOpen()
{
    for (const TFieldInfoRec &entry : FFieldInfoRecs) {
        TField *field = FindField(entry.FinalName);
        // Also for fields made before the open: without its origin, an edit of a renamed
        // column is written to the table column of the result's name.
        if (field && field->Origin().isEmpty()) {
            field->SetOrigin(entry.FieldName);
        }
        if (!field) {
            // A column of unknown type is shown as long text.
            TFieldType type = entry.DataType == TFieldType::ftUnknown ? TFieldType::ftWideMemo : entry.DataType;
            int size = 0;
            int scale = -1;
            if (!entry.DeclaredType.isEmpty()) {
                TFieldType declared = type;
                // Only size and scale are taken from the declared type. The type parsed into
                // "declared" is discarded, because the field keeps the type from its record.
                FDatabase->SQLStrToDataType(entry.DeclaredType, declared, size, scale);
            }
            auto def = std::make_unique<TSQLiteFieldDef>();
            def->SetName(entry.FinalName);
            def->SetDataType(type);
            def->SetSize(type == TFieldType::ftWideString || type == TFieldType::ftString ? size : 0);
            def->SetScale(scale);
            def->SetFullSQLType(entry.DeclaredType);
            field = def->CreateField(this);
            if (!field) {
                continue;
            }
            field->SetReadOnly(entry.Generated);
            field->SetOrigin(entry.FieldName);
        }
        auto *def = dynamic_cast<TSQLiteFieldDef *>(FieldDefs().Find(entry.FinalName));
        if (!def) {
            // Where no definition was found under this name, one is made from the field. The short
            // SQL type is the part before the bracket: "VARCHAR(20)" gives "VARCHAR".
            def = dynamic_cast<TSQLiteFieldDef *>(FieldDefs().AddFieldDef());
            if (def) {
                def->SetName(field->FieldName());
                def->SetDataType(field->DataType());
                def->SetSize(field->Size());
                def->SetFullSQLType(entry.DeclaredType);
                def->SetSQLType(entry.DeclaredType.section(u'(', 0, 0).trimmed());
            }
        }
        if (entry.Hidden) {
            // The row id serves as a key and is not meant for display or editing. The attributes
            // are combined with those already set, so none is lost.
            field->SetVisible(false);
            field->SetReadOnly(true);
            if (def) {
                def->SetAttributes(def->Attributes() | int(TFieldAttribute::faHiddenCol) |
                                   int(TFieldAttribute::faRequired));
            }
        }
        if (def) {
            // The definition decides here, so a Required set by hand on a persistent field is
            // overwritten at the open.
            field->SetRequired(def->Required());
        }
    }
}

// ---------------------------------------------------------------------------
// Refresh and close

void TDLSQLDataSet::InternalRefresh()
{
    LookForOutsideChanges(true);
    FRefreshLastRecNo = LastRecNo();
    // With 5000 rows known and the end reached, an unmoved result reopens with 5000 and the end
    // known. If rows may have moved, it reopens with 0 and the end unknown. If the end was not
    // reached and nothing moved, the rows known so far are carried over as a lower bound.
    FRefreshEof = FEofReached && !FRowsMayHaveMoved;
    if (!FRefreshEof && FRowsMayHaveMoved) {
        FRefreshLastRecNo = 0;
    }
    FRefreshingInPlace = true;
    // Both flags must last through the close and the reopening, since InternalClose and
    // OpenStatement read them. The destructor clears them even if the refresh throws.
    struct TClear {
        TDLSQLDataSet &DataSet;
        ~TClear()
        {
            DataSet.FRefreshingInPlace = false;
            DataSet.FRowsMayHaveMoved = false;
        }
    } clear{*this};
    // Carries the sort order past InternalClose and InternalOpen, which would both clear it; the
    // end of InternalOpen resets the flag.
    FKeepOrderClause = true;
    TDLDataSet::InternalRefresh();
}

void TDLSQLDataSet::InternalClose()
{
    FDeclaredTypes.clear();
    StopCount();
    TDLDataSet::InternalClose();
    if (FLoadDepth > 0 || FInLoad) {
        if (FPager) {
            // The running load may still be inside this pager, so it is cancelled and set aside
            // rather than freed. FPager is empty afterwards, and a reopening can make its own.
            FPager->Cancel();
            FDoomedPagers.push_back(std::move(FPager));
        }
    } else if (FRefreshingInPlace && FPager) {
        // A refresh keeps the pager object for the reopening and tells it whether its rows can
        // still be taken to be where they were.
        FPager->Invalidate(!FRowsMayHaveMoved);
    } else {
        DropPager();
    }
    // Back to the state of a closed dataset, where -1 stands for no row loaded and no slice to
    // read on from. A refresh in place puts the end flag back in OpenStatement.
    FEofReached = false;
    FLastRecordLoaded = -1;
    FSliceEnd = -1;
    FLastPending = false;
    if (!FKeepOrderClause) {
        FOrderClause.clear();
    }
    FinalizeLikeStatement();
}
