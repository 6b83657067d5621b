// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry point. Until the main window exists, start-up loads the
// SQLite library as the program will (the first usable library of the program's
// folder, else the system's), prints its description and exits. The command
// line is read first: --help and --version answer without touching the user's
// folders, and an unknown switch is refused.
#include "dataset/Korrin.Data.DateTimeFields.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.TypeMappings.h"
#include "sql/Korrin.SQLite3.Extensions.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.h"
#include "sqlite/BackgroundRecordCount.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.Hack.Extensions.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Tessaly.ColumnsCache.h"
#include "sqlite/Tessaly.DbCache.h"
#include "sqlite/Tessaly.ExtensionProfiles.h"
#include "system/Korrin.ClipTools.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.DebugSwitches.h"
#include "system/Korrin.System.Encoding.Chsdet.h"
#include "system/Korrin.System.Logging.LogFile.h"
#include "system/Korrin.System.Logging.h"
#include "system/Korrin.System.TaskPool.h"
#include "system/Tessaly.Folders.h"
#include "ui/UserInterfaceStartup.h"
#include "ui/forms/ApplicationErrors.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

void PrintLine(FILE *AStream, const QString &AText)
{
    std::fputs(AText.toLocal8Bit().constData(), AStream);
    std::fputc('\n', AStream);
}

QString YesNo(bool AValue)
{
    return AValue ? QStringLiteral("yes") : QStringLiteral("no");
}

int LoadAndDescribeLibrary()
{
    // Each candidate is loaded at most once, and the first that loads stays.
    TSQLite3Driver *driver = SQLite3DriverList().SQLite3Driver();
    if (!SQLiteDrivers::LoadFirstSQLiteLibrary(*driver, QString())) {
        PrintLine(stderr, QStringLiteral("tessaly: no usable SQLite library: none of the files named *sqlite*.so in ") +
                              SQLiteDrivers::ProgramFolder() +
                              QStringLiteral(" nor the system's libsqlite3.so.0 could be loaded"));
        return 1;
    }
    PrintLine(stdout, driver->GetDescription());
    const QString encryption = driver->sqlite3drv_supports_encryption_v2()
                                   ? QStringLiteral("yes (v2)")
                                   : YesNo(driver->sqlite3drv_supports_encryption());
    PrintLine(stdout, QStringLiteral("Encryption: ") + encryption + QStringLiteral(", recover: ") +
                          YesNo(driver->sqlite3drv_supports_recover()));
    return 0;
}

// Answers --help and --version and refuses an unknown switch (each exits);
// file arguments are accepted.
void ReadCommandLine(const QCoreApplication &AApp)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tessaly Solo, a manager for SQLite database files.\n"
                       "Loads the SQLite library (the first usable *sqlite*.so in the program's folder, else the "
                       "system's libsqlite3.so.0), prints what it can do and exits.\n"
                       "Its log goes to $XDG_DATA_HOME/%1Diagnostics/ (~/.local/share when XDG_DATA_HOME is unset).")
            .arg(TessalyAppDirName()));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Database files: accepted, not opened."),
                                 QStringLiteral("[files...]"));
    parser.process(AApp);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tessaly Solo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));
    ReadCommandLine(app);
    InitTessalyFolders();
    InitDiagnostics();
    InitFileLogger();
    // Log lines may quote SQL: keys of ATTACH ... KEY and the key pragmas never reach the file.
    TLogging::SetRedactor(&SqlSecrets::RedactSecrets);
    // Failures that reach no caller are logged and shown to the user.
    ApplicationErrors::InstallHandler();
    InitTaskPool();
    SQLiteExtensions::RegisterClasses();
    SQLiteDatabase::RegisterClasses();
    SQLiteDriverHackExtensions::Install();
    ExtensionProfiles::RegisterClasses();
    DbCache::RegisterClasses();
    ColumnsCache::RegisterClasses();
    TypeMappings::RegisterTypeMappingClasses();
    DateTimeFields::RegisterDLDateTimeFields();
    DLFieldClasses::RegisterDLFieldClasses();
    InstallHelperParser();
    InitUserInterface();
    RegisterEncodingDetectorChsdet();
    ClipTools::RegisterClipboardFormats();
    TLogging::Log(QStringLiteral("dpr start"));
    PurgeDiagnostics();
    StartWatchdog();
    const int result = LoadAndDescribeLibrary();
    TLogging::Log(QStringLiteral("before Application.Run"));
    TLogging::Log(QStringLiteral("Program stopping normally"));
    DoneUserInterface();
    ApplicationErrors::RemoveHandler();
    TSQLiteParser::FreeParserCache();
    BackgroundRecordCount::StopAll();
    FreeSQLite3DriverList();
    TKorrinRepeatScheduler::Shutdown();
    DoneTaskPool();
    DoneFileLogger();
    DoneDiagnostics();
    return result;
}
