// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's schema tree, current item and selection, grids under the focus,
// tab areas and the disabled state while a design is edited.
#include "shell/window/Tessaly.MainView.h"

#include "shell/settings/Tessaly.Settings.h"

#include "dataset/DataSet.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Logging.h"
#include "system/UnhandledErrors.h"
#include "ui/Korrin.Localization.h"
#include "ui/actions/Korrin.UI.TreeViewAdapter.Intf.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.TreeList.h"
#include "ui/forms/Korrin.UI.ViewPanel.Vcl.h"
#include "ui/grid/Korrin.DBGrid.h"
#include "ui/images/Korrin.UI.ImageTools.Intf.h"
#include "ui/images/Pictures.h"
#include "ui/skins/Korrin.UI.ColorTools.h"

#include <QApplication>
#include <QCursor>
#include <QGroupBox>
#include <QMenu>
#include <QPixmap>
#include <QScopedValueRollback>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The node's object sits in the item as a bare QObject pointer, written by SetNodeContent and read
// by NodeObject. It neither keeps the object alive nor notices its end, so a node must be gone or
// rewritten before anyone follows the pointer of a destroyed object.
constexpr int ObjectRole = Qt::UserRole + 1;
// Named once because SetCurrentGrid passes it both when it binds a grid's SelectedField and when
// it removes that binding.
const QString SelectedFieldEvent = QStringLiteral("OnSelectedFieldChange");

// Brings the tree's begin/end update, and the restored current item, back also when a step raises.
class TTreeUpdateScope {
public:
    // Keeps the former states rather than assuming enabled and unblocked, so a scope opened inside
    // another, or inside a text batch, leaves the outer state in force. While it lives the tree
    // emits no signals: code that moves the current item under it has to call SetCurrentItem or
    // TreeFocusChanged itself.
    explicit TTreeUpdateScope(QTreeWidget *ATree) : FTree(ATree)
    {
        FWasEnabled = FTree->updatesEnabled();
        FTree->setUpdatesEnabled(false);
        FBlocker = FTree->blockSignals(true);
    }
    ~TTreeUpdateScope()
    {
        FTree->blockSignals(FBlocker);
        FTree->setUpdatesEnabled(FWasEnabled);
    }
    // A copy would put the old states back a second time, possibly in the middle of a later
    // update.
    TTreeUpdateScope(const TTreeUpdateScope &) = delete;
    TTreeUpdateScope &operator=(const TTreeUpdateScope &) = delete;

private:
    QTreeWidget *FTree;
    bool FWasEnabled = true;
    bool FBlocker = false;
};

} // namespace

// A null node gives a null object, so callers can pass currentItem() of an empty tree unchecked.
QObject *TTessalyMainViewPanel::NodeObject(const QTreeWidgetItem *ANode)
{
    return ANode != nullptr ? ANode->data(0, ObjectRole).value<QObject *>() : nullptr;
}

// Gives the position of an icon in FTreeImages, adding it at first use, or -1 for no name or a
// failed load. The list's width is part of the cache key: "table" in a list 16 wide is looked up
// as "table_16".
int TTessalyMainViewPanel::TreeImageIndex(const QString &AIconName)
{
    if (AIconName.isEmpty()) {
        return -1;
    }
    const QString name = AIconName + QLatin1Char('_') + QString::number(FTreeImages->Width());
    const int known = FTreeImageNames.indexOf(name);
    if (known >= 0) {
        return known;
    }
    try {
        const int index = ImageTools().AddImageToImageList(*FTreeImages, name, TImageType::itNormal);
        // The cache's positions are the image list's.
        while (FTreeImageNames.size() < index) {
            // Images that came into the list by another way have no name here. With two names
            // known and a new image at 5, positions 2 to 4 get empty names; a lookup cannot hit
            // those, as a key has at least the underscore and the width.
            FTreeImageNames.append(QString());
        }
        FTreeImageNames.insert(index, name);
        return index;
    } catch (const std::exception &) {
        // Tried again for the next node with this icon.
        return -1;
    }
}

