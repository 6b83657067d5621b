// SPDX-License-Identifier: GPL-3.0-or-later
// Event binding by name: an event of one object (a button's OnClick, a
// form's OnCloseQuery, an action's OnExecute) calls published methods of
// other objects, found by name and checked against the event's signature,
// so that a view and its view model need not know each other's class. An
// event can call any number of methods, in the order they were bound; a var
// argument passes from one to the next. Each event type has a dispatcher
// class whose published EventHandler has exactly the event's signature; the
// engine puts a dispatcher into the source's event and owns it while any
// method is bound. Bindings end when either side is destroyed. One engine,
// ActionBinding(), serves the program; main thread.
#pragma once

#include "ui/binding/EventProperties.h"
#include "ui/binding/Korrin.Binding.Base.h"

#include <QMetaMethod>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

// One bound method: Target.TargetMethodName.
class TActionTargetInfo : public TSourceBindInfo {
    Q_OBJECT
public:
    TActionTargetInfo(QObject *ATarget, const QMetaMethod &AMethod, const QString &ATargetMethodName);

    QObject *Target() const { return Source(); }
    const QObject *TargetAddress() const { return SourceAddress(); }
    const QString &TargetMethodName() const { return SourcePropertyName(); }
    const TEventMethod &Method() const { return FMethod; }

private:
    TEventMethod FMethod;
};

// One bound event, Source.SourceEventName, with the methods it calls. The
// base of the dispatchers: each adds the published EventHandler of its event
// type, which hands its arguments to Dispatch.
class TActionSourceInfo : public TSourceBindInfo {
    Q_OBJECT
public:
    TActionSourceInfo(QObject *ASource, const QString &ASourceEventName);
    ~TActionSourceInfo() override;

    const QString &SourceEventName() const { return SourcePropertyName(); }
    bool Empty() const { return FTargetInfos.empty(); }
    int TargetCount() const { return int(FTargetInfos.size()); }

    // Puts this dispatcher into the source's event and appends the method.
    void AddHandler(QObject *ATarget, const QString &ATargetMethodName);
    // Deletes the bindings of that method of ATarget (name ignoring case).
    void RemoveHandler(const QObject *ATarget, const QString &ATargetMethodName);
    bool Has(const QObject *ATarget, const QString &ATargetMethodName) const;
    // Deletes every binding of AObj's methods.
    void Remove(const QObject *AObj);
    // Sets the source's event to no handler (nothing once the source is gone).
    void ClearSourceEvent();

    // The event type this dispatcher serves (set when the engine makes it).
    const TEventTypeInfo *EventType() const { return FEventType; }
    void SetEventType(const TEventTypeInfo *AType) { FEventType = AType; }

protected:
    // Calls every bound method with the event's arguments (Qt's argument
    // array), in binding order; a method unbound meanwhile is skipped.
    void Dispatch(void **AArgs);

private:
    QMetaProperty EventProperty() const;

    const TEventTypeInfo *FEventType = nullptr;
    std::vector<std::unique_ptr<TActionTargetInfo>> FTargetInfos;
};

// The bookkeeping of bound events; drops what a destroyed object took part in.
class TActionSourceInfoList : public TBindInfoList {
public:
    void RemoveReference(const QObject *AObj) override;
};

// An event type and the dispatcher class that serves it.
struct TEventHandler {
    const TEventTypeInfo *TypeInfo;
    const QMetaObject *ActionSourceInfoClass;
};

class TActionBinding : public QObject {
    Q_OBJECT
public:
    explicit TActionBinding(QObject *AParent = nullptr);
    ~TActionBinding() override;

    // Registers the dispatcher class of an event type after checking that its
    // EventHandler has the event's signature. The class must derive from
    // TActionSourceInfo and have an invokable (QObject *, const QString &) constructor.
    void RegisterEventHandler(const TEventTypeInfo &ATypeInfo, const QMetaObject *AActionSourceInfoClass);
    template <class E, class D> void RegisterEventHandler()
    {
        RegisterEventHandler(EventTypeInfo<E>(), &D::staticMetaObject);
    }

    void Add(QObject *ASource, const QString &ASourceEventName, QObject *ATarget, const QString &ATargetMethodName);
    void Remove(QObject *ASource, const QString &ASourceEventName, const QObject *ATarget,
                const QString &ATargetMethodName);
    bool Has(const QObject *ASource, const QString &ASourceEventName, const QObject *ATarget,
             const QString &ATargetMethodName) const;
    void RemoveBindingsForObject(const QObject *AObj);

    const TActionSourceInfoList &ActionSourceInfos() const { return FActionSourceInfos; }
    const std::vector<TEventHandler> &EventHandlers() const { return FEventHandlers; }

private:
    void ObjectDestroyed(const void *AObj);
    const TEventHandler *FindEventHandler(QMetaType AType) const;

    TActionSourceInfoList FActionSourceInfos;
    std::vector<TEventHandler> FEventHandlers;
};

namespace ActionBindings {
// Raises the signature errors when AClass has no method AMethodName (any
// reflected one) whose kind, result and parameters are those of the event type.
void CheckSignature(const TEventTypeInfo &AType, const QMetaObject *AClass, const QString &AMethodName);
} // namespace ActionBindings

// The program's engine; raises when it does not exist.
TActionBinding &ActionBinding();
// Makes and frees the program's engine (main and test fixtures); the
// dispatchers are registered separately (RegisterVclEventHandlers).
void InitActionBinding();
void DoneActionBinding();
