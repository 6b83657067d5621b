// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Korrin.SQLite3.Recover.h"

#include "maintenance/Korrin.SQLite3.Repair.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "dataset/Korrin.Data.Identifier.h"

#include "system/FileIdentity.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/TextFormat.h"

#include <QFileInfo>

#include <thread>

namespace {

constexpr int RecoverLostAndFound = 1;
constexpr int RecoverFreelistCorrupt = 2;
constexpr int RecoverRowIds = 3;
constexpr int StatementAbort = 4;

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

// The recover extension runs the schema text it finds on a connection of its
// own: every connection opened on the recovering thread during a run gets an
// authorizer that lets it attach only its own scratch database (no file) and
// load no extension by SQL; each also gets the user's collation handling and
// extensions, since the extension builds the schema there. Main thread's, set
// for a run.
TSQLite3Driver *GGuardDriver = nullptr;
std::thread::id GGuardThread;
// Read only on the recovering thread, which set it.
const TConnectionTraits *GGuardTraits = nullptr;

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

int GuardConnection(sqlite3 *ADB, char **, const void *)
{
    if (GGuardDriver && std::this_thread::get_id() == GGuardThread) {
        GGuardDriver->sqlite3_set_authorizer(ADB, &DenyFiles, nullptr);
        if (GGuardTraits) {
            // The library's automatic extensions are held back during the run.
            GGuardTraits->ApplyTo(*GGuardDriver, ADB, true);
        }
    }
    return SQLITE_OK;
}

class TConnectionGuard {
public:
    TConnectionGuard(TSQLite3Driver &ADriver, const TConnectionTraits &ATraits) : FDriver(ADriver)
    {
        GGuardDriver = &ADriver;
        GGuardThread = std::this_thread::get_id();
        GGuardTraits = &ATraits;
        if (!FDriver.sqlite3_set_authorizer ||
            !FDriver.sqlite3drv_add_connection_hook(reinterpret_cast<void (*)()>(&GuardConnection))) {
            GGuardDriver = nullptr;
            throw ECustomException(QStringLiteral("This SQLite library cannot guard the recovery's connections."));
        }
    }
    ~TConnectionGuard()
    {
        FDriver.sqlite3drv_remove_connection_hook(reinterpret_cast<void (*)()>(&GuardConnection));
        GGuardDriver = nullptr;
        GGuardTraits = nullptr;
    }
    TConnectionGuard(const TConnectionGuard &) = delete;
    TConnectionGuard &operator=(const TConnectionGuard &) = delete;

private:
    TSQLite3Driver &FDriver;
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

void TSQLiteRecover::ResultLine()
{
    if (FAborted) {
        LogText(QStringLiteral("Recovery aborted!"));
    } else if (!FErrorMessage.isEmpty() || FFailed > 0) {
        LogText(TextFormat::Format(QStringLiteral("Recovery finished with problems: %d statement(s) failed%s."),
                                   {qint64(FFailed), FErrorMessage.isEmpty()
                                                         ? QString()
                                                         : QStringLiteral(", and the recovery reported an error")}));
    } else {
        LogText(QStringLiteral("Recovery successful!"));
    }
}

void TSQLiteRecover::SQLiteRecover(TSQLite3Driver *ASQLite3Driver, const QString &ASourceFileName,
                                   const QString &ADestFileName, const QByteArray &AEncryptionKey, bool AInPlace)
{
    FAborted = false;
    FBackupFileName.clear();
    FDriver = ASQLite3Driver;
    if (!FDriver || !FDriver->sqlite3drv_supports_recover()) {
        throw ECustomException(QStringLiteral("This SQLite library was built without the recover extension."));
    }
    if (!AInPlace) {
        if (FileIdentity::IsFileOrCompanion(ADestFileName, ASourceFileName) ||
            (IsOpenFile && IsOpenFile(ADestFileName))) {
            throw ECustomException(TextFormat::Format(
                QStringLiteral("Cannot recover into %s: the file is a database open in the program."),
                {ADestFileName}));
        }
        RecoverInto(ASourceFileName, ADestFileName, AEncryptionKey);
        ResultLine();
        return;
    }
    const QString temporary = TSQLiteRepair::UniqueFileName(ASourceFileName, QStringLiteral(".recovered"));
    RecoverInto(ASourceFileName, temporary, AEncryptionKey);
    // Nothing is swapped in that the recovery itself did not finish.
    if (FAborted || !FErrorMessage.isEmpty()) {
        LogText(FAborted ? QStringLiteral("Recovery was stopped, so the database has been left as it was.")
                         : QStringLiteral("Recovery failed, so the database has been left as it was."));
        LogText(QStringLiteral("What could be recovered has been saved to ") + temporary);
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
            *FDriver, ASourceFileName, temporary, AEncryptionKey, QStringLiteral("recovered"),
            [this](const QString &AText) { LogText(AText); }, FBackupFileName)) {
        ResultLine();
    }
}

void TSQLiteRecover::RecoverInto(const QString &ASource, const QString &ADest, const QByteArray &AKey)
{
    FStatements = 0;
    FFailed = 0;
    FAlreadyThere = 0;
    FProgressPending = false;
    FErrorMessage.clear();
    TSQLite3Driver &driver = *FDriver;
    // A raw connection: the file's header may be what is damaged.
    TRawConnection source{driver};
    if (driver.sqlite3_open_v2(QFileInfo(ASource).absoluteFilePath().toUtf8().constData(), &source.DB,
                               SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        throw ECustomException(TextFormat::Format(QStringLiteral("Cannot open the database %s: %s"),
                                                  {ASource, QString::fromUtf8(driver.sqlite3_errmsg(source.DB))}));
    }
    if (!AKey.isEmpty()) {
        if (!driver.sqlite3_key) {
            throw ECustomException(QStringLiteral("SQLite library does not support encryption."));
        }
        driver.sqlite3_key(source.DB, AKey.constData(), int(AKey.size()));
    }
    for (const QString &note : Traits.ApplyTo(driver, source.DB, false)) {
        LogText(note);
    }
    driver.sqlite3_exec(source.DB, "PRAGMA writable_schema = on", nullptr, nullptr, nullptr);
    int autoVacuum = 0;
    int pageSize = 4096;
    QString encoding = QStringLiteral("UTF-8");
    bool ok = false;
    const QString vacuum = FirstValue(driver, source.DB, "PRAGMA main.auto_vacuum", ok);
    if (ok) {
        autoVacuum = vacuum.toInt();
        const QString size = FirstValue(driver, source.DB, "PRAGMA main.page_size", ok);
        if (ok) {
            pageSize = size.toInt();
            const QString text = FirstValue(driver, source.DB, "PRAGMA main.encoding", ok);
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
    Traits.LoadExtensions(dest);
    FDest = dest.Handle();
    struct TForget {
        sqlite3 *&DB;
        ~TForget() { DB = nullptr; }
    } forget{FDest};
    driver.sqlite3_exec(FDest, "PRAGMA foreign_keys = off", nullptr, nullptr, nullptr);

    if (OnTotal) {
        std::int64_t total = 0;
        bool listed = false;
        QStringList tables;
        sqlite3_stmt *stmt = nullptr;
        if (driver.sqlite3_prepare_v2(source.DB, "select name from main.sqlite_master where type = 'table'", -1, &stmt,
                                      nullptr) == SQLITE_OK) {
            int step = SQLITE_ROW;
            while ((step = driver.sqlite3_step(stmt)) == SQLITE_ROW) {
                const QString name =
                    QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, 0)));
                if (!name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)) {
                    tables << name;
                }
            }
            listed = step == SQLITE_DONE;
        }
        driver.sqlite3_finalize(stmt);
        if (listed) {
            LogText(QStringLiteral("Counting rows"));
            LogText(QStringLiteral(" "));
            for (const QString &table : std::as_const(tables)) {
                if (FAborted) {
                    break;
                }
                const QString count = FirstValue(
                    driver, source.DB,
                    (QStringLiteral("select count(*) from main.") + QuoteIdentifierAlways(table)).toUtf8().constData(),
                    ok);
                total += ok ? count.toLongLong() : 0;
                LogText(QStringLiteral("\bCounting rows: ") + QString::number(total));
            }
            if (!FAborted) {
                OnTotal(total);
            }
        }
    }

