// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Korrin.SQLite3.Recover.h"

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

QString FirstValue(TSQLite3Driver &ADriver, sqlite3 *ADB, const char *ASQL, bool &AOk)
{
    sqlite3_stmt *stmt = nullptr;
    AOk = false;
    QString value;
    if (ADriver.sqlite3_prepare_v2(ADB, ASQL, -1, &stmt, nullptr) == SQLITE_OK &&
        ADriver.sqlite3_step(stmt) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(ADriver.sqlite3_column_text(stmt, 0));
        value = text ? QString::fromUtf8(text) : QString();
        AOk = true;
    }
    ADriver.sqlite3_finalize(stmt);
    return value;
}

const char *SkipBlanks(const char *AText)
{
    while (*AText == ' ' || *AText == '\t' || *AText == '\r' || *AText == '\n') {
        ++AText;
    }
    return AText;
}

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

// Whether two values of a result are the same value: the same kind and the same bytes.
bool SameValue(const TSQLite3Driver &ADriver, sqlite3_stmt *AOne, int AColumn, sqlite3_stmt *AOther, int AOtherColumn)
{
    const int type = ADriver.sqlite3_column_type(AOne, AColumn);
    if (type != ADriver.sqlite3_column_type(AOther, AOtherColumn)) {
        return false;
    }
    switch (type) {
    case SQLITE_INTEGER:
        return ADriver.sqlite3_column_int64(AOne, AColumn) == ADriver.sqlite3_column_int64(AOther, AOtherColumn);
    case SQLITE_FLOAT: {
        const double one = ADriver.sqlite3_column_double(AOne, AColumn);
        const double other = ADriver.sqlite3_column_double(AOther, AOtherColumn);
        return std::memcmp(&one, &other, sizeof one) == 0;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const void *one = type == SQLITE_TEXT ? static_cast<const void *>(ADriver.sqlite3_column_text(AOne, AColumn))
                                              : ADriver.sqlite3_column_blob(AOne, AColumn);
        const void *other = type == SQLITE_TEXT
                                ? static_cast<const void *>(ADriver.sqlite3_column_text(AOther, AOtherColumn))
                                : ADriver.sqlite3_column_blob(AOther, AOtherColumn);
        const int bytes = ADriver.sqlite3_column_bytes(AOne, AColumn);
        return bytes == ADriver.sqlite3_column_bytes(AOther, AOtherColumn) &&
               (bytes == 0 || std::memcmp(one, other, size_t(bytes)) == 0);
    }
    default:
        return true;
    }
}

// A prepared statement, finalized at the end of the scope.
struct TQuery {
    const TSQLite3Driver &Driver;
    sqlite3_stmt *Stmt = nullptr;
    ~TQuery() { Driver.sqlite3_finalize(Stmt); }
    bool Prepare(sqlite3 *ADB, const QString &ASQL)
    {
        Driver.sqlite3_finalize(Stmt);
        Stmt = nullptr;
        const QByteArray sql = ASQL.toUtf8();
        return Driver.sqlite3_prepare_v2(ADB, sql.constData(), int(sql.size()), &Stmt, nullptr) == SQLITE_OK;
    }
};

std::uint32_t BigEndian32(const unsigned char *AAt)
{
    return (std::uint32_t(AAt[0]) << 24) | (std::uint32_t(AAt[1]) << 16) | (std::uint32_t(AAt[2]) << 8) | AAt[3];
}

