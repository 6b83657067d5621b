// SPDX-License-Identifier: GPL-3.0-or-later
// What the columns of a table or of a query are: names made unique, declared
// and field types, generated columns, the table column each result column comes
// from, the row-id alias a table offers and the columns of its key. The SQL
// dataset builds its fields from these answers and decides from them whether and
// how a result can be edited; the generated row statements rely on the key.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteFieldDefs.h"
#include "sqlite/SQLiteStatement.h"

#include "sql/FilterTranslation.h"
#include "sql/Korrin.SQLite3.Parser.h"

#include "dataset/DataSet.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Bytes.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.Identifier.h"

#include "system/Korrin.System.Exceptions.h"

#include <QHash>

#include <functional>
#include <utility>

namespace {

// Answers come from two sources: the column metadata of a prepared statement, and the parsed SQL
// text matched against the columns its tables list. GetFieldRecs turns a statement into field
// records, and InitializeFieldDefs turns those into a dataset's field definitions. ReadFieldInfo
// joins both sources for a SELECT, and GetFieldInfoFromSQL obtains its result through
// StructureAnswer under a key made of the SQL and the dataset's field names. The row-id functions
// look for these aliases in the table's own columns, and the key falls back to the declared
// primary key when none is free. The filter functions return an empty string when a filter is not
// to run as SQL.
const QStringList RowIDAliases = {QStringLiteral("rowid"), QStringLiteral("_rowid_"), QStringLiteral("oid")};

// AName, else AName_1, AName_2, ...: the first that ATaken does not hold.
QString UniqueName(const QString &AName, const std::function<bool(const QString &)> &ATaken)
{
    QString name = AName;
    for (int n = 1; ATaken(name); ++n) {
        // The number goes onto AName, not onto the last try, so three columns called id become id,
        // id_1 and id_2. A made-up name counts as taken too: for id, id, id_1 the second becomes
        // id_1, and the real id_1 then has to become id_1_1.
        name = AName + u'_' + QString::number(n);
    }
    return name;
}

QString ColumnText16(const void *AText)
{
    // The library hands out its UTF-16 text as an untyped pointer that belongs to the statement,
    // so it must be read while the statement is still alive. For a declared type the pointer is
    // null when the result column is an expression rather than a table column.
    return Utf16Text(static_cast<const char16_t *>(AText));
}

// The declared type's name: the text before its size, or the whole when the
// parentheses do not read.
QString DeclaredTypeName(const QString &ADeclaredType)
{
    QString name;
    QString size;
    QString scale;
    try {
        TDLTypeMappings::SQLStrToDataType(ADeclaredType, name, size, scale);
    } catch (const ECustomException &) {
        // With a text such as "varchar(20" the part before the first parenthesis is kept, giving
        // "varchar". A text without a parenthesis comes back whole, only trimmed, so a malformed
        // type costs the caller no exception.
        name = ADeclaredType.section(u'(', 0, 0).trimmed();
    }
    return name;
}

bool IsSizedType(TFieldType AType)
{
    // The types for which InitializeFieldDefs passes on the declared size. For the rest the number
    // is dropped, so the 11 of INT(11) does not become the size of an integer field; a GUID field
    // gets a fixed size there instead.
    switch (AType) {
    case TFieldType::ftString:
    case TFieldType::ftBCD:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftWideString:
    case TFieldType::ftADT:
    case TFieldType::ftArray:
    case TFieldType::ftFMTBcd:
    case TFieldType::ftWideMemo:
        return true;
    default:
        return false;
    }
}

bool HasFields(TDataSet *ADataSet)
{
    // A dataset without fields counts the same as no dataset. ReadFieldInfo depends on that: it
    // drops result columns the dataset has no field for, and an empty dataset would otherwise lose
    // every column.
    return ADataSet && ADataSet->FieldCount() > 0;
}

// A table of the parser's records as a name the catalog operations take.
QString TableReference(const TTableInfoRec &ATable)
{
    return Identifiers::MakeRawObjectName(UnquoteIdentifier(ATable.DatabaseName), UnquoteIdentifier(ATable.TableName));
}

} // namespace

// ---------------------------------------------------------------------------
// Names of columns

void TDLSQLiteDatabase::SetTypeMappings(const TDLTypeMappings &AValue)
{
    FTypeMappings = AValue;
    // Field types are worked out through the mappings, so what the catalog learned under the old
    // ones has to go. The new mappings are set first, so that anything read again afterwards is
    // read with them.
    FCatalog.ForgetSchema();
}

QString TDLSQLiteDatabase::DataTypeToSQLStr(TFieldType ADataType) const
{
    return FTypeMappings.DataTypeToSQLStr(ADataType);
}

