// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.ObjectListProp.Generic.h"

#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/binding/Reflection.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/grid/DBGridDelegates.h"
#include "ui/grid/DBGridModel.h"
#include "ui/images/ImageResources.h"
#include "ui/objecteditor/Korrin.ObjectDataSet.Generic.h"
#include "ui/objecteditor/Korrin.ObjectEditor.PickListProp.h"
#include "ui/objecteditor/ObjectClassCheck.h"

#include "dataset/Fields.h"

#include "system/Korrin.ClipTools.h"
#include "system/Korrin.System.Collections.h"
#include "system/Korrin.System.JSON.Serialization.h"
#include "system/Korrin.System.JSON.Serializer.h"
#include "system/Korrin.UI.Settings.Intf.h"
#include "system/UnhandledErrors.h"
#include "system/UpdateScope.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The fixed data of one command. A command's place in Commands is also its TCommand value: Build()
// makes the buttons and menu items in this order, and Button(), ButtonClick() and RunGuarded()
// index by it. So lcDelete, which is 2, finds "Delete" in Commands[2] and its button in
// FButtons[2]. A command added to one of the two must take the same place in the other.
struct TCommandInfo {
    const char *Name;
    const char *Caption;
    const char *Hint;
    const char *Image;
    QKeyCombination Shortcut;
    bool GroupStart;
};

// In button order.
const TCommandInfo Commands[] = {
    {"Add", "Add", "Add a row at the end.", nullptr, {}, false},
    {"Insert", "Insert", "Add a row above the current one.", nullptr, {}, false},
    {"Delete", "Delete", "", "pngDeleteItem", {}, false},
    {"Modify", "Modify", "", nullptr, {}, false},
    {"MoveUp", "Move Up", "", nullptr, {}, true},
    {"MoveDown", "Move Down", "", nullptr, {}, false},
    {"Copy", "Copy", "", "pngCopy", Qt::CTRL | Qt::Key_C, true},
    {"Paste", "Paste", "", "pngPaste", Qt::CTRL | Qt::Key_V, false},
};

// The name of a list's type: its class and the class of its items.
QString ListTypeName(const TKorrinObjectListBase &AList)
{
    // A list without an item class counts as a list of QObject. A list class TFoo with items TBar
    // gives "TFoo<TBar>". Both names end up in the clipboard format, so items pass only between
    // lists that agree in both.
    const QMetaObject *itemClass = AList.ItemClass();
    return QString::fromLatin1(AList.metaObject()->className()) + QLatin1Char('<') +
           QString::fromLatin1(itemClass ? itemClass->className() : "QObject") + QLatin1Char('>');
}

// Names the property on both ends of the binding, in the settings object and in the grid.
// DetachSource() has to remove the binding with the same name that AttachSource() added it with.
const QString ImmediateEditor = QStringLiteral("ImmediateEditor");

QString ListFormatName(const QString &ATypeName)
{
    // Takes either of two names: class and property while the row is built, then the list's own
    // type once a source is attached. "TFoo<TBar>" becomes "KORRIN_LIST_TFoo<TBar>".
    return QStringLiteral("KORRIN_LIST_") + ATypeName;
}

// A drop-down cell editor whose items may be asked for each time it opens.
class TPickListCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    void showPopup() override
    {
        // The items are filled in before the base class opens the popup, so the popup already
        // shows the new ones.
        if (OnDropDown) {
            UnhandledErrors::RunGuarded("filling a list", [this] { OnDropDown(*this); });
        }
        QComboBox::showPopup();
    }
    // Left empty for a pick list with fixed items only; showPopup() then just opens the list.
    std::function<void(QComboBox &)> OnDropDown;
};

// The cells of a pick-list column: painted as every cell, edited in a drop-down list.
class TPickListDelegate : public TKorrinCellDelegate {
public:
    TPickListDelegate(QObject *AParent, QStringList AItems, bool AEditable,
                      std::function<void(QComboBox &)> AOnDropDown)
        : TKorrinCellDelegate(AParent), FItems(std::move(AItems)), FEditable(AEditable),
          FOnDropDown(std::move(AOnDropDown))
    {
    }

