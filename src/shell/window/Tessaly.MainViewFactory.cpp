// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/window/Tessaly.MainViewFactory.h"

#include "shell/window/Tessaly.MainActions.h"
#include "shell/window/Tessaly.MainView.h"
#include "shell/window/Tessaly.MainViewModel.h"
#include "shell/settings/Tessaly.Settings.h"

#include "schema/Tessaly.MetadataList.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/actions/Korrin.UI.ViewModel.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QMenu>
#include <QMenuBar>

namespace {

// Joins a property of the model to the panel property it feeds, so the two names may differ, as
// DatabaseDescription and DatabaseLabelCaption do. The names are plain strings matched at run
// time: renaming a property on either side needs the same change in the tables below, and the
// compiler will not notice a miss.
struct TLink {
    const char *Source;
    const char *Target;
};

// Settings the main view model follows under the same names (it follows its type mappings itself).
constexpr const char *FollowedSettings[] = {"QuoteChars",
                                            "RestoreQuotingStyle",
                                            "TableRestructureMode",
                                            "Capitalization",
                                            "CellSelect",
                                            "SQLiteLibrary",
                                            "DblClickOpensRecordEditor",
                                            "ShowImages",
                                            "MaxBlobSize",
                                            "HorzAlignment",
                                            "VertAlignment",
                                            "TimeType",
                                            "NumTimeType",
                                            "GuidType",
                                            "BooleanTrueValues",
                                            "BooleanFalseValues",
                                            "SortDatabases"};

// The model's status and header texts as the panel shows them.
constexpr TLink ModelToPanel[] = {{"TreeViewAdapter", "TreeViewAdapter"},
                                  {"QueryStatus", "QueryStatus"},
                                  {"RecordNumberStatus", "RecordNumberStatus"},
                                  {"RowsAffectedStatus", "RowsAffectedStatus"},
                                  {"DatabaseDescription", "DatabaseLabelCaption"},
                                  {"ItemDescription", "ItemLabelCaption"},
                                  {"DriverDescription", "DriverLabelCaption"},
                                  {"FileDescription", "FileDescription"},
                                  {"DesignModified", "DisableUI"}};

// What the focus and the tabs tell the model.
constexpr const char *PanelToModel[] = {"CurrentDataSet", "CurrentField",  "CurrentGrid",
                                        "IsGridEditing",  "ActiveControl", "LastPopupTab"};

// Reads the bytes as Latin-1, which suits the plain ASCII property names in the tables above.
QString Name(const char *AName)
{
    return QString::fromLatin1(AName);
}

} // namespace

// The meta-object serves as the key for this factory; AddView looks up the factories of the tabs
// by the same kind of key, the view model's metaObject().
TViewModelClass TTessalyMainViewFactory::ViewModelClass() const
{
    return &TTessalyMainViewModel::staticMetaObject;
}

