// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.SQLViewFactory.h"

#include "browser/Tessaly.SQLView.h"

#include "browser/Korrin.OperationProgress.h"

#include "editing/Tessaly.ActionHandlers.h"
#include "editing/Tessaly.SQLViewModel.h"
#include "shell/window/Tessaly.MainViewModel.h"
#include "shell/settings/Tessaly.Settings.h"
#include "schema/Tessaly.MetadataList.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/highlighters/Korrin.SynHighlighter.h"

namespace {

// One row of a binding table: the property read on the source object and the property written on
// the target. Both are plain strings, so the compiler does not notice a misspelt or renamed
// property.
struct TLink {
    const char *Source;
    const char *Target;
};

// Settings the view shows its results and editor by.
constexpr TLink SettingsToView[] = {{"ShowFilter", "ShowFilter"},
                                    {"CellSelect", "CellSelect"},
                                    {"CellAutoHeight", "CellAutoHeight"},
                                    {"ImmediateEditor", "ImmediateEditor"},
                                    {"ShowCellHints", "ShowCellHints"}};
// Source and target names differ in the boolean rows: both settings feed the model's single
// BooleanValues property.
constexpr TLink SettingsToModel[] = {{"NumTimeType", "NumTimeType"},
                                     {"BooleanTrueValues", "BooleanValues"},
                                     {"BooleanFalseValues", "BooleanValues"},
                                     {"MaxBlobSize", "MaxBlobSize"}};
// Kept apart from SettingsToView because these rows are added last, after the model's settings;
// joining the two tables would change the order in which the bindings are added.
constexpr TLink LaterSettingsToView[] = {{"ShowNullValues", "ShowNullValues"},
                                         {"ShowHyperlinks", "ShowHyperlinks"},
                                         {"ShowResults", "ShowResults"},
                                         {"WordWrap", "WordWrap"},
                                         {"TabWidth", "TabWidth"},
                                         {"SmartTabs", "SmartTabs"},
                                         {"MaxTextSize", "MaxTextSize"},
                                         {"EditorFont", "EditorFont"},
                                         {"HighlightSuspiciousValues", "HighlightSuspiciousValues"},
                                         {"HorzAlignment", "HorzAlignment"},
                                         {"VertAlignment", "VertAlignment"}};
// The tab's texts that the main window's status bar and commands follow.
constexpr const char *ModelToMain[] = {"SQL",         "SelectedSQL",        "CurrentSQLLine",
                                       "QueryStatus", "RecordNumberStatus", "RowsAffectedStatus"};

// QStringLiteral needs a literal at compile time, so names read from the tables are converted here
// while running. fromLatin1 keeps them right only as long as they stay within Latin-1.
QString Name(const char *AName)
{
    return QString::fromLatin1(AName);
}

} // namespace

TViewModelClass TTessalySQLViewFactory::ViewModelClass() const
{
    return &TTessalySQLViewModel::staticMetaObject;
}

// Makes no container: BindViewModelToView expects an existing sheet as AView and builds the view
// inside it.
std::unique_ptr<QObject> TTessalySQLViewFactory::CreateViewContainer(TViewModel *) const
{
    return nullptr;
}

void TTessalySQLViewFactory::PrepareViewContainer(TViewModel *, QObject *AView) const
{
    AView->setProperty("Tag", 1);
}

