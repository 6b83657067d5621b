// SPDX-License-Identifier: GPL-3.0-or-later
// The cell-editor and grid commands: they act on the current grid, its dataset
// and the current field.
#include "shell/window/Tessaly.MainViewModel.h"

#include "shell/tools/Tessaly.GridTools.h"
#include "shell/tools/Tessaly.Tools.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sqlite/DataSetFieldRebuild.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "sqlite/Korrin.SQLite3.Table.h"
#include "dataset/FieldTypes.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.RecData.h"
#include "ui/Korrin.Localization.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/dialogs/Korrin.UI.MapFields.Intf.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/grid/DBGridFilter.h"
#include "ui/grid/DBGridModel.h"
#include "ui/grid/Korrin.DBGrid.h"

#include <QPointer>

#include <utility>

namespace {

// Takes the window's own row hooks (AfterPost, AfterScroll, AfterCancel: the status
// follows the rows) off a dataset for a block and puts them back however it ends, so that a
// paste into a plain table takes the one-INSERT way. The paste reads the rows
// again at its end, and AfterRefresh, left on, brings the status along.
class TRowHooksOffScope {
public:
    // A null dataset makes the whole scope a no-op. Otherwise each exchange moves the hook out and
    // leaves an empty one behind in the same step, so the dataset has nothing to call until the
    // destructor runs.
    explicit TRowHooksOffScope(TDataSet *ADataSet) : FDataSet(ADataSet)
    {
        if (FDataSet) {
            FAfterPost = std::exchange(FDataSet->AfterPost, nullptr);
            FAfterScroll = std::exchange(FDataSet->AfterScroll, nullptr);
            FAfterCancel = std::exchange(FDataSet->AfterCancel, nullptr);
        }
    }
    ~TRowHooksOffScope()
    {
        // Whatever was assigned to these three hooks during the block is overwritten here by the
        // saved ones.
        if (FDataSet) {
            FDataSet->AfterPost = std::move(FAfterPost);
            FDataSet->AfterScroll = std::move(FAfterScroll);
            FDataSet->AfterCancel = std::move(FAfterCancel);
        }
    }
    TRowHooksOffScope(const TRowHooksOffScope &) = delete;
    TRowHooksOffScope &operator=(const TRowHooksOffScope &) = delete;

private:
    // A QPointer turns null when the dataset is destroyed, so if that happens inside the block the
    // destructor skips the restore instead of writing to freed memory.
    QPointer<TDataSet> FDataSet;
    TDataSetNotifyEvent FAfterPost;
    TDataSetNotifyEvent FAfterScroll;
    TDataSetNotifyEvent FAfterCancel;
};

// qobject_cast gives null for a null widget and for one of another class, so callers can pass
// CurrentGrid() straight in and test only the result.
TKorrinDBGridDX *AsGrid(QWidget *AWidget)
{
    return qobject_cast<TKorrinDBGridDX *>(AWidget);
}

// Null when there is no grid, no data source or no dataset behind it, so the result can be
// compared with a dataset without checking the grid first.
TDataSet *GridDataSet(const TKorrinDBGridDX *AGrid)
{
    return AGrid && AGrid->DataSource() ? AGrid->DataSource()->DataSet() : nullptr;
}

// Gives a database only when it is connected. A null dataset, one that is not a TDLSQLDataSet and
// a closed connection all end as null, and some callers then fall back to CurrentConnection().
TDLSQLiteDatabase *ConnectionOf(TDataSet *ADataSet)
{
    auto *sqlData = qobject_cast<TDLSQLDataSet *>(ADataSet);
    TDLSQLiteDatabase *database = sqlData ? sqlData->Database() : nullptr;
    return database && database->Connected() ? database : nullptr;
}

// The editors' service when it has the editor of AKind (the grid's double click comes here too).
std::shared_ptr<ICellEditors> EditorsWith(ICellEditors::TEditorKind AKind)
{
    auto editors = TryGetService<ICellEditors>();
    return editors && editors->HasEditor(AKind) ? editors : nullptr;
}

} // namespace

// --- Search in the grid ---------------------------------------------------------

bool TTessalyMainViewModel::GridSearchApplies() const
{
    TDataSet *dataSet = CurrentDataSet();
    TKorrinDBGridDX *grid = AsGrid(CurrentGrid());
    // The last test also covers a missing grid: GridDataSet then gives null, which can't equal the
    // dataset already found non-null.
    return FDataSearch && dataSet && dataSet->Active() && !dataSet->IsEmpty() && GridDataSet(grid) == dataSet;
}

