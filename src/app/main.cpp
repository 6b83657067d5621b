// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry point.
#include "system/Korrin.System.DebugSwitches.h"
#include "system/Korrin.System.Logging.LogFile.h"
#include "system/Korrin.System.Logging.h"
#include "system/Tessaly.Folders.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    InitTessalyFolders();
    InitDiagnostics();
    InitFileLogger();
    TLogging::Log(QStringLiteral("dpr start"));
    PurgeDiagnostics();
    StartWatchdog();
    TLogging::Log(QStringLiteral("before Application.Run"));
    TLogging::Log(QStringLiteral("Program stopping normally"));
    DoneFileLogger();
    DoneDiagnostics();
    return 0;
}
