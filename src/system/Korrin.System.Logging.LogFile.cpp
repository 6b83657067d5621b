// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.Logging.LogFile.h"

#include "system/Korrin.Profiler.h"
#include "system/Korrin.System.DebugSwitches.h"

#include <QDir>
#include <QFileInfo>
#include <QTime>

namespace {

// Turns a message into a flattened, time-stamped line for the diagnostic log. Log builds the line
// under FLock, then either writes it on the caller's thread or leaves it in FMessages for the
// writer thread that runs Execute. Both routes end in AppendToRunLog. InitFileLogger hooks the
// logger into the logging facade, and DoneFileLogger takes it out again.
std::shared_ptr<TFileLogger> GFileLogger;

void AppendToRunLog(const QString &AFolder, const QString &AText)
{
    if (!AFolder.isEmpty() && !QFileInfo::exists(AFolder)) {
        QDir().mkpath(AFolder);
    }
    WriteDiagnostics(AText);
}

} // namespace

// FThread is the last member declared, so the mutex, the condition and the flags exist before
// Execute starts to use them.
TLogThread::TLogThread() : FThread([this] { Execute(); }) {}

TLogThread::~TLogThread()
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        // Set under FLock so that the writer cannot test the flag, miss the notification and then
        // fall asleep, which would leave join waiting.
        FTerminated = true;
    }
    FWake.notify_all();
    FThread.join();
}

void TLogThread::FlushPending()
{
    if (FMessages.isEmpty()) {
        return;
    }
    QString text = FMessages.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    // Cleared before the write, so a batch whose write throws is dropped instead of being written
    // again with the next one.
    FMessages.clear();
    AppendToRunLog(FFolder, text);
}

void TLogThread::Wake()
{
    FWake.notify_one();
}

void TLogThread::Execute()
{
    ArmThreadStackGuarantee();
    std::unique_lock<std::mutex> lock(FLock);
    while (!FTerminated) {
        // Asleep until a line waits: an idle program wakes no thread here.
        FWake.wait(lock, [this] { return FTerminated || !FMessages.isEmpty(); });
        if (FTerminated) {
            break;
        }
        // The lines that follow within BatchMs go with the first one.
        FWake.wait_for(lock, std::chrono::milliseconds(BatchMs), [this] { return FTerminated; });
        try {
            FlushPending();
        } catch (...) {
            // An exception that left the thread function would end the program, so the batch is
            // given up and the loop goes on.
            FMessages.clear();
        }
    }
    // Lines still pending at termination are written here, before join returns in the destructor.
    FlushPending();
}

TFileLogger::TFileLogger(QDateTime AStartTime) : FStartTime(std::move(AStartTime))
{
    SetEnabled(true);
}

TFileLogger::~TFileLogger() = default;

void TFileLogger::Log(const QString &AMsg, const QString &AParams)
{
    try {
        std::lock_guard<std::mutex> guard(FLogThread.FLock);
        if (!FLogThread.FEnabled) {
            return;
        }
        QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
                       QStringLiteral("  ") + TLogging::Flatten(AMsg) + QLatin1Char(' ') + TLogging::Flatten(AParams);
        // Empty parameters leave the separating blank at the end of the line; it is cut off here.
        while (!line.isEmpty() && line.back().isSpace()) {
            line.chop(1);
        }
        if (FCached) {
            FLogThread.FMessages.append(line);
            // A size of one means the list was empty and the writer may be asleep; later lines
            // join the batch already under way.
            if (FLogThread.FMessages.size() == 1) {
                FLogThread.Wake();
            }
        } else {
            // Lines still pending go first, so the log keeps the callers' order.
            FLogThread.FlushPending();
            AppendToRunLog(FLogThread.FFolder, line + QStringLiteral("\r\n"));
        }
    } catch (...) {
        // Logging never disturbs the caller.
    }
}

void TFileLogger::CheckStartupTime(qint64 AMaxTimeMs)
{
    qint64 elapsed = FStartTime.msecsTo(QDateTime::currentDateTime());
    if (elapsed > AMaxTimeMs) {
        // QTime covers a single day, hence the remainder: 3500 ms reads 00:00:03.500, and 25 hours
        // (90000000 ms) reads 01:00:00.000.
        TLogging::Log(QStringLiteral("Slow startup detected: ") +
                      QTime::fromMSecsSinceStartOfDay(static_cast<int>(elapsed % 86400000))
                          .toString(QStringLiteral("HH:mm:ss.zzz")));
    }
}

bool TFileLogger::Enabled()
{
    std::lock_guard<std::mutex> guard(FLogThread.FLock);
    return FLogThread.FEnabled;
}

void TFileLogger::SetEnabled(bool AValue)
{
    std::lock_guard<std::mutex> guard(FLogThread.FLock);
    FLogThread.FEnabled = AValue;
}

QString TFileLogger::Folder()
{
    std::lock_guard<std::mutex> guard(FLogThread.FLock);
    return FLogThread.FFolder;
}

void TFileLogger::SetFolder(const QString &AValue)
{
    std::lock_guard<std::mutex> guard(FLogThread.FLock);
    FLogThread.FFolder = AValue;
}

QString TFileLogger::FileName()
{
    std::lock_guard<std::mutex> guard(FLogThread.FLock);
    return FLogThread.FFileName;
}

void TFileLogger::SetFileName(const QString &AValue)
{
    std::lock_guard<std::mutex> guard(FLogThread.FLock);
    FLogThread.FFileName = AValue;
}

void InitFileLogger()
{
    InitProfiler();
    if (!IsLoggingEnabled() || GFileLogger) {
        return;
    }
    // Must come before the first message, because TLogging::Log drops everything while the logging
    // flag is off.
    TLogging::SetActive(true, true);
    auto logger = std::make_shared<TFileLogger>();
    logger->SetCached(false);
    logger->SetFolder(DebugSwitches::GetDiagnosticsFolder());
    logger->SetFileName(GetLogFileName());
    GFileLogger = logger;
    TLogging::RegisterLogger(logger);
    TLogging::Log(QStringLiteral("Program started"));
}

void DoneFileLogger()
{
    DoneProfiler();
    if (!GFileLogger) {
        return;
    }
    // Logged while the sink is still registered and the flag still on; after the next steps it
    // would not reach the file.
    TLogging::Log(QStringLiteral("Program stopped"));
    TLogging::UnregisterLogger(GFileLogger);
    GFileLogger.reset();
    TLogging::SetActive(false, false);
}

std::shared_ptr<TFileLogger> FileLogger()
{
    return GFileLogger;
}
