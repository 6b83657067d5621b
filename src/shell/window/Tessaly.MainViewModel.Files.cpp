// SPDX-License-Identifier: GPL-3.0-or-later
// The main view model's work with files: the automatic save of SQL tabs, the
// questions before the window closes, the open databases captured, stored and
// reopened, and the switch to another SQLite library.
#include "shell/window/Tessaly.MainViewModel.h"

#include "shell/settings/Tessaly.Settings.h"
#include "shell/settings/Tessaly.SettingsLock.h"
#include "shell/tools/Tessaly.GridTools.h"
#include "shell/tools/Tessaly.Tools.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "sqlite/Korrin.SQLite3.Driver.Hack.Extensions.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "sqlite/SQLiteFileNames.h"
#include "sqlite/Tessaly.DbCache.h"
#include "sqlite/Tessaly.SecretStore.h"
#include "dataset/DataSet.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.DebugSwitches.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Rtti.h"
#include "system/UnhandledErrors.h"
#include "system/Tessaly.Folders.h"
#include "ui/Korrin.Localization.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QWidget>

#include <algorithm>

namespace {

// True while a row is being changed or inserted and is not posted yet. A null dataset gives false,
// so callers can hand over the dataset of a tab that has none.
bool IsEditing(TDataSet *ADataSet)
{
    return ADataSet && (ADataSet->State() == TDataSetState::dsEdit || ADataSet->State() == TDataSetState::dsInsert);
}

// Whether ADataSet reads one of AConnections; a dataset of no known connection counts.
bool ReadsOneOf(TDataSet *ADataSet, const QList<TDLSQLiteDatabase *> &AConnections)
{
    const auto *sqlDataSet = qobject_cast<const TDLSQLDataSet *>(ADataSet);
    return sqlDataSet == nullptr || sqlDataSet->Database() == nullptr || AConnections.contains(sqlDataSet->Database());
}

// Tells the schemas a connection has by itself from the attached ones. SQLite ignores letter case
// in schema names, and so does this.
bool IsMainOrTempSchema(const QString &AName)
{
    return AName.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0 ||
           AName.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0;
}

// True for statements after which a shown design may no longer fit the database. A rollback counts
// because it can take back earlier schema changes. SQL the parser gives nothing for, and commands
// outside the list, count as no change.
bool ChangesSchemaOrRollsBack(const QString &ASQL)
{
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(ASQL);
    if (!parser) {
        return false;
    }
    if (parser->IsRollbackSQL()) {
        return true;
    }
    switch (parser->SQLCommand()) {
    case TSQLCommand::scAlterTable:
    case TSQLCommand::scCreateIndex:
    case TSQLCommand::scCreateTable:
    case TSQLCommand::scCreateTrigger:
    case TSQLCommand::scCreateView:
    case TSQLCommand::scCreateVirtualTable:
    case TSQLCommand::scDropIndex:
    case TSQLCommand::scDropTable:
    case TSQLCommand::scDropTrigger:
    case TSQLCommand::scDropView:
        return true;
    default:
        return false;
    }
}

// The questions before closing: the first answer is the default, the third
// ("Cancel", also Escape) stops the closing.
constexpr int CancelAnswer = 2;
// Returns the position of the chosen answer: 0 for the first, 1 for the second, CancelAnswer for
// the third. Callers compare with these numbers, so the order of the list and CancelAnswer have to
// change together.
int AskBeforeClosing(const QString &ACaption, const QString &APrompt, const QString &AFirst, const QString &ASecond)
{
    return GetOptionDialog()->GetOption(ACaption, APrompt, {AFirst, ASecond, Localize(QStringLiteral("Cancel"))}, 0,
                                        CancelAnswer);
}

// A note the user acknowledges; nothing when no dialog service is there.
void Tell(const QString &ACaption, const QString &AText)
{
    if (auto dialog = TryGetService<IOptionDialog>()) {
        dialog->GetOption(ACaption, AText, {Localize(QStringLiteral("OK"))}, 0, 0);
    }
}

// Looks at the whole application, so a dialog that belongs to another window counts too.
bool ModalDialogOpen()
{
    return QApplication::activeModalWidget() != nullptr;
}

} // namespace

QString TTessalyMainViewModel::AutoSaveFolder() const
{
    // The two parts are joined as plain text, so GetAppUserDataPath has to end in a separator.
    return GetAppUserDataPath() + QStringLiteral("Settings");
}

// Tells whether this window may write the settings and the automatic query files. Without a lock
// object it may. A refusal also shows the note to the user, so code that needs a quiet answer
// tests the lock itself, as SaveAllSQLTabs does.
bool TTessalyMainViewModel::CanWriteSharedFiles()
{
    if (!FSettingsLock || FSettingsLock->Held()) {
        return true;
    }
    TellSharedFilesLocked();
    return false;
}

