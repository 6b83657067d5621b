// SPDX-License-Identifier: GPL-3.0-or-later
#include "OdbcTestSources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A port nobody listens on now.
int FreePort()
{
    // Binding to port 0 lets the system pick an unused port, and getsockname reads back which one.
    // The socket never listens and is closed before the return, so the server can bind the number.
    // The result is 0 when a step fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// Runs a program to its end; its error output, or why it did not run.
bool RunProgram(const QStringList &ACommand, QString &AOutput, const QByteArray &AInput = QByteArray())
{
    QProcess process;
    // Errors and normal output arrive in one stream, so AOutput can serve as a failure message and
    // as query output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The first item is the program and the rest are its arguments. No shell is involved, so
    // spaces in paths need no quoting. The list must not be empty.
    process.start(ACommand.first(), ACommand.mid(1));
    if (!process.waitForStarted()) {
        AOutput = QStringLiteral("cannot start ") + ACommand.first();
        return false;
    }
    if (!AInput.isEmpty()) {
        process.write(AInput);
    }
    // The program sees the end of its input only after this. Without it, psql would wait for more
    // script and the wait below would never end.
    process.closeWriteChannel();
    // No time limit: the default of 30 seconds could cut off a slow initdb.
    process.waitForFinished(-1);
    AOutput = QString::fromLocal8Bit(process.readAll());
    // The exit code means nothing after a crash, so both are checked.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Takes the highest version that has both initdb and pg_ctl, since a folder may hold client
// programs only. Empty when there is none.
QString ServerBinFolder()
{
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, so 16 comes before 9, which text order would reverse. A name that is no
    // whole number, such as "9.6", counts as 0 and goes last.
    std::sort(versions.begin(), versions.end(),
              [](const QString &A, const QString &B) { return A.toInt() > B.toInt(); });
    for (const QString &version : versions) {
        const QString bin = root.filePath(version + QStringLiteral("/bin"));
        if (QFileInfo::exists(bin + QStringLiteral("/initdb")) && QFileInfo::exists(bin + QStringLiteral("/pg_ctl"))) {
            return bin;
        }
    }
    return {};
}

} // namespace

namespace OdbcTestSources {

// Looks in the two fixed folders first, then in the odbc folder under each subfolder of /usr/lib,
// such as /usr/lib/x86_64-linux-gnu/odbc. The first hit wins.
QString DriverPath(const QString &AFileName)
{
    QStringList folders = {QStringLiteral("/usr/lib/odbc"), QStringLiteral("/usr/local/lib/odbc")};
    for (const QString &entry : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        folders.append(QStringLiteral("/usr/lib/") + entry + QStringLiteral("/odbc"));
    }
    for (const QString &folder : folders) {
        const QString path = folder + QLatin1Char('/') + AFileName;
        if (QFileInfo::exists(path)) {
            return path;
        }
    }
    return {};
}

} // namespace OdbcTestSources

TPostgresCluster::~TPostgresCluster()
{
    // Runs before the members are destroyed, so the data folder still exists while pg_ctl stops
    // the server. Does nothing if the start never succeeded.
    Stop();
}

// FUid stays -1 unless Start ran as root, and the program is then run directly. Callers append the
// program's own arguments to the list.
QStringList TPostgresCluster::AsOwner(const QString &AProgram) const
{
    if (FUid < 0) {
        return {AProgram};
    }
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(FUid), QStringLiteral("--regid=%1").arg(FGid),
            QStringLiteral("--clear-groups"), AProgram};
}