    driver.sqlite3drv_suspend_auto_extensions();
    struct TResume {
        TSQLite3Driver &Driver;
        ~TResume() { Driver.sqlite3drv_resume_auto_extensions(); }
    } resume{driver};
    const TConnectionGuard connections(driver, Traits);
    sqlite3_recover *recover =
        driver.sqlite3_recover_init_sql(source.DB, "main", &TSQLiteRecover::ExecuteRecoveredStatement, this);
    if (!recover) {
        throw ECustomException(QStringLiteral("Could not start recovery."));
    }
    {
        struct TFinish {
            TSQLite3Driver &Driver;
            sqlite3_recover *Handle;
            ~TFinish() { Driver.sqlite3_recover_finish(Handle); }
        } finish{driver, recover};
        if (!LostAndFound.isEmpty()) {
            QByteArray name = LostAndFound.toUtf8();
            driver.sqlite3_recover_config(recover, RecoverLostAndFound, name.data());
            LogText(QStringLiteral("Orphaned pages will be written to ") + LostAndFound);
            int freelist = FreelistCorrupt ? 1 : 0;
            driver.sqlite3_recover_config(recover, RecoverFreelistCorrupt, &freelist);
        }
        int rowids = RecoverRowIDs ? 1 : 0;
        driver.sqlite3_recover_config(recover, RecoverRowIds, &rowids);
        // The statements come from a damaged file: the guard stays for the whole run.
        const RebuildStatements::TGuard guard(driver, FDest);
        LogText(QStringLiteral("Recovering ") + ASource);
        while (!FAborted && driver.sqlite3_recover_step(recover) == SQLITE_OK) {
        }
        if (!FAborted && driver.sqlite3_recover_errcode(recover) != SQLITE_OK) {
            const char *message = driver.sqlite3_recover_errmsg(recover);
            FErrorMessage = message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
        }
    }
    driver.sqlite3_exec(FDest, "COMMIT", nullptr, nullptr, nullptr);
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
}