// Writes object, name, text and icon together, for new nodes and for nodes that change their
// object. A node still detached in MakeSubtree has no tree and stays out of the index; AddSubtree
// drops the index when the finished branch goes in.
void TTessalyMainViewPanel::SetNodeContent(QTreeWidgetItem *ANode, QObject *AObject)
{
    ANode->setData(0, ObjectRole, QVariant::fromValue(AObject));
    if (FNodeIndexValid && ANode->treeWidget() != nullptr) {
        FNodeIndex.insert(AObject, ANode);
    }
    ANode->setData(0, NodeNameRole, FTreeViewAdapter->GetName(AObject));
    ANode->setText(0, FTreeViewAdapter->GetText(AObject));
    const int image = TreeImageIndex(FTreeViewAdapter->GetIconName(AObject));
    QIcon icon;
    if (image >= 0) {
        // One icon an image, shared by every node that shows it.
        icon = FTreeIcons.value(image);
        if (icon.isNull()) {
            // The list holds device pixels.
            QPixmap pixmap = QPixmap::fromImage(FTreeImages->Image(image));
            // With a ratio of 2, a picture of 32 device pixels is drawn 16 wide instead of 32.
            pixmap.setDevicePixelRatio(FTreeView->devicePixelRatioF());
            icon = QIcon(pixmap);
            FTreeIcons.insert(image, icon);
        }
    }
    ANode->setIcon(0, icon);
}

// Without a parent the branch becomes a top-level node, which opens at once; a branch under a
// parent stays closed. The tree or the parent owns the nodes afterwards, and the returned pointer
// is a plain reference.
QTreeWidgetItem *TTessalyMainViewPanel::AddSubtree(QTreeWidgetItem *AParent, QObject *AObject)
{
    // Built detached and put in at once: each node added inside the tree is
    // announced to the view on its own, which a schema of thousands of tables feels.
    QTreeWidgetItem *node = MakeSubtree(AObject).release();
    InvalidateNodeIndex();
    if (AParent != nullptr) {
        AParent->addChild(node);
    } else {
        FTreeView->addTopLevelItem(node);
        // After the insertion, because the expanded state is kept by the view and a detached item
        // has none to set it in.
        node->setExpanded(true);
    }
    return node;
}

// The unique_ptr holds the branch while the adapter is asked for more: if one of its calls raises,
// the half-built node goes with the children it already has. A child is released just as addChild
// takes it over.
std::unique_ptr<QTreeWidgetItem> TTessalyMainViewPanel::MakeSubtree(QObject *AObject)
{
    auto node = std::make_unique<QTreeWidgetItem>();
    SetNodeContent(node.get(), AObject);
    const int count = FTreeViewAdapter->GetItemCount(AObject);
    for (int i = 0; i < count; ++i) {
        node->addChild(MakeSubtree(FTreeViewAdapter->GetItem(AObject, i)).release());
    }
    return node;
}

// Reuses nodes by position, not by object, then drops the surplus or adds what is missing. From 5
// children to 3, nodes 0 to 2 are rewritten and 4, then 3, are taken off; from 3 to 5, the three
// are rewritten and 3 and 4 are added. A node may therefore show another object afterwards while
// keeping its expansion, which the caller has to put right.
void TTessalyMainViewPanel::UpdateNode(QTreeWidgetItem *ANode, QObject *AObject)
{
    SetNodeContent(ANode, AObject);
    const int count = FTreeViewAdapter->GetItemCount(AObject);
    const int kept = std::min(count, ANode->childCount());
    for (int i = 0; i < kept; ++i) {
        UpdateNode(ANode->child(i), FTreeViewAdapter->GetItem(AObject, i));
    }
    while (ANode->childCount() > count) {
        std::unique_ptr<QTreeWidgetItem>(ANode->takeChild(ANode->childCount() - 1)).reset();
    }
    for (int i = kept; i < count; ++i) {
        AddSubtree(ANode, FTreeViewAdapter->GetItem(AObject, i));
    }
}

// Looks the object up in an index that is built at the first search after InvalidateNodeIndex. An
// object without an entry gives null at once. An entry whose node shows another object drops the
// index, and the second pass fills it from the nodes as they are now.
QTreeWidgetItem *TTessalyMainViewPanel::FindNode(const QObject *AObject) const
{
    if (AObject == nullptr) {
        return nullptr;
    }
    // An entry may name a node that shows another object since: the index is made again once.
    for (int pass = 0; pass < 2; ++pass) {
        if (!FNodeIndexValid) {
            FNodeIndex.clear();
            ForEachNode([this](QTreeWidgetItem *ANode) {
                FNodeIndex.insert(NodeObject(ANode), ANode);
                return true;
            });
            FNodeIndexValid = true;
        }
        QTreeWidgetItem *found = FNodeIndex.value(AObject);
        if (found == nullptr || NodeObject(found) == AObject) {
            return found;
        }
        InvalidateNodeIndex();
    }
    return nullptr;
}

void TTessalyMainViewPanel::InvalidateNodeIndex() const
{
    FNodeIndexValid = false;
    FNodeIndex.clear();
}

