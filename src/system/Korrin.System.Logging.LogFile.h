// SPDX-License-Identifier: GPL-3.0-or-later
// The file sink of the logging facade: one flattened, time-stamped line per
// message appended to this run's diagnostic log through the diagnostics
// writer. Lines are written by the caller at once unless Cached is set, when a
// writer thread writes them in batches, 50 ms after the first line of each; with
// no line waiting it sleeps. InitFileLogger installs it at start-up.
#pragma once

#include "system/Korrin.System.Logging.h"

#include <QDateTime>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <thread>

// The writer thread of a file logger; owned by it.
class TLogThread {
public:
    TLogThread();
    ~TLogThread();
    // Guards the pending lines and the properties that live here.
    std::mutex FLock;
    QString FFileName;
    QString FFolder;
    bool FEnabled = false;
    QStringList FMessages;
    static constexpr int BatchMs = 50;
    // Writes the pending lines; under FLock.
    void FlushPending();
    // Tells the writer that a line waits.
    void Wake();

private:
    void Execute();

    std::condition_variable FWake;
    bool FTerminated = false;
    std::thread FThread;
};

class TFileLogger : public ILogger {
public:
    explicit TFileLogger(QDateTime AStartTime = QDateTime::currentDateTime());
    ~TFileLogger() override;

    void Log(const QString &AMsg, const QString &AParams) override;
    void CheckStartupTime(qint64 AMaxTimeMs) override;

    bool Enabled();
    void SetEnabled(bool AValue);
    QString Folder();
    void SetFolder(const QString &AValue);
    QString FileName();
    void SetFileName(const QString &AValue);
    bool Cached() const { return FCached; }
    void SetCached(bool AValue) { FCached = AValue; }

private:
    QDateTime FStartTime;
    TLogThread FLogThread;
    std::atomic<bool> FCached{false};
};

// Starts the call profiler when the ini file beside the program asks for it;
// starts the file logger when the diagnostics level is not off and logs
// "Program started".
void InitFileLogger();
// Releases the call profiler (which writes its report), logs "Program stopped"
// and removes the file logger.
void DoneFileLogger();
std::shared_ptr<TFileLogger> FileLogger();
