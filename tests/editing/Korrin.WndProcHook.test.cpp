// SPDX-License-Identifier: GPL-3.0-or-later
// Several listeners on one widget's events: the order of the before-list, the
// widget and the after-list, hooks that handle, add or remove hooks and even
// destroy the widget while an event is being dispatched.
#include "editing/Korrin.WndProcHook.h"

#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Records in which order hooks and the widget see one custom event. The widget and the hook
// methods append to the same list in THooks; Send clears it, sends the event synchronously and
// returns what was added. The widget logs only this event type, but the hooks log whatever reaches
// them, so the clearing matters. Each test gets a fresh widget, and Hook and Unhook bind a THooks
// method to it.
const QEvent::Type Probe = QEvent::Type(QEvent::User + 17);

class TTarget : public QWidget {
public:
    explicit TTarget(QStringList &ALog) : FLog(ALog) {}

protected:
    bool event(QEvent *AEvent) override
    {
        if (AEvent->type() == Probe) {
            FLog << QStringLiteral("widget");
            return true;
        }
        return QWidget::event(AEvent);
    }

private:
    QStringList &FLog;
};

class THooks : public QObject {
public:
    bool A(QEvent *)
    {
        Log << QStringLiteral("A");
        return false;
    }
    bool B(QEvent *)
    {
        Log << QStringLiteral("B");
        // True marks the event as handled and ends the dispatch.
        return Handles;
    }
    bool After(QEvent *)
    {
        Log << QStringLiteral("after");
        return false;
    }
    // Takes itself off while it runs.
    bool Once(QEvent *)
    {
        Log << QStringLiteral("once");
        // The method value is built anew, so removal has to find the entry by object and method,
        // not by identity.
        UnhookWindowProc(Target, THookOrder::hoBeforeMsg, THookMethod(this, &THooks::Once));
        return false;
    }
    // Registers B behind itself while it runs.
    bool AddsB(QEvent *)
    {
        Log << QStringLiteral("adds B");
        HookWindowProc(Target, THookOrder::hoBeforeMsg, THookMethod(this, &THooks::B));
        return false;
    }
    bool DestroysTarget(QEvent *)
    {
        Log << QStringLiteral("destroys");
        // The widget is freed while its event is still being dispatched, so the dispatcher must
        // not touch it after this returns.
        Owned.reset();
        return false;
    }

    QStringList Log;
    bool Handles = false;
    QWidget *Target = nullptr;
    // Declared after Log and so destroyed before it, because the widget holds a reference to Log.
    std::unique_ptr<QWidget> Owned;
};

class TWndProcHookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FHooks.Owned = std::make_unique<TTarget>(FHooks.Log);
        FHooks.Target = FHooks.Owned.get();
    }
    void TearDown() override
    {
        FHooks.Owned.reset();
        // Frees hook records that wait for deferred deletion, so that none is carried into the
        // next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QStringList Send()
    {
        FHooks.Log.clear();
        QEvent event(Probe);
        QCoreApplication::sendEvent(FHooks.Target, &event);
        return FHooks.Log;
    }
    bool Hook(THookOrder AOrder, bool (THooks::*AMethod)(QEvent *))
    {
        return HookWindowProc(FHooks.Target, AOrder, THookMethod(&FHooks, AMethod));
    }
    bool Unhook(THookOrder AOrder, bool (THooks::*AMethod)(QEvent *))
    {
        return UnhookWindowProc(FHooks.Target, AOrder, THookMethod(&FHooks, AMethod));
    }

    THooks FHooks;
};

} // namespace

TEST_F(TWndProcHookTest, RunsBeforeHooksThenTheWidgetThenAfterHooksUntilOneHandles)
{
    ASSERT_TRUE(Hook(THookOrder::hoBeforeMsg, &THooks::A));
    ASSERT_TRUE(Hook(THookOrder::hoBeforeMsg, &THooks::B));
    ASSERT_TRUE(Hook(THookOrder::hoAfterMsg, &THooks::After));
    EXPECT_EQ(Send(), QStringList({"A", "B", "widget", "after"}));
    FHooks.Handles = true;
    EXPECT_EQ(Send(), QStringList({"A", "B"})) << "a handled event reaches neither the widget nor the after-list";

    ASSERT_TRUE(Unhook(THookOrder::hoBeforeMsg, &THooks::A));
    ASSERT_TRUE(Unhook(THookOrder::hoBeforeMsg, &THooks::B));
    ASSERT_TRUE(Unhook(THookOrder::hoAfterMsg, &THooks::After));
    // The widget's record is still found after its last hook has gone; it only reports that
    // nothing is hooked.
    EXPECT_FALSE(WndProcHook().Find(FHooks.Target)->Hooked());
    EXPECT_EQ(Send(), QStringList({"widget"}));
    EXPECT_FALSE(HookWindowProc(nullptr, THookOrder::hoBeforeMsg, THookMethod(&FHooks, &THooks::A)));
    EXPECT_FALSE(HookWindowProc(FHooks.Target, THookOrder::hoBeforeMsg, THookMethod()));
}

TEST_F(TWndProcHookTest, AHookRegisteredTwiceRunsTwiceAndGoesOneEntryAtATime)
{
    Hook(THookOrder::hoBeforeMsg, &THooks::A);
    Hook(THookOrder::hoBeforeMsg, &THooks::A);
    EXPECT_EQ(Send(), QStringList({"A", "A", "widget"}));
    Unhook(THookOrder::hoBeforeMsg, &THooks::A);
    EXPECT_EQ(Send(), QStringList({"A", "widget"}));
}

TEST_F(TWndProcHookTest, HooksAddedOrRemovedDuringADispatchAreSeenByIt)
{
    Hook(THookOrder::hoBeforeMsg, &THooks::Once);
    Hook(THookOrder::hoBeforeMsg, &THooks::A);
    // When the first entry removes itself, A moves from index 0+1 to 0. A loop that simply stepped
    // on would skip it.
    EXPECT_EQ(Send(), QStringList({"once", "A", "widget"})) << "removing itself stops no other hook";
    EXPECT_EQ(Send(), QStringList({"A", "widget"}));

    Unhook(THookOrder::hoBeforeMsg, &THooks::A);
    Hook(THookOrder::hoBeforeMsg, &THooks::AddsB);
    // A loop bounded by the count at the start would end before B.
    EXPECT_EQ(Send(), QStringList({"adds B", "B", "widget"})) << "the new last hook still runs";
}

TEST_F(TWndProcHookTest, AWidgetDestroyedByAHookEndsTheDispatchAndItsHooksGoLater)
{
    Hook(THookOrder::hoBeforeMsg, &THooks::DestroysTarget);
    Hook(THookOrder::hoBeforeMsg, &THooks::A);
    Hook(THookOrder::hoAfterMsg, &THooks::After);
    // Watches the record without owning it, so the test can tell when it is freed.
    const QPointer<THookInfos> infos = WndProcHook().Find(FHooks.Target);
    const int known = WndProcHook().Count();
    QWidget *target = FHooks.Target;
    EXPECT_EQ(Send(), QStringList({"destroys"}));
    // The pointer is dangling by now and serves only as a lookup key.
    EXPECT_EQ(WndProcHook().Find(target), nullptr);
    EXPECT_EQ(WndProcHook().Count(), known - 1);
    ASSERT_FALSE(infos.isNull()) << "freed from the event loop, not inside the dispatch";
    EXPECT_TRUE(infos->ControlDestroyed());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(infos.isNull());
}