// Triggers of the new file kept quiet for a scope: the rows written are the source's, not new ones.
class TTriggersOff {
public:
    TTriggersOff(const TSQLite3Driver &ADriver, sqlite3 *ADB) : FDriver(ADriver), FDB(ADB)
    {
        int ignored = 0;
        FDriver.sqlite3_db_config(FDB, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &FEnabled);
        FDriver.sqlite3_db_config(FDB, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &ignored);
    }
    ~TTriggersOff()
    {
        int ignored = 0;
        FDriver.sqlite3_db_config(FDB, SQLITE_DBCONFIG_ENABLE_TRIGGER, FEnabled, &ignored);
    }
    TTriggersOff(const TTriggersOff &) = delete;
    TTriggersOff &operator=(const TTriggersOff &) = delete;

private:
    const TSQLite3Driver &FDriver;
    sqlite3 *FDB;
    int FEnabled = 1;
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

int TSQLiteRecover::Pump(void *AContext)
{
    auto *self = static_cast<TSQLiteRecover *>(AContext);
    self->LogText(QString());
    return self->FAborted ? 1 : 0;
}

void TSQLiteRecover::ReadSource(sqlite3 *ASource, const QString &AFileName)
{
    TSQLite3Driver &driver = *FDriver;
    {
        QFile file(AFileName);
        const QByteArray header = file.open(QIODevice::ReadOnly) ? file.read(100) : QByteArray();
        FHeaderIsSQLite = header.startsWith(QByteArray("SQLite format 3", 16));
        FHeaderPages = 0;
        if (FHeaderIsSQLite && header.size() == 100) {
            const auto be32 = [&header](int AAt) {
                return (std::int64_t(static_cast<unsigned char>(header[AAt])) << 24) |
                       (static_cast<unsigned char>(header[AAt + 1]) << 16) |
                       (static_cast<unsigned char>(header[AAt + 2]) << 8) | static_cast<unsigned char>(header[AAt + 3]);
            };
            // The page count holds only while the header's change counter says it does.
            if (be32(24) == be32(92)) {
                FHeaderPages = std::max<std::int64_t>(0, be32(28) - 1 - be32(36));
            }
        }
    }
    // Whether the check found the file sound: it reads each record's header whole and names one it cannot.
    bool sound = false;
    {
        driver.sqlite3_progress_handler(ASource, 10000, &TSQLiteRecover::Pump, this);
        DamagedOverflow::TFindings findings = DamagedOverflow::Find(driver, ASource, AFileName);
        driver.sqlite3_progress_handler(ASource, 0, nullptr, nullptr);
        FDamaged = std::move(findings.Rows);
        sound = findings.Sound;
    }
    FSourceTables.clear();
    FSourceNames.clear();
    FSchemaRead = false;
    sqlite3_stmt *stmt = nullptr;
    if (driver.sqlite3_prepare_v2(ASource, "select name, sql, rootpage from main.sqlite_master where type = 'table'",
                                  -1, &stmt, nullptr) == SQLITE_OK) {
        int step = SQLITE_ROW;
        while ((step = driver.sqlite3_step(stmt)) == SQLITE_ROW) {
            const auto *name = reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, 0));
            const auto *sql = reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, 1));
            if (name) {
                FSourceNames << QString::fromUtf8(name);
            }
            // A virtual table's rows are in its shadow tables, which are recovered as tables.
            if (name && qstrnicmp(name, "sqlite_", 7) != 0 &&
                !(sql && qstrnicmp(SkipBlanks(sql), "CREATE VIRTUAL TABLE", 20) == 0)) {
                FSourceTables.push_back({QString::fromUtf8(name), -1, driver.sqlite3_column_int64(stmt, 2)});
            }
        }
        FSchemaRead = step == SQLITE_DONE;
    }
    driver.sqlite3_finalize(stmt);
    int listed = 0;
    for (const DamagedOverflow::TRow &row : FDamaged) {
        if (++listed > ListedFailures) {
            LogText(QStringLiteral("Further rows on damaged overflow pages are counted but not listed."));
            break;
        }
        QString table;
        for (const TSourceTable &candidate : FSourceTables) {
            if (row.Root != 0 && candidate.Root == row.Root) {
                table = candidate.Name;
            }
        }
        LogText(TextFormat::Format(
            QStringLiteral("A row%s (%s) runs through damaged overflow pages: its values may "
                           "come back empty or garbled."),
            {table.isEmpty() ? QString() : QStringLiteral(" of ") + table, DamagedOverflow::KeyText(row, 0)}));
    }
    if (!FSchemaRead) {
        FSourceTables.clear();
        return;
    }
    if (OnTotal) {
        LogText(QStringLiteral("Counting rows"));
        LogText(QStringLiteral(" "));
    }
    std::int64_t total = 0;
    for (TSourceTable &table : FSourceTables) {
        if (FAborted) {
            return;
        }
        // By the table's own b-tree, an index may be stale; only where that fails, by what the library picks.
        bool ok = false;
        QString count;
        for (const char *how : {" not indexed", ""}) {
            count = FirstValue(
                driver, ASource,
                (QStringLiteral("select count(*) from main.") + QuoteIdentifierAlways(table.Name) + QLatin1String(how))
                    .toUtf8()
                    .constData(),
                ok);
            if (ok) {
                break;
            }
        }
        table.Rows = ok ? count.toLongLong() : -1;
        total += ok ? table.Rows : 0;
        if (OnTotal) {
            LogText(QStringLiteral("\bCounting rows: ") + QString::number(total));
        }
    }
    if (OnTotal && !FAborted) {
        OnTotal(total);
    }
    if (!sound) {
        driver.sqlite3_progress_handler(ASource, 10000, &TSQLiteRecover::Pump, this);
        FindPartialRows(ASource);
        driver.sqlite3_progress_handler(ASource, 0, nullptr, nullptr);
    }
}

