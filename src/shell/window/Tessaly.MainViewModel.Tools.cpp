// SPDX-License-Identifier: GPL-3.0-or-later
// View, tools, help and extension commands.
#include "shell/window/Tessaly.MainViewModel.h"

#include "shell/about/Korrin.System.Version.h"
#include "shell/update/Korrin.VersionCheck.h"
#include "shell/update/Korrin.WebUpdate.h"
#include "shell/desktop/Tessaly.FileAssociations.h"
#include "shell/about/Tessaly.HelpAboutViewModel.h"
#include "dataset/DataSet.h"
#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "sqlite/Korrin.SQLite3.Driver.Hack.Extensions.h"
#include "sqlite/SQLiteFileNames.h"
#include "system/Korrin.System.DebugSwitches.h"
#include "system/Tessaly.Folders.h"
#include "ui/Korrin.Localization.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/forms/Korrin.UI.ViewFactory.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Base.h"

#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

#include <memory>

#include <utility>

namespace {

constexpr const char *SQLiteSite = "https://sqlite.org/";
constexpr const char *SQLiteDocs = "https://sqlite.org/docs.html";
constexpr const char *FeedbackAddress = "mailto:support@tessaly-solo.org";

// Goes through the IOptionDialog service with one button and ignores the answer. When no such
// service is registered the message is dropped silently, so nothing that must happen may depend on
// it having been shown.
void Tell(const QString &ACaption, const QString &AText)
{
    if (auto dialog = TryGetService<IOptionDialog>()) {
        dialog->GetOption(ACaption, AText, {Localize(QStringLiteral("OK"))}, 0, 0);
    }
}

// Serves both ways UnloadExtension can leave an extension loaded: one alias for an extension of a
// single database, or the aliases collected by UnregisterAutoExtension, joined with commas.
void TellKept(const QString &AFileName, const QStringList &AAliases)
{
    Tell(Localize(QStringLiteral("Unload Extension")),
         QStringLiteral("The extension %1 stays loaded in %2 until it is reopened: reopening now would lose an open "
                        "transaction, temporary objects or data held in memory.")
             .arg(AFileName, AAliases.join(QStringLiteral(", "))));
}

// What reopening a connection must give back.
struct TConnectionState {
    // One attached database as it has to be passed to Attach again. The key travels with it
    // because closing the connection detaches the database.
    struct TAttached {
        QString Alias, FileName;
        QByteArray Key;
    };
    QList<TAttached> Attached;
    // File and entry point of each extension that is not automatic.
    QList<std::pair<QString, QString>> Extensions;
};

// The main and temp schemas come with each SQLite connection and cannot be attached by hand, so
// the callers leave them out. SQLite compares schema names without regard to case, hence the
// insensitive comparison.
bool IsMainOrTemp(const QString &AName)
{
    return AName.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0 ||
           AName.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0;
}

// Reads from the open connection what RestoreConnection later puts back, so it has to be called
// before Close. With AKeepExtensions false, or for a database that is not a TDLSQLiteDatabaseExt,
// the list of extensions stays empty and only the attachments are carried over.
TConnectionState CaptureState(TDLSQLiteDatabase *ADatabase, bool AKeepExtensions)
{
    TConnectionState state;
    for (const QString &line : ADatabase->GetDatabases()) {
        // Each line has the form alias=file and is split at the first equals sign, so a file name
        // may contain further ones: "aux=/data/a=b.db" gives the alias "aux" and the file
        // "/data/a=b.db". A line without a sign, or with nothing before it, is skipped by the test
        // equals > 0.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && !IsMainOrTemp(line.left(equals))) {
            const QString alias = line.left(equals);
            state.Attached.append({alias, line.mid(equals + 1), ADatabase->GetEncryptionKeys(alias)});
        }
    }
    auto *extended = qobject_cast<TDLSQLiteDatabaseExt *>(ADatabase);
    if (AKeepExtensions && extended) {
        for (const TSQLiteExtension *extension : *extended->Extensions()) {
            // Automatic extensions are left out because the driver's registration brings them into
            // each new connection. Listing them here would load them a second time, as explicit
            // ones.
            if (!extension->Auto()) {
                state.Extensions.append({extension->FileName(), extension->EntryPoint()});
            }
        }
    }
    return state;
}

// Opens the connection when closed, then attaches (with the keys they had:
// without them an encrypted one would be lost) and loads what the state names; the first failure to connect raises, the
// others are collected into one error after the rest was done.
void RestoreConnection(TDLSQLiteDatabase *ADatabase, const TConnectionState &AState)
{
    ADatabase->Open();
    QStringList errors;
    for (const TConnectionState::TAttached &attached : AState.Attached) {
        try {
            ADatabase->Attach(attached.FileName, attached.Alias, attached.Key);
        } catch (const ECustomException &e) {
            // The error is prefixed with the alias, as in "aux: message", because several failures
            // can end up in one text and the reader must be able to tell them apart.
            errors.append(attached.Alias + QStringLiteral(": ") + e.Message());
        }
    }
    if (auto *extended = qobject_cast<TDLSQLiteDatabaseExt *>(ADatabase)) {
        // SQLite keeps extension loading switched off on a connection by default, so it is enabled
        // on the reopened one before the first LoadExtension.
        extended->SetLoadExtensionEnabled(true);
        for (const auto &[fileName, entryPoint] : AState.Extensions) {
            try {
                extended->LoadExtension(fileName, entryPoint);
            } catch (const ECustomException &e) {
                errors.append(fileName + QStringLiteral(": ") + e.Message());
            }
        }
    }
    // When this raises, the connection itself is open and only some attachments or extensions are
    // absent. A caller that catches the error therefore has to ask Connected() to tell this case
    // from a failed Open, as RegisterAutoExtension does.
    if (!errors.isEmpty()) {
        throw ECustomException(errors.join(QStringLiteral("\r\n")));
    }
}

// Takes the driver of the given database, or the driver list's own one when there is no current
// database. A null driver and one of another class both end in the exception, since dynamic_cast
// gives null for either, so callers can use the reference without a test.
TSQLite3DriverHackExtensions &ExtensionDriver(TDLSQLiteDatabase *ACurrent)
{
    TSQLite3Driver *driver = ACurrent ? ACurrent->SQLite3Driver() : SQLite3DriverList().SQLite3Driver();
    auto *extensions = dynamic_cast<TSQLite3DriverHackExtensions *>(driver);
    if (!extensions) {
        throw ECustomException(
            Localize(QStringLiteral("The SQLite driver in use cannot register automatic extensions.")));
    }
    return *extensions;
}