// --- Cell editors ----------------------------------------------------------------

void TTessalyMainViewModel::CellRecordEditor(QObject *)
{
    auto editors = EditorsWith(ICellEditors::TEditorKind::ekRecord);
    // A current field is required even though the editor is given the whole dataset.
    if (editors && CurrentField() && CurrentDataSet()) {
        editors->EditRecord(CurrentDataSet());
    }
}

void TTessalyMainViewModel::GridDblClick(QObject *ASender)
{
    auto *grid = qobject_cast<TKorrinDBGridDX *>(ASender);
    // Only a focused filter row holds the editor back. A sender that is not a TKorrinDBGridDX
    // casts to null and still opens it.
    if (FDblClickOpensRecordEditor && !(grid && grid->IsFilterRowFocused())) {
        CellRecordEditor(ASender);
    }
}

void TTessalyMainViewModel::CellTextEditor(QObject *)
{
    auto editors = EditorsWith(ICellEditors::TEditorKind::ekText);
    if (editors && CurrentField()) {
        editors->EditText(CurrentField());
    }
}

void TTessalyMainViewModel::CellJsonEditor(QObject *)
{
    auto editors = EditorsWith(ICellEditors::TEditorKind::ekJson);
    TField *field = CurrentField();
    if (!editors || !field || !CurrentConnection()) {
        return;
    }
    int storage = 0;
    // The check has to run before EditJson, because storage starts at 0 and goes through
    // CanEditJson before the editor receives it.
    if (editors->CanEditJson(field, storage)) {
        editors->EditJson(field, storage);
    } else {
        MessageDlg(QStringLiteral("This BLOB is not JSON, so the JSON editor has nothing to show.\r\n\r\nTo put JSON "
                                  "here, set the cell to null first -- the editor then opens empty."),
                   TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
    }
}

void TTessalyMainViewModel::CellNumericEditor(QObject *)
{
    auto editors = EditorsWith(ICellEditors::TEditorKind::ekNumber);
    TField *field = CurrentField();
    // A read-only number (the row id) opens read-only, as the text editor does, rather than doing nothing.
    if (editors && field &&
        (editors->IsNumericField(field) || (field->ReadOnly() && FieldTypes::IsNumericFieldType(field->DataType())))) {
        editors->EditNumber(field);
    }
}

void TTessalyMainViewModel::CellValueInspector(QObject *)
{
    auto editors = EditorsWith(ICellEditors::TEditorKind::ekInspector);
    TDLSQLiteDatabase *database = CurrentConnection();
    if (editors && CurrentField() && database) {
        editors->Inspect(CurrentField(), database);
    }
}

void TTessalyMainViewModel::CellImageEditor(QObject *)
{
    auto editors = EditorsWith(ICellEditors::TEditorKind::ekImage);
    if (editors && CurrentField()) {
        editors->EditImage(CurrentField());
    }
}

void TTessalyMainViewModel::CellHexEditor(QObject *)
{
    auto editors = EditorsWith(ICellEditors::TEditorKind::ekHex);
    if (editors && CurrentField()) {
        editors->EditBlob(CurrentField());
    }
}

// --- Grid ----------------------------------------------------------------------

void TTessalyMainViewModel::GridToggleCellSelect(QObject *)
{
    // Set before Notify, so that whoever reacts to "CellSelect" finds the new state.
    SetCellSelect(!FCellSelect);
    Notify("CellSelect");
}

Variant TTessalyMainViewModel::CellValueOfText(const QString &AText)
{
    Variant value;
    TextToVariant(AText, value);
    return value;
}

void TTessalyMainViewModel::GridSetCellsToValue(QObject *)
{
    auto dialog = TryGetService<IInputQueryDialog>();
    if (!dialog || !CurrentGrid()) {
        return;
    }
    const QString last = FSettings->GetValues(QStringLiteral("LastSetCellValue"));
    QString text = last;
    // text starts as the last value and comes back as what was typed. Cancelling returns before
    // the setting is written, so the earlier value stays on offer.
    if (!dialog->InputQuery(Localize(QStringLiteral("Set cells to the same value")),
                            Localize(QStringLiteral("Enter the value to set the cells to")) + QLatin1Char(':'), text,
                            last, true, false, true)) {
        return;
    }
    // Kept first, so that a value the database refused is offered again.
    FSettings->SetValues(QStringLiteral("LastSetCellValue"), text);
    TDataSet *dataSet = GridDataSet(AsGrid(CurrentGrid()));
    // The grid may show a dataset of another connection than the current one, so its own
    // connection is preferred. CurrentConnection() serves only when the dataset has no connected
    // database.
    TDLSQLiteDatabase *database = ConnectionOf(dataSet);
    ::SetSelectedCellsValue(CurrentGrid(), database ? database : CurrentConnection(), CellValueOfText(text));
}

void TTessalyMainViewModel::GridSetCellsToNull(QObject *)
{
    // The connection is chosen as in GridSetCellsToValue, but nothing is asked and
    // LastSetCellValue is left alone, so the next prompt still offers the earlier text.
    TDataSet *dataSet = GridDataSet(AsGrid(CurrentGrid()));
    TDLSQLiteDatabase *database = ConnectionOf(dataSet);
    ::SetSelectedCellsValue(CurrentGrid(), database ? database : CurrentConnection(), Variant::Null());
}

void TTessalyMainViewModel::GridDeleteSelectedRows(QObject *)
{
    auto *grid = qobject_cast<TKorrinDBGrid *>(CurrentGrid());
    if (grid && grid->View()) {
        grid->PromptDeleteSelectedRows();
    }
}

void TTessalyMainViewModel::GridCopyRecords(QObject *)
{
    if (auto *grid = qobject_cast<TKorrinDBGrid *>(CurrentGrid())) {
        grid->CopySelection();
    }
}

// Called back by the grid during a paste, once GridPasteRecords has installed it. A refused
// mapping empties both lists, so no half-made pairing reaches the caller.
void TTessalyMainViewModel::GridMapFields(QObject *, TDataSet *ASource, TDataSet *ADest, QStringList &ASourceFields,
                                          QStringList &ADestFields, const QString &APrompt)
{
    auto mapFields = TryGetService<IMapFields>();
    if (!mapFields) {
        return;
    }
    // The destination fields go before the source fields here, the reverse of this handler's own
    // parameter order. Swapping them would still compile, as both are string lists.
    if (!mapFields->DataMapFields(ASource, ADest, APrompt, ADestFields, ASourceFields)) {
        ASourceFields.clear();
        ADestFields.clear();
    }
}

void TTessalyMainViewModel::GridPasteRecords(QObject *)
{
    auto *grid = qobject_cast<TKorrinDBGrid *>(CurrentGrid());
    if (!grid) {
        return;
    }
    // The service is looked up at each paste, and the same flag decides both whether the handler
    // is installed and whether PasteData is told to map.
    const bool mapFields = TryGetService<IMapFields>() != nullptr;
    if (mapFields) {
        grid->SetOnMapFields(TMapFieldsEvent(this, &TTessalyMainViewModel::GridMapFields));
    }
    // Only the hooks this window put on its current dataset; others stay.
    TDataSet *dataSet = GridDataSet(grid);
    // This must stay a named local: it lives until the function returns, so the hooks are still
    // off while PasteData runs.
    TRowHooksOffScope hooks(dataSet && dataSet == CurrentDataSet() ? dataSet : nullptr);
    grid->PasteData(0, mapFields);
}

void TTessalyMainViewModel::GridCloneRecord(QObject *)
{
    auto *dataSet = qobject_cast<TDLSQLDataSet *>(GridDataSet(AsGrid(CurrentGrid())));
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty()) {
        return;
    }
    // The row id (or the column that is its alias) of the first table read gets a new value.
    QStringList skipped;
    TDLSQLiteDatabase *database = ConnectionOf(dataSet);
    QString table;
    // A table dataset knows its name. For a query the first table named in the SQL is taken, so in
    // a join only that table's row id is left out and the other tables' columns are copied.
    if (auto *tableData = qobject_cast<TDLTable *>(dataSet)) {
        table = tableData->TableName();
    } else if (!dataSet->SQLStr().trimmed().isEmpty()) {
        table = TSQLiteParser::GetParser(dataSet->SQLStr())->GetFirstTableName();
    }
    // Without a connection or a table name, skipped stays empty and no column is held back as a
    // key.
    if (database && !table.isEmpty()) {
        QString schema, name;
        SplitObjectName(table, schema, name);
        database->GetRowIDFields(table, skipped);
        const QString key = database->IntegerPrimaryKeyColumn(schema, name);
        // In SQLite an INTEGER PRIMARY KEY column is the row id under another name. Copied, it
        // would give the new row the key of the old one, and the insert would fail as a duplicate.
        // A name listed twice does no harm, since the list is only searched.
        if (!key.isEmpty()) {
            skipped.append(key);
        }
    }
    // Each value as the database holds it (storage class and bytes), not as its field reads it:
    // a field's type would round a large NUMERIC or cut a REAL an INTEGER column holds.
    struct TValue {
        QString Name;
        Variant Value;
        // True when Value came from StoredValue and may go back through SetStoredValue. False
        // means it is the field's own reading.
        bool Stored = false;
    };
    // The values are gathered before Insert, because afterwards the fields belong to the new,
    // blank record and the source row can no longer be read through them.
    std::vector<TValue> values;
    for (int i = 0; i < dataSet->Fields().Count(); ++i) {
        TField *field = dataSet->Fields().Field(i);
        // The comparison ignores case because SQLite column names do: a key reported as "ID" must
        // also hold back a field called "id".
        if (field->FieldKind() == TFieldKind::fkData && !field->ReadOnly() && !IsRecNoField(field) &&
            !skipped.contains(field->FieldName(), Qt::CaseInsensitive)) {
            TValue value{field->FieldName(), {}, false};
            value.Stored = dataSet->StoredValue(field, value.Value);
            if (!value.Stored) {
                value.Value = field->GetAsVariant();
            }
            values.push_back(std::move(value));
        }
    }
    // The new record is filled but not posted here, so it is left in insert state.
    dataSet->Insert();
    for (const TValue &value : values) {
        // SetStoredValue is tried only for a value that was read as stored. If it succeeds,
        // SetValue is skipped; if it refuses, or the value was not stored, SetValue writes it
        // through the field.
        if (TField *field = dataSet->FindField(value.Name);
            field && !(value.Stored && dataSet->SetStoredValue(field, value.Value))) {
            field->SetValue(value.Value);
        }
    }
}

