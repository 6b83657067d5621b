// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/binding/Korrin.Binding.Action.h"

#include "UiTestObjects.h"
#include "support/QtPrinters.h"
#include "ui/binding/Korrin.Binding.ActionHandlers.Vcl.h"
#include "ui/binding/Korrin.Binding.Exceptions.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class TActionBindingTest : public TBindingTest {
protected:
    // Shortens access to the engine that ActionBinding() returns; the tests add and remove
    // bindings through it.
    TActionBinding &Engine() { return ActionBinding(); }
};

// A dispatcher whose handler does not have its event's signature.
class TMisfitSourceInfo : public TActionSourceInfo {
    Q_OBJECT
public:
    // Q_INVOKABLE makes the constructor reachable through the meta-object. The handler below takes
    // an extra int that a notify event does not pass, which is the mismatch the registration test
    // relies on.
    Q_INVOKABLE TMisfitSourceInfo(QObject *ASource, const QString &AName) : TActionSourceInfo(ASource, AName) {}
    Q_INVOKABLE void EventHandler(QObject *, int) {}
};

} // namespace

// Binds three view models to one event and clicks once. The names are given in differing case on
// purpose: they must still find the same event and method and share a single source record.
TEST_F(TActionBindingTest, AClickCallsEveryBoundMethodInBindingOrder)
{
    TUiTestPanel button;
    TUiTestViewModel first;
    TUiTestViewModel second;
    TUiTestViewModel third;
    // The second model is bound before the first, so the expected order follows the Add calls and
    // cannot be confused with the order of declaration.
    Engine().Add(&button, QStringLiteral("OnClick"), &second, QStringLiteral("ButtonClick"));
    Engine().Add(&button, QStringLiteral("onclick"), &first, QStringLiteral("buttonclick"));
    Engine().Add(&button, QStringLiteral("OnClick"), &third, QStringLiteral("OtherClick"));
    QStringList order;
    // Only the first and second models append to the list, so it holds two entries after the
    // click. The third model's call is checked through its Calls list instead.
    first.OnCall = [&] { order.append(QStringLiteral("first")); };
    second.OnCall = [&] { order.append(QStringLiteral("second")); };
    button.Click();
    // Fault pinned: the order was built here and never asserted.
    EXPECT_EQ(order, (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
    EXPECT_EQ(second.Calls, QStringList{QStringLiteral("ButtonClick")});
    EXPECT_EQ(first.Calls, QStringList{QStringLiteral("ButtonClick")});
    EXPECT_EQ(third.Calls, QStringList{QStringLiteral("OtherClick")});
    EXPECT_EQ(first.LastSender, &button);
    EXPECT_TRUE(Engine().Has(&button, QStringLiteral("ONCLICK"), &first, QStringLiteral("ButtonClick")));
    // Three bindings on one source and event make one record, not three.
    EXPECT_EQ(Engine().ActionSourceInfos().Count(), 1);
}

// Two methods answer the same close query in turn, each receiving the value the one before it
// left. The answer of the last method is what the form returns.
TEST_F(TActionBindingTest, AVarArgumentPassesFromOneMethodToTheNext)
{
    TUiTestPanel form;
    TUiTestViewModel first;
    TUiTestViewModel second;
    Engine().Add(&form, QStringLiteral("OnCloseQuery"), &first, QStringLiteral("CloseQuery"));
    Engine().Add(&form, QStringLiteral("OnCloseQuery"), &second, QStringLiteral("CloseQuery"));
    first.QueryAnswer = false;
    second.QueryAnswer = false;
    EXPECT_FALSE(form.CloseQuery());
    // The model records the value it was called with, so False here is the answer the first model
    // had just given.
    EXPECT_EQ(second.Calls, QStringList{QStringLiteral("CloseQuery:False")});
    second.QueryAnswer = true;
    // The first model still answers false, but the second overwrites it with true, and the form
    // sees only the final value.
    EXPECT_TRUE(form.CloseQuery());

    Engine().Add(&form, QStringLiteral("OnClose"), &first, QStringLiteral("Close"));
    EXPECT_EQ(form.Close(), TCloseAction::caFree);
}

// Runs each way a bind can fail against the exact exception class and message. The rows share one
// engine and one model, so the checks after the loop also show that the failures changed nothing
// that was bound before.
TEST_F(TActionBindingTest, BindingFailuresSayWhat)
{
    TUiTestPanel button;
    TUiTestViewModel model;
    TUiTestPanel handBound;
    // This handler is set directly on the panel and not through the engine, so the engine must
    // refuse to replace it.
    handBound.SetOnClick(TKorrinNotifyEvent(&handBound, &TUiTestPanel::OwnClick));
    // Bound before the table runs, because the OnChange rows need an existing binding: one adds a
    // target with the wrong signature, the other repeats this very binding.
    Engine().Add(&button, QStringLiteral("OnChange"), &model, QStringLiteral("ButtonClick"));
    struct TCase {
        QString Event;
        QString Method;
        QString Error;
        // Null means the shared button. Only the last row names another source, the panel whose
        // handler was set by hand.
        TUiTestPanel *Source = nullptr;
    };
    const TCase cases[] = {
        {QStringLiteral("ondestroy"), QStringLiteral("ButtonClick"),
         QStringLiteral("ECustomException: OnDestroy cannot be bound")},
        {QStringLiteral("OnMissing"), QStringLiteral("ButtonClick"),
         QStringLiteral("EBindingException: Method not found TUiTestPanel.OnMissing")},
        {QStringLiteral("OnTextChange"), QStringLiteral("ButtonClick"),
         QStringLiteral("EBindingException: Event handler not found for TTextChangeEvent")},
        {QStringLiteral("OnClick"), QStringLiteral("Nothing"),
         QStringLiteral("EBindingException: Method Nothing not found in TUiTestViewModel")},
        {QStringLiteral("OnClick"), QStringLiteral("AsFunction"),
         QStringLiteral("EBindingException: Method types do not match for AsFunction and TNotifyEvent")},
        {QStringLiteral("OnClick"), QStringLiteral("NoArguments"),
         QStringLiteral("EBindingException: Number of parameters do not match for NoArguments and TNotifyEvent")},
        {QStringLiteral("OnClick"), QStringLiteral("TwoArguments"),
         QStringLiteral("EBindingException: Number of parameters do not match for TwoArguments and TNotifyEvent")},
        {QStringLiteral("OnClick"), QStringLiteral("WrongType"),
         QStringLiteral("EBindingException: Type of parameters do not match for WrongType and TNotifyEvent")},
        {QStringLiteral("OnCloseQuery"), QStringLiteral("Close"),
         QStringLiteral("EBindingException: Type of parameters do not match for Close and TCloseQueryEvent")},
        // An existing binding checks a new target's signature too.
        {QStringLiteral("OnChange"), QStringLiteral("CloseQuery"),
         QStringLiteral("EBindingException: Number of parameters do not match for CloseQuery and TNotifyEvent")},
        {QStringLiteral("OnChange"), QStringLiteral("ButtonClick"),
         QStringLiteral("ECustomException: Action binding already exists")},
        // Reflected but not public: it fits the signature, yet is not published.
        {QStringLiteral("OnClick"), QStringLiteral("Hidden"),
         QStringLiteral("EBindingException: Published method not found: TUiTestViewModel.Hidden")},
        {QStringLiteral("OnClick"), QStringLiteral("ButtonClick"),
         QStringLiteral("EBindingException: Source event handler already assigned"), &handBound},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Event.toStdString() + " -> " + c.Method.toStdString());
        TUiTestPanel *source = c.Source != nullptr ? c.Source : &button;
        EXPECT_EQ(BindError([&] { Engine().Add(source, c.Event, &model, c.Method); }), c.Error);
    }
    // The refused duplicate must not have removed the binding it collided with.
    EXPECT_TRUE(Engine().Has(&button, QStringLiteral("OnChange"), &model, QStringLiteral("ButtonClick")));
    // The click runs the panel's own handler once. The model's list stays empty, so none of the
    // refused binds left a method attached.
    handBound.Click();
    EXPECT_EQ(handBound.OwnClicks, 1);
    EXPECT_TRUE(model.Calls.isEmpty());
}

// Takes the type information of a notify event and changes its result to bool, which gives an
// event that returns a value. ButtonClick is refused, and so is AsFunction, whose result is of
// another type.
TEST_F(TActionBindingTest, TheSignatureCheckComparesResultTypes)
{
    TEventTypeInfo returning = EventTypeInfo<TKorrinNotifyEvent>();
    returning.ReturnType = "bool";
    returning.Name = QStringLiteral("TReturningEvent");
    EXPECT_THROW(
        ActionBindings::CheckSignature(returning, &TUiTestViewModel::staticMetaObject, QStringLiteral("ButtonClick")),
        EBindingException);
    // Caught by hand because EXPECT_THROW checks the type of the exception but gives no access to
    // its message.
    try {
        ActionBindings::CheckSignature(returning, &TUiTestViewModel::staticMetaObject, QStringLiteral("AsFunction"));
        FAIL() << "no error";
    } catch (const EBindingException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Method return types do not match for AsFunction and TReturningEvent"));
    }
}

TEST_F(TActionBindingTest, ADispatcherMustHaveItsEventsSignature)
{
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument in two.
    EXPECT_THROW((Engine().RegisterEventHandler<TKorrinNotifyEvent, TMisfitSourceInfo>()), EBindingException);
    // The refused dispatcher must not be added, so the count stays at three.
    EXPECT_EQ(Engine().EventHandlers().size(), 3u);
}

// Removes two bindings one at a time. While one is left the event must stay assigned and reach it;
// once the last is gone, both the handler on the button and the source record must be gone too.
TEST_F(TActionBindingTest, RemovingTheLastMethodClearsTheEvent)
{
    TUiTestPanel button;
    TUiTestViewModel model;
    Engine().Add(&button, QStringLiteral("OnClick"), &model, QStringLiteral("ButtonClick"));
    Engine().Add(&button, QStringLiteral("OnClick"), &model, QStringLiteral("OtherClick"));
    // The lower-case name must find the binding that was made as ButtonClick.
    Engine().Remove(&button, QStringLiteral("OnClick"), &model, QStringLiteral("buttonclick"));
    button.Click();
    EXPECT_EQ(model.Calls, QStringList{QStringLiteral("OtherClick")});
    Engine().Remove(&button, QStringLiteral("OnClick"), &model, QStringLiteral("OtherClick"));
    EXPECT_FALSE(button.OnClick().IsAssigned());
    button.Click();
    // Still one call, the one from the earlier click, so the second click reached nothing.
    EXPECT_EQ(model.Calls.size(), 1);
    EXPECT_EQ(Engine().ActionSourceInfos().Count(), 0);
}

// Heap objects let the test end each side's life at a chosen moment: first a target, then the
// source, with no Remove call for either.
TEST_F(TActionBindingTest, BindingsEndWithEitherSide)
{
    auto button = std::make_unique<TUiTestPanel>();
    TUiTestViewModel stays;
    auto goes = std::make_unique<TUiTestViewModel>();
    Engine().Add(button.get(), QStringLiteral("OnClick"), goes.get(), QStringLiteral("ButtonClick"));
    Engine().Add(button.get(), QStringLiteral("OnClick"), &stays, QStringLiteral("ButtonClick"));
    goes.reset();
    // The event still has one living target, so the click must skip the destroyed model and reach
    // the other.
    button->Click();
    EXPECT_EQ(stays.Calls.size(), 1);
    // Destroying the source drops its record although a bound target is still alive.
    button.reset();
    EXPECT_EQ(Engine().ActionSourceInfos().Count(), 0);
}

// Changes the bindings from inside a bound method, first for a method still waiting its turn, then
// for the one that is running.
TEST_F(TActionBindingTest, MethodsMayUnbindWhileTheEventIsDispatched)
{
    TUiTestPanel button;
    TUiTestViewModel first;
    TUiTestViewModel second;
    Engine().Add(&button, QStringLiteral("OnClick"), &first, QStringLiteral("ButtonClick"));
    Engine().Add(&button, QStringLiteral("OnClick"), &second, QStringLiteral("ButtonClick"));
    // The first unbinds the second: the second is skipped in this dispatch.
    first.OnCall = [&] { Engine().Remove(&button, QStringLiteral("OnClick"), &second, QStringLiteral("ButtonClick")); };
    button.Click();
    EXPECT_TRUE(second.Calls.isEmpty());
    // The first unbinds itself, the last binding: the dispatcher goes mid-call.
    first.OnCall = [&] { Engine().Remove(&button, QStringLiteral("OnClick"), &first, QStringLiteral("ButtonClick")); };
    button.Click();
    // One call from each click: the method that unbinds itself still counts, as it was already
    // running.
    EXPECT_EQ(first.Calls.size(), 2);
    EXPECT_FALSE(button.OnClick().IsAssigned());
}

TEST_F(TActionBindingTest, AFailedBindLeavesAForeignHandlerAlone)
{
    // Regression: the record a failed bind leaves behind cleared the event at
    // the next destruction notice, wiping the handler set by hand.
    TUiTestPanel button;
    button.SetOnClick(TKorrinNotifyEvent(&button, &TUiTestPanel::OwnClick));
    TUiTestViewModel model;
    // The button already has a handler, so the bind throws, and the handler must survive both this
    // and what follows.
    EXPECT_THROW(Engine().Add(&button, QStringLiteral("OnClick"), &model, QStringLiteral("ButtonClick")),
                 EBindingException);
    {
        // Leaving this scope destroys a bound target and then its source, which sends the
        // destruction notices while the button is still alive.
        TUiTestPanel other;
        TUiTestViewModel target;
        Engine().Add(&other, QStringLiteral("OnClick"), &target, QStringLiteral("ButtonClick"));
    }
    button.Click();
    EXPECT_EQ(button.OwnClicks, 1);
}

// The source here is a view model with an OnExecute event, not a panel, so binding does not depend
// on the source being a widget.
TEST_F(TActionBindingTest, AnActionsOnExecuteReachesAViewModelMethod)
{
    TUiTestViewModel source;
    TUiTestViewModel model;
    Engine().Add(&source, QStringLiteral("OnExecute"), &model, QStringLiteral("ButtonClick"));
    // Calls the event's handler directly with the source as sender.
    source.OnExecute()(&source);
    EXPECT_EQ(model.Calls, QStringList{QStringLiteral("ButtonClick")});
    // The model is the target here, not the source. Removing its bindings takes away the last one,
    // so the source's event is cleared as well.
    Engine().RemoveBindingsForObject(&model);
    EXPECT_FALSE(source.OnExecute().IsAssigned());
}

#include "Korrin.Binding.Action.test.moc"