void TSQLiteRecover::FindPartialRows(sqlite3 *ASource)
{
    TSQLite3Driver &driver = *FDriver;
    // Steps ASQL bound to AFrom to its end; the rows it gave into AReached, the first column of the last into ALast.
    const auto run = [&](const QString &ASQL, std::int64_t AFrom, std::int64_t &AReached, std::int64_t &ALast) {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray sql = ASQL.toUtf8();
        int step = SQLITE_ERROR;
        AReached = 0;
        if (driver.sqlite3_prepare_v2(ASource, sql.constData(), int(sql.size()), &stmt, nullptr) == SQLITE_OK) {
            driver.sqlite3_bind_int64(stmt, 1, AFrom);
            while (!FAborted && (step = driver.sqlite3_step(stmt)) == SQLITE_ROW) {
                ++AReached;
                ALast = driver.sqlite3_column_int64(stmt, 0);
            }
        }
        driver.sqlite3_finalize(stmt);
        return step;
    };
    for (const TSourceTable &table : FSourceTables) {
        if (FAborted) {
            return;
        }
        const QString quoted = QStringLiteral("main.") + QuoteIdentifierAlways(table.Name);
        QStringList names;
        {
            sqlite3_stmt *stmt = nullptr;
            const QByteArray sql =
                (QStringLiteral("pragma main.table_xinfo(") + QuoteIdentifierAlways(table.Name) + u')').toUtf8();
            if (driver.sqlite3_prepare_v2(ASource, sql.constData(), int(sql.size()), &stmt, nullptr) == SQLITE_OK) {
                while (driver.sqlite3_step(stmt) == SQLITE_ROW) {
                    const auto *name = reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, 1));
                    names << QString::fromUtf8(name ? name : "");
                }
            }
            driver.sqlite3_finalize(stmt);
        }
        if (names.isEmpty()) {
            continue;
        }
        // A value's kind is in the record's header: reading the kinds reads the header whole, not the values.
        QStringList kinds;
        for (const QString &name : names.mid(std::max<qsizetype>(0, names.size() - 1998))) {
            kinds << QStringLiteral("typeof(%1)").arg(QuoteIdentifierAlways(name));
        }
        QString rowid;
        {
            sqlite3_stmt *stmt = nullptr;
            const QByteArray sql = (QStringLiteral("select rowid from ") + quoted).toUtf8();
            const bool hasRowid =
                driver.sqlite3_prepare_v2(ASource, sql.constData(), int(sql.size()), &stmt, nullptr) == SQLITE_OK;
            driver.sqlite3_finalize(stmt);
            for (const char *candidate : {"rowid", "_rowid_", "oid"}) {
                if (hasRowid && rowid.isEmpty() && !names.contains(QLatin1String(candidate), Qt::CaseInsensitive)) {
                    rowid = QLatin1String(candidate);
                }
            }
        }
        // By rowid where there is one (a read goes on after the row it failed on), else by the row's place.
        const QString read =
            rowid.isEmpty()
                ? QStringLiteral("select 0, %1 from %2 not indexed limit -1 offset ?1").arg(kinds.join(u','), quoted)
                : QStringLiteral("select %1, %2 from %3 not indexed where %1 > ?1 order by %1")
                      .arg(rowid, kinds.join(u','), quoted);
        const QString walk =
            rowid.isEmpty()
                ? QStringLiteral("select 0 from %1 not indexed limit 1 offset ?1").arg(quoted)
                : QStringLiteral("select %1 from %2 not indexed where %1 > ?1 order by %1 limit 1").arg(rowid, quoted);
        // The row alone: its kinds read, or not.
        const QString alone =
            rowid.isEmpty()
                ? QStringLiteral("select 0, %1 from %2 not indexed limit 1 offset ?1").arg(kinds.join(u','), quoted)
                : QStringLiteral("select %1, %2 from %3 not indexed where %1 = ?1")
                      .arg(rowid, kinds.join(u','), quoted);
        std::int64_t from = rowid.isEmpty() ? 0 : std::numeric_limits<std::int64_t>::min();
        std::int64_t partial = 0;
        bool more = false;
        // Without a rowid each read starts over from the table's first row: a few rows are told, then a bound.
        for (int tries = 0; !FAborted; ++tries) {
            // Each round lets the window live and Stop end it, however short its reads.
            LogText(QString());
            if (FAborted) {
                break;
            }
            if (rowid.isEmpty() && tries > ListedFailures) {
                more = true;
                break;
            }
            std::int64_t reached = 0;
            std::int64_t last = from;
            if (run(read, from, reached, last) == SQLITE_DONE || FAborted) {
                break;
            }
            // The row after the last one read is there, and it is its header that fails; a walk that fails too met a
            // damaged page, whose rows the counts tell.
            const std::int64_t at = rowid.isEmpty() ? from + reached : last;
            std::int64_t found = 0;
            std::int64_t next = at;
            if (run(walk, at, found, next) != SQLITE_DONE || found != 1) {
                break;
            }
            // A damaged b-tree can hand back the same or a smaller rowid: the walk
            // then ends here, and what was found is a lower bound.
            if (!rowid.isEmpty() && next <= at) {
                more = true;
                break;
            }
            std::int64_t ignored = 0;
            if (run(alone, rowid.isEmpty() ? at : next, found, ignored) != SQLITE_DONE) {
                ++partial;
            }
            from = rowid.isEmpty() ? at + 1 : next;
        }
        if (partial > 0) {
            FPartialRows += partial;
            FPartialRowsBound = FPartialRowsBound || more;
            LogText(TextFormat::Format(QStringLiteral("%s%d row(s) of %s hold values that cannot be read: they may "
                                                      "come back empty or NULL."),
                                       {more ? QStringLiteral("At least ") : QString(), qint64(partial), table.Name}));
        }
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

