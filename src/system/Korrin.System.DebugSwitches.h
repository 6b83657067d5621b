// SPDX-License-Identifier: GPL-3.0-or-later
// Everything that leaves a trace of a run on disk: the diagnostics level from
// "debug.ini", this run's log file and its one append-mode writer, the crash
// guard for fatal signals, the purge of old logs and the watchdog launch.
// InitDiagnostics runs at start-up after the folder service; every worker
// thread calls ArmThreadStackGuarantee first.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

enum class TDiagnosticLevel { dlOff = 0, dlLogging = 1, dlDeep = 2 };

// What start-up reads from the process; tests hand in their own.
struct TDiagnosticsSetup {
    // Looks up KORRIN_DIAG_DIR, KORRIN_HEAP_PROBE, KORRIN_HEAP_PROBE_SELFTEST and KORRIN_QUEUE_GUARD.
    std::function<QString(const char *)> GetEnv = [](const char *AName) { return qEnvironmentVariable(AName); };
    QDateTime StartTime = QDateTime::currentDateTime();
    qint64 ProcessId = 0; // 0: this process's id
    // The program's own file; the watchdog is looked for beside it only.
    QString ExecutablePath;
    bool ArmCrashGuard = true;
    bool ArmHeapProbe = true;
};

// Reads the level, names this run's log, opens its writer and, when logging,
// arms the crash guard; when KORRIN_HEAP_PROBE is in force, arms the heap probe
// (and runs its self test on request). May run again (tests); the crash guard
// arms once.
void InitDiagnostics(const TDiagnosticsSetup &ASetup = TDiagnosticsSetup());
// Disarms the heap probe and closes the writer; later writes do nothing.
void DoneDiagnostics();

TDiagnosticLevel GetDiagnosticLevel();
bool IsLoggingEnabled();
bool IsDeepDiagnostics();
namespace DebugSwitches {
// The value of a diagnostic switch ("KORRIN_QUEUE_GUARD", "KORRIN_HEAP_PROBE")
// in force for this run: the environment's, or "1" where the level turns the
// switch on. Kept here, never written back into the environment.
QString GetDiagnosticSwitch(const char *AName);
} // namespace DebugSwitches

TDiagnosticLevel GetStoredDiagnosticLevel();
bool SetStoredDiagnosticLevel(TDiagnosticLevel ALevel);

namespace DebugSwitches {
QString GetDiagnosticsFolder();
} // namespace DebugSwitches
QString GetLogFileName();
namespace DebugSwitches {
// This run's crash report: the log's name with ".bugreport.txt".
QString GetCrashReportFileName();
} // namespace DebugSwitches

// Appends AText (no line end added) with one write on the run log's descriptor.
void WriteDiagnostics(const QString &AText);
void WriteDiagnosticsLine(const QString &AText);
// Local time as "yyyy-mm-dd hh:nn:ss.zzz" and two spaces.
QString DiagnosticsTimeStamp();

// Gives the calling thread an alternate signal stack with 64 KB to spare, so
// the crash guard can report a stack overflow on it. Idempotent per thread.
void ArmThreadStackGuarantee();
namespace DebugSwitches {
// Installs the fatal-signal handlers once per process and pre-opens the report.
void ArmCrashGuard();
} // namespace DebugSwitches

void StartWatchdog();
void PurgeDiagnostics();
void ClearDiagnostics();
QString GetDiagnosticsSizeText();

namespace DebugSwitches {

// True when AFileName is one of this program's run logs, crash reports or
// trim files; APid receives the process id in the name.
bool IsOwnDiagnosticsFile(const QString &AFileName, qint64 *APid = nullptr);
bool IsOwnRunLog(const QString &AFileName);
// True when a process with that id exists (then its files are left alone).
bool IsProcessAlive(qint64 APid);

// The run log's descriptor, -1 when closed; async-signal-safe.
int RunLogDescriptor();
// Points an armed crash guard at this run's report file (opened now) and run log.
void RetargetCrashGuard(const QString &AReportFileName, const QString &ALogFileName);
// Closes the crash guard's report and removes it when nothing was written.
void ReleaseCrashReport();

} // namespace DebugSwitches
