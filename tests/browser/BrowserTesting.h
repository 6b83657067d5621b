// SPDX-License-Identifier: GPL-3.0-or-later
// What the schema browser's tests share: the open databases over real files
// with the program's settings as the settings service, a manual clock for the
// scheduler, and turning the clock while the queued calls run.
#pragma once

#include "shell/settings/Tessaly.Settings.h"
#include "schema/Tessaly.MetadataList.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Tessaly.DbCache.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Services.h"
#include "system/Tessaly.Folders.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace BrowserTests {

inline void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The folders and the classes the settings and the database cache are made of.
inline void PrepareSettings()
{
    InitTessalyFolders();
    Settings::RegisterClasses();
    DbCache::RegisterClasses();
}

// Moves the manual clock in steps of 50 ms and runs what fell due at each.
inline void Advance(TManualClock &AClock, TKorrinRepeatScheduler &AScheduler, qint64 AMs)
{
    for (qint64 step = 0; step < AMs; step += 50) {
        AClock.Advance(std::min<qint64>(50, AMs - step));
        AScheduler.WaitIdle();
        Pump();
    }
}

// Serves the test's settings object for every settings interface the list asks for.
class TSettingsService : public TServiceFactory {
public:
    explicit TSettingsService(TTessalySettings *ASettings) : FSettings(ASettings) {}
    TInterfaceRef CreateService() const override { return NonOwningServiceRef<ITessalyBaseSettings>(FSettings); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TTessalySettings, ITessalyBaseSettings>(QStringLiteral("TTessalySettings"));
    }

private:
    TTessalySettings *FSettings;
};

class TBrowserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PrepareSettings(); }
    void SetUp() override
    {
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        RegisterServiceFactory(std::make_unique<TSettingsService>(&FSettings));
        FList = std::make_unique<TMetadataList>();
    }
    void TearDown() override
    {
        FList.reset();
        Pump();
        ClearServiceFactories();
    }

    // A database file made by AScript, opened under AAlias.
    TDLSQLiteMetadata *Open(const QString &AAlias, const QString &AScript)
    {
        const QString fileName = MakeFile(AAlias + QStringLiteral(".db"), AScript);
        return FList->OpenDatabase(fileName, AAlias, false, {});
    }
    QString MakeFile(const QString &AName, const QString &AScript)
    {
        const QString fileName = FFolder.FilePath(AName);
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        database.Execute(AScript);
        return fileName;
    }
    // Moves the clock and runs what fell due.
    void Advance(qint64 AMs) { BrowserTests::Advance(*FClock, FScheduler, AMs); }

    TempFolder FFolder;
    TTessalySettings FSettings;
    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    TKorrinRepeatScheduler FScheduler{FClock};
    std::unique_ptr<TMetadataList> FList;
};

} // namespace BrowserTests
