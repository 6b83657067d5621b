// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.DbPropertiesView.h"

#include "maintenance/Tessaly.DbPropertiesViewModel.h"

#include "shell/window/Tessaly.MainViewModel.h"
#include "shell/settings/Tessaly.Settings.h"
#include "schema/Tessaly.MetadataList.h"
#include "ui/Korrin.Localization.h"
#include "ui/actions/Korrin.UI.Actions.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/binding/Reflection.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.GroupBox.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/grid/Korrin.DBGrid.h"
#include "dataset/DataSet.h"
#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Korrin.System.Services.h"
#include "system/Korrin.UI.Settings.Intf.h"
#include "system/Tessaly.DataPopup.Intf.h"

#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStyleOption>
#include <QVBoxLayout>

namespace {

const QString HeightKey = QStringLiteral("DbPropertiesGridHeight");
const QString PageKey = QStringLiteral("DatabasePage_TabIndex");
const QString MenuFontName = QStringLiteral("MenuFont");

// A splitter handle drawn and grabbed only inside its control margins (the
// handle resets its own contents margins whenever it is resized).
class TInsetSplitterHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    // The margins are read at each call, so painting and hit testing agree after ApplyMargins
    // changes them. With a left and right margin of 16, a handle 400 wide is drawn and grabbed
    // over 368 pixels, from x 16 to 383.
    QRect Inside() const { return rect().marginsRemoved(UxGuide::ControlMargins(this)); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        option.rect = Inside();
        // The style reads the direction from this flag. The splitter of this view is vertical, so
        // its handle is drawn without it.
        if (orientation() == Qt::Horizontal) {
            option.state |= QStyle::State_Horizontal;
        }
        style()->drawControl(QStyle::CE_Splitter, &option, &painter, splitter());
    }
    void mousePressEvent(QMouseEvent *AEvent) override
    {
        // A press in the margins never reaches the base class; ignoring it lets Qt pass it on to
        // the parent widget.
        if (!Inside().contains(AEvent->position().toPoint())) {
            AEvent->ignore();
            return;
        }
        QSplitterHandle::mousePressEvent(AEvent);
    }
};

class TInsetSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    // QSplitter calls this for each pane it takes in, and the handle belongs to the splitter as
    // its child.
    QSplitterHandle *createHandle() override { return new TInsetSplitterHandle(orientation(), this); }
};

// A button whose right part opens a menu; the rest runs its own command.
class TDropDownButton : public TKorrinButton {
public:
    // The menu is only pointed to, not owned: it is a child of the view, as the button's panel is,
    // and it has to live as long as the button can be pressed.
    TDropDownButton(QMenu *AMenu, QWidget *AParent) : TKorrinButton(AParent), FMenu(AMenu)
    {
        SetKind(TButtonKind::bkDropDownButton);
    }

protected:
    // Twice the width of an "R" in the button's own font, so the arrow part grows with the font.
    // Clicking and painting both use it and must stay in step.
    int ArrowWidth() const { return 2 * fontMetrics().horizontalAdvance(QLatin1Char('R')); }
    void mousePressEvent(QMouseEvent *AEvent) override
    {
        // With an "R" 8 pixels wide the arrow part is 16, so on a button 100 wide a left press at
        // x 84 or beyond opens the menu. That press is kept from the base class, so it does not
        // also start the button's own command.
        if (AEvent->button() == Qt::LeftButton && AEvent->position().x() >= width() - ArrowWidth()) {
            FMenu->popup(mapToGlobal(rect().bottomLeft()));
            AEvent->accept();
            return;
        }
        TKorrinButton::mousePressEvent(AEvent);
    }
    void paintEvent(QPaintEvent *AEvent) override
    {
        // The base class paints first, since the arrow is drawn over its result.
        TKorrinButton::paintEvent(AEvent);
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        const int arrow = ArrowWidth();
        // Three quarters of the arrow part hold the arrow and the rest stays free at the right
        // edge: of 16 pixels, 12 are used and 4 are left.
        option.rect = QRect(width() - arrow, 0, arrow * 3 / 4, height());
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, this);
    }

private:
    QMenu *FMenu;
};

// A button, or an item of its menu, that runs a main-window action and is enabled with it.
void FollowAction(QAbstractButton *AButton, QAction *AAction, bool ATakeCaption)
{
    // The caption is copied once; later changes of the action's text are not followed, only its
    // enabled state.
    if (ATakeCaption) {
        AButton->setText(AAction->text());
    }
    AButton->setEnabled(AAction->isEnabled());
    // The button is the context object, so the connection ends with whichever of the two goes
    // first.
    QObject::connect(AAction, &QAction::changed, AButton, [button = QPointer<QAbstractButton>(AButton), AAction] {
        button->setEnabled(AAction->isEnabled());
    });
    // Here the action is the context object, so a button that outlives its action no longer calls
    // it.
    QObject::connect(AButton, &QAbstractButton::clicked, AAction, [AAction] { AAction->trigger(); });
}

// The same for a menu item, which keeps its own text. State flows only from the action to the
// item, and the trigger only from the item to the action, so the two cannot loop.
void FollowAction(QAction *AItem, QAction *AAction)
{
    AItem->setEnabled(AAction->isEnabled());
    QObject::connect(AAction, &QAction::changed, AItem, [AItem, AAction] { AItem->setEnabled(AAction->isEnabled()); });
    QObject::connect(AItem, &QAction::triggered, AAction, [AAction] { AAction->trigger(); });
}