bool TPostgresCluster::Start(QString &AWhy, const QStringList &APasswordRoles)
{
    FBin = ServerBinFolder();
    if (FBin.isEmpty()) {
        AWhy = QStringLiteral("the PostgreSQL server programs (initdb, pg_ctl) are not installed");
        return false;
    }
    if (OdbcTestSources::DriverPath(QStringLiteral("psqlodbcw.so")).isEmpty()) {
        AWhy = QStringLiteral("the PostgreSQL ODBC driver (psqlodbcw.so) is not installed");
        return false;
    }
    FFolder = std::make_unique<QTemporaryDir>();
    if (!FFolder->isValid()) {
        AWhy = QStringLiteral("no temporary folder");
        return false;
    }
    // The server refuses to run as root: it then runs as an ordinary account.
    if (::geteuid() == 0) {
        // getpwnam returns storage that its next call may overwrite, so the ids are copied out at
        // once below.
        const passwd *account = ::getpwnam("postgres");
        if (account == nullptr) {
            account = ::getpwnam("nobody");
        }
        if (account == nullptr) {
            AWhy = QStringLiteral("running as root and no unprivileged account to run the server under");
            return false;
        }
        // From here on AsOwner switches accounts, so initdb and both pg_ctl calls run as the same
        // user.
        FUid = int(account->pw_uid);
        FGid = int(account->pw_gid);
        // QTemporaryDir makes a folder that only its creator can enter, so the server's account
        // could not use it otherwise.
        if (::chown(QFile::encodeName(FFolder->path()).constData(), uid_t(FUid), gid_t(FGid)) != 0) {
            AWhy = QStringLiteral("cannot hand the temporary folder to the server's account");
            return false;
        }
    }
    const QString data = FFolder->filePath(QStringLiteral("data"));
    QString output;
    // The superuser is named explicitly, or initdb would name it after the system account, and
    // Psql and ConnectionString log in as "postgres".
    if (!RunProgram(AsOwner(FBin + QStringLiteral("/initdb")) +
                        QStringList{QStringLiteral("-D"), data, QStringLiteral("-A"), QStringLiteral("trust"),
                                    QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-E"),
                                    QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
                    output)) {
        AWhy = QStringLiteral("initdb failed: ") + output;
        return false;
    }
    if (!APasswordRoles.isEmpty()) {
        // The first matching line wins: these go before initdb's trust lines.
        QFile hba(data + QStringLiteral("/pg_hba.conf"));
        if (!hba.open(QIODevice::ReadOnly)) {
            AWhy = QStringLiteral("cannot read pg_hba.conf");
            return false;
        }
        QByteArray lines;
        for (const QString &role : APasswordRoles) {
            lines += QStringLiteral("host all %1 127.0.0.1/32 scram-sha-256\n").arg(role).toUtf8();
        }
        lines += hba.readAll();
        hba.close();
        // Must happen before the server starts, as it reads the file then. Truncating in place
        // keeps the file's owner, which the server's account needs when the tests run as root. A
        // short write counts as a failure.
        if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate) || hba.write(lines) != lines.size()) {
            AWhy = QStringLiteral("cannot write pg_hba.conf");
            return false;
        }
    }
    FPort = FreePort();
    // The socket goes into the temporary folder, not the shared system one. Syncing is off because
    // the data is thrown away.
    const QString options =
        QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -F -c fsync=off").arg(FPort).arg(FFolder->path());
    // -w waits until the server accepts connections, so psql can be used as soon as Start returns.
    if (!RunProgram(AsOwner(FBin + QStringLiteral("/pg_ctl")) +
                        QStringList{QStringLiteral("-D"), data, QStringLiteral("-o"), options, QStringLiteral("-l"),
                                    FFolder->filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                                    QStringLiteral("start")},
                    output)) {
        QFile log(FFolder->filePath(QStringLiteral("server.log")));
        log.open(QIODevice::ReadOnly);
        AWhy = QStringLiteral("the server did not start: ") + output + QString::fromLocal8Bit(log.readAll());
        return false;
    }
    FRunning = true;
    return true;
}

void TPostgresCluster::Stop()
{
    if (!FRunning) {
        return;
    }
    // Cleared first, so a second call does nothing even if pg_ctl fails.
    FRunning = false;
    QString output;
    // Immediate mode skips the clean shutdown, which this data does not need. -w keeps the folder
    // from being removed under a live server.
    RunProgram(AsOwner(FBin + QStringLiteral("/pg_ctl")) +
                   QStringList{QStringLiteral("-D"), FFolder->filePath(QStringLiteral("data")), QStringLiteral("-m"),
                               QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
               output);
}

// Falls back to the psql on the PATH. -X ignores the user's psqlrc, and ON_ERROR_STOP makes a
// failed script end with a nonzero code, which Run depends on.
QStringList TPostgresCluster::Psql(const QStringList &AOptions) const
{
    QString psql = FBin + QStringLiteral("/psql");
    if (!QFileInfo::exists(psql)) {
        psql = QStringLiteral("psql");
    }
    return QStringList{psql,
                       QStringLiteral("-X"),
                       QStringLiteral("-q"),
                       QStringLiteral("-v"),
                       QStringLiteral("ON_ERROR_STOP=1"),
                       QStringLiteral("-h"),
                       QStringLiteral("127.0.0.1"),
                       QStringLiteral("-p"),
                       QString::number(FPort),
                       QStringLiteral("-U"),
                       QStringLiteral("postgres"),
                       QStringLiteral("-d"),
                       QStringLiteral("postgres")} +
           AOptions;
}

QString TPostgresCluster::Run(const QString &AScript) const
{
    QString output;
    const bool ok = RunProgram(Psql({}), output, AScript.toUtf8());
    // The fallback text keeps a silent failure from looking like success.
    return ok ? QString() : (output.isEmpty() ? QStringLiteral("psql failed") : output);
}

QStringList TPostgresCluster::Rows(const QString &AQuery) const
{
    QString output;
    RunProgram(Psql({QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-F"), QStringLiteral("|"),
                     QStringLiteral("-P"), QStringLiteral("null=NULL"), QStringLiteral("-c"), AQuery}),
               output);
    // A row holding one empty text prints a blank line and is dropped here.
    return output.split(u'\n', Qt::SkipEmptyParts);
}

QString TPostgresCluster::ConnectionString(const QString &ADriver) const
{
    // FPort is 0 until Start has chosen a port, so call this after it.
    return QStringLiteral("Driver=%1;Server=127.0.0.1;Port=%2;Database=postgres;Uid=postgres;")
        .arg(OdbcTestSources::DriverPath(ADriver))
        .arg(FPort);
}
