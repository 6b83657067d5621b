// SPDX-License-Identifier: GPL-3.0-or-later
// The product's folder service over a temporary folder, for tests that write
// into the user folders: the data below "data/", settings below "config/", the program as
// "bin/tessaly" (its folder made). Tests put the real service back with
// InitTessalyFolders().
#pragma once

#include "system/Tessaly.Folders.h"

#include "support/TempFolder.h"

#include <QDir>

inline TFolderEnvironment InstallTempAppFolders(const TempFolder &ATemp)
{
    TFolderEnvironment env;
    env.XdgDataHome = ATemp.FilePath(QStringLiteral("data"));
    env.XdgConfigHome = ATemp.FilePath(QStringLiteral("config"));
    env.Home = ATemp.Path();
    env.ExecutablePath = ATemp.FilePath(QStringLiteral("bin/tessaly"));
    QDir().mkpath(ATemp.FilePath(QStringLiteral("bin")));
    InitTessalyFolders(env);
    return env;
}