class TDbPropertiesTabFactory : public IDbPropertiesTabFactory {
public:
    // Given an object that is not the main view model, the tab is still returned but without a
    // main view model or metadata list; BindViewModelToView then falls back on the main view model
    // passed to it.
    std::unique_ptr<TViewModel> CreateDbPropertiesTab(QObject *AMainViewModel) override
    {
        auto tab = std::make_unique<TTessalyDbPropertiesViewModel>();
        if (auto *main = qobject_cast<TTessalyMainViewModel *>(AMainViewModel)) {
            tab->SetMainViewModel(main);
            tab->SetMetadataList(main->MetadataList());
        }
        return tab;
    }
};

class TDbPropertiesTabServiceFactory : public TServiceFactory {
public:
    // Every call makes a new factory, which costs nothing in consistency because the factory holds
    // no state.
    TInterfaceRef CreateService() const override { return std::make_shared<TDbPropertiesTabFactory>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TDbPropertiesTabFactory, IDbPropertiesTabFactory>(
            QStringLiteral("TDbPropertiesTabFactory"));
    }
};

} // namespace

// All six data sources are made up front, although most grids come later: the binding can then set
// every data set without building a page. The order below matters: the controls first, then the
// stored settings, then the signals, and last the margins and button layout, which need the
// controls.
TTessalyDbPropertiesView::TTessalyDbPropertiesView(QWidget *AOwner)
    : TViewPanel(AOwner), FDbDataSource(new TDataSource(this)), FDbPropertiesDataSource(new TDataSource(this)),
      FLibPropertiesDataSource(new TDataSource(this)), FFunctionsDataSource(new TDataSource(this)),
      FCollationsDataSource(new TDataSource(this)), FModulesDataSource(new TDataSource(this))
{
    setObjectName(QStringLiteral("DbPropertiesView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FPageControl = new TKorrinPageControl(this);
    FPageControl->setObjectName(QStringLiteral("pcDatabase"));
    FBottomPanel = new TKorrinPanel(this);
    FBottomPanel->setObjectName(QStringLiteral("pnlButtons"));
    // Spare height goes to the pages; the bottom panel gets a fixed height from LayoutButtons.
    layout->addWidget(FPageControl, 1);
    layout->addWidget(FBottomPanel);

    // Stretched columns count the data columns from 0 (the grid shows no record number).
    // Databases: the list over the selected database's pragmas.
    TKorrinTabSheet *databases = FPageControl->AddTab(Localize(QStringLiteral("Databases")));
    FSplitter = new TInsetSplitter(Qt::Vertical, databases);
    FSplitter->setChildrenCollapsible(false);
    TKorrinTabSheet::Fill(databases, {FSplitter});
    // A splitter takes each widget created in it as its next pane. Making the grid before the box
    // puts the list on top as pane 0 and the properties below as pane 1, which the height methods
    // count on.
    FDbGrid = AddGrid(FSplitter, FDbDataSource, 2, QStringLiteral("grdDatabases"));
    FDbPropertiesBox = new TKorrinGroupBox(FSplitter);
    FDbPropertiesBox->setObjectName(QStringLiteral("gbDbProperties"));
    FDbPropertiesBox->SetCaption(Localize(QStringLiteral("Database properties")));
    new QVBoxLayout(FDbPropertiesBox);
    FDbPropertiesGrid = AddGrid(FDbPropertiesBox, FDbPropertiesDataSource, 1, QStringLiteral("grdDbProperties"));
    FDbPropertiesBox->layout()->addWidget(FDbPropertiesGrid);
    // Only the lower pane has a stretch factor, so when the tab grows the properties gain the
    // height and the list keeps its own.
    FSplitter->setStretchFactor(1, 1);

    // This page was built above; the mark makes BuildPage leave it alone.
    FPagesBuilt[pgDatabases] = true;
    // The other pages' grids wait for their page: a hidden grid costs the start as much as a shown one.
    for (const char *caption : {"Connection", "Functions", "Collations", "Modules"}) {
        // The tabs are added empty, in the order of the TPage values, because BuildPage and
        // NotifyActivePage use a tab's index as its TPage.
        FPageControl->AddTab(Localize(QString::fromLatin1(caption)));
    }
    FDbPropertiesGrid->SetOnKeyDown(TKeyEvent(this, &TTessalyDbPropertiesView::GridKeyDown));
    FDbPropertiesGrid->SetOnDblClick(TKorrinNotifyEvent(this, &TTessalyDbPropertiesView::GridDblClick));
    // Lets eventFilter turn a click on the box into focus for its grid.
    FDbPropertiesBox->installEventFilter(this);

    // The bottom row, in tab order.
    FApplyButton = AddButton(QStringLiteral("btnApply"), QStringLiteral("Apply"));
    FCancelButton = AddButton(QStringLiteral("btnCancel"), QStringLiteral("Cancel"));
    FRefreshButton = AddButton(QStringLiteral("btnRefresh"), QStringLiteral("Refresh"));
    FIntegrityCheckButton = AddButton(QStringLiteral("btnCheck"), QStringLiteral("Check"));
    FVacuumMenu = new QMenu(this);
    FVacuumMenu->setObjectName(QStringLiteral("VacuumMenu"));
    FVacuumIntoItem = FVacuumMenu->addAction(Localize(QStringLiteral("Vacuum Into...")));
    FVacuumIntoItem->setObjectName(QStringLiteral("VacuumIntoItem"));
    // Made directly rather than through AddButton, since it needs its menu when constructed.
    FVacuumButton = new TDropDownButton(FVacuumMenu, FBottomPanel);
    FVacuumButton->setObjectName(QStringLiteral("btnVacuum"));
    FVacuumButton->SetCaption(Localize(QStringLiteral("Vacuum")));
    FReindexButton = AddButton(QStringLiteral("btnReindex"), QStringLiteral("Reindex"));
    FRepairMenu = new QMenu(this);
    FRepairMenu->setObjectName(QStringLiteral("RepairMenu"));
    FRecoverItem = FRepairMenu->addAction(Localize(QStringLiteral("Recover")));
    FRecoverItem->setObjectName(QStringLiteral("RecoverItem"));
    FRepairButton = new TDropDownButton(FRepairMenu, FBottomPanel);
    FRepairButton->setObjectName(QStringLiteral("btnRepair"));
    FRepairButton->SetCaption(Localize(QStringLiteral("Repair")));
    FBackupButton = AddButton(QStringLiteral("btnBackup"), QStringLiteral("Backup"));
    // Reached by name only: no action runs them from here.
    FRepairButton->setVisible(false);
    // LayoutButtons leaves hidden buttons out of the rows, so these two take no room.
    FBackupButton->setVisible(false);
    // setTabOrder works on pairs, so each button is chained to the one before it.
    QWidget *previous = FApplyButton;
    for (QWidget *next :
         std::initializer_list<QWidget *>{FCancelButton, FRefreshButton, FIntegrityCheckButton, FVacuumButton,
                                          FReindexButton, FRepairButton, FBackupButton}) {
        setTabOrder(previous, next);
        previous = next;
    }

    // Without a settings service the first page stays selected and the default height below
    // applies.
    if (const auto settings = TryGetService<IKeyValueSettings>()) {
        bool isNumber = false;
        const int height = settings->GetValues(HeightKey).toInt(&isNumber);
        // A missing or non-numeric value leaves FStoredHeight at 0, and so does a height of 0 or
        // less.
        if (isNumber && height > 0) {
            FStoredHeight = height;
        }
        const int page = settings->GetValues(PageKey).toInt(&isNumber);
        // A stored index outside the present tabs is ignored. The page is built by hand here
        // because currentChanged is connected only further down.
        if (isNumber && page >= 0 && page < FPageControl->count()) {
            FPageControl->SetTabIndex(page);
            BuildPage(page);
        }
    }
    // The default is eight lines of text: 128 pixels for a font 16 high. A nonzero FStoredHeight
    // means a height still waiting for resizeEvent to apply it.
    if (FStoredHeight == 0) {
        FStoredHeight = 8 * fontMetrics().height();
    }
    // Qt sends splitterMoved when a handle is moved, not for setSizes, so applying the stored
    // height does not write it back.
    connect(FSplitter, &QSplitter::splitterMoved, this, [this] { SaveHeight(); });
    // The page is built before the notification, so its grid is in place when the routines are
    // refreshed.
    connect(FPageControl, &QTabWidget::currentChanged, this, [this](int APage) {
        BuildPage(APage);
        NotifyActivePage();
    });
    // The service is an interface, and only one that is also a QObject can be bound. Otherwise the
    // cast gives null and no font is bound for now; BindViewModelToView may supply the main view
    // model's settings later.
    BindMenuFont(dynamic_cast<QObject *>(TryGetService<IUISettings>().get()));
    if (const auto guide = TryGetService<IUxGuide>()) {
        guide->AddObserver(TPropertyChangedEvent(this, &TTessalyDbPropertiesView::UxGuideChanged));
        // Remembers that the destructor has an observer to take back.
        FObservesGuide = true;
    }
    // Called once by hand, since the calls that arrived during construction may have come before
    // the controls existed.
    ApplyMargins();
    LayoutButtons();
}

TTessalyDbPropertiesView::~TTessalyDbPropertiesView()
{
    // The guide can outlive the view, and must not keep a handler that points to it. The event
    // removed is built from the same object and method as the one added.
    if (FObservesGuide) {
        if (const auto guide = TryGetService<IUxGuide>()) {
            guide->RemoveObserver(TPropertyChangedEvent(this, &TTessalyDbPropertiesView::UxGuideChanged));
        }
    }
    try {
        if (const auto settings = TryGetService<IKeyValueSettings>()) {
            // The page is stored only here, unlike the height, which is stored at each change. The
            // page control is still alive, because child widgets are deleted after this body has
            // run.
            settings->SetValues(PageKey, QString::number(FPageControl->TabIndex()));
        }
    } catch (const std::exception &) {
        // The page is a convenience: a store that cannot take it loses nothing else.
    }
}

// AStretchColumn counts data columns from 0. The grid shows whatever ASource holds, now or later,
// so it may be created before or after the data set is assigned.
TKorrinDBGrid *TTessalyDbPropertiesView::AddGrid(QWidget *AParent, TDataSource *ASource, int AStretchColumn,
                                                 const QString &AName)
{
    auto *grid = new TKorrinDBGrid(AParent);
    grid->setObjectName(AName);
    grid->SetReadOnly(true);
    grid->SetCellAutoHeight(true);
    grid->SetStretchColumn(AStretchColumn);
    grid->SetDataSource(ASource);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The popup service is looked up at each request, so one registered after the grid was made is
    // still found; without one, nothing opens.
    connect(grid, &QWidget::customContextMenuRequested, this, [] {
        if (auto popup = TryGetService<ITessalyDataPopup>()) {
            popup->PopupDataMenu();
        }
    });
    return grid;
}

// Fills a page once. The first test turns away the Databases page, pages already built, and
// indexes outside the tabs, such as the -1 Qt reports for no current tab, before the index reaches
// FPagesBuilt or widget().
void TTessalyDbPropertiesView::BuildPage(int APage)
{
    if (APage < pgConnection || APage > pgModules || FPagesBuilt[APage]) {
        return;
    }
    // Marked before the work, so a nested call for the same page returns at once instead of
    // building it twice.
    FPagesBuilt[APage] = true;
    QWidget *page = FPageControl->widget(APage);
    switch (TPage(APage)) {
    case pgConnection:
        FLibPropertiesBox = new TKorrinGroupBox(page);
        FLibPropertiesBox->setObjectName(QStringLiteral("gbLibProperties"));
        FLibPropertiesBox->SetCaption(Localize(QStringLiteral("Library/Session/Connection properties")));
        TKorrinTabSheet::Fill(page, {FLibPropertiesBox});
        new QVBoxLayout(FLibPropertiesBox);
        FLibPropertiesGrid =
            AddGrid(FLibPropertiesBox, FLibPropertiesDataSource, 1, QStringLiteral("grdLibProperties"));
        FLibPropertiesBox->layout()->addWidget(FLibPropertiesGrid);
        FLibPropertiesGrid->SetOnKeyDown(TKeyEvent(this, &TTessalyDbPropertiesView::GridKeyDown));
        FLibPropertiesGrid->SetOnDblClick(TKorrinNotifyEvent(this, &TTessalyDbPropertiesView::GridDblClick));
        // As with the box on the first page, a click beside the grid moves the focus into it.
        FLibPropertiesBox->installEventFilter(this);
        break;
    case pgFunctions:
        FFunctionsGrid = AddGrid(page, FFunctionsDataSource, 1, QStringLiteral("grdFunctions"));
        TKorrinTabSheet::Fill(page, {FFunctionsGrid});
        break;
    case pgCollations:
        TKorrinTabSheet::Fill(page, {AddGrid(page, FCollationsDataSource, 0, QStringLiteral("grdCollations"))});
        break;
    case pgModules:
        TKorrinTabSheet::Fill(page, {AddGrid(page, FModulesDataSource, 0, QStringLiteral("grdModules"))});
        break;
    // Not reached, since this page is marked as built in the constructor; it only completes the
    // switch.
    case pgDatabases:
        break;
    }
    // The new grid and box have no spacing yet, and ApplyMargins walks over whatever exists by
    // now.
    ApplyMargins();
    // Built into a page on screen: shown now rather than on the loop's next turn.
    if (page->isVisible()) {
        for (QWidget *child : page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            // Children already shown or hidden on purpose keep their state; only those still
            // waiting for the layout are shown.
            if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
                child->show();
            }
        }
    }
}

// Builds the Connection page if needed, so the caller gets a grid even when the page was never
// opened.
TKorrinDBGrid *TTessalyDbPropertiesView::LibPropertiesGrid()
{
    BuildPage(pgConnection);
    return FLibPropertiesGrid;
}

// Builds its page on demand, as LibPropertiesGrid does.
TKorrinDBGrid *TTessalyDbPropertiesView::FunctionsGrid()
{
    BuildPage(pgFunctions);
    return FFunctionsGrid;
}

// The button gets no position here: the panel has no layout manager, and LayoutButtons sizes and
// moves its buttons.
TKorrinButton *TTessalyDbPropertiesView::AddButton(const QString &AName, const QString &ACaption)
{
    auto *button = new TKorrinButton(FBottomPanel);
    button->setObjectName(AName);
    button->SetCaption(Localize(ACaption));
    return button;
}

// Enter does what a double-click does. The key is passed by reference and zeroed before the edit
// starts, so whatever reads it afterwards finds no Enter.
void TTessalyDbPropertiesView::GridKeyDown(QObject *ASender, int &AKey, int)
{
    if (AKey == Qt::Key_Return || AKey == Qt::Key_Enter) {
        AKey = 0;
        GridDblClick(ASender);
    }
}

// The sending grid picks the event, which BindViewModelToView ties to the model's EditDbProperties
// or EditLibProperties. Before the Connection page is built its grid pointer matches no sender.
void TTessalyDbPropertiesView::GridDblClick(QObject *ASender)
{
    if (ASender == FDbPropertiesGrid) {
        FOnEditDbProperties(this);
    } else if (ASender == FLibPropertiesGrid) {
        FOnEditLibProperties(this);
    }
}

int TTessalyDbPropertiesView::DbGridHeight() const
{
    // value() gives 0 instead of failing when the splitter has no panes.
    return FSplitter->sizes().value(0);
}

void TTessalyDbPropertiesView::SetDbGridHeight(int AValue)
{
    const QList<int> sizes = FSplitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // The two panes keep their total: from 100 and 300, a height of 150 gives 150 and 250. The
    // lower pane asks for at least 1, and QSplitter fits the figures to its real height.
    FSplitter->setSizes({AValue, qMax(1, total - AValue)});
    // Needed because setSizes sends no splitterMoved.
    SaveHeight();
}

void TTessalyDbPropertiesView::SaveHeight()
{
    if (const auto settings = TryGetService<IKeyValueSettings>()) {
        // Stores the height the splitter really gave the list, which may differ from the one asked
        // for.
        settings->SetValues(HeightKey, QString::number(DbGridHeight()));
    }
}

// Has to run after FollowAction, which copies the actions' captions: Check and Reindex get their
// short captions back here, with the longer wording in the hint. The new captions change the
// button widths, hence the layout at the end.
void TTessalyDbPropertiesView::UpdateButtonAppearance()
{
    FIntegrityCheckButton->SetCaption(Localize(QStringLiteral("Check")));
    SetControlHintParts(FIntegrityCheckButton, Localize(QStringLiteral("Integrity Check")),
                        Localize(QStringLiteral("Look for damage: pages, indexes, orphaned foreign keys,\r\nand views "
                                                "and triggers naming things that are gone.")));
    FReindexButton->SetCaption(Localize(QStringLiteral("Reindex")));
    SetControlHintParts(FReindexButton, Localize(QStringLiteral("Reindex All Tables")),
                        Localize(QStringLiteral("Rebuild every index from the table data. The repair for\r\nan index "
                                                "out of step with its table.")));
    for (TKorrinButton *button : {FApplyButton, FCancelButton, FRefreshButton, FIntegrityCheckButton, FVacuumButton,
                                  FReindexButton, FRepairButton, FBackupButton}) {
        // The buttons show text only, so icons set earlier are dropped before the widths are
        // measured.
        button->setIcon(QIcon());
    }
    LayoutButtons();
}

// Tells the model that functions, collations or modules are on screen, so that it can refresh
// them; the Databases and Connection pages send nothing. BindViewModelToView also calls it once,
// for a page restored before any handler was bound.
void TTessalyDbPropertiesView::NotifyActivePage()
{
    const int page = FPageControl->TabIndex();
    if (page == pgFunctions || page == pgCollations || page == pgModules) {
        FOnRoutinePageActivated(this);
    }
}

void TTessalyDbPropertiesView::resizeEvent(QResizeEvent *AEvent)
{
    TViewPanel::resizeEvent(AEvent);
    // How the buttons wrap depends on the width, so each resize packs them again.
    LayoutButtons();
    // The splitter shares out its height only once it has one: the stored height is applied then.
    if (FStoredHeight > 0 && FSplitter->height() > 0) {
        // With a splitter 300 high and a handle of 4, total is 296, and a stored height of 128
        // gives 128 and 168.
        const int total = FSplitter->height() - FSplitter->handleWidth();
        FSplitter->setSizes({qMin(FStoredHeight, qMax(1, total - 40)), qMax(1, total - FStoredHeight)});
        // Cleared so that the stored height is applied once; later resizes leave the user's own
        // position alone.
        FStoredHeight = 0;
    }
}

void TTessalyDbPropertiesView::changeEvent(QEvent *AEvent)
{
    TViewPanel::changeEvent(AEvent);
    // The buttons' best widths follow the font, so the rows may break elsewhere.
    if (AEvent->type() == QEvent::FontChange) {
        ApplyMargins();
        LayoutButtons();
    }
}

// Any change in the guide lays everything out again; which property changed is not looked at.
void TTessalyDbPropertiesView::UxGuideChanged(QObject *, const QString &)
{
    ApplyMargins();
    LayoutButtons();
}

// Ties the font of both drop-down menus to the MenuFont property of ASettings, replacing an
// earlier binding. The constructor calls it with the registered settings, and BindViewModelToView
// with those of the main view model.
void TTessalyDbPropertiesView::BindMenuFont(QObject *ASettings)
{
    // An object without that property counts as none, so it only removes the old binding.
    if (ASettings != nullptr && !Reflection::FindProperty(ASettings->metaObject(), MenuFontName).isValid()) {
        ASettings = nullptr;
    }
    // Stops the same source from being bound twice.
    if (FMenuSettings == ASettings) {
        return;
    }
    TPropertyBinding &binding = PropertyBinding();
    for (QMenu *menu : {FVacuumMenu, FRepairMenu}) {
        // The old source is unbound first, or two sources would drive one menu's font.
        if (FMenuSettings) {
            binding.Remove(FMenuSettings, MenuFontName, menu, QStringLiteral("font"));
        }
        if (ASettings != nullptr) {
            binding.Add(ASettings, MenuFontName, menu, QStringLiteral("font"));
        }
    }
    FMenuSettings = ASettings;
}

// Sets the spacing of every page, box and grid built so far, so it can be repeated whenever one is
// added or the guide or font changes. Without a guide the spacing is 4 pixels.
void TTessalyDbPropertiesView::ApplyMargins()
{
    const auto guide = TryGetService<IUxGuide>();
    const int h = guide ? guide->GetSpacingSmallestSpaceBetweenControlsHorz() : 4;
    const int v = guide ? guide->GetSpacingSmallestSpaceBetweenControlsVert() : 4;
    for (int page = 0; page < FPageControl->count(); ++page) {
        // A page may have no layout yet, as when its contents are still to be built.
        if (QLayout *layout = FPageControl->widget(page)->layout()) {
            layout->setContentsMargins(h, v, h, v);
        }
    }
    for (TKorrinGroupBox *box : {FDbPropertiesBox, FLibPropertiesBox}) {
        // The library box is null until the Connection page is built.
        if (box != nullptr) {
            box->layout()->setContentsMargins(h, v, h, v);
            SetControlMargins(box, h, v, h, v);
        }
    }
    for (TKorrinDBGrid *grid : FPageControl->findChildren<TKorrinDBGrid *>()) {
        SetControlMargins(grid, h, v, h, v);
    }
    // Without a guide the handle keeps the width it has.
    if (guide) {
        FSplitter->setHandleWidth(guide->GetDefaultSplitterHeight());
    }
    // Qt keeps handle 0 hidden, so the visible ones start at 1. The side margins set here are what
    // TInsetSplitterHandle draws and grabs within, and it is repainted to show them.
    for (int i = 1; i < FSplitter->count(); ++i) {
        SetControlMargins(FSplitter->handle(i), 4 * h, 0, 4 * h, 0);
        FSplitter->handle(i)->update();
    }
}

// Only moves the focus; the press goes on to the base class and then to the box as usual.
bool TTessalyDbPropertiesView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::MouseButtonPress) {
        if (auto *box = qobject_cast<TKorrinGroupBox *>(AWatched)) {
            ViewPanels::FocusFirstGrid(box);
        }
    }
    return TViewPanel::eventFilter(AWatched, AEvent);
}