QString TDLSQLiteDatabase::DataTypeToSQLStr(TFieldType ADataType, int ASize, int AScale) const
{
    return FTypeMappings.DataTypeToSQLStr(ADataType, ASize, AScale);
}

void TDLSQLiteDatabase::SQLStrToDataType(const QString &ADeclaredType, QString &ADataType, QString &ASize,
                                         QString &AScale) const
{
    // This overload only splits the text into name, size and scale, which needs no mappings. The
    // two overloads that return a TFieldType go through FTypeMappings, so their answer can differ
    // from one connection to another.
    TDLTypeMappings::SQLStrToDataType(ADeclaredType, ADataType, ASize, AScale);
}

void TDLSQLiteDatabase::SQLStrToDataType(const QString &ADeclaredType, TFieldType &ADataType, QString &ASize,
                                         QString &AScale) const
{
    FTypeMappings.SQLStrToDataType(ADeclaredType, ADataType, ASize, AScale);
}

void TDLSQLiteDatabase::SQLStrToDataType(const QString &ADeclaredType, TFieldType &ADataType, int &ASize,
                                         int &AScale) const
{
    FTypeMappings.SQLStrToDataType(ADeclaredType, ADataType, ASize, AScale);
}

const QMetaObject *TDLSQLiteDatabase::GetFieldClass(TFieldType AFieldType) const
{
    return DefaultFieldClass(AFieldType);
}

void TDLSQLiteDatabase::GetFieldNamesFromSQL(const QString &ASQL, QStringList &AList)
{
    CheckConnected();
    // The list is emptied before anything can fail, so no names of an earlier call remain. The
    // statement is prepared but not stepped: reading the names runs no query, and repeated names
    // are kept as the library reports them.
    AList.clear();
    TStatementGuard stmt(FSQLite3Driver);
    PrepareChecked(ASQL, stmt.Ref());
    // SQL that holds nothing but blanks or comments prepares without an error and yields no
    // statement. The list then stays empty.
    if (!stmt.Get()) {
        return;
    }
    const int count = FSQLite3Driver->sqlite3_column_count(stmt.Get());
    for (int i = 0; i < count; ++i) {
        AList.append(ColumnText16(FSQLite3Driver->sqlite3_column_name16(stmt.Get(), i)));
    }
}

void TDLSQLiteDatabase::GetFieldNamesFromTable(const QString &ATableName, QStringList &AList)
{
    // Asking "select *" instead of table_info also works for views and brings in generated
    // columns, which table_info leaves out. ReadFieldInfo compares this list with the one of
    // GetDataFieldNamesFromTableForDatabase to tell generated columns from stored ones.
    GetFieldNamesFromSQL(QStringLiteral("select * from ") + QuoteObjectName(ATableName), AList);
}

void TDLSQLiteDatabase::GetDataFieldNamesFromTableForDatabase(const QString &ADatabaseName, const QString &ATableName,
                                                              QStringList &AList)
{
    const QString schema = UnquoteIdentifier(ADatabaseName);
    // Unquoting before quoting lets the caller pass the name either way: a plain name and its
    // quoted form end up as the same text, where quoting alone would make the quotes part of the
    // name.
    const QString table = QuoteIdentifierAlways(UnquoteIdentifier(ATableName));
    const QString sql = schema.isEmpty() ? QStringLiteral("pragma table_info(") + table + u')'
                                         : QStringLiteral("pragma ") + QuoteIdentifierAlways(schema) +
                                               QStringLiteral(".table_info(") + table + u')';
    QueryValueList(sql, AList, 1);
}

void TDLSQLiteDatabase::GetDataFieldNamesFromTable(const QString &ATableName, QStringList &AList)
{
    QString schema;
    QString table;
    SplitObjectName(ATableName, schema, table);
    GetDataFieldNamesFromTableForDatabase(schema, table, AList);
}

// ---------------------------------------------------------------------------
// Field records

