// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/window/Tessaly.MainView.h"

#include "shell/settings/Tessaly.Settings.h"
#include "shell/about/Tessaly.SplashScreen.h"
#include "shell/tools/Tessaly.ViewTools.h"

#include "dataset/DataSet.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Logging.h"
#include "system/MainThreadBusy.h"
#include "system/UnhandledErrors.h"
#include "ui/Korrin.Localization.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/actions/Korrin.UI.TreeViewAdapter.Intf.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Splitter.h"
#include "ui/controls/Korrin.TreeList.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/forms/Korrin.UI.ViewPanel.Vcl.h"
#include "ui/grid/Korrin.DBGrid.h"
#include "ui/images/Korrin.UI.ImageTools.Intf.h"
#include "ui/images/Pictures.h"
#include "ui/images/ScreenMetrics.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"
#include "ui/images/IconTheme.h"
#include "ui/skins/LookAndFeel.h"
#include "ui/skins/Tessaly.Skins.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDBusConnection>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QUrl>
#include <QWidgetAction>

#include <algorithm>

namespace {

// The panel the popup service factory hands out. The constructor sets it, and the destructor
// clears it only if it still points at the dying panel, so a panel built later keeps its place
// when an earlier one goes.
TTessalyMainViewPanel *GMainPanel = nullptr;

// Serves twice: as the shortest gap between two drawn progress lines that have a total, and as the
// tick of the timer that watches for the end of progress.
constexpr int ProgressThrottleMs = 100;
// How long progress must be silent before StatusTimerTick clears the line.
constexpr int ProgressResetMs = 1000;

const QString HeaderPanelName = QStringLiteral("HeaderPanel");
const QString MainMenuName = QStringLiteral("bar_MainMenu");

// Answers the popup interfaces with the panel of the running window.
class TTessalyTextPopupServiceFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override
    {
        // Looked up on each call, so the factory can be registered before the window exists.
        // Without a panel the answer is an empty reference.
        TTessalyMainViewPanel *panel = TTessalyMainViewPanel::MainPanel();
        return panel != nullptr ? NonOwningServiceRef<ITessalyTextPopup>(panel) : TInterfaceRef();
    }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TTessalyMainViewPanel, ITessalyMainDataPopup, ITessalyDataPopup, IKorrinTextPopup,
                                 ITessalyTextPopup>(QStringLiteral("TTessalyMainViewPanel"));
    }
};

QMenu *NewPopup(QWidget *AOwner, const QString &AName)
{
    auto *menu = new QMenu(AOwner);
    menu->setObjectName(AName);
    return menu;
}

} // namespace

// Forwards the process's progress to the panel while it lives.
class TTessalyMainViewPanel::TProgressSink : public IProgress {
public:
    explicit TProgressSink(TTessalyMainViewPanel *APanel) : FPanel(APanel) {}
    void DoProgress(const QString &AMessage, int AValue, int ATotal) override
    {
        if (FPanel) {
            FPanel->DoProgress(AMessage, AValue, ATotal);
        }
    }

private:
    // The sink is shared through SetProgress and can outlive the panel. The QPointer turns null
    // when the panel is destroyed, and later reports are then dropped.
    QPointer<TTessalyMainViewPanel> FPanel;
};

TTessalyMainViewPanel::TTessalyMainViewPanel(TKorrinForm *AOwner, TTessalySettings *ASettings)
    : TNotifyPropertyChanged(AOwner), FHostForm(AOwner), FAsync(CreateAsync()), FSettings(ASettings),
      FTreeImages(std::make_unique<TImageList>())
{
    Q_ASSERT_X(AOwner != nullptr, "MainView", "the panel lives in the main form");
    setObjectName(QStringLiteral("MainViewPanel"));
    if (auto guide = TryGetService<IUxGuide>()) {
        guide->SetMainForm(FHostForm);
    }
    GMainPanel = this;
    connect(qApp, &QApplication::focusChanged, this, &TTessalyMainViewPanel::FocusChanged);
    BuildWindow();
    // Installed only after BuildWindow, because the handlers for Show and Resize work on the
    // widgets made there.
    FHostForm->installEventFilter(this);
    FHostForm->SetOnClose(TCloseEvent(this, &TTessalyMainViewPanel::FormClose));
    // The desktop's colour scheme: the portal announces changes of "color-scheme".
    QDBusConnection::sessionBus().connect(
        QString(), QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.portal.Settings"),
        QStringLiteral("SettingChanged"), this, SLOT(SystemSettingChanged(QString, QString)));
    FProgressSink = std::make_shared<TProgressSink>(this);
    SetProgress(FProgressSink);
}

TTessalyMainViewPanel::~TTessalyMainViewPanel()
{
    // Queued tasks capture the panel as a bare pointer, so they are stopped before anything they
    // touch is torn down.
    FAsync->StopAllTasks();
    FAsync.reset();
    // Withdrawn only if it is still the installed one. A sink that someone set in the meantime
    // stays in force.
    if (GetProgress() == FProgressSink) {
        SetProgress(nullptr);
    }
    if (FTreeViewAdapter != nullptr && FTreeViewAdapterObject) {
        FTreeViewAdapter->RemoveObserver({this, &TTessalyMainViewPanel::TreeViewAdapterNotify});
    }
    PropertyBinding().RemoveBindingsForObject(this);
    if (GMainPanel == this) {
        GMainPanel = nullptr;
    }
}

TTessalyMainViewPanel *TTessalyMainViewPanel::MainPanel()
{
    return GMainPanel;
}

