// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.Table.h"

#include "sqlite/SQLiteFieldDefs.h"

#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.StorageSettings.h"

#include "system/Korrin.System.Collections.h"
#include "system/TextFormat.h"
#include "system/UnhandledErrors.h"

namespace {

// The position of a master/detail pair is appended, so the second pair is :tessaly_master_1. The
// colon belongs to the name: the same string goes into the SQL text and into the parameter that is
// bound.
const QString MasterParamPrefix = QStringLiteral(":tessaly_master_");

// Blank entries are dropped, so "ID; ;Name" gives ID and Name. Lists that are paired by position,
// such as master and detail fields, are paired after this dropping.
QStringList NameList(const QString &AText)
{
    QStringList names;
    SplitIdentifierList(AText, names, u';');
    QStringList result;
    for (const QString &name : std::as_const(names)) {
        const QString trimmed = UnquoteIdentifier(name.trimmed());
        if (!trimmed.isEmpty()) {
            result.append(trimmed);
        }
    }
    return result;
}

// SQLite's three built-in names for the row id, in any letter case. A column that aliases the row
// id under a name of its own is not recognised here.
bool IsRowIDAliasName(const QString &AName)
{
    return AName.compare(QLatin1String("rowid"), Qt::CaseInsensitive) == 0 ||
           AName.compare(QLatin1String("_rowid_"), Qt::CaseInsensitive) == 0 ||
           AName.compare(QLatin1String("oid"), Qt::CaseInsensitive) == 0;
}

// An indexed column of a generated CREATE: the name always quoted.
std::unique_ptr<TIndexColumn> IndexColumn(const QString &AName, const TIndexDef &ADef)
{
    // The index definition keeps its options as separate name lists, matched here without regard
    // to case: Fields "a;b" with DescFields "B" gives a, then b DESC.
    const bool nocase = NameList(ADef.CaseInsFields()).contains(AName, Qt::CaseInsensitive);
    const bool desc = NameList(ADef.DescFields()).contains(AName, Qt::CaseInsensitive);
    return std::make_unique<TIndexColumn>(nullptr, desc ? QStringLiteral("DESC") : QString(),
                                          nocase ? QStringLiteral("NOCASE") : QString(), QuoteIdentifierAlways(AName));
}

// The type of a STRICT table's column that stores the values a field of AType
// writes: dates, times and GUIDs in the form the storage settings write them.
// STRICT takes no other type names and no sizes.
QString StrictTypeOf(TFieldType AType)
{
    using T = TFieldType;
    // Read at each call, so the column type follows the settings in force when the table is
    // created.
    const TSQLiteStorageSettingsPtr settings = SQLiteStorageSettings();
    switch (AType) {
    case T::ftString:
    case T::ftMemo:
    case T::ftFmtMemo:
    case T::ftFixedChar:
    case T::ftWideString:
    case T::ftFixedWideChar:
    case T::ftWideMemo:
        return QStringLiteral("TEXT");
    case T::ftSmallint:
    case T::ftInteger:
    case T::ftWord:
    case T::ftAutoInc:
    case T::ftLongWord:
    case T::ftShortint:
    case T::ftByte:
    case T::ftLargeint:
    case T::ftBoolean:
        return QStringLiteral("INTEGER");
    case T::ftFloat:
    case T::ftCurrency:
    case T::ftBCD:
    case T::ftFMTBcd:
    case T::ftSingle:
    case T::ftExtended:
        return QStringLiteral("REAL");
    case T::ftDate:
    case T::ftTime:
    case T::ftDateTime:
    case T::ftTimeStamp:
        if (settings->TimeType != TTimeType::ttNumeric) {
            return QStringLiteral("TEXT");
        }
        // A Julian day carries the time of day as a fraction, which a STRICT table's INTEGER
        // column would refuse.
        return settings->NumTimeType == TNumTimeType::ntJulianDay || settings->NumTimeType == TNumTimeType::ntBorland
                   ? QStringLiteral("REAL")
                   : QStringLiteral("INTEGER");
    case T::ftGuid:
        return settings->GuidType == TGuidType::gtBlob ? QStringLiteral("BLOB") : QStringLiteral("TEXT");
    case T::ftBytes:
    case T::ftVarBytes:
    case T::ftBlob:
    case T::ftGraphic:
    case T::ftTypedBinary:
        return QStringLiteral("BLOB");
    default:
        // ANY is the STRICT type that takes a value of every storage class and stores it without
        // conversion.
        return QStringLiteral("ANY");
    }
}

} // namespace