    QWidget *createEditor(QWidget *AParent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The editor starts with the fixed items. A callback, if there is one, replaces them only
        // when the list is dropped down, so cells that are merely entered cost no query.
        auto *combo = new TPickListCombo(AParent);
        combo->setEditable(FEditable);
        combo->setMaxVisibleItems(20);
        combo->addItems(FItems);
        combo->OnDropDown = FOnDropDown;
        return combo;
    }
    void setEditorData(QWidget *AEditor, const QModelIndex &AIndex) const override
    {
        // The cast rests on createEditor(), which makes nothing but combo boxes. setModelData()
        // relies on the same.
        auto *combo = static_cast<QComboBox *>(AEditor);
        const QString text = AIndex.data(Qt::EditRole).toString();
        const int index = combo->findText(text);
        if (index >= 0) {
            combo->setCurrentIndex(index);
        } else if (combo->isEditable()) {
            // Free text that is not among the items can be shown only by an editable combo box.
            combo->setEditText(text);
        }
    }
    void setModelData(QWidget *AEditor, QAbstractItemModel *AModel, const QModelIndex &AIndex) const override
    {
        auto *combo = static_cast<QComboBox *>(AEditor);
        // The shown text is stored, not the index, so the items may be refilled while the editor
        // is open without changing what is written.
        AModel->setData(AIndex, combo->currentText(), Qt::EditRole);
    }

private:
    QStringList FItems;
    bool FEditable;
    std::function<void(QComboBox &)> FOnDropDown;
};

} // namespace

// ---------------------------------------------------------------------------
// The property editor

bool TVclObjectListPropertyEditor::HandlesProperty(const QMetaProperty &AProperty, TProperty *) const
{
    // Only types with a meta-object can qualify: a property of type int or QString has none and is
    // refused here. For a pointer to a QObject class this is the meta-object of that class, so
    // classes derived from the list base are accepted too.
    const QMetaObject *meta = AProperty.metaType().metaObject();
    return meta != nullptr && meta->inherits(&TKorrinObjectListBase::staticMetaObject);
}

void TVclObjectListPropertyEditor::AddPropertyEditor(const QMetaObject *AClass, const QString &APropertyName,
                                                     TProperty *ADescription, QObject *ARow,
                                                     TObjectEditorHelper *AController) const
{
    Assertions::Assert(!APropertyName.isEmpty(), QStringLiteral("An object-list row needs a property name"));
    // Not deleted here: the sheet controller passed to the constructor owns the helper.
    auto *helper = new TListPropertyHelper(AController, APropertyName, ADescription);
    // This format name holds only until a list is attached. Property Items of class TFoo gives
    // "KORRIN_LIST_TFoo.Items", and AttachSource() then replaces it by the name of the list's
    // type.
    helper->Build(ARow, ListFormatName(QString::fromLatin1(AClass->className()) + QLatin1Char('.') + APropertyName));
}

// ---------------------------------------------------------------------------
// The grid

TKorrinListGrid::TKorrinListGrid(QWidget *AOwner) : TKorrinDBGridDX(AOwner)
{
    // Mouse events of a scroll area arrive at its viewport, not at the view itself, so the filter
    // has to sit there.
    View()->viewport()->installEventFilter(this);
}

bool TKorrinListGrid::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Returning true ends the event here, so the view does not also start editing the cell in
    // place. Other buttons and other events go on to the base grid.
    if (AWatched == View()->viewport() && AEvent->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton) {
        UnhandledErrors::RunGuarded("double click in a list", [this] { DoDblClick(); });
        return true;
    }
    return TKorrinDBGridDX::eventFilter(AWatched, AEvent);
}

TKorrinListGrid::~TKorrinListGrid() = default;

void TKorrinListGrid::SetItemViewModel(std::unique_ptr<TObjectViewModel> AValue)
{
    // The previous view model is destroyed by this assignment, so a pointer taken earlier from
    // ItemViewModel() must not be used afterwards.
    FItemViewModel = std::move(AValue);
}

void TKorrinListGrid::InitColumn(int AColumn)
{
    // The base set-up comes first, so a delegate that the hook installs for the column is not
    // overwritten by it.
    TKorrinDBGridDX::InitColumn(AColumn);
    if (OnInitializeColumn) {
        OnInitializeColumn(AColumn);
    }
}

void TKorrinListGrid::SelectRows(const std::vector<int> &ARows)
{
    TDataSource *source = DataSource();
    TDataSet *dataSet = source ? source->DataSet() : nullptr;
    if (ARows.empty() || dataSet == nullptr || !dataSet->Active()) {
        return;
    }
    // Record numbers start at 1 and rows at 0, so row 4 is record 5. The selection is cleared only
    // after the record and the focus have moved; whatever these steps selected therefore does not
    // mix with the rows asked for.
    dataSet->SetRecNo(ARows.back() + 1);
    FocusRow(ARows.back());
    ClearSelection();
    QItemSelection selection;
    // The model's rows count from this offset, which is read after the move because moving may
    // scroll. With offset 20, row 23 is local row 3, while row 18 gives -2 and is skipped: rows
    // outside the model's current range cannot be selected.
    const int offset = Model()->Offset();
    const int lastColumn = std::max(0, Model()->columnCount() - 1);
    for (int row : ARows) {
        const int local = row - offset;
        if (local >= 0 && local < Model()->rowCount()) {
            selection.select(Model()->index(local, 0), Model()->index(local, lastColumn));
        }
    }
    // All ranges go in with one call, so selectionChanged comes at most once instead of once per
    // row.
    View()->selectionModel()->select(selection, QItemSelectionModel::Select);
}

