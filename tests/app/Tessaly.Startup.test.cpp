// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/startup/Tessaly.Startup.h"

#include "shell/update/Korrin.VersionCheck.h"
#include "shell/about/Tessaly.HelpAboutViewFactory.h"
#include "shell/window/Tessaly.MainViewModel.h"
#include "shell/settings/Tessaly.Settings.h"
#include "shell/about/Tessaly.SplashScreen.h"
#include "ui/Korrin.Localization.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"

#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// What start-up had done by the time the main window was built.
struct TSeenAtBind {
    bool Bound = false;
    bool SettingsLoaded = false;
    QString Language;
    QString ThemeMode;
    bool MainViewModel = false;
};
TSeenAtBind GSeen;

// Notes what start-up had done once the event loop runs, then closes the main
// window as a user closing the program would.
void CloseMainWindowAtFirstTurn()
{
    // A fresh start's update check would ask the maker's site: it asks a closed local port instead.
    VersionCheck::SetUpdateSite(QStringLiteral("https://127.0.0.1:9"));
    QTimer::singleShot(0, [] {
        GSeen.Bound = TViewFactoryVcl::MainForm() != nullptr;
        GSeen.SettingsLoaded = TTessalySettings::Global() != nullptr;
        GSeen.Language = Localizer() ? Localizer()->CurrentLanguage() : QString();
        GSeen.ThemeMode = GSeen.SettingsLoaded ? TTessalySettings::Global()->ThemeMode() : QString();
        GSeen.MainViewModel = qobject_cast<TTessalyMainViewModel *>(TViewFactory::MainViewModel()) != nullptr;
        if (QWidget *window = TViewFactoryVcl::MainForm()) {
            window->close();
        }
    });
}

QStringList ReadLog(const QString &AFolder)
{
    const QStringList logs = QDir(AFolder).entryList({QStringLiteral("*.log")}, QDir::Files);
    if (logs.size() != 1) {
        return {};
    }
    QFile file(QDir(AFolder).filePath(logs.first()));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

TProgramSetup SetupLoggingInto(const QString &AFolder)
{
    TProgramSetup setup;
    setup.Diagnostics.GetEnv = [AFolder](const char *AName) {
        return qstrcmp(AName, "KORRIN_DIAG_DIR") == 0 ? AFolder : QString();
    };
    setup.Diagnostics.ArmCrashGuard = false;
    setup.Diagnostics.ArmHeapProbe = false;
    return setup;
}

} // namespace

TEST(Startup, RunsAndEndsInOrder)
{
    TempFolder diagnostics;
    TProgramSetup setup = SetupLoggingInto(diagnostics.Path());
    setup.Register = &CloseMainWindowAtFirstTurn;
    // Should the window's close not end the loop, the test fails rather than hangs.
    bool stuck = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&stuck] {
        stuck = true;
        QCoreApplication::quit();
    });
    guard.start(60000);

    QByteArray program("tessaly"), noSplash("-ns");
    char *argv[] = {program.data(), noSplash.data(), nullptr};
    int argc = 2;
    GSeen = TSeenAtBind();
    EXPECT_EQ(Startup::RunProgram(argc, argv, setup), 0);
    EXPECT_FALSE(stuck);

    EXPECT_TRUE(GSeen.Bound);
    EXPECT_TRUE(GSeen.SettingsLoaded);
    EXPECT_EQ(GSeen.Language, QStringLiteral("English"));
    EXPECT_EQ(GSeen.ThemeMode, QStringLiteral("System"));
    EXPECT_TRUE(GSeen.MainViewModel);
    // Everything the run made is gone again.
    EXPECT_EQ(TTessalySettings::Global(), nullptr);
    EXPECT_EQ(Localizer(), nullptr);

    const QStringList log = ReadLog(diagnostics.Path());
    const char *order[] = {"Program started",         "dpr start",
                           "settings loaded",         "language: English",
                           "main view model created", "before Application.Run",
                           "main view model freed",   "Program stopping normally",
                           "settings saved",          "Program stopped"};
    qsizetype at = -1;
    for (const char *step : order) {
        const QString text = QString::fromLatin1(step);
        qsizetype found = -1;
        for (qsizetype i = at + 1; i < log.size(); ++i) {
            if (log[i].contains(text)) {
                found = i;
                break;
            }
        }
        EXPECT_GT(found, at) << step << " after the step before it in:\n" << log.join(u'\n').toStdString();
        if (found > at) {
            at = found;
        }
    }
    // The SQLite library loads with the window's work after its first paint, not while the window is built.
    const auto lineOf = [&log](const QString &AText) {
        for (qsizetype i = 0; i < log.size(); ++i) {
            if (log[i].contains(AText)) {
                return i;
            }
        }
        return qsizetype(-1);
    };
    EXPECT_GT(lineOf(QStringLiteral("SQLite library: ")), lineOf(QStringLiteral("before Application.Run")))
        << log.join(u'\n').toStdString();
    // The settings were written at the end.
    EXPECT_TRUE(QFile::exists(Settings::UserSettingsFileName()));
    QFile::remove(Settings::UserSettingsFileName());
}

// The report of a failed start sat behind the splash, which stays above every
// window, so the program looked hung: the splash goes before the report shows.
TEST(Startup, ReportsAFailedStepInFrontAndEndsInOrder)
{
    TempFolder diagnostics;
    // No window for the main view model (the splash keeps its own): its creation fails.
    TProgramSetup setup = SetupLoggingInto(diagnostics.Path());
    setup.Register = [] {
        TViewFactory::DoneViewFactories();
        TViewFactory::InitViewFactories();
        RegisterHelpAboutViewFactory();
    };
    // Notes whether the splash was on the screen when the report asked.
    class TSplashWatch : public TScriptedDialogs {
    public:
        int GetOption(const QString &ACaption, const QString &APrompt, const QStringList &AOptions, int ADefault,
                      int ACancel) override
        {
            SplashShownAtReport = SplashForm() != nullptr && SplashForm()->isVisible();
            return TScriptedDialogs::GetOption(ACaption, APrompt, AOptions, ADefault, ACancel);
        }
        bool SplashShownAtReport = true;
    } dialogs;
    dialogs.Register();
    dialogs.AnswerOption(0);
    QByteArray program("tessaly");
    char *argv[] = {program.data(), nullptr};
    int argc = 1;
    EXPECT_EQ(Startup::RunProgram(argc, argv, setup), 1);

    EXPECT_FALSE(dialogs.SplashShownAtReport);
    ASSERT_EQ(dialogs.Questions().size(), 1);
    EXPECT_TRUE(dialogs.Questions().first().Prompt.startsWith(
        QStringLiteral("View factory class not found for TTessalyMainViewModel")))
        << dialogs.Questions().first().Prompt.toStdString();
    EXPECT_EQ(TTessalySettings::Global(), nullptr);
    const QString log = ReadLog(diagnostics.Path()).join(u'\n');
    const qsizetype failed =
        log.indexOf(QStringLiteral("unhandled exception: ECustomException \"View factory class not found"));
    EXPECT_GE(failed, 0) << log.toStdString();
    EXPECT_GT(log.indexOf(QStringLiteral("settings saved")), failed) << log.toStdString();
    EXPECT_GT(log.indexOf(QStringLiteral("Program stopped")), failed) << log.toStdString();
    EXPECT_LT(log.indexOf(QStringLiteral("before Application.Run")), 0) << log.toStdString();
    QFile::remove(Settings::UserSettingsFileName());
}