void TTessalyMainViewModel::TellSharedFilesLocked()
{
    if (FSharedFilesLockedTold) {
        return;
    }
    // Set before the note is shown, so that a call arriving while the note is still open does not
    // bring up a second one. The note comes once for the life of this view model.
    FSharedFilesLockedTold = true;
    Tell(QStringLiteral("Settings"), QStringLiteral("Another Tessaly Solo window is running: this window does not "
                                                    "save the settings or the SQL tabs."));
}

// Gives the file of each SQL tab in tab order, with a made-up name for those without one. Just the
// unnamed tabs are counted: unnamed, a.sql, unnamed gives Query_1.sql, a.sql, Query_2.sql.
// SaveAllSQLTabs counts the same way, and the two must stay alike for the list to name the files
// written.
QStringList TTessalyMainViewModel::SQLTabFiles() const
{
    QStringList files;
    int unnamed = 0;
    const QString folder = AutoSaveFolder();
    for (ISQLTabViewModel *tab : SQLTabs()) {
        if (!tab->FileName().isEmpty()) {
            files.append(tab->FileName());
        } else {
            files.append(QDir(folder).filePath(QStringLiteral("Query_%1.sql").arg(++unnamed)));
        }
    }
    return files;
}

// Saves what can be saved and does not stop at the first failure. The result is false when a tab
// it tried to save still reports itself unsaved. Named tabs are written just when changed, unnamed
// ones at each call.
bool TTessalyMainViewModel::SaveAllSQLTabs()
{
    // The shared folder's tabs belong to the program holding the settings lock.
    const bool mayWriteShared = !FSettingsLock || FSettingsLock->Held();
    bool allSaved = true;
    int unnamed = 0;
    const QString folder = AutoSaveFolder();
    for (ISQLTabViewModel *tab : SQLTabs()) {
        if (!tab->FileName().isEmpty()) {
            if (!tab->Saved()) {
                tab->Save();
                // Success is read back from the tab after the call, since Save gives no result
                // that is used here.
                allSaved = allSaved && tab->Saved();
            }
            continue;
        }
        ++unnamed;
        // An unnamed tab that is skipped for want of the lock does not make the result false, so a
        // second window can still close. Named files lie outside this rule and are saved either
        // way.
        if (!mayWriteShared) {
            continue;
        }
        // The folder may not exist before the first save; mkpath also succeeds when it is already
        // there.
        QDir().mkpath(folder);
        tab->SaveAs(QDir(folder).filePath(QStringLiteral("Query_%1.sql").arg(unnamed)));
        allSaved = allSaved && tab->Saved();
    }
    return allSaved;
}

// Saves changed tabs and the list of their files when automatic saving is on. With ASilent an
// exception ends here, otherwise it goes on to the caller.
void TTessalyMainViewModel::AutoSaveFiles(bool ASilent)
{
    try {
        // The setting is asked first, so that the note about another running window does not
        // appear to someone who has automatic saving turned off.
        if (!FSettings->AutoSaveFiles() || !CanWriteSharedFiles()) {
            return;
        }
        bool changed = false;
        const QList<ISQLTabViewModel *> tabs = SQLTabs();
        if (std::any_of(tabs.begin(), tabs.end(), [](ISQLTabViewModel *ATab) { return !ATab->Saved(); })) {
            SaveAllSQLTabs();
            changed = true;
        }
        // Read after the tabs were saved, because saving an unnamed tab under a path may change
        // what its FileName gives.
        const QStringList files = SQLTabFiles();
        // Without SQL tabs to show, the remembered files are kept for a version that shows them.
        if (files != FSettings->SQLFiles() && ShownSQLTabFactory()) {
            FSettings->SetSQLFiles(files);
            changed = true;
        }
        // Written to disk just when something changed and these are the global settings, so that a
        // run which finds everything saved costs no write.
        if (changed && FSettings->IsGlobal()) {
            Settings::SaveSettings();
        }
    } catch (...) {
        if (!ASilent) {
            throw;
        }
    }
}

void TTessalyMainViewModel::QueryStarted(QObject *)
{
    // Silent, so that a failed save does not raise into the start of the query.
    AutoSaveFiles(true);
}

void TTessalyMainViewModel::AfterExecuteSQL(QObject *, const QString &ASQL)
{
    // Statements the metadata list runs while it applies its own changes are passed over;
    // otherwise each of them would make the design tab read again in the middle of the work.
    if (!FMetadataList->ApplyingChanges() && ChangesSchemaOrRollsBack(ASQL)) {
        // The design tab is looked up when the call runs, after the statement has been dealt with,
        // and may be gone by then. A design with changes of its own is left alone, because reading
        // it again would drop them.
        FAsync->DoLater(TThreadProcedure([this] {
                            IDesignTabViewModel *design = DesignTab();
                            // A new object's design has no stored object to read again.
                            if (design && !design->Modified() && design->SourceObject()) {
                                QObject *source = design->SourceObject();
                                // The null in between makes the second call a change of the
                                // source; setting the same object again at once could pass as no
                                // change and read nothing.
                                design->SetSourceObject(nullptr);
                                design->SetSourceObject(source);
                            }
                        }),
                        TTaskOption::toAlways);
    }
    ScheduleActionUpdate();
}