// The filter state gets the translation as a callback and runs it when a condition is first asked
// for, not during construction.
TDLTable::TDLTable(QObject *AOwner)
    : TDLSQLDataSet(AOwner), FIndexDefs(std::make_unique<TIndexDefs>()),
      FMasterLink(std::make_unique<TMasterDataLink>(this)),
      FFilter([this](const TSQLFilterState::TKey &AKey) { return TranslateFilter(AKey); })
{
    FMasterLink->OnMasterChange = [this] { MasterChanged(); };
    FMasterLink->OnMasterDisable = [this] { MasterDisabled(); };
}

TDLTable::~TDLTable()
{
    // Closes while this class's overrides and members still exist; in the base destructor a
    // virtual call would no longer reach InternalClose here. The master link goes after that,
    // since closing may still ask for it.
    CloseInDestructor();
    FMasterLink.reset();
}

// ---------------------------------------------------------------------------
// Properties

void TDLTable::SetTableName(const QString &AValue)
{
    // A new table name invalidates what was set in terms of the old table's columns: index,
    // descending fields and statement. The members are cleared directly, not through their
    // setters, because a closed table has no rows to fetch again.
    CheckInactive();
    FTableName = AValue;
    ResetInitialization();
    SetSQLStr(QString());
    FIndexName.clear();
    FFieldsIndex = false;
    FDescFields.clear();
    // The table name is part of the filter key, so another name misses the remembered translation
    // anyway. Forgetting it also covers the same name being set again after the table's columns
    // changed.
    FFilter.Forget();
}

TDataSource *TDLTable::MasterSource() const
{
    // The link's unique_ptr is already null while reset() destroys the link, so a call made from
    // there gets nullptr instead of a link half gone.
    return FMasterLink ? FMasterLink->DataSource() : nullptr;
}

TDataSource *TDLTable::GetDataSource() const
{
    return MasterSource();
}

void TDLTable::SetMasterSource(TDataSource *AValue)
{
    // A table that is, directly or through others, its own master would rebuild itself without end
    // on a master change.
    if (AValue && IsLinkedTo(AValue)) {
        throw ECustomException(QStringLiteral("Circular reference"));
    }
    if (AValue != MasterSource()) {
        DataEvent(TDataEvent::dePropertyChange);
    }
    FMasterLink->SetDataSource(AValue);
}

void TDLTable::SetMasterFields(const QString &AValue)
{
    if (AValue != FMasterFields) {
        DataEvent(TDataEvent::dePropertyChange);
    }
    FMasterFields = AValue;
    FMasterLink->SetFieldNames(AValue);
}

void TDLTable::SetIndexName(const QString &AValue)
{
    ChangeIndex(AValue, false);
}

void TDLTable::SetIndexFieldNames(const QString &AValue)
{
    ChangeIndex(AValue, !AValue.isEmpty());
}

// Index name and index field list share FIndexName, and FFieldsIndex tells which of the two it
// holds. Setting one therefore replaces the other, and an empty value through either setter means
// no order.
void TDLTable::ChangeIndex(const QString &AValue, bool AFieldsIndex)
{
    if (Active()) {
        CheckBrowseMode();
    }
    // Both parts are compared, because the same text can be an index name or a column list. The
    // browse mode check comes earlier, so an open table leaves edit mode even when the value is
    // unchanged.
    if (AValue == FIndexName && AFieldsIndex == FFieldsIndex) {
        return;
    }
    FIndexName = AValue;
    FFieldsIndex = AFieldsIndex;
    Rebuild(true);
}

void TDLTable::SetDescFields(const QString &AValue)
{
    if (Active()) {
        CheckBrowseMode();
    }
    if (AValue == FDescFields) {
        return;
    }
    // BuildTableSQL reads this list when the order is given by field names; with a named index it
    // has no effect on the statement.
    FDescFields = AValue;
    Rebuild(true);
}

