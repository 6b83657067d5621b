// SPDX-License-Identifier: GPL-3.0-or-later
// The Database tab, the first of the main window's fixed tabs: five pages of
// read-only grids (databases with the selected one's pragmas, the library and
// connection pragmas, functions, collations, modules) over a row of
// maintenance buttons that run the shell's actions. Its factory builds it in
// the main window's tab sheet and binds it to the database-properties view
// model, the current database and the actions. Main thread.
#pragma once

#include "ui/binding/EventProperties.h"
#include "ui/forms/Korrin.UI.ViewFactory.h"
#include "ui/forms/Korrin.UI.ViewPanel.Vcl.h"

#include <QList>
#include <QPointer>

#include <vector>

class QAction;
class QMenu;
class QSplitter;
class TDataSource;
class TKorrinButton;
class TKorrinDBGrid;
class TKorrinGroupBox;
class TKorrinPageControl;
class TKorrinPanel;

class TTessalyDbPropertiesView : public TViewPanel {
    Q_OBJECT
    Q_PROPERTY(TKorrinNotifyEvent OnRoutinePageActivated READ OnRoutinePageActivated WRITE SetOnRoutinePageActivated)
    Q_PROPERTY(TKorrinNotifyEvent OnEditDbProperties READ OnEditDbProperties WRITE SetOnEditDbProperties)
    Q_PROPERTY(TKorrinNotifyEvent OnEditLibProperties READ OnEditLibProperties WRITE SetOnEditLibProperties)
public:
    enum TPage { pgDatabases, pgConnection, pgFunctions, pgCollations, pgModules };

    explicit TTessalyDbPropertiesView(QWidget *AOwner);
    ~TTessalyDbPropertiesView() override;

    TDataSource *DbDataSource() const { return FDbDataSource; }
    TDataSource *DbPropertiesDataSource() const { return FDbPropertiesDataSource; }
    TDataSource *LibPropertiesDataSource() const { return FLibPropertiesDataSource; }
    TDataSource *FunctionsDataSource() const { return FFunctionsDataSource; }
    TDataSource *CollationsDataSource() const { return FCollationsDataSource; }
    TDataSource *ModulesDataSource() const { return FModulesDataSource; }
    TKorrinNotifyEvent OnRoutinePageActivated() const { return FOnRoutinePageActivated; }
    void SetOnRoutinePageActivated(const TKorrinNotifyEvent &AValue) { FOnRoutinePageActivated = AValue; }
    TKorrinNotifyEvent OnEditDbProperties() const { return FOnEditDbProperties; }
    void SetOnEditDbProperties(const TKorrinNotifyEvent &AValue) { FOnEditDbProperties = AValue; }
    TKorrinNotifyEvent OnEditLibProperties() const { return FOnEditLibProperties; }
    void SetOnEditLibProperties(const TKorrinNotifyEvent &AValue) { FOnEditLibProperties = AValue; }

    TKorrinPageControl *PageControl() const { return FPageControl; }
    TKorrinDBGrid *DbGrid() const { return FDbGrid; }
    TKorrinDBGrid *DbPropertiesGrid() const { return FDbPropertiesGrid; }
    // A page's grids are built when the page first comes in front, or when asked for here.
    TKorrinDBGrid *LibPropertiesGrid();
    TKorrinDBGrid *FunctionsGrid();
    bool PageBuilt(TPage APage) const { return FPagesBuilt[APage]; }
    TKorrinPanel *BottomPanel() const { return FBottomPanel; }
    TKorrinButton *IntegrityCheckButton() const { return FIntegrityCheckButton; }
    TKorrinButton *VacuumButton() const { return FVacuumButton; }
    TKorrinButton *ReindexButton() const { return FReindexButton; }
    TKorrinButton *RepairButton() const { return FRepairButton; }
    TKorrinButton *BackupButton() const { return FBackupButton; }
    TKorrinButton *RefreshButton() const { return FRefreshButton; }
    TKorrinButton *ApplyButton() const { return FApplyButton; }
    TKorrinButton *CancelButton() const { return FCancelButton; }
    // The single items of the Vacuum and the Repair button's drop-down menus.
    QAction *VacuumIntoItem() const { return FVacuumIntoItem; }
    QAction *RecoverItem() const { return FRecoverItem; }
    QMenu *VacuumMenu() const { return FVacuumMenu; }
    QMenu *RepairMenu() const { return FRepairMenu; }
    // The drop-down menus take their font from ASettings' MenuFont (the
    // user-interface settings' at construction); nil unbinds them.
    void BindMenuFont(QObject *ASettings);