// ---------------------------------------------------------------------------
// The row controller

TListPropertyHelper::TListPropertyHelper(TObjectEditorHelper *AController, const QString &APropertyName,
                                         TProperty *ADescription)
    : TPropertyEditorHelper(AController), FDataSource(std::make_unique<TDataSource>()),
      FDataSet(std::make_unique<TDLObjectDataSet>()), FContext(AController->Context()), FController(AController)
{
    // Without a description the row is editable, not sortable and has no copy and paste.
    SetPropertyName(APropertyName);
    FReadOnly = ADescription != nullptr && ADescription->ReadOnly();
    FSortable = ADescription != nullptr && ADescription->IsTrue(QStringLiteral("Sortable"));
    FAllowCopyPaste = ADescription != nullptr && ADescription->IsTrue(QStringLiteral("AllowCopyPaste"));
    FDataSource->SetDataSet(FDataSet.get());
    // Queued rather than direct, because scrolling happens in the middle of commands, for instance
    // at each record that Delete() visits.
    FDataSet->AfterScroll = [this](TDataSet *) { QueueUpdateButtons(); };
    // Only the default; another function put in OnEditObject replaces the modal sheet for Add,
    // Insert and Modify alike.
    OnEditObject = [](QObject *AItem, const TObjectEditorContextRef &AContext) {
        return ObjectEditorClass().EditObject(AItem, AContext);
    };
}

TListPropertyHelper::~TListPropertyHelper()
{
    // The handlers go first: cancelling and closing below may scroll, and that must not call into
    // a helper that is being destroyed. The grid belongs to the sheet row and may live longer, so
    // it also has to let go of the data source this object owns.
    FDataSet->AfterScroll = nullptr;
    if (FGrid) {
        FGrid->SetDataSource(nullptr);
        FGrid->OnInitializeColumn = nullptr;
    }
    // An exception leaving a destructor would end the program, so it is reported here instead.
    try {
        FDataSet->Cancel();
        FDataSet->Close();
    } catch (...) {
        HandleApplicationException(QStringLiteral("closing the rows of ") + PropertyName());
    }
}