void TSQLiteRecover::RebuildFullTextIndexes()
{
    // The extension copies a full-text table's shadow tables page by page: an
    // index that was damaged is damaged still, so each is made again from its content.
    // The extension wrote their schema rows itself: the connection reads its schema again first.
    FDriver->sqlite3_exec(FDest, "pragma writable_schema = reset", nullptr, nullptr, nullptr);
    QStringList tables;
    {
        sqlite3_stmt *stmt = nullptr;
        if (FDriver->sqlite3_prepare_v2(FDest, "select name, sql from main.sqlite_master where type = 'table'", -1,
                                        &stmt, nullptr) == SQLITE_OK) {
            while (FDriver->sqlite3_step(stmt) == SQLITE_ROW) {
                const auto *name = reinterpret_cast<const char *>(FDriver->sqlite3_column_text(stmt, 0));
                const auto *sql = reinterpret_cast<const char *>(FDriver->sqlite3_column_text(stmt, 1));
                // A table without content keeps its words only in its index, which came back as its own tables.
                if (name && sql && qstrnicmp(SkipBlanks(sql), "CREATE VIRTUAL TABLE", 20) == 0 &&
                    TSQLiteRepair::IsFullText(TSQLiteRepair::VirtualModule(QString::fromUtf8(sql))) &&
                    !TSQLiteRepair::IsContentlessFullText(QString::fromUtf8(sql))) {
                    tables << QString::fromUtf8(name);
                }
            }
        }
        FDriver->sqlite3_finalize(stmt);
    }
    for (const QString &table : tables) {
        int code = SQLITE_OK;
        const QString error = RebuildStatements::Run(
            *FDriver, FDest,
            QStringLiteral("insert into main.%1(%1) values ('rebuild')").arg(QuoteIdentifierAlways(table)), &code);
        if (error.isEmpty()) {
            FRebuilt << table;
            LogText(QStringLiteral("Rebuilt the full-text index of ") + table);
        } else if (RebuildStatements::IsWriteFailure(code)) {
            SetWriteError(error);
            return;
        } else {
            ++FIndexesNotRebuilt;
            LogText(
                TextFormat::Format(QStringLiteral("The full-text index of %s was not rebuilt: %s"), {table, error}));
        }
    }
}

