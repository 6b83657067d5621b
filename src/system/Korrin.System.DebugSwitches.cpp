// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.DebugSwitches.h"

#include "system/IniText.h"
#include "system/Korrin.AppFolders.h"
#include "system/Korrin.System.HeapProbe.h"
#include "system/Tessaly.Folders.h"
#include "system/Tessaly.ProbeSymbols.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Settles how much a run records on disk, owns the single log writer and keeps the folder of old
// logs in bounds. InitDiagnostics fills GState from the stored level and the environment switches,
// and gives the writer its target; the getters then answer from GState. WriteDiagnostics opens the
// log on first use under GWriterLock, while RunLogDescriptor reads the descriptor without the
// lock. Purging, clearing and size reporting find files through one name pattern, so files named
// otherwise are left alone, and the process id in a name protects the files of another running
// instance.
constexpr int KeepLogs = 10;
// Must stay above TrimKeep: TrimLog seeks to the size minus TrimKeep, which would otherwise be
// negative.
constexpr qint64 TrimAbove = 1048576;
constexpr qint64 TrimKeep = 262144;

// Until InitDiagnostics runs the defaults apply: the level reads as dlLogging, but with no folder
// OwnFiles finds nothing.
struct TDiagnosticsState {
    TDiagnosticLevel Level = TDiagnosticLevel::dlLogging;
    QString Folder;
    QString LogFileName;
    QString QueueGuard;
    QString HeapProbe;
    QString ExecutablePath;
    bool WatchdogStarted = false;
};

// Written by start-up on the main thread, read afterwards.
TDiagnosticsState GState;
// Guards GTargetName and the opening, writing and closing of the descriptor, so a close cannot
// fall into another thread's write.
std::mutex GWriterLock;
// Atomic because RunLogDescriptor reads it without the lock, which a signal handler could not
// take; -1 means no log is open.
std::atomic<int> GLogFd{-1};
// The writer's target; the file is made by the first write, so a run that
// writes nothing leaves no file.
QByteArray GTargetName;

QString WithSlash(const QString &APath)
{
    return APath.endsWith(QLatin1Char('/')) ? APath : APath + QLatin1Char('/');
}

QString UserDataPath()
{
    QString path;
    AppFolders()->GetUserDataPath(path);
    return WithSlash(path);
}

QString DebugIniPath()
{
    return UserDataPath() + QStringLiteral("Settings/debug.ini");
}

const QRegularExpression &OwnLogPattern()
{
    // The capture is the process id: a name ending in "_p4321.log" gives 4321. Date and time come
    // first at fixed width, so sorting by name sorts by start time.
    static const QRegularExpression pattern(
        QStringLiteral("^[1-9]\\d{3}-\\d{2}-\\d{2}_\\d{6}_p(\\d+)(\\.log|\\.bugreport\\.txt|\\.log\\.trim)$"));
    return pattern;
}

void CloseWriter()
{
    std::lock_guard<std::mutex> guard(GWriterLock);
    // Without this a later write would open the old file again.
    GTargetName.clear();
    // -1 is published before the close, so a RunLogDescriptor call made after this cannot return a
    // number that is already closed.
    int fd = GLogFd.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
    }
}

void SetWriterTarget(const QString &AFileName)
{
    // Only names the file. A descriptor still open would go on receiving the text, which is why
    // InitDiagnostics calls CloseWriter first.
    std::lock_guard<std::mutex> guard(GWriterLock);
    GTargetName = QFile::encodeName(AFileName);
}

// Keeps the last whole lines within TrimKeep bytes behind a header line.
void TrimLog(const QString &APath, qint64 ASize)
{
    QFile log(APath);
    // The caller passes only sizes above TrimAbove. For 1500000 bytes reading starts at 1237856
    // and covers the last 262144.
    if (!log.open(QIODevice::ReadOnly) || !log.seek(ASize - TrimKeep)) {
        return;
    }
    QByteArray tail = log.read(TrimKeep);
    log.close();
    // The seek can land inside a line, so everything up to the first line feed is dropped; a tail
    // without one is kept whole.
    qsizetype lf = tail.indexOf('\n');
    if (lf >= 0) {
        tail.remove(0, lf + 1);
    }
    const QString trimName = APath + QStringLiteral(".trim");
    QFile trim(trimName);
    QByteArray header = QStringLiteral("=== earlier entries removed on %1: the log had reached %2 bytes ===\r\n\r\n")
                            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                            .arg(ASize)
                            .toUtf8();
    // Comparing the written sizes catches a short write, and the log itself is not touched unless
    // header and tail were both accepted.
    bool written = trim.open(QIODevice::WriteOnly | QIODevice::Truncate) && trim.write(header) == header.size() &&
                   trim.write(tail) == tail.size();
    trim.close();
    if (!written || !QFile::remove(APath) || !QFile::rename(trimName, APath)) {
        QFile::remove(trimName);
    }
}