void TDLSQLiteDatabase::GetFieldRecs(TDataSet *ADataSet, sqlite3_stmt *AStmt, TFieldRecordArray &AFields)
{
    CheckConnected();
    AFields.clear();
    const int count = FSQLite3Driver->sqlite3_column_count(AStmt);
    for (int i = 0; i < count; ++i) {
        TFieldRecord record;
        record.OriginalFieldName = ColumnText16(FSQLite3Driver->sqlite3_column_name16(AStmt, i));
        record.FullSQLType = ColumnText16(FSQLite3Driver->sqlite3_column_decltype16(AStmt, i));
        // The type that stays when a column has neither a field in the dataset nor a declared
        // type, as with an expression such as count(*). InitializeFieldDefs makes it a wide memo
        // as long as its size is 0.
        record.DataType = TFieldType::ftWideString;
        // Each name is checked against the records already appended, without regard to case,
        // because FindField could not tell ID from id. The record itself is appended afterwards,
        // so it does not collide with its own name.
        record.FieldName = UniqueName(record.OriginalFieldName, [&](const QString &AName) {
            return std::any_of(AFields.cbegin(), AFields.cend(), [&](const TFieldRecord &AOther) {
                return AOther.FieldName.compare(AName, Qt::CaseInsensitive) == 0;
            });
        });
        AFields.append(record);
    }

    // A table dataset shows what table_info lists plus the row id and generated
    // columns, which it does not list: those are not writable.
    if (ADataSet && ADataSet->inherits("TDLTable")) {
        TFieldRecordArray columns;
        GetFields(ADataSet->property("TableName").toString(), columns);
        for (TFieldRecord &record : AFields) {
            bool listed = false;
            for (const TFieldRecord &column : std::as_const(columns)) {
                if (column.FieldName == record.FieldName) {
                    record.Required = column.Required;
                    listed = true;
                }
            }
            // Must follow the naming loop, since the match is by final field name. For a table
            // t(a, b as (a*2)) shown with its row id, table_info lists only a, so b and the row id
            // are marked Generated and InitializeFieldDefs makes them read-only.
            record.Generated = !listed;
        }
    }

    for (TFieldRecord &record : AFields) {
        // -1 stands for "no scale known", as 0 would be a real scale. It is replaced by a field
        // class that has a scale, or by the conversion of the declared type.
        record.Scale = -1;
        // A field the dataset already has wins over the declared type, so fields set up beforehand
        // keep their type and size. The loop then moves on, which leaves SQLType unset for such a
        // record while FullSQLType is still filled.
        if (TField *field = ADataSet ? ADataSet->FindField(record.FieldName) : nullptr) {
            record.DataType = field->DataType();
            record.Size = field->Size();
            if (auto *floatField = qobject_cast<TFloatField *>(field)) {
                record.Precision = floatField->Precision();
            }
            if (auto *dlFloat = qobject_cast<TDLFloatField *>(field)) {
                record.Scale = dlFloat->Scale();
            } else if (auto *dlCurrency = qobject_cast<TDLCurrencyField *>(field)) {
                record.Scale = dlCurrency->Scale();
            }
            continue;
        }
        if (!record.FullSQLType.isEmpty()) {
            FTypeMappings.SQLStrToDataType(record.FullSQLType, record.DataType, record.Size, record.Scale);
            record.SQLType = DeclaredTypeName(record.FullSQLType);
            // The declared size doubles as the precision: for a type such as NUMERIC(10,2) the 10
            // serves as both.
            record.Precision = record.Size;
        }
    }
}

void TDLSQLiteDatabase::GetFieldsFromSQL(const QString &ASQL, TFieldRecordArray &AFields)
{
    CheckConnected();
    TStatementGuard stmt(FSQLite3Driver);
    PrepareChecked(ASQL, stmt.Ref());
    if (!stmt.Get()) {
        // GetFieldRecs, which clears the array otherwise, is not reached without a statement, so
        // the old records have to be cleared here.
        AFields.clear();
        return;
    }
    // Without a dataset the types come from the declared types alone, and the table_info step that
    // sets Required and Generated is skipped.
    GetFieldRecs(nullptr, stmt.Get(), AFields);
}

void TDLSQLiteDatabase::GetFields(const QString &ATableName, TFieldRecordArray &AFieldRecs)
{
    AFieldRecs.clear();
    QString schema;
    QString table;
    SplitObjectName(ATableName, schema, table);
    const IRecordSetPtr rows = GetRecordSet(QStringLiteral("pragma ") +
                                            QuoteIdentifierAlways(schema.isEmpty() ? QStringLiteral("main") : schema) +
                                            QStringLiteral(".table_info(") + QuoteIdentifierAlways(table) + u')');
    for (int i = 0; i < rows->GetRecordCount(); ++i) {
        TFieldRecord record;
        record.FieldName = rows->GetValueByName(i, QStringLiteral("name"));
        record.OriginalFieldName = record.FieldName;
        record.FullSQLType = rows->GetValueByName(i, QStringLiteral("type"));
        FTypeMappings.SQLStrToDataType(record.FullSQLType, record.DataType, record.Size, record.Scale);
        record.SQLType = DeclaredTypeName(record.FullSQLType);
        record.Required = rows->GetValueByName(i, QStringLiteral("notnull")) != QLatin1String("0");
        record.DefaultValue = rows->GetValueByName(i, QStringLiteral("dflt_value"));
        AFieldRecs.append(record);
    }
}