// See the packing rule in the header; Apply and Cancel share the first row when it leaves them room.
void TTessalyDbPropertiesView::LayoutButtons()
{
    // Resize and font events can arrive while the constructor is still running, before the buttons
    // exist.
    if (!FCancelButton) {
        return;
    }
    const auto guide = TryGetService<IUxGuide>();
    const int h = guide ? guide->GetSpacingSmallestSpaceBetweenControlsHorz() : 4;
    const int v = guide ? guide->GetSpacingSmallestSpaceBetweenControlsVert() : 4;
    const int b = guide ? guide->GetCommandButtonHeight() : 25;
    // The view's own width is used because the layout has no side margins, and the panel itself
    // may not have been resized yet when resizeEvent calls.
    const int panelWidth = width();
    QList<TKorrinButton *> flow;
    QList<int> widths;
    for (TKorrinButton *button :
         {FRefreshButton, FIntegrityCheckButton, FVacuumButton, FReindexButton, FRepairButton, FBackupButton}) {
        button->resize(button->GetOptimalWidth(), b);
        // isHidden tells whether a button was hidden on purpose, not whether it is on screen, so
        // the layout is also right before the view is first shown.
        if (!button->isHidden()) {
            flow << button;
            widths << button->width();
        }
    }
    FApplyButton->resize(FApplyButton->GetOptimalWidth(), b);
    FCancelButton->resize(FCancelButton->GetOptimalWidth(), b);
    const int pair = FApplyButton->width() + h + FCancelButton->width();
    // A margin of h stays free at each side.
    const int usable = panelWidth - 2 * h;
    const int n = int(flow.size());
    // Adds the spacing only between buttons: widths 60 and 70 with h 4 give 134.
    auto rowWidth = [&](const std::vector<int> &ARow) {
        int sum = 0;
        for (int index : ARow) {
            sum += widths.at(index) + (sum > 0 ? h : 0);
        }
        return sum;
    };
    // The most buttons per row that still fits them into ARows rows, rounded up: 4 buttons give 4
    // for one row, and 2 for two or three rows.
    auto limitFor = [n](int ARows) { return ARows <= 0 ? n : (n + ARows - 1) / ARows; };
    // A first packing, limited by width alone, finds the fewest rows. The packings after it cap
    // the row length so that the rows come out more even.
    std::vector<std::vector<int>> rows = DbPropertiesView::PackButtonRows(widths, n, usable, h);
    const int packed = int(rows.size());
    bool shared = false;
    // Tries to fit beside Apply and Cancel with that number of rows, then with one more. Take four
    // buttons of 70, a pair of 124, h 4 and a panel of 400, so 392 usable. One row needs 124 + 8 +
    // 292 = 424, too much; with two rows the first needs 124 + 8 + 144 = 276, so two rows are
    // shared.
    for (int count : {packed, packed + 1}) {
        rows = DbPropertiesView::PackButtonRows(widths, limitFor(count), usable, h);
        if (pair + 2 * h + (rows.empty() ? 0 : rowWidth(rows.front())) <= usable) {
            shared = true;
            break;
        }
    }
    if (!shared) {
        // The loop left the packing for one row more, so it is redone for the smaller number;
        // Apply and Cancel then get a row of their own on top.
        rows = DbPropertiesView::PackButtonRows(widths, limitFor(packed), usable, h);
    }
    const int lines = int(rows.size()) + (shared ? 0 : 1);
    // One gap more than there are rows: two rows of 25 with v 4 need 62.
    FBottomPanel->setFixedHeight(lines * b + (lines + 1) * v);
    FApplyButton->move(h, v);
    FCancelButton->move(h + FApplyButton->width() + h, v);
    for (int k = 0; k < int(rows.size()); ++k) {
        // Without sharing, every row moves down by one to clear Apply and Cancel.
        const int top = shared ? v + k * (b + v) : v + (k + 1) * (b + v);
        // Rows are set against the right edge: a row of 144 in a panel of 400 starts at 252. A row
        // too wide for that starts at h instead of left of the panel.
        int left = qMax(h, panelWidth - h - rowWidth(rows[std::size_t(k)]));
        for (int index : rows[std::size_t(k)]) {
            flow.at(index)->move(left, top);
            left += widths.at(index) + h;
        }
    }
}

