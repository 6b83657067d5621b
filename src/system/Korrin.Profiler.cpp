// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.Profiler.h"

#include "system/IniText.h"
#include "system/Korrin.AppFolders.h"
#include "system/Tessaly.Folders.h"
#include "system/ThreadIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <atomic>
#include <ctime>
#include <vector>

namespace {

// Times named calls on the main thread and sums them per title for a CSV report. BeginProc puts a
// call on a stack and returns its handle; when the last reference to the handle goes, EndCall
// stops the clock, credits the time to the enclosing call and has Record add it to the title's
// entry. Handles therefore have to be released innermost first. InitProfiler sets this up when the
// ini switch is on, and the profiler's destructor writes the report.
std::atomic<bool> GProfilingOn{false};

// Not affected by changes to the system time. Its unit fits the default frequency of 1000000000
// ticks per second.
qint64 MonotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Numbers in the report are written the same way in every locale.
QString Fixed(double AValue)
{
    return QString::number(AValue, 'f', 2);
}

// Titles include the call's parameters, so they may hold commas and quotes; a quote is doubled, as
// CSV expects.
QString Quoted(const QString &AText)
{
    QString text = AText;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Has to match the file name InitProfiler builds; if only one of them changes, PurgeReports no
// longer recognises the reports.
const QRegularExpression &ReportNamePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{6}\\.csv$"));
    return pattern;
}

} // namespace

TFunctionCall::TFunctionCall(const QString &ATitle, std::weak_ptr<TProfiler> AProfiler, TEndProc ALog)
    : FTitle(ATitle), FProfiler(std::move(AProfiler)), FLog(std::move(ALog))
{
}

TFunctionCall::~TFunctionCall()
{
    // The weak pointer lets a handle outlive the profiler; while locked, it keeps the profiler
    // alive through EndCall, including the raw this captured by the log callback.
    std::shared_ptr<TProfiler> profiler = FProfiler.lock();
    if (!profiler) {
        return;
    }
    try {
        profiler->EndCall(*this);
    } catch (...) {
        // The end of a measurement must not end the program.
    }
}

// A null counter or a frequency of zero or less selects the default. A custom counter needs its
// own ticks per second as the frequency.
TProfiler::TProfiler(TCounter ACounter, qint64 AFrequency)
    : FCounter(ACounter ? ACounter : MonotonicNanoseconds), Freq(AFrequency > 0 ? AFrequency : 1000000000)
{
}

TProfiler::~TProfiler()
{
    try {
        WriteReport();
    } catch (...) {
        // Teardown goes on without the report.
    }
}

std::shared_ptr<IFunctionCall> TProfiler::BeginProc(const QString &AName, const QString &AParams)
{
    // The stack and the table have no lock, hence the main thread only. Callers must accept a null
    // handle.
    if (!Profiling::IsProfilingOn() || !ThreadIdentity::IsMainThread()) {
        return nullptr;
    }
    // weak_from_this works only while a shared_ptr owns the profiler, as in InitProfiler.
    auto call = std::make_shared<TFunctionCall>(AName + QLatin1Char(' ') + AParams, weak_from_this(),
                                                [this, AName, AParams](TFunctionCall &ACall) {
                                                    Record(ACall);
                                                    TLogging::Log(AName + QStringLiteral(" exit"), AParams);
                                                });
    // The stack gets a bare pointer, while the returned handle keeps the call alive.
    FStack.Push(call.get());
    // Read last, so that the setup above is not charged to this call.
    call->FStart = FCounter();
    return call;
}

// A call ends only as the innermost open one. Released out of turn it is
// taken off the stack unmeasured, so the stack never keeps a call that is gone.
void TProfiler::EndCall(TFunctionCall &ACall)
{
    TFunctionCall *top = FStack.Peek();
    if (top != &ACall) {
        const QString found = top ? top->FTitle : QString();
        Unstack(ACall);
        TLogging::Log(QStringLiteral("Expected \"") + ACall.FTitle + QStringLiteral("\", found \"") + found +
                      QStringLiteral("\" on stack"));
        return;
    }
    // Read before the bookkeeping, to keep that out of the measured time.
    ACall.FStop = FCounter();
    FStack.Pop();
    if (TFunctionCall *outer = FStack.Peek()) {
        // The full duration is passed up, so each call needs to know its direct children only. If
        // A takes 100 ticks, B inside it 40 and C inside B 10, then A keeps 60 of its own, B 30
        // and C 10, together 100.
        outer->FChildren += ACall.FStop - ACall.FStart;
    }
    if (ACall.FLog) {
        ACall.FLog(ACall);
    }
}

void TProfiler::Record(const TFunctionCall &ACall)
{
    // The cast, like those in ReportLines, relies on the table holding nothing but TProfilerEntry
    // objects.
    auto *entry = static_cast<TProfilerEntry *>(FLogData.GetFirst(ACall.FTitle));
    if (!entry) {
        auto made = std::make_unique<TProfilerEntry>(ACall.FTitle);
        entry = made.get();
        FLogData.Add(made.release());
    }
    const qint64 duration = ACall.FStop - ACall.FStart;
    ++entry->FCalls;
    // Own time leaves out nested calls; total time does not. A call of 100 ticks that calls itself
    // once for 40 adds 60 + 40 = 100 to FTime but 140 to FTotalTime.
    entry->FTime += duration - ACall.FChildren;
    entry->FTotalTime += duration;
}

