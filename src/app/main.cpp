// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry point. The command line is read first: --help,
// --version and --sqlite-info answer without a window and without touching
// the user's folders (--sqlite-info writes its run log only), and an unknown
// switch is refused. Then the start-up routine runs the program with the
// registrations of the libraries above the shell.
#include "app/ProgramViews.h"

#include "shell/startup/Tessaly.Startup.h"
#include "shell/TessalyVersion.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sql/Korrin.SQLite3.SQLClasses.h"
#include "system/Korrin.System.DebugSwitches.h"
#include "system/Korrin.System.Logging.LogFile.h"
#include "system/Korrin.System.Logging.h"
#include "system/Tessaly.Folders.h"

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

// Loads the SQLite library as the program would when the settings name none,
// prints its description and what it can do.
int DescribeLibrary()
{
    InitTessalyFolders();
    InitDiagnostics();
    InitFileLogger();
    TLogging::SetRedactor(&SqlSecrets::RedactSecrets);
    int result = 0;
    // Each candidate is loaded at most once, and the first that loads stays.
    TSQLite3Driver *driver = SQLite3DriverList().SQLite3Driver();
    if (!SQLiteDrivers::LoadFirstSQLiteLibrary(*driver, QString())) {
        PrintLine(stderr, QStringLiteral("tessaly: no usable SQLite library: none of the files named *sqlite*.so in ") +
                              SQLiteDrivers::ProgramFolder() +
                              QStringLiteral(" nor the system's libsqlite3.so.0 could be loaded"));
        result = 1;
    } else {
        PrintLine(stdout, driver->GetDescription());
        const QString encryption = driver->sqlite3drv_supports_encryption_v2()
                                       ? QStringLiteral("yes (v2)")
                                       : YesNo(driver->sqlite3drv_supports_encryption());
        PrintLine(stdout, QStringLiteral("Encryption: ") + encryption + QStringLiteral(", recover: ") +
                              YesNo(driver->sqlite3drv_supports_recover()));
    }
    FreeSQLite3DriverList();
    DoneFileLogger();
    DoneDiagnostics();
    return result;
}

// The arguments the parser judges: the window system's own options (which the
// application object takes) and the splash switch "-ns" (any case) are not ours to refuse.
QStringList ParserArguments(int AArgc, char **AArgv)
{
    static const QStringList withValue = {QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
                                          QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
                                          QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
                                          QStringLiteral("qwindowtitle"),    QStringLiteral("display"),
                                          QStringLiteral("geometry"),        QStringLiteral("style"),
                                          QStringLiteral("stylesheet"),      QStringLiteral("session"),
                                          QStringLiteral("title"),           QStringLiteral("name")};
    static const QStringList alone = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"), QStringLiteral("dograb"), QStringLiteral("sync")};
    QStringList arguments;
    for (int i = 0; i < AArgc; ++i) {
        const QString argument = QString::fromLocal8Bit(AArgv[i]);
        if (i == 0) {
            arguments.append(argument);
            continue;
        }
        if (argument.compare(QStringLiteral("-ns"), Qt::CaseInsensitive) == 0) {
            continue;
        }
        QString name = argument;
        while (name.startsWith(u'-')) {
            name.remove(0, 1);
        }
        if (argument.startsWith(u'-') && name.contains(u'=') && withValue.contains(name.section(u'=', 0, 0))) {
            continue;
        }
        if (argument.startsWith(u'-') && withValue.contains(name)) {
            ++i; // and its value
            continue;
        }
        if (argument.startsWith(u'-') && alone.contains(name)) {
            continue;
        }
        arguments.append(argument);
    }
    return arguments;
}

// Answers --help and --version and refuses an unknown switch (each exits);
// true when --sqlite-info was asked for. File arguments are accepted.
bool ReadCommandLine(int AArgc, char **AArgv)
{
    // Only while reading: the help's usage line names the program through it.
    QCoreApplication reading(AArgc, AArgv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Tessaly Solo, a manager for SQLite database files.\n"
                       "-ns starts it without the splash screen.\n"
                       "Its log goes to $XDG_DATA_HOME/%1Diagnostics/ (~/.local/share when XDG_DATA_HOME is unset).")
            .arg(TessalyAppDirName()));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption sqliteInfo(
        QStringLiteral("sqlite-info"),
        QStringLiteral("Loads the SQLite library the program uses when the settings name none (the first usable "
                       "*sqlite*.so in the program's folder, else the system's libsqlite3.so.0), prints what it "
                       "can do and exits."));
    parser.addOption(sqliteInfo);
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Database files to open."),
                                 QStringLiteral("[files...]"));
    parser.process(ParserArguments(AArgc, AArgv));
    return parser.isSet(sqliteInfo);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setApplicationName(QString::fromLatin1(TessalyVersion::ProductName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(TessalyVersion::Text));
    if (ReadCommandLine(argc, argv)) {
        return DescribeLibrary();
    }
    TProgramSetup setup;
    setup.Register = &ProgramViews::Register;
    setup.Unregister = &ProgramViews::Unregister;
    return Startup::RunProgram(argc, argv, setup);
}
