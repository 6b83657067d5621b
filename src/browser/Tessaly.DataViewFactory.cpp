// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.DataViewFactory.h"

#include "browser/Tessaly.DataView.h"
#include "browser/Korrin.OperationProgress.h"
#include "browser/Tessaly.DataViewModel.h"

#include "shell/window/Tessaly.MainViewModel.h"
#include "shell/settings/Tessaly.Settings.h"
#include "dataset/DataSet.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.PageControl.h"

namespace {

// Settings the view shows its rows by, under the same names on both sides.
constexpr const char *ViewSettings[] = {
    "ShowFilter",     "CellSelect",      "CellAutoHeight",  "ImmediateEditor", "ShowCellHints",
    "ShowImages",     "ShowJsonbAsText", "FormatJsonbText", "ShowEditButtons", "ShowNullValues",
    "ShowHyperlinks", "ShowResults",     "MaxTextSize",     "EditorFont",      "HighlightSuspiciousValues",
    "HorzAlignment",  "VertAlignment"};

// Settings the model reloads its table by: source name, model property (the row id
// goes to the model's table through the model's reload, which keeps the current row).
constexpr std::pair<const char *, const char *> ModelSettings[] = {{"ShowImages", "ShowImages"},
                                                                   {"NumTimeType", "NumTimeType"},
                                                                   {"MaxBlobSize", "MaxBlobSize"},
                                                                   {"ShowRecordNumbers", "ShowRecordNumbers"},
                                                                   {"ShowRowid", "ShowRowID"}};

// The binding tables and calls hold plain literals, while the binding functions are called with a
// QString.
QString Name(const char *AName)
{
    return QString::fromLatin1(AName);
}

} // namespace

// The meta-object stands for the model class, so no model instance is needed to name it.
TViewModelClass TTessalyDataViewFactory::ViewModelClass() const
{
    return &TTessalyDataViewModel::staticMetaObject;
}

// Makes nothing, because BindViewModelToView receives the existing sheet as AView and fills it.
std::unique_ptr<QObject> TTessalyDataViewFactory::CreateViewContainer(TViewModel *) const
{
    return nullptr;
}

// Builds the view inside the sheet and ties it to the model, the settings and the main view model.
// A wrong or missing model or sheet ends it before anything is created. The main view model may be
// missing; only its own bindings are then left out.
void TTessalyDataViewFactory::BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel,
                                                  QObject *AView) const
{
    auto *model = qobject_cast<TTessalyDataViewModel *>(AViewModel);
    auto *sheet = qobject_cast<QWidget *>(AView);
    if (model == nullptr || sheet == nullptr) {
        return;
    }
    // The sheet is the parent and deletes the view with itself.
    auto *view = new TTessalyDataView(sheet);
    TKorrinTabSheet::Fill(sheet, {view});
    TPropertyBinding &properties = PropertyBinding();
    TActionBinding &actions = ActionBinding();
    // Another kind of widget can hold the view as well; it just gets no caption from the model.
    if (qobject_cast<TKorrinTabSheet *>(sheet) != nullptr) {
        properties.Add(model, Name("Title"), sheet, Name("Caption"));
    }
    view->DataSource()->SetDataSet(model->DataSet());
    auto *main = qobject_cast<TTessalyMainViewModel *>(AMainViewModel);
    // The model's own settings win, then those of the main view model, then the global ones. If
    // all are null, the view and the model keep their defaults.
    TTessalySettings *settings = model->Settings() ? model->Settings()
                                 : main != nullptr ? main->Settings()
                                                   : TTessalySettings::Global();
    if (settings != nullptr) {
        for (const char *name : ViewSettings) {
            properties.Add(settings, Name(name), view, Name(name));
        }
        // Pairs, because the names can differ, as with ShowRowid and ShowRowID. The model may also
        // mirror these settings by itself; its setters return on an equal value, so a change that
        // arrives twice asks for one reload.
        for (const auto &[source, target] : ModelSettings) {
            properties.Add(settings, Name(source), model, Name(target));
        }
    }
    if (main != nullptr) {
        actions.Add(main, Name("OnTypeMappingsChanged"), model, Name("TypeMappingsChanged"));
        actions.Add(view, Name("OnGridDblClick"), main, Name("GridDblClick"));
    }
    actions.Add(view->RefreshButton(), Name("OnClick"), model, Name("Refresh"));
    view->ShowProgressFor(model->DataSet());
    model->SetOperationProgress(view->Progress());
    // The two handlers bracket a reload: the first saves the grid's scroll position, the second
    // schedules its return once the controls are enabled again.
    model->SetOnBeforeRefresh(TKorrinNotifyEvent(view, &TTessalyDataView::RefreshBegins));
    model->SetOnAfterRefresh(TKorrinNotifyEvent(view, &TTessalyDataView::RefreshEnds));
    // Fills the label now instead of waiting for the status link's queued update.
    view->UpdateStatus();
}
