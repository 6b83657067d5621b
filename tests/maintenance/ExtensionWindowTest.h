// SPDX-License-Identifier: GPL-3.0-or-later
// The maintenance window fixture with the key-value settings served from memory,
// for the extension commands' tests.
#pragma once

#include "MaintenanceWindowTesting.h"

#include "schema/Tessaly.MetadataList.h"
#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Korrin.System.Services.h"

#include <QHash>
#include <QWidget>

// The key-value settings the program serves from its settings file, in memory.
class TMemoryKeyValues : public IKeyValueSettings {
public:
    QString GetValues(const QString &AKey) const override { return FValues.value(AKey); }
    void SetValues(const QString &AKey, const QString &AValue) override { FValues.insert(AKey, AValue); }

private:
    QHash<QString, QString> FValues;
};

class TMemoryKeyValuesFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return FValues; }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TMemoryKeyValues, IKeyValueSettings>(QStringLiteral("TMemoryKeyValues"));
    }

private:
    std::shared_ptr<TMemoryKeyValues> FValues = std::make_shared<TMemoryKeyValues>();
};

class TExtensionWindowTest : public TMaintenanceWindowTest {
protected:
    void SetUp() override
    {
        TMaintenanceWindowTest::SetUp();
        RegisterServiceFactory(std::make_unique<TMemoryKeyValuesFactory>());
    }
    static void Pump() { PumpWindow(); }
    QWidget *Window() const { return qobject_cast<QWidget *>(FForm.data()); }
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