QFileInfoList OwnFiles()
{
    // An empty path would make QDir list the current directory.
    if (GState.Folder.isEmpty()) {
        return {};
    }
    QFileInfoList result;
    const QFileInfoList entries =
        QDir(GState.Folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (DebugSwitches::IsOwnDiagnosticsFile(entry.fileName())) {
            result.append(entry);
        }
    }
    return result;
}

bool IsThisRunsFile(const QString &AFileName)
{
    // Compares bare names, as OwnFiles entries are passed without their folder.
    QString log = QFileInfo(GState.LogFileName).fileName();
    QString report = QFileInfo(DebugSwitches::GetCrashReportFileName()).fileName();
    return AFileName == log || AFileName == report;
}

// Another live instance still writes its files; the name's pid tells.
bool BelongsToLiveProcess(const QString &AFileName)
{
    qint64 pid = 0;
    // This process is left out here because its own files are recognised by IsThisRunsFile, and
    // ClearDiagnostics may remove them.
    return DebugSwitches::IsOwnDiagnosticsFile(AFileName, &pid) && pid != QCoreApplication::applicationPid() &&
           DebugSwitches::IsProcessAlive(pid);
}

} // namespace

namespace DebugSwitches {

bool IsOwnDiagnosticsFile(const QString &AFileName, qint64 *APid)
{
    QRegularExpressionMatch match = OwnLogPattern().match(AFileName);
    if (!match.hasMatch()) {
        return false;
    }
    // A digit run too long for qint64 converts to 0, which IsProcessAlive rejects.
    if (APid) {
        *APid = match.captured(1).toLongLong();
    }
    return true;
}

bool IsOwnRunLog(const QString &AFileName)
{
    // The suffix test leaves out crash reports and ".log.trim" files, which the pattern accepts
    // too.
    return IsOwnDiagnosticsFile(AFileName) && AFileName.endsWith(QStringLiteral(".log"));
}

bool IsProcessAlive(qint64 APid)
{
    // kill() takes zero and negative ids as process groups, and a larger id would not survive the
    // cast to pid_t.
    if (APid <= 0 || APid > 0x7fffffff) {
        return false;
    }
    // Signal 0 delivers nothing and only checks the target; EPERM means that the process exists
    // but may not be signalled.
    return ::kill(static_cast<pid_t>(APid), 0) == 0 || errno == EPERM;
}

int RunLogDescriptor()
{
    return GLogFd.load(std::memory_order_relaxed);
}

} // namespace DebugSwitches