void TDLSQLiteDatabase::InitializeFieldDefs(sqlite3_stmt *AStmt, TDataSet *ADataSet)
{
    TFieldDefs &defs = ADataSet->FieldDefs();
    // The old definitions go before the records are read, so a failure in GetFieldRecs leaves the
    // dataset without definitions rather than with those of another statement. ADataSet must not
    // be null here, although GetFieldRecs itself accepts null.
    defs.Clear();
    TFieldRecordArray records;
    GetFieldRecs(ADataSet, AStmt, records);
    for (const TFieldRecord &record : std::as_const(records)) {
        TFieldDef *def = defs.AddFieldDef();
        def->SetName(record.FieldName);
        TFieldType type = record.DataType;
        int size = IsSizedType(type) ? record.Size : (type == TFieldType::ftGuid ? 38 : 0);
        // A text type without a length becomes its memo counterpart, because a string field of
        // size 0 could hold nothing. A wide string declared with length 20 keeps its type and size
        // 20; one without a length becomes ftWideMemo.
        if (type == TFieldType::ftString && size == 0) {
            type = TFieldType::ftMemo;
        } else if (type == TFieldType::ftWideString && size == 0) {
            type = TFieldType::ftWideMemo;
        }
        def->SetDataType(type);
        def->SetSize(size);
        def->SetPrecision(record.Precision);
        def->SetRequired(record.Required);
        if (record.Generated) {
            def->SetAttributes(def->Attributes() | int(TFieldAttribute::faReadonly));
        }
        // Scale, original name, SQL types and default value have a place only in the SQLite kind
        // of definition. For a dataset that creates plain definitions they are skipped, and the
        // general properties set above still apply.
        if (auto *sqliteDef = dynamic_cast<TSQLiteFieldDef *>(def)) {
            sqliteDef->SetScale(record.Scale);
            sqliteDef->SetOriginalFieldName(record.OriginalFieldName);
            sqliteDef->SetFullSQLType(record.FullSQLType);
            sqliteDef->SetSQLType(record.SQLType);
            sqliteDef->SetDefaultValue(record.DefaultValue);
        }
    }
}

// ---------------------------------------------------------------------------
// Row ids and keys

void TDLSQLiteDatabase::GetRowIDFields(const QString &ATableName, QStringList &AList)
{
    const QString ddl = GetObjectDDL(QString(), ATableName);
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(ddl);
    // Views and virtual tables have no usable row id.
    if (ddl.isEmpty() || parser->MainSQLCommand() != TSQLCommand::scCreateTable || parser->IsWithoutRowID()) {
        return;
    }
    QStringList columns;
    GetFieldNamesFromTable(ATableName, columns);
    // A real column hides the alias of the same name, since SQL then reads the column. For a table
    // with its own column oid the result is rowid and _rowid_; with all three names in use the
    // list gets nothing. The list is appended to, not cleared, so callers pass an empty one.
    for (const QString &alias : RowIDAliases) {
        if (!columns.contains(alias, Qt::CaseInsensitive)) {
            AList.append(alias);
        }
    }
}

QString TDLSQLiteDatabase::GetRowIDFieldName(const QString &ATableName)
{
    QStringList aliases;
    GetRowIDFields(ATableName, aliases);
    // The first free alias in the order of RowIDAliases, so rowid unless the table has a column of
    // that name. Empty means that no row id can be addressed.
    return aliases.isEmpty() ? QString() : aliases.first();
}

bool TDLSQLiteDatabase::IsRowIDField(const QString &ATableName, const QString &AFieldName)
{
    if (IsWithoutRowID(ATableName)) {
        return false;
    }
    QStringList aliases;
    GetRowIDFields(ATableName, aliases);
    // An ordinary column that happens to be called rowid answers false, because GetRowIDFields
    // leaves out an alias the table uses for itself.
    return aliases.contains(AFieldName, Qt::CaseInsensitive);
}

QString TDLSQLiteDatabase::GetKeyFieldNames(const QString &ATableName)
{
    // The row id comes first, as it identifies a row even where no key is declared. The declared
    // primary key is used for tables WITHOUT ROWID and for tables whose columns take up all three
    // aliases; a view ends with an empty string.
    const QString rowID = GetRowIDFieldName(ATableName);
    if (!rowID.isEmpty()) {
        return rowID;
    }
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(GetObjectDDL(QString(), ATableName));
    return parser->MainSQLCommand() == TSQLCommand::scCreateTable ? parser->GetPrimaryKeyColumns() : QString();
}

