// SPDX-License-Identifier: GPL-3.0-or-later
// The sheet row of a property that holds an object list (a table's columns,
// indexes, foreign keys, triggers): a grid of the items with a column per
// item property, edited in place or in a modal sheet of their own, and a
// column of buttons (Add, Insert, Delete, Modify, Move Up, Move Down, Copy,
// Paste) with a context menu of the same commands. Items copy to the
// clipboard under a format of the list's type and paste into any list of
// that type, in any window. Main thread.
#pragma once

#include "ui/grid/Korrin.DBGrid.DX.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TDataSource;
class TDLObjectDataSet;
class TKorrinObjectListBase;

// Edits a property whose value is an object list. A stateless singleton.
class TVclObjectListPropertyEditor : public TVclPropertyEditor {
public:
    QString ClassName() const override { return QStringLiteral("TVclObjectListPropertyEditor"); }
    bool HandlesProperty(const QMetaProperty &AProperty, TProperty *ADescription) const override;
    int GetHeightUnits(TProperty *) const override { return 11; }
    bool RequiresSeparators() const override { return true; }
    void AddPropertyEditor(const QMetaObject *AClass, const QString &APropertyName, TProperty *ADescription,
                           QObject *ARow, TObjectEditorHelper *AController) const override;
};

// The grid of the items; owns the items' view model. Owned by the sheet row.
class TKorrinListGrid : public TKorrinDBGridDX {
    Q_OBJECT
public:
    explicit TKorrinListGrid(QWidget *AOwner = nullptr);
    ~TKorrinListGrid() override;

    TObjectViewModel *ItemViewModel() const { return FItemViewModel.get(); }
    void SetItemViewModel(std::unique_ptr<TObjectViewModel> AValue);
    // Selects these rows (0-based) and makes the last of them current.
    void SelectRows(const std::vector<int> &ARows);
    // Runs for each column as the grid sets it up.
    std::function<void(int AColumn)> OnInitializeColumn;

protected:
    void InitColumn(int AColumn) override;
    // A double click opens the item's sheet, also on a cell that could be edited in place.
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    std::unique_ptr<TObjectViewModel> FItemViewModel;
};

// The row controller: commands, buttons and clipboard of one list row.
// Owned by the sheet controller; the grid and buttons belong to the row.
class TListPropertyHelper : public TPropertyEditorHelper {
    Q_OBJECT
public:
    enum TCommand { lcAdd, lcInsert, lcDelete, lcModify, lcMoveUp, lcMoveDown, lcCopy, lcPaste };
    Q_ENUM(TCommand)

    TListPropertyHelper(TObjectEditorHelper *AController, const QString &APropertyName, TProperty *ADescription);
    ~TListPropertyHelper() override;

    TKorrinListGrid *Grid() const { return FGrid; }
    TDLObjectDataSet *DataSet() const { return FDataSet.get(); }
    TKorrinButton *Button(TCommand ACommand) const { return FButtons[std::size_t(ACommand)]; }
    QWidget *ButtonPanel() const { return FPanel; }
    QMenu *PopupMenu() const { return FPopupMenu; }
    QString ClipboardFormatName() const { return FFormatName; }
    // What the clipboard holds was last seen to include the list's format.
    bool ClipboardHasList() const { return FClipboardHasList; }
    bool ReadOnly() const { return FReadOnly; }

    // Builds the grid, the buttons and the menu in ARow.
    void Build(QObject *ARow, const QString &AFormatName);
    // The rows the commands act on: the selected ones, else the current one (0-based, ascending).
    std::vector<int> SelectedIndexes() const;
    void UpdateButtons();

    // The commands.
    void Add();
    void Insert();
    void Delete();
    void Modify();
    void MoveUp();
    void MoveDown();
    void Copy();
    void Paste();

    // Edits an item modally; true when confirmed. The object editor's sheet by default.
    std::function<bool(QObject *AItem, const TObjectEditorContextRef &AContext)> OnEditObject;
    // Asks before Delete deletes; the grid's question by default.
    std::function<bool(int ACount)> OnConfirmDelete;

protected:
    void AttachSource() override;
    void DetachSource() override;

private:
    void ButtonClick(QObject *Sender);
    void GridDblClick(QObject *Sender);
    void GridKeyDown(QObject *Sender, int &Key, int Shift);
    void FieldChange(TField *AField);
    void InitializeColumn(int AColumn);
    void AddOrInsert(bool AAppend);
    void MoveRows(bool AUp);
    bool EditItem(QObject *AItem);
    // The sheet's messages and buttons read again (a new item came or went from the checks).
    void RefreshChecks();
    void ClipboardChanged();
    void QueueUpdateButtons();
    void RunGuarded(TCommand ACommand);
    TKorrinObjectListBase *List() const;

    QPointer<TKorrinListGrid> FGrid;
    QPointer<QObject> FUISettings; // the source of the grid's ImmediateEditor, while bound
    QPointer<QWidget> FPanel;
    QPointer<QMenu> FPopupMenu;
    std::vector<QPointer<TKorrinButton>> FButtons;
    std::vector<QPointer<QAction>> FMenuItems;
    std::unique_ptr<TDataSource> FDataSource;
    std::unique_ptr<TDLObjectDataSet> FDataSet;
    TObjectEditorContextRef FContext;
    QPointer<TObjectEditorHelper> FController;
    QString FFormatName;
    bool FAllowCopyPaste = false;
    bool FSortable = false;
    bool FReadOnly = false;
    bool FPasting = false;
    bool FClipboardHasList = false;
    bool FUpdateQueued = false;
};
