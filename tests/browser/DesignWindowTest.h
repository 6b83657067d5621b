// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's window fixture with the object editor's property editors and
// no change script left from another test: what the Design tab's window tests
// share.
#pragma once

#include "BrowserWindowTest.h"

#include "browser/Tessaly.DesignViewModel.h"
#include "browser/Tessaly.LastChangeScript.h"

#include "ui/objecteditor/ObjectEditorStartup.h"

namespace BrowserTests {

class TDesignWindowTest : public TBrowserWindowTest {
protected:
    void SetUp() override
    {
        TBrowserWindowTest::SetUp();
        RegisterVclPropertyEditors();
        LastChangeScripts::Clear();
    }
    void TearDown() override
    {
        LastChangeScripts::Clear();
        TBrowserWindowTest::TearDown();
    }
    TTessalyDesignViewModel *DesignTab() const { return FindViewModel<TTessalyDesignViewModel>(); }
};

} // namespace BrowserTests
