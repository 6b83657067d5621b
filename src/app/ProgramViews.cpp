// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramViews.h"

#include "browser/Tessaly.CompletionProposal.h"
#include "browser/Tessaly.SchemaBrowser.h"
#include "browser/Tessaly.SQLViewFactory.h"
#include "editing/Korrin.DataSearch.h"
#include "editing/Tessaly.GenerateRandomData.h"
#include "editing/Tessaly.ActionHandlers.h"
#include "editing/PrivatePictureFolder.h"
#include "editing/Tessaly.CellEditors.h"
#include "editing/Tessaly.QueryBuilderViewFactory.h"
#include "editing/Tessaly.SQLViewModel.h"
#include "maintenance/MaintenanceServices.h"
#include "transfer/Tessaly.DataMigration.h"
#include "transfer/Tessaly.GridExportOptions.ViewModel.h"
#include "ui/binding/Korrin.Binding.Action.h"

namespace ProgramViews {

// Runs, in a fixed sequence, the registrations of the browsing, editing, transfer and maintenance
// libraries, and at the end clears those of data migration and completion, the two that have a
// counterpart here.
void Register()
{
    SQLViewModel::RegisterServices();
    CellEditors::RegisterServices();
    QueryBuilderViews::RegisterServices();
    DataSearch::RegisterServices();
    GenerateRandomData::RegisterServices();
    // Pictures left for other programs by an earlier run that ended abruptly.
    PrivatePictureFolder::Empty();
    ActionHandlers::RegisterActionHandlers(ActionBinding());
    SchemaBrowser::RegisterServices();
    SQLViews::RegisterServices();
    CompletionProposal::RegisterServices();
    ExportOptionsViewModels::RegisterViewModels();
    DataMigration::RegisterServices();
    MaintenanceServices::RegisterServices();
}

// Goes backwards through the two: completion was registered before data migration and is taken
// down after it. The picture folder is emptied here for this run; the same call in Register covers
// a run that never got this far.
void Unregister()
{
    PrivatePictureFolder::Empty();
    DataMigration::ClearRegisteredServices();
    CompletionProposal::DoneServices();
}

} // namespace ProgramViews
