// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/UserInterfaceStartup.h"

#include "ui/Korrin.Localization.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.ActionHandlers.Vcl.h"
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.ClipObjects.h"
#include "ui/controls/Korrin.SynProposalScrollBar.h"
#include "ui/controls/Tessaly.EditTarget.Vcl.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/dialogs/Korrin.UI.MapFields.Vcl.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"
#include "ui/highlighters/Korrin.SynHighlighter.h"
#include "ui/highlighters/Tessaly.SynHighlighters.h"
#include "ui/objecteditor/ObjectEditorStartup.h"
#include "ui/skins/Korrin.UI.EditorThemes.DX.h"
#include "ui/find/Tessaly.FindTarget.Vcl.h"
#include "ui/skins/LookAndFeel.h"
#include "ui/skins/Tessaly.Skins.h"

#include "system/PropertyTypes.h"

// Brings up the user interface's services in a fixed order and takes them down again. The
// localizer is created first and freed last, so a step in between can still translate texts.
// Action binding starts after property binding and ends before it.
void InitUserInterface()
{
    Localization::CreateLocalizer();
    PropertyTypes::RegisterPropertyTypes();
    RegisterStandardPropertyConverters();
    InitPropertyBinding();
    InitActionBinding();
    // ActionBinding() is evaluated here, so this line has to stay after InitActionBinding.
    RegisterVclEventHandlers(ActionBinding());
    RegisterHighlighterClasses();
    InstallEditorThemeDX();
    RegisterClipObjectsClass();
    RegisterMapFieldsService();
    TViewFactory::InitViewFactories();
    Skins::RegisterSkins();
    Skins::InstallSkinHooks();
    SynProposalScrollBar::Install();
    RegisterDialogServices();
    InitObjectEditor();
    InitFindTargets();
    EditTargets::RegisterVclEditTargets();
}

void DoneUserInterface()
{
    DoneFindTargets();
    EditTargets::ClearEditTargetFactories();
    DoneObjectEditor();
    // The scroll bar and the skin hooks are removed before the skins are unregistered, the
    // opposite of their set-up order.
    SynProposalScrollBar::Uninstall();
    Skins::RemoveSkinHooks();
    Skins::UnregisterSkins();
    LookAndFeel::FreePainterManager();
    TViewFactory::DoneViewFactories();
    TViewFactoryVcl::ResetMainForm();
    FreeSyntaxHighlighters();
    SetActiveSkinColors(nullptr);
    SetEditorTheme(nullptr);
    DoneActionBinding();
    DonePropertyBinding();
    // Converters go only after both binding engines are done, as they were registered before
    // either started.
    ClearPropertyConverters();
    // This also takes the translator out of Qt, so texts requested later are no longer translated.
    Localization::FreeLocalizer();
}