void TSQLiteRecover::RebuildRTrees()
{
    TSQLite3Driver &driver = *FDriver;
    struct TTree {
        QString Name, SQL, Module;
    };
    std::vector<TTree> trees;
    {
        TQuery list{driver};
        if (list.Prepare(FDest, QStringLiteral("select name, sql from main.sqlite_master where type = 'table' and sql "
                                               "like 'create virtual table%'"))) {
            while (driver.sqlite3_step(list.Stmt) == SQLITE_ROW) {
                const QString sql =
                    QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(list.Stmt, 1)));
                const QString module = TSQLiteRepair::VirtualModule(sql);
                if (module == QLatin1String("rtree") || module == QLatin1String("rtree_i32") ||
                    module == QLatin1String("geopoly")) {
                    trees.push_back(
                        {QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(list.Stmt, 0))),
                         sql, module});
                }
            }
        }
    }
    for (const TTree &tree : trees) {
        if (FAborted || !FWriteError.isEmpty()) {
            return;
        }
        const QString quoted = QStringLiteral("main.") + QuoteIdentifierAlways(tree.Name);
        const QString rowids = QStringLiteral("main.") + QuoteIdentifierAlways(tree.Name + QStringLiteral("_rowid"));
        const QString nodes = QStringLiteral("main.") + QuoteIdentifierAlways(tree.Name + QStringLiteral("_node"));
        // Its entries, one a row of its rowid table, as the page reader found them.
        bool ok = false;
        const std::int64_t entries =
            FirstValue(driver, FDest, (QStringLiteral("select count(*) from ") + rowids).toUtf8().constData(), ok)
                .toLongLong();
        bool read = false;
        const std::int64_t readable =
            FirstValue(driver, FDest, (QStringLiteral("select count(*) from ") + quoted).toUtf8().constData(), read)
                .toLongLong();
        // A tree that reads whole and holds every entry stays as it came.
        if (ok && read && readable == entries) {
            continue;
        }
        // The columns: the id, the coordinates (none for a polygon's tree, whose shape is its first extra value),
        // then the extra values, which the rowid table keeps as a0, a1...
        QStringList columns;
        {
            TQuery info{driver};
            if (info.Prepare(FDest,
                             QStringLiteral("pragma main.table_info(%1)").arg(QuoteIdentifierAlways(tree.Name)))) {
                while (driver.sqlite3_step(info.Stmt) == SQLITE_ROW) {
                    columns << QString::fromUtf8(
                        reinterpret_cast<const char *>(driver.sqlite3_column_text(info.Stmt, 1)));
                }
            }
        }
        const bool polygons = tree.Module == QLatin1String("geopoly");
        int coordinates = 0;
        if (!polygons) {
            const qsizetype open = tree.SQL.indexOf(u'(');
            const qsizetype close = tree.SQL.lastIndexOf(u')');
            for (const QString &argument : tree.SQL.mid(open + 1, close - open - 1).split(u',')) {
                coordinates += argument.trimmed().startsWith(u'+') ? 0 : 1;
            }
            --coordinates;
        }
        const int extras = int(columns.size()) - (polygons ? 0 : 1 + coordinates);
        if (columns.isEmpty() || coordinates < 0 || extras < 0 || (!polygons && (coordinates < 2 || coordinates % 2))) {
            ++FIndexesNotRebuilt;
            LogText(TextFormat::Format(QStringLiteral("The R*Tree %s could not be made again: its columns could not be "
                                                      "read."),
                                       {tree.Name}));
            continue;
        }
        // Each entry: its rowid, its coordinates from its leaf, its extra values from the rowid table.
        struct TEntry {
            std::int64_t Rowid = 0;
            std::vector<double> Coordinates;
        };
        std::map<std::int64_t, TEntry> found;
        std::map<std::int64_t, std::int64_t> leafOf;
        {
            TQuery rows{driver};
            if (rows.Prepare(FDest, QStringLiteral("select rowid, nodeno from ") + rowids)) {
                while (driver.sqlite3_step(rows.Stmt) == SQLITE_ROW) {
                    leafOf[driver.sqlite3_column_int64(rows.Stmt, 0)] = driver.sqlite3_column_int64(rows.Stmt, 1);
                }
            }
        }
        if (polygons) {
            for (const auto &[rowid, leaf] : leafOf) {
                found[rowid] = TEntry{rowid, {}};
            }
        } else {
            std::set<std::int64_t> leaves;
            for (const auto &entry : leafOf) {
                leaves.insert(entry.second);
            }
            TQuery node{driver};
            if (node.Prepare(FDest, QStringLiteral("select nodeno, data from ") + nodes)) {
                const int entrySize = 8 + 4 * coordinates;
                while (driver.sqlite3_step(node.Stmt) == SQLITE_ROW) {
                    const std::int64_t number = driver.sqlite3_column_int64(node.Stmt, 0);
                    const auto *data = static_cast<const unsigned char *>(driver.sqlite3_column_blob(node.Stmt, 1));
                    const int bytes = driver.sqlite3_column_bytes(node.Stmt, 1);
                    // The root's first two bytes give the tree's depth: a root at depth 0 is a leaf.
                    const bool leaf =
                        leaves.count(number) > 0 || (number == 1 && bytes >= 2 && data[0] == 0 && data[1] == 0);
                    if (!leaf || bytes < 4) {
                        continue;
                    }
                    const int count = (data[2] << 8) | data[3];
                    for (int i = 0; i < count && 4 + (i + 1) * entrySize <= bytes; ++i) {
                        const unsigned char *at = data + 4 + i * entrySize;
                        const std::int64_t rowid =
                            std::int64_t((std::uint64_t(BigEndian32(at)) << 32) | BigEndian32(at + 4));
                        TEntry entry{rowid, {}};
                        for (int c = 0; c < coordinates; ++c) {
                            const std::uint32_t bits = BigEndian32(at + 8 + 4 * c);
                            if (tree.Module == QLatin1String("rtree_i32")) {
                                entry.Coordinates.push_back(double(std::int32_t(bits)));
                            } else {
                                float value = 0;
                                std::memcpy(&value, &bits, sizeof value);
                                entry.Coordinates.push_back(double(value));
                            }
                        }
                        // The leaf the rowid table names holds the entry; a copy elsewhere is a stale one.
                        const auto named = leafOf.find(rowid);
                        if (!found.count(rowid) || (named != leafOf.end() && named->second == number)) {
                            found[rowid] = std::move(entry);
                        }
                    }
                }
            }
        }
        const std::int64_t expected = std::max<std::int64_t>(ok ? entries : 0, std::int64_t(found.size()));
        // Made again: the tree dropped with its own tables, created anew, and each entry inserted.
        const TTriggersOff quiet(driver, FDest);
        QStringList names;
        QStringList params;
        for (int i = 0; i < columns.size(); ++i) {
            names << QuoteIdentifierAlways(columns[i]);
            params << QStringLiteral("?");
        }
        if (polygons) {
            names.prepend(QStringLiteral("rowid"));
            params << QStringLiteral("?");
        }
        // The extra values, which the rowid table keeps, set aside before it goes.
        QStringList extraColumns;
        for (int i = 0; i < extras; ++i) {
            extraColumns << QStringLiteral("a%1").arg(i);
        }
        const QString staging =
            QStringLiteral("temp.") + QuoteIdentifierAlways(QStringLiteral("tessaly_rtree_") + tree.Name);
        int code = SQLITE_OK;
        QString error = RebuildStatements::Run(
            driver, FDest,
            QStringLiteral("create table %1 as select rowid as r%2 from %3")
                .arg(staging, extraColumns.isEmpty() ? QString() : u',' + extraColumns.join(u','), rowids),
            &code);
        if (error.isEmpty()) {
            error = RebuildStatements::Run(driver, FDest, QStringLiteral("drop table ") + quoted, &code);
        }
        if (error.isEmpty()) {
            error = RebuildStatements::Run(driver, FDest, tree.SQL, &code);
        }
        TQuery extra{driver};
        TQuery write{driver};
        if (error.isEmpty() && extras > 0 &&
            !extra.Prepare(FDest,
                           QStringLiteral("select %1 from %2 where r = ?1").arg(extraColumns.join(u','), staging))) {
            error = QString::fromUtf8(driver.sqlite3_errmsg(FDest));
        }
        if (error.isEmpty() && !write.Prepare(FDest, QStringLiteral("insert into %1(%2) values (%3)")
                                                         .arg(quoted, names.join(u','), params.join(u',')))) {
            error = QString::fromUtf8(driver.sqlite3_errmsg(FDest));
        }
        std::int64_t inserted = 0;
        for (auto entry = found.cbegin(); error.isEmpty() && entry != found.cend(); ++entry) {
            int param = 1;
            driver.sqlite3_bind_int64(write.Stmt, param++, entry->first);
            for (const double coordinate : entry->second.Coordinates) {
                driver.sqlite3_bind_double(write.Stmt, param++, coordinate);
            }
            bool haveExtras = false;
            if (extras > 0) {
                driver.sqlite3_reset(extra.Stmt);
                driver.sqlite3_bind_int64(extra.Stmt, 1, entry->first);
                haveExtras = driver.sqlite3_step(extra.Stmt) == SQLITE_ROW;
            }
            for (int i = 0; i < extras; ++i, ++param) {
                if (haveExtras) {
                    Repair::BindColumn(driver, extra.Stmt, i, write.Stmt, param);
                } else {
                    driver.sqlite3_bind_null(write.Stmt, param);
                }
            }
            // A polygon's tree cannot take an entry without its shape.
            if (driver.sqlite3_step(write.Stmt) == SQLITE_DONE) {
                ++inserted;
            } else if (RebuildStatements::IsWriteFailure(driver.sqlite3_extended_errcode(FDest))) {
                code = driver.sqlite3_extended_errcode(FDest);
                error = QString::fromUtf8(driver.sqlite3_errmsg(FDest));
            }
            driver.sqlite3_reset(write.Stmt);
        }
        extra.Prepare(FDest, QString());
        write.Prepare(FDest, QString());
        RebuildStatements::Run(driver, FDest, QStringLiteral("drop table if exists ") + staging);
        if (!error.isEmpty()) {
            if (RebuildStatements::IsWriteFailure(code)) {
                SetWriteError(error);
                return;
            }
            ++FIndexesNotRebuilt;
            LogText(
                TextFormat::Format(QStringLiteral("The R*Tree %s could not be made again: %s"), {tree.Name, error}));
            continue;
        }
        FRebuiltTrees << tree.Name;
        FTreeEntriesLost += std::max<std::int64_t>(0, expected - inserted);
        LogText(TextFormat::Format(QStringLiteral("The R*Tree %s was made again from the %d of %d entr(ies) that could "
                                                  "be read."),
                                   {tree.Name, qint64(inserted), qint64(expected)}));
    }
}

