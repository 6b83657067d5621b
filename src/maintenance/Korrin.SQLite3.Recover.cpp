// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Korrin.SQLite3.Recover.h"

#include "maintenance/Korrin.SQLite3.Recover.Private.h"
#include "maintenance/Korrin.SQLite3.Repair.Private.h"
#include "maintenance/Korrin.SQLite3.Repair.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/LibraryConnections.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"

#include "system/FileIdentity.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/TextFormat.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <limits>
#include <map>
#include <set>

namespace {

constexpr int RecoverLostAndFound = 1;
constexpr int RecoverFreelistCorrupt = 2;
constexpr int RecoverRowIds = 3;
constexpr int StatementAbort = 4;

// Without a lost-and-found table of the user's, the extension still sorts
// the rows of orphaned pages into one under this name (or this name and a
// number), so that they can be counted; none of it is written.
constexpr char OrphanTable[] = "tessaly_orphaned_rows";
// The columns the extension gives every lost-and-found table.
constexpr char OrphanColumns[] = "(rootpgno INTEGER, pgno INTEGER, nfield INTEGER, id INTEGER";
// How the extension writes a row of a recovered table.
constexpr char InsertRow[] = "INSERT OR IGNORE INTO '";

QString OneLine(QString AText)
{
    return AText.replace(u'\r', u' ').replace(u'\n', u' ');
}

// A raw connection, closed at the end of the scope.
struct TRawConnection {
    TSQLite3Driver &Driver;
    sqlite3 *DB = nullptr;
    ~TRawConnection() { Driver.sqlite3_close(DB); }
};

using namespace Recover;

// The name a CREATE TABLE statement gives, quotes taken off; empty for any other statement.
QString CreatedTable(const char *AStatement)
{
    if (qstrnicmp(AStatement, "CREATE TABLE ", 13) != 0) {
        return {};
    }
    const char *name = SkipBlanks(AStatement + 13);
    const char *end = name;
    if (*name == '"' || *name == '[' || *name == '`' || *name == '\'') {
        // A quote inside the name is doubled (not in brackets).
        const char close = *name == '[' ? ']' : *name;
        QByteArray unquoted;
        for (end = name + 1; *end; ++end) {
            if (*end == close) {
                if (close == ']' || end[1] != close) {
                    return QString::fromUtf8(unquoted);
                }
                ++end;
            }
            unquoted += *end;
        }
        return {};
    }
    while (*end && *end != '(' && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') {
        ++end;
    }
    return QString::fromUtf8(name, int(end - name));
}

// The table of a row the extension writes ("INSERT OR IGNORE INTO 'name'("), as
// UTF-8; empty for any other statement.
QByteArray InsertedTable(const char *AStatement)
{
    if (std::strncmp(AStatement, InsertRow, sizeof(InsertRow) - 1) != 0) {
        return {};
    }
    QByteArray name;
    for (const char *p = AStatement + sizeof(InsertRow) - 1; *p; ++p) {
        if (*p == '\'') {
            if (p[1] != '\'') {
                return name;
            }
            ++p;
        }
        name += *p;
    }
    return {};
}

// The recover extension runs the schema text it finds on connections of its
// own: each gets an authorizer that lets it attach only its own scratch
// database (no file) and load no extension.
int DenyFiles(void *, int ACode, const char *AArg1, const char *AArg2, const char *, const char *)
{
    if (ACode == SQLITE_ATTACH) {
        return AArg1 == nullptr || *AArg1 == 0 ? SQLITE_OK : SQLITE_DENY;
    }
    if (ACode == SQLITE_DETACH) {
        return AArg1 && qstricmp(AArg1, "recovery") == 0 ? SQLITE_OK : SQLITE_DENY;
    }
    if (ACode == SQLITE_FUNCTION && AArg2 && qstricmp(AArg2, "load_extension") == 0) {
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

// The recovery's own connections: each guarded as the library opens it, and counted.
struct TOwnConnections {
    const TSQLite3Driver &Driver;
    // The user's collation handling and extensions: the extension builds the schema there.
    const TConnectionTraits &Traits;
    int Opened = 0;

    static void Guard(void *AContext, sqlite3 *ADB)
    {
        auto *self = static_cast<TOwnConnections *>(AContext);
        self->Driver.sqlite3_set_authorizer(ADB, &DenyFiles, nullptr);
        // The library's automatic extensions skip this connection: the user's come from the traits.
        self->Traits.ApplyTo(self->Driver, ADB, true);
        ++self->Opened;
    }
};

} // namespace

void TSQLiteRecover::LogText(const QString &AText)
{
    FProgressPending = false;
    bool goOn = true;
    if (Callback) {
        Callback(AText, goOn);
    }
    if (!goOn) {
        FAborted = true;
    }
}

void TSQLiteRecover::LogProgressLine(const QString &AText)
{
    if (!FProgressPending) {
        LogText(QStringLiteral(" "));
    }
    LogText(QStringLiteral("\b") + AText);
    FProgressPending = true;
}

void TSQLiteRecover::SetWriteError(const QString &AError)
{
    if (FWriteError.isEmpty()) {
        FWriteError = AError.isEmpty() ? QStringLiteral("unknown error") : AError;
        LogText(QStringLiteral("Could not write the new database: ") + FWriteError);
    }
}

QStringList TSQLiteRecover::Problems() const
{
    QStringList problems;
    if (FFailed > 0) {
        problems << TextFormat::Format(QStringLiteral("%d statement(s) failed"), {qint64(FFailed)});
    }
    if (FRefused > 0) {
        problems << TextFormat::Format(QStringLiteral("%d row(s) refused by the new database"), {qint64(FRefused)});
    }
    if (FWithoutText > 0) {
        problems << TextFormat::Format(QStringLiteral("%d schema entr(ies) without text skipped"),
                                       {qint64(FWithoutText)});
    }
    if (FMissingTables > 0) {
        problems << TextFormat::Format(QStringLiteral("%d table(s) not recovered"), {FMissingTables});
    }
    if (FShortTables > 0) {
        problems << TextFormat::Format(QStringLiteral("%d table(s) recovered short of rows"), {FShortTables});
    }
    if (FDifferingTables > 0) {
        problems << TextFormat::Format(QStringLiteral("%d table(s) with rows that differ from what SQL reads in the "
                                                      "source (%d row(s))"),
                                       {FDifferingTables, qint64(FDifferingRows)});
    }
    if (FOrphanRows > 0) {
        problems << TextFormat::Format(
            QStringLiteral("%d row(s) of orphaned pages not kept (turn on \"Recover orphaned "
                           "pages into table\" to keep them)"),
            {qint64(FOrphanRows)});
    }
    if (FLostRows > 0) {
        problems << TextFormat::Format(QStringLiteral("%d row(s) of orphaned pages written to table %s"),
                                       {qint64(FLostRows), FLostTable});
    }
    if (FPartialRows > 0) {
        problems << TextFormat::Format(
            QStringLiteral("%s%d row(s) with values that could not be read (they may be empty or NULL)"),
            {FPartialRowsBound ? QStringLiteral("at least ") : QString(), qint64(FPartialRows)});
    }
    if (!FDamaged.empty()) {
        problems << TextFormat::Format(
            QStringLiteral("%d row(s) read through damaged overflow pages (their values may be empty or garbled)"),
            {qint64(FDamaged.size())});
    }
    if (FTreeEntriesLost > 0) {
        problems << TextFormat::Format(QStringLiteral("%d R*Tree entr(ies) could not be read"),
                                       {qint64(FTreeEntriesLost)});
    }
    if (FIndexesNotRebuilt > 0) {
        problems << TextFormat::Format(QStringLiteral("%d full-text index(es) not rebuilt"), {FIndexesNotRebuilt});
    }
    if (!FSchemaRead) {
        problems << QStringLiteral("the damaged schema could not be read, so what is missing cannot be told");
    } else if (FUncounted) {
        problems << QStringLiteral("a damaged table could not be counted, so rows of it may be missing");
    }
    if (!FErrorMessage.isEmpty()) {
        problems << QStringLiteral("the recovery reported an error");
    }
    return problems;
}

bool TSQLiteRecover::Incomplete() const
{
    return FFailed > 0 || FRefused > 0 || FWithoutText > 0 || FMissingTables > 0 || FShortTables > 0 ||
           FOrphanRows > 0 || FDifferingTables > 0;
}

bool TSQLiteRecover::NothingRead() const
{
    // An empty database reads as one; a file SQL cannot read that gave nothing
    // is not a recovery, nor one whose header counts pages that held nothing.
    return FCreated == 0 && FInserted.isEmpty() && FLostRows == 0 &&
           (!FHeaderIsSQLite || !FSchemaRead || (FHeaderPages > 0 && FSourceNames.isEmpty()));
}

void TSQLiteRecover::ResultLine()
{
    if (FAborted) {
        LogText(QStringLiteral("Recovery aborted!"));
    } else if (!FWriteError.isEmpty()) {
        LogText(QStringLiteral("Recovery failed: the new database could not be written."));
    } else if (NothingRead() && FOrphanRows > 0) {
        LogText(TextFormat::Format(QStringLiteral("Recovery failed: the schema could not be read, but %d row(s) were "
                                                  "found on orphaned pages: turn on \"Recover orphaned pages into "
                                                  "table\" to keep them."),
                                   {qint64(FOrphanRows)}));
    } else if (NothingRead()) {
        LogText(QStringLiteral("Recovery failed: nothing could be read from the file."));
    } else if (const QStringList problems = Problems(); !problems.isEmpty()) {
        LogText(QStringLiteral("Recovery finished with problems: ") + problems.join(QStringLiteral(", ")) + u'.');
    } else {
        LogText(QStringLiteral("Recovery successful!"));
    }
}

void TSQLiteRecover::SQLiteRecover(TSQLite3Driver *ASQLite3Driver, const QString &ASourceFileName,
                                   const QString &ADestFileName, const QByteArray &AEncryptionKey, bool AInPlace)
{
    FAborted = false;
    FBackupFileName.clear();
    FModeFrom.clear();
    FDriver = ASQLite3Driver;
    if (!FDriver || !FDriver->sqlite3drv_supports_recover()) {
        throw ECustomException(QStringLiteral("This SQLite library was built without the recover extension."));
    }
    if (!AInPlace) {
        if (FileIdentity::IsFileOrCompanion(ADestFileName, ASourceFileName)) {
            throw ECustomException(TextFormat::Format(
                QStringLiteral(
                    "Cannot recover into %s: it is the database being recovered, or one of its companion files."),
                {ADestFileName}));
        }
        if (IsOpenFile && IsOpenFile(ADestFileName)) {
            throw ECustomException(TextFormat::Format(
                QStringLiteral("Cannot recover into %s: the file is a database open in the program."),
                {ADestFileName}));
        }
        if (QFileInfo(ADestFileName).isDir()) {
            throw ECustomException(
                TextFormat::Format(QStringLiteral("Cannot recover into %s: it is a folder."), {ADestFileName}));
        }
        // A new file takes the source's owner and mode from its start, as a rebuild in place does.
        FModeFrom = FileIdentity::ResolvedPath(ASourceFileName);
        // Written beside the file named, which it replaces only when whole.
        RebuiltFile::WriteBeside(
            *FDriver, ADestFileName,
            [&](const QString &APartial) { RecoverInto(ASourceFileName, APartial, AEncryptionKey); },
            [this] {
                return !FWriteError.isEmpty() ? RebuiltFile::TEnding::eUnwritten
                       : FAborted             ? RebuiltFile::TEnding::eStopped
                       : NothingRead()        ? RebuiltFile::TEnding::eEmpty
                                              : RebuiltFile::TEnding::eWhole;
            },
            QStringLiteral("recovered"), [this](const QString &AText) { LogText(AText); });
        ResultLine();
        return;
    }
    // Through a link, the file it points to is the one recovered and replaced.
    const QString source = FileIdentity::ResolvedPath(ASourceFileName);
    const QString temporary = TSQLiteRepair::UniqueFileName(source, QStringLiteral(".recovered"));
    FModeFrom = source;
    RecoverInto(source, temporary, AEncryptionKey);
    if (!FWriteError.isEmpty()) {
        LogText(RebuiltFile::RemoveUnwritten(temporary, true));
        ResultLine();
        return;
    }
    if (!FAborted && NothingRead()) {
        LogText(RebuiltFile::Remove(temporary)
                    ? QStringLiteral("The database has been left as it was.")
                    : QStringLiteral("The database has been left as it was; the new file could not be removed: ") +
                          temporary);
        ResultLine();
        return;
    }
    // Nothing is swapped in that the recovery itself did not finish.
    if (FAborted || !FErrorMessage.isEmpty()) {
        LogText(FAborted ? QStringLiteral("Recovery was stopped, so the database has been left as it was.")
                         : QStringLiteral("Recovery failed, so the database has been left as it was."));
        LogText(QStringLiteral("What could be recovered has been saved to ") + temporary);
        return;
    }
    // Rows of damaged pages are what a recovery gives up; what the new file
    // could not take, or left out, is still in the original.
    if (Incomplete()) {
        LogText(QStringLiteral("Not everything the database holds could be recovered, so it has been left as it was."));
        LogText(QStringLiteral("What could be recovered has been saved to ") + temporary);
        ResultLine();
        return;
    }
    LogText(QStringLiteral("Closing source database"));
    const bool closed = !BeforeRecover || BeforeRecover();
    struct TAfter {
        const std::function<void()> &Event;
        ~TAfter()
        {
            if (Event) {
                Event();
            }
        }
    } after{AfterRecover};
    if (!closed) {
        LogText(QStringLiteral("The source database was not closed, so it has been left as it was."));
        LogText(QStringLiteral("The recovered database has been saved to ") + temporary);
        return;
    }
    if (RebuiltFile::SwapIn(
            *FDriver, source, temporary, AEncryptionKey, QStringLiteral("recovered"),
            [this](const QString &AText) { LogText(AText); }, FBackupFileName)) {
        ResultLine();
    }
}

void TSQLiteRecover::RecoverInto(const QString &ASource, const QString &ADest, const QByteArray &AKey)
{
    FStatements = 0;
    FFailed = 0;
    FAlreadyThere = 0;
    FRefused = 0;
    FCreated = 0;
    FWithoutText = 0;
    FOrphanTable.clear();
    FOrphanRows = 0;
    FLostInsert.clear();
    FLostTable.clear();
    FLostRows = 0;
    FDamaged.clear();
    FPartialRows = 0;
    FPartialRowsBound = false;
    FIndexesNotRebuilt = 0;
    FRebuilt.clear();
    FRebuiltTrees.clear();
    FTreeEntriesLost = 0;
    FInserted.clear();
    FMissingTables = 0;
    FShortTables = 0;
    FDifferingTables = 0;
    FDifferingRows = 0;
    FUncounted = false;
    FProgressPending = false;
    FErrorMessage.clear();
    FWriteError.clear();
    TSQLite3Driver &driver = *FDriver;
    // A raw connection: the file's header may be what is damaged.
    // Two raw connections (the file's header may be what is damaged): the
    // extension's, which nothing else reads first, since a first read fixes
    // the header's values (a damaged text encoding) before the extension's own
    // checked reading of it; and one for what SQL can tell of the file.
    const auto open = [&](TRawConnection &AConnection, const QString &AFileName) {
        if (driver.sqlite3_open_v2(QFileInfo(AFileName).absoluteFilePath().toUtf8().constData(), &AConnection.DB,
                                   SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            throw ECustomException(
                TextFormat::Format(QStringLiteral("Cannot open the database %s: %s"),
                                   {ASource, QString::fromUtf8(driver.sqlite3_errmsg(AConnection.DB))}));
        }
        if (!AKey.isEmpty()) {
            if (!driver.sqlite3_key) {
                throw ECustomException(QStringLiteral("SQLite library does not support encryption."));
            }
            driver.sqlite3_key(AConnection.DB, AKey.constData(), int(AKey.size()));
        }
        driver.sqlite3_exec(AConnection.DB, "PRAGMA writable_schema = on", nullptr, nullptr, nullptr);
    };
    // A header that gives the wrong text encoding is put right in a copy, which is read instead.
    const QString copy = CopyWithTextEncodingPutRight(ASource, ADest);
    struct TRemoveCopy {
        const QString &Name;
        ~TRemoveCopy()
        {
            if (!Name.isEmpty()) {
                RebuiltFile::Remove(Name);
            }
        }
    } removeCopy{copy};
    const QString read = copy.isEmpty() ? ASource : copy;
    TRawConnection source{driver};
    TRawConnection probe{driver};
    open(source, read);
    open(probe, read);
    for (const QString &note : Traits.ApplyTo(driver, source.DB, false)) {
        LogText(note);
    }
    Traits.ApplyTo(driver, probe.DB, false);
    int autoVacuum = 0;
    int pageSize = 4096;
    QString encoding = QStringLiteral("UTF-8");
    bool ok = false;
    const QString vacuum = FirstValue(driver, probe.DB, "PRAGMA main.auto_vacuum", ok);
    if (ok) {
        autoVacuum = vacuum.toInt();
        const QString size = FirstValue(driver, probe.DB, "PRAGMA main.page_size", ok);
        if (ok) {
            pageSize = size.toInt();
            const QString text = FirstValue(driver, probe.DB, "PRAGMA main.encoding", ok);
            if (ok) {
                encoding = text;
            }
        }
    }
    TDLSQLiteDatabase dest;
    dest.SetSQLite3Driver(&driver);
    dest.SetFileName(ADest);
    Traits.Prepare(dest);
    LogText(QStringLiteral("Creating database ") + ADest);
    dest.CreateDatabase(autoVacuum, pageSize, encoding, AKey);
    if (!FModeFrom.isEmpty()) {
        // Before any row is written: a private file's rows never sit in a file others can read.
        QString error;
        if (!FileIdentity::CopyOwnerAndMode(FModeFrom, ADest, error)) {
            throw ECustomException(error);
        }
    }
    Traits.LoadExtensions(dest);
    FDest = dest.Handle();
    struct TForget {
        sqlite3 *&DB;
        ~TForget() { DB = nullptr; }
    } forget{FDest};
    driver.sqlite3_exec(FDest, "PRAGMA foreign_keys = off", nullptr, nullptr, nullptr);
    // The extension writes a virtual table's schema row, SQLite's own tables
    // (the sequence, the statistics) and their rows under writable_schema,
    // which a defensive connection ignores; every statement still passes the
    // guard one at a time, and only into this new file.
    int ignored = 0;
    driver.sqlite3_db_config(FDest, SQLITE_DBCONFIG_DEFENSIVE, 0, &ignored);

    ReadSource(probe.DB, read);
    driver.sqlite3_close(probe.DB);
    probe.DB = nullptr;

    // Every call into the extension is a scope in which the connections the
    // library opens are the recovery's own: guarded, and without the program's
    // automatic extensions.
    TOwnConnections own{driver, Traits};
    const auto inLibrary = [&](const auto &ACall) {
        const LibraryConnections::TScope scope(&TOwnConnections::Guard, &own);
        return ACall();
    };
    // Nothing of the file runs on a connection the guard did not reach.
    LibraryConnections::InstallHook(driver);
    inLibrary([&] {
        sqlite3 *trial = nullptr;
        driver.sqlite3_open(":memory:", &trial);
        driver.sqlite3_close(trial);
        return 0;
    });
    if (own.Opened == 0) {
        throw ECustomException(QStringLiteral("This SQLite library cannot guard the recovery's connections."));
    }
    sqlite3_recover *recover = inLibrary([&] {
        return driver.sqlite3_recover_init_sql(source.DB, "main", &TSQLiteRecover::ExecuteRecoveredStatement, this);
    });
    if (!recover) {
        throw ECustomException(QStringLiteral("Could not start recovery."));
    }
    {
        struct TFinish {
            TSQLite3Driver &Driver;
            sqlite3_recover *Handle;
            TOwnConnections &Own;
            ~TFinish()
            {
                const LibraryConnections::TScope scope(&TOwnConnections::Guard, &Own);
                Driver.sqlite3_recover_finish(Handle);
            }
        } finish{driver, recover, own};
        // Rows of orphaned pages are always sorted out, so that a run without a
        // lost-and-found table can say that there were some.
        QByteArray lostAndFound = LostAndFound.isEmpty() ? QByteArray(OrphanTable) : LostAndFoundName();
        driver.sqlite3_recover_config(recover, RecoverLostAndFound, lostAndFound.data());
        int freelist = FreelistCorrupt && !LostAndFound.isEmpty() ? 1 : 0;
        driver.sqlite3_recover_config(recover, RecoverFreelistCorrupt, &freelist);
        if (!LostAndFound.isEmpty()) {
            LogText(QStringLiteral("Orphaned pages will be written to ") + QString::fromUtf8(lostAndFound));
        }
        int rowids = RecoverRowIDs ? 1 : 0;
        driver.sqlite3_recover_config(recover, RecoverRowIds, &rowids);
        // The statements come from a damaged file: the guard stays for the whole run.
        const RebuildStatements::TGuard guard(driver, FDest);
        LogText(QStringLiteral("Recovering ") + ASource);
        while (!FAborted && FWriteError.isEmpty() &&
               inLibrary([&] { return driver.sqlite3_recover_step(recover); }) == SQLITE_OK) {
        }
        if (!FAborted && FWriteError.isEmpty() && driver.sqlite3_recover_errcode(recover) != SQLITE_OK) {
            const char *message = driver.sqlite3_recover_errmsg(recover);
            FErrorMessage = message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
        }
    }
    // The extension commits at its end; a run that stopped keeps what it wrote.
    if (FWriteError.isEmpty() && !driver.sqlite3_get_autocommit(FDest)) {
        int code = SQLITE_OK;
        if (const QString error = RebuildStatements::Run(driver, FDest, "COMMIT", &code); !error.isEmpty()) {
            SetWriteError(error);
        }
    }
    if (!FWriteError.isEmpty() && !driver.sqlite3_get_autocommit(FDest)) {
        driver.sqlite3_exec(FDest, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (FAlreadyThere > 0) {
        LogText(
            TextFormat::Format(QStringLiteral("Statements executed: %d, failed: %d, already in the new database: %d"),
                               {qint64(FStatements), qint64(FFailed), qint64(FAlreadyThere)}));
    } else {
        LogText(TextFormat::Format(QStringLiteral("Statements executed: %d, failed: %d"),
                                   {qint64(FStatements), qint64(FFailed)}));
    }
    if (!FErrorMessage.isEmpty()) {
        LogText(QStringLiteral("Error: ") + FErrorMessage);
    }
    if (!FAborted && FWriteError.isEmpty()) {
        RebuildFullTextIndexes();
    }
    if (!FAborted && FWriteError.isEmpty()) {
        RebuildRTrees();
    }
    if (FLostRows > 0) {
        LogText(TextFormat::Format(QStringLiteral("%d row(s) of orphaned pages were written to table %s%s."),
                                   {qint64(FLostRows), FLostTable,
                                    FLostTable.compare(LostAndFound, Qt::CaseInsensitive) == 0
                                        ? QString()
                                        : QStringLiteral(" (the database has a table named ") + LostAndFound + u')'}));
    }
    if (!FAborted && FWriteError.isEmpty()) {
        CheckRecovered(source.DB);
    }
}

QByteArray TSQLiteRecover::LostAndFoundName() const
{
    // As the extension would name it, past the source's own tables.
    const auto taken = [this](const QString &AName) { return FSourceNames.contains(AName, Qt::CaseInsensitive); };
    QString name = LostAndFound;
    for (int i = 0; taken(name); ++i) {
        name = LostAndFound + QStringLiteral("_%1").arg(i);
    }
    // The extension writes the name into its statements as it gets it.
    const QByteArray utf8 = name.toUtf8();
    const bool keyword =
        FDriver->sqlite3_keyword_check && FDriver->sqlite3_keyword_check(utf8.constData(), int(utf8.size())) != 0;
    return IsPlainIdentifier(name) && !keyword ? utf8 : QuoteIdentifierAlways(name, QStringLiteral("\"\"")).toUtf8();
}

QString TSQLiteRecover::CopyWithTextEncodingPutRight(const QString &ASource, const QString &ADest)
{
    QFile file(ASource);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3", 16))) {
        return {};
    }
    const auto byteAt = [&header](int AAt) { return unsigned(static_cast<unsigned char>(header[AAt])); };
    const unsigned size = (byteAt(16) << 8) | byteAt(17);
    const unsigned encoding = (byteAt(56) << 24) | (byteAt(57) << 16) | (byteAt(58) << 8) | byteAt(59);
    file.seek(0);
    // The schema's first page holds its texts: "CREATE " tells how they are written.
    const QByteArray first = file.read(size == 1 ? 65536 : qint64(size));
    file.close();
    const bool utf8 = first.contains("CREATE ");
    const bool little = first.contains(QByteArray("C\0R\0E\0A\0T\0E\0 \0", 14));
    const bool big = first.contains(QByteArray("\0C\0R\0E\0A\0T\0E\0 ", 14));
    const unsigned written = utf8 && !little && !big ? 1 : little && !utf8 ? 2 : big && !utf8 ? 3 : 0;
    // A field that names no encoding is read as UTF-8 already.
    if (written == 0 || written == encoding || (written == 1 && (encoding < 1 || encoding > 3))) {
        return {};
    }
    static const char *const Names[] = {"", "UTF-8", "UTF-16le", "UTF-16be"};
    const QString copy = TSQLiteRepair::UniqueFileName(ADest, QStringLiteral(".source"));
    LogText(TextFormat::Format(
        QStringLiteral("The file's header gives its text as %s, but its schema is written in "
                       "%s: a copy of it with the header put right is read instead."),
        {encoding >= 1 && encoding <= 3 ? QString::fromLatin1(Names[encoding]) : QString::number(encoding),
         QString::fromLatin1(Names[written])}));
    const QFileInfo wal(ASource + QStringLiteral("-wal"));
    QFile patched(copy);
    if (!QFile::copy(ASource, copy) ||
        (wal.exists() && wal.size() > 0 && !QFile::copy(wal.filePath(), copy + QStringLiteral("-wal"))) ||
        !patched.open(QIODevice::ReadWrite) || !patched.seek(56) ||
        patched.write(QByteArray("\0\0\0", 3) + char(written)) != 4) {
        RebuiltFile::Remove(copy);
        throw ECustomException(TextFormat::Format(QStringLiteral("Cannot copy %s to put its header right: %s"),
                                                  {ASource, patched.errorString()}));
    }
    return copy;
}

int TSQLiteRecover::ExecuteRecoveredStatement(void *AContext, const char *ASQL)
{
    auto *self = static_cast<TSQLiteRecover *>(AContext);
    // Connections opened from here (the log's event loop) are the program's.
    const LibraryConnections::TPause pause;
    try {
        return self->Execute(ASQL);
    } catch (...) {
        return StatementAbort;
    }
}

int TSQLiteRecover::Execute(const char *ASQL)
{
    if (FAborted || !FWriteError.isEmpty()) {
        return StatementAbort;
    }
    // A schema entry without text (a damaged schema page gives such) arrives as none.
    const char *start = ASQL ? SkipBlanks(ASQL) : nullptr;
    if (!start || !*start) {
        if (++FWithoutText <= ListedFailures) {
            LogText(QStringLiteral("Skipped a statement without text: an entry of the damaged schema has none."));
        }
        return FAborted ? StatementAbort : 0;
    }
    ++FStatements;
    if (FStatements % ReportEvery == 0 && OnProgress) {
        OnProgress(FStatements);
    }
    const auto progress = [this] {
        if (FStatements % ReportEvery == 0) {
            LogProgressLine(TextFormat::Format(QStringLiteral("Statements executed: %d"), {qint64(FStatements)}));
        }
        return FAborted ? StatementAbort : 0;
    };
    // Most statements are rows: their text is looked at only when it is a CREATE or fails.
    const bool create = qstrnicmp(start, "CREATE ", 7) == 0;
    const QString created = create ? CreatedTable(start) : QString();
    // The rows of orphaned pages, when no lost-and-found table was asked for: counted only.
    if (LostAndFound.isEmpty()) {
        if (created.startsWith(QLatin1String(OrphanTable)) && std::strstr(start, OrphanColumns)) {
            FOrphanTable = created;
            return progress();
        }
        if (!FOrphanTable.isEmpty() && qstrnicmp(start, "INSERT INTO ", 12) == 0 &&
            std::strncmp(start + 12, FOrphanTable.toUtf8().constData(), size_t(FOrphanTable.toUtf8().size())) == 0) {
            ++FOrphanRows;
            return progress();
        }
    }
    // The lost-and-found table asked for, under the name the extension gave it.
    const bool lostTable = !LostAndFound.isEmpty() && !created.isEmpty() && std::strstr(start, OrphanColumns);
    const bool lostRow =
        !FLostInsert.isEmpty() && std::strncmp(start, FLostInsert.constData(), size_t(FLostInsert.size())) == 0;
    if (create) {
        LogText(OneLine(QString::fromUtf8(ASQL)));
    }
    const QByteArray inserted = InsertedTable(start);
    int code = SQLITE_OK;
    const QString error = RebuildStatements::Run(*FDriver, FDest, start, &code);
    if (error.isEmpty()) {
        if (create) {
            ++FCreated;
        }
        if (lostTable) {
            FLostTable = created;
            const char *name = SkipBlanks(start + 13);
            FLostInsert = "INSERT INTO " + QByteArray(name, int(std::strstr(name, OrphanColumns) - name)) + " VALUES(";
        } else if (lostRow) {
            ++FLostRows;
        }
        if (!inserted.isEmpty()) {
            // The extension's inserts ignore what a constraint refuses: such a row changed nothing.
            if (FDriver->sqlite3_changes(FDest) == 0) {
                if (++FRefused <= ListedFailures) {
                    LogText(QStringLiteral("A row was refused by the new database: ") +
                            OneLine(QString::fromUtf8(ASQL)));
                }
            } else {
                ++FInserted[inserted];
            }
        }
        return progress();
    }
    if (RebuildStatements::IsWriteFailure(code)) {
        SetWriteError(error);
        return StatementAbort;
    }
    const QString sql = QString::fromUtf8(ASQL);
    if (create && error.contains(QLatin1String(" already exists"))) {
        if (++FAlreadyThere <= ListedFailures) {
            LogText(OneLine(sql) + QStringLiteral("  -- already in the new database, left as it is"));
            if (FAlreadyThere == ListedFailures) {
                LogText(QStringLiteral("Further objects already present are counted but not listed."));
            }
        }
    } else if (++FFailed <= ListedFailures) {
        LogText(error);
        if (FFailed == ListedFailures) {
            LogText(QStringLiteral("Further errors are counted but not listed."));
        }
    }
    return progress();
}
