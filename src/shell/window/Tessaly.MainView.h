// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's controls, built in code inside the main form: header,
// schema tree, tab area, status bar and popup menus. The panel publishes their
// state as properties the main view factory binds to the main view model, keeps
// the tree in step with the tree-view adapter, hosts the views of open tabs,
// and is the process's progress sink and popup-menu service while it exists.
// Owned by the main form; main thread.
#pragma once

#include "system/Korrin.System.Collections.Common.h"
#include "system/Korrin.System.NotifyProperty.h"
#include "system/Korrin.System.Services.h"
#include "system/Korrin.UI.Progress.h"
#include "system/Korrin.UI.TextPopup.Intf.h"
#include "system/Tessaly.DataPopup.Intf.h"
#include "system/Tessaly.MainDataPopup.Intf.h"
#include "system/Tessaly.TextPopup.Intf.h"

#include "dataset/DataSet.h"
#include "dataset/Fields.h"
#include "ui/actions/Korrin.UI.TreeViewAdapter.Intf.h"
#include "ui/binding/EventProperties.h"
#include "ui/controls/Korrin.TreeList.h"
#include "ui/forms/Korrin.UI.FormPlacement.h"

#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTreeWidget>

#include <functional>
#include <memory>

class IAsync;

class QComboBox;
class QLabel;
class QStatusBar;
class QTimer;
class QTreeWidgetItem;
class QWidgetAction;
class TBar;
class TImageList;
class TKorrinDBGrid;
class TKorrinPageControl;
class TKorrinSplitter;
class TKorrinTabSheet;
class TTessalySettings;

// procedure (Sender, FileName): a file dropped on the tree or picked from a recent list.
class TFileEvent : public TEvent<QObject *, const QString &> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TFileEvent";
};

Q_DECLARE_METATYPE(TFileEvent)