void TDLTable::SetLimit(int AValue)
{
    if (AValue != FLimit) {
        FLimit = AValue;
        Rebuild(false);
    }
}

void TDLTable::SetOffset(int AValue)
{
    if (AValue != FOffset) {
        FOffset = AValue;
        Rebuild(false);
    }
}

void TDLTable::Rebuild(bool AFirst)
{
    // Done before the Active test: a closed table must drop its prepared state too, so that its
    // next open builds the statement from the new properties.
    ResetInitialization();
    if (!Active()) {
        return;
    }
    // Other rows (or another number of them) come back: nothing known of the old ones holds.
    RowsMayHaveMoved();
    InternalRefresh();
    // A new order or another master makes the old position meaningless, so those callers ask for
    // the first row. Limit and offset changes do not.
    if (AFirst) {
        First();
    }
}

void TDLTable::SetShowRowID(bool AValue)
{
    if (AValue == FShowRowID) {
        return;
    }
    FShowRowID = AValue;
    // The row id column's visibility is settled while opening, in InternalInitFieldDefs and
    // AfterInternalOpen, so an open table has to be opened again.
    if (Active()) {
        Close();
        Open();
    }
}

bool TDLTable::Exists()
{
    // An open table counts as existing without a query. False can also mean that there is no
    // connection, so it does not prove that the table is missing.
    return Active() || (Database() && Database()->Connected() && Database()->TableExists(FTableName));
}

// ---------------------------------------------------------------------------
// Index definitions

void TDLTable::UpdateIndexDefs()
{
    CheckDatabase();
    Database()->UpdateIndexDefs(FTableName, *FIndexDefs);
    // Cleared first, so a table without a primary index ends with an empty value and not with that
    // of an earlier read.
    FPrimaryIndexFields.clear();
    for (int i = 0; i < FIndexDefs->Count(); ++i) {
        if (FIndexDefs->Items(i)->HasOption(TIndexOption::ixPrimary)) {
            FPrimaryIndexFields = FIndexDefs->Items(i)->Fields();
        }
    }
    // BuildTableSQL checks this mark to decide whether a named index needs the definitions read
    // first; CreateTable takes it back.
    FIndexDefs->SetUpdated(true);
}

void TDLTable::GetIndexNames(QStringList &AList)
{
    UpdateIndexDefs();
    for (int i = 0; i < FIndexDefs->Count(); ++i) {
        // Names are appended; what the caller's list already holds stays in it.
        AList.append(FIndexDefs->Items(i)->Name());
    }
}

QStringList TDLTable::IndexFieldList() const
{
    if (FFieldsIndex) {
        return NameList(FIndexName);
    }
    // Looks in the definitions as last read and does not read them itself, so the result is empty
    // until UpdateIndexDefs has run. The name must match exactly, and an empty FIndexName matches
    // a definition without a name.
    for (int i = 0; i < FIndexDefs->Count(); ++i) {
        if (FIndexDefs->Items(i)->Name() == FIndexName) {
            return NameList(FIndexDefs->Items(i)->Fields());
        }
    }
    return QStringList();
}

int TDLTable::IndexFieldCount() const
{
    return int(IndexFieldList().size());
}

TField *TDLTable::GetIndexField(int AIndex) const
{
    const QStringList names = IndexFieldList();
    if (AIndex < 0 || AIndex >= names.size()) {
        throw ECustomException(QStringLiteral("Index field missing"));
    }
    return FieldByName(names[AIndex]);
}

void TDLTable::SetIndexField(int AIndex, TField *AValue)
{
    GetIndexField(AIndex)->SetValue(AValue ? AValue->Value() : Variant::Null());
}