void TTessalyMainViewPanel::RegisterPopupServices()
{
    RegisterServiceFactory(std::make_unique<TTessalyTextPopupServiceFactory>());
}

// Building ------------------------------------------------------------------

void TTessalyMainViewPanel::BuildWindow()
{
    TBarManager *manager = BarBuilder::BarManagerOf(FHostForm);
    TPropertyBinding &binding = PropertyBinding();
    if (FSettings) {
        // The two bindings make a pair: the first carries the setting to the bar manager, the
        // second carries a change made on the manager back, announced by OnLargeIconsChange.
        binding.Add(FSettings, QStringLiteral("LargeToolbarIcons"), manager, QStringLiteral("LargeIcons"));
        binding.Add(manager, QStringLiteral("LargeIcons"), FSettings, QStringLiteral("LargeToolbarIcons"),
                    QStringLiteral("OnLargeIconsChange"));
    }

    FStatusBar = FHostForm->statusBar();
    // A long status text is cut, never let widen the window or squeeze the tree.
    for (QLabel *&panel : FStatusPanels) {
        panel = new TElidedLabel(FStatusBar);
        panel->setTextInteractionFlags(Qt::NoTextInteraction);
        // Added as normal, not permanent, widgets with equal stretch: they share the width evenly,
        // and a temporary message such as the progress line covers them while it is shown. The
        // index is fixed by use: 0 is the query status, 1 the record number, 2 the rows affected.
        FStatusBar->addWidget(panel, 1);
    }
    FStatusPanels[0]->setObjectName(QStringLiteral("QueryStatusPanel"));
    FStatusPanels[1]->setObjectName(QStringLiteral("RecordNumberStatusPanel"));
    FStatusPanels[2]->setObjectName(QStringLiteral("RowsAffectedStatusPanel"));

    FHeaderPanel = new TBar(FHostForm);
    FHeaderPanel->setObjectName(HeaderPanelName);
    FHeaderPanel->SetCaption(Localize(QStringLiteral("Header panel")));
    FHeaderPanel->setMovable(false);
    FHeaderPanel->setFloatable(false);
    FHeaderPanel->setAllowedAreas(Qt::TopToolBarArea);
    // The header cannot be switched off from the toolbar menu. SaveWindowState and
    // RestoreWindowState keep to the same rule: it is never listed as hidden and is always shown.
    FHeaderPanel->toggleViewAction()->setEnabled(false);
    auto addLabel = [this](const QString &AName) {
        auto *label = new QLabel(FHeaderPanel);
        label->setObjectName(AName);
        label->setContentsMargins(4, 0, 4, 0);
        FHeaderPanel->addWidget(label);
        return label;
    };
    FDatabaseLabel = addLabel(QStringLiteral("DatabaseLabel"));
    FItemLabel = addLabel(QStringLiteral("ItemLabel"));
    FFileLabel = addLabel(QStringLiteral("FileLabel"));
    // Takes the spare width, which pushes the driver label to the right edge. LayoutHeader
    // shortens the text to fit.
    FFileLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    FDriverLabel = addLabel(QStringLiteral("DriverLabel"));
    FDriverLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A first place only. FormShow takes the bar out and adds it again once the other toolbars are
    // there.
    FHostForm->addToolBar(Qt::TopToolBarArea, FHeaderPanel);

    FTreePopupMenu = NewPopup(FHostForm, QStringLiteral("TreePopupMenu"));

    FLeftSplitter = new TKorrinSplitter(FHostForm);
    FLeftSplitter->setObjectName(QStringLiteral("LeftSplitter"));
    FLeftSplitter->setOrientation(Qt::Horizontal);
    FLeftSplitter->setChildrenCollapsible(false);

    FTreeView = new TKorrinTreeList(FLeftSplitter);
    FTreeView->setObjectName(QStringLiteral("TreeView"));
    FTreeView->setHeaderHidden(true);
    FTreeView->setColumnCount(1);
    FTreeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FTreeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTreeView->setSortingEnabled(false);
    FTreeView->setUniformRowHeights(true);
    FTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    FTreeView->setAcceptDrops(true);
    // Drag events arrive at the viewport, not at the tree itself, so the viewport must accept
    // drops too, and the event filter sits there.
    FTreeView->viewport()->setAcceptDrops(true);
    FTreeView->viewport()->installEventFilter(this);
    const int imageSize = SmallImageSize();
    // The pictures are made at the size in device pixels. With an image size of 24 and a pixel
    // ratio of 1.5, the view is told 24 / 1.5 = 16 below.
    FTreeImages->SetSize(imageSize, imageSize);
    // The list holds device pixels; the view counts logical ones. A widget not
    // yet on a screen answers a ratio of 1, which would draw the icons half
    // again as large as the rows at 144 DPI: the screen's own ratio it is.
    const int logical = qRound(imageSize / ScreenMetrics::DevicePixelRatio());
    FTreeView->setIconSize(QSize(logical, logical));
    // Nodes that go, by any road, leave the node index.
    connect(FTreeView->model(), &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { InvalidateNodeIndex(); });
    // A model reset drops the nodes without announcing row removals, so it needs a connection of
    // its own. Otherwise the index would keep pointers to deleted items.
    connect(FTreeView->model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { InvalidateNodeIndex(); });
    connect(FTreeView, &QTreeWidget::currentItemChanged, this, [this] { TreeFocusChanged(); });
    connect(FTreeView, &QTreeWidget::itemSelectionChanged, this, [this] { TreeSelectionChanged(); });
    // A scroll area reports this position in viewport coordinates, hence the mapping through the
    // viewport. An empty menu is not opened.
    connect(FTreeView, &QWidget::customContextMenuRequested, this, [this](const QPoint &APos) {
        if (!FTreePopupMenu->isEmpty()) {
            FTreePopupMenu->popup(FTreeView->viewport()->mapToGlobal(APos));
        }
    });

    FLogTabPopupMenu = NewPopup(FHostForm, QStringLiteral("LogTabPopupMenu"));
    FPageControl = new TKorrinPageControl(FLeftSplitter);
    FPageControl->setObjectName(QStringLiteral("PageControl"));
    // FPageControl must be assigned before this call, because WireTabArea compares against it to
    // tell the main tabs from nested ones.
    WireTabArea(FPageControl);

    // The order of adding fixes the splitter indexes: 0 is the tree, 1 the pages. ViewTreePanel
    // and RestoreWindowState rely on it when they change sizes[0]. The stretch factors 0 and 1
    // give the space won by a wider window to the pages.
    FLeftSplitter->addWidget(FTreeView);
    FLeftSplitter->addWidget(FPageControl);
    FLeftSplitter->setStretchFactor(0, 0);
    FLeftSplitter->setStretchFactor(1, 1);
    FLeftSplitter->setSizes({250, 750});
    FHostForm->setCentralWidget(FLeftSplitter);

    FTextPopupMenu = NewPopup(FHostForm, QStringLiteral("TextPopupMenu"));
    FMainDataPopupMenu = NewPopup(FHostForm, QStringLiteral("MainDataPopupMenu"));
    FDataPopupMenu = NewPopup(FHostForm, QStringLiteral("DataPopupMenu"));
    FSQLTabPopupMenu = NewPopup(FHostForm, QStringLiteral("SQLTabPopupMenu"));
    if (FSettings) {
        for (QMenu *menu :
             {FTreePopupMenu, FTextPopupMenu, FMainDataPopupMenu, FDataPopupMenu, FSQLTabPopupMenu, FLogTabPopupMenu}) {
            binding.Add(FSettings, QStringLiteral("MenuFont"), menu, QStringLiteral("font"));
        }
        // The window's font reaches every control that has none of its own: the tree, the tabs and their grids.
        binding.Add(FSettings, QStringLiteral("ApplicationFont"), FHostForm, QStringLiteral("font"));
        binding.Add(FSettings, QStringLiteral("ApplicationFont"), FHeaderPanel, QStringLiteral("font"));
        binding.Add(FSettings, QStringLiteral("ApplicationFont"), FStatusBar, QStringLiteral("font"));
    }

    // Started at the end of FormShow, so the splash stays about a second longer. Start-up work
    // that fails while deferred hides it sooner.
    FSplashTimer = new QTimer(this);
    FSplashTimer->setInterval(1000);
    FSplashTimer->setSingleShot(true);
    connect(FSplashTimer, &QTimer::timeout, this,
            [] { HideSplash(QStringLiteral("TTessalyMainViewPanel.SplashTimerTimer")); });
    // Started by DoProgress and stopped by its own handler, so it ticks only while a progress line
    // may need clearing.
    FStatusTimer = new QTimer(this);
    FStatusTimer->setInterval(ProgressThrottleMs);
    connect(FStatusTimer, &QTimer::timeout, this, &TTessalyMainViewPanel::StatusTimerTick);
}

