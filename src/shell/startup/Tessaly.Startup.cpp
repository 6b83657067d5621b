// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/startup/Tessaly.Startup.h"

#include "shell/update/Korrin.VersionCheck.h"
#include "shell/desktop/SingleInstance.h"
#include "shell/startup/Tessaly.Application.h"
#include "shell/desktop/Tessaly.FileAssociations.h"
#include "shell/about/Tessaly.HelpAboutViewFactory.h"
#include "shell/window/Tessaly.MainView.h"
#include "shell/window/Tessaly.MainViewFactory.h"
#include "shell/window/Tessaly.MainViewModel.h"
#include "shell/window/Tessaly.PickAlias.h"
#include "shell/window/Tessaly.SelectAttachedDatabase.h"
#include "shell/settings/Tessaly.Settings.ViewModel.h"
#include "shell/about/Tessaly.SplashScreen.h"
#include "shell/TessalyVersion.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Tessaly.MetadataList.h"
#include "ui/Korrin.Localization.h"
#include "ui/UserInterfaceStartup.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/forms/ApplicationErrors.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"
#include "ui/forms/Korrin.UI.ViewFactory.h"
#include "ui/skins/LookAndFeel.h"
#include "ui/skins/Tessaly.Skins.h"
#include "sqlite/BackgroundRecordCount.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.Hack.Extensions.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Tessaly.ColumnsCache.h"
#include "sqlite/Tessaly.DbCache.h"
#include "sqlite/Tessaly.ExtensionProfiles.h"
#include "sql/Korrin.SQLite3.Extensions.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.h"
#include "dataset/Korrin.Data.DateTimeFields.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.TypeMappings.h"
#include "system/ClassRegistry.h"
#include "system/Korrin.ClipTools.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Encoding.Chsdet.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Korrin.System.Logging.LogFile.h"
#include "system/Korrin.System.Logging.h"
#include "system/Korrin.System.Services.h"
#include "system/Korrin.System.TaskPool.h"
#include "system/Tessaly.Folders.h"
#include "system/UnhandledErrors.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace {

// Logging first and last: "dpr start" is the first line a run writes after the
// logger's own, "Program stopped" the last. The bug report beside the log is
// named by the diagnostics; old logs of ended runs are purged right away.
class TLoggingScope {
public:
    explicit TLoggingScope(const TDiagnosticsSetup &ASetup)
    {
        InitTessalyFolders();
        InitDiagnostics(ASetup);
        InitFileLogger();
        // Log lines may quote SQL: keys of ATTACH ... KEY and the key pragmas never reach the file.
        TLogging::SetRedactor(&SqlSecrets::RedactSecrets);
        TLogging::Log(QStringLiteral("dpr start"));
        PurgeDiagnostics();
        StartWatchdog();
    }
    ~TLoggingScope()
    {
        DoneFileLogger();
        TLogging::SetRedactor(nullptr);
        DoneDiagnostics();
    }
    TLoggingScope(const TLoggingScope &) = delete;
    TLoggingScope &operator=(const TLoggingScope &) = delete;
};