void TListPropertyHelper::Build(QObject *ARow, const QString &AFormatName)
{
    QWidget *row = VclObjectEditor::RowWidget(ARow);
    auto *grid = new TKorrinListGrid(row);
    grid->setObjectName(QStringLiteral("grd") + PropertyName());
    grid->SetDataSource(FDataSource.get());
    grid->SetShowFilter(false);
    grid->SetShowNullValues(false);
    grid->SetReadOnly(FReadOnly);
    grid->SetOnDblClick(TKorrinNotifyEvent(this, &TListPropertyHelper::GridDblClick));
    grid->SetOnKeyDown(TKeyEvent(this, &TListPropertyHelper::GridKeyDown));
    grid->OnInitializeColumn = [this](int AColumn) { InitializeColumn(AColumn); };
    FGrid = grid;
    connect(grid, &QObject::destroyed, this, [this] { FGrid.clear(); });
    OnConfirmDelete = grid->OnConfirmDelete;
    VclObjectEditor::AddToRow(ARow, grid);

    auto *panel = new TKorrinPanel(row);
    panel->setObjectName(QStringLiteral("pnl") + PropertyName() + QStringLiteral("Buttons"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    const auto guide = GetUxGuide();
    const int horz = guide->GetSpacingUnrelatedControlsHorz();
    layout->setSpacing(guide->GetSpacingBetweenButtonsVert());
    // The buttons share one width, that of the widest caption, with the guide's width as the
    // minimum. With a guide width of 75, a spacing of 11 and a caption 70 wide, the panel becomes
    // 70 + 2 * 11 = 92.
    int width = guide->GetCommandButtonWidth();
    for (const TCommandInfo &command : Commands) {
        auto *button = new TKorrinButton(panel);
        button->setObjectName(QStringLiteral("btn") + QString::fromLatin1(command.Name));
        button->SetCaption(QString::fromLatin1(command.Caption));
        button->setToolTip(QString::fromLatin1(command.Hint));
        button->setFixedHeight(guide->GetCommandButtonHeight());
        button->SetOnClick(TKorrinNotifyEvent(this, &TListPropertyHelper::ButtonClick));
        layout->addWidget(button);
        width = std::max(width, button->fontMetrics().horizontalAdvance(button->Caption()) + 2 * horz);
        FButtons.emplace_back(button);
    }
    layout->addStretch(1);
    panel->setFixedWidth(width);
    // Has to come before the menu is built: the hidden state of these buttons decides which
    // shortcuts are shown and, each time the menu opens, which items appear.
    Button(lcMoveUp)->setVisible(FSortable);
    Button(lcMoveDown)->setVisible(FSortable);
    Button(lcCopy)->setVisible(FAllowCopyPaste);
    Button(lcPaste)->setVisible(FAllowCopyPaste);
    // A read-only row still gets its buttons, only in a hidden panel, so Button() stays valid for
    // UpdateButtons().
    panel->setVisible(!FReadOnly);
    FPanel = panel;
    VclObjectEditor::AddToRow(ARow, panel, 0);
    if (auto *box = qobject_cast<QBoxLayout *>(row->layout())) {
        box->setSpacing(horz);
    }

    // Without copy and paste the format name stays empty, which Copy(), Paste() and
    // ClipboardChanged() all take as "no clipboard".
    if (FAllowCopyPaste) {
        FFormatName = AFormatName;
        if (auto *clipboard = QGuiApplication::clipboard()) {
            connect(clipboard, &QClipboard::dataChanged, this, &TListPropertyHelper::ClipboardChanged);
        }
    }
    if (!FReadOnly) {
        auto *menu = new QMenu(grid);
        // One item per command, in the same order as the buttons, so FMenuItems[i] and FButtons[i]
        // always belong to the same command.
        for (std::size_t i = 0; i < std::size(Commands); ++i) {
            if (Commands[i].GroupStart) {
                menu->addSeparator();
            }
            QAction *item = menu->addAction(QString::fromLatin1(Commands[i].Caption));
            if (Commands[i].Image != nullptr) {
                const QImage image =
                    ImageResources::Load(QString::fromLatin1(Commands[i].Image) + QStringLiteral("_16"));
                // An image that cannot be loaded leaves the item with its caption alone. The
                // 16-pixel name is formed from the table, as "pngCopy_16" from "pngCopy".
                if (!image.isNull()) {
                    item->setIcon(QIcon(QPixmap::fromImage(image)));
                }
            }
            // Only shown: the grid's key handler acts on the keys, and only while the grid has the focus.
            if (Commands[i].Shortcut != QKeyCombination() && !FButtons[i]->isHidden()) {
                item->setShortcut(QKeySequence(Commands[i].Shortcut));
                item->setShortcutContext(Qt::WidgetShortcut);
                item->setShortcutVisibleInContextMenu(true);
            }
            const auto command = TCommand(i);
            connect(item, &QAction::triggered, this, [this, command] { RunGuarded(command); });
            FMenuItems.emplace_back(item);
        }
        connect(menu, &QMenu::aboutToShow, this, [this] {
            // Brought up to date directly, since a queued update may still be waiting when the
            // menu opens.
            UpdateButtons();
            for (std::size_t i = 0; i < FMenuItems.size(); ++i) {
                if (FMenuItems[i] && FButtons[i]) {
                    FMenuItems[i]->setEnabled(FButtons[i]->isEnabled());
                    // isHidden() tells whether the button itself was hidden. isVisible() would not
                    // do, as it is also false when just a parent is not on screen.
                    FMenuItems[i]->setVisible(!FButtons[i]->isHidden());
                }
            }
        });
        FPopupMenu = menu;
        grid->View()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid->View(), &QWidget::customContextMenuRequested, this, [this](const QPoint &APos) {
            if (FPopupMenu && FGrid) {
                FPopupMenu->popup(FGrid->View()->viewport()->mapToGlobal(APos));
            }
        });
    }
    connect(grid->View()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TListPropertyHelper::QueueUpdateButtons);
    UpdateButtons();
}

TKorrinObjectListBase *TListPropertyHelper::List() const
{
    // Null while no list is attached; the commands and UpdateButtons() use this as their test.
    return FDataSet->List();
}

void TListPropertyHelper::AttachSource()
{
    // With no source, or with a property that holds no list, the data set is never opened and the
    // row stays empty.
    if (Source() == nullptr) {
        return;
    }
    const QMetaProperty property = Reflection::FindProperty(Source()->metaObject(), PropertyName());
    auto *list = qobject_cast<TKorrinObjectListBase *>(property.read(Source()).value<QObject *>());
    if (list == nullptr) {
        return;
    }
    FDataSet->SetList(list);
    if (FAllowCopyPaste) {
        // From here on the format names the list's type instead of the owning class and property,
        // so two properties with the same type of list can exchange items. The clipboard may
        // already hold such items and sends no signal for that, so it is looked at once right
        // away.
        FFormatName = ListFormatName(ListTypeName(*list));
        ClipboardChanged();
    }
    if (FGrid) {
        // InitializeColumn() and the loop below read the item descriptions from this model;
        // without it there are no pick lists and no read-only columns.
        FGrid->SetItemViewModel(TObjectEditor::CreateViewModel(list->ItemClass(), FContext));
    }
    FDataSet->ApplyViewModel(FContext);
    for (int i = 0; i < FDataSet->FieldCount(); ++i) {
        TField *field = FDataSet->Fields().Field(i);
        field->OnChange = [this](TField *AField) { FieldChange(AField); };
        TProperty *description =
            FGrid && FGrid->ItemViewModel() ? FGrid->ItemViewModel()->GetPropertyByName(field->FieldName()) : nullptr;
        // This only adds restrictions: a field that is read-only for another reason stays so when
        // its description allows editing.
        if (description != nullptr && description->ReadOnly()) {
            field->SetReadOnly(true);
        }
    }
    FDataSet->Open();
    if (FGrid) {
        // The user's choice of how a cell starts editing holds here as in every grid.
        QObject *settings = dynamic_cast<QObject *>(TryGetService<IUISettings>().get());
        if (settings != nullptr && Reflection::FindProperty(settings->metaObject(), ImmediateEditor).isValid()) {
            PropertyBinding().Add(settings, ImmediateEditor, FGrid, ImmediateEditor);
            // Set only once the binding exists, so it also tells DetachSource() that there is one
            // to remove.
            FUISettings = settings;
        }
    }
    UpdateButtons();
}

void TListPropertyHelper::DetachSource()
{
    // Undoes AttachSource() in reverse: the binding goes first, then the data set closes, and only
    // then is the list let go. Values not yet posted are dropped, not written to the item.
    if (FUISettings && FGrid) {
        PropertyBinding().Remove(FUISettings, ImmediateEditor, FGrid, ImmediateEditor);
    }
    FUISettings.clear();
    FDataSet->Cancel();
    FDataSet->Close();
    FDataSet->SetList(nullptr);
    UpdateButtons();
}

// ---------------------------------------------------------------------------
// Columns and cells

void TListPropertyHelper::InitializeColumn(int AColumn)
{
    // Columns whose property is not described by a pick list return early and keep the delegate
    // the base grid gave them.
    if (!FGrid || !FGrid->ItemViewModel()) {
        return;
    }
    TField *field = FGrid->Model()->ColumnField(AColumn);
    if (field == nullptr) {
        return;
    }
    auto *pickList = qobject_cast<TPickListProperty *>(FGrid->ItemViewModel()->GetPropertyByName(field->FieldName()));
    if (pickList == nullptr) {
        return;
    }
    std::function<void(QComboBox &)> onDropDown;
    if (pickList->OnGetItems().IsAssigned()) {
        // The callback lives in the delegate and its editors, which belong to the grid and may
        // outlive this helper. Hence the guarded pointer, and a copy of the event instead of a
        // pointer to the pick list.
        const QPointer<TListPropertyHelper> self(this);
        const TGetItemsEvent getItems = pickList->OnGetItems();
        onDropDown = [self, getItems](QComboBox &ACombo) {
            if (!self) {
                return;
            }
            TDLObjectDataSet *dataSet = self->DataSet();
            QStringList items;
            if (DataSetStates::IsEditMode(dataSet->State())) {
                // The values being typed count: a temporary item made from the edited row.
                const std::unique_ptr<QObject> item = dataSet->ActiveRecordToObject();
                // Destroyed at the end of this branch, so the handler may read the item but must
                // not keep it.
                getItems(nullptr, item.get(), items);
            } else {
                getItems(nullptr, dataSet->Current(), items);
            }
            // clear() would lose the current choice, so it is saved and put back. An editable box
            // gets back any text; a fixed one only a text that the new items contain.
            const QString text = ACombo.currentText();
            ACombo.clear();
            ACombo.addItems(items);
            ACombo.setCurrentText(text);
        };
    }
    // plDropDown lets the user type a value outside the list; every other editor type allows only
    // a choice from it.
    const bool editable = pickList->EditorType() == TPickListProperty::plDropDown;
    auto *delegate = new TPickListDelegate(FGrid->View(), pickList->Items(), editable, onDropDown);
    // The view does not take ownership of a column delegate; the view passed as parent is what
    // frees it.
    FGrid->View()->setItemDelegateForColumn(AColumn, delegate);
}

void TListPropertyHelper::FieldChange(TField *AField)
{
    // A boolean cell is not left null: one that becomes null is set to true.
    if (AField->DataType() == TFieldType::ftBoolean && AField->GetIsNull()) {
        AField->SetAsBoolean(true);
    }
    // Every cell change reaches its item at once.
    if (DataSetStates::IsEditMode(FDataSet->State()) && !FPasting) {
        FDataSet->Post();
    }
}

// ---------------------------------------------------------------------------
// Buttons

std::vector<int> TListPropertyHelper::SelectedIndexes() const
{
    std::vector<int> rows;
    if (FGrid) {
        rows = FGrid->SelectedRows();
    }
    // Record numbers start at 1, so current record 3 gives row 2; the test for RecNo() above 0
    // keeps out -1 when there is no current record. Callers count on ascending order: they take
    // front() as the top row and back() as the bottom one.
    if (rows.empty() && FDataSet->Active() && FDataSet->RecordCount() > 0 && FDataSet->RecNo() > 0) {
        rows.push_back(FDataSet->RecNo() - 1);
    }
    return rows;
}

void TListPropertyHelper::QueueUpdateButtons()
{
    // Any number of scrolls and selection changes before the event loop runs again lead to a
    // single update.
    if (FUpdateQueued) {
        return;
    }
    FUpdateQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the update runs, so a change made during it can queue another one,
            // and an error in it does not block later updates. Since this is the context object,
            // Qt drops a waiting call when the helper is destroyed.
            FUpdateQueued = false;
            UnhandledErrors::RunGuarded("updating the list buttons", [this] { UpdateButtons(); });
        },
        Qt::QueuedConnection);
}