// Rebuilds the tree from the adapter and brings back expansion and current node by path, since the
// nodes themselves do not survive clear(). The paths must be read before that call. Known also
// holds the collapsed paths, so a path missing from it belongs to a node that was not there
// before.
void TTessalyMainViewPanel::RefreshTree()
{
    if (FTreeViewAdapter == nullptr) {
        return;
    }
    DoProgress(Localize(QStringLiteral("Rebuilding tree...")), 0, 0);
    QStringList expanded;
    QSet<QString> known;
    ForEachNode([&](QTreeWidgetItem *ANode) {
        const QString path = NodePath(ANode);
        known.insert(path);
        if (ANode->isExpanded()) {
            expanded.append(path);
        }
        return true;
    });
    // The saved node counts when the tree has no current one, as at the first build; otherwise the
    // focused path wins.
    const QString selected = FSettings ? FSettings->GetValues(QStringLiteral("SelectedNode")) : QString();
    const QString focused = NodePath(FTreeView->currentItem());
    // A node renamed (a database's new alias) is not found by its old path: the object itself still is.
    const QPointer<QObject> current = FCurrentItem;
    {
        TTreeUpdateScope scope(FTreeView);
        // Declared after the scope and so destroyed before it: the state is restored with signals
        // and painting still off, also when the adapter raises halfway. RestoreTreeState must not
        // let an exception out, because one leaving a destructor ends the program.
        struct TRestore {
            TTessalyMainViewPanel *Panel;
            const QStringList &Expanded;
            QString Selected;
            const QSet<QString> &Known;
            ~TRestore() { Panel->RestoreTreeState(Expanded, Selected, &Known); }
        } restore{this, expanded, focused.isEmpty() ? selected : focused, known};
        FTreeView->clear();
        QObject *root = FTreeViewAdapter->GetRoot();
        const int count = FTreeViewAdapter->GetItemCount(root);
        for (int i = 0; i < count; ++i) {
            AddSubtree(nullptr, FTreeViewAdapter->GetItem(root, i));
        }
    }
    if (QTreeWidgetItem *node = current ? FindNode(current) : nullptr; node && FTreeView->currentItem() != node) {
        FTreeView->setCurrentItem(node);
    }
    // Called by hand, since the restore ran with the tree's signals blocked and nothing has told
    // the panel about the new current node.
    TreeFocusChanged();
    DoProgress(Localize(QStringLiteral("Finished rebuilding tree.")), 0, 0);
}