// Finds the fields that tie this table to its master. The detail side comes from the named index,
// else from the index over the given field names, else from the primary index. When none is found
// the detail list stays empty although the master list is filled.
void TDLTable::GetDetailLinkFields(std::vector<TField *> &AMasterFields, std::vector<TField *> &ADetailFields)
{
    AMasterFields.clear();
    ADetailFields.clear();
    TDataSet *master = MasterSource() ? MasterSource()->DataSet() : nullptr;
    if (!master || FMasterFields.isEmpty()) {
        return;
    }
    master->GetFieldList(AMasterFields, FMasterFields);
    // Must come before the lookups below: they return pointers into the definitions, which a later
    // update may replace.
    UpdateIndexDefs();
    const TIndexDef *index = nullptr;
    if (!IndexName().isEmpty()) {
        index = FIndexDefs->FindIndexForName(IndexName());
    } else if (!IndexFieldNames().isEmpty()) {
        index = FIndexDefs->GetIndexForFields(IndexFieldNames(), false);
    }
    for (int i = 0; !index && i < FIndexDefs->Count(); ++i) {
        if (FIndexDefs->Items(i)->HasOption(TIndexOption::ixPrimary)) {
            index = FIndexDefs->Items(i);
        }
    }
    if (index) {
        GetFieldList(ADetailFields, index->Fields());
    }
}

// ---------------------------------------------------------------------------
// Opening

void TDLTable::Initialize()
{
    CheckDatabase();
    FPrimaryIndexFields.clear();
    // Both lists must be ready before BuildTableSQL pairs them, and the base class initializes
    // last because it works with the statement built here. The detail columns come from the index
    // field names; a named index supplies none.
    FMasterFieldsList = NameList(FMasterFields);
    FDetailFieldsList = NameList(IndexFieldNames());
    BuildTableSQL();
    TDLSQLDataSet::Initialize();
}

QString TDLTable::QuotedTableName() const
{
    QString schema;
    QString name;
    SplitObjectName(FTableName, schema, name);
    return Identifiers::MakeRawObjectName(schema, name);
}

// Puts the statement together as select, master condition, filter, order and window. It also
// refills FMasterParams and records the filter in FFilter, so the text, the values bound later and
// the answer of ServerFilter belong to the same build.
void TDLTable::BuildTableSQL()
{
    TDLSQLiteDatabase &database = *Database();
    QStringList rowIDs;
    database.GetRowIDFields(FTableName, rowIDs);
    QStringList columns;
    for (int i = 0; i < Fields().Count(); ++i) {
        TField *field = Fields().Field(i);
        // Calculated and lookup fields have no column to select, and the row id names are kept out
        // of the list. If nothing remains, the database gets no list at all.
        if (field->FieldKind() == TFieldKind::fkData && !rowIDs.contains(field->FieldName(), Qt::CaseInsensitive)) {
            columns.append(field->FieldName());
        }
    }
    const QString select = database.GetSelectSQL(FTableName, columns.isEmpty() ? nullptr : &columns);

    // The master's values are bound: a float or a date keeps its stored form.
    QString where;
    // Emptied even when no master applies; otherwise BindStatementParams would bind values for
    // parameters the new text does not contain.
    FMasterParams.Clear();
    TDataSet *master = MasterSource() ? MasterSource()->DataSet() : nullptr;
    // A master that is closed or still opening has no current row to read. The master condition is
    // then left out, so the rows are not restricted by it.
    if (master && master->Active() && master->State() != TDataSetState::dsOpening && !FMasterFieldsList.isEmpty()) {
        for (int i = 0; i < FMasterFieldsList.size(); ++i) {
            TField *masterField = master->FieldByName(FMasterFieldsList[i]);
            // Fields pair by position. With master "a;b" and detail "x", a goes with x and b
            // raises the error; surplus detail fields are ignored.
            if (i >= FDetailFieldsList.size()) {
                throw EListError(TextFormat::Format(QStringLiteral("List index out of bounds (%d)"), {i}));
            }
            const QString detail = QuoteIdentifierAlways(FDetailFieldsList[i]);
            where += i == 0 ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
            // In SQL "= NULL" matches no row, so a null master value needs IS NULL and takes no
            // parameter. Numbers may thus have gaps: if pair 0 is null, pair 1 is still
            // :tessaly_master_1.
            if (masterField->IsNull()) {
                where += u'(' + detail + QStringLiteral(" IS NULL ") + u')';
            } else {
                TParam &param = FMasterParams.Add(MasterParamPrefix + QString::number(i));
                FieldToParam(masterField, param);
                where += u'(' + detail + QStringLiteral(" = ") + param.Name() + u')';
            }
        }
    }

    // Build translates afresh and notes the key it used, which ServerFilter later compares with
    // the current filter.
    const QString condition = FFilter.Build(CurrentFilterKey());
    QString filter;
    if (!condition.isEmpty()) {
        // The parentheses keep an OR inside the filter from escaping the master condition: "x = 1
        // AND a = 2 OR b = 3" would also return rows of other masters.
        filter = where.isEmpty() ? QStringLiteral("\r\n WHERE ") + condition
                                 : QStringLiteral("\r\n AND (") + condition + u')';
    }

    QStringList order;
    if (FFieldsIndex) {
        const QStringList desc = NameList(FDescFields);
        // Index fields "Name;Age" with descending fields "age" sort by Name, then by Age DESC.
        for (const QString &name : NameList(FIndexName)) {
            order.append(QuoteIdentifierAlways(name) +
                         (desc.contains(name, Qt::CaseInsensitive) ? QStringLiteral(" DESC") : QString()));
        }
    } else if (!FIndexName.isEmpty()) {
        // A named index orders only once the definitions were read.
        if (!FIndexDefs->Updated()) {
            UpdateIndexDefs();
        }
        // An unknown index name raises nothing here; the statement simply gets no ORDER BY.
        if (const TIndexDef *index = FIndexDefs->FindIndexForName(FIndexName)) {
            for (const QString &name : NameList(index->Fields())) {
                order.append(QuoteIdentifierAlways(name));
            }
        }
    }
    const QString orderBy = order.isEmpty() ? QString() : QStringLiteral("\r\n ORDER BY ") + order.join(u", ");

    QString window;
    // In SQLite's comma form the offset comes first, and a negative count means no upper bound:
    // offset 20 with limit -1 gives "LIMIT 20, -1", which skips 20 rows and returns the rest. A
    // limit of 0 returns no rows.
    if (FLimit >= 0 || FOffset > 0) {
        window = QStringLiteral("\r\n LIMIT %1, %2 ").arg(FOffset).arg(FLimit);
    }
    AssignBuiltSQL(select + where + filter + orderBy + window);
}