namespace {

// Values the filter language compares differently from their stored text.
bool IsDateOrGuidType(TFieldType AType)
{
    switch (AType) {
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftTimeStamp:
    case TFieldType::ftGuid:
        return true;
    default:
        return false;
    }
}

bool IsTextFieldType(TFieldType AType)
{
    switch (AType) {
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftFixedWideChar:
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
        return true;
    default:
        return false;
    }
}

// What SQL finds in a column: numbers where the declared type gives it a numeric
// affinity, texts where a text one (the library converts on storing), anything
// without a type; and only where the dataset reads it as such a field too.
TFilterValueKind ColumnValueKind(const QString &ADeclaredType, TFieldType AFieldType)
{
    const QString type = ADeclaredType.toUpper();
    // The order of these tests is that of SQLite's affinity rules and decides when several match:
    // "FLOATING POINT" contains INT and counts as an integer type, and "CHARINT" does too. Testing
    // for CHAR first would call the latter text.
    if (type.contains(QLatin1String("INT"))) {
        return FieldTypes::IsNumericFieldType(AFieldType) ? TFilterValueKind::fvNumber : TFilterValueKind::fvAny;
    }
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
        type.contains(QLatin1String("TEXT"))) {
        return IsTextFieldType(AFieldType) ? TFilterValueKind::fvText : TFilterValueKind::fvAny;
    }
    if (type.trimmed().isEmpty() || type.contains(QLatin1String("BLOB"))) {
        return TFilterValueKind::fvAny;
    }
    // Whatever is left, such as REAL, DECIMAL or DATE, has a numeric affinity in SQLite. A DATE
    // column the dataset reads as a date field is not a numeric field, though, so it comes out as
    // fvAny.
    return FieldTypes::IsNumericFieldType(AFieldType) ? TFilterValueKind::fvNumber : TFilterValueKind::fvAny;
}

// A name as the filter writes it, as the dataset looks it up: brackets or double
// quotes around it dropped, nothing undoubled.
QString FilterNameKey(const QString &AName)
{
    QString name = AName;
    // The length test matters for a name that is a single double quote: it both starts and ends
    // with one, but there is no pair to drop.
    if (name.size() >= 2 &&
        ((name.startsWith(u'[') && name.endsWith(u']')) || (name.startsWith(u'"') && name.endsWith(u'"')))) {
        name = name.mid(1, name.size() - 2);
    }
    return name.toLower();
}

// The filter as an SQL condition, or "" (TDLSQLiteDatabase::FixFilterExpression);
// AKinds: what each column, by lower-case name, holds.
QString FilterCondition(const QString &AFilter, TDataSet *ADataSet, const QStringList &AExcluded,
                        const QHash<QString, TFilterValueKind> &AKinds)
{
    QStringList excluded = AExcluded;
    if (ADataSet) {
        for (int i = 0; i < ADataSet->Fields().Count(); ++i) {
            TField *field = ADataSet->Fields().Field(i);
            if (IsDateOrGuidType(field->DataType()) || FieldHasAlias(field)) {
                // Added on top of the caller's exclusions, so date, GUID and aliased fields are
                // excluded even when the caller passes an empty list, as long as there is a
                // dataset to ask.
                excluded.append(field->FieldName());
            }
        }
    }
    const auto kindOf = [&](const QString &AName) {
        const QString key = FilterNameKey(AName);
        TFilterValueKind kind = AKinds.value(key, TFilterValueKind::fvAny);
        // The dataset's field is what the filter reads: it must read the same kind.
        TField *field = ADataSet ? ADataSet->Fields().FindField(key) : nullptr;
        // The two readings must agree, or SQL and dataset would pick different rows: as numbers 9
        // is less than 10, as texts "10" comes before "9". On a mismatch the claim is withdrawn
        // and the kind falls back to fvAny.
        if (field && kind == TFilterValueKind::fvNumber && !FieldTypes::IsNumericFieldType(field->DataType())) {
            kind = TFilterValueKind::fvAny;
        }
        if (field && kind == TFilterValueKind::fvText && !IsTextFieldType(field->DataType())) {
            kind = TFilterValueKind::fvAny;
        }
        return kind;
    };
    const QString condition = TranslateFilterExpression(AFilter, excluded, kindOf);
    if (condition.isEmpty()) {
        return condition;
    }
    // A parameter would be bound to nothing and read as NULL.
    QStringList params;
    // The parser needs a whole statement, so the condition is put behind a minimal select just to
    // list its parameters. A condition such as a = :p is thereby given up, and the caller gets an
    // empty string.
    TSQLiteParser::GetParser(QStringLiteral("select 1 where ") + condition)->GetParams(params);
    return params.isEmpty() ? condition : QString();
}

} // namespace

QString TDLSQLiteDatabase::FixFilterExpression(const QString &AFilter, TDataSet *ADataSet, const QStringList &AExcluded)
{
    // Without column records there are no known kinds, so every name in the filter counts as
    // fvAny. FilterConditionFor is the variant that knows the declared types and also checks that
    // the condition prepares.
    return FilterCondition(AFilter, ADataSet, AExcluded, {});
}

