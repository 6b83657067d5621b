// SPDX-License-Identifier: GPL-3.0-or-later
// The one form of events in the user interface (OnClick, OnChange,
// OnExecute, OnCloseQuery...): a published Q_PROPERTY whose value holds at
// most one handler, a method of a live QObject. Handlers compare equal when
// they are the same method (the same code) of the same object, so bindings
// can tell their own handler from anyone else's; a handler whose object is
// gone counts as unassigned and is never called. Controls, view models and
// actions publish events this way; the property and action bindings find
// them by name through the meta-object.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaMethod>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <array>
#include <cstring>
#include <memory>
#include <type_traits>
#include <typeinfo>

// A handler: either a reflected method (found by name through the
// meta-object) or a member function given in code. Main thread.
class TEventMethod {
public:
    TEventMethod() = default;
    // A reflected method of AObject; unassigned when either is missing.
    TEventMethod(QObject *AObject, const QMetaMethod &AMethod);

    // True while the handler's object lives.
    bool IsAssigned() const { return !FObject.isNull() && (FMethod.isValid() || FThunk != nullptr); }
    QObject *Object() const { return FObject.data(); }
    // The reflected method; invalid for a member function given in code.
    const QMetaMethod &Method() const { return FMethod; }
    QString MethodName() const;

    // The same method, whatever the object.
    bool SameCode(const TEventMethod &AOther) const;
    // The same method of the same object.
    bool operator==(const TEventMethod &AOther) const;

    // Calls the handler with Qt's argument array: AArgs[0] the result (nil),
    // AArgs[1..] pointers to the arguments, so that a reference parameter
    // reaches the caller's variable. Nothing when unassigned.
    void Invoke(void **AArgs) const;

protected:
    template <class T, class... Args> TEventMethod(T *AObject, void (T::*AMethod)(Args...)) : FObject(AObject)
    {
        static_assert(std::is_base_of_v<QObject, T>, "event handlers are methods of QObjects");
        static_assert(sizeof(AMethod) <= sizeof(FCode), "member function pointer too large");
        std::memcpy(FCode.data(), &AMethod, sizeof(AMethod));
        FType = &typeid(AMethod);
        FThunk = &Thunk<T, Args...>;
    }

private:
    template <class T, class... Args> static void Thunk(QObject *AObject, const unsigned char *ACode, void **AArgs)
    {
        void (T::*method)(Args...);
        std::memcpy(&method, ACode, sizeof(method));
        CallWith<T, Args...>(static_cast<T *>(AObject), method, AArgs, std::index_sequence_for<Args...>{});
    }

    template <class T, class... Args, std::size_t... I>
    static void CallWith(T *AObject, void (T::*AMethod)(Args...), void **AArgs, std::index_sequence<I...>)
    {
        (AObject->*AMethod)(*static_cast<std::remove_reference_t<Args> *>(AArgs[I + 1])...);
    }

    QPointer<QObject> FObject;
    QMetaMethod FMethod;
    const std::type_info *FType = nullptr;
    std::array<unsigned char, 2 * sizeof(void *)> FCode{};
    void (*FThunk)(QObject *, const unsigned char *, void **) = nullptr;
};

namespace EventProperties {

// The normalized type name of one parameter as the meta-object spells it:
// "QObject*", "bool&" for a reference (var) parameter.
template <class A> QByteArray ParameterTypeName()
{
    using TBare = std::remove_cv_t<std::remove_reference_t<A>>;
    QByteArray name = QMetaType::fromType<TBare>().name();
    if constexpr (std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>) {
        name += '&';
    }
    return QMetaObject::normalizedType(name.constData());
}

} // namespace EventProperties

// An event type with its parameters. Each event type is a class of its own
// derived from this (TKorrinNotifyEvent, TCloseEvent...), so that properties
// of different event types stay apart even when their parameters agree.
template <class... Args> class TEvent : public TEventMethod {
public:
    TEvent() = default;
    explicit TEvent(const TEventMethod &AHandler) : TEventMethod(AHandler) {}
    TEvent(QObject *AObject, const QMetaMethod &AMethod) : TEventMethod(AObject, AMethod) {}
    template <class T> TEvent(T *AObject, void (T::*AMethod)(Args...)) : TEventMethod(AObject, AMethod) {}

    // Fires the event: calls the handler, if any, with the arguments.
    void operator()(Args... AArgs) const
    {
        void *args[] = {nullptr, const_cast<void *>(static_cast<const void *>(std::addressof(AArgs)))...};
        Invoke(args);
    }

    static QList<QByteArray> ParameterTypes() { return {EventProperties::ParameterTypeName<Args>()...}; }
};

// What the bindings know of an event type at run time: its metatype, its
// name as messages print it, its signature, and how to get a handler out of a
// property value and back in.
struct TEventTypeInfo {
    QMetaType Type;
    QString Name;
    QByteArray ReturnType;
    QList<QByteArray> ParameterTypes;
    TEventMethod (*Read)(const QVariant &AValue);
    QVariant (*Make)(const TEventMethod &AHandler);
};

template <class E> const TEventTypeInfo &EventTypeInfo()
{
    static const TEventTypeInfo info{
        QMetaType::fromType<E>(),
        QString::fromLatin1(E::TypeName),
        QByteArrayLiteral("void"),
        E::ParameterTypes(),
        [](const QVariant &AValue) -> TEventMethod { return AValue.value<E>(); },
        [](const TEventMethod &AHandler) { return QVariant::fromValue(E(AHandler)); },
    };
    return info;
}

// procedure (Sender): clicks, changes, executions.
class TKorrinNotifyEvent : public TEvent<QObject *> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TNotifyEvent";
};

// What closing a form does with it.
enum class TCloseAction { caNone, caHide, caFree, caMinimize };

// procedure (Sender; var Action): a form closes.
class TCloseEvent : public TEvent<QObject *, TCloseAction &> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TCloseEvent";
};

// procedure (Sender; var CanClose): a form asks whether it may close.
class TCloseQueryEvent : public TEvent<QObject *, bool &> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TCloseQueryEvent";
};

Q_DECLARE_METATYPE(TCloseAction)
Q_DECLARE_METATYPE(TKorrinNotifyEvent)
Q_DECLARE_METATYPE(TCloseEvent)
Q_DECLARE_METATYPE(TCloseQueryEvent)

namespace EventProperties {

// The handler a published event property holds (unassigned for another type).
TEventMethod ReadHandler(const QObject *AObj, const QMetaProperty &AProperty, const TEventTypeInfo &AType);
// Writes a handler (or none) to a published event property; false when refused.
bool WriteHandler(QObject *AObj, const QMetaProperty &AProperty, const TEventTypeInfo &AType,
                  const TEventMethod &AHandler);

} // namespace EventProperties
