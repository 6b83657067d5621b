// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/MainThreadBusy.h"

#include "AsyncTestSupport.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

namespace {

// Counts the input it receives and whether it was asked to close.
class TWindowStub : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    int Events = 0;
    int Closes = 0;
public slots:
    // The class is local to these tests, so the busy code can reach this only through the
    // meta-object, which is why it has to be a slot.
    void close() { ++Closes; }

protected:
    bool event(QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::MouseButtonPress || AEvent->type() == QEvent::KeyPress) {
            ++Events;
            return true;
        }
        return QObject::event(AEvent);
    }
};

int Deliver(QObject *AObject, QEvent::Type AType)
{
    // A bare QEvent with only its type set, so a receiver must not cast it to a mouse or key
    // event.
    QEvent event(AType);
    QCoreApplication::sendEvent(AObject, &event);
    return 0;
}

} // namespace

TEST(MainThreadBusy, SecondStatementOnTheSameConnectionFails)
{
    // Only the addresses matter: they tell the connections apart.
    int connectionA = 0;
    int connectionB = 0;
    TMainThreadBusy &busy = TMainThreadBusy::Instance();
    {
        TMainThreadBusy::TScope statement(&connectionA);
        EXPECT_TRUE(busy.IsBusy());
        // The refused scope must leave the first statement in force, while another connection may
        // still start its own.
        EXPECT_THROW(TMainThreadBusy::TScope again(&connectionA), EConnectionBusy);
        TMainThreadBusy::TScope other(&connectionB);
        EXPECT_TRUE(busy.IsBusy(&connectionB));
    }
    EXPECT_FALSE(busy.IsBusy());
    EXPECT_NO_THROW(TMainThreadBusy::TScope later(&connectionA));
}

TEST(MainThreadBusy, DeferredCallsRunInOrderAfterTheStatement)
{
    TMainThreadBusy &busy = TMainThreadBusy::Instance();
    QStringList order;
    {
        TMainThreadBusy::TScope statement(&order);
        busy.Defer([&order] { order << QStringLiteral("first"); });
        busy.Defer([&order] { order << QStringLiteral("second"); });
        // Pumping inside the statement must not release the deferred calls.
        busy.PumpEvents();
        EXPECT_TRUE(order.isEmpty());
    }
    // Queued, not run inside the statement's end.
    EXPECT_TRUE(order.isEmpty());
    RunQueuedCalls();
    EXPECT_EQ(order, QStringList({QStringLiteral("first"), QStringLiteral("second")}));
}

// Regression: calls released by one statement's end ran inside the next
// statement when it started before their turn and pumped the loop.
TEST(MainThreadBusy, ReleasedCallsWaitForAStatementThatStartsBeforeTheirTurn)
{
    TMainThreadBusy &busy = TMainThreadBusy::Instance();
    int connection = 0;
    QStringList order;
    {
        TMainThreadBusy::TScope statement(&connection);
        busy.Defer([&order] { order << QStringLiteral("deferred"); });
    }
    // Deferred with no statement open, yet it still waits its turn behind the call released above.
    busy.Defer([&order] { order << QStringLiteral("queued while idle"); });
    {
        TMainThreadBusy::TScope next(&connection);
        busy.PumpEvents();
        RunQueuedCalls();
        EXPECT_TRUE(order.isEmpty());
    }
    RunQueuedCalls();
    EXPECT_EQ(order, QStringList({QStringLiteral("deferred"), QStringLiteral("queued while idle")}));
}

// Regression: a load started by a paint pumped the loop inside the paint, and
// the window painted again under it.
TEST(MainThreadBusy, PumpsNothingWhileAPaintIsOnTheStack)
{
    TMainThreadBusy &busy = TMainThreadBusy::Instance();
    int connection = 0;
    bool ran = false;
    QObject receiver;
    // A queued call runs only when events are pumped, so the flag shows whether a pump did
    // anything.
    QMetaObject::invokeMethod(
        &receiver, [&ran] { ran = true; }, Qt::QueuedConnection);
    TMainThreadBusy::TScope statement(&connection);
    {
        const TMainThreadBusy::TPaintScope painting;
        EXPECT_TRUE(busy.Painting());
        busy.PumpEvents();
        EXPECT_FALSE(ran);
    }
    EXPECT_FALSE(busy.Painting());
    // The statement is still open; only the paint has ended, and that is enough for pumping to
    // work again.
    busy.PumpEvents();
    EXPECT_TRUE(ran);
}

TEST(MainThreadBusy, OnlyAllowedObjectsAndEscapeGetInput)
{
    TMainThreadBusy &busy = TMainThreadBusy::Instance();
    TWindowStub window;
    TWindowStub stopButton;
    // A child of the allowed button, used to show that the permission extends to children.
    TWindowStub stopIcon(&stopButton);
    TWindowStub message;
    // Null at first, so the earlier key press does not pass as Escape; the test goes by the
    // event's address.
    QEvent *escape = nullptr;
    QEvent escapeKey(QEvent::KeyPress);
    busy.AllowDuringBusy(&stopButton);
    // The second argument also lets this window close during a statement.
    busy.AllowDuringBusy(&message, true);
    busy.SetEscapeTest([&escape](QEvent *AEvent) { return AEvent == escape; });
    {
        TMainThreadBusy::TScope statement(&window);
        Deliver(&window, QEvent::MouseButtonPress);
        Deliver(&window, QEvent::KeyPress);
        Deliver(&stopIcon, QEvent::MouseButtonPress);
        escape = &escapeKey;
        QCoreApplication::sendEvent(&window, &escapeKey);
        // Three events were sent to the window, and only the one recognized as Escape got through.
        EXPECT_EQ(window.Events, 1);
        EXPECT_EQ(stopIcon.Events, 1);

        // Closing waits for the statement.
        QEvent close(QEvent::Close);
        QCoreApplication::sendEvent(&window, &close);
        // The close is refused for now but remembered: close() is called once after the statement
        // ends.
        EXPECT_FALSE(close.isAccepted());
        RunQueuedCalls();
        EXPECT_EQ(window.Closes, 0);

        // A window allowed to close during the statement closes now, not later.
        QEvent messageClose(QEvent::Close);
        QCoreApplication::sendEvent(&message, &messageClose);
        EXPECT_TRUE(messageClose.isAccepted());
    }
    RunQueuedCalls();
    EXPECT_EQ(window.Closes, 1);
    EXPECT_EQ(message.Closes, 0);
    Deliver(&window, QEvent::MouseButtonPress);
    // Input flows again after the statement: the Escape from before plus this press make 2.
    EXPECT_EQ(window.Events, 2);
    // The instance is shared by the tests, and these entries refer to local objects, so they must
    // go before the test returns.
    busy.DisallowDuringBusy(&stopButton);
    busy.DisallowDuringBusy(&message);
    busy.SetEscapeTest(nullptr);
}

#include "MainThreadBusy.test.moc"
