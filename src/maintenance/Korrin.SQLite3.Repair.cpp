// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Korrin.SQLite3.Repair.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "dataset/Korrin.Data.Identifier.h"

#include "system/FileIdentity.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/TextFormat.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace {

constexpr char Backspace = '\b';

QString MessageOf(const std::exception &AError)
{
    if (const auto *custom = dynamic_cast<const ECustomException *>(&AError)) {
        return custom->Message();
    }
    return QString::fromUtf8(AError.what());
}

QString ErrorOf(const TSQLite3Driver &ADriver, sqlite3 *ADB)
{
    return QString::fromUtf8(ADriver.sqlite3_errmsg(ADB));
}

// A prepared statement, finalized at the end of the scope.
class TStmt {
public:
    TStmt(const TSQLite3Driver &ADriver, sqlite3 *ADB) : FDriver(ADriver), FDB(ADB) {}
    ~TStmt() { Finalize(); }
    TStmt(const TStmt &) = delete;
    TStmt &operator=(const TStmt &) = delete;

    // An error text, empty when prepared.
    QString Prepare(const QString &ASQL)
    {
        Finalize();
        const QByteArray sql = ASQL.toUtf8();
        if (FDriver.sqlite3_prepare_v2(FDB, sql.constData(), int(sql.size()), &FStmt, nullptr) != SQLITE_OK) {
            Finalize();
            return ErrorOf(FDriver, FDB);
        }
        return {};
    }
    void Finalize()
    {
        if (FStmt) {
            FDriver.sqlite3_finalize(FStmt);
            FStmt = nullptr;
        }
    }
    int Step() { return FDriver.sqlite3_step(FStmt); }
    QString Text(int AColumn) const
    {
        const auto *text = reinterpret_cast<const char *>(FDriver.sqlite3_column_text(FStmt, AColumn));
        return text ? QString::fromUtf8(text, FDriver.sqlite3_column_bytes(FStmt, AColumn)) : QString();
    }
    std::int64_t Int(int AColumn) const { return FDriver.sqlite3_column_int64(FStmt, AColumn); }
    sqlite3_stmt *Handle() const { return FStmt; }
    QString Error() const { return ErrorOf(FDriver, FDB); }

private:
    const TSQLite3Driver &FDriver;
    sqlite3 *FDB;
    sqlite3_stmt *FStmt = nullptr;
};

// Every first column of a query; raises with the library's message.
QStringList FirstColumn(const TSQLite3Driver &ADriver, sqlite3 *ADB, const QString &ASQL)
{
    TStmt stmt(ADriver, ADB);
    if (const QString error = stmt.Prepare(ASQL); !error.isEmpty()) {
        throw ECustomException(error);
    }
    QStringList values;
    int step = SQLITE_ROW;
    while ((step = stmt.Step()) == SQLITE_ROW) {
        values << stmt.Text(0);
    }
    if (step != SQLITE_DONE) {
        throw ECustomException(stmt.Error());
    }
    return values;
}

// Copies one value of a source row into a parameter of the insert.
void BindColumn(const TSQLite3Driver &ADriver, sqlite3_stmt *AFrom, int AColumn, sqlite3_stmt *ATo, int AParam)
{
    // SQLITE_TRANSIENT: the row's memory goes with the next step.
    const auto transient = reinterpret_cast<void (*)(void *)>(-1);
    switch (ADriver.sqlite3_column_type(AFrom, AColumn)) {
    case SQLITE_INTEGER:
        ADriver.sqlite3_bind_int64(ATo, AParam, ADriver.sqlite3_column_int64(AFrom, AColumn));
        break;
    case SQLITE_FLOAT:
        ADriver.sqlite3_bind_double(ATo, AParam, ADriver.sqlite3_column_double(AFrom, AColumn));
        break;
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(ADriver.sqlite3_column_text(AFrom, AColumn));
        ADriver.sqlite3_bind_text(ATo, AParam, text, ADriver.sqlite3_column_bytes(AFrom, AColumn), transient);
        break;
    }
    case SQLITE_BLOB: {
        const void *blob = ADriver.sqlite3_column_blob(AFrom, AColumn);
        const int bytes = ADriver.sqlite3_column_bytes(AFrom, AColumn);
        // A zero-length blob comes back as a null pointer; bound so it stays a blob.
        ADriver.sqlite3_bind_blob(ATo, AParam, blob ? blob : "", bytes, transient);
        break;
    }
    default:
        ADriver.sqlite3_bind_null(ATo, AParam);
        break;
    }
}

