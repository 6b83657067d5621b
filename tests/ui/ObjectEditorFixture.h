// SPDX-License-Identifier: GPL-3.0-or-later
// The object editor's environment for a test: the binding engines, the
// property converters and types, the layout metrics over a main form; torn
// down with the editor's registrations.
#pragma once

#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.ActionHandlers.Vcl.h"
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/objecteditor/ObjectEditorStartup.h"

#include "system/Korrin.System.Services.h"
#include "system/PropertyTypes.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// Each test registers the editor's parts it needs, and the fixture empties the
// editor's registries afterwards.
class TObjectEditorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        PropertyTypes::RegisterPropertyTypes();
        RegisterStandardPropertyConverters();
        InitPropertyBinding();
        InitActionBinding();
        RegisterVclEventHandlers(ActionBinding());
        RegisterUxGuideService();
        MainForm = std::make_unique<QWidget>();
        GetUxGuide()->SetMainForm(MainForm.get());
    }
    void TearDown() override
    {
        DoneObjectEditor();
        DoneActionBinding();
        DonePropertyBinding();
        ClearPropertyConverters();
        GetUxGuide()->SetMainForm(nullptr);
        MainForm.reset();
        DoneUxGuideService();
        ClearServiceFactories();
    }

    std::unique_ptr<QWidget> MainForm;
};