void TTessalyMainViewPanel::WireTabArea(TKorrinPageControl *APageControl)
{
    APageControl->setMovable(true);
    APageControl->setDocumentMode(true);
    // The filter notes which tab a mouse press lands on, before the context menu opens, so that
    // the menu's commands can refer to that tab.
    APageControl->tabBar()->installEventFilter(this);
    APageControl->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    // Worked out once, here, and kept by the handler. It decides which of the two menus the tab
    // bar opens.
    const bool nested = APageControl != FPageControl;
    connect(APageControl->tabBar(), &QWidget::customContextMenuRequested, this,
            [this, APageControl, nested](const QPoint &APos) {
                // The permission to close tabs governs the main tab bar only. Nested tab bars open
                // their menu regardless.
                if (!nested && !FCanCloseTabFromTab) {
                    return;
                }
                QMenu *menu = nested ? FSQLTabPopupMenu : FLogTabPopupMenu;
                if (!menu->isEmpty()) {
                    menu->popup(APageControl->tabBar()->mapToGlobal(APos));
                }
            });
    connect(APageControl, &QTabWidget::currentChanged, this, [this, APageControl] { TabChanged(APageControl); });
}

// Showing and closing -------------------------------------------------------

bool TTessalyMainViewPanel::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // The filter watches three kinds of object: the host form, the tree's viewport and the tab
    // bars. For the form it only listens and returns false, so the form still handles its own
    // events.
    if (AWatched == FHostForm) {
        switch (AEvent->type()) {
        case QEvent::Show:
            // Show comes again each time the window is hidden and shown, but FormShow adds menu
            // entries and toolbars and must run once.
            if (!FShown) {
                FShown = true;
                FormShow();
            }
            break;
        case QEvent::Resize:
            // The room for the file name is counted from the form's width, so each resize shortens
            // it anew.
            LayoutHeader();
            break;
        case QEvent::Paint:
            // Queued: the paint reaches the screen before the work begins.
            if (FShown && !FStartWorkDone && !std::exchange(FStartWorkQueued, true)) {
                QTimer::singleShot(0, this, [this] { RunStartWork(); });
            }
            break;
        case QEvent::ThemeChange:
            if (FSettings) {
                // The task holds the settings, not the panel, and tests them again when it runs.
                FAsync->DoLater(
                    [settings = FSettings] {
                        if (settings) {
                            settings->SystemThemeChanged();
                        }
                    },
                    TTaskOption::toIfNotQueued);
            }
            break;
        default:
            break;
        }
        return false;
    }
    if (FTreeView != nullptr && AWatched == FTreeView->viewport()) {
        // Both the enter and the move events have to be accepted, or Qt will not deliver the drop.
        // Returning true keeps the tree's own drop rules from refusing files it does not know.
        if (AEvent->type() == QEvent::DragEnter || AEvent->type() == QEvent::DragMove) {
            auto *drag = static_cast<QDropEvent *>(AEvent);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (AEvent->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(AEvent);
            if (drop->mimeData()->hasUrls()) {
                drop->acceptProposedAction();
                const QList<QUrl> urls = drop->mimeData()->urls();
                // One event for each local file, in the order of the drop. Other addresses are
                // passed over: two files and one web link give two calls.
                for (const QUrl &url : urls) {
                    if (url.isLocalFile()) {
                        FOnDropFile(this, url.toLocalFile());
                    }
                }
                return true;
            }
        }
        return false;
    }
    // Any mouse button counts. A press beside the tabs gives index -1 and clears the remembered
    // tab, so a menu opened there does not act on an earlier one. The press itself goes on to the
    // tab bar.
    if (AEvent->type() == QEvent::MouseButtonPress) {
        if (auto *bar = qobject_cast<QTabBar *>(AWatched)) {
            auto *pages = qobject_cast<QTabWidget *>(bar->parentWidget());
            const int index = bar->tabAt(static_cast<QMouseEvent *>(AEvent)->position().toPoint());
            SetLastPopupTab(pages != nullptr && index >= 0 ? pages->widget(index) : nullptr);
        }
    }
    return false;
}