void TTessalyMainViewModel::GridCustomFormat(QObject *)
{
    if (TKorrinDBGridDX *grid = AsGrid(CurrentGrid())) {
        grid->ShowCustomFormatDialog();
    }
}

// For a query the name is given only when exactly one distinct table is read. Names a and a shrink
// to one and give a; a and b remain two and give an empty string, as there is no single table to
// write to. The duplicate check is case-sensitive, so A and a count as two.
QString TTessalyMainViewModel::TableNameOf(TDataSet *ADataSet)
{
    if (auto *table = qobject_cast<TDLTable *>(ADataSet)) {
        return table->TableName();
    }
    auto *sqlData = qobject_cast<TDLSQLDataSet *>(ADataSet);
    if (!sqlData || sqlData->SQLStr().trimmed().isEmpty()) {
        return {};
    }
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(sqlData->SQLStr());
    QStringList tables;
    parser->GetTableNames(tables);
    tables.removeDuplicates();
    if (tables.size() != 1) {
        return {};
    }
    // Quoted part by part, as the table's own dataset names it: a bare name
    // would lose its schema and mistake [x] for x.
    QString schema, name;
    SplitObjectName(tables.first(), schema, name);
    return Identifiers::MakeRawObjectName(UnquoteIdentifier(schema), UnquoteIdentifier(name));
}