void TSQLiteRecover::CheckRecovered(sqlite3 *ASource)
{
    const auto count = [&](const QString &ATable, bool &AOk) {
        return FirstValue(
                   *FDriver, FDest,
                   (QStringLiteral("select count(*) from main.") + QuoteIdentifierAlways(ATable)).toUtf8().constData(),
                   AOk)
            .toLongLong();
    };
    // A rebuilt full-text index is made from its content: its own tables hold what the rebuild wrote.
    // An R*Tree made again from its entries: its own tables hold what the inserts wrote.
    const auto rebuilt = [this](const QString &ATable) {
        for (const QString &index : FRebuilt) {
            if (ATable.startsWith(index + u'_', Qt::CaseInsensitive) &&
                ATable.compare(index + QStringLiteral("_content"), Qt::CaseInsensitive) != 0) {
                return true;
            }
        }
        for (const QString &tree : FRebuiltTrees) {
            for (const char *shadow : {"_node", "_rowid", "_parent"}) {
                if (ATable.compare(tree + QLatin1String(shadow), Qt::CaseInsensitive) == 0) {
                    return true;
                }
            }
        }
        return false;
    };
    // What was written is there: a file that lost rows on the way is no recovery.
    for (auto written = FInserted.cbegin(); written != FInserted.cend(); ++written) {
        bool ok = false;
        const QString table = QString::fromUtf8(written.key());
        if (rebuilt(table)) {
            continue;
        }
        const std::int64_t held = count(table, ok);
        if (!ok || held != written.value()) {
            SetWriteError(TextFormat::Format(QStringLiteral("the new database holds %d row(s) of %s, where %d were "
                                                            "written"),
                                             {qint64(ok ? held : 0), table, qint64(written.value())}));
            return;
        }
    }
    FDriver->sqlite3_progress_handler(ASource, 10000, &TSQLiteRecover::Pump, this);
    CompareWithSource(ASource, rebuilt);
    FDriver->sqlite3_progress_handler(ASource, 0, nullptr, nullptr);
    if (!FWriteError.isEmpty() || FAborted) {
        return;
    }
    // Every table SQL could read in the source, with at least its rows.
    for (const TSourceTable &table : FSourceTables) {
        if (rebuilt(table.Name)) {
            continue;
        }
        bool ok = false;
        const std::int64_t held = count(table.Name, ok);
        if (!ok) {
            ++FMissingTables;
            LogText(table.Rows < 0
                        ? TextFormat::Format(QStringLiteral("Table %s could not be recovered (its rows could not be "
                                                            "counted)."),
                                             {table.Name})
                        : TextFormat::Format(QStringLiteral("Table %s could not be recovered (%d row(s))."),
                                             {table.Name, qint64(table.Rows)}));
        } else if (table.Rows < 0) {
            FUncounted = true;
        } else if (held < table.Rows) {
            ++FShortTables;
            LogText(TextFormat::Format(QStringLiteral("Table %s: %d of %d row(s) recovered."),
                                       {table.Name, qint64(held), qint64(table.Rows)}));
        }
    }
    if (FOrphanRows > 0) {
        LogText(TextFormat::Format(QStringLiteral("%d row(s) were found on orphaned pages and not kept: turn on "
                                                  "\"Recover orphaned pages into table\" to keep them."),
                                   {qint64(FOrphanRows)}));
    }
    if (NothingRead() && FOrphanRows == 0) {
        LogText(FHeaderIsSQLite
                    ? QStringLiteral("Nothing could be read from the file: neither its schema nor any row.")
                    : QStringLiteral("Nothing could be read from the file: it does not begin as an SQLite database "
                                     "does, so it is most likely encrypted (open it with its key, then recover it) or "
                                     "not a database at all."));
    }
}

