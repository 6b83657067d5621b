// SPDX-License-Identifier: GPL-3.0-or-later
// The call profiler. When "[Profiler] Enabled" is on in the ini file beside the
// program, start-up installs a TProfiler as the process-wide IProfiler; code
// that wants a call measured holds the IFunctionCall that BeginProc answers for
// as long as the call runs. Each call's own and total time add up in a table by
// title, written at the end of the run as a CSV report into the "Profiling"
// folder of the user data. Main thread only: other threads get no measurement.
#pragma once

#include "system/Korrin.Containers.Hash.h"
#include "system/Korrin.Containers.LIFO.h"
#include "system/Korrin.System.Logging.h"

#include <QDateTime>
#include <QStringList>

#include <functional>
#include <memory>

class TProfiler;

// One row of the report: the measurements of one title.
class TProfilerEntry : public TIndexableObject {
public:
    explicit TProfilerEntry(const QString &ATitle) : FTitle(ATitle) {}
    QString GetKeyValue() const override { return FTitle; }

    QString FTitle;
    int FCalls = 0;
    // Counter ticks: FTime without the nested calls, FTotalTime with them.
    qint64 FTime = 0;
    qint64 FTotalTime = 0;
};

// A measured call, open from BeginProc until its last reference goes; then it
// ends itself on its profiler, if that still exists.
class TFunctionCall : public IFunctionCall {
public:
    using TEndProc = std::function<void(TFunctionCall &)>;

    TFunctionCall(const QString &ATitle, std::weak_ptr<TProfiler> AProfiler, TEndProc ALog);
    ~TFunctionCall() override;

    QString FTitle;
    qint64 FStart = 0;
    qint64 FStop = 0;
    // Ticks spent in calls nested inside this one.
    qint64 FChildren = 0;

private:
    std::weak_ptr<TProfiler> FProfiler;
    TEndProc FLog;

    friend class TProfiler;
};

class TProfiler : public IProfiler, public std::enable_shared_from_this<TProfiler> {
public:
    // A monotonic tick counter and its ticks per second; tests hand in their own.
    using TCounter = qint64 (*)();

    explicit TProfiler(TCounter ACounter = nullptr, qint64 AFrequency = 1000000000);
    // Writes the report, when anything was measured.
    ~TProfiler() override;

    // Null on threads other than the main one, or while profiling is off.
    std::shared_ptr<IFunctionCall> BeginProc(const QString &AName, const QString &AParams) override;

    QString Folder() const { return FFolder; }
    void SetFolder(const QString &AFolder) { FFolder = AFolder; }
    QString FileName() const { return FFileName; }
    void SetFileName(const QString &AFileName) { FFileName = AFileName; }
    const THashContainer &LogData() const { return FLogData; }
    // The calls open now, innermost first.
    int OpenCalls() const { return FStack.Count(); }

    // The report: the header and one row per title in the table's order; empty
    // when nothing was measured.
    QStringList ReportLines();
    // Saves the report as Folder() + FileName(); false when there is nothing to
    // write or the file cannot be written.
    bool WriteReport();

private:
    void EndCall(TFunctionCall &ACall);
    void Record(const TFunctionCall &ACall);
    // Takes ACall off the stack wherever it lies, keeping the calls above it.
    void Unstack(TFunctionCall &ACall);

    THashContainer FLogData{true};
    TLIFO<TFunctionCall> FStack;
    TCounter FCounter;
    qint64 Freq;
    qint64 Total = 0;
    qint64 FTotalCalls = 0;
    QStringList FReport;
    QString FFileName;
    QString FFolder;

    friend class TFunctionCall;
};

namespace Profiling {

// Report files are deleted at start-up once they are older than this.
constexpr int KeepReportDays = 7;

// The profiler's own switch and the profiling flag of TLogging together;
// logging itself stays as it is.
void SwitchProfiling(bool AOn);
bool IsProfilingOn();
// The "[Profiler] Enabled" switch in the ini file beside AExecutablePath.
bool ReadProfilerSwitch(const QString &AExecutablePath);
// Deletes the reports in AFolder last written more than KeepReportDays before ANow.
void PurgeReports(const QString &AFolder, const QDateTime &ANow);

} // namespace Profiling

// When the switch beside the executable is on: switches profiling on, makes
// the profiler with its folder ("Profiling/" of the user data folder, created
// now) and a report named after ANow, purges old reports and installs it as
// the process-wide IProfiler. Does nothing when a profiler is installed.
void InitProfiler(const QString &AExecutablePath = QString(), const QDateTime &ANow = QDateTime::currentDateTime());
// Switches profiling off and releases the profiler, which writes its report.
void DoneProfiler();