class TTessalyMainViewPanel : public TNotifyPropertyChanged,
                              public ITessalyMainDataPopup,
                              public ITessalyDataPopup,
                              public IKorrinTextPopup,
                              public ITessalyTextPopup {
    Q_OBJECT
    Q_PROPERTY(QObject *CurrentItem READ CurrentItem WRITE SetCurrentItem)
    Q_PROPERTY(QString FileDescription READ FileDescription WRITE SetFileDescription)
    Q_PROPERTY(QString QueryStatus READ QueryStatus WRITE SetQueryStatus)
    Q_PROPERTY(QString RecordNumberStatus READ RecordNumberStatus WRITE SetRecordNumberStatus)
    Q_PROPERTY(QString RowsAffectedStatus READ RowsAffectedStatus WRITE SetRowsAffectedStatus)
    Q_PROPERTY(QString DatabaseLabelCaption READ DatabaseLabelCaption WRITE SetDatabaseLabelCaption)
    Q_PROPERTY(QString ItemLabelCaption READ ItemLabelCaption WRITE SetItemLabelCaption)
    Q_PROPERTY(QString DriverLabelCaption READ DriverLabelCaption WRITE SetDriverLabelCaption)
    Q_PROPERTY(ITreeViewAdapter *TreeViewAdapter READ TreeViewAdapter WRITE SetTreeViewAdapter)
    Q_PROPERTY(QString LookAndFeel READ LookAndFeel WRITE SetLookAndFeel)
    Q_PROPERTY(bool ToolbarShown READ ToolbarShown WRITE SetToolbarShown)
    Q_PROPERTY(QMenu *TreePopupMenu READ TreePopupMenu)
    Q_PROPERTY(QMenu *TextPopupMenu READ TextPopupMenu)
    Q_PROPERTY(QMenu *DataPopupMenu READ DataPopupMenu)
    Q_PROPERTY(QMenu *SQLTabPopupMenu READ SQLTabPopupMenu)
    Q_PROPERTY(QMenu *LogTabPopupMenu READ LogTabPopupMenu)
    Q_PROPERTY(QMenu *MainDataPopupMenu READ MainDataPopupMenu)
    Q_PROPERTY(QWidget *ActiveControl READ ActiveControl WRITE SetActiveControl)
    Q_PROPERTY(QWidget *CurrentGrid READ CurrentGrid WRITE SetCurrentGrid)
    Q_PROPERTY(TDataSet *CurrentDataSet READ CurrentDataSet WRITE SetCurrentDataSet)
    Q_PROPERTY(TField *CurrentField READ CurrentField WRITE SetCurrentField)
    Q_PROPERTY(bool CanCloseTabFromTab READ CanCloseTabFromTab WRITE SetCanCloseTabFromTab)
    Q_PROPERTY(bool IsGridEditing READ IsGridEditing WRITE SetIsGridEditing)
    Q_PROPERTY(bool ShowObjectDetails READ ShowObjectDetails WRITE SetShowObjectDetails)
    Q_PROPERTY(bool ShowSystemTables READ ShowSystemTables WRITE SetShowSystemTables)
    Q_PROPERTY(bool ShowShadowTables READ ShowShadowTables WRITE SetShowShadowTables)
    Q_PROPERTY(bool GroupObjectsByType READ GroupObjectsByType WRITE SetGroupObjectsByType)
    Q_PROPERTY(bool GroupObjectsByAttached READ GroupObjectsByAttached WRITE SetGroupObjectsByAttached)
    Q_PROPERTY(bool DisableUI READ DisableUI WRITE SetDisableUI)
    Q_PROPERTY(QObject *LastPopupTab READ LastPopupTab WRITE SetLastPopupTab)
    Q_PROPERTY(TKorrinNotifyEvent AfterInitialization READ AfterInitialization WRITE SetAfterInitialization)
    Q_PROPERTY(TKorrinNotifyEvent AfterLoadSettings READ AfterLoadSettings WRITE SetAfterLoadSettings)
    Q_PROPERTY(TKorrinNotifyEvent OnViewClose READ OnViewClose WRITE SetOnViewClose)
    Q_PROPERTY(TFileEvent OnDropFile READ OnDropFile WRITE SetOnDropFile)
    Q_PROPERTY(TFileEvent OnOpenRecentDatabase READ OnOpenRecentDatabase WRITE SetOnOpenRecentDatabase)
    Q_PROPERTY(TFileEvent OnOpenRecentSQLScript READ OnOpenRecentSQLScript WRITE SetOnOpenRecentSQLScript)
public:
    // AOwner is the main form; the panel builds every control of it. ASettings
    // are the ones the main view model follows (the program's in the program).
    TTessalyMainViewPanel(TKorrinForm *AOwner, TTessalySettings *ASettings);
    ~TTessalyMainViewPanel() override;

    // The panel of the running window, nil without one.
    static TTessalyMainViewPanel *MainPanel();

    QObject *CurrentItem() const { return FCurrentItem.data(); }
    void SetCurrentItem(QObject *AValue);
    const QString &FileDescription() const { return FFileDescription; }
    void SetFileDescription(const QString &AValue);
    QString QueryStatus() const;
    void SetQueryStatus(const QString &AValue);
    QString RecordNumberStatus() const;
    void SetRecordNumberStatus(const QString &AValue);
    QString RowsAffectedStatus() const;
    void SetRowsAffectedStatus(const QString &AValue);
    QString DatabaseLabelCaption() const;
    void SetDatabaseLabelCaption(const QString &AValue);
    QString ItemLabelCaption() const;
    // Deferred: a tree walk sets it many times in a row.
    void SetItemLabelCaption(const QString &AValue);
    QString DriverLabelCaption() const;
    void SetDriverLabelCaption(const QString &AValue);
    // The adapter is also a QObject (its notifications, its display switches).
    ITreeViewAdapter *TreeViewAdapter() const { return FTreeViewAdapterObject ? FTreeViewAdapter : nullptr; }
    void SetTreeViewAdapter(ITreeViewAdapter *AValue);
    const QString &LookAndFeel() const { return FLookAndFeel; }
    void SetLookAndFeel(const QString &AValue);
    bool ToolbarShown() const { return FToolbarShown; }
    void SetToolbarShown(bool AValue);
    QMenu *TreePopupMenu() const { return FTreePopupMenu; }
    QMenu *TextPopupMenu() const { return FTextPopupMenu; }
    QMenu *DataPopupMenu() const { return FDataPopupMenu; }
    QMenu *SQLTabPopupMenu() const { return FSQLTabPopupMenu; }
    QMenu *LogTabPopupMenu() const { return FLogTabPopupMenu; }
    QMenu *MainDataPopupMenu() const { return FMainDataPopupMenu; }
    QWidget *ActiveControl() const { return FActiveControl.data(); }
    void SetActiveControl(QWidget *AValue);
    QWidget *CurrentGrid() const;
    void SetCurrentGrid(QWidget *AValue);
    TDataSet *CurrentDataSet() const;
    void SetCurrentDataSet(TDataSet *AValue);
    TField *CurrentField() const;
    void SetCurrentField(TField *AValue);
    bool CanCloseTabFromTab() const { return FCanCloseTabFromTab; }
    void SetCanCloseTabFromTab(bool AValue) { FCanCloseTabFromTab = AValue; }
    bool IsGridEditing() const { return FIsGridEditing; }
    void SetIsGridEditing(bool AValue);
    bool ShowObjectDetails() const { return FShowObjectDetails; }
    void SetShowObjectDetails(bool AValue) { SetTreeOption(FShowObjectDetails, AValue); }
    bool ShowSystemTables() const { return FShowSystemTables; }
    void SetShowSystemTables(bool AValue) { SetTreeOption(FShowSystemTables, AValue); }
    bool ShowShadowTables() const { return FShowShadowTables; }
    void SetShowShadowTables(bool AValue) { SetTreeOption(FShowShadowTables, AValue); }
    bool GroupObjectsByType() const { return FGroupObjectsByType; }
    void SetGroupObjectsByType(bool AValue) { SetTreeOption(FGroupObjectsByType, AValue); }
    bool GroupObjectsByAttached() const { return FGroupObjectsByAttached; }
    void SetGroupObjectsByAttached(bool AValue) { SetTreeOption(FGroupObjectsByAttached, AValue); }
    bool DisableUI() const { return FDisableUI; }
    void SetDisableUI(bool AValue);
    // The program's start: the work the window does not need to paint (reopening
    // databases and SQL files, the command line's files) runs right after the
    // window's first paint instead of at its show. Set before the window shows.
    void SetDeferStartWork(bool AValue) { FDeferStartWork = AValue; }
    bool StartWorkDone() const { return FStartWorkDone; }
    // Runs that work now when it has not run yet: a window closed, or a program
    // ended, before the first paint saves the state it would have reopened.
    void RunStartWork();
    // How long a window that is never painted (minimized) waits for that work.
    static constexpr int StartWorkFallbackMs = 500;
    QObject *LastPopupTab() const { return FLastPopupTab.data(); }
    void SetLastPopupTab(QObject *AValue);
    // The objects of the selected tree nodes, in selection order.
    QList<QObject *> Selection() const;
    // The page in front, in the nested area when that is in front ("FrontPage" is announced on a change).
    QWidget *FrontPage() const;
    // Brings the page holding AWidget forward, through the nested areas.
    void ShowPage(QWidget *AWidget);
    // APage's view is built by ABuild when the page first comes in front (its caption is there before);
    // a page that goes first takes ABuild with it.
    void DeferPage(QWidget *APage, std::function<void()> ABuild);
    // Builds APage's view now when it waits for its first showing; false when it had nothing waiting.
    bool BuildDeferredPage(QWidget *APage);
    bool PageDeferred(const QWidget *APage) const { return FDeferredPages.contains(APage); }

    TKorrinNotifyEvent AfterInitialization() const { return FAfterInitialization; }
    void SetAfterInitialization(const TKorrinNotifyEvent &AValue) { FAfterInitialization = AValue; }
    TKorrinNotifyEvent AfterLoadSettings() const { return FAfterLoadSettings; }
    void SetAfterLoadSettings(const TKorrinNotifyEvent &AValue) { FAfterLoadSettings = AValue; }
    TKorrinNotifyEvent OnViewClose() const { return FOnViewClose; }
    void SetOnViewClose(const TKorrinNotifyEvent &AValue) { FOnViewClose = AValue; }
    TFileEvent OnDropFile() const { return FOnDropFile; }
    void SetOnDropFile(const TFileEvent &AValue) { FOnDropFile = AValue; }
    TFileEvent OnOpenRecentDatabase() const { return FOnOpenRecentDatabase; }
    void SetOnOpenRecentDatabase(const TFileEvent &AValue) { FOnOpenRecentDatabase = AValue; }
    TFileEvent OnOpenRecentSQLScript() const { return FOnOpenRecentSQLScript; }
    void SetOnOpenRecentSQLScript(const TFileEvent &AValue) { FOnOpenRecentSQLScript = AValue; }

    // Closes the main form.
    Q_INVOKABLE void ViewModelClose(QObject *Sender);
    // Makes the tree at least 200 pixels wide and focuses it.
    Q_INVOKABLE void ViewTreePanel(QObject *Sender);
    // Nested: the tree and the tab area stop repainting until the outermost end.
    Q_INVOKABLE void BeginUIUpdate(QObject *Sender);
    Q_INVOKABLE void EndUIUpdate(QObject *Sender);

    // Rebuilds the tree from the adapter, keeping expansion and the focused node.
    void RefreshTree();
    void TreeViewAdapterNotify(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);
    // A new top-level tab without caption.
    TKorrinTabSheet *CreateViewContainer();
    // A tab in the nested tab area under the top-level tab AMainTitle (ignoring case), made when missing.
    TKorrinTabSheet *CreateViewSubContainer(const QString &AMainTitle);

    TKorrinForm *HostForm() const { return FHostForm; }
    TKorrinTreeList *TreeView() const { return FTreeView; }
    TKorrinPageControl *PageControl() const { return FPageControl; }
    QStatusBar *StatusBar() const { return FStatusBar; }
    TBar *HeaderPanel() const { return FHeaderPanel; }
    QComboBox *StylesCombo() const { return FStylesCombo; }
    // The last progress line shown, "" once the status bar is back to its panels.
    const QString &ProgressText() const { return FProgressText; }

    // The popup services.
    void PopupMainDataMenu() override;
    QMenu *GetMainDataPopupMenu() override { return FMainDataPopupMenu; }
    void PopupDataMenu() override;
    QMenu *GetDataPopupMenu() override { return FDataPopupMenu; }
    void PopupTextMenu() override;

    void DoProgress(const QString &AMessage, int AValue, int ATotal);

    // Registers the service factory that answers the popup interfaces with the live panel.
    static void RegisterPopupServices();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    class TProgressSink;

    void BuildWindow();
    void FormShow();
    void FormClose(QObject *ASender, TCloseAction &AAction);
    void SaveWindowState();
    void RestoreWindowState();
    // Every node is expanded exactly when its path is in AExpanded; with AKnown,
    // only the nodes whose paths it holds (new nodes keep how they were added).
    void RestoreTreeState(const QStringList &AExpanded, const QString &ASelected,
                          const QSet<QString> *AKnown = nullptr);
    void LayoutHeader();
    void CreateStylesCombo();
    void ApplyLookAndFeel();
    void PlaceStylesCombo();
    void FocusChanged(QWidget *AOld, QWidget *ANow);
    void TabChanged(TKorrinPageControl *APageControl);
    void WireTabArea(TKorrinPageControl *APageControl);
    void UpdateTabsEnabled();
    void UpdateMarkedBox();
    void TreeFocusChanged();
    void TreeSelectionChanged();
    void AnnounceSelection();
    void AnnounceCurrentItem();
    void SetTreeOption(bool &AField, bool AValue);
    void AdapterTextChange(QObject *ASender, QObject *AItem);
    void AdapterPaintNow(QObject *ASender, QObject *AItem);
    void StatusTimerTick();
    void RecentDatabaseClick(const QString &AFileName);
    void RecentSQLScriptClick(const QString &AFileName);
    Q_SLOT void SystemSettingChanged(const QString &ANamespace, const QString &AKey);

    // The tree: nodes carry their object.
    QTreeWidgetItem *AddSubtree(QTreeWidgetItem *AParent, QObject *AObject);
    std::unique_ptr<QTreeWidgetItem> MakeSubtree(QObject *AObject);
    void SetNodeContent(QTreeWidgetItem *ANode, QObject *AObject);
    void UpdateNode(QTreeWidgetItem *ANode, QObject *AObject);
    QTreeWidgetItem *FindNode(const QObject *AObject) const;
    // The nodes by object, made when first asked for after nodes came or went:
    // counts and busy icons redraw one node at a time, thousands of them.
    void InvalidateNodeIndex() const;
    static QObject *NodeObject(const QTreeWidgetItem *ANode);
    // Paints AWidget at once, or soon when a paint is on the stack: a paint
    // inside another ends the window's painting under it.
    static void RepaintNow(QWidget *AWidget);
    // The path of the names the adapter gave the node and its parents when they were drawn.
    QString NodePath(const QTreeWidgetItem *ANode) const;
    // Where a node keeps its name: a refresh may have destroyed the object it points at.
    static constexpr int NodeNameRole = Qt::UserRole + 2;
    int TreeImageIndex(const QString &AIconName);
    template <class F> void ForEachNode(F AVisit) const;

    TKorrinForm *FHostForm;
    std::shared_ptr<IAsync> FAsync;
    std::shared_ptr<TProgressSink> FProgressSink;
    QPointer<TTessalySettings> FSettings;
    QStatusBar *FStatusBar = nullptr;
    QLabel *FStatusPanels[3] = {};
    TBar *FHeaderPanel = nullptr;
    QLabel *FDatabaseLabel = nullptr;
    QLabel *FItemLabel = nullptr;
    QLabel *FFileLabel = nullptr;
    QLabel *FDriverLabel = nullptr;
    TKorrinTreeList *FTreeView = nullptr;
    TKorrinSplitter *FLeftSplitter = nullptr;
    TKorrinPageControl *FPageControl = nullptr;
    QMenu *FTreePopupMenu = nullptr;
    QMenu *FTextPopupMenu = nullptr;
    QMenu *FMainDataPopupMenu = nullptr;
    QMenu *FDataPopupMenu = nullptr;
    QMenu *FSQLTabPopupMenu = nullptr;
    QMenu *FLogTabPopupMenu = nullptr;
    QComboBox *FStylesCombo = nullptr;
    QWidgetAction *FStylesComboToolbarLink = nullptr;
    QTimer *FSplashTimer = nullptr;
    QTimer *FStatusTimer = nullptr;
    std::unique_ptr<TImageList> FTreeImages;
    QStringList FTreeImageNames;
    QHash<int, QIcon> FTreeIcons;
    // The icon theme's generation the tree's images were made under.
    int FTreeIconGeneration = -1;
    mutable QHash<const QObject *, QTreeWidgetItem *> FNodeIndex;
    // Pages whose view is built when they first come in front.
    QHash<const QObject *, std::function<void()>> FDeferredPages;
    mutable bool FNodeIndexValid = false;
    QPointer<QObject> FTreeViewAdapterObject;
    ITreeViewAdapter *FTreeViewAdapter = nullptr;
    QPointer<QObject> FCurrentItem;
    // The tree's width when the tree-panel command hid it.
    int FHiddenTreeWidth = 0;
    QList<QPointer<QObject>> FSelection;
    QPointer<QWidget> FActiveControl;
    QPointer<TKorrinDBGrid> FCurrentGrid;
    QPointer<TDataSet> FCurrentDataSet;
    QPointer<TField> FCurrentField;
    QPointer<QWidget> FMarkedBox;
    QPointer<QObject> FLastPopupTab;
    QString FFileDescription;
    QString FLookAndFeel;
    QString FProgressText;
    QString FPendingItemCaption;
    QElapsedTimer FLastProgressUpdate;
    int FUIUpdateCount = 0;
    bool FShown = false;
    bool FDeferStartWork = false;
    bool FStartWorkQueued = false;
    bool FStartWorkDone = false;
    bool FLookApplied = false;
    bool FShowObjectDetails = false;
    bool FShowSystemTables = false;
    bool FShowShadowTables = false;
    bool FGroupObjectsByType = false;
    bool FGroupObjectsByAttached = false;
    bool FDisableUI = false;
    bool FTreeLostFocusToDisabling = false;
    bool FAdoptingAdapter = false;
    // Inside the adapter's own batch of text changes: texts only, painted once at its end.
    int FTextBatchDepth = 0;
    bool FTextBatchUpdatesWere = true;
    bool FToolbarShown = true;
    bool FIsGridEditing = false;
    bool FCanCloseTabFromTab = true;
    TKorrinNotifyEvent FAfterInitialization;
    TKorrinNotifyEvent FAfterLoadSettings;
    TKorrinNotifyEvent FOnViewClose;
    TFileEvent FOnDropFile;
    TFileEvent FOnOpenRecentDatabase;
    TFileEvent FOnOpenRecentSQLScript;
};

// Visits every node depth first until AVisit answers false.
template <class F> void TTessalyMainViewPanel::ForEachNode(F AVisit) const
{
    std::function<bool(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *ANode) {
        if (!AVisit(ANode)) {
            return false;
        }
        for (int i = 0; i < ANode->childCount(); ++i) {
            if (!walk(ANode->child(i))) {
                return false;
            }
        }
        return true;
    };
    for (int i = 0; i < FTreeView->topLevelItemCount(); ++i) {
        if (!walk(FTreeView->topLevelItem(i))) {
            return;
        }
    }
}