int TSQLiteRecover::ExecuteRecoveredStatement(void *AContext, const char *ASQL)
{
    auto *self = static_cast<TSQLiteRecover *>(AContext);
    try {
        return self->Execute(ASQL);
    } catch (...) {
        return StatementAbort;
    }
}

int TSQLiteRecover::Execute(const char *ASQL)
{
    if (FAborted) {
        return StatementAbort;
    }
    ++FStatements;
    if (FStatements % ReportEvery == 0 && OnProgress) {
        OnProgress(FStatements);
    }
    // Most statements are rows: their text is looked at only when it is a CREATE or fails.
    const char *start = ASQL;
    while (*start == ' ' || *start == '\t' || *start == '\r' || *start == '\n') {
        ++start;
    }
    const bool create = qstrnicmp(start, "CREATE ", 7) == 0;
    if (create) {
        LogText(OneLine(QString::fromUtf8(ASQL)));
    }
    const QString error = RebuildStatements::Run(*FDriver, FDest, ASQL);
    if (!error.isEmpty()) {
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
    }
    if (FStatements % ReportEvery == 0) {
        LogProgressLine(TextFormat::Format(QStringLiteral("Statements executed: %d"), {qint64(FStatements)}));
    }
    return FAborted ? StatementAbort : 0;
}
