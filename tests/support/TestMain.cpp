// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of every test executable: a Qt application object first, so that
// timers, queued calls and the event loop work as in the program, and folders of
// its own in place of the user's.
#include "support/TestFolders.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    IsolateUserFolders();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
