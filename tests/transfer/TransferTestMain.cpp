// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of the transfer tests: a widget application on the offscreen
// platform, since the export option sheets are windows.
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
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
