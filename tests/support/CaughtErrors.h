// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for the program's handler of errors that reach no caller while it
// lives, keeping each error's message, and keeps the run log's lines; tests of
// destructors and callbacks check what they reported.
#pragma once

#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Logging.h"
#include "system/UnhandledErrors.h"
#include "system/MemoryLogger.h"

#include <QStringList>

#include <memory>

class TCaughtErrors {
public:
    TCaughtErrors()
    {
        FPrevious = UnhandledErrors::SetApplicationExceptionHandler([this](const std::exception_ptr &AError) {
            try {
                std::rethrow_exception(AError);
            } catch (const std::exception &e) {
                Messages.append(QString::fromUtf8(e.what()));
            } catch (...) {
                Messages.append(QStringLiteral("?"));
            }
        });
        FWasLogging = TLogging::IsActive();
        FWasProfiling = TLogging::IsProfiling();
        TLogging::SetActive(FWasProfiling, true);
        TLogging::RegisterLogger(FLog);
    }
    ~TCaughtErrors()
    {
        TLogging::UnregisterLogger(FLog);
        TLogging::SetActive(FWasProfiling, FWasLogging);
        UnhandledErrors::SetApplicationExceptionHandler(FPrevious);
    }
    TCaughtErrors(const TCaughtErrors &) = delete;
    TCaughtErrors &operator=(const TCaughtErrors &) = delete;

    QStringList LogLines() const { return FLog->Taken(); }

    QStringList Messages;

private:
    TApplicationExceptionHandler FPrevious;
    std::shared_ptr<TMemoryLogger> FLog = std::make_shared<TMemoryLogger>();
    bool FWasLogging = false;
    bool FWasProfiling = false;
};