// What the library tries when no entry point is named: "sqlite3_extension_init",
// then "sqlite3_" + the file's base name (its letters, lower case, without a
// leading "lib") + "_init".
QStringList DefaultEntryPoints(const QString &AFileName)
{
    // Example: "libCsv2_Tab.1.so" is cut to "libCsv2_Tab", loses "lib" to become "Csv2_Tab", and
    // keeps its letters only as "csvtab", which gives "sqlite3_csvtab_init" as the second
    // candidate.
    QString base = QFileInfo(AFileName).fileName();
    // Cuts at the first dot, not the last, so that version parts such as ".1.so" go as a whole. A
    // name without a dot is kept in full.
    base = base.left(base.indexOf(QLatin1Char('.')) < 0 ? base.size() : base.indexOf(QLatin1Char('.')));
    if (base.startsWith(QLatin1String("lib"), Qt::CaseInsensitive)) {
        base.remove(0, 3);
    }
    QString letters;
    for (const QChar c : base) {
        // Only ASCII letters count. isLetter() alone would also accept accented and non-Latin
        // letters, which have no place in the symbol name SQLite derives.
        if (c.isLetter() && c.unicode() < 128) {
            letters.append(c.toLower());
        }
    }
    return {QStringLiteral("sqlite3_extension_init"), QStringLiteral("sqlite3_") + letters + QStringLiteral("_init")};
}

// Its workers open their connections again, with the automatic extensions of now.
void RestartWorkers(TDLSQLiteDatabase *ADatabase)
{
    // The queue has to be finalized before it is initialized again, since only workers started
    // anew open new connections. A database of another class has no such queue and is left alone.
    if (auto *extended = qobject_cast<TDLSQLiteDatabaseExt *>(ADatabase)) {
        extended->FinalizeQueryQueue();
        extended->InitializeQueryQueue();
    }
}

// The Database menu's maintenance actions and the commands they run.
const std::pair<const char *, const char *> DatabaseCommandActions[] = {
    {"acVacuum", "Vacuum"},
    {"acVacuumInto", "VacuumInto"},
    {"acReindexAllTables", "Reindex"},
    {"acAnalyze", "Analyze"},
    {"acOptimize", "Optimize"},
    {"acIncrementalVacuum", "IncrementalVacuum"},
    {"acCheckpointPassive", "CheckpointPassive"},
    {"acCheckpointFull", "CheckpointFull"},
    {"acCheckpointRestart", "CheckpointRestart"},
    {"acCheckpointTruncate", "CheckpointTruncate"},
};

// Exact, case-sensitive lookup. An empty result means that the name is not a maintenance action,
// and both ToolsCommandFor and DatabaseCommand rely on that to tell the two kinds apart.
QString DatabaseCommandOf(const QString &AActionName)
{
    for (const auto &[action, command] : DatabaseCommandActions) {
        if (AActionName == QLatin1String(action)) {
            return QString::fromLatin1(command);
        }
    }
    return {};
}

} // namespace

// Maps an action name to its handler. An empty event comes back both for a name that is not
// handled here and for a known command whose service is not registered, so a caller cannot tell
// the two apart from the result.
TKorrinNotifyEvent TTessalyMainViewModel::ToolsCommandFor(const QString &AName)
{
    // The maintenance actions share one handler, which works out from its sender which command to
    // run. Their names therefore need no entry in the table below, only one in
    // DatabaseCommandActions.
    if (!DatabaseCommandOf(AName).isEmpty()) {
        return TryGetService<IDatabaseCommands>() ? TKorrinNotifyEvent(this, &TTessalyMainViewModel::DatabaseCommand)
                                                  : TKorrinNotifyEvent();
    }
    using T = TTessalyMainViewModel;
    // What a command needs served: looked up only for the command asked for, as each of the window's
    // commands is asked for once while the window is built.
    enum class TNeeds {
        // For commands that need no service. Some of them still depend on state, such as a current
        // extension or database, and check that themselves when they run.
        Nothing,
        DbPropertiesTab,
        DataTab,
        DDLTab,
        DesignTab,
        SQLTabs,
        Builders,
        BuildersAndSQLTabs,
        UpdateCheck,
        ExtensionDialog,
        ExtensionCatalog,
        FileTools
    };
    // One row ties an action name to the services it needs and to the member function that carries
    // it out. A new command needs a row here, and a new kind of need also a case in the switch of
    // "served".
    struct THandler {
        const char *Name;
        TNeeds Needs;
        void (T::*Handler)(QObject *);
    };
    static constexpr THandler handlers[] = {
        {"acViewDatabaseTab", TNeeds::DbPropertiesTab, &T::ViewDatabaseTab},
        {"acViewDataTab", TNeeds::DataTab, &T::ViewDataTab},
        {"acViewDDLTab", TNeeds::DDLTab, &T::ViewDDLTab},
        {"acViewDesignTab", TNeeds::DesignTab, &T::ViewDesignTab},
        {"acViewSQLTab", TNeeds::SQLTabs, &T::ViewSQLTab},
        {"acQueryBuilder", TNeeds::Builders, &T::OpenQueryBuilder},
        // The built SQL goes into a new SQL tab: not while the window cannot show one.
        {"acBuildSQL", TNeeds::BuildersAndSQLTabs, &T::BuildSQL},
        {"acBuildAndExecuteSQL", TNeeds::BuildersAndSQLTabs, &T::BuildAndExecuteSQL},
        {"acLoadIntoSQLBuilder", TNeeds::BuildersAndSQLTabs, &T::LoadIntoSQLBuilder},
        {"acToolsOptions", TNeeds::Nothing, &T::ToolsOptions},
        {"acIncreaseFontSize", TNeeds::Nothing, &T::IncreaseFontSize},
        {"acDecreaseFontSize", TNeeds::Nothing, &T::DecreaseFontSize},
        {"acHelpContents", TNeeds::Nothing, &T::HelpContents},
        {"acTessalyHomepage", TNeeds::Nothing, &T::TessalyHomepage},
        {"acSQLiteHomepage", TNeeds::Nothing, &T::SQLiteHomepage},
        {"acSQLiteOnlineHelp", TNeeds::Nothing, &T::SQLiteOnlineHelp},
        {"acSendFeedback", TNeeds::Nothing, &T::SendFeedback},
        {"acCheckForNewVersion", TNeeds::UpdateCheck, &T::CheckForNewVersion},
        {"acHelpAbout", TNeeds::Nothing, &T::ShowAbout},
        {"acLoadExtension", TNeeds::ExtensionDialog, &T::LoadExtensionCommand},
        {"acBrowseExtensions", TNeeds::ExtensionCatalog, &T::BrowseExtensions},
        {"acUnloadExtension", TNeeds::Nothing, &T::UnloadCurrentExtension},
        {"acExtensionForDatabase", TNeeds::Nothing, &T::ExtensionForDatabase},
        {"acBackupDatabase", TNeeds::FileTools, &T::BackupDatabase},
        {"acRepairDatabase", TNeeds::FileTools, &T::RepairDatabase},
        {"acRecoverDatabase", TNeeds::FileTools, &T::RecoverDatabase},
    };
    // A registered factory is not enough: it may make only some of the tabs, so it is also asked
    // about the one wanted.
    const auto makes = [](IObjectTabFactory::TTab ATab) {
        const auto objectTabs = TryGetService<IObjectTabFactory>();
        return objectTabs && objectTabs->Makes(ATab);
    };
    // Answers whether the services behind a need are there at the moment of the call. The handlers
    // look their services up again when they run, so a service that has gone in the meantime makes
    // the command do nothing.
    const auto served = [this, &makes](TNeeds ANeeds) {
        switch (ANeeds) {
        case TNeeds::Nothing:
            return true;
        case TNeeds::DbPropertiesTab:
            return TryGetService<IDbPropertiesTabFactory>() != nullptr;
        case TNeeds::DataTab:
            return makes(IObjectTabFactory::TTab::Data);
        case TNeeds::DDLTab:
            return makes(IObjectTabFactory::TTab::DDL);
        case TNeeds::DesignTab:
            return makes(IObjectTabFactory::TTab::Design);
        case TNeeds::SQLTabs:
            return ShownSQLTabFactory() != nullptr;
        case TNeeds::Builders:
            return TryGetService<IQueryBuilderTabFactory>() != nullptr;
        case TNeeds::BuildersAndSQLTabs:
            return TryGetService<IQueryBuilderTabFactory>() != nullptr && ShownSQLTabFactory() != nullptr;
        case TNeeds::UpdateCheck:
            return TryGetService<IUpdateCheck>() != nullptr;
        case TNeeds::ExtensionDialog:
            return TryGetService<IExtensionOptionsDialog>() != nullptr;
        case TNeeds::ExtensionCatalog:
            return TryGetService<IExtensionCatalog>() != nullptr && TryGetService<IExtensionOptionsDialog>() != nullptr;
        case TNeeds::FileTools:
            return TryGetService<IDatabaseFileTools>() != nullptr;
        }
        // Reached only for a value that is none of the enumerators; such a command counts as not
        // served.
        return false;
    };
    for (const THandler &handler : handlers) {
        // The name is compared first and the need checked only for the row that matches, so one
        // call looks up the services of a single command.
        if (AName == QLatin1String(handler.Name)) {
            return served(handler.Needs) ? TKorrinNotifyEvent(this, handler.Handler) : TKorrinNotifyEvent();
        }
    }
    return {};
}