// Same as the overload below, for the whole metadata list; closing the window and switching the
// library use it.
bool TTessalyMainViewModel::ResolvePendingWork()
{
    QList<TDLSQLiteMetadata *> all;
    for (int i = 0; i < FMetadataList->Count(); ++i) {
        all.append(FMetadataList->Items(i));
    }
    return ResolvePendingWork(all);
}

// Brings the open work of the given databases to an end before they are closed, first the edits
// and then the transactions. True means that closing may go on, false that the user cancelled. A
// cancel at the second question does not take back what the first one already posted or discarded.
bool TTessalyMainViewModel::ResolvePendingWork(const QList<TDLSQLiteMetadata *> &ADatabases)
{
    QList<TDLSQLiteDatabase *> connections;
    for (TDLSQLiteMetadata *metadata : ADatabases) {
        if (metadata && metadata->Database()) {
            connections.append(metadata->Database());
        }
    }
    // A cell being typed into is a pending change of its row like a posted-to-be edit.
    HoldActiveEditorValue([&connections](TDataSet *ADataSet) { return ReadsOneOf(ADataSet, connections); });
    // Gathered after the typed cell value has been taken over, since that can be what puts a
    // dataset into its editing state.
    QList<TDataSet *> editing;
    for (ISQLTabViewModel *tab : SQLTabs()) {
        if (IsEditing(tab->Query()) && ReadsOneOf(tab->Query(), connections)) {
            editing.append(tab->Query());
        }
    }
    if (IDataTabViewModel *data = DataTab();
        data && IsEditing(data->Table()) && ReadsOneOf(data->Table(), connections)) {
        editing.append(data->Table());
    }
    // An unapplied design is a pending change of its database like an edited row.
    IDesignTabViewModel *design = DesignTab();
    // The design is left out when it has no changes or belongs to a database that is not being
    // closed. One that names no database is kept, so that its changes are asked about and not
    // lost.
    if (design &&
        (!design->Modified() || (design->DesignedDatabase() && !ADatabases.contains(design->DesignedDatabase())))) {
        design = nullptr;
    }
    // One question covers the edited rows and the design together. With neither there is nothing
    // to ask, and the transactions come next.
    if (!editing.isEmpty() || design) {
        const int answer = AskBeforeClosing(
            Localize(QStringLiteral("Pending changes")), Localize(QStringLiteral("Apply pending changes?")),
            Localize(QStringLiteral("Apply")), Localize(QStringLiteral("Do not apply")));
        if (answer == CancelAnswer) {
            return false;
        }
        // Runs before the transactions are looked at: a row posted here becomes part of an open
        // transaction and is then committed or rolled back by the answer to the next question.
        for (TDataSet *dataSet : editing) {
            if (answer == 0) {
                dataSet->Post();
            } else {
                dataSet->Cancel();
            }
        }
        // A design that cannot be applied raises: the caller closes nothing.
        if (design && answer == 0) {
            design->ApplyChanges();
        } else if (design) {
            design->CancelChanges();
        }
    }
    // Gathered now and not earlier, because posting rows and applying a design may themselves have
    // begun or ended a transaction.
    QList<TDLSQLiteDatabase *> inTransaction;
    for (TDLSQLiteDatabase *database : connections) {
        if (database->Connected() && database->InTransaction()) {
            inTransaction.append(database);
        }
    }
    if (!inTransaction.isEmpty()) {
        const int answer = AskBeforeClosing(Localize(QStringLiteral("Active transaction")),
                                            Localize(QStringLiteral("Commit or rollback active transactions?")),
                                            Localize(QStringLiteral("Commit")), Localize(QStringLiteral("Rollback")));
        if (answer == CancelAnswer) {
            return false;
        }
        // A commit that fails (a deferred constraint) raises: the caller closes nothing.
        for (TDLSQLiteDatabase *database : inTransaction) {
            // One answer serves all connections, which are taken in turn. When a later commit
            // raises, the earlier ones are already done and stay committed.
            if (answer == 0) {
                database->Commit();
            } else {
                database->Rollback();
            }
        }
    }
    return true;
}