// Takes the adapter's changes in three ways: a begin or end merely holds back painting, and only
// when the adapter names itself; a modified list rebuilds the whole tree; anything else changes
// one branch under a TTreeUpdateScope, after which the current item is set anew.
void TTessalyMainViewPanel::TreeViewAdapterNotify(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    using N = TKorrinCollectionNotification;
    if (AAction == N::vnBeginUpdate || AAction == N::vnEndUpdate) {
        // The adapter names itself around a batch of text changes (the record counts).
        if (AItem != nullptr && AItem == FTreeViewAdapterObject) {
            // Batches may nest: begin, begin, end, end takes the depth through 1, 2, 1, 0, and
            // painting changes at the first and the last step. The action is tested before the
            // counter, so an end does not count up, and an end without a begin is ignored.
            if (AAction == N::vnBeginUpdate && FTextBatchDepth++ == 0) {
                FTextBatchUpdatesWere = FTreeView->updatesEnabled();
                FTreeView->setUpdatesEnabled(false);
            } else if (AAction == N::vnEndUpdate && FTextBatchDepth > 0 && --FTextBatchDepth == 0) {
                FTreeView->setUpdatesEnabled(FTextBatchUpdatesWere);
            }
        }
        return;
    }
    if (AAction == N::vnListModified) {
        RefreshTree();
        return;
    }
    DoProgress(Localize(QStringLiteral("Updating tree...")), 0, 0);
    QPointer<QObject> remembered = FCurrentItem;
    {
        TTreeUpdateScope scope(FTreeView);
        struct TRenew {
            TTessalyMainViewPanel *Panel;
            QPointer<QObject> &Item;
            // Renews the focus and the announcements, also after a failure.
            ~TRenew()
            {
                // SetCurrentItem returns at once for the item it already holds. Emptying the field
                // first makes it find the node of a live item again and queue both announcements,
                // even though the object is the same. This runs before the update scope ends, with
                // signals still blocked.
                Panel->FCurrentItem.clear();
                Panel->SetCurrentItem(Item.data());
            }
        } renew{this, remembered};
        switch (AAction) {
        case N::vnAdded:
            // The new item becomes the last top-level node, already expanded.
            AddSubtree(nullptr, AItem);
            break;
        case N::vnRemoved:
        case N::vnExtracted:
            if (AItem == remembered) {
                remembered.clear();
            }
            if (QTreeWidgetItem *node = FindNode(AItem)) {
                std::unique_ptr<QTreeWidgetItem>(node).reset();
            }
            break;
        case N::vnModified: {
            QTreeWidgetItem *node = nullptr;
            // Looks among the top-level nodes alone: a modified object deeper in the tree finds no
            // node here and its branch is not updated.
            for (int i = FTreeView->topLevelItemCount() - 1; i >= 0 && node == nullptr; --i) {
                if (NodeObject(FTreeView->topLevelItem(i)) == AItem) {
                    node = FTreeView->topLevelItem(i);
                }
            }
            if (node != nullptr) {
                // Children are updated in place by position: expansion and the
                // current node go back to the nodes of the same names.
                QSet<QString> expanded;
                QString current;
                const auto visit = [&](const auto &ASelf, QTreeWidgetItem *ANode) -> void {
                    if (ANode->isExpanded()) {
                        expanded.insert(NodePath(ANode));
                    }
                    if (ANode == FTreeView->currentItem()) {
                        current = NodePath(ANode);
                    }
                    for (int i = 0; i < ANode->childCount(); ++i) {
                        ASelf(ASelf, ANode->child(i));
                    }
                };
                // Paths are collected before UpdateNode rewrites the names they are made of. Take
                // tables a, b and c with b expanded, and a dropped: the first node now shows b and
                // is opened because b's path was noted, while the second, open until now, shows c
                // and is closed.
                visit(visit, node);
                UpdateNode(node, AItem);
                QTreeWidgetItem *currentNode = nullptr;
                const auto restore = [&](const auto &ASelf, QTreeWidgetItem *ANode) -> void {
                    const QString path = NodePath(ANode);
                    ANode->setExpanded(expanded.contains(path));
                    if (currentNode == nullptr && !current.isEmpty() && path == current) {
                        currentNode = ANode;
                    }
                    for (int i = 0; i < ANode->childCount(); ++i) {
                        ASelf(ASelf, ANode->child(i));
                    }
                };
                restore(restore, node);
                // The modified top-level node ends up open even when it was collapsed before or
                // its path has changed.
                node->setExpanded(true);
                // The remembered object may have been destroyed when the schema was read again.
                // The node now at the old current path then supplies the new object, so the user
                // stays at the same place.
                if (remembered.isNull() && currentNode != nullptr) {
                    remembered = NodeObject(currentNode);
                }
            }
            // The nodes were reused by position, so the old selection could now mark other objects
            // than the user chose.
            FTreeView->clearSelection();
            break;
        }
        default:
            break;
        }
    }
    DoProgress(Localize(QStringLiteral("Finished updating tree.")), 0, 0);
}

// Inside a text batch just the caption is written, which spares a name and icon lookup for each
// node; outside one the whole content is renewed. An item without a node is ignored.
void TTessalyMainViewPanel::AdapterTextChange(QObject *, QObject *AItem)
{
    if (QTreeWidgetItem *node = FindNode(AItem)) {
        if (FTextBatchDepth > 0) {
            node->setText(0, FTreeViewAdapter->GetText(AItem));
        } else {
            SetNodeContent(node, AItem);
        }
    }
}

// The text goes in first, so that the paint forced here already shows it.
void TTessalyMainViewPanel::AdapterPaintNow(QObject *ASender, QObject *AItem)
{
    AdapterTextChange(ASender, AItem);
    if (FTreeView->isVisible()) {
        RepaintNow(FTreeView->viewport());
    }
}