void TTessalyMainViewModel::GridGenerateRandomData(QObject *)
{
    auto generator = TryGetService<IRandomDataGenerator>();
    TDataSet *dataSet = CurrentDataSet();
    if (!generator || !dataSet || !dataSet->Active() || !dataSet->CanModify()) {
        return;
    }
    TDLSQLiteDatabase *database = ConnectionOf(dataSet);
    if (!database) {
        database = CurrentConnection();
    }
    bool ok = false;
    int count = FSettings->GetValues(QStringLiteral("RandomRecordCount")).toInt(&ok);
    // A missing or non-numeric setting leaves ok false and gives 100. Testing ok instead of the
    // number keeps a stored 0 as a real choice.
    if (!ok) {
        count = 100;
    }
    const bool modified =
        generator->GenerateRandomData(FSettings->ApplicationFont(), TableNameOf(dataSet), database, count);
    // The count is saved whether or not rows were added; only the refresh depends on that.
    FSettings->SetValues(QStringLiteral("RandomRecordCount"), QString::number(count));
    if (modified) {
        dataSet->Refresh();
    }
}

// Rebuilding the fields replaces the grid's columns, so the order matters: save the filter texts,
// build the lists of names, ask, rebuild, remember the choice, then type the filters again.
// Cancelling the dialog leaves the dataset as it was.
void TTessalyMainViewModel::GridSelectColumns(QObject *)
{
    auto *dataSet = qobject_cast<TDLSQLDataSet *>(CurrentDataSet());
    auto dialog = TryGetService<ISelectFieldsDialog>();
    TDLSQLiteDatabase *database = ConnectionOf(dataSet);
    if (!dialog || !dataSet || !database || !dataSet->Active() || dataSet->FieldDefs().Count() == 0) {
        return;
    }
    // The filter row's texts by column name, to be typed again over the new columns.
    TKorrinDBGridDX *grid = AsGrid(CurrentGrid());
    if (GridDataSet(grid) != dataSet) {
        // A grid that shows another dataset is dropped, which turns off both the saving and the
        // restoring of filter texts below.
        grid = nullptr;
    }
    QList<QPair<QString, QString>> filters;
    if (grid && grid->FilterRow()) {
        for (int i = 0; i < grid->FilterRow()->CellCount(); ++i) {
            // Filter cell i belongs to model column i. The text is kept by field name because that
            // index may mean another column after the rebuild.
            TField *field = grid->Model()->ColumnField(i);
            const QString text = grid->FilterRow()->Text(i);
            if (field && !text.isEmpty()) {
                filters.append({field->FieldName(), text});
            }
        }
    }

    auto *table = qobject_cast<TDLTable *>(dataSet);
    QStringList available, keys;
    if (table) {
        database->GetFieldNamesFromTable(table->TableName(), available);
        if (FSettings->ShowRowid()) {
            const QString rowID = database->GetRowIDFieldName(table->TableName());
            // The row id may already be among the columns under the same name, and must not be
            // offered twice.
            if (!rowID.isEmpty() && !available.contains(rowID, Qt::CaseInsensitive)) {
                available.prepend(rowID);
            }
        }
        // Skipping empty parts matters for a table without a key: an empty string gives no keys
        // instead of one blank name. For a query, keys stays empty.
        keys = database->GetKeyFieldNames(table->TableName()).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    } else {
        database->GetFieldNamesFromSQL(dataSet->SQLStr(), available);
    }
    // Copied before the record number is added, then given its own entry at the same place, so
    // both lists keep matching by index: the internal name in available sits opposite "RecNo" in
    // display.
    QStringList display = available;
    const QString recNo = QString::fromUtf16(RecNoFieldName);
    if (FSettings->ShowRecordNumbers()) {
        available.prepend(recNo);
        display.prepend(QStringLiteral("RecNo"));
    }
    QStringList chosen;
    for (int i = 0; i < dataSet->Fields().Count(); ++i) {
        TField *field = dataSet->Fields().Field(i);
        // The dialog opens with the columns now visible already chosen, and chosen holds the
        // user's answer afterwards.
        if (field->Visible()) {
            chosen.append(field->FieldName());
        }
    }
    if (!dialog->SelectFields(available, display, chosen, Localize(QStringLiteral("Select columns to display")))) {
        return;
    }
    // The record-number column is not a column of the table: it is asked for apart.
    const bool showRecNo = chosen.removeAll(recNo) > 0 || (chosen.isEmpty() && FSettings->ShowRecordNumbers());
    // By now chosen is free of the record number: RecNoFieldName and a have become just a, with
    // showRecNo true. An empty choice is passed as a null pointer instead of an empty list.
    CreateDataSetFields(dataSet, chosen.isEmpty() ? nullptr : &chosen, keys.join(QLatin1Char(';')), showRecNo);
    // Only a table's choice is remembered, under each alias whose metadata entry uses this
    // database. A query has no table name to store it by.
    if (table) {
        for (int i = 0; i < FMetadataList->Count(); ++i) {
            if (FMetadataList->Items(i)->Database() == database) {
                FSettings->ColumnsCache()->SetColumns(FMetadataList->Items(i)->AliasName(), table->TableName(), chosen);
            }
        }
    }
    if (grid && !filters.isEmpty()) {
        try {
            for (int i = 0; i < grid->FilterRow()->CellCount(); ++i) {
                TField *field = grid->Model()->ColumnField(i);
                // Texts of columns that are no longer shown find no match and are dropped.
                for (const auto &filter : filters) {
                    if (field && field->FieldName() == filter.first) {
                        grid->SetFilterRowText(i, filter.second);
                    }
                }
            }
            // Applied once, after all the texts are in, so the rows are not filtered by a
            // half-filled row.
            grid->ApplyFilterRow();
        } catch (...) {
            // An old text may fail on the new columns. The filter row is then emptied and
            // filtering switched off, and the error goes no further, so the column choice itself
            // stands.
            grid->FilterRow()->Clear();
            grid->SetFilterActive(false);
        }
    }
}
