// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of the shell tests: a widget application on the offscreen
// platform, since the settings hold fonts and the Options dialog is a window.
#include "sqlite/Korrin.SQLite3.Driver.Hack.Extensions.h"
#include "support/TestFolders.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    IsolateUserFolders();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // The program's driver, which keeps the automatic extensions.
    SQLiteDriverHackExtensions::Install();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