void InitDiagnostics(const TDiagnosticsSetup &ASetup)
{
    // A repeated call must let go of the previous run's log before the state naming it is reset.
    CloseWriter();
    GState = TDiagnosticsState();
    GState.ExecutablePath =
        ASetup.ExecutablePath.isEmpty() ? TFolderEnvironment::Current().ExecutablePath : ASetup.ExecutablePath;
    GState.Level = GetStoredDiagnosticLevel();
    GState.HeapProbe = ASetup.GetEnv("KORRIN_HEAP_PROBE").trimmed();
    GState.QueueGuard = ASetup.GetEnv("KORRIN_QUEUE_GUARD").trimmed();
    // A heap probe from the environment forces the deep level whatever is stored; a queue guard
    // only lifts "off" to logging.
    if (!GState.HeapProbe.isEmpty()) {
        GState.Level = TDiagnosticLevel::dlDeep;
    } else if (!GState.QueueGuard.isEmpty() && GState.Level == TDiagnosticLevel::dlOff) {
        GState.Level = TDiagnosticLevel::dlLogging;
    }

    QString folder = ASetup.GetEnv("KORRIN_DIAG_DIR");
    // Fixed once: a later change of the working directory must not move the log.
    GState.Folder =
        folder.isEmpty() ? UserDataPath() + QStringLiteral("Diagnostics/") : WithSlash(QDir(folder).absolutePath());
    QDir().mkpath(GState.Folder);
    qint64 pid = ASetup.ProcessId ? ASetup.ProcessId : QCoreApplication::applicationPid();
    GState.LogFileName = GState.Folder + ASetup.StartTime.toString(QStringLiteral("yyyy-MM-dd_HHmmss")) +
                         QStringLiteral("_p") + QString::number(pid) + QStringLiteral(".log");
    // Has to precede the warnings below, since WriteDiagnosticsLine drops text while there is no
    // target.
    SetWriterTarget(GState.LogFileName);

    if (GState.Level != TDiagnosticLevel::dlOff) {
        if (GState.QueueGuard.isEmpty()) {
            GState.QueueGuard = QStringLiteral("1");
        }
        if (auto *folders = dynamic_cast<TAppFolders *>(AppFolders().get())) {
            for (const QString &warning : folders->TakeWarnings()) {
                WriteDiagnosticsLine(DiagnosticsTimeStamp() + warning);
            }
        }
        if (ASetup.ArmCrashGuard) {
            DebugSwitches::ArmCrashGuard();
        }
        // Runs after arming, and also when arming was skipped, so a guard armed by an earlier call
        // follows the new file names.
        DebugSwitches::RetargetCrashGuard(DebugSwitches::GetCrashReportFileName(), GState.LogFileName);
    }
    // The deep level turns the probe on by itself; a value from the environment has already been
    // taken and stays.
    if (GState.Level == TDiagnosticLevel::dlDeep && GState.HeapProbe.isEmpty()) {
        GState.HeapProbe = QStringLiteral("1");
    }
    if (!GState.HeapProbe.isEmpty() && ASetup.ArmHeapProbe) {
        InstallProbeSymbols();
        if (HeapProbe::Arm(GState.HeapProbe) && !ASetup.GetEnv("KORRIN_HEAP_PROBE_SELFTEST").trimmed().isEmpty()) {
            HeapProbeSelfTest();
        }
    }
}

void DoneDiagnostics()
{
    // The log name is cleared last, after the probe, the crash report and the writer have been
    // shut down in turn.
    HeapProbe::Disarm();
    DebugSwitches::ReleaseCrashReport();
    CloseWriter();
    GState.LogFileName.clear();
}

TDiagnosticLevel GetDiagnosticLevel()
{
    return GState.Level;
}

bool IsLoggingEnabled()
{
    return GState.Level != TDiagnosticLevel::dlOff;
}

bool IsDeepDiagnostics()
{
    return GState.Level == TDiagnosticLevel::dlDeep;
}

QString DebugSwitches::GetDiagnosticSwitch(const char *AName)
{
    if (qstrcmp(AName, "KORRIN_QUEUE_GUARD") == 0) {
        return GState.QueueGuard;
    }
    if (qstrcmp(AName, "KORRIN_HEAP_PROBE") == 0) {
        return GState.HeapProbe;
    }
    return {};
}

TDiagnosticLevel GetStoredDiagnosticLevel()
{
    std::optional<QString> value = IniText::ReadValue(DebugIniPath(), QStringLiteral("Debug"), QStringLiteral("Level"));
    bool ok = false;
    int level = value ? value->toInt(&ok) : -1;
    // A missing, non-numeric or out-of-range value falls back to logging, so a damaged setting
    // does not silence the log. "2" gives dlDeep, "3" gives dlLogging.
    if (!ok || level < 0 || level > 2) {
        return TDiagnosticLevel::dlLogging;
    }
    return static_cast<TDiagnosticLevel>(level);
}

// Changes the file only; GState.Level keeps its value until the next InitDiagnostics.
bool SetStoredDiagnosticLevel(TDiagnosticLevel ALevel)
{
    const QString path = DebugIniPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    return IniText::WriteValue(path, QStringLiteral("Debug"), QStringLiteral("Level"),
                               QString::number(static_cast<int>(ALevel)));
}

QString DebugSwitches::GetDiagnosticsFolder()
{
    return GState.Folder;
}

QString GetLogFileName()
{
    return GState.LogFileName;
}

QString DebugSwitches::GetCrashReportFileName()
{
    if (GState.LogFileName.isEmpty()) {
        return {};
    }
    QString name = GState.LogFileName;
    // Cuts off ".log", the four characters InitDiagnostics puts at the end.
    name.chop(4);
    return name + QStringLiteral(".bugreport.txt");
}