// Wires the window in an order that matters: the panel and the events object come first because
// AddView needs both, then the bars and the tabs that already exist, then the bindings by name.
// The list's own observers are attached only after the existing tabs have been handled.
void TTessalyMainViewFactory::BindViewModelToView(TViewModel *AViewModel, TViewModel *, QObject *AView) const
{
    auto *model = qobject_cast<TTessalyMainViewModel *>(AViewModel);
    auto *form = qobject_cast<TViewForm *>(AView);
    // Both casts must succeed, since model and form are used below without another check.
    Q_ASSERT_X(model != nullptr && form != nullptr, "MainViewFactory", "the main view model in a form");

    auto *panel = new TTessalyMainViewPanel(form, model->Settings());
    auto *events = new TViewModelEvents(model, form);
    // Has to come before the first AddView, which returns without making a tab while no panel is
    // set.
    events->SetMainViewPanel(panel);

    BuildBarManager(model->Actions(), model->MainMenu(), model->ToolbarMenu(), form);
    // Ctrl+C, Ctrl+V and Del act on what has the focus, whichever actions are enabled.
    BarBuilder::ActionListOf(form)->SetShortcutRouter([model = QPointer<TTessalyMainViewModel>(model)](TShortCut AKey) {
        if (!model || !MainActions::IsSharedShortcut(AKey)) {
            return false;
        }
        // The result is not passed on: the router answers true for a shared key even when its
        // command is disabled and nothing runs.
        model->ExecuteSharedShortcut(AKey);
        return true;
    });
    BuildPopupMenu(model->Actions(), model->TreePopupMenu(), panel->TreePopupMenu(), form);

    TViewModelList *viewModels = model->ViewModels();
    // Handles the view models that were in the list before the window existed; no observer has
    // told the events object about them.
    for (int i = 0; i < viewModels->Count(); ++i) {
        events->AddView(viewModels->Items(i));
    }

    TActionBinding &actions = ActionBinding();
    // Each of these links names the object that raises the event and the event first, then the
    // object that answers and its method. Closing needs both directions: the form asks the model
    // through ViewCloseQuery, and the model's own OnClose reaches the panel.
    actions.Add(model, QStringLiteral("OnExecute"), form, QStringLiteral("Execute"));
    actions.Add(form, QStringLiteral("OnCloseQuery"), model, QStringLiteral("ViewCloseQuery"));
    actions.Add(panel, QStringLiteral("OnViewClose"), model, QStringLiteral("ViewClose"));
    actions.Add(model, QStringLiteral("OnClose"), panel, QStringLiteral("ViewModelClose"));
    actions.Add(model, QStringLiteral("OnViewTreePanel"), panel, QStringLiteral("ViewTreePanel"));
    TMetadataList *metadata = model->MetadataList();
    // These three handlers are assigned rather than added, so each replaces whatever the list held
    // before. They capture QPointers because the list may call them after the model or the panel
    // has been destroyed; such a call then does nothing.
    metadata->AfterExecute = [model = QPointer<TTessalyMainViewModel>(model)](QObject *ASender, const QString &ASQL) {
        if (model) {
            model->AfterExecuteSQL(ASender, ASQL);
        }
    };
    metadata->OnBeginUIUpdate = [panel = QPointer<TTessalyMainViewPanel>(panel)](QObject *ASender) {
        if (panel) {
            panel->BeginUIUpdate(ASender);
        }
    };
    metadata->OnEndUIUpdate = [panel = QPointer<TTessalyMainViewPanel>(panel)](QObject *ASender) {
        if (panel) {
            panel->EndUIUpdate(ASender);
        }
    };
    actions.Add(panel, QStringLiteral("AfterInitialization"), model, QStringLiteral("MainViewAfterInitialization"));
    actions.Add(panel, QStringLiteral("AfterLoadSettings"), model, QStringLiteral("MainViewAfterLoadSettings"));
    panel->SetOnDropFile(TFileEvent(model, &TTessalyMainViewModel::DropFile));
    // Giving model as the context object makes Qt drop the connection when the model is destroyed,
    // so the raw model pointer in the lambda is not used after that.
    QObject::connect(panel->TreePopupMenu(), &QMenu::aboutToShow, model,
                     [model, panel] { model->TreePopupMenuPopup(panel->TreePopupMenu()); });
    QObject::connect(panel->TreePopupMenu(), &QMenu::aboutToHide, model,
                     [model, panel] { model->TreePopupMenuCloseUp(panel->TreePopupMenu()); });
    panel->SetOnOpenRecentDatabase(TFileEvent(model, &TTessalyMainViewModel::OpenRecentDatabase));
    panel->SetOnOpenRecentSQLScript(TFileEvent(events, &TViewModelEvents::OpenRecentSQLScript));

    TPropertyBinding &properties = PropertyBinding();
    properties.Add(viewModels, QStringLiteral("Selected"), model, QStringLiteral("SelectedViewModel"));
    properties.Add(model, QStringLiteral("Title"), form, QStringLiteral("Caption"));
    for (const TLink &link : ModelToPanel) {
        properties.Add(model, Name(link.Source), panel, Name(link.Target));
    }
    // The opposite direction to the loop above: the panel is the source here, and both sides use
    // the same property name, so one string is enough.
    for (const char *name : PanelToModel) {
        properties.Add(panel, Name(name), model, Name(name));
    }
    // The tree's current item and the list's are one value; the list announces through its notifier.
    properties.Add(panel, QStringLiteral("CurrentItem"), metadata, QStringLiteral("CurrentItem"));
    metadata->Notifier().AddObserver(TPropertyChangedEvent(events, &TViewModelEvents::MetadataListChanged));
    // The observer hears only of changes made from now on, so the item that is already current is
    // handed to the tree once by hand.
    panel->SetCurrentItem(metadata->CurrentItem());
    panel->AddObserver(TPropertyChangedEvent(events, &TViewModelEvents::PanelChanged));

    // Without settings the window still works, but the look, the menu font and the followed
    // options are not bound.
    if (TTessalySettings *settings = model->Settings()) {
        properties.Add(settings, QStringLiteral("LookAndFeel"), panel, QStringLiteral("LookAndFeel"));
        // The menu bar is found by its object name; a form without one of that name just goes
        // without the font binding.
        if (QMenuBar *menu = form->findChild<QMenuBar *>(QStringLiteral("bar_MainMenu"))) {
            properties.Add(settings, QStringLiteral("MenuFont"), menu, QStringLiteral("font"));
        }
        for (const char *name : FollowedSettings) {
            properties.Add(settings, Name(name), model, Name(name));
        }
        // CellSelect is also in FollowedSettings, so with this link it runs both ways: a change in
        // the settings reaches the model, and a change in the model goes back to the settings.
        properties.Add(model, QStringLiteral("CellSelect"), settings, QStringLiteral("CellSelect"));
    }

    // Attached after the loop over the existing items, so a view model gets its tab either there
    // or through vnAdded, not twice. It also means that a selection made by AddView during that
    // loop does not call ViewModelsChanged.
    viewModels->AddObserver(TKorrinCollectionNotifyEvent(events, &TViewModelEvents::ViewModelsNotify));
    viewModels->AddObserver(TPropertyChangedEvent(events, &TViewModelEvents::ViewModelsChanged));
    BuildPopupMenu(model->Actions(), model->TextPopupMenu(), panel->TextPopupMenu(), form);
    BuildPopupMenu(model->Actions(), model->MainDataPopupMenu(), panel->MainDataPopupMenu(), form);
    BuildPopupMenu(model->Actions(), model->DataPopupMenu(), panel->DataPopupMenu(), form);
    BuildPopupMenu(model->Actions(), model->SQLTabPopupMenu(), panel->SQLTabPopupMenu(), form);
    BuildPopupMenu(model->Actions(), model->LogTabPopupMenu(), panel->LogTabPopupMenu(), form);
    properties.Add(model, QStringLiteral("CanCloseTabFromTab"), panel, QStringLiteral("CanCloseTabFromTab"));
    // The tree was built when the adapter's binding handed it over.
}