// The application object: the caller's when there is one (tests), else ours.
class TApplicationScope {
public:
    TApplicationScope(int &AArgc, char **AArgv)
    {
        if (QCoreApplication::instance() == nullptr) {
            FOwn = std::make_unique<TTessalyApplication>(AArgc, AArgv);
        }
        QCoreApplication::setApplicationName(QString::fromLatin1(TessalyVersion::ProductName));
        QCoreApplication::setApplicationVersion(QString::fromLatin1(TessalyVersion::Text));
        if (FOwn) {
            FOwn->QuitOnSignals();
        }
        // Qt's own options are gone from the arguments once the object exists.
        for (int i = 0; i < AArgc; ++i) {
            FArguments.append(QString::fromLocal8Bit(AArgv[i]));
        }
    }
    ~TApplicationScope()
    {
        // Windows handed to deleteLater (the splash) go while the object is there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TApplicationScope(const TApplicationScope &) = delete;
    TApplicationScope &operator=(const TApplicationScope &) = delete;

    const QStringList &Arguments() const { return FArguments; }

private:
    std::unique_ptr<TTessalyApplication> FOwn;
    QStringList FArguments;
};

// The task pool and the scheduler's thread: made before the registries, ended after them.
class TThreadsScope {
public:
    TThreadsScope() { InitTaskPool(); }
    ~TThreadsScope()
    {
        TKorrinRepeatScheduler::Shutdown();
        DoneTaskPool();
    }
    TThreadsScope(const TThreadsScope &) = delete;
    TThreadsScope &operator=(const TThreadsScope &) = delete;
};

// The program's main view model: its window paints before the SQLite library loads.
std::unique_ptr<QObject> CreateMainViewModel()
{
    return std::make_unique<TTessalyMainViewModel>(nullptr, nullptr, nullptr,
                                                   TTessalyMainViewModel::TLibraryLoad::WithStartWork);
}

// Every registry the run needs, filled in the libraries' order; emptied in reverse.
class TRegistrationsScope {
public:
    explicit TRegistrationsScope(const TProgramSetup &ASetup) : FSetup(ASetup)
    {
        // Failures that reach no caller are logged and shown to the user.
        ApplicationErrors::InstallHandler();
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
        // Code-built windows take their sizes from it.
        RegisterUxGuideService();
        RegisterEncodingDetectorChsdet();
        ClipTools::RegisterClipboardFormats();
        SQLiteMetadata::RegisterSQLiteMetadataClasses();
        MetadataLists::RegisterLayoutCacheService();
        Settings::RegisterClasses();
        FileAssociations::RegisterClasses();
        ClassRegistry::RegisterClass(&TTessalyMainViewModel::staticMetaObject, &CreateMainViewModel);
        RegisterHelpAboutViewFactory();
        RegisterMainViewFactory();
        TTessalyMainViewPanel::RegisterPopupServices();
        SettingsViewModels::RegisterViewModels();
        PickAlias::RegisterViewModels();
        SelectAttachedDatabase::RegisterViewModels();
        RegisterUpdateCheckService();
        if (FSetup.Register) {
            FSetup.Register();
        }
    }
    ~TRegistrationsScope()
    {
        // Record counts still running use the driver freed below.
        BackgroundRecordCount::StopAll();
        if (FSetup.Unregister) {
            UnhandledErrors::RunGuarded("the program's registrations", FSetup.Unregister);
        }
        DoneUxGuideService();
        DoneUserInterface();
        ClassRegistry::UnregisterClass(&TTessalyMainViewModel::staticMetaObject);
        ClearServiceFactories();
        ApplicationErrors::RemoveHandler();
        TSQLiteParser::FreeParserCache();
        FreeSQLite3DriverList();
        ResetEncodingDetector();
    }
    TRegistrationsScope(const TRegistrationsScope &) = delete;
    TRegistrationsScope &operator=(const TRegistrationsScope &) = delete;

private:
    const TProgramSetup &FSetup;
};

// The global settings: loaded after the registries, saved before they go.
class TSettingsScope {
public:
    TSettingsScope()
    {
        Settings::CreateGlobalSettings(Startup::DialogPrompts());
        TLogging::Log(QStringLiteral("settings loaded"));
    }
    ~TSettingsScope()
    {
        UnhandledErrors::RunGuarded("saving the settings", [] { Settings::FreeGlobalSettings(); });
        TLogging::Log(QStringLiteral("settings saved"));
    }
    TSettingsScope(const TSettingsScope &) = delete;
    TSettingsScope &operator=(const TSettingsScope &) = delete;
};

// The main view model and its window. The window's close may free the view
// model (its view factory binds that), so both are watched rather than owned blindly.
class TMainViewScope {
public:
    TMainViewScope()
    {
        std::unique_ptr<TViewModel> viewModel;
        std::unique_ptr<QObject> view;
        try {
            CreateViewForViewModel(&TTessalyMainViewModel::staticMetaObject, viewModel, view);
        } catch (...) {
            FViewModel = viewModel.release();
            FView = view.release();
            Free();
            throw;
        }
        FViewModel = viewModel.release();
        FView = view.release();
        TLogging::Log(QStringLiteral("main view model created"));
        // The window's close frees it too.
        QObject::connect(FViewModel, &QObject::destroyed,
                         [] { TLogging::Log(QStringLiteral("main view model freed")); });
    }
    ~TMainViewScope() { Free(); }
    TMainViewScope(const TMainViewScope &) = delete;
    TMainViewScope &operator=(const TMainViewScope &) = delete;

    TViewModel *ViewModel() const { return FViewModel.data(); }

    QWidget *Window() const
    {
        if (QWidget *form = TViewFactoryVcl::MainForm()) {
            return form;
        }
        auto *widget = qobject_cast<QWidget *>(FView.data());
        return widget ? widget->window() : nullptr;
    }

private:
    // The view model first: its destructor stores the remembered state while
    // the window still exists, as when the window closes it.
    void Free()
    {
        if (QWidget *window = Window(); window != nullptr && FViewModel) {
            if (auto *panel = window->findChild<TTessalyMainViewPanel *>()) {
                UnhandledErrors::RunGuarded("the start's work at the end", [panel] { panel->RunStartWork(); });
            }
        }
        if (FViewModel) {
            std::unique_ptr<TViewModel>(FViewModel.data()).reset();
        }
        if (FView) {
            std::unique_ptr<QObject>(FView.data()).reset();
        }
    }

