// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/UnhandledErrors.h"

#include "system/KnownSecrets.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Logging.h"

#include <gtest/gtest.h>

namespace {

// The warning output while it lives.
class TCapturedWarnings {
public:
    TCapturedWarnings()
    {
        Lines().clear();
        FPrevious = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &AText) { Lines().append(AText); });
    }
    ~TCapturedWarnings() { qInstallMessageHandler(FPrevious); }
    TCapturedWarnings(const TCapturedWarnings &) = delete;
    TCapturedWarnings &operator=(const TCapturedWarnings &) = delete;

    static QStringList &Lines()
    {
        static QStringList lines;
        return lines;
    }

private:
    QtMessageHandler FPrevious = nullptr;
};

} // namespace

// Regression: without a handler the error's text went to the warning output as it
// stood, a key in a statement quoted by the error included.
TEST(UnhandledErrors, WithoutAHandlerTheWarningIsRedactedAsTheRunLog)
{
    TKnownSecrets keys;
    keys.Add("known-key-7");
    TLogging::SetRedactor([](const QString &AText) { return QString(AText).replace(QStringLiteral("pragma"), "***"); });
    struct TRestore {
        ~TRestore() { TLogging::SetRedactor(nullptr); }
    } restore;
    const TApplicationExceptionHandler previous = UnhandledErrors::SetApplicationExceptionHandler(nullptr);
    TCapturedWarnings warnings;
    HandleApplicationException(
        QStringLiteral("a test"),
        std::make_exception_ptr(ECustomException(QStringLiteral("near pragma: x'known-key-7' and known-key-7"))));
    UnhandledErrors::SetApplicationExceptionHandler(previous);
    EXPECT_EQ(TCapturedWarnings::Lines(), QStringList(QStringLiteral("unhandled exception in a test: near ***: x'***' "
                                                                     "and ***")));
}