TViewModelEvents::TViewModelEvents(TTessalyMainViewModel *AMainViewModel, QObject *AOwner)
    : QObject(AOwner), FMainViewModel(AMainViewModel)
{
    setObjectName(QStringLiteral("ViewModelEvents"));
}

// Makes the tab first and then takes one of two paths. A tab that is already in front gets its
// view now and becomes the list's selected item; another gets a caption and a deferred build, and
// the selection stays as it was.
void TViewModelEvents::AddView(QObject *AViewModel)
{
    auto *viewModel = qobject_cast<TViewModel *>(AViewModel);
    if (viewModel == nullptr || !FMainViewPanel) {
        return;
    }
    // A tab whose view has not been built into the program stays a model without a
    // tab, rather than ending the start-up.
    TViewFactoryClass factory = TViewFactory::GetViewFactoryClass(viewModel->metaObject());
    if (!factory) {
        return;
    }
    // inherits() compares class names along the meta-object chain, so classes derived from
    // TTessalySQLViewModel go to the nested area too.
    const bool sqlTab = viewModel->inherits("TTessalySQLViewModel");
    TKorrinTabSheet *container =
        sqlTab ? FMainViewPanel->CreateViewSubContainer(QStringLiteral("SQL")) : FMainViewPanel->CreateViewContainer();
    // The first tab comes in front as it is added, before it has its view model.
    const bool front = FMainViewPanel->FrontPage() == container;
    if (!front) {
        // Its view is built when the tab first comes in front; until then the tab has its caption and tag.
        viewModel->SetViewContainer(container);
        factory->PrepareViewContainer(viewModel, container);
        PropertyBinding().Add(viewModel, QStringLiteral("Title"), container, QStringLiteral("Caption"));
        FMainViewPanel->DeferPage(container, [viewModel = QPointer<TViewModel>(viewModel), container] {
            // This runs at some later time. By then the view model may be destroyed, or
            // ViewModelsNotify may have cleared its container, so the build goes ahead only if the
            // model still points to this very tab.
            if (!viewModel || viewModel->ViewContainer() != container) {
                return;
            }
            // The view's own binding of the caption takes over.
            PropertyBinding().Remove(viewModel, QStringLiteral("Title"), container, QStringLiteral("Caption"));
            TViewFactory::InitializeView(viewModel, container);
        });
        return;
    }
    try {
        TViewFactory::InitializeView(viewModel, container);
    } catch (...) {
        // The model lets go of the tab before the tab is deleted, so it does not keep a pointer to
        // freed memory. The error then goes on to the caller, with no half-built page left in the
        // panel.
        viewModel->SetViewContainer(nullptr);
        std::unique_ptr<QObject>(container).reset();
        throw;
    }
    if (FMainViewModel) {
        FMainViewModel->ViewModels()->SetSelected(viewModel);
    }
}

