// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/binding/EventProperties.h"

#include "UiTestObjects.h"
#include "support/QtPrinters.h"
#include "ui/binding/Reflection.h"

#include "system/Korrin.System.Exceptions.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks event values that bind an object to one of its methods, named either by a reflected
// QMetaMethod or by a member function pointer. Most tests look a method up through Published,
// build an event from it and fire it with a sender, then read what the view model or panel
// recorded. Others cover comparison, a destroyed target, exceptions and the parameter texts of
// each event type. The last test stores a handler in a panel property by way of the meta-object,
// reads it back and lets the panel fire it.
QMetaMethod Published(const QObject *AObj, const char *AName)
{
    return Reflection::FindMethod(AObj->metaObject(), QString::fromLatin1(AName));
}

// Q_OBJECT in a .cpp file needs the moc output included at the end of that file; without that
// include the class has no meta-object code to link.
class TThrowingHandler : public QObject {
    Q_OBJECT
public:
    // Q_INVOKABLE puts the method into the meta-object, where Published can find it. Its single
    // QObject * parameter matches the notify event's signature.
    Q_INVOKABLE void Fail(QObject *) { throw ECustomException(QStringLiteral("handler failed")); }
};

} // namespace

TEST(TEventMethod, HandlersAreEqualForTheSameMethodOfTheSameObject)
{
    TUiTestViewModel a;
    TUiTestViewModel b;
    TUiTestPanel panel;
    const TKorrinNotifyEvent aClick(&a, Published(&a, "ButtonClick"));
    const TKorrinNotifyEvent bClick(&b, Published(&b, "ButtonClick"));
    const TKorrinNotifyEvent aOther(&a, Published(&a, "OtherClick"));
    const TKorrinNotifyEvent own(&panel, &TUiTestPanel::OwnClick);

    EXPECT_TRUE(aClick == TKorrinNotifyEvent(&a, Published(&a, "ButtonClick")));
    EXPECT_FALSE(aClick == bClick);
    // SameCode compares the method and leaves the object out, so handlers on a and b match here
    // although they are not equal above.
    EXPECT_TRUE(aClick.SameCode(bClick));
    EXPECT_FALSE(aClick.SameCode(aOther));
    EXPECT_TRUE(own == TKorrinNotifyEvent(&panel, &TUiTestPanel::OwnClick));
    EXPECT_FALSE(own.SameCode(aClick));
    EXPECT_TRUE(TKorrinNotifyEvent() == TKorrinNotifyEvent());
    EXPECT_FALSE(TKorrinNotifyEvent().IsAssigned());
    EXPECT_EQ(aClick.MethodName(), QStringLiteral("ButtonClick"));
}

TEST(TEventMethod, CallsReflectedMethodsAndMemberFunctions)
{
    TUiTestViewModel model;
    TUiTestPanel panel;
    // The first parentheses build a temporary event, the second fire it with the panel as sender.
    TKorrinNotifyEvent(&model, Published(&model, "ButtonClick"))(&panel);
    EXPECT_EQ(model.Calls, QStringList{QStringLiteral("ButtonClick")});
    EXPECT_EQ(model.LastSender, &panel);
    TKorrinNotifyEvent(&panel, &TUiTestPanel::OwnClick)(&model);
    EXPECT_EQ(panel.OwnClicks, 1);
}

TEST(TEventMethod, AVarArgumentReachesTheCallersVariable)
{
    TUiTestViewModel model;
    model.QueryAnswer = false;
    // Starts as the opposite of QueryAnswer, so a false afterwards can only have been written by
    // the handler. The recorded CloseQuery:True shows that the caller's value also reached it.
    bool canClose = true;
    TCloseQueryEvent(&model, Published(&model, "CloseQuery"))(nullptr, canClose);
    EXPECT_FALSE(canClose);
    TCloseAction action = TCloseAction::caHide;
    TCloseEvent(&model, Published(&model, "Close"))(nullptr, action);
    EXPECT_EQ(action, TCloseAction::caFree);
    // The extra parentheses keep the preprocessor from splitting the braced list into several
    // macro arguments at its comma.
    EXPECT_EQ(model.Calls, (QStringList{QStringLiteral("CloseQuery:True"), QStringLiteral("Close:1")}));
}

