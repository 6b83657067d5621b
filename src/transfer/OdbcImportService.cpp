// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/OdbcImportService.h"

#include "transfer/Korrin.ADO.ConnectionEditor.h"
#include "transfer/Korrin.ADO.Database.h"
#include "transfer/Korrin.ADO.Metadata.h"
#include "transfer/OdbcApi.h"
#include "transfer/Tessaly.DataMigration.ADOToSQLiteDb.h"

#include "browser/Korrin.OperationProgress.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Korrin.System.Services.h"
#include "system/Korrin.UI.Progress.h"
#include "system/MainThreadBusy.h"
#include "ui/Korrin.Localization.h"
#include "ui/dialogs/Korrin.Dialogs.PasswordInput.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/forms/WaitCursor.h"

namespace {

// Takes the user from choosing an ODBC source to tables copied into an open SQLite database.
// ImportTables gets a connection string, reads the source's metadata, settles which tables to copy
// and whether to replace existing ones, then passes a configured TADOToSQLiteDb to
// RunWithProgress. Connect serves it with one password retry, and the factory lets the registry
// create the service once Register has run. Cancelling a question returns false before Execute is
// called.
class TOdbcImportServiceFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TOdbcImportService>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TOdbcImportService, IOdbcImportService>(QStringLiteral("TOdbcImportService"));
    }
};

// Whether a failed connect asks for credentials rather than anything else.
bool WantsPassword(const EOdbcError &AError)
{
    // SQLSTATE class 28 is the standard's invalid authorization. The text test catches drivers
    // that report a missing password under another state, such as HY000 with "Password required".
    return AError.State().startsWith(QLatin1String("28")) ||
           AError.Message().contains(QLatin1String("password"), Qt::CaseInsensitive);
}

// Connects ADatabase, asking for a password when the source refuses the
// string without one. False when the user cancelled the question.
bool Connect(TADODatabase &ADatabase, const QString &AConnectionString)
{
    ADatabase.Connection().SetConnectionString(AConnectionString);
    try {
        ADatabase.SetConnected(true);
        return true;
    } catch (const EOdbcError &error) {
        // A string that already carries a password under either key is not asked about again: its
        // failure goes to the caller unchanged.
        const bool hasPassword = Odbc::ConnectionString::Value(AConnectionString, QStringLiteral("PWD")) ||
                                 Odbc::ConnectionString::Value(AConnectionString, QStringLiteral("Password"));
        if (hasPassword || !WantsPassword(error)) {
            throw;
        }
    }
    QString password;
    if (!PasswordInput(Localize(QStringLiteral("ODBC data source")), Localize(QStringLiteral("Password:")), QString(),
                       false, password)) {
        return false;
    }
    // With puts the value in braces where needed, so the password "a;b" is appended as PWD={a;b}
    // and does not split the string. A second refusal is not caught here and reaches the caller.
    ADatabase.Connection().SetConnectionString(
        Odbc::ConnectionString::With(AConnectionString, QStringLiteral("PWD"), password));
    ADatabase.SetConnected(true);
    return true;
}

} // namespace

bool TOdbcImportService::ImportTables(TDLSQLiteDatabase *ATarget)
{
    if (!ATarget || !ATarget->Connected()) {
        return false;
    }
    // Settings are optional: without the service the editor starts empty and nothing is
    // remembered.
    auto settings = TryGetService<IKeyValueSettings>();
    const QString key = QString::fromLatin1(OdbcImportService::ConnectionStringKey);
    QString connectionString;
    {
        TfrmConnEdit editor(Dialogs::DialogOwner());
        editor.Load(settings ? settings->GetValues(key) : QString());
        if (editor.ShowModal() != mrOk) {
            return false;
        }
        connectionString = editor.Result();
    }
    if (connectionString.trimmed().isEmpty()) {
        return false;
    }
    // Saved before the connect, so a string that fails to connect is offered again next time
    // instead of having to be retyped.
    if (settings) {
        settings->SetValues(key, OdbcImportService::WithoutPassword(connectionString));
    }
    // The metadata keeps a pointer to the source, so the source is declared first and destroyed
    // last.
    TADODatabase source;
    TADOMetadata metadata;
    {
        TWaitCursorScope wait;
        if (!Connect(source, connectionString)) {
            return false;
        }
        // Refresh comes last, once the source and the target's type mappings are both set.
        metadata.SetDatabase(&source);
        metadata.SetTypeMappings(&ATarget->TypeMappings());
        metadata.Refresh();
    }
    QStringList names;
    for (TBaseTableInfo *table : metadata.Tables()) {
        names.append(table->FullTableName());
    }
    if (names.isEmpty()) {
        throw ECustomException(Localize(QStringLiteral("The ODBC data source has no tables to import.")));
    }
    QStringList chosen = names;
    if (!GetService<ISelectFieldsDialog>()->SelectFields(names, names, chosen,
                                                         Localize(QStringLiteral("Tables to import"))) ||
        chosen.isEmpty()) {
        return false;
    }
    // The source, the destination and the constraints choice are set before InitDetailOptions, and
    // the object options are trimmed only after it.
    TADOToSQLiteDb service;
    service.InitGlobalOptions();
    service.SetSourceMetadata(&metadata);
    service.SetDestDatabase(ATarget);
    service.Options().SetIncludeConstraints(true);
    service.InitDetailOptions();
    auto &options = service.Options().ObjectOptions();
    std::erase_if(options, [&](const std::unique_ptr<TObjectOption> &AOption) {
        // The cast is unchecked, so each object option must stand for a TADOTableInfo. The
        // comparison uses the same FullTableName that filled the list the user chose from.
        return !chosen.contains(static_cast<const TADOTableInfo *>(AOption->Source())->FullTableName());
    });
    // Tables already there are replaced only when the user says so.
    QStringList existing;
    for (const QString &name : chosen) {
        // Quotes are doubled for the SQL literal: O'Brien is looked up as 'O''Brien'. The match
        // ignores ASCII case as SQLite's table names do, so Orders finds an existing orders. The
        // count comes back as text, hence the comparison with "0".
        if (ATarget->QuerySingleValue(QStringLiteral("select count(*) from main.sqlite_master where type = 'table' "
                                                     "and name = '%1' collate nocase")
                                          .arg(QString(name).replace(QLatin1Char('\''), QLatin1String("''")))) !=
            QLatin1String("0")) {
            existing.append(QuoteIdentifierAlways(name));
        }
    }
    if (!existing.isEmpty()) {
        // Only index 0, the Replace button, goes on; any other answer leaves before the drop
        // option is set.
        if (GetService<IOptionDialog>()->GetOption(
                Localize(QStringLiteral("Import from ODBC data source")),
                Localize(QStringLiteral("Replace the existing tables %1?")).arg(existing.join(QStringLiteral(", "))),
                {Localize(QStringLiteral("Replace")), Localize(QStringLiteral("Cancel"))}, 0, 1) != 0) {
            return false;
        }
        service.Options().SetDropDestination(true);
    }
    RunWithProgress(service);
    // True means the import was run, even if the user stopped it: RunWithProgress reports a stop
    // itself, and failures leave as exceptions.
    return true;
}