void TViewModelEvents::ViewModelsChanged(QObject *ASender, const QString &APropertyName)
{
    if (!FMainViewPanel || APropertyName != QLatin1String("Selected")) {
        return;
    }
    // The cast is unchecked, so this handler may only be attached to a TViewModelList.
    TViewModel *selected = static_cast<TViewModelList *>(ASender)->Selected();
    // With nothing selected, or a selected view model that has no tab, the page in front stays
    // where it is.
    if (auto *container = selected ? qobject_cast<QWidget *>(selected->ViewContainer()) : nullptr) {
        FMainViewPanel->ShowPage(container);
    }
}

void TViewModelEvents::ViewModelsNotify(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    switch (AAction) {
    case TKorrinCollectionNotification::vnAdded:
        AddView(AItem);
        break;
    case TKorrinCollectionNotification::vnRemoved:
    case TKorrinCollectionNotification::vnExtracted:
        // Removal and extraction are treated alike: the tab is deleted at once, while the view
        // model itself is left to whoever owns it.
        if (auto *viewModel = qobject_cast<TViewModel *>(AItem)) {
            if (QObject *container = viewModel->ViewContainer()) {
                // Cleared before the deletion, so that a page change raised while the tab goes
                // away cannot match this view model in PanelChanged.
                viewModel->SetViewContainer(nullptr);
                std::unique_ptr<QObject>(container).reset();
            }
        }
        break;
    default:
        break;
    }
}

void TViewModelEvents::MetadataListChanged(QObject *ASender, const QString &APropertyName)
{
    // Carries the item from the list to the tree; the CurrentItem binding made in
    // BindViewModelToView carries it from the tree to the list.
    if (FMainViewPanel && APropertyName == QLatin1String("CurrentItem")) {
        FMainViewPanel->SetCurrentItem(static_cast<TMetadataList *>(ASender)->CurrentItem());
    }
}

void TViewModelEvents::PanelChanged(QObject *, const QString &APropertyName)
{
    if (!FMainViewModel || !FMainViewPanel) {
        return;
    }
    if (APropertyName == QLatin1String("Selection")) {
        FMainViewModel->SetSelection(FMainViewPanel->Selection());
    } else if (APropertyName == QLatin1String("FrontPage")) {
        // The tab the user brought forward is the selected view model, as a view panel's would be.
        TViewModelList *list = FMainViewModel->ViewModels();
        QWidget *page = FMainViewPanel->FrontPage();
        // Finds the view model by its tab: with pages A, B and C and B in front, the model holding
        // B is selected. A page that belongs to no model changes nothing. The null test matters
        // because a model without a tab has a null container and would otherwise match a missing
        // page.
        for (int i = 0; page != nullptr && i < list->Count(); ++i) {
            if (list->Items(i)->ViewContainer() == page) {
                list->SetSelected(list->Items(i));
                return;
            }
        }
    }
}

void TViewModelEvents::OpenRecentSQLScript(QObject *, const QString &AFileName)
{
    if (FMainViewModel) {
        FMainViewModel->OpenRecentSQLScript(AFileName);
    }
}

// Enters the factory in the TViewFactory registry, the one AddView queries for the tabs.
void RegisterMainViewFactory()
{
    TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TTessalyMainViewFactory>());
}