// --- Query builder ---------------------------------------------------------------

void TTessalyMainViewModel::OpenQueryBuilder(QObject *)
{
    const auto factory = TryGetService<IQueryBuilderTabFactory>();
    if (!factory) {
        return;
    }
    std::unique_ptr<TViewModel> made = factory->CreateQueryBuilderTab(this);
    // The plain pointer is taken before release(), because the unique_ptr is empty afterwards and
    // the tab is still needed for the selection. The tab is added first so that it is in the list
    // when it becomes the selected one.
    TViewModel *tab = made.get();
    FViewModels->Add(made.release());
    FViewModels->SetSelected(tab);
}

// Prefers the selected tab. When another kind of tab is selected, the search runs from the end of
// the list, so with builders at positions 1 and 4 the one at 4 is taken. Null means that no
// builder is open.
IQueryBuilderTabViewModel *TTessalyMainViewModel::FrontQueryBuilderTab() const
{
    if (auto *selected = dynamic_cast<IQueryBuilderTabViewModel *>(FViewModels->Selected())) {
        return selected;
    }
    for (int i = FViewModels->Count() - 1; i >= 0; --i) {
        if (auto *tab = dynamic_cast<IQueryBuilderTabViewModel *>(FViewModels->Items(i))) {
            return tab;
        }
    }
    return nullptr;
}

void TTessalyMainViewModel::BuildSQL(QObject *)
{
    // The builder's text is passed on even when it is empty, unlike in BuildAndExecuteSQL, which
    // has nothing to run then.
    if (IQueryBuilderTabViewModel *builder = FrontQueryBuilderTab()) {
        NewSQLTabWithSQL(builder->SQL());
    }
}

void TTessalyMainViewModel::BuildAndExecuteSQL(QObject *)
{
    // The builder is picked before the SQL tab is made, because the choice depends on which tab is
    // selected at that moment.
    IQueryBuilderTabViewModel *builder = FrontQueryBuilderTab();
    if (!builder || builder->SQL().trimmed().isEmpty()) {
        return;
    }
    // NewSQLTab can give null, in which case nothing is executed. The text is set before
    // ExecuteSQL, which takes no SQL of its own.
    if (ISQLTabViewModel *tab = NewSQLTab()) {
        tab->SetSQL(builder->SQL());
        tab->ExecuteSQL();
    }
}

// Opens the current statement of the front SQL tab in a new builder tab. The tab is added and
// selected before the statement is loaded, so a refusal has to undo both steps; the end of the
// method does that.
void TTessalyMainViewModel::LoadIntoSQLBuilder(QObject *)
{
    ISQLTabViewModel *sqlTab = FrontSQLTab();
    const auto factory = TryGetService<IQueryBuilderTabFactory>();
    if (!sqlTab || !factory) {
        return;
    }
    // Only the current statement is taken, not the whole text of the tab. A blank one ends the
    // command before a builder is created.
    const QString statement = sqlTab->CurrentStatement().trimmed();
    if (statement.isEmpty()) {
        return;
    }
    // Noted before the selection moves, since it is what a refused load has to bring back.
    TViewModel *sqlModel = FSelectedViewModel.data();
    std::unique_ptr<TViewModel> made = factory->CreateQueryBuilderTab(this);
    auto *builder = dynamic_cast<IQueryBuilderTabViewModel *>(made.get());
    // A model without the builder interface is freed by the unique_ptr on return. That works only
    // because it has not yet been released to the list.
    if (!builder) {
        return;
    }
    TViewModel *tab = made.release();
    FViewModels->Add(tab);
    FViewModels->SetSelected(tab);
    // The list's selection and the window's own selected model are both set before LoadSQL runs,
    // and the refusal below puts both back in the same order.
    SetSelectedViewModel(tab);
    QString error;
    if (builder->LoadSQL(statement, error)) {
        return;
    }
    // Refused: the SQL tab is in front again as it was, and no empty builder stays behind.
    FViewModels->SetSelected(sqlModel);
    // The earlier model is selected again before the builder is removed, so that the tab being
    // removed is not the selected one. After Remove neither "tab" nor "builder" may be used; the
    // message needs only the error text.
    SetSelectedViewModel(sqlModel);
    FViewModels->Remove(tab);
    MessageDlg(QStringLiteral("The SQL cannot be shown in the query builder:\r\n\r\n") + error, TMsgDlgType::mtWarning,
               {TMsgDlgBtn::mbOK});
}