void TSQLiteRecover::CompareWithSource(sqlite3 *ASource, const std::function<bool(const QString &)> &ASkip)
{
    TSQLite3Driver &driver = *FDriver;
    for (const TSourceTable &table : FSourceTables) {
        if (FAborted || !FWriteError.isEmpty()) {
            return;
        }
        if (ASkip(table.Name)) {
            continue;
        }
        const QString quoted = QStringLiteral("main.") + QuoteIdentifierAlways(table.Name);
        // The columns a row is made of: generated ones follow from them.
        QStringList columns;
        QStringList names;
        {
            TQuery info{driver};
            if (!info.Prepare(FDest,
                              QStringLiteral("pragma main.table_xinfo(%1)").arg(QuoteIdentifierAlways(table.Name)))) {
                continue;
            }
            while (driver.sqlite3_step(info.Stmt) == SQLITE_ROW) {
                const auto *name = reinterpret_cast<const char *>(driver.sqlite3_column_text(info.Stmt, 1));
                names << QString::fromUtf8(name ? name : "");
                if (driver.sqlite3_column_int(info.Stmt, 6) == 0) {
                    columns << QuoteIdentifierAlways(names.last());
                }
            }
        }
        if (columns.isEmpty()) {
            continue;
        }
        // The rows are found by their key: the rowid where one can be named, else a WITHOUT ROWID table's
        // primary key; a table whose rowid no name reaches is compared in the order of its scan.
        QString rowid;
        QStringList key;
        {
            TQuery probe{driver};
            if (probe.Prepare(ASource, QStringLiteral("select rowid from ") + quoted)) {
                for (const char *candidate : {"rowid", "_rowid_", "oid"}) {
                    if (rowid.isEmpty() && !names.contains(QLatin1String(candidate), Qt::CaseInsensitive)) {
                        rowid = QLatin1String(candidate);
                    }
                }
            } else {
                TQuery pk{driver};
                if (pk.Prepare(ASource, QStringLiteral("select name from pragma_table_info(%1, 'main') where pk > 0 "
                                                       "order by pk")
                                            .arg(Literals::QuoteTextLiteral(table.Name)))) {
                    while (driver.sqlite3_step(pk.Stmt) == SQLITE_ROW) {
                        key << QuoteIdentifierAlways(
                            QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(pk.Stmt, 0))));
                    }
                }
            }
        }
        if (!rowid.isEmpty() && RecoverRowIDs) {
            key = QStringList{rowid};
        }
        const bool keepRowid = !rowid.isEmpty() && RecoverRowIDs;
        const QString list = columns.join(u',');
        TQuery read{driver};
        if (!read.Prepare(ASource, QStringLiteral("select %1%2 from %3 not indexed")
                                       .arg(keepRowid ? rowid + u',' : QString(), list, quoted))) {
            continue;
        }
        const int first = keepRowid ? 1 : 0;
        TQuery other{driver};
        QStringList where;
        for (int i = 0; i < key.size(); ++i) {
            where << QStringLiteral("%1 = ?%2").arg(key[i]).arg(i + 1);
        }
        const bool byKey = !key.isEmpty();
        if (!other.Prepare(FDest, byKey ? QStringLiteral("select %1 from %2 where %3")
                                              .arg(list, quoted, where.join(QStringLiteral(" and ")))
                                        : QStringLiteral("select %1 from %2 not indexed").arg(list, quoted))) {
            continue;
        }
        std::int64_t differing = 0;
        int step = SQLITE_ROW;
        while (!FAborted && (step = driver.sqlite3_step(read.Stmt)) == SQLITE_ROW) {
            if (byKey) {
                driver.sqlite3_reset(other.Stmt);
                for (int i = 0; i < key.size(); ++i) {
                    const int at = keepRowid ? 0 : first + int(columns.indexOf(key[i]));
                    Repair::BindColumn(driver, read.Stmt, at, other.Stmt, i + 1);
                }
            }
            bool same = driver.sqlite3_step(other.Stmt) == SQLITE_ROW;
            for (int i = 0; same && i < columns.size(); ++i) {
                same = SameValue(driver, read.Stmt, first + i, other.Stmt, i);
            }
            differing += same ? 0 : 1;
        }
        const bool whole = step == SQLITE_DONE;
        // Read in the order of the scan, the new table has no rows the source lacks.
        if (whole && !byKey && driver.sqlite3_step(other.Stmt) == SQLITE_ROW) {
            ++differing;
        }
        read.Prepare(ASource, QString());
        other.Prepare(FDest, QString());
        if (FAborted || differing == 0) {
            continue;
        }
        if (!whole) {
            // What the page reader made of a damaged table is all there is of its unread rows.
            ++FDifferingTables;
            FDifferingRows += differing;
            LogText(TextFormat::Format(QStringLiteral("Table %s: %d row(s) differ from what SQL reads in the source."),
                                       {table.Name, qint64(differing)}));
            continue;
        }
        // SQL reads the whole table: its rows are the table's, copied as SQL reads them.
        CopyFromSource(ASource, table.Name, columns, keepRowid ? rowid : QString());
        if (FWriteError.isEmpty()) {
            LogText(TextFormat::Format(QStringLiteral("Table %s: %d row(s) came back otherwise than SQL reads them in "
                                                      "the source; the table has been copied as SQL reads it."),
                                       {table.Name, qint64(differing)}));
        }
    }
}

