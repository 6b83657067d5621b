// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of the editing tests: a widget application on the offscreen
// platform, with the user folders moved into a temporary place.
#include "support/TestFolders.h"
#include "system/Korrin.System.Encoding.Chsdet.h"
#include "system/Tessaly.Folders.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    IsolateUserFolders();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    InitTessalyFolders();
    RegisterEncodingDetectorChsdet();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