void TDLTable::InternalOpen()
{
    TDLSQLDataSet::InternalOpen();
    // Both flags outlast the close, and CreateTable reads them for the options of the table it
    // writes.
    FIsWithoutRowID = Database() && Database()->IsWithoutRowID(FTableName);
    FIsStrict = Database() && Database()->IsStrict(FTableName);
}

void TDLTable::InternalClose()
{
    TDLSQLDataSet::InternalClose();
    // The next open builds the statement again and so picks up the master's row, fields and filter
    // of that moment.
    ResetInitialization();
}

void TDLTable::InternalInitFieldDefs()
{
    TDLSQLDataSet::InternalInitFieldDefs();
    if (FieldDefs().Count() == 0 || !Database()) {
        return;
    }
    TFieldDef *first = FieldDefs().Item(0);
    // Only the first definition is examined, so the row id has to be the first column of the
    // statement to be treated as one. The hidden flag is written in both cases, set or removed, to
    // match FShowRowID.
    if (Database()->IsRowIDField(FTableName, first->Name())) {
        TFieldAttributes attributes = first->Attributes() | int(TFieldAttribute::faRequired);
        if (!FShowRowID) {
            attributes |= int(TFieldAttribute::faHiddenCol);
        } else {
            attributes &= ~int(TFieldAttribute::faHiddenCol);
        }
        first->SetAttributes(attributes);
    }
}

void TDLTable::AfterInternalOpen()
{
    TDLSQLDataSet::AfterInternalOpen();
    if (Fields().Count() == 0 || FieldDefs().Count() == 0) {
        return;
    }
    const QString alias = FieldDefs().Item(0)->Name();
    if (!Database()->IsRowIDField(FTableName, alias)) {
        return;
    }
    TField *field = FindField(alias);
    // Fields defined beforehand may lack the row id although the statement delivers it. A
    // read-only field is added for it; Fields() takes ownership and returns the pointer used
    // below.
    if (!field) {
        auto created = std::make_unique<TLargeintField>();
        created->SetFieldName(alias);
        created->SetReadOnly(true);
        created->SetOrigin(QuotedTableName() + u'.' + QuoteIdentifierAlways(alias));
        field = Fields().Add(std::move(created));
    }
    // Applies to a field that already existed as well, so its visibility is overwritten at each
    // open.
    field->SetVisible(FShowRowID);
}