void TTessalyMainViewPanel::FormShow()
{
    // Runs first because the combo goes onto the last toolbar present. It leaves the header out,
    // which is still to be moved.
    CreateStylesCombo();
    if (FSettings) {
        TBarManager *manager = BarBuilder::BarManagerOf(FHostForm);
        // The bars and the popup menus share these two handlers, so a recent file opens the same
        // way from either.
        const TFileNameProc databases(this, &TTessalyMainViewPanel::RecentDatabaseClick);
        const TFileNameProc scripts(this, &TTessalyMainViewPanel::RecentSQLScriptClick);
        AddRecentFilesLists(manager, QStringLiteral("_miFileReopen"), FSettings, QStringLiteral("RecentDatabases"),
                            databases);
        AddRecentFilesLists(FTreePopupMenu, QStringLiteral("_miFileReopen"), FSettings,
                            QStringLiteral("RecentDatabases"), databases);
        AddRecentFilesLists(manager, QStringLiteral("_miOpenRecentSQLScript"), FSettings,
                            QStringLiteral("RecentSQLScripts"), scripts);
        AddRecentFilesLists(FSQLTabPopupMenu, QStringLiteral("_miOpenRecentSQLScript"), FSettings,
                            QStringLiteral("RecentSQLScripts"), scripts);
    }
    // The header goes on its own row below the toolbars the factory added.
    FHostForm->removeToolBar(FHeaderPanel);
    FHostForm->addToolBarBreak(Qt::TopToolBarArea);
    FHostForm->addToolBar(Qt::TopToolBarArea, FHeaderPanel);
    // removeToolBar also hides the bar, and adding it again does not show it.
    FHeaderPanel->show();
    if (FDeferStartWork) {
        // The layout the first paint shows; the tree's state again once the databases are back.
        RestoreWindowState();
        // A fallback in case no paint event comes. Whichever of the two calls is second finds the
        // work done and returns.
        QTimer::singleShot(StartWorkFallbackMs, this, [this] { RunStartWork(); });
    } else {
        RunStartWork();
    }
    // Started only now, so that work done directly in FormShow does not eat into the splash's
    // second.
    FSplashTimer->start();
    LayoutHeader();
}

void TTessalyMainViewPanel::RunStartWork()
{
    // A window never shown has none to do.
    if (!FShown || std::exchange(FStartWorkDone, true)) {
        return;
    }
    // Without deferral an exception passes on to whoever showed the window.
    if (!FDeferStartWork) {
        FAfterInitialization(this);
        RestoreWindowState();
        FAfterLoadSettings(this);
        return;
    }
    // At the loop's edge now: a failure is shown in front of the window, which stays.
    try {
        FAfterInitialization(this);
        // Saved paths can match only nodes that exist, so the state is restored after the
        // initialization event and before the last one, whose handlers then find the window laid
        // out.
        RestoreWindowState();
        FAfterLoadSettings(this);
    } catch (...) {
        // Held first, so the error survives the calls that follow. The splash goes before the
        // message, or it could cover it. The remaining steps are skipped and not tried again,
        // since the done flag is already set.
        const std::exception_ptr error = std::current_exception();
        HideSplash(QStringLiteral("start-up work failed"));
        HandleApplicationException(QStringLiteral("the start's work"), error);
    }
    TLogging::Log(QStringLiteral("start-up work done"));
}

void TTessalyMainViewPanel::FormClose(QObject *, TCloseAction &)
{
    // If the window is closed before the deferred work ran, the tree would still lack its nodes,
    // and saving would replace the stored expansion with an almost empty one. So the work is
    // caught up first. If it is done, the call does nothing.
    RunStartWork();
    SaveWindowState();
    FOnViewClose(this);
}

