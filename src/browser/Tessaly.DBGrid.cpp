// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.DBGrid.h"

#include "browser/Tessaly.TableValueSelector.h"

#include "editing/Tessaly.BlobView.h"
#include "editing/Tessaly.CalcView.h"
#include "editing/Tessaly.ImageView.h"
#include "editing/Tessaly.JsonView.h"
#include "editing/Tessaly.MemoView.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.RecordSet.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "sqlite/SQLiteStatement.h"
#include "system/Tessaly.MainDataPopup.Intf.h"
#include "ui/grid/DBGridDelegates.h"
#include "ui/grid/DBGridModel.h"
#include "ui/images/Korrin.UI.ImageTools.Intf.h"

#include <QItemSelectionModel>

#include <map>

namespace {

// Chooses the editor that fits a cell's value, and finds the columns that are foreign keys so that
// their values can be looked up in the parent table. A layout change drops the cached keys and
// queues a fresh read; painting passes ARead as false and sees only what is cached.
// SingleColumnForeignKey matches the dataset's field records, the column origins and the keys, and
// the button and editor choices build on its answer. The keys and the origins are loaded together
// and dropped together when loading fails.
bool IsTextField(TFieldType AType)
{
    return AType == TFieldType::ftString || AType == TFieldType::ftWideString || AType == TFieldType::ftMemo ||
           AType == TFieldType::ftWideMemo;
}

bool IsBlobField(TFieldType AType)
{
    return AType == TFieldType::ftBlob || AType == TFieldType::ftGraphic;
}

// SQLite reports the default schema as "main", so an empty name has to be spelled that way before
// ColumnOrigins compares it.
QString SchemaName(const QString &ASchema)
{
    return ASchema.isEmpty() ? QStringLiteral("main") : ASchema;
}

// SQLite gives a null name for a result column that is an expression; it becomes an empty string
// here and so matches no table name.
QString Text16(const void *AText)
{
    return AText ? QString::fromUtf16(static_cast<const char16_t *>(AText)) : QString();
}

// What each result column of ASQL reads, as the library reports it: the column's
// name when it comes straight from ASchema.ATable, else empty. Prepared, never run.
std::optional<QStringList> ColumnOrigins(TDLSQLiteDatabase &ADatabase, const QString &ASQL, const QString &ASchema,
                                         const QString &ATable)
{
    TSQLite3Driver *driver = ADatabase.SQLite3Driver();
    // No value means that the library cannot tell, and SingleColumnForeignKey then leaves out its
    // origin test. An empty list would instead make that test refuse every column.
    if (!driver || !driver->sqlite3drv_supports_column_metadata() || !driver->sqlite3_column_database_name16) {
        return std::nullopt;
    }
    TStatementGuard stmt(driver);
    ADatabase.PrepareChecked(ASQL, stmt.Ref());
    QStringList origins;
    const int count = stmt.Get() ? driver->sqlite3_column_count(stmt.Get()) : 0;
    for (int i = 0; i < count; ++i) {
        // One entry is added per result column, matching or not, so that positions stay aligned
        // with the result. For ATable t, "select a, b + 1 from t" gives "a" and an empty string.
        const bool fromTable = SameIdentifier(Text16(driver->sqlite3_column_database_name16(stmt.Get(), i)), ASchema) &&
                               SameIdentifier(Text16(driver->sqlite3_column_table_name16(stmt.Get(), i)), ATable);
        origins << (fromTable ? Text16(driver->sqlite3_column_origin_name16(stmt.Get(), i)) : QString());
    }
    return origins;
}

} // namespace

TSQLiteDBGrid::TSQLiteDBGrid(QWidget *AOwner) : TKorrinDBGrid(AOwner)
{
    // The edit buttons move with the current row.
    connect(View()->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (FShowEditButtons) {
            View()->viewport()->update();
        }
    });
}

void TSQLiteDBGrid::SetShowEditButtons(bool AValue)
{
    // An unchanged value stops here, since DataLayoutChanged drops the cached keys and queues
    // another read.
    if (FShowEditButtons != AValue) {
        FShowEditButtons = AValue;
        DataLayoutChanged();
    }
}