void TTessalyMainViewPanel::SetTreeViewAdapter(ITreeViewAdapter *AAdapter)
{
    auto *AValue = dynamic_cast<QObject *>(AAdapter);
    // Null passes this test when the adapter's object reads null while FTreeViewAdapter is still
    // set. The rest then runs, so the tree is emptied and the old interface pointer dropped. An
    // adapter that is not a QObject counts as null.
    if (FTreeViewAdapterObject == AValue && (AValue || !FTreeViewAdapter)) {
        return;
    }
    static const char *const Options[] = {"ShowObjectDetails", "GroupObjectsByType", "GroupObjectsByAttached",
                                          "ShowSystemTables", "ShowShadowTables"};
    TPropertyBinding &binding = PropertyBinding();
    // Detaching calls into the old adapter, so it needs the object as well as the interface. The
    // bindings are removed under the same condition they were added under.
    if (FTreeViewAdapter != nullptr && FTreeViewAdapterObject) {
        FTreeViewAdapter->RemoveObserver({this, &TTessalyMainViewPanel::TreeViewAdapterNotify});
        FTreeViewAdapter->SetOnTextChange({});
        FTreeViewAdapter->SetOnPaintNow({});
        for (const char *option : Options) {
            if (FTreeViewAdapterObject->metaObject()->indexOfProperty(option) >= 0) {
                binding.Remove(FTreeViewAdapterObject, QLatin1String(option), this, QLatin1String(option));
            }
        }
    }
    FTreeViewAdapterObject = AValue;
    FTreeViewAdapter = AValue ? AAdapter : nullptr;
    if (FTreeViewAdapter != nullptr) {
        FTreeViewAdapter->AddObserver({this, &TTessalyMainViewPanel::TreeViewAdapterNotify});
        FTreeViewAdapter->SetOnTextChange(TTextChangeEvent(this, &TTessalyMainViewPanel::AdapterTextChange));
        FTreeViewAdapter->SetOnPaintNow(TTextChangeEvent(this, &TTessalyMainViewPanel::AdapterPaintNow));
        // The switches arrive one by one: the tree is built once, after them.
        const QScopedValueRollback<bool> adopting(FAdoptingAdapter, true);
        for (const char *option : Options) {
            // Adapters that have no display switches show one way only.
            if (AValue->metaObject()->indexOfProperty(option) >= 0) {
                binding.Add(AValue, QLatin1String(option), this, QLatin1String(option));
            }
        }
        RefreshTree();
    } else {
        // Nodes of the old model's objects must not outlive it.
        FTreeView->clear();
        SetCurrentItem(nullptr);
    }
}

// Common body of the display switches: AField is the panel's own member, stored before the rebuild
// so that the rebuild sees the new value. While an adapter is being adopted the value is just
// kept, and SetTreeViewAdapter rebuilds once at its end.
void TTessalyMainViewPanel::SetTreeOption(bool &AField, bool AValue)
{
    if (AField != AValue) {
        AField = AValue;
        if (!FAdoptingAdapter) {
            RefreshTree();
        }
    }
}

// Current item and selection ----------------------------------------------------

void TTessalyMainViewPanel::TreeFocusChanged()
{
    SetCurrentItem(NodeObject(FTreeView->currentItem()));
}

// The way in for both sides, the tree's focus and the view model. The tree is moved with its
// signals blocked, or it would call back in here, and TreeSelectionChanged is therefore called
// directly. An object without a node stays the current item, while the tree shows no current node
// and no selection.
void TTessalyMainViewPanel::SetCurrentItem(QObject *AValue)
{
    if (FCurrentItem == AValue) {
        return;
    }
    FCurrentItem = AValue;
    QTreeWidgetItem *node = FindNode(AValue);
    if (node != nullptr && FTreeView->currentItem() != node) {
        const QSignalBlocker blocker(FTreeView);
        FTreeView->setCurrentItem(node);
    }
    if (FTreeView->currentItem() != nullptr && node != nullptr) {
        FTreeView->scrollToItem(FTreeView->currentItem());
    } else if (node == nullptr) {
        const QSignalBlocker blocker(FTreeView);
        FTreeView->clearSelection();
        FTreeView->setCurrentItem(nullptr);
    }
    TreeSelectionChanged();
    // Announced later, not from within the tree's own change. The call carries no value: a
    // listener reads the item that is current when it runs.
    FAsync->DoLater(TAsyncCall<void>(this, &TTessalyMainViewPanel::AnnounceCurrentItem), TTaskOption::toIfNotQueued);
}

void TTessalyMainViewPanel::TreeSelectionChanged()
{
    FSelection.clear();
    const QList<QTreeWidgetItem *> nodes = FTreeView->selectedItems();
    for (QTreeWidgetItem *node : nodes) {
        if (QObject *object = NodeObject(node)) {
            FSelection.append(object);
        }
    }
    FAsync->DoLater(TAsyncCall<void>(this, &TTessalyMainViewPanel::AnnounceSelection), TTaskOption::toIfNotQueued);
}

// The list is filled when the tree's selection changes, and objects can be destroyed after that.
// Their pointers have turned null and are left out, so the result may be shorter than what the
// tree shows selected.
QList<QObject *> TTessalyMainViewPanel::Selection() const
{
    QList<QObject *> result;
    for (const QPointer<QObject> &object : FSelection) {
        if (object) {
            result.append(object.data());
        }
    }
    return result;
}

void TTessalyMainViewPanel::AnnounceSelection()
{
    NotifyPropertyChanged(QStringLiteral("Selection"));
}

void TTessalyMainViewPanel::AnnounceCurrentItem()
{
    NotifyPropertyChanged(QStringLiteral("CurrentItem"));
}

