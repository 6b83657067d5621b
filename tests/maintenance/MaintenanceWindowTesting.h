// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window, offscreen, with the maintenance services registered,
// the dialogs scripted and the bundled library loaded: what the tests of the
// Database menu's commands share. A database is made on the program's own
// connection and opened from the File menu.
#pragma once

#include "maintenance/MaintenanceServices.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "shell/MainWindowFixture.h"
#include "support/QtPrinters.h"
#include "ui/ModalScript.h"

#include <QApplication>

inline void PumpWindow()
{
    MainWindowTesting::Pump();
}

class TMaintenanceWindowTest : public TMainWindowFixture {
protected:
    void RegisterServices() override
    {
        MaintenanceServices::SetScheduler(&FScheduler);
        MaintenanceServices::RegisterServices();
    }
    void DoneServices() override { MaintenanceServices::SetScheduler(nullptr); }
    // Opens AFileName from the File menu; the database's commands are then enabled.
    void OpenFromFileMenu(const QString &AFileName)
    {
        FDialogs.AnswerFile(AFileName);
        Action("acFileOpen")->trigger();
        PumpWindow();
        ASSERT_NE(FModel->MetadataList()->CurrentMetadata(), nullptr);
        FModel->UpdateActions();
        PumpWindow();
    }
};