void TOdbcImportService::RunWithProgress(TADOToSQLiteDb &AService)
{
    // The window's progress panel with its Stop floats over the main form's
    // corner; the rows go to the status bar. Input reaches only the panel
    // while the import runs.
    QWidget *owner = Dialogs::DialogOwner();
    const std::unique_ptr<TKorrinOperationProgress> panel(owner ? new TKorrinOperationProgress(owner) : nullptr);
    QString outcome;
    // Each message overwrites the one before, so the last one logged is what the stop message
    // shows.
    AService.OnLog = [&](TDataMigrationService *, const QString &AMessage) { outcome = AMessage; };
    AService.OnTableProgress = [](TDataMigrationService *, const QString &ATable, std::int64_t ARows,
                                  std::int64_t ATotal) {
        // The maximum never falls below the row count: 250 rows against a total of 200 show as 250
        // of 250.
        GetProgress()->DoProgress(Localize(QStringLiteral("Importing %1: rows")).arg(QuoteIdentifierAlways(ATable)),
                                  int(ARows), int(std::max(ATotal, ARows)));
        // Execute keeps the main thread occupied, so events are pumped here to let a click on Stop
        // arrive.
        TMainThreadBusy::Instance().PumpEvents();
    };
    AService.OnCheckAbort = [](TDataMigrationService *, bool &AAborted) {
        // An abort that is already set stays set.
        AAborted = AAborted || TMainThreadBusy::Instance().StopRequested();
    };
    bool stopped = false;
    {
        // This block ends the wait cursor, the operation and the busy state before a message box
        // opens below.
        TWaitCursorScope wait;
        const TMainThreadBusy::TScope busy(this);
        const TMainThreadBusy::TOperation operation(panel.get(), Localize(QStringLiteral("Importing from ODBC...")));
        try {
            AService.Execute();
            stopped = AService.Aborted();
        } catch (...) {
            // A Stop that interrupted a statement of the destination is a stop, not a failure.
            GetProgress()->DoProgress(QString(), 0, 0);
            // Without a panel there was no Stop to press, so the exception is passed on. The
            // progress was cleared just above because a rethrow skips the clearing after the
            // block.
            if (!panel || !panel->Cancelled()) {
                throw;
            }
            stopped = true;
        }
    }
    GetProgress()->DoProgress(QString(), 0, 0);
    if (stopped) {
        MessageDlg(Localize(QStringLiteral("The import was stopped.")) + QStringLiteral("\n\n") + outcome,
                   TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
    } else if (!AService.Renames().isEmpty()) {
        // Names SQLite takes for one another were told apart: the user hears which.
        MessageDlg(Localize(QStringLiteral("Some names of the data source were imported as others:")) +
                       QStringLiteral("\n\n") + AService.Renames().join(QLatin1Char('\n')),
                   TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
    }
}

namespace OdbcImportService {

QString WithoutPassword(const QString &AConnectionString)
{
    // Both spellings are removed, the same two Connect looks for: DSN=shop;PWD=x;Password=y keeps
    // only its DSN pair. A further password key would have to be added in both places.
    return Odbc::ConnectionString::Without(Odbc::ConnectionString::Without(AConnectionString, QStringLiteral("PWD")),
                                           QStringLiteral("Password"));
}

void Register()
{
    RegisterServiceFactory(std::make_unique<TOdbcImportServiceFactory>());
}

} // namespace OdbcImportService