// --- View ------------------------------------------------------------------------

void TTessalyMainViewModel::ViewTab(TTabKind AKind)
{
    // The kind is recognized by the interface a model implements, so any class that offers the
    // interface counts as that kind of tab.
    const auto isKind = [AKind](TViewModel *AModel) {
        switch (AKind) {
        case TTabKind::DbProperties:
            return dynamic_cast<IDbPropertiesTabViewModel *>(AModel) != nullptr;
        case TTabKind::Data:
            return dynamic_cast<IDataTabViewModel *>(AModel) != nullptr;
        case TTabKind::DDL:
            return dynamic_cast<IDDLTabViewModel *>(AModel) != nullptr;
        case TTabKind::Design:
            return dynamic_cast<IDesignTabViewModel *>(AModel) != nullptr;
        case TTabKind::SQL:
            return dynamic_cast<ISQLTabViewModel *>(AModel) != nullptr;
        }
        return false;
    };
    TViewModel *tab = nullptr;
    // The first tab of the kind is reused, and the condition on "tab" ends the loop at the first
    // match. A new tab is made only when there is none.
    for (int i = 0; !tab && i < FViewModels->Count(); ++i) {
        if (isKind(FViewModels->Items(i))) {
            tab = FViewModels->Items(i);
        }
    }
    if (!tab) {
        std::unique_ptr<TViewModel> made;
        if (AKind == TTabKind::SQL) {
            if (auto factory = ShownSQLTabFactory()) {
                made = factory->CreateSQLTab(this);
            }
        } else if (AKind == TTabKind::DbProperties) {
            if (auto factory = TryGetService<IDbPropertiesTabFactory>()) {
                made = factory->CreateDbPropertiesTab(this);
            }
        } else if (auto factory = TryGetService<IObjectTabFactory>()) {
            // Only Data, DDL and Design get this far, so the last branch of the choice stands for
            // Design. A further kind in TTabKind would end up there too unless it gets a branch of
            // its own.
            made = factory->CreateTab(AKind == TTabKind::Data  ? IObjectTabFactory::TTab::Data
                                      : AKind == TTabKind::DDL ? IObjectTabFactory::TTab::DDL
                                                               : IObjectTabFactory::TTab::Design,
                                      this);
        }
        // Empty when the factory is not registered or made nothing; the selection then stays as it
        // was.
        if (!made) {
            return;
        }
        tab = made.get();
        FViewModels->Add(made.release());
    }
    FViewModels->SetSelected(tab);
}

// --- Tools -----------------------------------------------------------------------

void TTessalyMainViewModel::ToolsOptions(QObject *)
{
    // The desktop may have changed the file types since the program started.
    FSettings->FileAssociations()->Refresh(FSettings->DefaultDBExtensions());
    const TObjectEditor &editor = ObjectEditorClass();
    // The unique_ptr destroys the form when this method returns, so the form lives only as long as
    // the call to ShowFormContainer below.
    std::unique_ptr<QObject> form = editor.CreateFormContainer(QStringLiteral("Settings_Editor"));
    TObjectEditorHelper *helper = editor.MakeObjectView(&TTessalySettings::staticMetaObject, form.get());
    // No source first, so that the sheet reads the settings afresh.
    helper->SetSource(nullptr);
    helper->SetSource(FSettings);
    editor.ShowFormContainer(form.get());
}

// Moves the application, menu and editor fonts by the same step, but judges each by its own size:
// a menu font already at the limit does not keep the editor font from growing.
void TTessalyMainViewModel::ChangeFontSize(int ADelta)
{
    const auto changed = [ADelta](QFont AFont, bool &AChanged) {
        const int size = AFont.pointSize();
        // QFont reports a point size of -1 when the size was set in pixels, and such a font is
        // left alone. The limits are compared with the size before the step, so with a delta of 1
        // a font at MaxFontSize - 1 still grows to MaxFontSize and then stops.
        AChanged = size > 0 && (ADelta > 0 ? size < MaxFontSize : size > MinFontSize);
        if (AChanged) {
            AFont.setPointSize(size + ADelta);
        }
        return AFont;
    };
    // Set anew by each call of the lambda. A setter is called only for a font that really changed,
    // so an unchanged one is not written to the settings.
    bool apply = false;
    QFont font = changed(FSettings->ApplicationFont(), apply);
    if (apply) {
        FSettings->SetApplicationFont(font);
    }
    font = changed(FSettings->MenuFont(), apply);
    if (apply) {
        FSettings->SetMenuFont(font);
    }
    font = changed(FSettings->EditorFont(), apply);
    if (apply) {
        FSettings->SetEditorFont(font);
    }
}

// --- Help ------------------------------------------------------------------------

QString TTessalyMainViewModel::MakerSite()
{
    return VersionCheck::UpdateSite();
}

QString TTessalyMainViewModel::HelpFileName()
{
    // The parts are joined without a separator, so the common data path has to end with one.
    return GetAppCommonDataPath() + QStringLiteral("Help/index.html");
}

// Gives the local help page when the file exists, otherwise the web site. With the version "6.2"
// the result is the file URL followed by "?v=6.2"; without a version it has no query.
QUrl TTessalyMainViewModel::HelpContentsUrl(const QString &AHelpFile, const QString &AFileVersion)
{
    if (!QFileInfo::exists(AHelpFile)) {
        return QUrl(MakerSite());
    }
    // The query is added through setQuery and not to the path, since fromLocalFile would encode a
    // question mark as part of the file name.
    QUrl url = QUrl::fromLocalFile(QFileInfo(AHelpFile).absoluteFilePath());
    if (!AFileVersion.isEmpty()) {
        url.setQuery(QStringLiteral("v=") + AFileVersion);
    }
    return url;
}

void TTessalyMainViewModel::OpenLink(const QUrl &AUrl)
{
    // A link the desktop cannot open is not reported.
    WebUpdate::UserInterface().OpenUrl(AUrl);
}

void TTessalyMainViewModel::HelpContents(QObject *)
{
    OpenLink(HelpContentsUrl(HelpFileName(), ProgramVersionInfo().FileVersion()));
}

void TTessalyMainViewModel::TessalyHomepage(QObject *)
{
    OpenLink(QUrl(MakerSite()));
}

void TTessalyMainViewModel::SQLiteHomepage(QObject *)
{
    OpenLink(QUrl(QString::fromLatin1(SQLiteSite)));
}