void TTessalyMainViewPanel::ViewModelClose(QObject *)
{
    // Closing the form, not just the panel, sends this road through FormClose too, so the state is
    // saved.
    FHostForm->close();
}

void TTessalyMainViewPanel::ViewTreePanel(QObject *)
{
    const int minimum = 200;
    // The command shows the panel and takes the user there; pressed again on the
    // panel in use, it hides it, its width kept for the next showing.
    if (!FTreeView->isHidden() && FTreeView->width() >= minimum && FTreeView->hasFocus()) {
        FHiddenTreeWidth = FTreeView->width();
        FTreeView->hide();
        // A hidden tree cannot hold the focus. It goes to the current page, or to the page control
        // itself when there are no pages.
        if (QWidget *page = FPageControl->currentWidget()) {
            page->setFocus(Qt::OtherFocusReason);
        } else {
            FPageControl->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    // Read before show(), which changes the answer.
    const bool wasHidden = FTreeView->isHidden();
    FTreeView->show();
    QList<int> sizes = FLeftSplitter->sizes();
    if (sizes.size() == 2) {
        // Widens to the minimum but never narrows a visible panel. With sizes 120 and 880 the
        // width becomes 200 and the pages get 120 + 880 - 200 = 800. A tree hidden at 260 returns
        // at 260.
        const int width = std::max(minimum, wasHidden ? FHiddenTreeWidth : sizes[0]);
        if (sizes[0] != width) {
            sizes[1] = std::max(0, sizes[0] + sizes[1] - width);
            sizes[0] = width;
            FLeftSplitter->setSizes(sizes);
        }
    }
    FTreeView->setFocus(Qt::OtherFocusReason);
}

void TTessalyMainViewPanel::BeginUIUpdate(QObject *)
{
    // Calls nest: only the outermost Begin stops the painting and only the matching last End
    // resumes it. Each Begin needs its End, or the tree and the pages stay frozen.
    if (FUIUpdateCount++ == 0) {
        FPageControl->setUpdatesEnabled(false);
        FTreeView->setUpdatesEnabled(false);
    }
}

void TTessalyMainViewPanel::EndUIUpdate(QObject *)
{
    // A surplus End is ignored, so the count cannot fall below zero and upset the next pair.
    if (FUIUpdateCount == 0) {
        return;
    }
    if (--FUIUpdateCount == 0) {
        FPageControl->setUpdatesEnabled(true);
        FTreeView->setUpdatesEnabled(true);
        FPageControl->update();
        FTreeView->viewport()->update();
    }
}

// Window state ----------------------------------------------------------------

QString TTessalyMainViewPanel::NodePath(const QTreeWidgetItem *ANode) const
{
    if (ANode == nullptr || FTreeViewAdapter == nullptr) {
        return QString();
    }
    QStringList names;
    // Walks from the node up to the root and prepends, so the names read from the top down: T
    // under Tables under Db gives Db, Tables, T. Names, not positions, make the path, so it still
    // fits when nodes are reordered. Siblings with the same name share one path.
    for (const QTreeWidgetItem *node = ANode; node != nullptr; node = node->parent()) {
        names.prepend(node->data(0, NodeNameRole).toString());
    }
    return PropertySettings::WriteCommaText(names);
}

void TTessalyMainViewPanel::SaveWindowState()
{
    if (!FSettings) {
        return;
    }
    QStringList expanded;
    ForEachNode([&](QTreeWidgetItem *ANode) {
        if (ANode->isExpanded()) {
            expanded.append(NodePath(ANode));
        }
        return true;
    });
    FSettings->SetExpandedNodes(expanded);
    FSettings->SetValues(QStringLiteral("SelectedNode"), NodePath(FTreeView->currentItem()));
    // A hidden tree has no useful width of its own, so the one kept at hiding is saved.
    FSettings->SetValues(QStringLiteral("TreeWidth"),
                         QString::number(FTreeView->isHidden() ? FHiddenTreeWidth : FTreeView->width()));
    // Without tabs this is -1, which RestoreWindowState turns into 0.
    FSettings->SetValues(QStringLiteral("SelectedTab"), QString::number(FPageControl->currentIndex()));
    QStringList hidden;
    // Only the form's direct children count, which leaves out bars that sit inside views on the
    // tabs.
    const QList<TBar *> bars = FHostForm->findChildren<TBar *>(QString(), Qt::FindDirectChildrenOnly);
    for (TBar *bar : bars) {
        // isHidden tells whether the bar itself was hidden. isVisible would also be false for each
        // bar while the form is not on screen.
        if (bar->isHidden() && bar != FHeaderPanel) {
            hidden.append(bar->objectName());
        }
    }
    FSettings->SetHiddenToolbars(hidden);
}

void TTessalyMainViewPanel::RestoreTreeState(const QStringList &AExpanded, const QString &ASelected,
                                             const QSet<QString> *AKnown)
{
    // Goes to the top first, so the view has a definite place if the selected path is not found.
    if (FTreeView->topLevelItemCount() > 0) {
        FTreeView->scrollToItem(FTreeView->topLevelItem(0), QAbstractItemView::PositionAtTop);
    }
    const QSet<QString> expanded(AExpanded.begin(), AExpanded.end());
    QTreeWidgetItem *selected = nullptr;
    ForEachNode([&](QTreeWidgetItem *ANode) {
        const QString path = NodePath(ANode);
        // With AKnown given, only nodes on that list are touched. With A expanded and A and B
        // known, A opens, B closes, and a new node C keeps the state it has. A null AKnown sets
        // every visited node.
        if (AKnown == nullptr || AKnown->contains(path)) {
            ANode->setExpanded(expanded.contains(path));
        }
        // The first match wins when several nodes share a path.
        if (selected == nullptr && !ASelected.isEmpty() && path == ASelected) {
            selected = ANode;
        }
        return true;
    });
    if (selected != nullptr) {
        // This also raises the tree's change signals, so TreeFocusChanged runs as if the user had
        // gone to the node.
        FTreeView->setCurrentItem(selected);
        FTreeView->scrollToItem(selected);
    }
}

void TTessalyMainViewPanel::RestoreWindowState()
{
    if (!FSettings) {
        return;
    }
    RestoreTreeState(FSettings->ExpandedNodes(), FSettings->GetValues(QStringLiteral("SelectedNode")));
    bool ok = false;
    const int width = FSettings->GetValues(QStringLiteral("TreeWidth")).toInt(&ok);
    // A missing, unreadable or non-positive width leaves the splitter as it is. A saved 300 turns
    // 250 and 750 into 300 and 700. A width beyond the total leaves the pages 0, not a negative
    // size.
    if (ok && width > 0) {
        QList<int> sizes = FLeftSplitter->sizes();
        if (sizes.size() == 2) {
            sizes[1] = std::max(0, sizes[0] + sizes[1] - width);
            sizes[0] = width;
            FLeftSplitter->setSizes(sizes);
        }
    }
    const int tab = FSettings->GetValues(QStringLiteral("SelectedTab")).toInt(&ok);
    // The check is needed for clamp, whose upper bound would be -1 without tabs, below the lower
    // one. With three tabs a saved 5 becomes 2, and an unreadable value or -1 becomes 0.
    if (FPageControl->count() > 0) {
        FPageControl->setCurrentIndex(std::clamp(ok ? tab : 0, 0, FPageControl->count() - 1));
    }
    const QStringList hidden = FSettings->HiddenToolbars();
    const QList<TBar *> bars = FHostForm->findChildren<TBar *>(QString(), Qt::FindDirectChildrenOnly);
    for (TBar *bar : bars) {
        // The header and the main menu stay whatever the settings say, so the user can always
        // reach the commands. Other bars need both ShowToolbar and a name not on the hidden list.
        const bool always = bar == FHeaderPanel || bar->objectName().compare(MainMenuName, Qt::CaseInsensitive) == 0;
        bar->setVisible(always || (FSettings->ShowToolbar() && !hidden.contains(bar->objectName())));
    }
    if (QMenuBar *menu = FHostForm->menuBar()) {
        menu->setVisible(true);
    }
}

// Header, status and progress -------------------------------------------------

QString TTessalyMainViewPanel::QueryStatus() const
{
    return FStatusPanels[0]->text();
}

void TTessalyMainViewPanel::SetQueryStatus(const QString &AValue)
{
    FStatusPanels[0]->setText(AValue);
}

QString TTessalyMainViewPanel::RecordNumberStatus() const
{
    return FStatusPanels[1]->text();
}

void TTessalyMainViewPanel::SetRecordNumberStatus(const QString &AValue)
{
    FStatusPanels[1]->setText(AValue);
}

QString TTessalyMainViewPanel::RowsAffectedStatus() const
{
    return FStatusPanels[2]->text();
}

void TTessalyMainViewPanel::SetRowsAffectedStatus(const QString &AValue)
{
    FStatusPanels[2]->setText(AValue);
}

QString TTessalyMainViewPanel::DatabaseLabelCaption() const
{
    return FDatabaseLabel->text();
}

void TTessalyMainViewPanel::SetDatabaseLabelCaption(const QString &AValue)
{
    // LayoutHeader measures this label, so a new text means new room for the file name. An
    // unchanged text saves the work.
    if (FDatabaseLabel->text() != AValue) {
        FDatabaseLabel->setText(AValue);
        LayoutHeader();
    }
}

QString TTessalyMainViewPanel::ItemLabelCaption() const
{
    // The text on screen, which trails a caption just set until the queued task has run.
    return FItemLabel->text();
}

void TTessalyMainViewPanel::SetItemLabelCaption(const QString &AValue)
{
    // Stored before the comparison on purpose. Suppose A is shown and B is queued, then A is set
    // again: the early return leaves the task queued, but it reads this field when it runs and
    // writes A, not the outdated B.
    FPendingItemCaption = AValue;
    if (FItemLabel->text() == AValue) {
        return;
    }
    FAsync->DoLater(
        [this] {
            FItemLabel->setText(FPendingItemCaption);
            LayoutHeader();
        },
        TTaskOption::toIfNotQueued);
}

QString TTessalyMainViewPanel::DriverLabelCaption() const
{
    return FDriverLabel->text();
}

void TTessalyMainViewPanel::SetDriverLabelCaption(const QString &AValue)
{
    if (FDriverLabel->text() != AValue) {
        FDriverLabel->setText(AValue);
        LayoutHeader();
    }
}

void TTessalyMainViewPanel::SetFileDescription(const QString &AValue)
{
    // The full text is kept here. The label gets only what LayoutHeader can fit.
    if (FFileDescription != AValue) {
        FFileDescription = AValue;
        LayoutHeader();
    }
}

void TTessalyMainViewPanel::LayoutHeader()
{
    if (FFileLabel == nullptr) {
        return;
    }
    const QFontMetrics metrics(FHeaderPanel->font());
    // Widths are reckoned from the texts, not asked of the labels, whose layout may not yet have
    // caught up with a caption just set. A text of 100 pixels with margins of 4 and 4 counts as
    // 113.
    auto labelWidth = [&](const QLabel *ALabel) {
        const QMargins margins = ALabel->contentsMargins();
        return metrics.horizontalAdvance(ALabel->text()) + margins.left() + margins.right() + 5;
    };
    const QMargins margins = FFileLabel->contentsMargins();
    // With a form 1000 wide and three labels of 113 each, the file name gets 1000 - 339 - 4 - 32 -
    // 4 - 5 = 616. In a very narrow window the result is negative and is raised to 0 below.
    const int room = FHostForm->width() - labelWidth(FDatabaseLabel) - labelWidth(FItemLabel) -
                     labelWidth(FDriverLabel) - margins.left() - 32 - margins.right() - 5;
    FFileLabel->setText(ViewTools::ShortenFileName(FFileDescription, std::max(room, 0), FHeaderPanel->font()));
    // The tool tip gives the whole text that the label may have shortened.
    FFileLabel->setToolTip(FFileDescription);
}

void TTessalyMainViewPanel::DoProgress(const QString &AMessage, int AValue, int ATotal)
{
    // Comes before the throttle, so a report that is not drawn still keeps the watching timer
    // alive.
    FStatusTimer->start();
    // Reports with a total at 0, 60 and 120 ms draw the first and the third. The second is
    // dropped, not kept for later. Reports without a total always pass, as does the very first.
    if (ATotal != 0 && FLastProgressUpdate.isValid() && FLastProgressUpdate.elapsed() <= ProgressThrottleMs) {
        return;
    }
    QString line = AMessage;
    if (ATotal != 0) {
        // Message Reading with 1 of 3 gives "Reading 1 of 3, 33.33%". The message stays outside
        // the template, so a percent sign in it is not taken for a placeholder. Without a total, a
        // value of 7 gives "Reading 7" and a value of 0 the message alone.
        line += QStringLiteral(" %1 of %2, %3%")
                    .arg(AValue)
                    .arg(ATotal)
                    .arg(double(AValue) * 100.0 / double(ATotal), 0, 'f', 2);
    } else if (AValue != 0) {
        line += QStringLiteral(" %1").arg(AValue);
    }
    FProgressText = line;
    // Shown by repainting the bar at once: nothing pumps the event queue here. Not
    // before the window shows: the bar would keep its panels under the line then.
    if (FHostForm->isVisible()) {
        FStatusBar->showMessage(line);
        RepaintNow(FStatusBar);
    }
    // Restarted after drawing, so the gap counts from the end of the repaint.
    FLastProgressUpdate.start();
}

void TTessalyMainViewPanel::RepaintNow(QWidget *AWidget)
{
    // Qt does not allow a repaint inside a running paint. Then the request is queued with
    // update(), and otherwise the widget is drawn before the call returns.
    if (TMainThreadBusy::Instance().Painting()) {
        AWidget->update();
    } else {
        AWidget->repaint();
    }
}

void TTessalyMainViewPanel::StatusTimerTick()
{
    // Clears on the first tick after more than 1000 ms without a drawn line. Ticks during steady
    // progress end here.
    if (FLastProgressUpdate.isValid() && FLastProgressUpdate.elapsed() <= ProgressResetMs) {
        return;
    }
    FStatusTimer->stop();
    FProgressText.clear();
    FStatusBar->clearMessage();
    RepaintNow(FStatusBar);
}

// Theme and look ----------------------------------------------------------------

void TTessalyMainViewPanel::CreateStylesCombo()
{
    if (FStylesCombo != nullptr) {
        return;
    }
    FStylesCombo = new QComboBox(FHostForm);
    FStylesCombo->setObjectName(QStringLiteral("StylesCombo"));
    // These texts are also the values passed to SetThemeMode and searched for in ThemeMode(), so
    // they are not localized.
    FStylesCombo->addItems({QStringLiteral("Light"), QStringLiteral("Dark"), QStringLiteral("System")});
    FStylesCombo->setToolTip(Localize(QStringLiteral("Theme")));
    FStylesCombo->setMaxVisibleItems(16);
    FStylesCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (FSettings) {
        // The search ignores case. A mode not on the list gives -1 and shows the first entry.
        const int index = FStylesCombo->findText(FSettings->ThemeMode(), Qt::MatchFixedString);
        FStylesCombo->setCurrentIndex(std::max(index, 0));
    }
    // textActivated fires only for a choice by the user, so setting the index in code does not
    // write the theme back to the settings.
    connect(FStylesCombo, &QComboBox::textActivated, this, [this](const QString &AText) {
        if (FSettings) {
            FSettings->SetThemeMode(AText);
        }
    });
    // The combo goes on the last bar found that is not the header. Without such a bar the link
    // stays null, and PlaceStylesCombo uses the menu's corner.
    const QList<TBar *> bars = FHostForm->findChildren<TBar *>(QString(), Qt::FindDirectChildrenOnly);
    TBar *last = nullptr;
    for (TBar *bar : bars) {
        if (bar != FHeaderPanel) {
            last = bar;
        }
    }
    if (last != nullptr) {
        // An empty stretching widget pushes the combo to the right end of the bar.
        auto *spacer = new QWidget(last);
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        last->addWidget(spacer);
        FStylesComboToolbarLink = new QWidgetAction(last);
        FStylesComboToolbarLink->setDefaultWidget(FStylesCombo);
        last->addAction(FStylesComboToolbarLink);
    }
    if (FSettings) {
        PropertyBinding().Add(FSettings, QStringLiteral("ShowToolbar"), this, QStringLiteral("ToolbarShown"));
    }
    // Called directly as well, because SetToolbarShown returns early when the binding brings a
    // value it already has.
    PlaceStylesCombo();
}

// One combo, shown where the user sees it: on the toolbar, or beside the menu when the toolbars are hidden.
void TTessalyMainViewPanel::PlaceStylesCombo()
{
    if (FStylesCombo == nullptr) {
        return;
    }
    QMenuBar *menu = FHostForm->menuBar();
    // The toolbar is used only if it is shown and a link exists. In every other case the combo
    // goes to the menu's corner.
    if (FToolbarShown && FStylesComboToolbarLink != nullptr) {
        if (menu->cornerWidget() == FStylesCombo) {
            // The combo can have one parent at a time, so it leaves the corner before the action
            // takes it back. The other branch releases it from the action first in the same way.
            menu->setCornerWidget(nullptr);
            FStylesComboToolbarLink->setDefaultWidget(FStylesCombo);
        }
        FStylesCombo->show();
    } else if (menu->cornerWidget() != FStylesCombo) {
        if (FStylesComboToolbarLink != nullptr) {
            FStylesComboToolbarLink->releaseWidget(FStylesCombo);
        }
        menu->setCornerWidget(FStylesCombo);
        // Changing a widget's parent hides it, so it has to be shown again.
        FStylesCombo->show();
    }
}

void TTessalyMainViewPanel::SetToolbarShown(bool AValue)
{
    if (FToolbarShown == AValue) {
        return;
    }
    FToolbarShown = AValue;
    PlaceStylesCombo();
}

void TTessalyMainViewPanel::SetLookAndFeel(const QString &AValue)
{
    // The second condition lets the first call through even if the name equals the field's initial
    // value.
    if (FLookAndFeel == AValue && FLookApplied) {
        return;
    }
    FLookAndFeel = AValue;
    // The first look is applied at once, so the window does not appear in another one. Later
    // changes are deferred, and the task reads the name when it runs, so the latest one counts.
    if (!FLookApplied) {
        FLookApplied = true;
        ApplyLookAndFeel();
    } else {
        FAsync->DoLater([this] { ApplyLookAndFeel(); }, TTaskOption::toIfNotQueued);
    }
}

void TTessalyMainViewPanel::ApplyLookAndFeel()
{
    if (!FLookAndFeel.isEmpty()) {
        // An empty or unknown name leaves the skin and the tree icons alone, while the combo and
        // the marked box below are refreshed all the same.
        if (TLookAndFeelPainter *painter = GetSkinPainter(FLookAndFeel)) {
            if (LookAndFeel::RootPainter() != painter) {
                // With the skin's colours and its icon theme: dark glyphs on a dark bar would not read.
                Skins::ApplyLookAndFeel(painter);
            }
            // The settings may have applied the look before telling the window: the icon theme decides.
            if (FTreeIconGeneration != IconTheme::Generation()) {
                FTreeIconGeneration = IconTheme::Generation();
                // The image list and both lookups are emptied together, since entries left in one
                // would refer to pictures of the old theme. Each node is then filled again from
                // its object.
                FTreeImages->Clear();
                FTreeImageNames.clear();
                FTreeIcons.clear();
                if (FTreeViewAdapter != nullptr) {
                    ForEachNode([this](QTreeWidgetItem *ANode) {
                        SetNodeContent(ANode, NodeObject(ANode));
                        return true;
                    });
                }
            }
        }
    }
    if (FStylesCombo != nullptr && FSettings) {
        // The theme mode can change by other roads than the combo, so its entry is brought back in
        // line.
        const int index = FStylesCombo->findText(FSettings->ThemeMode(), Qt::MatchFixedString);
        FStylesCombo->setCurrentIndex(std::max(index, 0));
    }
    FMarkedBox.clear();
    UpdateMarkedBox();
}

void TTessalyMainViewPanel::SystemSettingChanged(const QString &ANamespace, const QString &AKey)
{
    // The portal reports many settings through the same signal, and only the colour scheme matters
    // here. The new value is not taken from the signal: the settings are told that something
    // changed and do the rest.
    if (ANamespace == QLatin1String("org.freedesktop.appearance") && AKey == QLatin1String("color-scheme") &&
        FSettings) {
        FAsync->DoLater(
            [settings = FSettings] {
                if (settings) {
                    settings->SystemThemeChanged();
                }
            },
            TTaskOption::toIfNotQueued);
    }
}

// Recent lists and popups ----------------------------------------------------------

void TTessalyMainViewPanel::RecentDatabaseClick(const QString &AFileName)
{
    // The panel opens nothing itself. It passes the name on, with itself as the sender.
    FOnOpenRecentDatabase(this, AFileName);
}

void TTessalyMainViewPanel::RecentSQLScriptClick(const QString &AFileName)
{
    FOnOpenRecentSQLScript(this, AFileName);
}

void TTessalyMainViewPanel::PopupMainDataMenu()
{
    // popup() returns at once, so the caller goes on while the menu is open, and the chosen action
    // runs later from the event loop. The menu appears at the mouse pointer because the call
    // carries no position.
    FMainDataPopupMenu->popup(QCursor::pos());
}

void TTessalyMainViewPanel::PopupDataMenu()
{
    FDataPopupMenu->popup(QCursor::pos());
}

void TTessalyMainViewPanel::PopupTextMenu()
{
    FTextPopupMenu->popup(QCursor::pos());
}