    QPointer<TViewModel> FViewModel;
    QPointer<QObject> FView;
};

// The look of the settings, taken before the window is built: its controls are made in their style at once,
// rather than styled again when the window applies the look.
void ApplyLookBeforeTheWindow()
{
    if (TLookAndFeelPainter *painter = GetSkinPainter(TTessalySettings::Global()->LookAndFeel())) {
        if (LookAndFeel::RootPainter() != painter) {
            Skins::ApplyLookAndFeel(painter);
        }
    }
}

// Logs the first time the main window is really on screen (exposed by the window system).
class TFirstExposeLogger : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Expose || AEvent->type() == QEvent::Paint) {
            TLogging::Log(QStringLiteral("main window shown"));
            AWatched->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

void InitializeLanguage()
{
    TLocalizer *localizer = Localizer();
    if (localizer == nullptr) {
        Localization::CreateLocalizer();
        localizer = Localizer();
    }
    localizer->LoadLanguages(Localization::LanguageFolders());
    TTessalySettings *settings = TTessalySettings::Global();
    if (settings->Language().isEmpty()) {
        settings->SetLanguage(QStringLiteral("English"));
    }
    localizer->SetCurrentLanguage(settings->Language());
    localizer->SetLanguage(settings->Language());
    TLogging::Log(QStringLiteral("language: ") + settings->Language());
}

namespace Startup {

Settings::TLoadPrompts DialogPrompts()
{
    Settings::TLoadPrompts prompts;
    prompts.AskYesNo = [](const QString &AText) {
        return GetOptionDialog()->GetOption(QStringLiteral("Tessaly"), AText,
                                            {QStringLiteral("Yes"), QStringLiteral("No")}, 0, 1) == 0;
    };
    prompts.Tell = [](const QString &AText) {
        GetOptionDialog()->GetOption(QStringLiteral("Tessaly"), AText, {QStringLiteral("OK")}, 0, 0);
    };
    return prompts;
}

int RunProgram(int &AArgc, char **AArgv, const TProgramSetup &ASetup)
{
    TLoggingScope logging(ASetup.Diagnostics);
    TApplicationScope application(AArgc, AArgv);
    // The desktop's light or dark setting is read by another program: it runs while the start goes on.
    ToolsVcl::PrefetchSystemTheme();
    TThreadsScope threads;
    std::unique_ptr<TRegistrationsScope> registrations;
    std::unique_ptr<TSettingsScope> settings;
    std::unique_ptr<TOneInstance> oneInstance;
    std::unique_ptr<TMainViewScope> mainView;
    TFirstExposeLogger exposeLogger;
    try {
        registrations = std::make_unique<TRegistrationsScope>(ASetup);
        settings = std::make_unique<TSettingsScope>();
        // Before any window: a second program hands its files over and ends here.
        if (TTessalySettings::Global()->SingleInstance()) {
            oneInstance = std::make_unique<TOneInstance>();
            if (!oneInstance->Initialize(application.Arguments().mid(1))) {
                TLogging::Log(QStringLiteral("handed over to the running program"));
                // The running program owns the settings file; this one changed nothing.
                Settings::SetSavesRefused(true);
                return 0;
            }
        }
        InitializeLanguage();
        Settings::ApplyThemeAtStartup();
        ApplyLookBeforeTheWindow();
        CreateSplash(application.Arguments());
        mainView = std::make_unique<TMainViewScope>();
        if (oneInstance) {
            oneInstance->OnInstanceStarted = [view = mainView.get()](const QStringList &AParameters) {
                TLogging::Log(QStringLiteral("another start handed over: ") + AParameters.join(u' '));
                // Handed over before the first paint's work ran: the library and what is remembered come first.
                if (QWidget *window = view->Window()) {
                    if (auto *panel = window->findChild<TTessalyMainViewPanel *>()) {
                        panel->RunStartWork();
                    }
                }
                if (auto *model = qobject_cast<TTessalyMainViewModel *>(view->ViewModel())) {
                    model->OpenCommandLine(AParameters);
                }
                if (QWidget *window = view->Window()) {
                    window->raise();
                    window->activateWindow();
                }
            };
        }
        if (QWidget *window = mainView->Window()) {
            window->installEventFilter(&exposeLogger);
            // The window paints at once; the databases and files it reopens fill it afterwards.
            if (auto *panel = window->findChild<TTessalyMainViewPanel *>()) {
                panel->SetDeferStartWork(true);
            }
            if (!window->isVisible()) {
                window->show();
            }
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // The report comes in front: the splash, above every window, goes first.
        HideSplash(QStringLiteral("start-up failed"));
        CrashReport::Report(error, QStringLiteral("start-up"));
        // No event loop will run: the report is shown now, while the dialogs are there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        return 1;
    }
    TLogging::Log(QStringLiteral("before Application.Run"));
    // A quit signal during start-up ended no loop yet: the run ends here.
    auto *own = qobject_cast<TTessalyApplication *>(QCoreApplication::instance());
    const int result = own && own->QuitRequested() ? 0 : QCoreApplication::exec();
    // What the window's close handed to the loop's next turn, the main view model among it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TLogging::Log(QStringLiteral("Program stopping normally"));
    HideSplash(QStringLiteral("shutdown"));
    return result;
}

} // namespace Startup