// Lists in words what closing and reopening would destroy: databases in memory, attached ones in
// memory, and temporary tables and views. It changes nothing; an empty list means that
// SwitchLibrary need not ask.
QStringList TTessalyMainViewModel::LostOnReopening() const
{
    QStringList lost;
    for (int i = 0; i < FMetadataList->Count(); ++i) {
        TDLSQLiteMetadata *metadata = FMetadataList->Items(i);
        TDLSQLiteDatabase *database = metadata->Database();
        if (!database || !database->Connected()) {
            continue;
        }
        const QString alias = metadata->AliasName();
        // An empty file name counts like a memory name: SQLite opens a private temporary database
        // for it, which goes away with the connection.
        if (database->FileName().isEmpty() || SQLiteFileNames::IsMemoryName(database->FileName())) {
            lost.append(alias + QStringLiteral(": ") + Localize(QStringLiteral("the database in memory")));
        }
        for (const QString &line : database->GetDatabases()) {
            // Each line has the form name=file and is split at the first equals sign:
            // "aux1=/data/a=b.db" gives position 4, the name "aux1" and the file "/data/a=b.db",
            // whose own equals sign stays.
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            const QString fileName = line.mid(equals + 1);
            // A line without an equals sign gives -1 and would pass as a file name in full, so a
            // position above 0 is required. The main database has been dealt with above, and the
            // temporary schema follows below.
            if (equals > 0 && !IsMainOrTempSchema(line.left(equals)) &&
                (fileName.isEmpty() || SQLiteFileNames::IsMemoryName(fileName))) {
                lost.append(alias + QStringLiteral(": ") +
                            Localize(QStringLiteral("the attached database in memory %1")).arg(line.left(equals)));
            }
        }
        QStringList temporary;
        try {
            // The names come back as one value with a line feed between them, such as "table t1"
            // and "view v1", so that a single-value query is enough. Temporary indexes and
            // triggers are not listed.
            const QString names =
                database->QuerySingleValue(QStringLiteral("select group_concat(type || ' ' || name, "
                                                          "char(10)) from (select type, name from temp.sqlite_master "
                                                          "where type in ('table', 'view') order by type, name)"));
            // Empty parts are skipped because a connection without temporary objects gives an
            // empty value, which would otherwise become an entry without a name.
            for (const QString &object : names.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                temporary.append(Localize(QStringLiteral("temporary %1")).arg(object));
            }
        } catch (const ECustomException &) {
            // When the query fails it is unknown whether there is something to lose, so the user
            // gets a general entry instead of none.
            temporary.append(Localize(QStringLiteral("its temporary objects")));
        }
        for (const QString &object : temporary) {
            lost.append(alias + QStringLiteral(": ") + object);
        }
    }
    return lost;
}

void TTessalyMainViewModel::ViewCloseQuery(QObject *, bool &ACanClose)
{
    // While a dialog is open its work is unfinished, and the questions below would come up on top
    // of it. The closing is refused without a word.
    if (ModalDialogOpen()) {
        ACanClose = false;
        return;
    }
    // Pending edits and transactions are settled before the files, since a cancel there makes the
    // question about files pointless.
    ACanClose = ResolvePendingWork();
    if (!ACanClose) {
        return;
    }
    const QList<ISQLTabViewModel *> tabs = SQLTabs();
    const bool unsaved = std::any_of(tabs.begin(), tabs.end(), [](ISQLTabViewModel *ATab) { return !ATab->Saved(); });
    const QStringList files = SQLTabFiles();
    // The remembered list counts as changed just while SQL tabs are shown; otherwise an empty list
    // would replace the one from a session that had them.
    const bool listChanged = files != FSettings->SQLFiles() && ShownSQLTabFactory();
    if (!unsaved && !listChanged) {
        return;
    }
    // Another program holds the shared files: its tabs are not overwritten.
    const bool mayWrite = CanWriteSharedFiles();
    // Starts as the answer "Save", so that with automatic saving on, or with just the list
    // changed, the files are saved without a question.
    int answer = 0;
    if (unsaved && !FSettings->AutoSaveFiles()) {
        answer = AskBeforeClosing(Localize(QStringLiteral("Unsaved files")),
                                  Localize(QStringLiteral("Save all modified files?")),
                                  Localize(QStringLiteral("Save")), Localize(QStringLiteral("Discard")));
    }
    if (answer == CancelAnswer) {
        ACanClose = false;
        return;
    }
    if (answer == 0) {
        // A failed save keeps the window open, so that the text is not lost. The answer "Discard"
        // skips this step and still lets the file list below be updated.
        ACanClose = SaveAllSQLTabs();
    }
    // The list goes to the settings when the window really closes and this program holds the
    // shared files; a cancelled closing leaves it as it was.
    if (ACanClose && listChanged && mayWrite) {
        FSettings->SetSQLFiles(files);
    }
}

// --- Open databases ------------------------------------------------------------