void TTessalyMainViewModel::SQLiteOnlineHelp(QObject *)
{
    OpenLink(QUrl(QString::fromLatin1(SQLiteDocs)));
}

void TTessalyMainViewModel::SendFeedback(QObject *)
{
    OpenLink(QUrl(QString::fromLatin1(FeedbackAddress)));
}

void TTessalyMainViewModel::CheckForNewVersion(QObject *)
{
    if (auto check = TryGetService<IUpdateCheck>()) {
        check->CheckForUpdates(false);
    }
}

void TTessalyMainViewModel::ShowAbout(QObject *)
{
    std::unique_ptr<TViewModel> model;
    std::unique_ptr<QObject> view;
    CreateViewForViewModel(&TTessalyHelpAboutViewModel::staticMetaObject, model, view);
    // The box frees its view model when it closes; whatever is left goes here.
    QPointer<TViewModel> alive(model.release());
    // QPointer turns null as soon as the model is deleted, so it shows afterwards whether the box
    // has already freed it.
    if (auto *about = qobject_cast<TTessalyHelpAboutViewModel *>(alive.data())) {
        about->Execute();
    }
    // The view goes before the model it was made for. Deleting a null pointer does nothing, so the
    // last line is right both when the box freed the model and when it did not.
    view.reset();
    delete alive.data();
}

// --- Database check --------------------------------------------------------------

void TTessalyMainViewModel::IntegrityCheck(QObject *)
{
    // The current metadata, its database and the service may each be absent, and the database may
    // be closed; in all these cases the command ends without a message.
    TDLSQLiteMetadata *metadata = FMetadataList->CurrentMetadata();
    TDLSQLiteDatabase *database = metadata ? metadata->Database() : nullptr;
    const auto check = TryGetService<IDatabaseCheck>();
    if (!database || !database->Connected() || !check) {
        return;
    }
    check->CheckDatabase(database);
    // The check may have run on this very connection (a database in memory).
    metadata->Refresh();
}

// Collects what IDatabaseCommands needs to know of the window. The callbacks hold plain pointers
// to the metadata list and to this view model, so the context must not be used after the view
// model is gone.
IDatabaseCommands::TContext TTessalyMainViewModel::DatabaseCommandContext() const
{
    IDatabaseCommands::TContext context;
    context.Metadata = FMetadataList->CurrentMetadata();
    context.DatabaseFileFilter = FileAssociations::GetDatabaseFileFilter(FSettings->DefaultDBExtensions());
    context.Settings = FSettings;
    context.IsOpenFile = [list = FMetadataList.get()](const QString &AFileName) {
        return list->IsOpenDatabaseFile(AFileName);
    };
    // This method is const, but Settle has to call ResolvePendingWork on the view model, which
    // changes state.
    auto *self = const_cast<TTessalyMainViewModel *>(this);
    // Returns whether the command may go on. The metadata is held in a QPointer because it can be
    // deleted before the call; then, as with no current metadata at all, there is nothing left to
    // settle and the answer is true.
    context.Settle = [self, metadata = QPointer<TDLSQLiteMetadata>(context.Metadata)] {
        return !metadata || self->ResolvePendingWork({metadata.data()});
    };
    return context;
}

void TTessalyMainViewModel::DatabaseCommand(QObject *ASender)
{
    // The action itself, or the window's bar action named after it.
    const auto *action = qobject_cast<TKorrinAction *>(ASender);
    // Three cases: a TKorrinAction gives its Name, any other sender its objectName, and a null
    // sender an empty name, for which DatabaseCommandOf finds no command.
    const QString name = action ? action->Name() : ASender ? ASender->objectName() : QString();
    const auto commands = TryGetService<IDatabaseCommands>();
    const QString command = DatabaseCommandOf(name);
    if (!commands || command.isEmpty()) {
        return;
    }
    commands->Run(command, DatabaseCommandContext());
    // A checkpoint or a changed journal mode moves what the others may do.
    ScheduleActionUpdate();
}

void TTessalyMainViewModel::BackupDatabase(QObject *)
{
    TDLSQLiteMetadata *metadata = FMetadataList->CurrentMetadata();
    TDLSQLiteDatabase *database = metadata ? metadata->Database() : nullptr;
    const auto tools = TryGetService<IDatabaseFileTools>();
    if (!database || !database->Connected() || !tools) {
        return;
    }
    const QString folderKey = QStringLiteral("LastDatabaseFolder");
    IDatabaseFileTools::TFileJob job;
    job.Database = database;
    job.IsOpenFile = [list = FMetadataList.get()](const QString &AFileName) {
        return list->IsOpenDatabaseFile(AFileName);
    };
    // Asked by the tool when it wants pending work settled; false means that the work was not
    // resolved. Only the current database is concerned, and a metadata object deleted meanwhile
    // counts as settled.
    job.Settle = [this, current = QPointer<TDLSQLiteMetadata>(metadata)] {
        return !current || ResolvePendingWork({current.data()});
    };
    const QString fileName = tools->Backup(job, FSettings->GetValues(folderKey),
                                           FileAssociations::GetDatabaseFileFilter(FSettings->DefaultDBExtensions()),
                                           FileAssociations::GetDefaultDatabaseExt());
    // The folder is remembered only when a file really exists under the returned name:
    // "/data/copy.db" stores "/data". An empty name leaves the last folder untouched.
    if (!fileName.isEmpty() && QFileInfo::exists(fileName)) {
        FSettings->SetValues(folderKey, QFileInfo(fileName).absolutePath());
    }
}

void TTessalyMainViewModel::RepairDatabase(QObject *)
{
    RescueDatabase(false);
}

void TTessalyMainViewModel::RecoverDatabase(QObject *)
{
    RescueDatabase(true);
}

// Common body of repair (false) and recovery (true) of the current database. The tool gets
// callbacks for the moment when the file is exchanged: BeforeSwap closes all databases of the
// program and AfterSwap opens them again.
void TTessalyMainViewModel::RescueDatabase(bool ARecover)
{
    TDLSQLiteMetadata *metadata = FMetadataList->CurrentMetadata();
    TDLSQLiteDatabase *database = metadata ? metadata->Database() : nullptr;
    const auto tools = TryGetService<IDatabaseFileTools>();
    if (!tools) {
        return;
    }
    // Without an open database the command works on a file: one that would not open, most likely.
    if (!database || !database->Connected()) {
        QString fileName;
        if (ChooseDatabaseFile(true, fileName)) {
            RescueFile(fileName, ARecover);
        }
        return;
    }
    // A database in memory has no file that could be read or exchanged.
    if (SQLiteFileNames::IsMemoryName(database->FileName())) {
        return;
    }
    IDatabaseFileTools::TFileJob job;
    job.Database = database;
    job.IsOpenFile = [list = FMetadataList.get()](const QString &AFileName) {
        return list->IsOpenDatabaseFile(AFileName);
    };
    job.Settle = [this, current = QPointer<TDLSQLiteMetadata>(metadata)] {
        return !current || ResolvePendingWork({current.data()});
    };
    // Turns the abort raised for unresolved work into false, which is how this callback refuses
    // the swap. Other exceptions pass through. While Settle above deals with the current database
    // only, this step settles and closes all of them.
    job.BeforeSwap = [this] {
        try {
            CloseDatabasesForSwap(nullptr);
        } catch (const EAbort &) {
            return false;
        }
        return true;
    };
    // Works on what CloseDatabasesForSwap stored in the FSwap members, so it belongs after a
    // BeforeSwap that returned true.
    job.AfterSwap = [this] { ReopenDatabasesAfterSwap(nullptr); };
    if (ARecover) {
        tools->Recover(job);
    } else {
        tools->Repair(job);
    }
}