void TDLTable::BindStatementParams(TSQLiteSQLHandle &AHandle)
{
    // Binds the master's values alone; a translated filter adds nothing to FMasterParams.
    if (!FMasterParams.IsEmpty() && Database()) {
        Database()->BindParams(&AHandle, FMasterParams);
    }
}

const TParams *TDLTable::GetPagerParams() const
{
    // Points at the member itself, whose contents change with the next BuildTableSQL.
    return FMasterParams.IsEmpty() ? nullptr : &FMasterParams;
}

void TDLTable::DoOnNewRecord()
{
    // Copies the master's key values into the index fields by position, so the new row belongs to
    // the current master row. This precedes the base class's step, which then finds them filled
    // in. Too few index fields make GetIndexField raise.
    if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
        const std::vector<TField *> &masterFields = FMasterLink->Fields();
        for (std::size_t i = 0; i < masterFields.size(); ++i) {
            GetIndexField(int(i))->SetValue(masterFields[i]->Value());
        }
    }
    TDLSQLDataSet::DoOnNewRecord();
}

// ---------------------------------------------------------------------------
// Master link

void TDLTable::MasterChanged()
{
    // An edit in progress has to be settled before the rows are replaced. The whole statement is
    // then rebuilt, not just bound again, because a master value turning null or not null changes
    // its text.
    CheckBrowseMode();
    Rebuild(true);
}

void TDLTable::MasterDisabled()
{
    // The master's data source is being destroyed: nothing may be raised from there.
    if (!MasterSource()) {
        try {
            DataEvent(TDataEvent::dePropertyChange);
            Rebuild(true);
        } catch (...) {
            HandleApplicationException(QStringLiteral("TDLTable.MasterDisabled"));
        }
        return;
    }
    DataEvent(TDataEvent::dePropertyChange);
    Rebuild(true);
}

// ---------------------------------------------------------------------------
// Filter

TSQLFilterState::TKey TDLTable::CurrentFilterKey() const
{
    // Each part can change the translation, so a difference in one of them makes the remembered
    // condition miss.
    return TSQLFilterState::TKey{Filtered(), Filter(), FilterOptions(), FTableName};
}

// Called through FFilter, which catches standard exceptions and remembers the result. An empty
// result, as without a connection, leaves the filtering to the dataset.
QString TDLTable::TranslateFilter(const TSQLFilterState::TKey &AKey) const
{
    TDLSQLiteDatabase *database = Database();
    if (!database || !database->Connected()) {
        return QString();
    }
    TFieldRecordArray columns;
    // Read again for each translation, which is why FFilter forgets its result when the columns
    // may have changed.
    database->GetFields(AKey.Source, columns);
    return database->FilterConditionFor(AKey.Text, const_cast<TDLTable *>(this), columns,
                                        QStringLiteral("select 1 from ") + QuotedTableName() +
                                            QStringLiteral(" where"));
}

bool TDLTable::ServerFilter() const
{
    // May run a translation when the filter differs from the one built in. After a filter in the
    // statement is switched off, the answer stays true until the rebuild, since the open rows are
    // still restricted by it.
    return FFilter.InSQL(CurrentFilterKey());
}

// ---------------------------------------------------------------------------
// Table operations