std::vector<TTessalyMainViewModel::TOpenDatabase> TTessalyMainViewModel::CaptureOpenDatabases() const
{
    // The items hold copies of names, keys, layouts, extensions and attachments and no pointer to
    // a database. They stay valid after the databases are closed, which SwitchLibrary needs.
    std::vector<TOpenDatabase> databases;
    for (int i = 0; i < FMetadataList->Count(); ++i) {
        TDLSQLiteMetadata *metadata = FMetadataList->Items(i);
        TDLSQLiteDatabase *database = metadata->Database();
        if (!database) {
            continue;
        }
        TOpenDatabase item;
        item.FileName = database->FileName();
        item.AliasName = metadata->AliasName();
        item.Key = database->GetEncryptionKeys(QStringLiteral("main"));
        item.ReadOnly = database->OpenReadOnly();
        item.Layout = FMetadataList->GetLayout(item.AliasName);
        // The diagram layout lies in the same store as the plain one, under a key made from the
        // alias, so both have to be read here and set again on reopening.
        item.DiagramLayout = FMetadataList->GetLayout(GetDiagramLayoutKey(item.AliasName));
        if (auto *extended = qobject_cast<TDLSQLiteDatabaseExt *>(database)) {
            TExtensionList extensions;
            extended->GetRememberableExtensions(extensions);
            for (int e = 0; e < extensions.Count(); ++e) {
                const TSQLiteExtension *extension = extensions.Items(e);
                item.Extensions.push_back({extension->FileName(), extension->EntryPoint(), extension->Auto()});
            }
        }
        // A closed database cannot be asked for its attachments and is captured without them.
        if (database->Connected()) {
            for (const QString &line : database->GetDatabases()) {
                const qsizetype equals = line.indexOf(QLatin1Char('='));
                const QString name = line.left(equals);
                // The schemas main and temp are part of the new connection anyway and cannot be
                // attached; a line without an equals sign is passed over as well.
                if (equals < 0 || name.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0 ||
                    name.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0) {
                    continue;
                }
                item.Attached.push_back({line.mid(equals + 1), name, database->GetEncryptionKeys(name)});
            }
        }
        databases.push_back(std::move(item));
    }
    return databases;
}

// Opens one file, either by itself or as part of a running batch. Null comes back when the user
// gives up choosing an alias; a failed opening raises.
TDLSQLiteMetadata *TTessalyMainViewModel::OpenDatabaseFile(const QString &AFileName, const QString &AAlias,
                                                           const QByteArray &AKey, bool AReadOnly)
{
    QString alias = AAlias;
    // An alias is asked for when none was given and the list does not know the file yet. A name
    // for memory is asked about in any case, because the same name can stand for several
    // databases.
    if (alias.isEmpty() && (SQLiteFileNames::IsMemoryName(AFileName) || !FMetadataList->GetMetadata(AFileName))) {
        if (!ChooseAlias(AFileName, alias, AliasesInUse())) {
            return nullptr;
        }
    }
    // Reopened together, the warnings wait for the last database.
    TOpenBatch single;
    // Inside a batch the warnings go to the shared one that FOpenBatch points to, outside it to
    // the local one, which is shown and dropped at the end of this call.
    TOpenBatch &batch = FOpenBatch ? *FOpenBatch : single;
    TDLSQLiteMetadata *metadata = OpenDatabaseWithExtensionFallback(AFileName, alias, &batch.NoExtensions,
                                                                    &batch.FailedExtensions, AKey, AReadOnly);
    // A batch brings back databases that were already open, so it leaves the recent list alone and
    // shows its warnings itself. An opening that raises does not get here, so it adds no recent
    // entry.
    if (!FOpenBatch) {
        QStringList recent = FSettings->RecentDatabases();
        AddRecentItem(AFileName, recent);
        FSettings->SetRecentDatabases(recent);
        ShowOpenWarnings(batch.NoExtensions, batch.FailedExtensions);
    }
    return metadata;
}