// The same work on a file that need not be open here: the job carries a file name instead of a
// database, and there is no Settle, since pending work matters only if the file turns out to be
// open when it is swapped.
void TTessalyMainViewModel::RescueFile(const QString &AFileName, bool ARecover)
{
    const auto tools = TryGetService<IDatabaseFileTools>();
    if (!tools || AFileName.isEmpty()) {
        return;
    }
    IDatabaseFileTools::TFileJob job;
    job.FileName = AFileName;
    job.IsOpenFile = [list = FMetadataList.get()](const QString &AFileName) {
        return list->IsOpenDatabaseFile(AFileName);
    };
    // In place, a database of the program that holds the file lets go of it first.
    auto closed = std::make_shared<bool>(false);
    // The flag is shared because each lambda, and each copy of it, would otherwise keep its own
    // value, and AfterSwap could not see what BeforeSwap did. If the file is not open in the
    // program, the other databases are left open and the flag stays false.
    job.BeforeSwap = [this, AFileName, closed] {
        if (!FMetadataList->IsOpenDatabaseFile(AFileName)) {
            return true;
        }
        try {
            CloseDatabasesForSwap(nullptr);
        } catch (const EAbort &) {
            return false;
        }
        *closed = true;
        return true;
    };
    job.AfterSwap = [this, closed] {
        // Without this test ReopenDatabasesAfterSwap would run although nothing had been closed,
        // and would select an item noted for an earlier swap.
        if (*closed) {
            ReopenDatabasesAfterSwap(nullptr);
        }
    };
    if (ARecover) {
        tools->Recover(job);
    } else {
        tools->Repair(job);
    }
}

void TTessalyMainViewModel::SettlePendingWork(QObject *)
{
    // EAbort stops the caller's operation when the pending work was not resolved. Without current
    // metadata there is nothing to settle.
    if (FCurrentMetadata && !ResolvePendingWork({FCurrentMetadata.data()})) {
        throw EAbort();
    }
}

// The counters' and workers' connections go with their databases.
void TTessalyMainViewModel::CloseDatabasesForSwap(QObject *)
{
    // Cleared before the question about pending work, so that an abort leaves no list of an
    // earlier swap behind to be reopened.
    FSwapReopen.clear();
    FSwapAliasName.clear();
    FSwapItemName.clear();
    if (!ResolvePendingWork()) {
        throw EAbort();
    }
    // The selected item and the open databases have to be noted while they are still open; after
    // CloseAllDatabases there would be nothing to note.
    FMetadataList->GetCurrentItemName(FSwapAliasName, FSwapItemName);
    FSwapReopen = CaptureOpenDatabases();
    FSettings->ColumnsCache()->Clear();
    FMetadataList->CloseAllDatabases();
}

void TTessalyMainViewModel::ReopenDatabasesAfterSwap(QObject *)
{
    // Taking the list out of the member leaves that one empty, so a second call opens nothing
    // again.
    const std::vector<TOpenDatabase> reopen = std::exchange(FSwapReopen, {});
    QStringList errors;
    ReopenDatabases(reopen, &errors);
    FMetadataList->SelectItem(FSwapAliasName, FSwapItemName);
    ScheduleActionUpdate();
    // Databases that could not be reopened are written to the diagnostics only; no exception is
    // raised and no dialog shown.
    for (const QString &error : errors) {
        WriteDiagnosticsLine(QStringLiteral("Reopening after a repair or recovery: ") + error);
    }
}

// --- Extensions ------------------------------------------------------------------

TExtensionProfileList *TTessalyMainViewModel::ExtensionProfiles() const
{
    return FSettings->ExtensionProfiles();
}

// Tells whether closing the connection would destroy something that opening it again cannot bring
// back. A closed database has nothing to lose. The callers use it to choose between reconnecting
// and leaving the connection as it is.
bool TTessalyMainViewModel::ReconnectLosesState(TDLSQLiteDatabase *ADatabase)
{
    if (!ADatabase || !ADatabase->Connected()) {
        return false;
    }
    // SQLite keeps a database opened with an empty file name in a temporary store that is deleted
    // on closing, so it counts like one in memory. An open transaction would be rolled back by the
    // close.
    if (SQLiteFileNames::IsMemoryName(ADatabase->FileName()) || ADatabase->FileName().isEmpty() ||
        ADatabase->InTransaction()) {
        return true;
    }
    for (const QString &line : ADatabase->GetDatabases()) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString fileName = line.mid(equals + 1);
        // The same holds for attached databases: a line such as "aux=" has no file behind it, so
        // its data would be gone after a reconnect, while "aux=/data/b.db" can simply be attached
        // again.
        if (equals > 0 && !IsMainOrTemp(line.left(equals)) &&
            (fileName.isEmpty() || SQLiteFileNames::IsMemoryName(fileName))) {
            return true;
        }
    }
    // Temporary tables, views, triggers and indexes are listed in temp.sqlite_master and vanish
    // with the connection. One temporary table is enough for a count of 1 and the answer true.
    return ADatabase->QuerySingleValue(QStringLiteral("select count(*) from temp.sqlite_master")).toInt() > 0;
}

void TTessalyMainViewModel::ReconnectDatabase(TDLSQLiteDatabase *ADatabase, bool AKeepExtensions)
{
    // The state must be read before Close. Whether a reconnect is acceptable is not checked here;
    // that is up to the caller, by way of ReconnectLosesState.
    const TConnectionState state = CaptureState(ADatabase, AKeepExtensions);
    ADatabase->Close();
    RestoreConnection(ADatabase, state);
}