void TListPropertyHelper::UpdateButtons()
{
    // The grid and the buttons belong to the sheet row and may be gone, or not built yet, when
    // this is called.
    if (!FGrid || FButtons.empty()) {
        return;
    }
    const bool hasRows = FDataSet->Active() && FDataSet->RecordCount() > 0;
    const std::vector<int> rows = hasRows ? SelectedIndexes() : std::vector<int>();
    const bool hasList = List() != nullptr;
    Button(lcAdd)->setEnabled(hasList);
    Button(lcInsert)->setEnabled(hasList);
    Button(lcDelete)->setEnabled(hasRows);
    Button(lcModify)->setEnabled(hasRows);
    Button(lcCopy)->setEnabled(hasRows && FAllowCopyPaste);
    // The rows move together, so the outermost one decides. Of 5 rows with 0 and 2 selected, Move
    // Up is off because row 0 is at the top, while Move Down is on because 2 is less than 4.
    Button(lcMoveUp)->setEnabled(hasRows && !rows.empty() && rows.front() > 0);
    Button(lcMoveDown)->setEnabled(hasRows && !rows.empty() && rows.back() < FDataSet->RecordCount() - 1);
    Button(lcPaste)->setEnabled(hasList && FAllowCopyPaste && FClipboardHasList);
}