    // The database grid's height, kept under "DbPropertiesGridHeight".
    int DbGridHeight() const;
    void SetDbGridHeight(int AValue);

    // The Check and Reindex captions and hints; no images; then the layout.
    void UpdateButtonAppearance();
    // Raises OnRoutinePageActivated when a routine page is in front.
    void NotifyActivePage();
    void LayoutButtons();
    // The spacings of the layout metrics around the pages' controls, the splitter's height and margins.
    void ApplyMargins();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;

private:
    TKorrinDBGrid *AddGrid(QWidget *AParent, TDataSource *ASource, int AStretchColumn, const QString &AName);
    TKorrinButton *AddButton(const QString &AName, const QString &ACaption);
    // The grids of APage, once; the page's tab is there from the start.
    void BuildPage(int APage);
    void GridKeyDown(QObject *ASender, int &AKey, int AShift);
    void GridDblClick(QObject *ASender);
    void SaveHeight();
    void UxGuideChanged(QObject *ASender, const QString &APropertyName);

    TDataSource *FDbDataSource;
    TDataSource *FDbPropertiesDataSource;
    TDataSource *FLibPropertiesDataSource;
    TDataSource *FFunctionsDataSource;
    TDataSource *FCollationsDataSource;
    TDataSource *FModulesDataSource;
    TKorrinPageControl *FPageControl = nullptr;
    QSplitter *FSplitter = nullptr;
    TKorrinGroupBox *FDbPropertiesBox = nullptr;
    TKorrinGroupBox *FLibPropertiesBox = nullptr;
    TKorrinDBGrid *FDbGrid = nullptr;
    TKorrinDBGrid *FDbPropertiesGrid = nullptr;
    TKorrinDBGrid *FLibPropertiesGrid = nullptr;
    TKorrinDBGrid *FFunctionsGrid = nullptr;
    bool FPagesBuilt[pgModules + 1] = {};
    TKorrinPanel *FBottomPanel = nullptr;
    TKorrinButton *FApplyButton = nullptr;
    TKorrinButton *FCancelButton = nullptr;
    TKorrinButton *FRefreshButton = nullptr;
    TKorrinButton *FIntegrityCheckButton = nullptr;
    TKorrinButton *FVacuumButton = nullptr;
    TKorrinButton *FReindexButton = nullptr;
    TKorrinButton *FRepairButton = nullptr;
    TKorrinButton *FBackupButton = nullptr;
    QMenu *FVacuumMenu = nullptr;
    QMenu *FRepairMenu = nullptr;
    QAction *FVacuumIntoItem = nullptr;
    QAction *FRecoverItem = nullptr;
    QPointer<QObject> FMenuSettings;
    bool FObservesGuide = false;
    TKorrinNotifyEvent FOnRoutinePageActivated;
    TKorrinNotifyEvent FOnEditDbProperties;
    TKorrinNotifyEvent FOnEditLibProperties;
    // The height to give the database grid at the first layout; 0: none (or given).
    int FStoredHeight = 0;
};

class TTessalyDbPropertiesViewFactory : public TViewFactory {
public:
    TViewModelClass ViewModelClass() const override;
    // The main window's tab sheet is the container.
    std::unique_ptr<QObject> CreateViewContainer(TViewModel *AViewModel) const override;
    void BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel, QObject *AView) const override;
};

namespace DbPropertiesView {

// Rows of flowing buttons (indexes into AWidths), filled in order: a row takes
// the next button while it holds fewer than ALimit and the widths with
// ASpacing between them stay within AUsable; at most eight rows.
std::vector<std::vector<int>> PackButtonRows(const QList<int> &AWidths, int ALimit, int AUsable, int ASpacing);

// The view factory, the row view models and IDbPropertiesTabFactory: the
// main view model makes the tab first at start.
void RegisterViewFactory();

} // namespace DbPropertiesView