void TSQLiteDBGrid::SetHorzAlignment(TKorrinHorzAlignment AValue)
{
    if (FHorzAlignment != AValue) {
        FHorzAlignment = AValue;
        DataLayoutChanged();
    }
}

void TSQLiteDBGrid::SetVertAlignment(TKorrinVertAlignment AValue)
{
    if (FVertAlignment != AValue) {
        FVertAlignment = AValue;
        DataLayoutChanged();
    }
}

void TSQLiteDBGrid::DataLayoutChanged()
{
    // Columns are measured with room for the buttons.
    SetCellTextExtra(FShowEditButtons ? CellDelegate()->CachedEditButtonWidth(View()->font(), View()->fontMetrics())
                                      : 0);
    TKorrinDBGrid::DataLayoutChanged();
    // Lowered before the queued call below, which reads only while it is down. FColumnOrigins can
    // keep its old value meanwhile: it is consulted only after ForeignKeys(), which resets it when
    // it loads.
    FForeignKeysInitialized = false;
    FForeignKeys.clear();
    InitView();
    // Painting never runs a statement: the keys are read once the layout change is over.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Two layout changes in a row queue two calls; the first reads the keys and the second
            // finds the flag set. The repaint is needed because cells painted before the read were
            // drawn without counting foreign keys.
            if (!FForeignKeysInitialized) {
                ForeignKeys();
                View()->viewport()->update();
            }
        },
        Qt::QueuedConnection);
}

void TSQLiteDBGrid::InitView()
{
    // The base's display options carry the alignment and edit-button questions to the model.
    TKorrinDBGrid::InitView();
}

Qt::Alignment TSQLiteDBGrid::CellAlignment(TField *AField)
{
    Qt::Alignment horizontal = Qt::AlignLeft;
    switch (FHorzAlignment) {
    case TKorrinHorzAlignment::taLeftJustify:
        break;
    case TKorrinHorzAlignment::taRightJustify:
        horizontal = Qt::AlignRight;
        break;
    case TKorrinHorzAlignment::taCenter:
        horizontal = Qt::AlignHCenter;
        break;
    case TKorrinHorzAlignment::taDefault:
        horizontal = FieldTypes::IsNumericFieldType(AField->DataType()) ? Qt::AlignRight : Qt::AlignLeft;
        break;
    }
    // taVCenter and taVDefault both keep this value; only top and bottom change it.
    Qt::Alignment vertical = Qt::AlignVCenter;
    if (FVertAlignment == TKorrinVertAlignment::taTopJustify) {
        vertical = Qt::AlignTop;
    } else if (FVertAlignment == TKorrinVertAlignment::taBottomJustify) {
        vertical = Qt::AlignBottom;
    }
    return horizontal | vertical;
}

// Null without a data source, without a dataset, or when the dataset is of another class, so
// callers test the result.
TDLSQLDataSet *TSQLiteDBGrid::SQLDataSet() const
{
    return DataSource() ? qobject_cast<TDLSQLDataSet *>(DataSource()->DataSet()) : nullptr;
}

bool TSQLiteDBGrid::SourceTable(QString &ASchema, QString &ATable) const
{
    TDLSQLDataSet *dataSet = SQLDataSet();
    // A join of two tables has two records and is refused, as a column could then belong to
    // either. On this return the output parameters are left untouched.
    if (!dataSet || !dataSet->Active() || dataSet->TableInfoRecs().size() != 1) {
        return false;
    }
    const TTableInfoRec &table = dataSet->TableInfoRecs().front();
    ASchema = SchemaName(UnquoteIdentifier(table.DatabaseName));
    ATable = UnquoteIdentifier(table.TableName);
    return !ATable.isEmpty();
}