// Lifts off the calls above ACall, drops it and puts the others back in reverse, which restores
// their order. With A, B, C stacked and A released, C and B come off, then B and C go back.
void TProfiler::Unstack(TFunctionCall &ACall)
{
    std::vector<TFunctionCall *> above;
    while (!FStack.Empty() && FStack.Peek() != &ACall) {
        above.push_back(FStack.Pop());
    }
    FStack.Pop();
    for (auto it = above.rbegin(); it != above.rend(); ++it) {
        FStack.Push(*it);
    }
}

// Walks the table twice, because each row's percentage needs the sum over all rows first.
QStringList TProfiler::ReportLines()
{
    FReport.clear();
    if (FLogData.Count() == 0) {
        return FReport;
    }
    FReport << QStringLiteral("Procedure,Calls,Counter,Time(μs),Time/Call(μs),Percent,TotalTime(μs),OwnPercent");
    // The sums are members, so they must start from zero on each run.
    Total = 0;
    FTotalCalls = 0;
    bool goOn = true;
    FLogData.ForEach(
        [this](TIndexableObject *AItem, void *, bool &) {
            auto *entry = static_cast<TProfilerEntry *>(AItem);
            Total += entry->FTime;
            FTotalCalls += entry->FCalls;
        },
        nullptr, goOn);
    FLogData.ForEach(
        [this](TIndexableObject *AItem, void *, bool &) {
            auto *entry = static_cast<TProfilerEntry *>(AItem);
            // Ticks to microseconds in floating point: 1500 ticks at 1000000000 per second give
            // 1.50.
            const double own = entry->FTime * 1000000.0 / Freq;
            const double total = entry->FTotalTime * 1000000.0 / Freq;
            const double percent = Total != 0 ? entry->FTime * 100.0 / Total : 0.0;
            const double ownPercent = total != 0 ? own * 100.0 / total : 0.0;
            // The division by FCalls cannot meet zero, since Record counts a call as soon as it
            // has made the entry.
            FReport << Quoted(entry->FTitle) + QLatin1Char(',') + QString::number(entry->FCalls) + QLatin1Char(',') +
                           QString::number(entry->FTime) + QLatin1Char(',') + Fixed(own) + QLatin1Char(',') +
                           Fixed(own / entry->FCalls) + QLatin1Char(',') + Fixed(percent) + QLatin1Char(',') +
                           Fixed(total) + QLatin1Char(',') + Fixed(ownPercent);
        },
        nullptr, goOn);
    return FReport;
}

bool TProfiler::WriteReport()
{
    const QStringList lines = ReportLines();
    if (lines.isEmpty() || FFileName.isEmpty()) {
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves no half report, and commit then returns false.
    QSaveFile file(QDir(FFolder).filePath(FFileName));
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    return file.commit();
}

namespace Profiling {

void SwitchProfiling(bool AOn)
{
    GProfilingOn = AOn;
    TLogging::SetActive(AOn, TLogging::IsActive());
}

bool IsProfilingOn()
{
    // Both switches must be on, so profiling also stops when TLogging's own flag is turned off.
    return GProfilingOn && TLogging::IsProfiling();
}

// A missing ini file or a missing value counts as off.
bool ReadProfilerSwitch(const QString &AExecutablePath)
{
    const QString ini = PortableMode::ExecutableIniPath(AExecutablePath);
    if (ini.isEmpty()) {
        return false;
    }
    std::optional<QString> value = IniText::ReadValue(ini, QStringLiteral("Profiler"), QStringLiteral("Enabled"));
    return value && IniText::IsTrue(*value);
}

void PurgeReports(const QString &AFolder, const QDateTime &ANow)
{
    const QDateTime limit = ANow.addDays(-KeepReportDays);
    // Age is judged by the modification time, not by the date in the file name.
    const QFileInfoList files = QDir(AFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &file : files) {
        // Only our own reports: the folder may be the portable program's own.
        if (ReportNamePattern().match(file.fileName()).hasMatch() && file.lastModified() < limit) {
            QFile::remove(file.absoluteFilePath());
        }
    }
}

} // namespace Profiling

void InitProfiler(const QString &AExecutablePath, const QDateTime &ANow)
{
    const QString executable =
        AExecutablePath.isEmpty() ? TFolderEnvironment::Current().ExecutablePath : AExecutablePath;
    // A second call keeps the running profiler and its figures.
    if (Profiler() || !Profiling::ReadProfilerSwitch(executable)) {
        return;
    }
    Profiling::SwitchProfiling(true);
    auto profiler = std::make_shared<TProfiler>();
    QString folder = GetAppUserDataPath();
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    folder += QStringLiteral("Profiling/");
    // QSaveFile does not create folders, so this must come before the report is written.
    QDir().mkpath(folder);
    profiler->SetFolder(folder);
    profiler->SetFileName(ANow.toString(QStringLiteral("yyyy-MM-dd_HHmmss")) + QStringLiteral(".csv"));
    Profiling::PurgeReports(folder, ANow);
    SetProfiler(profiler);
}

void DoneProfiler()
{
    // Switched off first, so no new call starts while the profiler goes. Dropping the last
    // reference writes the report; handles still open after that find it gone and are not counted.
    Profiling::SwitchProfiling(false);
    SetProfiler(nullptr);
}