// Active control, grids and the marked group box ------------------------------

void TTessalyMainViewPanel::FocusChanged(QWidget *, QWidget *ANow)
{
    // Focus that goes nowhere or to another window, such as a dialog, leaves the active control
    // and the current grid as they were, so commands still find their target.
    if (ANow == nullptr || ANow->window() != FHostForm) {
        return;
    }
    SetActiveControl(ANow);
    // The nearest grid around the focused control becomes current. When there is none, as for the
    // schema tree, the last grid and its editing state remain.
    for (QWidget *widget = ANow; widget != nullptr; widget = widget->parentWidget()) {
        if (auto *grid = qobject_cast<TKorrinDBGrid *>(widget)) {
            SetCurrentGrid(grid);
            auto *view = grid->findChild<QAbstractItemView *>();
            // A cell editor is a child of the grid's item view. Focus on the view itself, or on a
            // part of the grid outside the view, is not editing.
            SetIsGridEditing(view != nullptr && ANow != view && view->isAncestorOf(ANow));
            return;
        }
    }
}

void TTessalyMainViewPanel::SetActiveControl(QWidget *AValue)
{
    if (FActiveControl == AValue) {
        return;
    }
    FActiveControl = AValue;
    NotifyPropertyChanged(QStringLiteral("ActiveControl"));
}

QWidget *TTessalyMainViewPanel::CurrentGrid() const
{
    return FCurrentGrid.data();
}

void TTessalyMainViewPanel::SetCurrentGrid(QWidget *AValue)
{
    auto *grid = qobject_cast<TKorrinDBGrid *>(AValue);
    if (FCurrentGrid == grid) {
        return;
    }
    TPropertyBinding &binding = PropertyBinding();
    // The old grid's binding goes first; otherwise its field changes would still overwrite
    // CurrentField while another grid is current.
    if (FCurrentGrid) {
        binding.Remove(FCurrentGrid, QStringLiteral("SelectedField"), this, QStringLiteral("CurrentField"),
                       SelectedFieldEvent);
    }
    FCurrentGrid = grid;
    if (grid != nullptr) {
        binding.Add(grid, QStringLiteral("SelectedField"), this, QStringLiteral("CurrentField"), SelectedFieldEvent);
        // A grid without a menu of its own gets the data grids' menu.
        if (grid->contextMenuPolicy() == Qt::DefaultContextMenu) {
            // The changed policy also marks the grid as done: when it becomes current again the
            // test above fails, and the menu is not connected a second time, which would open it
            // twice.
            grid->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(grid, &QWidget::customContextMenuRequested, this, [this] {
                if (!FDataPopupMenu->isEmpty()) {
                    FDataPopupMenu->popup(QCursor::pos());
                }
            });
        }
        SetCurrentDataSet(grid->DataSource() != nullptr ? grid->DataSource()->DataSet() : nullptr);
    } else {
        SetCurrentDataSet(nullptr);
    }
    UpdateMarkedBox();
    NotifyPropertyChanged(QStringLiteral("CurrentGrid"));
}

TDataSet *TTessalyMainViewPanel::CurrentDataSet() const
{
    return FCurrentDataSet.data();
}

void TTessalyMainViewPanel::SetCurrentDataSet(TDataSet *AValue)
{
    if (FCurrentDataSet == AValue) {
        return;
    }
    FCurrentDataSet = AValue;
    NotifyPropertyChanged(QStringLiteral("CurrentDataSet"));
}

TField *TTessalyMainViewPanel::CurrentField() const
{
    return FCurrentField.data();
}

void TTessalyMainViewPanel::SetCurrentField(TField *AValue)
{
    if (FCurrentField == AValue) {
        return;
    }
    FCurrentField = AValue;
    NotifyPropertyChanged(QStringLiteral("CurrentField"));
}

void TTessalyMainViewPanel::SetIsGridEditing(bool AValue)
{
    if (FIsGridEditing == AValue) {
        return;
    }
    FIsGridEditing = AValue;
    NotifyPropertyChanged(QStringLiteral("IsGridEditing"));
}

void TTessalyMainViewPanel::SetLastPopupTab(QObject *AValue)
{
    if (FLastPopupTab == AValue) {
        return;
    }
    FLastPopupTab = AValue;
    NotifyPropertyChanged(QStringLiteral("LastPopupTab"));
}