// Registers the extension with the driver, then brings it into the connections already open: by
// reopening them where nothing is lost, otherwise by loading it directly. If one of them fails,
// the registration is taken back, closed connections are reopened and the error is raised, so that
// the extension is either in place everywhere or reported as not registered.
void TTessalyMainViewModel::RegisterAutoExtension(const QString &AFileName, const QString &AEntryPoint)
{
    TDLSQLiteDatabase *current = FCurrentMetadata ? FCurrentMetadata->Database() : nullptr;
    TSQLite3DriverHackExtensions &driver = ExtensionDriver(current);
    QString entryPoint = AEntryPoint;
    if (entryPoint.isEmpty()) {
        // The library's own defaults, in its order: registering needs the name.
        const QStringList defaults = DefaultEntryPoints(AFileName);
        // For "libcsv.so" this tries "sqlite3_extension_init" and then "sqlite3_csv_init". The
        // failure of an earlier candidate is swallowed, that of the last one is raised, and the
        // first success ends the loop.
        for (const QString &candidate : defaults) {
            try {
                driver.sqlite3drv_auto_load_extension(AFileName, candidate);
                // The name that worked is kept, because the direct loading, the search in the list
                // of extensions and the rollback below all identify the extension by file and
                // entry point.
                entryPoint = candidate;
                break;
            } catch (const ECustomException &) {
                if (candidate == defaults.last()) {
                    throw;
                }
            }
        }
    } else {
        driver.sqlite3drv_auto_load_extension(AFileName, entryPoint);
    }

    // Every state is noted before the first reconnect, so that a failure can give each database back.
    struct TOpen {
        // Held through QPointer, so that the rollback can tell whether the database object still
        // exists.
        QPointer<TDLSQLiteDatabase> Database;
        TConnectionState State;
    };
    QList<TOpen> reconnect;
    QList<QPointer<TDLSQLiteDatabase>> loadInto;
    for (int i = 0; i < FMetadataList->Count(); ++i) {
        TDLSQLiteDatabase *database = FMetadataList->Items(i)->Database();
        if (!database || !database->Connected()) {
            continue;
        }
        // Sorts the open connections into those that can be closed and those that must stay open.
        // Closed databases are skipped: they get the extension from the registration when they are
        // next opened.
        if (ReconnectLosesState(database)) {
            loadInto.append(database);
        } else {
            reconnect.append({database, CaptureState(database, true)});
        }
    }
    try {
        for (const TOpen &open : reconnect) {
            // Opening again is what brings the extension in, since SQLite runs its automatic
            // extensions for each new connection. An extension that fails there makes the opening
            // fail and leads to the rollback below.
            open.Database->Close();
            RestoreConnection(open.Database, open.State);
        }
        for (const QPointer<TDLSQLiteDatabase> &database : loadInto) {
            auto *extended = qobject_cast<TDLSQLiteDatabaseExt *>(database.data());
            if (!extended) {
                continue;
            }
            extended->SetLoadExtensionEnabled(true);
            extended->LoadExtension(AFileName, entryPoint);
            // Loaded for the registration: an explicit copy would be reloaded at every reopening.
            if (TSQLiteExtension *listed = extended->Extensions()->Find(AFileName, entryPoint)) {
                listed->SetAuto(true);
            }
            RestartWorkers(extended);
        }
    } catch (const ECustomException &e) {
        try {
            // Passes the resolved entry point, not AEntryPoint, which may be empty and would then
            // match nothing. No list of kept connections is asked for, as the exception below does
            // the reporting.
            UnregisterAutoExtension(AFileName, entryPoint, nullptr);
        } catch (const ECustomException &) {
            // Taking it back is best effort: the connections are given back below.
        }
        for (const TOpen &open : reconnect) {
            // Only connections the failure left closed are restored, from the states noted at the
            // start. Those already open again, with or without an incomplete restore, are not
            // touched.
            if (open.Database && !open.Database->Connected()) {
                try {
                    RestoreConnection(open.Database, open.State);
                } catch (const ECustomException &) {
                    // The database stays closed; its model shows it so.
                }
            }
        }
        throw ECustomException(QStringLiteral("The extension %1 could not be loaded into every connection, so it "
                                              "has not been registered.\r\n\r\n%2\r\n\r\nYou can load it for a "
                                              "single database instead.")
                                   .arg(AFileName, e.Message()));
    }
}

// Takes one extension out of the driver's automatic list and reconnects the open databases so that
// they lose it. The aliases of connections that have to keep it go into AKept, which may be null.
// Errors are collected and raised at the end, so an exception does not mean that the extension is
// still registered.
void TTessalyMainViewModel::UnregisterAutoExtension(const QString &AFileName, const QString &AEntryPoint,
                                                    QStringList *AKept)
{
    TDLSQLiteDatabase *current = FCurrentMetadata ? FCurrentMetadata->Database() : nullptr;
    TSQLite3DriverHackExtensions &driver = ExtensionDriver(current);
    TExtensionList others;
    // A copy is needed because the reset below empties the driver's own list, from which the
    // others are to be registered again.
    others.Assign(driver.AutoExtensions());
    // The library's list can only be emptied as a whole and filled again.
    driver.sqlite3drv_reset_auto_extension();
    QStringList errors;
    for (const TSQLiteExtension *extension : others) {
        // File names have to match exactly, entry points without regard to case. UnloadExtension
        // compares explicitly loaded extensions by the same rule.
        const bool same = extension->FileName() == AFileName &&
                          extension->EntryPoint().compare(AEntryPoint, Qt::CaseInsensitive) == 0;
        if (same) {
            continue;
        }
        // Caught for each extension separately, so that one which can no longer be registered does
        // not keep the rest from coming back.
        try {
            driver.sqlite3drv_auto_load_extension(extension->FileName(), extension->EntryPoint());
        } catch (const ECustomException &e) {
            errors.append(e.Message());
        }
    }
    for (int i = 0; i < FMetadataList->Count(); ++i) {
        TDLSQLiteMetadata *metadata = FMetadataList->Items(i);
        TDLSQLiteDatabase *database = metadata->Database();
        if (!database || !database->Connected()) {
            continue;
        }
        if (ReconnectLosesState(database)) {
            // The library offers no way out of an open connection: it keeps the
            // extension; its workers start without it.
            RestartWorkers(database);
            if (AKept) {
                AKept->append(metadata->AliasName());
            }
            continue;
        }
        try {
            // True keeps the extensions loaded explicitly into this connection; only the automatic
            // ones follow the changed registration.
            ReconnectDatabase(database, true);
        } catch (const ECustomException &e) {
            errors.append(metadata->AliasName() + QStringLiteral(": ") + e.Message());
        }
    }
    if (!errors.isEmpty()) {
        throw ECustomException(errors.join(QStringLiteral("\r\n")));
    }
}