// Creates the view in the sheet, then adds the property bindings, the main window's actions and
// menu, and the event bindings. If AMainViewModel is null or of another class, main stays null and
// the steps that involve the main window or its settings are skipped; the model and the view are
// still bound to each other.
void TTessalySQLViewFactory::BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel,
                                                 QObject *AView) const
{
    auto *model = qobject_cast<TTessalySQLViewModel *>(AViewModel);
    auto *sheet = qobject_cast<QWidget *>(AView);
    // A precondition on the caller: both pointers are used below without another check, and
    // Q_ASSERT_X does nothing in builds that define QT_NO_DEBUG.
    Q_ASSERT_X(model != nullptr && sheet != nullptr, "SQLViewFactory", "a SQL tab model in a sheet");
    auto *main = qobject_cast<TTessalyMainViewModel *>(AMainViewModel);
    PrepareViewContainer(AViewModel, AView);
    // The sheet is the Qt parent, so the view is deleted with it and needs no delete here.
    auto *view = new TTessalySQLView(sheet);
    TKorrinTabSheet::Fill(sheet, {view});
    model->SetOperationProgress(view->Progress());

    TPropertyBinding &properties = PropertyBinding();
    // The sheet may be any QWidget; the title is bound only when it is a real tab sheet.
    if (qobject_cast<TKorrinTabSheet *>(sheet)) {
        properties.Add(model, QStringLiteral("Title"), sheet, QStringLiteral("Caption"));
    }
    // The last argument names the view's event that announces a change. Selected and SQL are bound
    // both ways, each direction with its own Add.
    properties.Add(view, QStringLiteral("Selected"), model, QStringLiteral("Selected"),
                   QStringLiteral("OnSelectedChange"));
    properties.Add(model, QStringLiteral("Selected"), view, QStringLiteral("Selected"));
    properties.Add(model, QStringLiteral("SQL"), view, QStringLiteral("SQL"));
    properties.Add(view, QStringLiteral("SQL"), model, QStringLiteral("SQL"), QStringLiteral("OnChange"));
    // SelectedSQL and CurrentSQLLine run only from view to model, as the view declares no setter
    // for them. They share OnChange with SQL, so that event has to be raised when the selection or
    // the caret line changes, not just the text.
    properties.Add(view, QStringLiteral("SelectedSQL"), model, QStringLiteral("SelectedSQL"),
                   QStringLiteral("OnChange"));
    properties.Add(view, QStringLiteral("CurrentSQLLine"), model, QStringLiteral("CurrentSQLLine"),
                   QStringLiteral("OnChange"));
    properties.Add(model, QStringLiteral("DataSet"), view, QStringLiteral("DataSet"));
    properties.Add(model, QStringLiteral("FileNameCaption"), view, QStringLiteral("FileNameCaption"));
    properties.Add(model, QStringLiteral("FileNameHint"), view, QStringLiteral("FileNameHint"));
    TTessalySettings *settings = nullptr;
    if (main) {
        // The model gets the list's current metadata, while the view gets the list object itself.
        properties.Add(main->MetadataList(), QStringLiteral("CurrentMetadata"), model, QStringLiteral("Metadata"));
        properties.Add(main, QStringLiteral("MetadataList"), view, QStringLiteral("MetadataList"));
        for (const char *name : ModelToMain) {
            properties.Add(model, Name(name), main, Name(name));
        }
        settings = main->Settings();
    }
    if (settings) {
        for (const TLink &link : SettingsToView) {
            properties.Add(settings, Name(link.Source), view, Name(link.Target));
        }
        // The one setting bound to both the model and the view.
        properties.Add(settings, QStringLiteral("ShowImages"), model, QStringLiteral("ShowImages"));
        properties.Add(settings, QStringLiteral("ShowImages"), view, QStringLiteral("ShowImages"));
        for (const TLink &link : SettingsToModel) {
            properties.Add(settings, Name(link.Source), model, Name(link.Target));
        }
        properties.Add(settings, QStringLiteral("ShowEditButtons"), view, QStringLiteral("ShowEditButtons"));
        properties.Add(settings, QStringLiteral("ShowRecordNumbers"), model, QStringLiteral("ShowRecordNumbers"));
        // The setting's name ends in s and the model's property does not.
        properties.Add(settings, QStringLiteral("ShowRecordCounts"), model, QStringLiteral("ShowRecordCount"));
        for (const TLink &link : LaterSettingsToView) {
            properties.Add(settings, Name(link.Source), view, Name(link.Target));
        }
    }

    if (main) {
        auto *form = qobject_cast<QWidget *>(main->ViewContainer());
        if (form) {
            // The buttons take the form's own actions, looked up by name. Without a form they get
            // none, and the popup menu is not built.
            TBarActionList *actions = BarBuilder::ActionListOf(form);
            view->SetButtonActions(actions->FindAction(QStringLiteral("acExecuteSQL")),
                                   actions->FindAction(QStringLiteral("acExplainQueryPlan")));
            BuildPopupMenu(main->Actions(), main->SQLPopupMenu(), view->SQLPopupMenu(), form);
        }
    }

    TActionBinding &actions = ActionBinding();
    if (main) {
        main->MetadataList()->ChangeObservers.Add({model, &TTessalySQLViewModel::MetadataChange});
    }
    actions.Add(view, QStringLiteral("OnDropFile"), model, QStringLiteral("DropFile"));
    if (main) {
        actions.Add(main, QStringLiteral("OnTypeMappingsChanged"), model, QStringLiteral("TypeMappingsChanged"));
    }
    // Here the model asks the view: the handler writes the statement into the event's string
    // reference, and the model reads it from there.
    actions.Add(model, QStringLiteral("OnGetCurrentSQLStatement"), view, QStringLiteral("GetCurrentSQLStatement"));
    if (main) {
        actions.Add(view, QStringLiteral("OnGridDblClick"), main, QStringLiteral("GridDblClick"));
        actions.Add(view, QStringLiteral("OnOpenRecentSQLScript"), main, QStringLiteral("OpenRecentSQLScript"));
    }
    actions.Add(model, QStringLiteral("OnShowSQLResults"), view, QStringLiteral("ShowSQLResults"));
    actions.Add(model, QStringLiteral("OnExplainQueryPlan"), view, QStringLiteral("ExplainQueryPlan"));
    actions.Add(model, QStringLiteral("OnSQLErrorPosition"), view, QStringLiteral("SQLErrorPosition"));
    if (main) {
        actions.Add(view, QStringLiteral("OnNewSQLTab"), main, QStringLiteral("NewSQLTabWithSQL"));
    }
    actions.Add(&SyntaxHighlighters(), QStringLiteral("OnChange"), view, QStringLiteral("HighlightersChange"));
    if (main) {
        actions.Add(model, QStringLiteral("OnQueryStarted"), main, QStringLiteral("QueryStarted"));
    }
    actions.Add(model, QStringLiteral("OnQueryStarted"), view, QStringLiteral("QueryStarted"));
    actions.Add(model, QStringLiteral("OnQueryStopped"), view, QStringLiteral("QueryStopped"));
    // Runs against the two bindings above: the view reports the abort to the model.
    actions.Add(view, QStringLiteral("OnQueryAborted"), model, QStringLiteral("QueryAborted"));
    // The editor's text is handed over when the model reads it.
    actions.Add(model, QStringLiteral("OnFetchSQL"), view, QStringLiteral("FetchSQL"));

    view->ShowProgressFor(model->DataSet());
    // Comes after BuildPopupMenu, since it fills the recent scripts list in that popup. settings
    // is null when there is no main view model.
    view->AfterBinding(settings);
}