// The group box of the current grid is marked while its view holds several grids.
void TTessalyMainViewPanel::UpdateMarkedBox()
{
    QWidget *box = nullptr;
    if (FCurrentGrid && ViewPanels::HasSeveralGrids(FCurrentGrid)) {
        box = ViewPanels::FindParentGroupBox(FCurrentGrid);
    }
    if (FMarkedBox == box) {
        return;
    }
    if (FMarkedBox) {
        // This clears the box's whole style sheet, so a group box that can be marked must not
        // carry one of its own.
        FMarkedBox->setStyleSheet(QString());
    }
    FMarkedBox = box;
    if (box != nullptr) {
        // The application's palette: the box's own follows a new look only once its style sheet is polished again.
        const QPalette palette = QApplication::palette(box);
        const QColor ground = palette.color(QPalette::Window);
        QColor highlight = palette.color(QPalette::Highlight);
        if (ground.lightness() < 128) {
            // On a dark ground the colour is mixed with white, 160 parts to 95 out of 255: red 0,
            // green 120, blue 200 becomes 95, 170, 220, and a channel at 255 stays there.
            highlight = QColor((highlight.red() * 160 + 255 * 95) / 255, (highlight.green() * 160 + 255 * 95) / 255,
                               (highlight.blue() * 160 + 255 * 95) / 255);
        }
        // A skin's selection colour may sit close to the ground its pages paint, which lies between
        // the window, content, button and light colours: the caption reads as text does on each.
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::Light}) {
            // Each role starts from the colour the previous one left, so the order counts and
            // Light has the last say.
            highlight = ColorTools::WithContrast(highlight, palette.color(role), 4.5);
        }
        box->setStyleSheet(QStringLiteral("QGroupBox::title { color: %1; }").arg(highlight.name()));
    }
}

// Tab areas -----------------------------------------------------------------------

TKorrinTabSheet *TTessalyMainViewPanel::CreateViewContainer()
{
    return FPageControl->AddTab(QString());
}

// Adds a page to the nested area under the main tab of that title, compared without regard to
// case; of several such tabs the last one is taken. A tab without a nested area is not converted:
// a new main tab with the same title is made instead.
TKorrinTabSheet *TTessalyMainViewPanel::CreateViewSubContainer(const QString &AMainTitle)
{
    TKorrinTabSheet *main = nullptr;
    for (int i = 0; i < FPageControl->count(); ++i) {
        auto *sheet = qobject_cast<TKorrinTabSheet *>(FPageControl->widget(i));
        if (sheet != nullptr && sheet->Caption().compare(AMainTitle, Qt::CaseInsensitive) == 0) {
            main = sheet;
        }
    }
    TKorrinPageControl *nested = main != nullptr ? main->findChild<TKorrinPageControl *>() : nullptr;
    if (nested == nullptr) {
        main = FPageControl->AddTab(AMainTitle);
        nested = new TKorrinPageControl(main);
        nested->setObjectName(QStringLiteral("SubPageControl"));
        auto *layout = new QVBoxLayout(main);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(nested);
        WireTabArea(nested);
    }
    TKorrinTabSheet *sheet = nested->AddTab(QString());
    // A page added while a design is being edited has to follow the same restriction as those
    // already there.
    UpdateTabsEnabled();
    return sheet;
}

void TTessalyMainViewPanel::TabChanged(TKorrinPageControl *APageControl)
{
    QWidget *page = APageControl->currentWidget();
    if (page == nullptr) {
        return;
    }
    // A nested area's page is in front only while its area's page is.
    if (page == FrontPage()) {
        BuildDeferredPage(page);
    }
    // Read after the deferred build, which may just have created these children. The first direct
    // child decides: a view panel is selected, while a nested area gets the same treatment for its
    // own page, and that inner call then sets the grid and announces the front page.
    const QList<QWidget *> children = page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    if (!children.isEmpty()) {
        if (auto *view = qobject_cast<TViewPanel *>(children.first())) {
            view->SetSelected(true);
        } else if (auto *nested = qobject_cast<TKorrinPageControl *>(children.first())) {
            TabChanged(nested);
            return;
        }
    }
    // The page's own grid, or none: the status and the grid commands never follow a page behind it.
    SetCurrentGrid(page->findChild<TKorrinDBGrid *>());
    // A view built straight into its sheet has no panel to select itself: the window says which page is in front.
    NotifyPropertyChanged(QStringLiteral("FrontPage"));
}

// Goes down through nested areas by the same first-child rule as TabChanged; the two must agree,
// or a deferred page would not be recognised as being in front. A nested area without a page
// leaves the page around it as the answer, and no tabs at all give null.
QWidget *TTessalyMainViewPanel::FrontPage() const
{
    QWidget *page = FPageControl->currentWidget();
    while (page != nullptr) {
        const QList<QWidget *> children = page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        auto *nested = children.isEmpty() ? nullptr : qobject_cast<TKorrinPageControl *>(children.first());
        if (nested == nullptr || nested->currentWidget() == nullptr) {
            break;
        }
        page = nested->currentWidget();
    }
    return page;
}

