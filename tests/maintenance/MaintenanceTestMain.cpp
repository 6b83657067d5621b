// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of the maintenance tests: a widget application on the offscreen
// platform, since the check dialog and the main window are windows.
#include "sqlite/Korrin.SQLite3.Driver.Hack.Extensions.h"
#include "support/TestFolders.h"

#include "sql/Korrin.SQLite3.Parser.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    IsolateUserFolders();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    SQLiteDriverHackExtensions::Install();
    InstallHelperParser();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
