// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/UnhandledErrors.h"

#include "system/KnownSecrets.h"
#include "system/Korrin.System.Logging.h"

#include <QMutex>
#include <QMutexLocker>

#include <utility>

namespace {

QMutex GHandlerLock;

TApplicationExceptionHandler &InstalledHandler()
{
    static TApplicationExceptionHandler handler;
    return handler;
}

// "unhandled exception in AWhere", with the error's text when it has one.
QString UnhandledText(const QString &AWhere, const std::exception_ptr &AError)
{
    QString text = QStringLiteral("unhandled exception in ") + AWhere;
    try {
        if (AError) {
            std::rethrow_exception(AError);
        }
    } catch (const std::exception &e) {
        text += QStringLiteral(": ") + QString::fromUtf8(e.what());
    } catch (...) {
    }
    return text;
}

} // namespace

TApplicationExceptionHandler UnhandledErrors::SetApplicationExceptionHandler(TApplicationExceptionHandler AHandler)
{
    QMutexLocker lock(&GHandlerLock);
    return std::exchange(InstalledHandler(), std::move(AHandler));
}

void HandleApplicationException(const QString &AWhere, std::exception_ptr AError)
{
    try {
        try {
            if (AError) {
                std::rethrow_exception(AError);
            }
            TLogging::LogUnhandled(AWhere);
        } catch (...) {
            TLogging::LogUnhandled(AWhere);
        }
        TApplicationExceptionHandler handler;
        {
            QMutexLocker lock(&GHandlerLock);
            handler = InstalledHandler();
        }
        if (handler) {
            handler(AError);
        } else {
            // An error text may quote SQL: it leaves only as the run log would show it.
            qWarning("%s", qPrintable(KnownSecrets::Mask(TLogging::Redact(UnhandledText(AWhere, AError)))));
        }
    } catch (...) {
        // The handler of last resort has nobody left to tell.
    }
}