void TTessalyMainViewPanel::DeferPage(QWidget *APage, std::function<void()> ABuild)
{
    // Connected once while an entry is waiting; deferring the page again just replaces its build.
    // The entry goes with the page, so a later widget at the same address cannot inherit it.
    if (!FDeferredPages.contains(APage)) {
        connect(APage, &QObject::destroyed, this, [this](QObject *APage) { FDeferredPages.remove(APage); });
    }
    FDeferredPages.insert(APage, std::move(ABuild));
}

bool TTessalyMainViewPanel::BuildDeferredPage(QWidget *APage)
{
    const auto found = FDeferredPages.constFind(APage);
    if (found == FDeferredPages.constEnd()) {
        return false;
    }
    // Taken out first: the build may bring other pages forward.
    const std::function<void()> build = found.value();
    // The function was copied because erasing destroys the stored one. With the entry gone, a tab
    // change raised by the build finds nothing to build for this page, and a build that failed is
    // not tried again.
    FDeferredPages.erase(found);
    try {
        build();
    } catch (...) {
        // Reached from a tab change: the failure is told, the window stays.
        HandleApplicationException(QStringLiteral("building a tab"), std::current_exception());
        // True says that a build was waiting and has been used up, not that it succeeded.
        return true;
    }
    // Built into a page already on screen: its views show now rather than on the loop's next turn.
    if (APage->isVisible()) {
        for (QWidget *child : APage->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            // Qt sets this attribute once a widget has been shown or hidden by a call of its own,
            // so a child the build hid on purpose stays hidden.
            if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
                child->show();
            }
        }
    }
    return true;
}

void TTessalyMainViewPanel::ShowPage(QWidget *AWidget)
{
    // A tab widget's pages sit in its stack: every area on the way up turns to the page that holds AWidget.
    for (QWidget *page = AWidget; page != nullptr && page != FHostForm; page = page->parentWidget()) {
        // Inner areas turn before outer ones: when an outer page comes forward, the wanted page is
        // already the current one of the area inside it.
        QWidget *stack = page->parentWidget();
        auto *area = stack != nullptr ? qobject_cast<TKorrinPageControl *>(stack->parentWidget()) : nullptr;
        if (area != nullptr && area->indexOf(page) >= 0) {
            area->setCurrentWidget(page);
        }
    }
}

// While a design is edited only tabs tagged 1 can be activated. The pages
// inside such a tab are its own (the designer's sheet): they stay reachable.
void TTessalyMainViewPanel::UpdateTabsEnabled()
{
    const auto insideTaggedTab = [this](const QWidget *AArea) {
        for (const QWidget *up = AArea->parentWidget(); up != nullptr && up != FPageControl; up = up->parentWidget()) {
            if (up->property("Tag").toInt() == 1) {
                return true;
            }
        }
        return false;
    };
    const QList<TKorrinPageControl *> areas = FPageControl->findChildren<TKorrinPageControl *>();
    QList<TKorrinPageControl *> all{FPageControl};
    all.append(areas);
    for (TKorrinPageControl *area : all) {
        const bool own = area != FPageControl && insideTaggedTab(area);
        for (int i = 0; i < area->count(); ++i) {
            const bool tagged = area->widget(i)->property("Tag").toInt() == 1;
            // With three tabs, the second tagged and the third current, disabling turns off just
            // the first. The current tab stays enabled because a tab bar may move to another page
            // when its current tab is disabled, which would take the user away from the design.
            area->tabBar()->setTabEnabled(i, !FDisableUI || own || tagged || i == area->currentIndex());
        }
    }
}

void TTessalyMainViewPanel::SetDisableUI(bool AValue)
{
    if (FDisableUI == AValue) {
        return;
    }
    FDisableUI = AValue;
    if (AValue) {
        // Read before the tree is disabled, since disabling a widget takes the focus from it.
        FTreeLostFocusToDisabling = FTreeView->hasFocus();
    }
    FTreeView->setEnabled(!AValue);
    UpdateTabsEnabled();
    if (!AValue && FTreeLostFocusToDisabling) {
        FTreeLostFocusToDisabling = false;
        QWidget *active = QApplication::focusWidget();
        // The focus goes back to the tree only if nothing else has taken it meanwhile. The flag is
        // cleared either way, so an old loss of focus does not count at the next enabling.
        if (FTreeView->isVisible() && (active == nullptr || active == FHostForm)) {
            FTreeView->setFocus(Qt::OtherFocusReason);
        }
    }
}
