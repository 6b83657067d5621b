// SPDX-License-Identifier: GPL-3.0-or-later
// A log sink that keeps every line in memory ("message|params"), for tests
// that check what was logged.
#pragma once

#include "system/Korrin.System.Logging.h"

#include <QStringList>

#include <mutex>

class TMemoryLogger : public ILogger {
public:
    void Log(const QString &AMsg, const QString &AParams) override
    {
        std::lock_guard<std::mutex> guard(FLock);
        Lines.append(AParams.isEmpty() ? AMsg : AMsg + QLatin1Char('|') + AParams);
    }
    void CheckStartupTime(qint64) override {}
    QStringList Taken()
    {
        std::lock_guard<std::mutex> guard(FLock);
        return Lines;
    }
    std::mutex FLock;
    QStringList Lines;
};