void WriteDiagnostics(const QString &AText)
{
    if (AText.isEmpty()) {
        return;
    }
    const QByteArray bytes = AText.toUtf8();
    std::lock_guard<std::mutex> guard(GWriterLock);
    int fd = GLogFd.load();
    // If the open fails, GLogFd stays -1 and the next write tries again.
    if (fd < 0 && !GTargetName.isEmpty()) {
        fd = ::open(GTargetName.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        GLogFd = fd;
    }
    if (fd < 0) {
        return;
    }
    // O_APPEND places each write at the end, also against other processes.
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        // A signal interrupted the call before a byte was written, so the same bytes are offered
        // again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Other errors drop the rest of the text without a report to the caller.
        if (n <= 0) {
            return;
        }
        data += n;
        left -= n;
    }
}

void WriteDiagnosticsLine(const QString &AText)
{
    WriteDiagnostics(AText + QStringLiteral("\r\n"));
}

QString DiagnosticsTimeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral("  ");
}

void StartWatchdog()
{
    if (!IsDeepDiagnostics() || GState.WatchdogStarted) {
        return;
    }
    // Set before the file checks, so a missing watchdog is looked for once per InitDiagnostics.
    GState.WatchdogStarted = true;
    // Only the installed folder: a path from the environment could start anything.
    const QString path = QFileInfo(GState.ExecutablePath).absolutePath() + QStringLiteral("/TessalyWatchdog");
    QFileInfo watchdog(path);
    if (!watchdog.isFile() || !watchdog.isExecutable()) {
        return;
    }
    QProcess::startDetached(path, {QString::number(QCoreApplication::applicationPid()), GState.LogFileName});
}

void PurgeDiagnostics()
{
    QStringList logs;
    for (const QFileInfo &file : OwnFiles()) {
        if (DebugSwitches::IsOwnRunLog(file.fileName())) {
            logs.append(file.fileName());
        }
    }
    // Oldest first, so the surplus is taken from the front: with 13 logs the entries 0 to 2 are
    // candidates.
    std::sort(logs.begin(), logs.end());
    const QString folder = GState.Folder;
    const qsizetype surplus = logs.size() - KeepLogs;
    for (qsizetype i = 0; i < surplus; ++i) {
        const QString name = logs[i];
        // A skipped log still counts towards the surplus and no newer one goes in its place, so
        // more than KeepLogs can remain.
        if (IsThisRunsFile(name) || BelongsToLiveProcess(name)) {
            continue;
        }
        QFile::remove(folder + name);
        QString stem = name;
        stem.chop(4);
        QFile::remove(folder + stem + QStringLiteral(".bugreport.txt"));
        // An empty name marks the entry as removed for the trimming loop below.
        logs[i].clear();
    }
    for (const QString &name : std::as_const(logs)) {
        // A log still being written must not be trimmed, because TrimLog replaces the file and the
        // writer would go on appending to the removed one.
        if (name.isEmpty() || IsThisRunsFile(name) || BelongsToLiveProcess(name)) {
            continue;
        }
        qint64 size = QFileInfo(folder + name).size();
        if (size > TrimAbove) {
            TrimLog(folder + name, size);
        }
    }
}

void ClearDiagnostics()
{
    // With logging off this run's log is not being written, so it may go too.
    const bool keepThisRun = IsLoggingEnabled();
    // Covers reports and trim files as well as logs, unlike PurgeDiagnostics, which starts from
    // run logs.
    for (const QFileInfo &file : OwnFiles()) {
        if (!(keepThisRun && IsThisRunsFile(file.fileName())) && !BelongsToLiveProcess(file.fileName())) {
            QFile::remove(file.absoluteFilePath());
        }
    }
}

QString GetDiagnosticsSizeText()
{
    qint64 size = 0;
    int count = 0;
    for (const QFileInfo &file : OwnFiles()) {
        // This run's report exists from start-up on, empty unless it crashed.
        if (file.size() == 0 && IsThisRunsFile(file.fileName())) {
            continue;
        }
        size += file.size();
        ++count;
    }
    if (count == 0) {
        return QStringLiteral("Nothing yet");
    }
    QString text;
    QLocale locale;
    // Units step at 1024: 1023 shows as "1023 bytes", 1536 as 1.5 KB with the locale's decimal
    // sign.
    if (size >= 1048576) {
        text = locale.toString(size / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    } else if (size < 1024) {
        text = QString::number(size) + QStringLiteral(" bytes");
    } else {
        text = locale.toString(size / 1024.0, 'f', 1) + QStringLiteral(" KB");
    }
    return text + (count == 1 ? QStringLiteral(" in 1 file") : QStringLiteral(" in %1 files").arg(count));
}
