// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Korrin.SQLite3.Repair.h"

#include "maintenance/Korrin.SQLite3.Repair.Private.h"
#include "maintenance/MaintenanceJob.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "dataset/Korrin.Data.Identifier.h"

#include "system/FileIdentity.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/TextFormat.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace Repair;

} // namespace

// ---------------------------------------------------------------------------
// The engine

QString TSQLiteRepair::UniqueFileName(const QString &ABase, const QString &ASuffix)
{
    QString name = ABase + ASuffix;
    // exists() follows links and answers no for a link whose target is gone, so links are asked
    // about separately: a file made under such a name would land elsewhere. With a.db.repaired
    // taken, a.db.repaired_1 is tried, then a.db.repaired_2.
    for (int i = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i) {
        name = ABase + ASuffix + QStringLiteral("_%1").arg(i);
    }
    return name;
}

void TSQLiteRepair::LogText(const QString &AText)
{
    // Each line logged is also a chance to stop. Without a callback the work goes on.
    bool goOn = true;
    if (Callback) {
        Callback(AText, goOn);
    }
    if (!goOn) {
        // Set here and cleared only when SQLiteRepair starts again, so a later callback that says
        // go on does not undo a stop.
        FAborted = true;
    }
}

void TSQLiteRepair::Progress(std::int64_t ARows)
{
    // Callers pass the rows done since their last call; the listener gets the running sum, to be
    // set against the total from CountRecords.
    FProgressPosition += ARows;
    if (OnProgress) {
        OnProgress(FProgressPosition);
    }
}

void TSQLiteRepair::SetWriteError(const QString &AError)
{
    // The first error is kept, since those after it tend to follow from it. A non-empty
    // FWriteError is the sign that writing failed, which is why an empty message is replaced by a
    // text.
    if (FWriteError.isEmpty()) {
        FWriteError = AError.isEmpty() ? QStringLiteral("unknown error") : AError;
        LogText(QStringLiteral("Could not write the new database: ") + FWriteError);
    }
}