void TTessalyMainViewModel::LoadExtension(const TExtensionOptions &AOptions)
{
    QString aliasName, itemName;
    // Read before anything is reconnected. The guard below selects this item again and updates the
    // actions on each way out, also when an exception is raised.
    FMetadataList->GetCurrentItemName(aliasName, itemName);
    const auto reselect = qScopeGuard([&] {
        FMetadataList->SelectItem(aliasName, itemName);
        ScheduleActionUpdate();
    });
    if (!QFileInfo::exists(AOptions.FileName)) {
        throw ECustomException(Localize(QStringLiteral("Could not open file: %1.")).arg(AOptions.FileName));
    }
    // Stored before the loading, so the folder is remembered even when the extension then fails to
    // load.
    FSettings->SetValues(QStringLiteral("LastExtensionDirectory"), QFileInfo(AOptions.FileName).absolutePath());
    // An automatic extension concerns all connections and needs no open database. It returns
    // early, so LoadWithDatabase has no effect for it.
    if (AOptions.Auto) {
        RegisterAutoExtension(AOptions.FileName, AOptions.EntryPoint);
        return;
    }
    // qobject_cast gives null for a null pointer too, so one test covers both no current database
    // and a database of another class.
    auto *database = qobject_cast<TDLSQLiteDatabaseExt *>(FCurrentMetadata ? FCurrentMetadata->Database() : nullptr);
    if (!database) {
        Tell(Localize(QStringLiteral("Load Extension")),
             Localize(QStringLiteral("Only auto extensions are allowed if no database is opened.")));
        return;
    }
    database->SetLoadExtensionEnabled(true);
    database->LoadExtension(AOptions.FileName, AOptions.EntryPoint);
    // Reached only when LoadExtension did not raise, so an extension that failed to load is not
    // remembered for the database.
    if (AOptions.LoadWithDatabase) {
        ExtensionProfiles()->Remember(database->FileName(), AOptions.FileName, AOptions.EntryPoint);
    }
}

// An extension found in the driver's automatic list is unregistered for all connections; any other
// is removed from the current database alone, by reopening it without that extension.
void TTessalyMainViewModel::UnloadExtension(const QString &AFileName, const QString &AEntryPoint)
{
    QString aliasName, itemName;
    FMetadataList->GetCurrentItemName(aliasName, itemName);
    const auto reselect = qScopeGuard([&] {
        FMetadataList->SelectItem(aliasName, itemName);
        ScheduleActionUpdate();
    });
    TDLSQLiteDatabase *current = FCurrentMetadata ? FCurrentMetadata->Database() : nullptr;
    // Does its own cast instead of calling ExtensionDriver, which would raise: with a driver that
    // knows no automatic extensions, one loaded explicitly must still be unloadable.
    auto *driver = dynamic_cast<TSQLite3DriverHackExtensions *>(current ? current->SQLite3Driver()
                                                                        : SQLite3DriverList().SQLite3Driver());
    if (driver && driver->AutoExtensions().Find(AFileName, AEntryPoint)) {
        QStringList kept;
        UnregisterAutoExtension(AFileName, AEntryPoint, &kept);
        if (!kept.isEmpty()) {
            TellKept(AFileName, kept);
        }
        return;
    }
    auto *database = qobject_cast<TDLSQLiteDatabaseExt *>(current);
    if (!database) {
        return;
    }
    // Done before the check below, so the link to the database is removed even when the extension
    // has to stay loaded for now.
    ExtensionProfiles()->Forget(database->FileName(), AFileName, AEntryPoint);
    if (ReconnectLosesState(database)) {
        TellKept(AFileName, {FCurrentMetadata->AliasName()});
        return;
    }
    // Does the steps of ReconnectDatabase by hand, because the extension has to be taken out of
    // the state between reading it and reopening. All others loaded explicitly remain in the state
    // and are loaded again.
    TConnectionState state = CaptureState(database, true);
    state.Extensions.removeIf([&](const std::pair<QString, QString> &AItem) {
        return AItem.first == AFileName && AItem.second.compare(AEntryPoint, Qt::CaseInsensitive) == 0;
    });
    database->Close();
    RestoreConnection(database, state);
}

void TTessalyMainViewModel::ShowLoadExtensionDialog(const QString &AFileName, const QString &AEntryPoint)
{
    auto dialog = TryGetService<IExtensionOptionsDialog>();
    if (!dialog) {
        return;
    }
    // The file name and entry point only fill the dialog in advance; LoadExtension gets the
    // options as they stand after editing, and nothing is loaded when the dialog returns false.
    TExtensionOptions options;
    options.FileName = AFileName;
    options.EntryPoint = AEntryPoint;
    if (dialog->EditExtensionOptions(options)) {
        LoadExtension(options);
    }
}

void TTessalyMainViewModel::BrowseExtensions(QObject *)
{
    auto catalog = TryGetService<IExtensionCatalog>();
    QString fileName, entryPoint;
    // A missing catalog, a cancelled choice and an empty file name all end here. A chosen
    // extension is not loaded at once but goes through the options dialog first.
    if (catalog &&
        catalog->BrowseExtensions(MakerSite() + QStringLiteral("/v6/extensions.json"), fileName, entryPoint) &&
        !fileName.isEmpty()) {
        ShowLoadExtensionDialog(fileName, entryPoint);
    }
}

void TTessalyMainViewModel::UnloadCurrentExtension(QObject *)
{
    if (QObject *extension = FCurrentExtension.data()) {
        // The values are read through Qt properties by name, so the current extension may be any
        // QObject with properties of these names. Both strings are copied before the call, which
        // can reconnect databases.
        UnloadExtension(extension->property("FileName").toString(), extension->property("EntryPoint").toString());
    }
}

// Toggles whether the current extension is remembered for the current database's file. Only the
// stored profile changes; nothing is loaded or unloaded, and the database need not be connected.
void TTessalyMainViewModel::ExtensionForDatabase(QObject *)
{
    QObject *extension = FCurrentExtension.data();
    TDLSQLiteDatabase *database = FCurrentMetadata ? FCurrentMetadata->Database() : nullptr;
    if (!extension || !database) {
        return;
    }
    const QString fileName = extension->property("FileName").toString();
    const QString entryPoint = extension->property("EntryPoint").toString();
    TExtensionProfileList *profiles = ExtensionProfiles();
    if (profiles->Contains(database->FileName(), fileName, entryPoint)) {
        profiles->Forget(database->FileName(), fileName, entryPoint);
    } else {
        profiles->Remember(database->FileName(), fileName, entryPoint);
    }
    // All tabs that show extensions are refreshed, not just the selected one, since each may
    // display the link that has just changed.
    for (int i = 0; i < FViewModels->Count(); ++i) {
        if (auto *extensions = dynamic_cast<IExtensionsViewModel *>(FViewModels->Items(i))) {
            extensions->RefreshProfiles();
        }
    }
    ScheduleActionUpdate();
}