void TListPropertyHelper::ClipboardChanged()
{
    // The answer is kept in a flag, so UpdateButtons(), which runs on each scroll, need not ask
    // the clipboard.
    FClipboardHasList = !FFormatName.isEmpty() && QGuiApplication::clipboard() != nullptr &&
                        ClipTools::HasClipboardFormat(ClipTools::RegisterClipboardFormat(FFormatName));
    QueueUpdateButtons();
}

void TListPropertyHelper::ButtonClick(QObject *Sender)
{
    for (std::size_t i = 0; i < FButtons.size(); ++i) {
        if (FButtons[i] == Sender) {
            RunGuarded(TCommand(i));
            return;
        }
    }
}

void TListPropertyHelper::RunGuarded(TCommand ACommand)
{
    // Buttons, menu and keys all come through here, so an error in a command is reported instead
    // of escaping into Qt's event loop. For property Columns the message names "Paste in Columns".
    // The buttons are updated after a failure too, since the command may have done part of its
    // work.
    try {
        switch (ACommand) {
        case lcAdd:
            Add();
            break;
        case lcInsert:
            Insert();
            break;
        case lcDelete:
            Delete();
            break;
        case lcModify:
            Modify();
            break;
        case lcMoveUp:
            MoveUp();
            break;
        case lcMoveDown:
            MoveDown();
            break;
        case lcCopy:
            Copy();
            break;
        case lcPaste:
            Paste();
            break;
        }
    } catch (...) {
        HandleApplicationException(QString::fromLatin1(Commands[ACommand].Caption) + QStringLiteral(" in ") +
                                   PropertyName());
    }
    UpdateButtons();
}

void TListPropertyHelper::GridDblClick(QObject *)
{
    RunGuarded(lcModify);
}

