// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of the start-up tests: the program's own application object on
// the offscreen platform, in user folders of the test's own.
#include "shell/startup/Tessaly.Application.h"

#include "support/TestFolders.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    IsolateUserFolders();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    TTessalyApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
