// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/UserInterfaceStartup.h"

#include "ui/Korrin.Binding.Action.h"
#include "ui/Korrin.Binding.ActionHandlers.Vcl.h"
#include "ui/Korrin.Binding.Converters.h"
#include "ui/Korrin.Binding.Properties.h"
#include "ui/Korrin.ClipObjects.h"
#include "ui/Korrin.SynHighlighter.h"
#include "ui/Korrin.UI.EditorThemes.DX.h"
#include "ui/Korrin.UI.ViewFactory.Vcl.h"
#include "ui/LookAndFeel.h"
#include "ui/Tessaly.Skins.h"
#include "ui/Tessaly.SynHighlighters.h"

#include "system/PropertyTypes.h"

void InitUserInterface()
{
    PropertyTypes::RegisterPropertyTypes();
    RegisterStandardPropertyConverters();
    InitPropertyBinding();
    InitActionBinding();
    RegisterVclEventHandlers(ActionBinding());
    RegisterHighlighterClasses();
    InstallEditorThemeDX();
    RegisterClipObjectsClass();
    TViewFactory::InitViewFactories();
    Skins::RegisterSkins();
    Skins::InstallSkinHooks();
}

void DoneUserInterface()
{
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
    ClearPropertyConverters();
}