TViewModelClass TTessalyDbPropertiesViewFactory::ViewModelClass() const
{
    return &TTessalyDbPropertiesViewModel::staticMetaObject;
}

// There is no container to make, because BindViewModelToView creates the view inside the sheet it
// is given.
std::unique_ptr<QObject> TTessalyDbPropertiesViewFactory::CreateViewContainer(TViewModel *) const
{
    return nullptr;
}

// Creates the view and connects it in stages: properties and data first, then buttons to window
// actions, and last the actions to the model's methods. An action that cannot be found is skipped,
// so the view also works in a window that lacks some. Objects of other types leave everything
// untouched.
void TTessalyDbPropertiesViewFactory::BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel,
                                                          QObject *AView) const
{
    auto *model = qobject_cast<TTessalyDbPropertiesViewModel *>(AViewModel);
    auto *sheet = qobject_cast<QWidget *>(AView);
    if (!model || !sheet) {
        return;
    }
    TPropertyBinding &properties = PropertyBinding();
    TActionBinding &events = ActionBinding();
    // Only a tab sheet has its caption tied to the model's title; any other widget just hosts the
    // view.
    if (qobject_cast<TKorrinTabSheet *>(sheet)) {
        properties.Add(model, QStringLiteral("Title"), sheet, QStringLiteral("Caption"));
    }
    auto *view = new TTessalyDbPropertiesView(sheet);
    TKorrinTabSheet::Fill(sheet, {view});
    // This and the next binding carry the selection both ways: the view's changes reach the model
    // through OnSelectedChange, and the model's own changes reach the view.
    properties.Add(view, QStringLiteral("Selected"), model, QStringLiteral("Selected"),
                   QStringLiteral("OnSelectedChange"));
    properties.Add(model, QStringLiteral("Selected"), view, QStringLiteral("Selected"));
    events.Add(view, QStringLiteral("OnEditDbProperties"), model, QStringLiteral("EditDbProperties"));
    events.Add(view, QStringLiteral("OnEditLibProperties"), model, QStringLiteral("EditLibProperties"));
    // The data sets go to the sources, not the grids, so a page built later shows its data without
    // further binding.
    view->DbDataSource()->SetDataSet(model->DbDataSet());
    view->DbPropertiesDataSource()->SetDataSet(model->DbPropertiesDataSet());
    view->LibPropertiesDataSource()->SetDataSet(model->LibPropertiesDataSet());
    view->FunctionsDataSource()->SetDataSet(model->FunctionsDataSet());
    view->CollationsDataSource()->SetDataSet(model->CollationsDataSet());
    view->ModulesDataSource()->SetDataSet(model->ModulesDataSet());
    // Must be bound before NotifyActivePage is called below, or the first refresh would reach no
    // one.
    events.Add(view, QStringLiteral("OnRoutinePageActivated"), model, QStringLiteral("RefreshRoutines"));
    // The main view model that made the tab: the registry's may be an earlier window's.
    auto *main = qobject_cast<TTessalyMainViewModel *>(model->MainViewModel());
    if (!main) {
        main = qobject_cast<TTessalyMainViewModel *>(AMainViewModel);
    }
    // A list the model already has is kept; CreateDbPropertiesTab normally sets it.
    if (main && !model->MetadataList()) {
        model->SetMetadataList(main->MetadataList());
    }
    if (main && main->Settings()) {
        view->BindMenuFont(main->Settings());
    }
    TBarActionList *windowActions = BarBuilder::ActionListOf(sheet->window());
    auto windowAction = [windowActions](const char *AName) -> TBarAction * {
        // A window without an action list yields null for every name, so the steps below skip
        // their work.
        return windowActions ? windowActions->FindAction(QString::fromLatin1(AName)) : nullptr;
    };
    const std::pair<const char *, TKorrinButton *> buttons[] = {
        {"acIntegrityCheck", view->IntegrityCheckButton()}, {"acVacuum", view->VacuumButton()},
        {"acReindexAllTables", view->ReindexButton()},      {"acDatabaseRefresh", view->RefreshButton()},
        {"acApplyDbProperties", view->ApplyButton()},       {"acCancelDbProperties", view->CancelButton()}};
    for (const auto &[name, button] : buttons) {
        if (TBarAction *action = windowAction(name)) {
            // Takes the caption too; UpdateButtonAppearance then replaces some of these captions,
            // so it has to come after this loop.
            FollowAction(button, action, true);
        }
    }
    if (TBarAction *action = windowAction("acVacuumInto")) {
        FollowAction(view->VacuumIntoItem(), action);
    }
    view->UpdateButtonAppearance();
    view->NotifyActivePage();
    if (main) {
        TKorrinActionList &actions = *main->Actions();
        // Ties one property of the model to the Enabled state of several actions, passing over
        // names the list does not have.
        auto enable = [&](const char *AProperty, std::initializer_list<const char *> ANames) {
            for (const char *name : ANames) {
                if (TKorrinAction *action = actions.GetItemByName(QString::fromLatin1(name))) {
                    properties.Add(model, QString::fromLatin1(AProperty), action, QStringLiteral("Enabled"));
                }
            }
        };
        // The shell's rules enable the Database menu's statements from the current database's modes.
        enable("Modified", {"acApplyDbProperties", "acCancelDbProperties"});
        // An in-place repair or recovery swaps the file only once the window has let go of it.
        if (!model->BeforeRepair().IsAssigned()) {
            // A handler assigned before the binding is kept, as with the two below.
            events.Add(model, QStringLiteral("BeforeRepair"), main, QStringLiteral("CloseDatabasesForSwap"));
        }
        if (!model->AfterRepair().IsAssigned()) {
            events.Add(model, QStringLiteral("AfterRepair"), main, QStringLiteral("ReopenDatabasesAfterSwap"));
        }
        // A copy of the file is read once the user has settled what is pending on it.
        if (!model->BeforeFileCopy().IsAssigned()) {
            events.Add(model, QStringLiteral("BeforeFileCopy"), main, QStringLiteral("SettlePendingWork"));
        }
    }
    // Pairs each action with the model method it runs. The methods are looked up by name, so
    // renaming one in the model means changing it here too.
    const std::pair<const char *, const char *> commands[] = {{"acIntegrityCheck", "IntegrityCheck"},
                                                              {"acVacuum", "Vacuum"},
                                                              {"acVacuumInto", "VacuumInto"},
                                                              {"acReindexAllTables", "Reindex"},
                                                              {"acAnalyze", "Analyze"},
                                                              {"acOptimize", "Optimize"},
                                                              {"acIncrementalVacuum", "IncrementalVacuum"},
                                                              {"acCheckpointPassive", "CheckpointPassive"},
                                                              {"acCheckpointFull", "CheckpointFull"},
                                                              {"acCheckpointRestart", "CheckpointRestart"},
                                                              {"acCheckpointTruncate", "CheckpointTruncate"},
                                                              {"acDatabaseRefresh", "Refresh"},
                                                              {"acApplyDbProperties", "Apply"},
                                                              {"acCancelDbProperties", "Cancel"}};
    for (const auto &[name, method] : commands) {
        // The tab's handlers take over from the stand-ins the shell gives these actions without it.
        if (TBarAction *action = windowAction(name)) {
            // The old handler is cleared first, so that only the model's method is left to run the
            // command.
            action->SetOnExecute(TKorrinNotifyEvent());
            events.Add(action, QStringLiteral("OnExecute"), model, QString::fromLatin1(method));
        }
        // The main view model has an action list of its own, and its action of the same name gets
        // the same handler.
        if (TKorrinAction *action = main ? main->Actions()->GetItemByName(QString::fromLatin1(name)) : nullptr) {
            action->SetOnExecute(TKorrinNotifyEvent());
            events.Add(action, QStringLiteral("OnExecute"), model, QString::fromLatin1(method));
        }
    }
}