// Opens the captured databases one after the other; one that fails is reported and the next is
// tried. Messages are appended to AErrors when it is given, otherwise each goes to the
// application's exception handling.
void TTessalyMainViewModel::ReopenDatabases(const std::vector<TOpenDatabase> &ADatabases, QStringList *AErrors)
{
    TOpenBatch batch;
    FOpenBatch = &batch;
    // FOpenBatch points to a local variable, so it has to be cleared on each way out, an exception
    // included; a pointer left behind would be written to by the next opening.
    const auto endBatch = qScopeGuard([this] { FOpenBatch = nullptr; });
    // To be called from a catch block alone: the bare throw raises the current exception again to
    // learn its type, and without a current one it would end the program.
    const auto fail = [AErrors](const QString &AAlias, const char *AWhere) {
        if (AErrors) {
            try {
                throw;
            } catch (const ECustomException &e) {
                AErrors->append(AAlias + QStringLiteral(": ") + e.Message());
            } catch (const std::exception &e) {
                AErrors->append(AAlias + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            }
        } else {
            HandleApplicationException(QString::fromLatin1(AWhere));
        }
    };
    for (const TOpenDatabase &item : ADatabases) {
        // A file that is not there is passed over without an error. At program start the user has
        // already been asked about it in KeepOrForgetMissing.
        if (!SQLiteFileNames::IsMemoryName(item.FileName) && !QFileInfo::exists(item.FileName)) {
            continue;
        }
        try {
            // Both layouts are put in place before the opening, so that they are there when the
            // database appears under its alias.
            FMetadataList->SetLayout(item.AliasName, item.Layout);
            FMetadataList->SetLayout(GetDiagramLayoutKey(item.AliasName), item.DiagramLayout);
            TDLSQLiteMetadata *metadata = nullptr;
            try {
                metadata = OpenDatabaseFile(item.FileName, item.AliasName, item.Key, item.ReadOnly);
            } catch (const ESQLiteException &e) {
                // SQLite reports "not a database" when a key does not fit as well as for a foreign
                // file. With a library that supports encryption the file is tried again without
                // the remembered key; without one a key cannot help, and the error goes on.
                if (!IsNotADatabase(e) || !FSupportsEncryption) {
                    throw;
                }
                metadata = OpenDatabase(item.FileName, item.AliasName, item.ReadOnly);
            }
            TDLSQLiteDatabase *database = metadata ? metadata->Database() : nullptr;
            if (!database) {
                continue;
            }
            if (auto *extended = qobject_cast<TDLSQLiteDatabaseExt *>(database)) {
                for (const TOpenDatabase::TExtension &extension : item.Extensions) {
                    // Extensions marked Auto are registered with the driver, as SwitchLibrary
                    // does, and not loaded into a single connection; loading them here would do it
                    // twice.
                    if (extension.Auto) {
                        continue;
                    }
                    // Has its own handler, so that an extension that fails is reported while the
                    // other extensions and the attached databases still get their turn.
                    try {
                        extended->LoadExtension(extension.FileName, extension.EntryPoint);
                    } catch (...) {
                        fail(item.AliasName, "Reopening an extension");
                    }
                }
            }
            for (const TOpenDatabase::TAttached &attached : item.Attached) {
                database->Attach(attached.FileName, attached.AliasName, attached.Key);
            }
            // One refresh after the loop serves all attachments; without it the metadata would
            // still show the state before them.
            if (!item.Attached.empty()) {
                database->RefreshDatabaseList();
                metadata->Refresh();
            }
        } catch (...) {
            fail(item.AliasName, "Reopening a database");
        }
    }
    // The batch ends before the warnings are shown, so that a database opened while they are up
    // counts as a single opening. The guard then clears the pointer once more without effect.
    FOpenBatch = nullptr;
    ShowOpenWarnings(batch.NoExtensions, batch.FailedExtensions);
}

void TTessalyMainViewModel::ReopenDatabases()
{
    // A copy: opening may change the settings.
    std::vector<TOpenDatabase> databases;
    ISecretStore &store = SecretStores::Default();
    const TDbCache *cache = FSettings->DbCache();
    // Without a stored cache the loop does not run, and an empty list is reopened.
    for (int i = 0; cache && i < cache->Count(); ++i) {
        const TDbCacheItem *item = cache->Items(i);
        TOpenDatabase database;
        database.FileName = item->FileName();
        database.AliasName = item->AliasName();
        database.ReadOnly = item->OpenReadOnly();
        database.Layout = item->Layout();
        database.DiagramLayout = item->DiagramLayout();
        // A key the store lost is asked for like one never remembered.
        database.Key = item->RecallEncryptionKey(store).value_or(QByteArray());
        for (int e = 0; e < item->Extensions()->Count(); ++e) {
            const TSQLiteExtension *extension = item->Extensions()->Items(e);
            database.Extensions.push_back({extension->FileName(), extension->EntryPoint(), extension->Auto()});
        }
        for (int a = 0; a < item->DbItems()->Count(); ++a) {
            const TDbItem *attached = item->DbItems()->Items(a);
            database.Attached.push_back({attached->FileName(), attached->AliasName(),
                                         attached->RecallEncryptionKey(store).value_or(QByteArray())});
        }
        databases.push_back(std::move(database));
    }
    // Has to come before the opening: it decides which absent files are kept for the next start,
    // while the loop that opens them just passes over them.
    KeepOrForgetMissing();
    ReopenDatabases(databases);
}

// Collects the remembered databases whose files are not there now and lets the user keep or forget
// them. The kept ones wait in FMissingDatabases until StoreOpenDatabases writes them back.
void TTessalyMainViewModel::KeepOrForgetMissing()
{
    FMissingDatabases.clear();
    const TDbCache *cache = FSettings->DbCache();
    QStringList missing;
    for (int i = 0; cache && i < cache->Count(); ++i) {
        const QString &fileName = cache->Items(i)->FileName();
        if (!SQLiteFileNames::IsMemoryName(fileName) && !QFileInfo::exists(fileName)) {
            missing.append(fileName);
            // A clone is kept because StoreOpenDatabases later replaces the cache in the settings,
            // and the item this pointer came from may go with it.
            FMissingDatabases.push_back(CloneObject(static_cast<const QObject *>(cache->Items(i))));
        }
    }
    if (missing.isEmpty()) {
        return;
    }
    // A file on a drive not mounted yet is not gone: the user decides.
    const auto dialog = TryGetService<IOptionDialog>();
    // Keeping is the answer 0 and also what happens without a dialog service, so that no entry is
    // dropped unless the user says so.
    const int answer =
        dialog ? dialog->GetOption(Localize(QStringLiteral("Missing databases")),
                                   Localize(QStringLiteral("These databases remembered from the last session were not "
                                                           "found:")) +
                                       QStringLiteral("\r\n\r\n%1\r\n\r\n").arg(missing.join(QStringLiteral("\r\n"))) +
                                       Localize(QStringLiteral("Keep them in the list for the next start?")),
                                   {Localize(QStringLiteral("Keep")), Localize(QStringLiteral("Forget"))}, 0, 0)
               : 0;
    if (answer != 0) {
        FMissingDatabases.clear();
    }
}

// Replaces the remembered databases in the settings with those open now, adds the kept missing
// ones and then clears out column choices that belong to neither. A closed database therefore
// disappears from the next start.
void TTessalyMainViewModel::StoreOpenDatabases()
{
    const std::vector<TOpenDatabase> databases = CaptureOpenDatabases();
    const bool keepKeys = FSettings->RememberEncryptionKeys();
    // Null when keys are not to be remembered; the tests below then leave the entries without one.
    ISecretStore *store = keepKeys ? &SecretStores::Default() : nullptr;
    auto cache = std::make_unique<TDbCache>();
    for (const TOpenDatabase &database : databases) {
        auto *item = new TDbCacheItem();
        cache->Add(item);
        item->SetFileName(database.FileName);
        item->SetAliasName(database.AliasName);
        item->SetOpenReadOnly(database.ReadOnly);
        if (store) {
            item->RememberEncryptionKey(database.Key, *store);
        }
        item->SetLayout(database.Layout);
        item->SetDiagramLayout(database.DiagramLayout);
        for (const TOpenDatabase::TExtension &extension : database.Extensions) {
            auto *entry = new TSQLiteExtension();
            entry->SetFileName(extension.FileName);
            entry->SetEntryPoint(extension.EntryPoint);
            entry->SetAuto(extension.Auto);
            // A negative result means that the list did not take the entry, which then still
            // belongs to this method and has to be deleted here.
            if (item->Extensions()->Add(entry) < 0) {
                delete entry;
            }
        }
        for (const TOpenDatabase::TAttached &attached : database.Attached) {
            auto *attachedItem = new TDbItem();
            item->DbItems()->Add(attachedItem);
            attachedItem->SetFileName(attached.FileName);
            attachedItem->SetAliasName(attached.AliasName);
            if (store) {
                attachedItem->RememberEncryptionKey(attached.Key, *store);
            }
        }
    }
    QStringList keptAliases;
    for (const std::unique_ptr<QObject> &kept : FMissingDatabases) {
        const auto *item = qobject_cast<const TDbCacheItem *>(kept.get());
        // One the user found and opened again is remembered as it is open now.
        if (item && std::none_of(databases.begin(), databases.end(),
                                 [item](const TOpenDatabase &AOpen) { return AOpen.FileName == item->FileName(); })) {
            // Cloned once more, since the new cache takes this copy while FMissingDatabases keeps
            // its own for the next time the databases are stored.
            cache->Add(CloneObject(item).release());
            keptAliases.append(item->AliasName());
        }
    }
    // The cache still belongs to the unique_ptr and is destroyed when this method returns, so
    // SetDbCache has to copy what it wants to keep.
    FSettings->SetDbCache(cache.get());

    // Column choices of databases no longer open or kept, or of tables gone, are dropped.
    if (TColumnsCache *columns = FSettings->ColumnsCache()) {
        // Runs backwards because Delete moves the later entries down; going forwards, the entry
        // after a deleted one would be skipped.
        for (int i = columns->Count() - 1; i >= 0; --i) {
            const TColumnsCacheItem *entry = columns->Items(i);
            TDLSQLiteMetadata *metadata = FMetadataList->FindAlias(entry->AliasName());
            // A kept missing database's choices wait with it.
            bool keep = keptAliases.contains(entry->AliasName(), Qt::CaseInsensitive);
            // The table is looked for when the database is open here and its entry is not already
            // kept. An entry whose alias is unknown keeps the value false and is deleted.
            if (!keep && metadata && metadata->Database()) {
                try {
                    keep = metadata->Database()->TableExists(entry->TableName());
                } catch (const ECustomException &) {
                    keep = true; // unreadable now: not a reason to forget the user's choice
                }
            }
            if (!keep) {
                columns->Delete(i);
            }
        }
    }
}

// --- The SQLite library ----------------------------------------------------------

void TTessalyMainViewModel::SetSQLiteLibrary(const QString &AValue)
{
    // Also ends the round trip through a binding: SwitchLibrary sets the field before the
    // settings, so their notice comes back with an equal value and stops here.
    if (AValue == FSQLiteLibrary) {
        return;
    }
    const QString path = LibraryPath(AValue);
    // A value with a slash is a path and has to exist on disk; a bare name such as
    // "libsqlite3.so.0" has to be among the names the driver would try. A value that fails is
    // ignored and the library in use stays.
    const bool found = path.contains(QLatin1Char('/'))
                           ? QFileInfo::exists(path)
                           : SQLiteDrivers::SQLiteLibraryCandidates(QString()).contains(path);
    if (found) {
        SwitchLibrary(AValue);
    }
}

// Loads the library chosen in the settings at program start and tells whether a driver is there.
// On failure the program goes on without databases, and SwitchLibrary does the rest once a library
// loads.
bool TTessalyMainViewModel::LoadStartLibrary()
{
    QString reason;
    try {
        LoadLibrary();
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    }
    Notify("SQLiteLibrary");
    Notify("SupportsEncryption");
    ScheduleActionUpdate();
    // The state of the driver decides, not the exception, because loading may fail without raising
    // one. The text of an exception just completes the note below.
    if (SQLite3DriverList().SQLite3Driver()->DriverLoaded()) {
        return true;
    }
    // Tells SwitchLibrary that the start work is still due: registering the automatic extensions
    // and reopening the remembered databases.
    FWaitingForLibrary = true;
    const QString name = FSQLiteLibrary.isEmpty() ? Localize(QStringLiteral("<none>")) : FSQLiteLibrary;
    Tell(Localize(QStringLiteral("SQLite library")),
         Localize(QStringLiteral("The SQLite library cannot be loaded. Databases open once another library is "
                                 "chosen in the options.")) +
             QStringLiteral("\r\n\r\n") + name + (reason.isEmpty() ? QString() : QStringLiteral("\r\n") + reason));
    return false;
}

void TTessalyMainViewModel::SwitchLibrary(const QString &AFileName)
{
    // Every connection is closed and opened again: what lives only in a
    // connection is named before it goes, and closing is closing as far as
    // unsaved work goes.
    const QStringList lost = LostOnReopening();
    // The order matters: the loss is asked about first, and a cancel there skips
    // ResolvePendingWork, so no edit is posted and no transaction ended for a switch that does not
    // happen. Here the default answer is "Cancel".
    const bool accepted =
        (lost.isEmpty() || GetOptionDialog()->GetOption(
                               Localize(QStringLiteral("SQLite library")),
                               Localize(QStringLiteral(
                                   "Switching the SQLite library closes every database and opens it again. This would "
                                   "be lost:")) +
                                   QStringLiteral("\r\n\r\n%1").arg(lost.join(QStringLiteral("\r\n"))),
                               {Localize(QStringLiteral("Switch")), Localize(QStringLiteral("Cancel"))}, 1, 1) == 0) &&
        ResolvePendingWork();
    if (!accepted) {
        // The settings (and any view bound to them) go back to the library in use.
        FSettings->SetSQLiteLibrary(FSQLiteLibrary);
        Notify("SQLiteLibrary");
        return;
    }
    // Remembered as names and not as objects, because the metadata objects do not outlive the
    // closing.
    QString aliasName, itemName;
    FMetadataList->GetCurrentItemName(aliasName, itemName);
    // Taken after the pending work is settled and before anything is closed; afterwards keys,
    // attachments and layouts could no longer be read.
    const std::vector<TOpenDatabase> databases = CaptureOpenDatabases();

    StoreAutoExtensions();
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    // A copy of the driver's own list, made while the old library is still loaded, so that the
    // same extensions can be registered with the new one.
    auto extensions = std::make_unique<TExtensionList>();
    if (auto *extensionDriver = dynamic_cast<TSQLite3DriverHackExtensions *>(&driver)) {
        extensions->Assign(extensionDriver->AutoExtensions());
    }
    // Connections have to be gone before the library is unloaded, since closing one later would
    // call into code that is no longer there.
    FMetadataList->CloseAllDatabases();

    // Set first, so that the settings' notice coming back through a binding finds nothing to do.
    FSQLiteLibrary = AFileName;
    FSettings->SetSQLiteLibrary(AFileName);
    driver.sqlite3drv_unload_library();
    LoadLibrary();
    Notify("SQLiteLibrary");
    Notify("SupportsEncryption");

    QStringList errors;
    // Registered before the databases are reopened, because an automatic extension reaches just
    // the connections opened after it was registered. A failing one is noted and the next is
    // tried.
    if (driver.DriverLoaded()) {
        for (int i = 0; i < extensions->Count(); ++i) {
            TSQLiteExtension *extension = extensions->Items(i);
            try {
                driver.sqlite3drv_auto_load_extension(extension->FileName(), extension->EntryPoint());
            } catch (const ECustomException &e) {
                errors.append(e.Message());
            }
        }
    }
    // Called even when no library could be loaded: the openings then fail, and their messages are
    // collected for the note at the end.
    ReopenDatabases(databases, &errors);
    // The first library that loads after a failed start makes up for what the start left out. The
    // flag is cleared first, so that this happens once; later switches reopen just what was open.
    if (FWaitingForLibrary && driver.DriverLoaded()) {
        FWaitingForLibrary = false;
        RegisterAutoExtensions();
        if (FSettings->RememberOpenDatabases()) {
            ReopenDatabases();
        }
    }
    // Written to the diagnostics line by line in addition to the note, so that they can still be
    // read after it has been closed.
    for (const QString &error : errors) {
        WriteDiagnosticsLine(QStringLiteral("SQLite library switch: ") + error);
    }
    ScheduleActionUpdate();
    // The item is selected again once the databases are back, as before that its alias would not
    // be found.
    FMetadataList->SelectItem(aliasName, itemName);
    if (!errors.isEmpty()) {
        Tell(Localize(QStringLiteral("SQLite library")), errors.join(QStringLiteral("\r\n")));
    }
}
