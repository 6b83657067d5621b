// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/UnhandledErrors.h"

#include "system/KnownSecrets.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Logging.h"
#include "system/Korrin.System.ThreadAllocHWND.h"
#include "system/Korrin.System.ThreadTimer.h"
#include "system/MainThreadBusy.h"

#include "AsyncTestSupport.h"
#include "support/CaughtErrors.h"

#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The warning output while it lives.
class TCapturedWarnings {
public:
    // The list outlives each instance, so lines from an earlier capture are cleared first.
    // qInstallMessageHandler takes a plain function pointer, so the lambda can capture nothing and
    // reaches the list through the static Lines().
    TCapturedWarnings()
    {
        Lines().clear();
        FPrevious = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &AText) { Lines().append(AText); });
    }
    // Puts back the handler found at construction, so nested captures must end in the reverse
    // order of their start.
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

// Regression: an error raised by a queued call, a slot or a timer unwound into the
// event loop, which ends the process; each edge now hands it to the program's handler.
TEST(UnhandledErrors, AnErrorAtAnEdgeOfTheEventLoopReachesTheHandler)
{
    // The text of each error is its case's name, so the message that arrives shows which edge it
    // came through.
    auto fail = [](const char *AText) { throw ECustomException(QString::fromLatin1(AText)); };
    std::shared_ptr<IAsync> async = CreateAsync();
    TThreadTimer timer;
    HWND window = ThreadAllocHWND([&](TMessage &) { fail("message"); });
    QObject sender;
    struct TCase {
        const char *Expected;
        std::function<void()> Start;
    };
    // Each Start hands a failing call to one way into the event loop. The error has to arrive at
    // the handler; if it came out of Start or PumpUntil instead, it would end the test.
    const TCase cases[] = {
        {"queued", [&] { MainThreadCalls::Queue([&] { fail("queued"); }); }},
        {"delayed", [&] { async->DoLater(TThreadProcedure([&] { fail("delayed"); })); }},
        {"deferred", [&] { TMainThreadBusy::Instance().Defer([&] { fail("deferred"); }); }},
        {"message", [&] { window->Post(1); }},
        {"timer",
         [&] {
             timer.SetInterval(1);
             timer.SetOnTimer([&](TThreadTimer *) {
                 // The timer is stopped before the throw, since nothing after it would run. Left
                 // on, it could fire again after 1 ms and add a second message where exactly one
                 // is expected.
                 timer.SetEnabled(false);
                 fail("timer");
             });
             timer.SetEnabled(true);
         }},
        {"slot",
         [&] {
             // The queued connection makes the slot run from the event loop; a direct one would
             // run it, and raise its error, inside setObjectName.
             QObject::connect(&sender, &QObject::objectNameChanged, &sender,
                              UnhandledErrors::Guarded("a test slot", [&] { fail("slot"); }), Qt::QueuedConnection);
             // The signal is sent only when the name really changes, here from empty to "changed".
             sender.setObjectName(QStringLiteral("changed"));
         }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Expected);
        // Made anew for each case and ahead of Start, so that the messages compared below are this
        // case's own.
        TCaughtErrors errors;
        c.Start();
        EXPECT_TRUE(PumpUntil([&] { return !errors.Messages.isEmpty(); }));
        EXPECT_EQ(errors.Messages, QStringList(QString::fromLatin1(c.Expected)));
    }
    ThreadDeallocHWND(window);
}

// Regression: without a handler the error's text went to the warning output as it
// stood, a key in a statement quoted by the error included.
TEST(UnhandledErrors, WithoutAHandlerTheWarningIsRedactedAsTheRunLog)
{
    TKnownSecrets keys;
    keys.Add("known-key-7");
    TLogging::SetRedactor([](const QString &AText) { return QString(AText).replace(QStringLiteral("pragma"), "***"); });
    // The redactor is process-wide, so a destructor removes it however the test is left.
    struct TRestore {
        ~TRestore() { TLogging::SetRedactor(nullptr); }
    } restore;
    // Passing null takes the program's handler away, which sends the error to the warning output.
    // The previous one is kept and put back after the call.
    const TApplicationExceptionHandler previous = UnhandledErrors::SetApplicationExceptionHandler(nullptr);
    TCapturedWarnings warnings;
    HandleApplicationException(
        QStringLiteral("a test"),
        std::make_exception_ptr(ECustomException(QStringLiteral("near pragma: x'known-key-7' and known-key-7"))));
    UnhandledErrors::SetApplicationExceptionHandler(previous);
    EXPECT_EQ(TCapturedWarnings::Lines(), QStringList(QStringLiteral("unhandled exception in a test: near ***: x'***' "
                                                                     "and ***")));
}