int DenyOutsideTheFile(void *, int ACode, const char *, const char *AArg2, const char *, const char *)
{
    if (ACode == SQLITE_ATTACH || ACode == SQLITE_DETACH) {
        return SQLITE_DENY;
    }
    if (ACode == SQLITE_FUNCTION && AArg2 && qstricmp(AArg2, "load_extension") == 0) {
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

// Whether only blanks, semicolons and comments follow a statement.
bool OnlyBlanksFollow(const char *ATail)
{
    const char *p = ATail;
    while (p && *p) {
        if (*p == ';' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v') {
            ++p;
        } else if (p[0] == '-' && p[1] == '-') {
            while (*p && *p != '\n') {
                ++p;
            }
        } else if (p[0] == '/' && p[1] == '*') {
            const char *end = std::strstr(p + 2, "*/");
            if (!end) {
                return true;
            }
            p = end + 2;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Schema statements from a damaged file

RebuildStatements::TGuard::TGuard(const TSQLite3Driver &ADriver, sqlite3 *ADB) : FDriver(ADriver), FDB(ADB)
{
    if (!FDriver.sqlite3_set_authorizer) {
        throw ECustomException(QStringLiteral("This SQLite library cannot guard the statements it runs."));
    }
    FDriver.sqlite3_set_authorizer(FDB, &DenyOutsideTheFile, nullptr);
}

RebuildStatements::TGuard::~TGuard()
{
    FDriver.sqlite3_set_authorizer(FDB, nullptr, nullptr);
}

QString RebuildStatements::Run(const TSQLite3Driver &ADriver, sqlite3 *ADB, const QString &ASQL)
{
    return Run(ADriver, ADB, ASQL.toUtf8().constData());
}

QString RebuildStatements::Run(const TSQLite3Driver &ADriver, sqlite3 *ADB, const char *ASQL)
{
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    if (ADriver.sqlite3_prepare_v2(ADB, ASQL, -1, &stmt, &tail) != SQLITE_OK) {
        return ErrorOf(ADriver, ADB);
    }
    if (!OnlyBlanksFollow(tail)) {
        ADriver.sqlite3_finalize(stmt);
        return QStringLiteral("the statement is followed by more text, which is not run");
    }
    if (!stmt) {
        return {};
    }
    int step = SQLITE_ROW;
    while ((step = ADriver.sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    const QString error = step == SQLITE_DONE ? QString() : ErrorOf(ADriver, ADB);
    ADriver.sqlite3_finalize(stmt);
    return error;
}

// ---------------------------------------------------------------------------
// The engine

QString TSQLiteRepair::UniqueFileName(const QString &ABase, const QString &ASuffix)
{
    QString name = ABase + ASuffix;
    for (int i = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i) {
        name = ABase + ASuffix + QStringLiteral("_%1").arg(i);
    }
    return name;
}

void TSQLiteRepair::LogText(const QString &AText)
{
    bool goOn = true;
    if (Callback) {
        Callback(AText, goOn);
    }
    if (!goOn) {
        FAborted = true;
    }
}

void TSQLiteRepair::Progress(std::int64_t ARows)
{
    FProgressPosition += ARows;
    if (OnProgress) {
        OnProgress(FProgressPosition);
    }
}

bool TSQLiteRepair::IsShadow(const QString &AName) const
{
    for (const QString &prefix : FShadowPrefixes) {
        if (AName.startsWith(prefix, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

void TSQLiteRepair::SQLiteRepair(TSQLite3Driver *ASQLite3Driver, const QString &ASourceFileName,
                                 const QString &ADestFileName, const QByteArray &AEncryptionKey, bool AInPlace)
{
    FAborted = false;
    FSkippedRecords = 0;
    FFailedObjects = 0;
    FProgressPosition = 0;
    FReported = 0;
    FBackupFileName.clear();
    FDriver = ASQLite3Driver;
    if (!FDriver) {
        throw ECustomException(QStringLiteral("No SQLite library is loaded."));
    }
    const auto resultLine = [this] {
        if (FAborted) {
            LogText(QStringLiteral("Repair aborted!"));
        } else if (FSkippedRecords > 0 || FFailedObjects > 0) {
            LogText(TextFormat::Format(
                QStringLiteral("Repair finished with problems: %d record(s) skipped, %d object(s) not copied."),
                {qint64(FSkippedRecords), FFailedObjects}));
        } else {
            LogText(QStringLiteral("Repair successful!"));
        }
    };
    if (!AInPlace) {
        // Never into a database the program has open, nor into the source.
        if (FileIdentity::IsFileOrCompanion(ADestFileName, ASourceFileName) ||
            (IsOpenFile && IsOpenFile(ADestFileName))) {
            throw ECustomException(TextFormat::Format(
                QStringLiteral("Cannot repair into %s: the file is a database open in the program."), {ADestFileName}));
        }
        BuildRepairedDatabase(ASourceFileName, ADestFileName, AEncryptionKey);
        resultLine();
        return;
    }
    const QString temporary = UniqueFileName(ASourceFileName, QStringLiteral(".repaired"));
    BuildRepairedDatabase(ASourceFileName, temporary, AEncryptionKey);
    if (FAborted) {
        LogText(QStringLiteral("The repaired database has been saved to ") + temporary);
        resultLine();
        return;
    }
    if (!SwapInPlace(ASourceFileName, temporary, AEncryptionKey)) {
        return;
    }
    resultLine();
}

bool RebuiltFile::SwapIn(TSQLite3Driver &ADriver, const QString &ASource, const QString &ATemporary,
                         const QByteArray &AKey, const QString &AWhat, const std::function<void(const QString &)> &ALog,
                         QString &ABackup)
{
    const auto failed = [&](const QString &AWhy) {
        ALog(AWhy);
        ALog(QStringLiteral("The source database might be open elsewhere."));
        ALog(QStringLiteral("The %1 database has been saved to ").arg(AWhat) + ATemporary);
        return false;
    };
    // Whatever a WAL or a journal still holds goes into the file itself, and
    // the file is held exclusively while it is swapped.
    TDLSQLiteDatabase source;
    try {
        source.SetSQLite3Driver(&ADriver);
        source.SetFileName(ASource);
        if (!AKey.isEmpty()) {
            source.SetEncryptionKeys(QStringLiteral("main"), AKey);
        }
        source.Open();
        sqlite3 *db = source.Handle();
        FirstColumn(ADriver, db, QStringLiteral("pragma main.wal_checkpoint(truncate)"));
        const QStringList mode = FirstColumn(ADriver, db, QStringLiteral("pragma main.journal_mode = delete"));
        if (mode.value(0).compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0) {
            return failed(QStringLiteral("The source database stays in WAL mode."));
        }
        FirstColumn(ADriver, db, QStringLiteral("begin exclusive"));
    } catch (const std::exception &error) {
        return failed(QStringLiteral("Error closing source database: ") + MessageOf(error));
    }
    for (const QString &companion : FileIdentity::CompanionNames(ASource)) {
        if (QFileInfo::exists(companion)) {
            return failed(TextFormat::Format(QStringLiteral("The companion file \"%s\" remains."),
                                             {QFileInfo(companion).fileName()}));
        }
    }
    const QString backup = TSQLiteRepair::UniqueFileName(ASource, QStringLiteral(".bak"));
    ALog(TextFormat::Format(QStringLiteral("Keeping source database \"%s\" as \"%s\""),
                            {QFileInfo(ASource).fileName(), QFileInfo(backup).fileName()}));
    ALog(TextFormat::Format(QStringLiteral("Renaming temporary database \"%s\" to \"%s\""),
                            {QFileInfo(ATemporary).fileName(), QFileInfo(ASource).fileName()}));
    QString error;
    const bool swapped = FileIdentity::ReplaceKeepingOriginal(ATemporary, ASource, backup, error);
    try {
        FirstColumn(ADriver, source.Handle(), QStringLiteral("rollback"));
    } catch (const std::exception &) {
        // The lock goes with the connection.
    }
    source.Close();
    if (!swapped) {
        ALog(QStringLiteral("Error renaming %1 database: ").arg(AWhat) + error);
        ALog(QStringLiteral("The %1 database has been saved to ").arg(AWhat) + ATemporary);
        return false;
    }
    if (!error.isEmpty()) {
        ALog(error);
    }
    ABackup = backup;
    ALog(QStringLiteral("The original database has been kept as ") + backup);
    return true;
}

bool TSQLiteRepair::SwapInPlace(const QString &ASource, const QString &ATemporary, const QByteArray &AKey)
{
    LogText(QStringLiteral("Closing source database"));
    const bool closed = !BeforeRepair || BeforeRepair();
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
    return RebuiltFile::SwapIn(
        *FDriver, ASource, ATemporary, AKey, QStringLiteral("repaired"),
        [this](const QString &AText) { LogText(AText); }, FBackupFileName);
}

void TSQLiteRepair::BuildRepairedDatabase(const QString &ASource, const QString &ADest, const QByteArray &AKey)
{
    TDLSQLiteDatabase source;
    TDLSQLiteDatabase dest;
    source.SetSQLite3Driver(FDriver);
    source.SetFileName(ASource);
    Traits.Prepare(source);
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
    Traits.LoadExtensions(dest);
    LogText(QStringLiteral("Opening transaction"));
    sqlite3 *to = dest.Handle();
    FirstColumn(*FDriver, to, QStringLiteral("pragma foreign_keys = off"));
    FirstColumn(*FDriver, to, QStringLiteral("begin"));
    struct TCommit {
        TSQLiteRepair &Repair;
        sqlite3 *DB;
        ~TCommit()
        {
            Repair.LogText(QStringLiteral("Closing transaction"));
            try {
                FirstColumn(*Repair.FDriver, DB, QStringLiteral("commit"));
            } catch (const std::exception &error) {
                Repair.LogText(QStringLiteral("Error: ") + MessageOf(error));
                ++Repair.FFailedObjects;
            }
        }
    } commit{*this, to};
    CopyObjects(source.Handle(), to);
}

void TSQLiteRepair::CopyObjects(sqlite3 *ASource, sqlite3 *ADest)
{
    const TSQLite3Driver &driver = *FDriver;
    struct TSchemaRow {
        QString Type, Name, TableName, SQL;
    };
    std::vector<TSchemaRow> rows;
    {
        TStmt stmt(driver, ASource);
        if (const QString error =
                stmt.Prepare(QStringLiteral("select type, name, tbl_name, sql from main.sqlite_master"));
            !error.isEmpty()) {
            throw ECustomException(error);
        }
        int step = SQLITE_ROW;
        while ((step = stmt.Step()) == SQLITE_ROW) {
            rows.push_back({stmt.Text(0), stmt.Text(1), stmt.Text(2), stmt.Text(3)});
        }
        if (step != SQLITE_DONE) {
            throw ECustomException(stmt.Error());
        }
    }
    FVirtualTables.clear();
    FShadowPrefixes.clear();
    for (const TSchemaRow &row : rows) {
        if (row.Type.compare(QLatin1String("table"), Qt::CaseInsensitive) == 0 &&
            row.SQL.trimmed().left(20).compare(QLatin1String("CREATE VIRTUAL TABLE"), Qt::CaseInsensitive) == 0) {
            FVirtualTables << row.Name;
            FShadowPrefixes << row.Name + u'_';
        }
    }
    if (!FVirtualTables.isEmpty()) {
        LogText(QStringLiteral("Virtual tables: ") + FVirtualTables.join(QStringLiteral(",")));
    }
    try {
        FExistingObjects = FirstColumn(driver, ADest, QStringLiteral("select name from main.sqlite_master"));
    } catch (const std::exception &) {
        FExistingObjects.clear();
    }
    QStringList tables;
    for (const TSchemaRow &row : rows) {
        if (row.Type.compare(QLatin1String("table"), Qt::CaseInsensitive) == 0 &&
            !row.Name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive) && !IsShadow(row.Name)) {
            tables << row.Name;
        }
    }
    CountRecords(ASource, tables);
    const auto existing = [this](const QString &AName) {
        return FExistingObjects.contains(AName, Qt::CaseInsensitive);
    };
    // Triggers last: one made before a later table's rows would fire on them.
    std::vector<const TSchemaRow *> triggers;
    for (const TSchemaRow &row : rows) {
        if (row.TableName.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive) || IsShadow(row.Name)) {
            continue;
        }
        if (row.Type.compare(QLatin1String("trigger"), Qt::CaseInsensitive) == 0) {
            triggers.push_back(&row);
            continue;
        }
        try {
            if (!row.SQL.isEmpty()) {
                if (existing(row.Name)) {
                    LogText(TextFormat::Format(QStringLiteral("%s is already in the new database and is left as it is"),
                                               {row.Name}));
                } else {
                    const RebuildStatements::TGuard guard(driver, ADest);
                    if (const QString error = RebuildStatements::Run(driver, ADest, row.SQL); !error.isEmpty()) {
                        throw ECustomException(error);
                    }
                }
            }
            if (row.Type.compare(QLatin1String("table"), Qt::CaseInsensitive) == 0) {
                CopyTableRows(ASource, ADest, row.TableName);
            }
        } catch (const std::exception &error) {
            ++FFailedObjects;
            LogText(TextFormat::Format(QStringLiteral("Could not copy %s: %s"), {row.Name, MessageOf(error)}));
        }
    }
    for (const TSchemaRow *row : triggers) {
        if (existing(row->Name)) {
            LogText(TextFormat::Format(QStringLiteral("%s is already in the new database and is left as it is"),
                                       {row->Name}));
            continue;
        }
        const RebuildStatements::TGuard guard(driver, ADest);
        if (const QString error = RebuildStatements::Run(driver, ADest, row->SQL); !error.isEmpty()) {
            ++FFailedObjects;
            LogText(TextFormat::Format(QStringLiteral("Could not copy %s: %s"), {row->Name, error}));
        }
    }
    CopySequences(ASource, ADest);
    for (const char *pragma : {"user_version", "application_id"}) {
        try {
            const QString value =
                FirstColumn(driver, ASource, QStringLiteral("pragma main.%1").arg(QLatin1String(pragma))).value(0);
            FirstColumn(driver, ADest,
                        QStringLiteral("pragma main.%1 = %2").arg(QLatin1String(pragma)).arg(value.toLongLong()));
        } catch (const std::exception &error) {
            LogText(TextFormat::Format(QStringLiteral("Could not copy %s: %s"),
                                       {QString::fromLatin1(pragma), MessageOf(error)}));
        }
    }
}

void TSQLiteRepair::CountRecords(sqlite3 *ASource, const QStringList &ATables)
{
    FCounts.clear();
    LogText(QStringLiteral("Counting records"));
    LogText(QStringLiteral(" "));
    std::int64_t total = 0;
    for (const QString &table : ATables) {
        if (FAborted) {
            return;
        }
        try {
            const std::int64_t count =
                FirstColumn(*FDriver, ASource,
                            QStringLiteral("select count(*) from main.") + QuoteIdentifierAlways(table))
                    .value(0)
                    .toLongLong();
            FCounts.insert(table.toLower(), count);
            total += count;
        } catch (const std::exception &) {
            // A table whose count fails adds nothing.
        }
        LogText(QString(QChar(Backspace)) + QStringLiteral("Counting records: ") + QString::number(total));
    }
    if (OnTotal) {
        OnTotal(total);
    }
}

// Rows travel by keyset: one statement reads a rowid table in rowid order and
// one prepared insert writes each row. Where a read fails, the keys after the
// last good row are probed forward in growing steps until a read goes through
// again, then narrowed back, so one damaged page costs the rows it held. A
// table without rowid, or a virtual table, is read in one pass.
void TSQLiteRepair::CopyTableRows(sqlite3 *ASource, sqlite3 *ADest, const QString &ATable)
{
    const TSQLite3Driver &driver = *FDriver;
    LogText(QStringLiteral("Copying table ") + ATable);
    if (FAborted) {
        return;
    }
    const QString quoted = QStringLiteral("main.") + QuoteIdentifierAlways(ATable);
    const bool isVirtual = FVirtualTables.contains(ATable, Qt::CaseInsensitive);
    // What the new table takes: no generated or hidden columns.
    QStringList columns;
    QStringList names;
    {
        TStmt info(driver, ADest);
        if (const QString error =
                info.Prepare(QStringLiteral("pragma main.table_xinfo(%1)").arg(QuoteIdentifierAlways(ATable)));
            !error.isEmpty()) {
            throw ECustomException(error);
        }
        while (info.Step() == SQLITE_ROW) {
            if (info.Int(6) == 0) {
                names << info.Text(1);
                columns << QuoteIdentifierAlways(info.Text(1));
            }
        }
    }
    if (columns.isEmpty()) {
        throw ECustomException(QStringLiteral("the table has no columns to copy"));
    }
    QString rowid;
    if (!isVirtual) {
        bool withoutRowid = false;
        {
            // A WITHOUT ROWID table has no rowid to select.
            TStmt probe(driver, ASource);
            withoutRowid = !probe.Prepare(QStringLiteral("select rowid from %1").arg(quoted)).isEmpty();
        }
        if (!withoutRowid) {
            for (const char *candidate : {"rowid", "_rowid_", "oid"}) {
                if (!names.contains(QLatin1String(candidate), Qt::CaseInsensitive)) {
                    rowid = QLatin1String(candidate);
                    break;
                }
            }
        }
    }
    const bool keepRowid = PreserveRowID && !rowid.isEmpty();
    const QString selectList = (rowid.isEmpty() ? QString() : rowid + QStringLiteral(", ")) + columns.join(u',');
    QStringList params;
    for (int i = 0; i < columns.size() + (keepRowid ? 1 : 0); ++i) {
        params << QStringLiteral("?");
    }
    TStmt insert(driver, ADest);
    if (const QString error =
            insert.Prepare(QStringLiteral("insert into %1(%2) values (%3)")
                               .arg(quoted, (keepRowid ? rowid + QStringLiteral(", ") : QString()) + columns.join(u','),
                                    params.join(u',')));
        !error.isEmpty()) {
        throw ECustomException(error);
    }
    const int firstValue = rowid.isEmpty() ? 0 : 1;
    std::int64_t copied = 0;
    std::int64_t skipped = 0;
    // Keys passed over by damage; -1 where the damage reached the table's end.
    std::int64_t passed = 0;
    bool tailLost = false;
    struct TFinish {
        TSQLiteRepair &Repair;
        const std::int64_t &Copied;
        const std::int64_t &Skipped;
        const std::int64_t &Passed;
        const bool &TailLost;
        const QString &Table;
        ~TFinish()
        {
            // The keys a damaged page took, no more than the count says are missing where it went through.
            std::int64_t lost = Passed + (TailLost ? 1 : 0);
            const auto counted = Repair.FCounts.find(Table.toLower());
            if (counted != Repair.FCounts.end() && lost > 0) {
                lost = std::max<std::int64_t>(1, std::min(lost, *counted - Copied - Skipped));
            }
            lost += Skipped;
            Repair.Progress(Copied % ReportEvery);
            Repair.FSkippedRecords += lost;
            Repair.LogText(QStringLiteral("Records copied: %1, skipped: %2").arg(Copied).arg(lost));
        }
    } finish{*this, copied, skipped, passed, tailLost, ATable};
    LogText(QStringLiteral(" "));

    using TWide = __int128;
    constexpr std::int64_t MinKey = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t MaxKey = std::numeric_limits<std::int64_t>::max();
    TStmt read(driver, ASource);
    // From AFrom on (all rows when none), in key order.
    const auto readFrom = [&](std::optional<std::int64_t> AFrom, bool AOne) -> QString {
        QString sql = QStringLiteral("select %1 from %2").arg(selectList, quoted);
        if (!rowid.isEmpty()) {
            if (AFrom) {
                sql += QStringLiteral(" where %1 >= %2").arg(rowid).arg(*AFrom);
            }
            sql += QStringLiteral(" order by ") + rowid;
        }
        if (AOne) {
            sql += QStringLiteral(" limit 1");
        }
        return read.Prepare(sql);
    };
    // Whether reading from AFrom on goes through: a row, or the table's end.
    const auto readable = [&](std::int64_t AFrom, bool &AEnd) {
        if (!readFrom(AFrom, true).isEmpty()) {
            return false;
        }
        const int step = read.Step();
        AEnd = step == SQLITE_DONE;
        return step == SQLITE_ROW || step == SQLITE_DONE;
    };
    std::optional<std::int64_t> last;
    if (const QString error = readFrom(std::nullopt, false); !error.isEmpty()) {
        throw ECustomException(error);
    }
    while (!FAborted) {
        const int step = read.Step();
        if (step == SQLITE_ROW) {
            const std::int64_t key = rowid.isEmpty() ? 0 : read.Int(0);
            int param = 1;
            if (keepRowid) {
                driver.sqlite3_bind_int64(insert.Handle(), param++, key);
            }
            for (int i = 0; i < columns.size(); ++i) {
                BindColumn(driver, read.Handle(), firstValue + i, insert.Handle(), param++);
            }
            const int written = insert.Step();
            driver.sqlite3_reset(insert.Handle());
            if (written != SQLITE_DONE) {
                ++skipped;
                LogText(TextFormat::Format(QStringLiteral("Skipped record %d: %s"),
                                           {rowid.isEmpty() ? qint64(copied + skipped) : qint64(key), insert.Error()}));
                LogText(QStringLiteral(" "));
            } else if (++copied % ReportEvery == 0) {
                LogText(QString(QChar(Backspace)) + QStringLiteral("Copied %1 records.").arg(copied));
                Progress(ReportEvery);
            }
            last = key;
            continue;
        }
        if (step == SQLITE_DONE) {
            break;
        }
        const QString error = read.Error();
        if (rowid.isEmpty() || (last && *last == MaxKey)) {
            tailLost = true;
            LogText(
                TextFormat::Format(QStringLiteral("Reading stopped after %d records: %s"), {qint64(copied), error}));
            break;
        }
        // The first key whose read fails; reads from keys further on are tried
        // in growing steps until one goes through. Damage before the first row
        // read is stepped over from key 1 on, where keys are handed out from.
        const TWide from = last ? TWide(*last) + 1 : TWide(1);
        TWide bad = last ? from : TWide(MinKey);
        TWide good = 0;
        bool found = false;
        bool end = false;
        for (TWide stride = last ? 1 : 0; !FAborted; stride = std::max<TWide>(1, stride * 4)) {
            const TWide probe = std::min<TWide>(from + stride, MaxKey);
            if (readable(std::int64_t(probe), end)) {
                good = probe;
                found = true;
                break;
            }
            bad = probe;
            if (probe == MaxKey) {
                break;
            }
        }
        if (!found) {
            tailLost = true;
            LogText(TextFormat::Format(QStringLiteral("Skipped the records from rowid %d on: %s"),
                                       {qint64(std::int64_t(from)), error}));
            break;
        }
        // ...then narrowed back to the first key from which they do.
        while (good - bad > 1) {
            const TWide middle = bad + (good - bad) / 2;
            bool middleEnd = false;
            if (readable(std::int64_t(middle), middleEnd)) {
                good = middle;
                end = middleEnd;
            } else {
                bad = middle;
            }
        }
        passed += std::int64_t(std::clamp<TWide>(good - from, 0, MaxKey));
        LogText(TextFormat::Format(QStringLiteral("Skipped records from rowid %d up to rowid %d: %s"),
                                   {qint64(std::int64_t(from)), qint64(std::int64_t(good - 1)), error}));
        LogText(QStringLiteral(" "));
        if (end) {
            break;
        }
        if (const QString reopen = readFrom(std::int64_t(good), false); !reopen.isEmpty()) {
            LogText(reopen);
            break;
        }
    }
}

void TSQLiteRepair::CopySequences(sqlite3 *ASource, sqlite3 *ADest)
{
    const TSQLite3Driver &driver = *FDriver;
    TStmt read(driver, ASource);
    if (!read.Prepare(QStringLiteral("select name, seq from main.sqlite_sequence")).isEmpty()) {
        return;
    }
    TStmt write(driver, ADest);
    if (!write.Prepare(QStringLiteral("update main.sqlite_sequence set seq = max(seq, ?2) where name = ?1"))
             .isEmpty()) {
        return;
    }
    TStmt add(driver, ADest);
    add.Prepare(QStringLiteral("insert into main.sqlite_sequence(name, seq) select ?1, ?2 where not exists "
                               "(select 1 from main.sqlite_sequence where name = ?1)"));
    while (read.Step() == SQLITE_ROW) {
        for (TStmt *stmt : {&write, &add}) {
            if (!stmt->Handle()) {
                continue;
            }
            BindColumn(driver, read.Handle(), 0, stmt->Handle(), 1);
            BindColumn(driver, read.Handle(), 1, stmt->Handle(), 2);
            stmt->Step();
            driver.sqlite3_reset(stmt->Handle());
        }
    }
}