namespace DbPropertiesView {

// Fills rows from left to right and returns indexes into AWidths. With four widths of 70, spacing
// 4 and 192 usable, two take 144 and a third would need 218, so the rows are 0, 1 and 2, 3. No
// widths give no rows.
std::vector<std::vector<int>> PackButtonRows(const QList<int> &AWidths, int ALimit, int AUsable, int ASpacing)
{
    // Packing stops after this many rows and leaves out what remains. LayoutButtons passes at most
    // six widths, so it stays below the cap.
    constexpr std::size_t MaxRows = 8;
    std::vector<std::vector<int>> rows;
    int next = 0;
    while (next < AWidths.size() && rows.size() < MaxRows) {
        // The first button of a row is taken without a test, so even one wider than AUsable gets a
        // row and the loop moves on.
        std::vector<int> row{next};
        int width = AWidths.at(next++);
        while (int(row.size()) < ALimit && next < AWidths.size() && width + ASpacing + AWidths.at(next) <= AUsable) {
            width += ASpacing + AWidths.at(next);
            row.push_back(next++);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Registers the view models, the factory that pairs the view with its model, and the service
// through which other code can create the tab knowing only IDbPropertiesTabFactory.
void RegisterViewFactory()
{
    DbPropertiesViewModel::RegisterViewModels();
    TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TTessalyDbPropertiesViewFactory>());
    RegisterServiceFactory(std::make_unique<TDbPropertiesTabServiceFactory>());
}

} // namespace DbPropertiesView