void TDLTable::CreateTable()
{
    CheckInactive();
    CheckDatabase();
    if (FieldDefs().Count() == 0) {
        InitFieldDefsFromFields();
    }
    QString schema;
    QString name;
    SplitObjectName(FTableName, schema, name);
    if (schema.isEmpty()) {
        schema = QStringLiteral("main");
    }
    // Names go into the model quoted: the printer keeps a quoted name as it is.
    TCreateTableStmt table;
    table.SetDatabaseName(QuoteIdentifierAlways(schema));
    table.SetTableName(QuoteIdentifierAlways(name));
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        const TFieldDef *def = FieldDefs().Item(i);
        // Definitions taken from a table may include its implicit row id, which must not become a
        // real column. If a field of that name exists, the column is written.
        if (IsRowIDAliasName(def->Name()) && !FindField(def->Name())) {
            continue;
        }
        auto column = std::make_unique<TColumnDef>();
        column->SetColumnName(QuoteIdentifierAlways(def->Name()));
        if (FIsStrict) {
            column->TypeName()->Names() = QStringList{StrictTypeOf(def->DataType())};
        } else {
            const QString type = Database()->DataTypeToSQLStr(def->DataType());
            // The model takes a type name word by word, so a type of two words becomes two
            // entries.
            column->TypeName()->Names() = type.split(u' ', Qt::SkipEmptyParts);
            if (def->Size() != 0) {
                column->TypeName()->SetSize(QString::number(def->Size()));
            } else if (def->Precision() != 0) {
                column->TypeName()->SetSize(QString::number(def->Precision()));
            }
            if (const auto *sqliteDef = dynamic_cast<const TSQLiteFieldDef *>(def);
                sqliteDef && sqliteDef->Scale() > 0) {
                // SQL has no way to write a scale without a size, so the scale stands in for a
                // missing size: scale 4 alone gives (4,4).
                if (column->TypeName()->Size().isEmpty()) {
                    column->TypeName()->SetSize(QString::number(sqliteDef->Scale()));
                }
                column->TypeName()->SetScale(QString::number(sqliteDef->Scale()));
            }
        }
        column->SetNotNull(def->Required());
        table.ColumnDefs().push_back(std::move(column));
    }
    for (int i = 0; i < FIndexDefs->Count(); ++i) {
        const TIndexDef &index = *FIndexDefs->Items(i);
        if (!index.HasOption(TIndexOption::ixPrimary)) {
            continue;
        }
        if (!index.Name().isEmpty()) {
            table.SetPrimaryKeyConstraintName(QuoteIdentifierAlways(index.Name()));
        }
        for (const QString &field : NameList(index.Fields())) {
            table.PrimaryKeyColumns().push_back(IndexColumn(field, index));
        }
        // A table has one primary key, so the first primary definition is used and the search
        // ends.
        break;
    }
    table.SetWithoutRowid(FIsWithoutRowID);
    table.SetStrict(FIsStrict);
    QString sql = table.Text() + u';';
    for (int i = 0; i < FIndexDefs->Count(); ++i) {
        const TIndexDef &index = *FIndexDefs->Items(i);
        // The primary index is already part of the CREATE TABLE; the others need statements of
        // their own, placed after it because they refer to the table.
        if (index.HasOption(TIndexOption::ixPrimary)) {
            continue;
        }
        TCreateIndexStmt statement;
        statement.SetDatabaseName(QuoteIdentifierAlways(schema));
        statement.SetTableName(QuoteIdentifierAlways(name));
        statement.SetIndexName(QuoteIdentifierAlways(index.Name()));
        statement.SetUnique(index.HasOption(TIndexOption::ixUnique));
        for (const QString &field : NameList(index.Fields())) {
            statement.Columns().push_back(IndexColumn(field, index));
        }
        sql += QStringLiteral("\r\n") + statement.Text() + u';';
    }
    // The script is complete before any of it runs, so an error while building the text leaves the
    // database untouched.
    Database()->Execute(sql);
    Initialize();
    InitFieldDefs();
    // The definitions so far described the table to be made; marking them stale lets a named index
    // read the real ones.
    FIndexDefs->SetUpdated(false);
}

void TDLTable::DeleteTable()
{
    CheckInactive();
    CheckDatabase();
    Database()->Execute(QStringLiteral("DROP TABLE ") + QuotedTableName());
}

void TDLTable::EmptyTable()
{
    // Remembered because the rows are deleted with the table closed, and only a table that was
    // open is opened again. If the delete raises, the table stays closed.
    const bool wasActive = Active();
    if (wasActive) {
        CheckBrowseMode();
        Close();
    }
    CheckDatabase();
    Database()->Execute(QStringLiteral("DELETE FROM ") + QuotedTableName());
    if (wasActive) {
        Open();
        // Sent after the reopening, so that whoever reacts to it reads the emptied table.
        DataEvent(TDataEvent::deDataSetChange);
    }
}