void TSQLiteDBGrid::LoadForeignKeys()
{
    FForeignKeys.clear();
    FColumnOrigins.reset();
    QString schema;
    QString table;
    TDLSQLDataSet *dataSet = SQLDataSet();
    // SourceTable succeeds only with a dataset present, so it must stay first: the tests after it
    // use dataSet without checking it for null.
    if (!SourceTable(schema, table) || !dataSet->Database() || !dataSet->Database()->Connected()) {
        return;
    }
    TDLSQLiteDatabase *database = dataSet->Database();
    const QString qualifiedSchema = QuoteIdentifierAlways(schema) + QLatin1Char('.');
    // Every run of a SQL tab lays its grid out again: the origins and the keys are
    // asked of the library once per schema version.
    const TDLSQLiteDatabase::TStructureScope structure(database);
    const QString sql = dataSet->CurrentSQL();
    // The statement is part of this key because origins depend on it: "select a from t" and
    // "select b as a from t" share a table but not their origins. The foreign keys below depend on
    // the table alone, so their key leaves the statement out.
    FColumnOrigins = database->StructureAnswer<std::optional<QStringList>>(
        QStringLiteral("column origins|") + qualifiedSchema + QuoteIdentifierAlways(table) + u'|' + sql,
        [&] { return ColumnOrigins(*database, sql, schema, table); });
    FForeignKeys = database->StructureAnswer<std::vector<TForeignKeyData>>(
        QStringLiteral("foreign keys|") + qualifiedSchema + QuoteIdentifierAlways(table), [&] {
            std::vector<TForeignKeyData> found;
            IRecordSetPtr keys = database->GetRecordSet(QStringLiteral("pragma ") + qualifiedSchema +
                                                        QStringLiteral("foreign_key_list(") +
                                                        QuoteIdentifierAlways(table) + QLatin1Char(')'));
            std::map<int, TForeignKeyData> byId;
            for (int i = 0; i < keys->GetRecordCount(); ++i) {
                TForeignKeyData &key = byId[keys->GetValueByName(i, QStringLiteral("id")).toInt()];
                key.ParentTable = keys->GetValueByName(i, QStringLiteral("table"));
                key.ChildColumns << keys->GetValueByName(i, QStringLiteral("from"));
                key.ParentColumns << keys->GetValueByName(i, QStringLiteral("to"));
            }
            for (auto &[id, key] : byId) {
                (void)id;
                // A key written without its parent's columns refers to the parent's primary key.
                if (key.ParentColumns.join(QString()).isEmpty()) {
                    // The list holds a blank for each child column at this point, two for a
                    // two-column key. They are removed so that the names added below line up with
                    // ChildColumns from the first position.
                    key.ParentColumns.clear();
                    IRecordSetPtr columns = database->GetRecordSet(
                        QStringLiteral("pragma ") + qualifiedSchema + QStringLiteral("table_info(") +
                        QuoteIdentifierAlways(key.ParentTable) + QLatin1Char(')'));
                    // The pk value is the column's place in the primary key counted from 1, and 0
                    // for a column outside it. Sorting by it gives key order, not table order: for
                    // a table (a, b) with primary key (b, a) the result is b, a. If no column
                    // qualifies, ParentColumns stays empty and the key is passed over by
                    // SingleColumnForeignKey.
                    std::map<int, QString> primary;
                    for (int i = 0; i < columns->GetRecordCount(); ++i) {
                        if (const int pk = columns->GetValueByName(i, QStringLiteral("pk")).toInt(); pk > 0) {
                            primary[pk] = columns->GetValueByName(i, QStringLiteral("name"));
                        }
                    }
                    for (const auto &[position, name] : primary) {
                        (void)position;
                        key.ParentColumns << name;
                    }
                }
                found.push_back(std::move(key));
            }
            return found;
        });
}

const std::vector<TForeignKeyData> &TSQLiteDBGrid::ForeignKeys()
{
    if (!FForeignKeysInitialized) {
        // Set also when reading fails: the grid does not ask again until its layout changes.
        FForeignKeysInitialized = true;
        // No error leaves this method, since the queued call in DataLayoutChanged has no caller to
        // receive it. The origins are dropped as well, because LoadForeignKeys sets them before
        // the keys and may stop between the two.
        try {
            LoadForeignKeys();
        } catch (...) {
            FForeignKeys.clear();
            FColumnOrigins.reset();
        }
    }
    return FForeignKeys;
}