bool TSQLiteRepair::IsShadow(const QString &AName) const
{
    // Filled by the first pass of CopyObjects, and empty before it. The prefix carries the
    // underscore, so the virtual table docs itself does not match "docs_".
    for (const QString &prefix : FShadowPrefixes) {
        if (AName.startsWith(prefix, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

void TSQLiteRepair::ResultLine()
{
    // A stop is told first, then a write error, then losses: after either of the first two the
    // counts cover only part of the work.
    if (FAborted) {
        LogText(QStringLiteral("Repair aborted!"));
    } else if (!FWriteError.isEmpty()) {
        LogText(QStringLiteral("Repair failed: the new database could not be written."));
    } else if (FSkippedRecords > 0 || FFailedObjects > 0 || FUncountedLoss || DamagedValues() > 0 ||
               FPartialRecords > 0) {
        // A count the log cannot vouch for is given as a bound.
        QString skipped;
        // With 12 records skipped and every lost table counted, the text is "12 record(s)
        // skipped". If one table could not be counted it is "at least 12", and with no count at
        // all "an unknown number".
        if (!FUncountedLoss) {
            skipped = TextFormat::Format(QStringLiteral("%d record(s) skipped"), {qint64(FSkippedRecords)});
        } else if (FSkippedRecords > 0) {
            skipped = TextFormat::Format(
                QStringLiteral("at least %d record(s) skipped (a damaged table could not be counted)"),
                {qint64(FSkippedRecords)});
        } else {
            skipped = QStringLiteral("an unknown number of records skipped (a damaged table could not be counted)");
        }
        // These records are in the new database, so they are told apart from the skipped ones.
        if (DamagedValues() > 0) {
            skipped += TextFormat::Format(
                QStringLiteral(", %d record(s) kept with values from damaged overflow pages (empty where they could "
                               "not be read)"),
                {qint64(DamagedValues())});
        }
        if (FPartialRecords > 0) {
            skipped += TextFormat::Format(
                QStringLiteral(", %d record(s) kept with values that could not be read (written empty or NULL)"),
                {qint64(FPartialRecords)});
        }
        LogText(TextFormat::Format(QStringLiteral("Repair finished with problems: %s, %d object(s) not copied."),
                                   {skipped, FFailedObjects}));
    } else {
        LogText(QStringLiteral("Repair successful!"));
    }
}

void TSQLiteRepair::SQLiteRepair(TSQLite3Driver *ASQLite3Driver, const QString &ASourceFileName,
                                 const QString &ADestFileName, const QByteArray &AEncryptionKey, bool AInPlace)
{
    // The object can be used again, so what the last run left is cleared first. The lists drawn
    // from the schema and the counts are reset where they are filled, in CopyObjects and
    // CountRecords.
    FAborted = false;
    FSkippedRecords = 0;
    FRefusedRecords = 0;
    FUncountedLoss = false;
    FDamagedValues = 0;
    FUnplacedDamage = 0;
    FPartialRecords = 0;
    FDamaged.clear();
    FFailedObjects = 0;
    FProgressPosition = 0;
    FReported = 0;
    FWriteError.clear();
    FModeFrom.clear();
    FCopied.clear();
    FBackupFileName.clear();
    FDriver = ASQLite3Driver;
    // Checked before any file is looked at or made.
    if (!FDriver) {
        throw ECustomException(QStringLiteral("No SQLite library is loaded."));
    }
    if (!AInPlace) {
        // Never into a database the program has open, nor into the source.
        if (FileIdentity::IsFileOrCompanion(ADestFileName, ASourceFileName)) {
            throw ECustomException(TextFormat::Format(
                QStringLiteral(
                    "Cannot repair into %s: it is the database being repaired, or one of its companion files."),
                {ADestFileName}));
        }
        // The callback is optional, and without one this test is left out.
        if (IsOpenFile && IsOpenFile(ADestFileName)) {
            throw ECustomException(TextFormat::Format(
                QStringLiteral("Cannot repair into %s: the file is a database open in the program."), {ADestFileName}));
        }
        if (QFileInfo(ADestFileName).isDir()) {
            throw ECustomException(
                TextFormat::Format(QStringLiteral("Cannot repair into %s: it is a folder."), {ADestFileName}));
        }
        // A new file takes the source's owner and mode from its start, as a rebuild in place does.
        FModeFrom = FileIdentity::ResolvedPath(ASourceFileName);
        // Written beside the file named, which it replaces only when whole.
        RebuiltFile::WriteBeside(
            *FDriver, ADestFileName,
            [&](const QString &APartial) { BuildRepairedDatabase(ASourceFileName, APartial, AEncryptionKey); },
            [this] {
                // A write error outranks a stop, so a file that failed to be written is not
                // treated as one the user chose to end early.
                return !FWriteError.isEmpty() ? RebuiltFile::TEnding::eUnwritten
                       : FAborted             ? RebuiltFile::TEnding::eStopped
                                              : RebuiltFile::TEnding::eWhole;
            },
            QStringLiteral("repaired"), [this](const QString &AText) { LogText(AText); });
        // Comes after the file has taken its place, so the outcome is the last thing said. An
        // exception from the build or from the checks above goes to the caller without it.
        ResultLine();
        return;
    }
    // Through a link, the file it points to is the one repaired and replaced.
    const QString source = FileIdentity::ResolvedPath(ASourceFileName);
    // The name is the source's own with a suffix, so the new file lies in the same folder as the
    // database it may replace.
    const QString temporary = UniqueFileName(source, QStringLiteral(".repaired"));
    FModeFrom = source;
    BuildRepairedDatabase(source, temporary, AEncryptionKey);
    // Each test from here to the swap leaves the original as it was. Only after a write error is
    // the new file removed; in the other cases it is kept and the log says where.
    if (!FWriteError.isEmpty()) {
        LogText(RebuiltFile::RemoveUnwritten(temporary, true));
        ResultLine();
        return;
    }
    if (FAborted) {
        LogText(QStringLiteral("Repair was stopped, so the database has been left as it was."));
        LogText(QStringLiteral("The repaired database has been saved to ") + temporary);
        ResultLine();
        return;
    }
    // Rows lost to damage are what a repair gives up; rows or objects the new
    // file could not take are still in the original.
    if (FFailedObjects > 0 || FRefusedRecords > 0) {
        // Refused records are counted apart from skipped ones for this decision: 12 rows lost to
        // damage let the swap go on, a single refused row does not.
        LogText(QStringLiteral("Not everything the database holds could be copied, so it has been left as it was."));
        LogText(QStringLiteral("The repaired database has been saved to ") + temporary);
        ResultLine();
        return;
    }
    // A copy whose loss cannot be told may hold fewer rows than SQL still reads from the original.
    if (FUncountedLoss) {
        LogText(QStringLiteral("How many records the damage cost could not be told, so the database has been left as "
                               "it was."));
        LogText(QStringLiteral("The repaired database has been saved to ") + temporary);
        ResultLine();
        return;
    }
    // The first step that touches the original. When it returns false the reason has to be in the
    // log already, as no result line follows that might speak of success.
    if (!SwapInPlace(source, temporary, AEncryptionKey)) {
        return;
    }
    ResultLine();
}

bool TSQLiteRepair::SwapInPlace(const QString &ASource, const QString &ATemporary, const QByteArray &AKey)
{
    LogText(QStringLiteral("Closing source database"));
    // The program has to let go of the file before it is replaced. Without a handler the database
    // counts as closed.
    const bool closed = !BeforeRepair || BeforeRepair();
    // AfterRepair is called on each way out, also when the database was not closed or the swap
    // raises, so the program can undo what BeforeRepair did. As a destructor it runs after SwapIn
    // has ended. It holds a reference, so the event must outlive this call.
    struct TAfter {
        const TNotifyEvent &Event;
        ~TAfter()
        {
            if (Event) {
                Event();
            }
        }
    } after{AfterRepair};
    if (!closed) {
        LogText(QStringLiteral("The source database was not closed, so it has been left as it was."));
        LogText(QStringLiteral("The repaired database has been saved to ") + ATemporary);
        return false;
    }
    // The name of the backup comes back in FBackupFileName, which SQLiteRepair cleared at its
    // start.
    return RebuiltFile::SwapIn(
        *FDriver, ASource, ATemporary, AKey, QStringLiteral("repaired"),
        [this](const QString &AText) { LogText(AText); }, FBackupFileName);
}

void TSQLiteRepair::BuildRepairedDatabase(const QString &ASource, const QString &ADest, const QByteArray &AKey)
{
    // Both databases are declared before the guards and the commit below. Destruction runs
    // backwards, so the transaction ends first, then the guards go, then the files are closed.
    TDLSQLiteDatabase source;
    TDLSQLiteDatabase dest;
    source.SetSQLite3Driver(FDriver);
    source.SetFileName(ASource);
    Traits.Prepare(source);
    // The key has to be set before Open, since an encrypted file cannot be read without it.
    if (!AKey.isEmpty()) {
        source.SetEncryptionKeys(QStringLiteral("main"), AKey);
    }
    try {
        source.Open();
        for (const QString &note : Traits.LoadExtensions(source)) {
            LogText(note);
        }
        // Opening reads the header only: the schema's first read tells whether SQL can reach anything.
        FirstColumn(*FDriver, source.Handle(), QStringLiteral("select count(*) from main.sqlite_master"));
    } catch (const std::exception &error) {
        // Everything in this block fails with the same message, because without a readable schema
        // there is nothing to copy from.
        throw ECustomException(TextFormat::Format(
            QStringLiteral("Cannot read the database %s: %s\nRecover reads the file page by page and may reach "
                           "what Repair cannot."),
            {ASource, MessageOf(error)}));
    }
    int autoVacuum = 0;
    int pageSize = 4096;
    QString encoding = QStringLiteral("UTF-8");
    try {
        autoVacuum = FirstColumn(*FDriver, source.Handle(), QStringLiteral("pragma main.auto_vacuum")).value(0).toInt();
        pageSize = FirstColumn(*FDriver, source.Handle(), QStringLiteral("pragma main.page_size")).value(0).toInt();
        encoding = FirstColumn(*FDriver, source.Handle(), QStringLiteral("pragma main.encoding")).value(0);
    } catch (const std::exception &) {
        // The defaults from the first value that could not be read.
    }
    dest.SetSQLite3Driver(FDriver);
    dest.SetFileName(ADest);
    Traits.Prepare(dest);
    LogText(QStringLiteral("Creating database ") + ADest);
    dest.CreateDatabase(autoVacuum, pageSize, encoding, AKey);
    if (!FModeFrom.isEmpty()) {
        // Before any row is written: a private file's rows never sit in a file others can read.
        QString error;
        // A failure raises while the new file is still without rows.
        if (!FileIdentity::CopyOwnerAndMode(FModeFrom, ADest, error)) {
            throw ECustomException(error);
        }
    }
    // The schema may use functions, collations or modules from extensions, so the new file needs
    // the same ones before the first create. What this call returns is not logged, as the source's
    // notes have been already.
    Traits.LoadExtensions(dest);
    FSourceFile = ASource;
    // Done before the transaction starts, so FDamaged is filled ahead of the copying. A stop
    // during the check returns below before there is anything to commit.
    FindDamagedOverflow(source, ASource);
    if (FAborted) {
        return;
    }
    // The schema text and every expression in it come from the damaged file.
    const RebuildStatements::TGuard sourceGuard(*FDriver, source.Handle());
    const RebuildStatements::TGuard destGuard(*FDriver, dest.Handle());
    LogText(QStringLiteral("Opening transaction"));
    sqlite3 *to = dest.Handle();
    FirstColumn(*FDriver, to, QStringLiteral("pragma foreign_keys = off"));
    FirstColumn(*FDriver, to, QStringLiteral("begin"));
    // Ends the transaction on each way out of CopyObjects, an exception or a stop included. What
    // was copied up to a stop is committed, so the file kept then can be used.
    struct TCommit {
        TSQLiteRepair &Repair;
        sqlite3 *DB;
        ~TCommit()
        {
            const TSQLite3Driver &driver = *Repair.FDriver;
            Repair.LogText(QStringLiteral("Closing transaction"));
            if (!Repair.FWriteError.isEmpty()) {
                // A failed write may have ended the transaction already.
                if (!driver.sqlite3_get_autocommit(DB)) {
                    driver.sqlite3_exec(DB, "rollback", nullptr, nullptr, nullptr);
                }
                return;
            }
            int code = SQLITE_OK;
            if (const QString error = RebuildStatements::Run(driver, DB, "commit", &code); !error.isEmpty()) {
                // A commit can fail when the disk is full, for instance. SQLiteRepair reads
                // FWriteError once this method has returned, and so treats the file as unwritten.
                Repair.SetWriteError(error);
                if (!driver.sqlite3_get_autocommit(DB)) {
                    driver.sqlite3_exec(DB, "rollback", nullptr, nullptr, nullptr);
                }
                return;
            }
            if (!Repair.FAborted) {
                // Counted after the commit, and not after a stop. This runs inside a destructor,
                // where an escaping exception would end the program, so CheckCopiedCounts turns a
                // failed count into a write error.
                Repair.CheckCopiedCounts(DB);
            }
        }
    } commit{*this, to};
    CopyObjects(source.Handle(), to);
}

void TSQLiteRepair::CheckCopiedCounts(sqlite3 *ADest)
{
    // SetWriteError makes the loop's condition false, so the first table that does not agree ends
    // the check.
    for (auto copied = FCopied.cbegin(); copied != FCopied.cend() && FWriteError.isEmpty(); ++copied) {
        QString held;
        try {
            held = FirstColumn(*FDriver, ADest,
                               QStringLiteral("select count(*) from main.") + QuoteIdentifierAlways(copied->Table))
                       .value(0);
        } catch (const std::exception &error) {
            SetWriteError(MessageOf(error));
            break;
        }
        // With 500 rows copied and 498 found, the new file is taken as not written, and a repair
        // in place leaves the original alone.
        if (held.toLongLong() != copied->Rows) {
            SetWriteError(TextFormat::Format(QStringLiteral("the new database holds %s record(s) of %s, where %d were "
                                                            "copied"),
                                             {held, copied->Table, qint64(copied->Rows)}));
        }
    }
}

void TSQLiteRepair::TableNotCopied(const QString &ATable)
{
    // CountRecords adds an entry only when a count succeeds, so a missing one means the number is
    // unknown, not zero.
    const auto counted = FCounts.constFind(ATable.toLower());
    if (counted == FCounts.cend()) {
        // This makes ResultLine give a bound instead of a number, and keeps a repair in place from
        // replacing the original.
        FUncountedLoss = true;
        LogText(
            TextFormat::Format(QStringLiteral("The records of %s could not be counted; none were copied."), {ATable}));
        return;
    }
    // The full count of the table is taken as lost, so a table counted at 40 adds 40.
    FSkippedRecords += *counted;
    LogText(TextFormat::Format(QStringLiteral("%d record(s) of %s were skipped."), {qint64(*counted), ATable}));
}

void TSQLiteRepair::CountRecords(sqlite3 *ASource, const QStringList &ATables)
{
    FCounts.clear();
    LogText(QStringLiteral("Counting records"));
    LogText(QStringLiteral(" "));
    std::int64_t total = 0;
    for (const QString &table : ATables) {
        // A stop leaves the counts incomplete, and OnTotal is not called with a sum that is too
        // small.
        if (FAborted) {
            return;
        }
        // By the table's own b-tree: an index may be stale. Only where that
        // fails, by whichever the library picks, an index that still reads.
        const QString quoted = QStringLiteral("main.") + QuoteIdentifierAlways(table);
        // The ways to count one table, tried in order until one works. A plain table t has "main.t
        // not indexed" and then "main.t". A virtual table docs has "main.docs" first, then those
        // of docs_rowid, docs_docsize and docs_content that the source holds.
        QStringList counts{quoted};
        if (!FVirtualTables.contains(table, Qt::CaseInsensitive)) {
            counts.prepend(quoted + QStringLiteral(" not indexed"));
        } else {
            // A virtual table that cannot be read to its end still has a row of each of its rows in a table of its own.
            for (const char *shadow : {"_rowid", "_docsize", "_content"}) {
                if (FSourceTables.contains(table + QLatin1String(shadow), Qt::CaseInsensitive)) {
                    counts << QStringLiteral("main.") + QuoteIdentifierAlways(table + QLatin1String(shadow)) +
                                  QStringLiteral(" not indexed");
                }
            }
        }
        for (const QString &from : counts) {
            try {
                const std::int64_t count =
                    FirstColumn(*FDriver, ASource, QStringLiteral("select count(*) from ") + from)
                        .value(0)
                        .toLongLong();
                // The key is in lower case, as TableNotCopied looks it up. The first count that
                // works ends the attempts, so no table is added twice.
                FCounts.insert(table.toLower(), count);
                total += count;
                break;
            } catch (const std::exception &) {
                // A table whose count fails adds nothing.
            }
        }
        LogText(QString(QChar(Backspace)) + QStringLiteral("Counting records: ") + QString::number(total));
    }
    // Called once, after the last table, and before CopyObjects copies any row.
    if (OnTotal) {
        OnTotal(total);
    }
}

void TSQLiteRepair::FindDamagedOverflow(TDLSQLiteDatabase &ASource, const QString &AFileName)
{
    LogText(QStringLiteral("Checking the database's overflow pages"));
    DamagedOverflow::TFindings findings;
    {
        // A whole pass over the file: the window lives on, and Stop ends it.
        const TChainedProgressHook pump(ASource, [this](bool &AContinue) {
            // An empty line has nothing to show; it is sent to reach the callback, which may
            // answer with a stop. FAborted then ends the running statement. The hook is gone at
            // the end of this block, so it does not act on the copying.
            LogText(QString());
            AContinue = !FAborted;
        });
        findings = DamagedOverflow::Find(*FDriver, ASource.Handle(), AFileName);
    }
    // After a stop the findings are dropped, and the caller returns before copying.
    if (FAborted) {
        return;
    }
    // Taken over even if the check did not finish: the rows found until then are still known to be
    // damaged.
    FDamaged = std::move(findings.Rows);
    if (!findings.Complete) {
        LogText(QStringLiteral("The check of the overflow pages did not finish: ") + findings.Error);
    }
    if (!FDamaged.empty()) {
        LogText(TextFormat::Format(QStringLiteral("%d record(s) run through damaged overflow pages."),
                                   {qint64(FDamaged.size())}));
    }
    // Rows whose tree the check could not name are counted as they are.
    for (const DamagedOverflow::TRow &row : FDamaged) {
        // Pages are numbered from 1, so a root of 0 cannot be a real tree and marks a row that
        // belongs to no known table.
        if (row.Root == 0) {
            ++FUnplacedDamage;
        }
    }
}