void TListPropertyHelper::GridKeyDown(QObject *, int &Key, int Shift)
{
    const bool browsing = FDataSet->State() == TDataSetState::dsBrowse;
    // Only these four modifiers count, so other bits such as the keypad flag do no harm, while
    // Ctrl+Shift+C does not match.
    const bool ctrlAlone =
        (Shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == Qt::ControlModifier;
    switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The Enter that ends typing in a cell (its editor still open, or the
        // row still being edited) is the grid's: it keeps what was typed and
        // opens no sheet over it.
        if (const QWidget *focus = QApplication::focusWidget();
            (FGrid && focus && focus != FGrid->View() && FGrid->View()->isAncestorOf(focus)) ||
            DataSetStates::IsEditMode(FDataSet->State())) {
            break;
        }
        RunGuarded(lcModify);
        // Zero marks the key as used up; a key left as it is remains for the grid.
        Key = 0;
        break;
    case Qt::Key_Escape:
        // The first Escape takes back the row's edit. With nothing being edited the key is left
        // alone.
        if (DataSetStates::IsEditMode(FDataSet->State())) {
            FDataSet->Cancel();
            Key = 0;
        }
        break;
    case Qt::Key_Down:
        // Down on the last record, or in an empty list, adds a row: with 3 records, at record 3.
        // Anywhere else, and in a read-only row, it just moves.
        if (!FReadOnly && (FDataSet->RecordCount() == 0 || FDataSet->RecNo() == FDataSet->RecordCount())) {
            RunGuarded(lcAdd);
            Key = 0;
        }
        break;
    case Qt::Key_Insert:
        RunGuarded(lcInsert);
        Key = 0;
        break;
    case Qt::Key_Delete:
        // While a row is being edited, Delete belongs to the text being typed and must not remove
        // the row.
        if (browsing) {
            RunGuarded(lcDelete);
            Key = 0;
        }
        break;
    case Qt::Key_C:
    case Qt::Key_V: {
        const TCommand command = Key == Qt::Key_C ? lcCopy : lcPaste;
        if (ctrlAlone && !FReadOnly && FAllowCopyPaste && browsing) {
            // The enabled state is the test that follows, and it may be out of date while a queued
            // update waits. The key is used up even if the command turns out to be disabled.
            UpdateButtons();
            if (Button(command)->isEnabled()) {
                RunGuarded(command);
            }
            Key = 0;
        }
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Commands

bool TListPropertyHelper::EditItem(QObject *AItem)
{
    // Without a handler the answer is false, the same as a cancelled sheet, and AddOrInsert() then
    // removes the new row again.
    return OnEditObject && OnEditObject(AItem, FContext);
}

void TListPropertyHelper::RefreshChecks()
{
    if (!FController) {
        return;
    }
    if (auto *validator = FController->findChild<TValidator *>()) {
        validator->Refresh();
    }
    FController->BufferChanged(this, PropertyName());
}

void TListPropertyHelper::AddOrInsert(bool AAppend)
{
    if (FReadOnly || List() == nullptr) {
        return;
    }
    // Settles an edit still open in another row before the new one starts.
    FDataSet->CheckBrowseMode();
    AAppend ? FDataSet->Append() : FDataSet->Insert();
    // Posted while still blank, so that the item exists in the list and can be handed to the
    // sheet. Cancelling the sheet therefore has to delete it again. The guarded pointer is needed
    // because a modal sheet runs an event loop, in which the item may be destroyed.
    FDataSet->Post();
    QPointer<QObject> item = FDataSet->Current();
    if (item.isNull()) {
        return;
    }
    // While its sheet is open the new item is not yet part of what is checked.
    const TObjectEditorContextRef context = FContext;
    if (context) {
        context->BeginNewItem(item);
        RefreshChecks();
    }
    // Runs on every way out, exceptions included, so the item cannot stay marked as new. It comes
    // after the reload or delete below, and the checks are then read again with the final list.
    const auto end = qScopeGuard([this, context, item] {
        if (context) {
            context->EndNewItem(item);
            RefreshChecks();
        }
    });
    if (EditItem(item)) {
        // The sheet changed the item itself, not the data set's fields, so the rows have to be
        // read again.
        FDataSet->ReloadItems();
    } else if (item && FDataSet->Current() == item.data()) {
        // Reached only if the new item is still the current one; otherwise this would delete some
        // other row.
        FDataSet->Delete();
    }
}

void TListPropertyHelper::Add()
{
    AddOrInsert(true);
}

void TListPropertyHelper::Insert()
{
    AddOrInsert(false);
}

void TListPropertyHelper::Modify()
{
    if (!FDataSet->Active() || FDataSet->RecordCount() == 0) {
        return;
    }
    FDataSet->CheckBrowseMode();
    if (QObject *item = FDataSet->Current()) {
        // A cancelled sheet needs no reload.
        if (EditItem(item)) {
            FDataSet->ReloadItems();
        }
    }
}

void TListPropertyHelper::Delete()
{
    if (FReadOnly || !FGrid || !FDataSet->Active() || FDataSet->RecordCount() == 0) {
        return;
    }
    const std::vector<int> rows = SelectedIndexes();
    // An empty OnConfirmDelete means deleting without a question. A refusal leaves everything as
    // it was, an open edit included, because CheckBrowseMode() comes later.
    if (rows.empty() || (OnConfirmDelete && !OnConfirmDelete(int(rows.size())))) {
        return;
    }
    FDataSet->CheckBrowseMode();
    {
        TDisabledControlsScope controls(*FDataSet);
        // From the bottom up, so that the rows still to go keep their numbers. For rows 1 and 3,
        // record 4 goes first and then record 2; the other way round, old row 3 would already have
        // become row 2.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            FDataSet->SetRecNo(*it + 1);
            FDataSet->Delete();
        }
    }
    // The selection marks positions, and these now belong to other rows.
    FGrid->ClearSelection();
}

void TListPropertyHelper::MoveRows(bool AUp)
{
    const std::vector<int> rows = SelectedIndexes();
    if (rows.empty() || FReadOnly) {
        return;
    }
    // All or nothing: if the outermost row has no room, none of the rows moves.
    if (AUp ? rows.front() <= 0 : rows.back() >= FDataSet->RecordCount() - 1) {
        return;
    }
    FDataSet->MoveRows(rows, AUp);
    std::vector<int> moved;
    moved.reserve(rows.size());
    for (int row : rows) {
        // The selection follows its items: rows 1 and 3 moved up are selected again as 0 and 2, so
        // the command can be repeated at once.
        moved.push_back(AUp ? row - 1 : row + 1);
    }
    if (FGrid) {
        FGrid->SelectRows(moved);
    }
}

void TListPropertyHelper::MoveUp()
{
    MoveRows(true);
}

void TListPropertyHelper::MoveDown()
{
    MoveRows(false);
}

// The selected items travel as a JSON array of their documents (class and
// published properties), under the list type's own format.
void TListPropertyHelper::Copy()
{
    if (!FAllowCopyPaste || FFormatName.isEmpty() || List() == nullptr) {
        return;
    }
    FDataSet->CheckBrowseMode();
    TJSONObject items = TJSONObject::array();
    // Ascending rows put the items into the array in list order, and Paste() adds them in that
    // same order.
    for (int row : SelectedIndexes()) {
        if (row >= 0 && row < List()->Count()) {
            items.push_back(JsonSerialization::ObjectToJSON(List()->Item(row)));
        }
    }
    if (items.empty()) {
        return;
    }
    const ClipTools::TClipFormat format = ClipTools::RegisterClipboardFormat(FFormatName);
    ClipTools::SetClipboardBytes(format, QByteArray::fromStdString(items.dump()));
    // Sets the flag at once, without waiting for the clipboard's own signal.
    ClipboardChanged();
}

void TListPropertyHelper::Paste()
{
    TKorrinObjectListBase *list = List();
    if (FReadOnly || !FAllowCopyPaste || FFormatName.isEmpty() || list == nullptr) {
        return;
    }
    QByteArray bytes;
    // A clipboard without this format is an ordinary case and ends quietly; data in the format
    // that cannot be read raises an error below.
    if (!ClipTools::GetClipboardBytes(ClipTools::RegisterClipboardFormat(FFormatName), bytes)) {
        return;
    }
    FDataSet->CheckBrowseMode();
    // With the last argument false the parser does not throw on bad text but returns a discarded
    // value, which the next test turns into this editor's own message.
    const TJSONObject document = TJSONObject::parse(bytes.toStdString(), nullptr, false);
    if (document.is_discarded() || !document.is_array()) {
        throw EJSONParseError(QStringLiteral("The clipboard does not hold items of this list"));
    }
    // Every item is made (and checked) before the list changes: a bad one leaves the list as it was.
    std::vector<std::unique_ptr<QObject>> items;
    for (const TJSONObject &element : document) {
        items.push_back(ObjectClassCheck::ObjectFromJSON(QString::fromStdString(element.dump()), list->ItemClass()));
    }
    if (items.empty()) {
        return;
    }
    // The old count is the index of the first pasted item: with 3 items in the list and 2 pasted,
    // rows 3 and 4 are selected at the end.
    const int first = list->Count();
    {
        // Declared before the batch and so undone after it: FPasting is still true while the batch
        // ends, and FieldChange() posts nothing then either. Both are undone as well if an Add()
        // throws.
        const QScopedValueRollback<bool> pasting(FPasting, true);
        TUpdateScope<TKorrinObjectListBase> batch(*list);
        for (std::unique_ptr<QObject> &item : items) {
            QObject *raw = item.release();
            // A list that does not own its objects would leave the pasted ones without an owner,
            // so they become its QObject children and are freed with it.
            if (!list->OwnsObjects()) {
                raw->setParent(list);
            }
            list->Add(raw);
        }
    }
    std::vector<int> added;
    for (int row = first; row < list->Count(); ++row) {
        added.push_back(row);
    }
    if (FGrid) {
        // Selects all the pasted rows and makes the last one current.
        FGrid->SelectRows(added);
    }
}
