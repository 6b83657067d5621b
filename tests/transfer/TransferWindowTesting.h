// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window with the schema browser and the data migration's
// commands: what the transfer commands' window tests share (databases opened
// by alias, the scheduled action updates run, a command triggered once enabled).
#pragma once

#include "transfer/Tessaly.DataMigration.h"

#include "browser/Tessaly.SchemaBrowser.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "shell/MainWindowFixture.h"

class TTransferWindowTest : public TMainWindowFixture {
protected:
    void RegisterServices() override
    {
        SchemaBrowser::SetScheduler(&FScheduler);
        SchemaBrowser::RegisterServices();
        DataMigration::ClearRegisteredServices();
        DataMigration::RegisterServices();
    }
    void DoneServices() override
    {
        SchemaBrowser::SetScheduler(nullptr);
        DataMigration::ClearRegisteredServices();
    }
    // A database made by AScript in the test's folder, opened in the window's model.
    TDLSQLiteMetadata *Open(const QString &AAlias, const QString &AScript)
    {
        const QString fileName = FFolder.FilePath(AAlias + QStringLiteral(".db"));
        MakeDatabase(fileName, AScript);
        return FModel->OpenDatabaseFile(fileName, AAlias, {}, false);
    }
    // Lets the scheduled action update run, as the window's idle time would.
    void Settle()
    {
        for (int step = 0; step < 10; ++step) {
            FClock->Advance(50);
            FScheduler.WaitIdle();
            Pump();
        }
    }
    void Trigger(const char *AAction)
    {
        Settle();
        TBarAction *action = Action(AAction);
        ASSERT_NE(action, nullptr) << AAction;
        ASSERT_TRUE(action->isEnabled()) << AAction;
        action->trigger();
        Pump();
    }
};
