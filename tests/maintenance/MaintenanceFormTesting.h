// SPDX-License-Identifier: GPL-3.0-or-later
// One maintenance dialog on its own, offscreen: the bindings, the UX guide's main
// form and the scripted dialogs it needs, a manual clock for its tick, and the
// form itself, which the test makes.
#pragma once

#include "MaintenanceTesting.h"

#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.ActionHandlers.Vcl.h"
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Services.h"
#include "system/PropertyTypes.h"

#include <QWidget>

#include <memory>

template <class TForm> class TMaintenanceFormTest : public TMaintenanceTest {
protected:
    void SetUp() override
    {
        TMaintenanceTest::SetUp();
        PropertyTypes::RegisterPropertyTypes();
        RegisterStandardPropertyConverters();
        InitPropertyBinding();
        InitActionBinding();
        RegisterVclEventHandlers(ActionBinding());
        RegisterUxGuideService();
        FMainForm = std::make_unique<QWidget>();
        GetUxGuide()->SetMainForm(FMainForm.get());
        FDialogs.Register();
    }
    void TearDown() override
    {
        FForm.reset();
        MaintenanceTests::Pump();
        DoneActionBinding();
        DonePropertyBinding();
        ClearPropertyConverters();
        GetUxGuide()->SetMainForm(nullptr);
        FMainForm.reset();
        DoneUxGuideService();
        ClearServiceFactories();
    }
    template <class T> T *Child(const char *AName) const
    {
        return FForm->template findChild<T *>(QString::fromLatin1(AName));
    }

    std::unique_ptr<QWidget> FMainForm;
    TScriptedDialogs FDialogs;
    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    TKorrinRepeatScheduler FScheduler{FClock};
    std::unique_ptr<TForm> FForm;
};