QString TDLSQLiteDatabase::FilterConditionFor(const QString &AFilter, TDataSet *ADataSet,
                                              const TFieldRecordArray &AColumns, const QString &AStatementToWhere)
{
    QStringList excluded;
    QHash<QString, TFilterValueKind> kinds;
    for (const TFieldRecord &column : AColumns) {
        if (IsDateOrGuidType(column.DataType)) {
            excluded.append(column.FieldName);
        }
        // Stored under the lower-case name because FilterNameKey looks names up that way; any
        // other spelling here would miss and quietly yield fvAny.
        kinds.insert(column.FieldName.toLower(), ColumnValueKind(column.FullSQLType, column.DataType));
    }
    // The result is given back only if it prepares right behind AStatementToWhere, which therefore
    // has to end where a condition may follow, as in "select * from t where".
    const QString condition = FilterCondition(AFilter, ADataSet, excluded, kinds);
    // A name the statement lacks is the dataset's to judge, as any filter it cannot read.
    if (condition.isEmpty() || !IsPreparableSQL(AStatementToWhere + QLatin1Char(' ') + condition)) {
        return QString();
    }
    return condition;
}

QString TDLSQLiteDatabase::FormatFieldsList(const QString &AValue)
{
    QStringList names;
    SplitIdentifierList(AValue, names, u';');
    for (QString &name : names) {
        name = QuoteIdentifierAlways(name);
    }
    return names.join(QStringLiteral(", "));
}

// ---------------------------------------------------------------------------
// The information of a SELECT

void TDLSQLiteDatabase::GetFieldInfoFromSQL(const QString &ASQL, TFieldInfoRecs &AFieldInfoRecs,
                                            TTableInfoRecs &ATableInfoRecs, TDataSet *ADataSet)
{
    CheckConnected();
    // A dataset's own fields shape the answer only through which names they hold,
    // so those names are part of the key: a result rebuilt with the same fields
    // (as every run of a SQL tab is) finds its answer again.
    QString key = QStringLiteral("columns|") + ASQL;
    // A dataset without fields adds nothing to the key, so it shares the answer with a call that
    // has no dataset. That fits the reading below, which passes null in both cases.
    if (HasFields(ADataSet)) {
        key += QStringLiteral("|fields");
        for (const QString &name : ADataSet->GetFieldNames()) {
            // A column name never holds a NUL; FindField ignores case.
            key += QChar(u'\0') + name.toCaseFolded();
        }
    }
    using TAnswer = std::pair<TFieldInfoRecs, TTableInfoRecs>;
    TAnswer answer = StructureAnswer<TAnswer>(key, [&] {
        TAnswer read;
        ReadFieldInfo(ASQL, read.first, read.second, HasFields(ADataSet) ? ADataSet : nullptr);
        return read;
    });
    AFieldInfoRecs = std::move(answer.first);
    ATableInfoRecs = std::move(answer.second);
}

