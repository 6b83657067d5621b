// SPDX-License-Identifier: GPL-3.0-or-later
// The extension commands in the real main window, offscreen: Load Extension
// asks for the options with the entry point guessed from the chosen file and
// loads the library as chosen.
#include "maintenance/ExtensionWindowTest.h"
#include "maintenance/MaintenanceTestPaths.h"

#include "sqlite/Tessaly.ExtensionProfiles.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.ToggleSwitch.h"

#include <gtest/gtest.h>

TEST_F(TExtensionWindowTest, LoadExtensionGuessesTheEntryPointAndLoadsIntoTheCurrentDatabase)
{
    OpenWindow();
    OpenNewDatabase(QStringLiteral("shop.db"));
    ASSERT_NE(Action("acLoadExtension"), nullptr);
    ASSERT_TRUE(Action("acLoadExtension")->isEnabled());

    QString guessed;
    TModalScript script;
    script.Then([&guessed](QWidget &ASheet) {
        ASheet.findChild<TKorrinEdit *>(QStringLiteral("edFileName"))->SetText(MaintenanceTestPaths::SampleExtension());
        QCoreApplication::processEvents();
        guessed = ASheet.findChild<TKorrinEdit *>(QStringLiteral("edEntryPoint"))->Text();
        ASheet.findChild<TKorrinToggleSwitch *>(QStringLiteral("tglLoadWithDatabase"))->SetChecked(true);
        QCoreApplication::processEvents();
        ASheet.findChild<TKorrinButton *>(QStringLiteral("btnOK"))->click();
    });
    Action("acLoadExtension")->trigger();
    Pump();
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(guessed, QStringLiteral("sqlite3_testext_init"));
    TDLSQLiteDatabase *database = CurrentDatabase();
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select half(4) + half(1, 3)")).toDouble(), 4.0);
    EXPECT_TRUE(FSettings.ExtensionProfiles()->Contains(database->FileName(), MaintenanceTestPaths::SampleExtension(),
                                                        QStringLiteral("sqlite3_testext_init")));
    // The SQL function stays shut: only the program's own command loads native code.
    EXPECT_THROW(database->QuerySingleValue(
                     QStringLiteral("select load_extension('%1')").arg(MaintenanceTestPaths::DefaultEntryExtension())),
                 ECustomException);
}