TGetSQLEventSourceInfo::TGetSQLEventSourceInfo(QObject *ASource, const QString &ASourceEventName)
    : TActionSourceInfo(ASource, ASourceEventName)
{
}

// Packs the arguments as Qt's meta-call does: slot 0 is for a return value, unused here, then the
// address of each argument in order. SQL is a reference, so &SQL is the caller's own string and
// the handler's text reaches it.
void TGetSQLEventSourceInfo::EventHandler(QObject *Sender, QString &SQL)
{
    void *args[] = {nullptr, &Sender, &SQL};
    Dispatch(args);
}

TSQLErrorPositionEventSourceInfo::TSQLErrorPositionEventSourceInfo(QObject *ASource, const QString &ASourceEventName)
    : TActionSourceInfo(ASource, ASourceEventName)
{
}

// Four arguments make five slots, in the order of the parameters of SQLErrorPosition. The
// addresses are those of this call's own copies, so they hold only until it returns.
void TSQLErrorPositionEventSourceInfo::EventHandler(QObject *Sender, QString ExecutedSQL, int APosition, int ALength)
{
    void *args[] = {nullptr, &Sender, &ExecutedSQL, &APosition, &ALength};
    Dispatch(args);
}

TSQLEventSourceInfo::TSQLEventSourceInfo(QObject *ASource, const QString &ASourceEventName)
    : TActionSourceInfo(ASource, ASourceEventName)
{
}

// The cast is there only because the array holds non-const pointers; a handler must still treat
// the text as read-only.
void TSQLEventSourceInfo::EventHandler(QObject *Sender, const QString &SQL)
{
    void *args[] = {nullptr, &Sender, const_cast<QString *>(&SQL)};
    Dispatch(args);
}

namespace SQLViews {

// Pairs each event type with the class whose EventHandler has the matching signature. It has to
// run before BindViewModelToView adds bindings for these events.
void RegisterServices()
{
    TActionBinding &binding = ActionBinding();
    binding.RegisterEventHandler<TGetSQLEvent, TGetSQLEventSourceInfo>();
    binding.RegisterEventHandler<TSQLErrorPositionEvent, TSQLErrorPositionEventSourceInfo>();
    binding.RegisterEventHandler<TSQLEvent, TSQLEventSourceInfo>();
    // The view's file events too: its bindings resolve whatever else is registered.
    binding.RegisterEventHandler<TFileEvent, TFileEventSourceInfo>();
    TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TTessalySQLViewFactory>());
}

} // namespace SQLViews