void TDLSQLiteDatabase::ReadFieldInfo(const QString &ASQL, TFieldInfoRecs &AFieldInfoRecs,
                                      TTableInfoRecs &ATableInfoRecs, TDataSet *ADataSet)
{
    TFieldInfoRecs parsed;
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(ASQL);
    parser->GetFieldInfo(parsed, ATableInfoRecs);

    // Read once per table: its columns and the row-id aliases it offers.
    std::vector<QStringList> tableColumns;
    std::vector<QStringList> rowIDs;
    for (const TTableInfoRec &table : ATableInfoRecs) {
        QStringList columns;
        GetFieldNamesFromTable(TableReference(table), columns);
        tableColumns.push_back(columns);
        QStringList aliases;
        GetRowIDFields(TableReference(table), aliases);
        rowIDs.push_back(aliases);
    }
    const int tableCount = int(ATableInfoRecs.size());
    for (TFieldInfoRec &record : parsed) {
        // A column the parser could not assign goes to the first table that has it: in "select
        // name from a, b" with name only in b it gets index 1. The loop ends as soon as an index
        // is set, and a name found nowhere keeps its negative index.
        for (int t = 0; record.TableIndex < 0 && t < tableCount; ++t) {
            if (tableColumns[t].contains(record.FieldName, Qt::CaseInsensitive)) {
                record.TableIndex = t;
            }
        }
    }

    // Star columns become one record per column they stand for.
    TFieldInfoRecs &records = AFieldInfoRecs;
    records.clear();
    auto addColumns = [&](int ATable) {
        for (const QString &column : tableColumns[ATable]) {
            TFieldInfoRec expanded;
            expanded.TableIndex = ATable;
            expanded.FieldName = column;
            records.push_back(expanded);
        }
    };
    // Expanding keeps the order of the select list, so that records line up with result columns.
    // With a(x, y) and b(z), "select *, a.x" yields x, y, z, x, while "a.*" yields just x and y.
    // An index beyond the known tables adds nothing.
    for (const TFieldInfoRec &record : std::as_const(parsed)) {
        if (record.FieldName != QLatin1String("*")) {
            TFieldInfoRec copy;
            copy.TableIndex = record.TableIndex;
            copy.FieldName = record.FieldName;
            copy.FieldAlias = record.FieldAlias;
            records.push_back(copy);
        } else if (record.TableIndex < 0) {
            for (int t = 0; t < tableCount; ++t) {
                addColumns(t);
            }
        } else if (record.TableIndex < tableCount) {
            addColumns(record.TableIndex);
        }
    }

    {
        TStatementGuard stmt(FSQLite3Driver);
        PrepareChecked(ASQL, stmt.Ref());
        const int count = stmt.Get() ? FSQLite3Driver->sqlite3_column_count(stmt.Get()) : 0;
        // The prepared statement decides how many columns there are; the list is cut or padded
        // with blank records to match, so that the loop below may index records by column number.
        // No statement means no records.
        records.resize(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            records[i].OriginalFieldName = ColumnText16(FSQLite3Driver->sqlite3_column_name16(stmt.Get(), i));
        }
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].FinalName = UniqueName(records[i].OriginalFieldName, [&](const QString &AName) {
            for (std::size_t j = 0; j < i; ++j) {
                if (records[j].FinalName.compare(AName, Qt::CaseInsensitive) == 0) {
                    return true;
                }
            }
            return false;
        });
    }
    if (HasFields(ADataSet)) {
        // Going backwards keeps the positions still to be visited valid while records are erased.
        // Afterwards a record's position counts the kept columns, not the columns of ASQL;
        // RowIDIndex below is such a position.
        for (std::size_t i = records.size(); i-- > 0;) {
            if (!ADataSet->FindField(records[i].FinalName)) {
                records.erase(records.begin() + std::ptrdiff_t(i));
            }
        }
    }

    if (tableCount > 0) {
        // The columns again, each read straight from its table: their declared
        // types, and a failure for any column that is not a table column.
        QStringList columns;
        for (const TFieldInfoRec &record : records) {
            if (record.TableIndex < 0) {
                continue;
            }
            const TTableInfoRec &table = ATableInfoRecs[std::size_t(record.TableIndex)];
            // Once a table has an alias in the FROM list, SQL no longer accepts its own name as a
            // qualifier, so the alias has to stand in for schema and table.
            QString column =
                table.TableAlias.isEmpty()
                    ? Identifiers::MakeRawFullColumnName(UnquoteIdentifier(table.DatabaseName),
                                                         UnquoteIdentifier(table.TableName), record.FieldName)
                    : Identifiers::MakeRawColumnName(UnquoteIdentifier(table.TableAlias), record.FieldName);
            if (!record.FieldAlias.isEmpty()) {
                column += u' ' + QuoteIdentifierAlways(record.FieldAlias);
            }
            columns.append(column);
        }
        QStringList tables;
        for (const TTableInfoRec &table : ATableInfoRecs) {
            tables.append(TableReference(table) +
                          (table.TableAlias.isEmpty()
                               ? QString()
                               : u' ' + QuoteIdentifierAlways(UnquoteIdentifier(table.TableAlias))));
        }
        // The tables are simply joined with commas, without the conditions of the real query. That
        // would be a full cross product if run, but the statement is only prepared for its column
        // types.
        const QString checkSQL = QStringLiteral("select ") + columns.join(QStringLiteral(", ")) +
                                 QStringLiteral(" from ") + tables.join(QStringLiteral(", "));
        TStatementGuard stmt(FSQLite3Driver);
        PrepareChecked(checkSQL, stmt.Ref());
        const int count = stmt.Get() ? FSQLite3Driver->sqlite3_column_count(stmt.Get()) : 0;
        // Records without a table were left out of the check statement, so one such record among
        // three gives 2 columns against 3 records and the assertion fails. When it holds, column k
        // of the check statement belongs to record k, which the loop below relies on.
        Assertions::Assert(count == int(records.size()),
                           QStringLiteral("GetFieldInfoFromSQL: a result column is not a column of its tables"));
        QHash<int, QStringList> storedColumns;
        for (int k = 0; k < count; ++k) {
            TFieldInfoRec &record = records[std::size_t(k)];
            record.DeclaredType = ColumnText16(FSQLite3Driver->sqlite3_column_decltype16(stmt.Get(), k));
            QString size;
            QString scale;
            FTypeMappings.SQLStrToDataType(record.DeclaredType, record.DataType, size, scale);
            if (record.TableIndex < 0) {
                continue;
            }
            const TTableInfoRec &table = ATableInfoRecs[std::size_t(record.TableIndex)];
            if (!storedColumns.contains(record.TableIndex)) {
                QStringList names;
                GetDataFieldNamesFromTableForDatabase(table.DatabaseName, table.TableName, names);
                storedColumns.insert(record.TableIndex, names);
            }
            // For t(a, b as (a*2)) the name b is known to the table but absent from table_info, so
            // it is Generated. Row-id aliases are absent there as well and have to be ruled out
            // separately.
            record.Generated =
                !rowIDs[std::size_t(record.TableIndex)].contains(record.FieldName, Qt::CaseInsensitive) &&
                !storedColumns.value(record.TableIndex).contains(record.FieldName, Qt::CaseInsensitive);
        }
    }

    // Row ids. A view offers none (it has no CREATE TABLE), whatever the parser left.
    for (int t = 0; t < tableCount; ++t) {
        TTableInfoRec &table = ATableInfoRecs[std::size_t(t)];
        table.RowIDIndex = -1;
        table.RowIDField.clear();
        const QStringList &aliases = rowIDs[std::size_t(t)];
        if (aliases.isEmpty()) {
            continue;
        }
        // The name is set even if the query does not select the row id. "select a from t" leaves
        // index -1 and rowid; "select a, oid from t" gives index 1 and the name oid, taken from
        // the first matching record.
        table.RowIDField = aliases.first();
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (records[i].TableIndex == t && aliases.contains(records[i].FieldName, Qt::CaseInsensitive)) {
                table.RowIDIndex = int(i);
                table.RowIDField = records[i].FieldName;
                break;
            }
        }
    }

    for (TTableInfoRec &table : ATableInfoRecs) {
        // Cleared ahead of the checks below, so that each early return leaves both key lists
        // empty, meaning no usable key.
        table.OriginKeyFieldNames.clear();
        table.KeyFieldNames.clear();
    }
    if (tableCount != 1 || !parser->IsSimpleSelect()) {
        return;
    }
    TTableInfoRec &table = ATableInfoRecs.front();
    const QString tableName = TableReference(table);
    // Renamed or repeated columns: a row could not be told back to the table.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const TFieldInfoRec &record = records[i];
        // An alias that repeats the column's own name, in whatever case, is no renaming and does
        // not cost the key.
        if (!record.FieldAlias.isEmpty() && record.FieldAlias.compare(record.FieldName, Qt::CaseInsensitive) != 0) {
            return;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (records[j].OriginalFieldName.compare(record.OriginalFieldName, Qt::CaseInsensitive) == 0 &&
                !rowIDs.front().contains(record.FieldName, Qt::CaseInsensitive)) {
                return;
            }
        }
    }
    std::vector<QString> fieldNames;
    for (const TFieldInfoRec &record : records) {
        const bool dropped =
            HasFields(ADataSet) && record.FieldName != QLatin1String("*") && !ADataSet->FindField(record.FieldName);
        // A dropped column leaves an empty name instead of being skipped, so fieldNames keeps the
        // same positions as records. The empty name matches no key column, so it cannot help to
        // cover a key.
        fieldNames.push_back(dropped ? QString() : record.FieldName);
    }
    TIndexRecordArray indexes;
    GetIndexes(tableName, indexes);
    for (const TIndexRecord &index : std::as_const(indexes)) {
        if (!(index.Options & int(TIndexOption::ixPrimary))) {
            continue;
        }
        QStringList keyColumns;
        GetIndexFields(tableName, index.IndexName, keyColumns);
        const bool covered = std::all_of(keyColumns.cbegin(), keyColumns.cend(), [&](const QString &AColumn) {
            return std::any_of(fieldNames.cbegin(), fieldNames.cend(), [&](const QString &AName) {
                return AName == QLatin1String("*") || AName.compare(AColumn, Qt::CaseInsensitive) == 0;
            });
        });
        // The emptiness test is needed because all_of is true for an empty list. A partly selected
        // key does not count either: with a key on (a, b) and only a in the result, one value of a
        // may stand for several rows.
        if (keyColumns.isEmpty() || !covered) {
            continue;
        }
        QStringList origins;
        QStringList keys;
        for (const QString &column : std::as_const(keyColumns)) {
            origins.append(QuoteIdentifierAlways(column));
            QString fieldName;
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (records[i].OriginalFieldName.compare(column, Qt::CaseInsensitive) == 0) {
                    fieldName = fieldNames[i];
                    break;
                }
            }
            keys.append(QuoteIdentifierAlways(fieldName));
        }
        // Two parallel lists in key order: the names in the table and the names of the matching
        // result fields, each quoted and separated by semicolons. The first primary index that is
        // fully covered ends the search.
        table.OriginKeyFieldNames = origins.join(u';');
        table.KeyFieldNames = keys.join(u';');
        return;
    }
}