const TForeignKeyData *TSQLiteDBGrid::SingleColumnForeignKey(TField *AField, bool ARead)
{
    TDLSQLDataSet *dataSet = SQLDataSet();
    // The ARead test has to come before ForeignKeys(), which would otherwise start a read during
    // painting.
    if (!AField || !dataSet || (!ARead && !FForeignKeysInitialized) || ForeignKeys().empty()) {
        return nullptr;
    }
    // The field is named after its result column; the record's field name is the table's column.
    QString column;
    // TableIndex 0 is the grid's one table, as keys are loaded only when there is exactly one. For
    // "select dept as d from emp" the field d matches the final name d, and column becomes dept,
    // the name the key is listed under.
    for (const TFieldInfoRec &info : dataSet->FieldInfoRecs()) {
        if (!info.Hidden && info.TableIndex == 0 && SameIdentifier(info.FinalName, AField->FieldName())) {
            column = info.FieldName;
            break;
        }
    }
    if (column.isEmpty() || !SameIdentifier(GetFieldOriginName(AField), column)) {
        return nullptr;
    }
    // The origins are listed by result position, so the field's index is looked up first. An index
    // of -1 or one past the list counts as no match, as does the blank entry of an expression.
    if (FColumnOrigins) {
        const int index = dataSet->FieldDefs().IndexOf(AField->FieldName());
        if (index < 0 || index >= FColumnOrigins->size() || !SameIdentifier(FColumnOrigins->at(index), column)) {
            return nullptr;
        }
    }
    // With several keys on the same column the one with the lowest id is returned. The pointer
    // leads into FForeignKeys and holds only until the next layout change clears that list.
    for (const TForeignKeyData &key : FForeignKeys) {
        if (key.ChildColumns.size() == 1 && key.ParentColumns.size() == 1 &&
            SameIdentifier(key.ChildColumns.front(), column)) {
            return &key;
        }
    }
    return nullptr;
}

bool TSQLiteDBGrid::HasCellEditor(TField *AField, bool ARead)
{
    TDataSet *dataSet = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!AField || !dataSet || !dataSet->Active()) {
        return false;
    }
    const TFieldType type = AField->DataType();
    // A read-only grid shows its texts in the text editor, read-only, whatever its dataset allows.
    if (ReadOnly()) {
        return IsTextField(type);
    }
    if (!dataSet->CanModify()) {
        return false;
    }
    // The key test stands last because with ARead it may query the database; a text, BLOB or
    // numeric field is settled before it.
    return IsTextField(type) || IsBlobField(type) || TfrmCalcView::IsNumericField(AField) ||
           SingleColumnForeignKey(AField, ARead) != nullptr;
}

bool TSQLiteDBGrid::NeedsEditButton(int AColumn)
{
    TField *field = Model()->ColumnField(AColumn);
    // Unlike HasEditButton, this looks neither at ShowEditButtons nor at whether the dataset can
    // be modified, and a plain text or BLOB column does not count.
    return field && (SingleColumnForeignKey(field, false) != nullptr || TfrmCalcView::IsNumericField(field));
}

bool TSQLiteDBGrid::HasEditButton(int AColumn)
{
    return FShowEditButtons && HasCellEditor(Model()->ColumnField(AColumn), false);
}

TSQLiteDBGrid::TCellEditKind TSQLiteDBGrid::EditKindOf(TField *AField, int &AJsonStorage)
{
    AJsonStorage = 0;
    TDLSQLDataSet *sqlData = SQLDataSet();
    TDataSet *dataSet = AField ? AField->DataSet() : nullptr;
    if (!dataSet) {
        return TCellEditKind::ckNone;
    }
    // Tested before the data type, so an integer column that refers to a parent table opens the
    // lookup and not the number editor.
    if (SingleColumnForeignKey(AField)) {
        return TCellEditKind::ckForeignKey;
    }
    const bool inserting = dataSet->State() == TDataSetState::dsInsert;
    const auto isJson = [&] {
        auto *rows = qobject_cast<TDLDataSet *>(dataSet);
        // A value that is only partly loaded is not examined as JSON, since a cut-off text could
        // not be judged. A text field in that state is therefore edited as plain text; a BLOB has
        // its full value requested before this runs.
        if (AField->IsNull() || !sqlData || !sqlData->Database() ||
            (!inserting && rows && !rows->HasFullData(AField))) {
            return false;
        }
        TJsonFieldStorage storage = TJsonFieldStorage::jfText;
        if (!TfrmJsonView::DetectStorage(AField, sqlData->Database(), storage)) {
            return false;
        }
        // Handed out as an int, which EditField casts back to TJsonFieldStorage for the JSON
        // editor.
        AJsonStorage = int(storage);
        return true;
    };
    const TFieldType type = AField->DataType();
    if (IsTextField(type)) {
        return isJson() ? TCellEditKind::ckJson : TCellEditKind::ckText;
    }
    if (TfrmCalcView::IsNumericField(AField)) {
        return TCellEditKind::ckNumber;
    }
    if (type == TFieldType::ftGraphic) {
        return TCellEditKind::ckImage;
    }
    if (type == TFieldType::ftBlob) {
        if (!inserting) {
            if (auto *rows = qobject_cast<TDLDataSet *>(dataSet)) {
                rows->RequestFullData(AField);
            }
        }
        // The image test comes before the JSON test, and the hex editor takes what neither
        // recognises, a null value included.
        if (!AField->IsNull() && ImageTools().IsSupportedImage(AField)) {
            return TCellEditKind::ckImage;
        }
        return isJson() ? TCellEditKind::ckJson : TCellEditKind::ckHex;
    }
    return TCellEditKind::ckNone;
}