void TSQLiteRecover::CopyFromSource(sqlite3 *ASource, const QString &ATable, const QStringList &AColumns,
                                    const QString &ARowid)
{
    TSQLite3Driver &driver = *FDriver;
    const QString quoted = QStringLiteral("main.") + QuoteIdentifierAlways(ATable);
    const TTriggersOff quiet(driver, FDest);
    const QString list = (ARowid.isEmpty() ? QString() : ARowid + u',') + AColumns.join(u',');
    QStringList params;
    for (int i = 0; i < AColumns.size() + (ARowid.isEmpty() ? 0 : 1); ++i) {
        params << QStringLiteral("?");
    }
    int code = SQLITE_OK;
    QString error = RebuildStatements::Run(driver, FDest, "savepoint tessaly_recover_copy", &code);
    if (error.isEmpty()) {
        error = RebuildStatements::Run(driver, FDest, QStringLiteral("delete from ") + quoted, &code);
    }
    TQuery read{driver};
    TQuery write{driver};
    if (error.isEmpty() &&
        (!read.Prepare(ASource, QStringLiteral("select %1 from %2 not indexed").arg(list, quoted)) ||
         !write.Prepare(FDest,
                        QStringLiteral("insert into %1(%2) values (%3)").arg(quoted, list, params.join(u','))))) {
        error = QString::fromUtf8(driver.sqlite3_errmsg(read.Stmt ? FDest : ASource));
        code = SQLITE_ERROR;
    }
    while (error.isEmpty() && driver.sqlite3_step(read.Stmt) == SQLITE_ROW) {
        for (int i = 0; i < params.size(); ++i) {
            Repair::BindColumn(driver, read.Stmt, i, write.Stmt, i + 1);
        }
        if (driver.sqlite3_step(write.Stmt) != SQLITE_DONE) {
            code = driver.sqlite3_extended_errcode(FDest);
            error = QString::fromUtf8(driver.sqlite3_errmsg(FDest));
        }
        driver.sqlite3_reset(write.Stmt);
    }
    read.Prepare(ASource, QString());
    write.Prepare(FDest, QString());
    if (error.isEmpty()) {
        error = RebuildStatements::Run(driver, FDest, "release tessaly_recover_copy", &code);
        if (error.isEmpty()) {
            return;
        }
    }
    driver.sqlite3_exec(FDest, "rollback to tessaly_recover_copy; release tessaly_recover_copy", nullptr, nullptr,
                        nullptr);
    if (RebuildStatements::IsWriteFailure(code)) {
        SetWriteError(error);
        return;
    }
    // The page reader's rows stay, and what they differ in is told.
    ++FDifferingTables;
    LogText(TextFormat::Format(QStringLiteral("Table %s differs from what SQL reads in the source and could not be "
                                              "copied as SQL reads it: %s"),
                               {ATable, error}));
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
