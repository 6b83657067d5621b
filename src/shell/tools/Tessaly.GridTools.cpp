// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/tools/Tessaly.GridTools.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.RecData.h"
#include "dataset/Korrin.Data.StorageSettings.h"
#include "system/DateTime.h"
#include "ui/grid/DBGridModel.h"
#include "ui/grid/Korrin.DBGrid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <set>

namespace {

const char *const SetCellsSavepoint = "tessaly_set_cells";

TKorrinDBGridDX *AsGrid(QWidget *AWidget)
{
    return qobject_cast<TKorrinDBGridDX *>(AWidget);
}

TDataSet *GridDataSet(const TKorrinDBGridDX *AGrid)
{
    return AGrid && AGrid->DataSource() ? AGrid->DataSource()->DataSet() : nullptr;
}

// The field names of the selected columns (cell selection), else the grid's selected field.
QStringList SelectedColumnNames(TKorrinDBGridDX &AGrid)
{
    QStringList names;
    if (AGrid.CellSelect() && AGrid.View()) {
        std::set<int> columns;
        for (const QModelIndex &index : AGrid.View()->selectionModel()->selectedIndexes()) {
            columns.insert(index.column());
        }
        for (const int column : columns) {
            TField *field = AGrid.Model()->ColumnField(column);
            if (field && !IsRecNoField(field)) {
                names.append(field->FieldName());
            }
        }
    }
    if (names.isEmpty() && AGrid.SelectedField() && !IsRecNoField(AGrid.SelectedField())) {
        names.append(AGrid.SelectedField()->FieldName());
    }
    return names;
}

// The selected rows' bookmarks in row order; the current row when none is selected.
QList<TBookmark> SelectedBookmarks(TKorrinDBGridDX &AGrid, TDataSet &ADataSet)
{
    QList<TBookmark> bookmarks;
    auto *rows = qobject_cast<TDLDataSet *>(&ADataSet);
    if (rows) {
        for (const int row : AGrid.SelectedRows()) {
            const TBookmark bookmark = rows->GetBookmarkForRecNo(row + 1);
            if (!bookmark.isEmpty()) {
                bookmarks.append(bookmark);
            }
        }
    }
    if (bookmarks.isEmpty() && !ADataSet.IsEmpty()) {
        bookmarks.append(ADataSet.GetBookmark());
    }
    return bookmarks;
}

// Writes a typed value as the database will hold it: a number stays a number and
// bytes stay bytes whatever the column's type, as a paste writes them; a text in a
// date column is read as a date where it is one.
void SetCellValue(TDataSet &ADataSet, TField &AField, const Variant &AValue)
{
    if (AValue.IsNull()) {
        AField.Clear();
        return;
    }
    const TFieldType type = AField.DataType();
    if ((type == TFieldType::ftDate || type == TFieldType::ftTime || type == TFieldType::ftDateTime) &&
        AValue.Type() == TVarType::vtString) {
        TDateTime date = 0;
        const QString text = AValue.AsString();
        if (DateTime::TryISOTextToDateTime(text, date) ||
            (date = TextToDateTime(text, SQLiteStorageSettings()->NumTimeType)) != 0) {
            AField.SetAsDateTime(date);
            return;
        }
    }
    const Variant stored = AValue.Type() == TVarType::vtInt32 ? Variant(AValue.AsInt64()) : AValue;
    auto *rows = qobject_cast<TDLDataSet *>(&ADataSet);
    if (!rows || !rows->SetStoredValue(&AField, stored)) {
        AField.SetValue(AValue);
    }
}

} // namespace

TKorrinDBGridDX *GridOfActiveEditor()
{
    QWidget *focus = QApplication::focusWidget();
    if (!qobject_cast<QLineEdit *>(focus) && !qobject_cast<QTextEdit *>(focus) &&
        !qobject_cast<QPlainTextEdit *>(focus)) {
        return nullptr;
    }
    // A cell editor sits on an item view's viewport, maybe inside a container of
    // its own (a text with a button); the view must be a grid's.
    for (QWidget *widget = focus; widget && !widget->isWindow(); widget = widget->parentWidget()) {
        QWidget *parent = widget->parentWidget();
        auto *view = parent ? qobject_cast<QAbstractItemView *>(parent->parentWidget()) : nullptr;
        if (view && view->viewport() == parent) {
            for (QWidget *owner = view; owner; owner = owner->parentWidget()) {
                if (TKorrinDBGridDX *grid = AsGrid(owner)) {
                    return grid;
                }
            }
            return nullptr;
        }
    }
    return nullptr;
}

bool IsGridEditorActive()
{
    return GridOfActiveEditor() != nullptr;
}

void HoldActiveEditorValue(const std::function<bool(TDataSet *)> &AOf)
{
    TKorrinDBGridDX *grid = GridOfActiveEditor();
    if (grid && AOf(GridDataSet(grid))) {
        grid->HoldEditorValue();
    }
}

QList<TBookmark> GetSelectedBookmarks(QWidget *AGrid)
{
    TKorrinDBGridDX *grid = AsGrid(AGrid);
    TDataSet *dataSet = GridDataSet(grid);
    if (!grid || !grid->View() || !dataSet || !dataSet->Active()) {
        return {};
    }
    return SelectedBookmarks(*grid, *dataSet);
}

void GetSelectedColumnNames(QWidget *AGrid, QStringList &ANames)
{
    if (TKorrinDBGridDX *grid = AsGrid(AGrid)) {
        ANames.append(SelectedColumnNames(*grid));
    }
}

void SetSelectedCellsValue(QWidget *AGrid, TDLSQLiteDatabase *ADatabase, const Variant &AValue)
{
    TKorrinDBGridDX *grid = AsGrid(AGrid);
    TDataSet *dataSet = GridDataSet(grid);
    if (!grid || !grid->View() || !ADatabase || !dataSet || !dataSet->Active()) {
        return;
    }
    const QList<TBookmark> bookmarks = SelectedBookmarks(*grid, *dataSet);
    const QStringList names = SelectedColumnNames(*grid);
    if (bookmarks.isEmpty() || names.isEmpty()) {
        return;
    }
    const QString savepoint = QString::fromLatin1(SetCellsSavepoint);
    TDisabledControlsScope controls(*dataSet);
    ADatabase->Execute(QStringLiteral("savepoint ") + savepoint);
    try {
        for (const TBookmark &bookmark : bookmarks) {
            if (!dataSet->BookmarkValid(bookmark)) {
                continue;
            }
            dataSet->GotoBookmark(bookmark);
            dataSet->Edit();
            try {
                for (const QString &name : names) {
                    if (TField *field = dataSet->FindField(name)) {
                        SetCellValue(*dataSet, *field, AValue);
                    }
                }
                dataSet->Post();
            } catch (...) {
                dataSet->Cancel();
                throw;
            }
        }
        ADatabase->Execute(QStringLiteral("release savepoint ") + savepoint);
    } catch (...) {
        // Nothing stays changed and no savepoint is left behind; where the savepoint
        // began the transaction, releasing it ends that too. The grid then shows
        // what the file holds.
        try {
            if (ADatabase->InTransaction() && ADatabase->Savepoints().Names().contains(savepoint)) {
                ADatabase->Execute(QStringLiteral("rollback to savepoint ") + savepoint);
                ADatabase->Execute(QStringLiteral("release savepoint ") + savepoint);
            }
            dataSet->Refresh();
        } catch (...) {
        }
        throw;
    }
}
