// SPDX-License-Identifier: GPL-3.0-or-later
// The maintenance window fixture with the key-value settings served from memory,
// for the extension commands' tests.
#pragma once

#include "MaintenanceWindowTesting.h"

#include "schema/Tessaly.MetadataList.h"

class TExtensionWindowTest : public TMaintenanceWindowTest {
protected:
    void SetUp() override
    {
        TMaintenanceWindowTest::SetUp();
        ServeMemoryKeyValues();
    }
    // A new database file opened from the File menu.
    void OpenNewDatabase(const QString &AName)
    {
        const QString fileName = FFolder.FilePath(AName);
        MakeDatabase(fileName, QString());
        OpenFromFileMenu(fileName);
    }
    TDLSQLiteDatabase *CurrentDatabase() const
    {
        TDLSQLiteMetadata *metadata = FModel->MetadataList()->CurrentMetadata();
        return metadata ? metadata->Database() : nullptr;
    }
};