TEST(TEventMethod, AHandlerWhoseObjectIsGoneIsUnassignedAndNeverCalled)
{
    auto model = std::make_unique<TUiTestViewModel>();
    const TKorrinNotifyEvent click(model.get(), Published(model.get(), "ButtonClick"));
    EXPECT_TRUE(click.IsAssigned());
    // The event outlives its target here. Destroying the object has to clear the event's view of
    // it, or the calls below would use a dangling pointer.
    model.reset();
    EXPECT_FALSE(click.IsAssigned());
    EXPECT_EQ(click.Object(), nullptr);
    // There is no expectation on this call: it passes by returning without touching the destroyed
    // model.
    click(nullptr);
}

TEST(TEventMethod, AHandlersExceptionReachesWhoeverFiredTheEvent)
{
    TThrowingHandler handler;
    const TKorrinNotifyEvent event(&handler, Published(&handler, "Fail"));
    // The handler runs through its reflected method, and the exception must still arrive with its
    // own type.
    EXPECT_THROW(event(nullptr), ECustomException);
}

TEST(TEventTypeInfo, DescribesTheSignatureAsTheMetaObjectSpellsIt)
{
    // Type texts are compared literally, so they follow Qt's normalised spelling: no blank before
    // * or &, and a var parameter keeps its &.
    EXPECT_EQ(EventTypeInfo<TKorrinNotifyEvent>().ParameterTypes, QList<QByteArray>{"QObject*"});
    EXPECT_EQ(EventTypeInfo<TCloseQueryEvent>().ParameterTypes, (QList<QByteArray>{"QObject*", "bool&"}));
    EXPECT_EQ(EventTypeInfo<TCloseEvent>().ParameterTypes, (QList<QByteArray>{"QObject*", "TCloseAction&"}));
    // The registered name differs from the C++ type name, so code looking an event type up by name
    // must use this text.
    EXPECT_EQ(EventTypeInfo<TKorrinNotifyEvent>().Name, QStringLiteral("TNotifyEvent"));
    // The dispatchers' handlers carry the same texts.
    EXPECT_EQ(Reflection::FindMethod(&TCloseEventSourceInfo::staticMetaObject, QStringLiteral("EventHandler"))
                  .parameterTypes(),
              EventTypeInfo<TCloseEvent>().ParameterTypes);
}

TEST(EventProperties, EventsAreReadAndWrittenByNameThroughTheMetaObject)
{
    TUiTestViewModel model;
    TUiTestPanel panel;
    const QMetaProperty onClick = Reflection::FindProperty(panel.metaObject(), QStringLiteral("onclick"));
    const TEventTypeInfo &notify = EventTypeInfo<TKorrinNotifyEvent>();
    // An untyped handler carries no event type of its own, which is why notify is passed along
    // with each read and write.
    const TEventMethod handler(&model, Published(&model, "ButtonClick"));
    // An ASSERT, because the read and the click below mean nothing unless the handler was stored.
    ASSERT_TRUE(EventProperties::WriteHandler(&panel, onClick, notify, handler));
    EXPECT_TRUE(EventProperties::ReadHandler(&panel, onClick, notify) == handler);
    panel.Click();
    EXPECT_EQ(model.Calls, QStringList{QStringLiteral("ButtonClick")});
    // Another event type's property is not written through this one.
    const QMetaProperty onClose = Reflection::FindProperty(panel.metaObject(), QStringLiteral("OnClose"));
    // A notify handler takes only the sender, while a close handler also takes a TCloseAction&.
    // The mismatch is reported by a false result, and reading with the wrong type yields an
    // unassigned handler.
    EXPECT_FALSE(EventProperties::WriteHandler(&panel, onClose, notify, handler));
    EXPECT_FALSE(EventProperties::ReadHandler(&panel, onClose, notify).IsAssigned());
}

#include "EventProperties.test.moc"
