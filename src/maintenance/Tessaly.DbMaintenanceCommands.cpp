// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.DbMaintenanceCommands.h"

#include "maintenance/Korrin.SQLite3.Repair.h"
#include "maintenance/Tessaly.Backup.h"
#include "maintenance/Tessaly.DatabaseCheck.h"
#include "maintenance/Tessaly.Recover.h"
#include "maintenance/Tessaly.Repair.h"

#include "shell/desktop/Tessaly.FileAssociations.h"
#include "shell/settings/Tessaly.BaseSettings.h"

#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"
#include "ui/forms/WaitCursor.h"

#include "schema/Korrin.SQLite3.Metadata.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.RecordSet.h"
#include "sqlite/SQLiteFileNames.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"

#include "system/FileIdentity.h"
#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/MainThreadBusy.h"
#include "system/TextFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

namespace {

// Carries out the maintenance commands on the open database and answers which of them can run. A
// table pairs every command name with its method and its test, and Execute and CanExecute look
// names up there. VACUUM, VACUUM INTO and REINDEX go to the task dialog; ANALYZE, optimize, the
// incremental vacuum and the checkpoints run directly on the open connection under a scope that
// reloads the schema model; check, backup, repair and recovery open dialogs of their own. The
// connection is looked up anew through Database for each command, and the folder last used is
// shared by the compacted copy and the backup.
const QString FolderKey = QStringLiteral("LastDatabaseFolder");

void Inform(const QString &ACaption, const QString &AText)
{
    GetOptionDialog()->GetOption(ACaption, AText, {QStringLiteral("OK")}, 0, 0);
}

int IntegerOf(const QString &AText)
{
    bool ok = false;
    const int value = AText.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Bytes free for us in AFileName's folder; -1 when that cannot be told.
qint64 FreeSpace(const QString &AFileName)
{
    // Asks about the folder and not the file, since the journal or the new copy is written beside
    // it.
    const QStorageInfo storage(QFileInfo(AFileName).absolutePath());
    return storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
}

// Units of 1024 with one decimal: 1572864 bytes read as 1.5 MB.
QString SizeText(qint64 ABytes)
{
    // In the C locale, as every other text the commands show.
    return QLocale::c().formattedDataSize(ABytes, 1, QLocale::DataSizeTraditionalFormat);
}

using TCommand = void (TDbMaintenanceCommands::*)(QObject *);
using TCan = bool (TDbMaintenanceCommands::*)() const;

// Run takes the sender an action would pass; Execute passes null, so a command must not rely on
// it.
struct TCommandEntry {
    const char *Name;
    TCommand Run;
    TCan Can;
};

// The order here is the order CommandNames gives. The four checkpoints share one test, as they all
// need the same journal mode. A new command has to be added here to be found by name.
const TCommandEntry Commands[] = {
    {"IntegrityCheck", &TDbMaintenanceCommands::IntegrityCheck, &TDbMaintenanceCommands::CanIntegrityCheck},
    {"Vacuum", &TDbMaintenanceCommands::Vacuum, &TDbMaintenanceCommands::CanVacuum},
    {"VacuumInto", &TDbMaintenanceCommands::VacuumInto, &TDbMaintenanceCommands::CanVacuumInto},
    {"Reindex", &TDbMaintenanceCommands::Reindex, &TDbMaintenanceCommands::CanReindex},
    {"Analyze", &TDbMaintenanceCommands::Analyze, &TDbMaintenanceCommands::CanAnalyze},
    {"Optimize", &TDbMaintenanceCommands::Optimize, &TDbMaintenanceCommands::CanOptimize},
    {"IncrementalVacuum", &TDbMaintenanceCommands::IncrementalVacuum, &TDbMaintenanceCommands::CanIncrementalVacuum},
    {"CheckpointPassive", &TDbMaintenanceCommands::CheckpointPassive, &TDbMaintenanceCommands::CanCheckpoint},
    {"CheckpointFull", &TDbMaintenanceCommands::CheckpointFull, &TDbMaintenanceCommands::CanCheckpoint},
    {"CheckpointRestart", &TDbMaintenanceCommands::CheckpointRestart, &TDbMaintenanceCommands::CanCheckpoint},
    {"CheckpointTruncate", &TDbMaintenanceCommands::CheckpointTruncate, &TDbMaintenanceCommands::CanCheckpoint},
    {"Backup", &TDbMaintenanceCommands::Backup, &TDbMaintenanceCommands::CanBackup},
    {"Repair", &TDbMaintenanceCommands::Repair, &TDbMaintenanceCommands::CanRepair},
    {"Recover", &TDbMaintenanceCommands::Recover, &TDbMaintenanceCommands::CanRecover},
};

// The comparison is exact and case counts: "vacuum" does not find "Vacuum".
const TCommandEntry *FindCommand(const QString &AName)
{
    for (const TCommandEntry &entry : Commands) {
        if (AName == QLatin1String(entry.Name)) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

// The wait cursor for the scope, and the schema model reloaded at its end,
// also when the statement failed (a reload error then gives way to it).
class TDbMaintenanceCommands::TReloadScope {
public:
    explicit TReloadScope(TDbMaintenanceCommands &ACommands) : FCommands(ACommands) {}
    // A destructor must not let an exception out, least of all while the statement's own error is
    // unwinding the stack; that would end the program.
    ~TReloadScope()
    {
        try {
            FCommands.Reload();
        } catch (...) {
            // The command's own outcome is what the caller hears of.
        }
    }
    // A copy would reload the model a second time at its own end.
    TReloadScope(const TReloadScope &) = delete;
    TReloadScope &operator=(const TReloadScope &) = delete;

private:
    // Members go only after the destructor's body has run, so the wait cursor is still up during
    // the reload.
    TWaitCursorScope FWait;
    TDbMaintenanceCommands &FCommands;
};

TDbMaintenanceCommands::TDbMaintenanceCommands(QObject *AOwner) : QObject(AOwner) {}

TDbMaintenanceCommands::~TDbMaintenanceCommands() = default;

// No selection means main, the name SQLite gives the database a connection was opened with.
QString TDbMaintenanceCommands::SelectedDatabase() const
{
    return FSelectedDatabase.isEmpty() ? QStringLiteral("main") : FSelectedDatabase;
}

QString TDbMaintenanceCommands::PragmaStatement(const QString &APragma) const
{
    return QStringLiteral("pragma ") + QuoteIdentifierAlways(SelectedDatabase()) + u'.' + APragma;
}

// Null when there is no metadata, no database behind it or no open connection. The commands test
// this one pointer instead of the three cases.
TDLSQLiteDatabase *TDbMaintenanceCommands::Database() const
{
    TDLSQLiteMetadata *metadata = FMetadata.data();
    TDLSQLiteDatabase *database = metadata ? metadata->Database() : nullptr;
    return database && database->Connected() ? database : nullptr;
}

// Answers the enabling tests, which may be asked at any moment, so it neither raises nor waits:
// whatever goes wrong gives an empty text, and the tests built on it then say no.
QString TDbMaintenanceCommands::PragmaText(const QString &APragma) const
{
    TDLSQLiteDatabase *database = Database();
    // A statement of its own is running on it (its event pump asks): no second one.
    if (!database || TMainThreadBusy::Instance().IsBusy(database)) {
        return {};
    }
    try {
        return database->GetStringValue(PragmaStatement(APragma));
    } catch (const std::exception &) {
        // Busy with another statement, or a schema that went away: not enabled.
        return {};
    }
}

bool TDbMaintenanceCommands::CanIncrementalVacuum() const
{
    // The pragma answers the mode's number; 2 is incremental.
    const QString mode = PragmaText(QStringLiteral("auto_vacuum")).trimmed();
    // Both the number and the word are accepted, in any case. With no database the text is empty
    // and matches neither.
    return mode == QLatin1String("2") || mode.compare(QLatin1String("incremental"), Qt::CaseInsensitive) == 0;
}

bool TDbMaintenanceCommands::CanCheckpoint() const
{
    // Only a database in WAL mode has a log to write back. The answer is for the selected
    // database, so an attached one may differ from main.
    return PragmaText(QStringLiteral("journal_mode")).trimmed().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
}

bool TDbMaintenanceCommands::CanRepair() const
{
    // Needs a real file: a temporary database without a name and one in memory are both turned
    // down.
    TDLSQLiteDatabase *database = Database();
    return database && !database->FileName().isEmpty() && !SQLiteFileNames::IsMemoryName(database->FileName());
}

QStringList TDbMaintenanceCommands::CommandNames()
{
    QStringList names;
    for (const TCommandEntry &entry : Commands) {
        names << QString::fromLatin1(entry.Name);
    }
    return names;
}

// True means that the name was known, not that the command did anything. CanExecute is not asked
// here; the commands test for themselves whether there is a database to work on.
bool TDbMaintenanceCommands::Execute(const QString &ACommand)
{
    const TCommandEntry *entry = FindCommand(ACommand);
    if (!entry) {
        return false;
    }
    (this->*entry->Run)(nullptr);
    return true;
}

bool TDbMaintenanceCommands::CanExecute(const QString &ACommand) const
{
    const TCommandEntry *entry = FindCommand(ACommand);
    return entry && (this->*entry->Can)();
}

void TDbMaintenanceCommands::Reload()
{
    // The metadata may have lost its database, for example when the connection was closed; then
    // there is nothing to read again.
    if (TDLSQLiteMetadata *metadata = FMetadata.data(); metadata && metadata->Database()) {
        metadata->Refresh();
    }
}

// Settings set by the caller go first, then the registered service. Null is a possible answer, so
// the callers test it before reading or storing the folder.
IKeyValueSettings *TDbMaintenanceCommands::Settings() const
{
    if (FSettings) {
        return FSettings;
    }
    // Kept in a member, so that the raw pointer returned does not hang on a temporary. It is
    // looked up again at each call, which picks up a service registered later.
    FRegisteredSettings = TryGetService<IKeyValueSettings>();
    return FRegisteredSettings.get();
}

QString TDbMaintenanceCommands::DatabaseFileFilter() const
{
    // Without the filter of the caller's settings: the program's own extensions, the associated ones and all files.
    return FDatabaseFileFilter.isEmpty()
               ? FileAssociations::GetDatabaseFileFilter(TTessalyBaseSettings::BuiltInDBExtensions())
               : FDatabaseFileFilter;
}

// Asks the current connection first, then the caller's own test, which can know of other open
// databases. Either yes is enough.
bool TDbMaintenanceCommands::IsOpenFile(const QString &AFileName) const
{
    TDLSQLiteDatabase *database = Database();
    return (database && database->IsDatabaseFile(AFileName)) || (FIsOpenFile && FIsOpenFile(AFileName));
}

TTaskResult TDbMaintenanceCommands::RunTask(const QString &ACaption, const QString &AStatus, const QString &ADone,
                                            const QString &AOperation, const QString &ASQL,
                                            const TfrmDatabaseTask::TFailure &AOnFailure)
{
    // FScheduler and FOnTaskProgress are passed on with every task. The call returns only when the
    // dialog has been closed.
    return TfrmDatabaseTask::Run(Database(), ACaption, AStatus, ADone, AOperation, ASQL, FScheduler, FOnTaskProgress,
                                 AOnFailure);
}

// ---------------------------------------------------------------------------
// Behind the task dialog

void TDbMaintenanceCommands::Vacuum(QObject *)
{
    TDLSQLiteDatabase *database = Database();
    if (!database) {
        return;
    }
    // The rebuild writes the whole database again through a journal (or log)
    // beside the file, which grows to about the file's size: asked first.
    const QString fileName = database->FileName();
    if (!fileName.isEmpty() && !SQLiteFileNames::IsMemoryName(fileName)) {
        const qint64 size = QFileInfo(fileName).size();
        const qint64 available = FFreeSpace ? FFreeSpace(fileName) : FreeSpace(fileName);
        // Free space of -1 means unknown and does not hold the command back. With a file of 2 GB,
        // 1.5 GB free stops here and exactly 2 GB goes on.
        if (available >= 0 && available < size) {
            Inform(QStringLiteral("Warning"),
                   TextFormat::Format(QStringLiteral("Vacuum needs about %s of free disk space to rebuild the "
                                                     "database, but only %s is available.\n\nFree some space and "
                                                     "try again."),
                                      {SizeText(size), SizeText(available)}));
            return;
        }
    }
    RunTask(QStringLiteral("Vacuum"), QStringLiteral("Rebuilding the database file..."),
            QStringLiteral("Vacuum completed OK"), QStringLiteral("Vacuum"), QStringLiteral("VACUUM"));
    // Done whatever the outcome was, since the task dialog reports failures itself and returns
    // normally.
    Reload();
}

void TDbMaintenanceCommands::Reindex(QObject *)
{
    if (!Database()) {
        return;
    }
    // Without a name REINDEX rebuilds the indexes of the whole connection it runs on, so the
    // selected database plays no part here.
    RunTask(QStringLiteral("Reindex All Tables"), QStringLiteral("Rebuilding every index..."),
            QStringLiteral("Reindex completed OK"), QStringLiteral("Reindex"), QStringLiteral("REINDEX"));
    Reload();
}

void TDbMaintenanceCommands::VacuumInto(QObject *)
{
    TDLSQLiteDatabase *database = Database();
    if (!database) {
        return;
    }
    IKeyValueSettings *settings = Settings();
    const auto dialog = GetOpenDialog();
    dialog->SetIsSaveDialog(true);
    dialog->SetDefaultExt(FileAssociations::GetDefaultDatabaseExt());
    dialog->SetFilter(DatabaseFileFilter());
    if (settings) {
        dialog->SetInitialDir(settings->GetValues(FolderKey));
    }
    dialog->SetTitle(QStringLiteral("Enter the file name for the compacted database"));
    // Added to the options the dialog already has. The overwrite question is asked here, so the
    // code below may replace an existing target without asking again.
    dialog->SetOptions(dialog->GetOptions() | OpenDialogs::ofOverwritePrompt | OpenDialogs::ofPathMustExist);
    if (!dialog->Execute()) {
        return;
    }
    const QString target = dialog->GetFileName();
    // By identity, before anything is deleted: the open file under another
    // name, through a link, or one of its companions.
    if (IsOpenFile(target)) {
        Inform(QStringLiteral("Error"),
               TextFormat::Format(QStringLiteral("Cannot write the compacted database to\n%s\n\nThe file is a "
                                                 "database open in the program, or one of its companion files."),
                                  {target}));
        return;
    }
    // A copy of what the user settles now, not of a transaction still open.
    if (FSettle && !FSettle()) {
        return;
    }
    // The copy is written beside the file named and takes its place only when
    // whole: an existing file is never removed first.
    const QString partial = FileIdentity::PartialNameFor(target);
    // A copy of a private file is private from its first byte.
    if (QString error; !FileIdentity::CreateEmptyLike(database->FileName(), partial, error)) {
        Inform(QStringLiteral("Error"), error);
        return;
    }
    // Noted before the statement runs, for the sentence in the failure text about the file left in
    // place.
    const bool existed = QFileInfo::exists(target);
    // What did not finish goes before the outcome shows, and the outcome names the file the user named.
    const auto failed = [&](const QString &AError) {
        FileIdentity::RemoveWithCompanions(partial);
        if (AError.isEmpty()) {
            return QString();
        }
        // SQLite's message may name the partial file, which the user never chose, so its name is
        // replaced by the target's.
        return TextFormat::Format(
            QStringLiteral("Could not write the compacted database to %s: %s%s"),
            {target, QString(AError).replace(partial, target),
             existed ? QStringLiteral("\n\nThe existing file has been left as it was.") : QString()});
    };
    // The SQL names the partial file while the success text names the target, which is only put in
    // place after the dialog has closed.
    const TTaskResult result = RunTask(
        QStringLiteral("Vacuum into"), QStringLiteral("Writing the compacted copy..."),
        TextFormat::Format(QStringLiteral("The compacted database was written to\n%s"), {target}),
        QStringLiteral("VacuumInto"), QStringLiteral("VACUUM INTO ") + Literals::QuoteTextLiteral(partial), failed);
    if (settings) {
        // Stored before the outcome is looked at, so the next save dialog opens in this folder
        // even after a failed or stopped copy.
        settings->SetValues(FolderKey, QFileInfo(target).absolutePath());
    }
    if (result.Outcome != TTaskOutcome::toDone) {
        // No partial copy stays behind.
        FileIdentity::RemoveWithCompanions(partial);
        return;
    }
    QString error;
    // Two steps in this order: the old target is settled first, then the finished copy takes its
    // name. If either fails, the copy stays under its partial name and the message says where it
    // is, so the work is not lost.
    if (!RebuiltFile::SettleTarget(*database->SQLite3Driver(), target, error) ||
        !FileIdentity::ReplaceTarget(partial, target, error)) {
        Inform(QStringLiteral("Error"),
               TextFormat::Format(QStringLiteral("The existing file could not be replaced:\n%s\n\n%s\n\nThe compacted "
                                                 "database has been saved to\n%s"),
                                  {target, error, partial}));
    }
}

// ---------------------------------------------------------------------------
// On the main thread, under the wait cursor

void TDbMaintenanceCommands::Analyze(QObject *)
{
    TDLSQLiteDatabase *database = Database();
    if (!database) {
        return;
    }
    // Taken once, so that the statement and the message name the same database.
    const QString schema = SelectedDatabase();
    {
        // The inner block ends the scope before the message: the model is reloaded and the wait
        // cursor gone by the time the user reads it. If the statement raises, the reload still
        // happens and the message is left out.
        TReloadScope reload(*this);
        database->Execute(QStringLiteral("ANALYZE ") + QuoteIdentifierAlways(schema));
    }
    Inform(QStringLiteral("Information"),
           TextFormat::Format(
               QStringLiteral("Analyze completed OK.\n\nQuery plans for %s now use the statistics in sqlite_stat1."),
               {schema}));
}

void TDbMaintenanceCommands::Optimize(QObject *)
{
    TDLSQLiteDatabase *database = Database();
    if (!database) {
        return;
    }
    QString analyzed;
    {
        TReloadScope reload(*this);
        // With this mask the pragma lists the statements a plain optimize would run.
        const IRecordSetPtr planned = database->GetRecordSet(PragmaStatement(QStringLiteral("optimize(3)")));
        for (const QStringList &row : planned->GetRecs()) {
            // One indented line for each planned statement. If there is none, the text stays empty
            // and the message below says that nothing needed analyzing.
            analyzed += QStringLiteral("  ") + row.value(0) + u'\n';
        }
        database->GetRecordSet(PragmaStatement(QStringLiteral("optimize")));
    }
    Inform(QStringLiteral("Information"),
           analyzed.isEmpty()
               ? QStringLiteral("Optimize completed OK.\n\nNothing needed analyzing.")
               : TextFormat::Format(QStringLiteral("Optimize completed OK.\n\nIt analyzed:\n%s"), {analyzed}));
}

void TDbMaintenanceCommands::IncrementalVacuum(QObject *)
{
    TDLSQLiteDatabase *database = Database();
    if (!database) {
        return;
    }
    int before = 0;
    int after = 0;
    {
        TReloadScope reload(*this);
        before = IntegerOf(database->GetStringValue(PragmaStatement(QStringLiteral("freelist_count"))));
        database->GetRecordSet(PragmaStatement(QStringLiteral("incremental_vacuum")));
        after = IntegerOf(database->GetStringValue(PragmaStatement(QStringLiteral("freelist_count"))));
    }
    // Also taken when the counts could not be read, as both are then 0.
    if (before - after <= 0) {
        Inform(QStringLiteral("Information"), QStringLiteral("There were no free pages to reclaim."));
    } else {
        Inform(QStringLiteral("Information"),
               TextFormat::Format(QStringLiteral("%d free pages were returned to the file system."), {before - after}));
    }
}

// Runs one checkpoint in the mode given and picks the message from the single row SQLite answers.
// AMode goes into the SQL as it is, so it has to be one of SQLite's mode words; the four callers
// below pass constants.
void TDbMaintenanceCommands::Checkpoint(const QString &AMode)
{
    TDLSQLiteDatabase *database = Database();
    if (!database) {
        return;
    }
    bool busy = false;
    QString log;
    QString written;
    {
        TReloadScope reload(*this);
        const IRecordSetPtr rows =
            database->GetRecordSet(PragmaStatement(QStringLiteral("wal_checkpoint(") + AMode + u')'));
        // Without a row busy stays false and both counts stay empty, which leads to the last
        // message.
        if (!rows->GetRecs().isEmpty()) {
            const QStringList &row = rows->GetRecs().constFirst();
            // The columns are the busy flag, the pages in the log and the pages written back. The
            // row 1, 120, 80 gives the warning with 80 of 120 pages; 0, 120, 120 gives the plain
            // completion.
            busy = row.value(0) != QLatin1String("0");
            log = row.value(1);
            written = row.value(2);
        }
    }
    if (busy) {
        Inform(QStringLiteral("Warning"),
               TextFormat::Format(QStringLiteral("The checkpoint could not finish -- another connection is reading "
                                                 "the database.\n\n%s of the log's %s pages were written back. Try "
                                                 "again when the database is idle."),
                                  {written, log}));
    } else if (!log.isEmpty() && log != QLatin1String("0")) {
        Inform(QStringLiteral("Information"),
               TextFormat::Format(QStringLiteral("Checkpoint completed OK.\n\nThe write-ahead log held %s pages and "
                                                 "%s of them were written back."),
                                  {log, written}));
    } else {
        // Reached with a log count of 0, which is also what a successful TRUNCATE answers, as it
        // leaves the log with no bytes.
        Inform(QStringLiteral("Information"),
               QStringLiteral("Checkpoint completed OK.\n\nThe write-ahead log is empty."));
    }
}

void TDbMaintenanceCommands::CheckpointPassive(QObject *)
{
    // PASSIVE does not wait for other connections. What it could not write back shows in the two
    // counts rather than in the busy flag: 0, 120, 80 tells of 120 pages held and 80 written.
    Checkpoint(QStringLiteral("PASSIVE"));
}

void TDbMaintenanceCommands::CheckpointFull(QObject *)
{
    // FULL waits for writers and for readers of older pages, so this mode and the next two can
    // come back busy.
    Checkpoint(QStringLiteral("FULL"));
}

void TDbMaintenanceCommands::CheckpointRestart(QObject *)
{
    // Like FULL, and it also waits until no reader uses the log, so that the next writer starts it
    // from the beginning.
    Checkpoint(QStringLiteral("RESTART"));
}

void TDbMaintenanceCommands::CheckpointTruncate(QObject *)
{
    // Like RESTART, and it also cuts the log file down to zero bytes.
    Checkpoint(QStringLiteral("TRUNCATE"));
}

// ---------------------------------------------------------------------------
// The dialogs

void TDbMaintenanceCommands::IntegrityCheck(QObject *)
{
    TDLSQLiteDatabase *database = Database();
    if (!database) {
        return;
    }
    TfrmDatabaseCheck::CheckDatabase(database, FScheduler);
    // The check may have run on this very connection (a database in memory).
    Reload();
}

void TDbMaintenanceCommands::Backup(QObject *)
{
    TDLSQLiteDatabase *database = Database();
    if (!database) {
        return;
    }
    IKeyValueSettings *settings = Settings();
    // Without settings the dialog gets an empty start folder. The open-file test goes in as a
    // function, so the dialog can try each name the user picks against the current state.
    const QString fileName = TfrmBackupDatabase::BackupDatabase(
        database, settings ? settings->GetValues(FolderKey) : QString(), DatabaseFileFilter(),
        FileAssociations::GetDefaultDatabaseExt(), [this](const QString &AFileName) { return IsOpenFile(AFileName); },
        FSettle, FScheduler);
    // The folder is remembered only when a backup file is really there; a cancelled dialog returns
    // no name.
    if (settings && !fileName.isEmpty() && QFileInfo::exists(fileName)) {
        settings->SetValues(FolderKey, QFileInfo(fileName).absolutePath());
    }
}

// Gathers what the repair and the recovery both need from this object. The functions capture it,
// so the source must not be used after the commands object is gone.
TfrmRepair::TSource TDbMaintenanceCommands::RescueSource() const
{
    TfrmRepair::TSource source;
    source.Database = Database();
    source.IsOpenFile = [this](const QString &AFileName) { return IsOpenFile(AFileName); };
    source.Settle = FSettle;
    // Without a handler set by the caller the question before the swap is answered with false, so
    // there is a function to call in either case. AfterSwap is passed as it is and may be empty.
    source.BeforeSwap = FBeforeRepair ? FBeforeRepair : TBeforeSwap([] { return false; });
    source.AfterSwap = FAfterRepair;
    return source;
}

void TDbMaintenanceCommands::Repair(QObject *)
{
    // Tested again here, since Execute runs a command without asking its test first. It also
    // guarantees that RescueSource finds a connected database.
    if (!CanRepair()) {
        return;
    }
    TfrmRepair::RepairDatabase(RescueSource(), FScheduler);
}

void TDbMaintenanceCommands::Recover(QObject *)
{
    if (!CanRecover()) {
        return;
    }
    TfrmRecover::RecoverDatabase(RescueSource(), FScheduler);
}