void TSQLiteDBGrid::EditField(TField *AField)
{
    if (AField != nullptr && ReadOnly()) {
        if (IsTextField(AField->DataType())) {
            TfrmMemoView::ViewText(AField->DisplayName(), AField->AsString());
        }
        return;
    }
    int storage = 0;
    // A null field gets past the read-only branch and ends here as ckNone, so nothing opens.
    switch (EditKindOf(AField, storage)) {
    case TCellEditKind::ckForeignKey:
        // EditKindOf has just found this key and the list is still cached, so the second search
        // finds it again and the result can be dereferenced.
        LookupForeignKey(AField, *SingleColumnForeignKey(AField));
        break;
    case TCellEditKind::ckText:
        TfrmMemoView::EditText(AField);
        break;
    case TCellEditKind::ckJson:
        // ckJson is returned only when the SQL dataset and its database are both present, which is
        // why neither is tested here.
        TfrmJsonView::EditJson(AField, SQLDataSet()->Database(), TJsonFieldStorage(storage));
        break;
    case TCellEditKind::ckNumber:
        TfrmCalcView::EditNumber(AField);
        break;
    case TCellEditKind::ckImage:
        TfrmImageView::EditImage(AField);
        break;
    case TCellEditKind::ckHex:
        TfrmBlobView::EditBlob(AField);
        break;
    case TCellEditKind::ckNone:
        break;
    }
}

void TSQLiteDBGrid::EditButtonClicked(TField *AField)
{
    // The filter row has values to type, not cells to edit.
    if (!IsFilterRowFocused()) {
        EditField(AField);
    }
}

void TSQLiteDBGrid::LookupForeignKey(TField *AField, const TForeignKeyData &AKey)
{
    QString schema;
    QString table;
    TDLSQLDataSet *dataSet = SQLDataSet();
    if (!SourceTable(schema, table) || !dataSet) {
        return;
    }
    // Copies: the dialog's run may lay the grid out again, which reads the keys anew.
    const QString parentTable = AKey.ParentTable;
    // AKey must have a parent column, since front() needs a non-empty list; SingleColumnForeignKey
    // returns only keys with exactly one.
    const QString parentColumn = AKey.ParentColumns.front();
    Variant value = AField->AsVariant();
    if (TfrmTableValueSelector::SelectTableValue(dataSet->Database(), schema, parentTable, value, parentColumn)) {
        // Edit mode is entered only after the selector returns true, so otherwise the dataset's
        // state and the field stay as they were.
        dataSet->Edit();
        AField->SetAsVariant(value);
    }
}

void TSQLiteDBGrid::UseMainDataPopupMenu()
{
    const auto popup = TryGetService<ITessalyMainDataPopup>();
    if (!popup || !popup->GetMainDataPopupMenu()) {
        return;
    }
    // Qt emits customContextMenuRequested only under this policy. It is set after the test above,
    // so a grid without the main menu keeps its former right-click behaviour.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [popup] { popup->PopupMainDataMenu(); });
}
