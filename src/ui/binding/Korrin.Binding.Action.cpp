// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/binding/Korrin.Binding.Action.h"

#include "ui/binding/Korrin.Binding.Exceptions.h"
#include "ui/binding/Reflection.h"

#include "system/Korrin.System.Logging.h"
#include "system/Korrin.System.SmartReferences.h"
#include "system/TextFormat.h"

#include <QThread>

#include <algorithm>

namespace {

// Connects object events to methods found by name. Add finds or creates the dispatcher record for
// a source event, checks the target's signature, and AddHandler then writes the dispatcher into
// the event and appends the target. When the event fires, the dispatcher's EventHandler passes the
// arguments to Dispatch, which invokes the bound methods. Remove and ObjectDestroyed undo this,
// clearing the source's event before the dispatcher is freed. InitActionBinding must run before
// ActionBinding is used, and an event type must be registered before an event of that type can be
// bound.
std::unique_ptr<TActionBinding> GActionBinding;

// Empty when AMethod has the event type's signature, else the error's text.
QString SignatureError(const TEventTypeInfo &AType, const QMetaMethod &AMethod, const QString &AMethodName)
{
    const QString suffix = AMethodName + QStringLiteral(" and ") + AType.Name;
    // Function or procedure is settled first, so a bool method offered to a void event reports
    // differing method types, not differing return types.
    const bool isFunction = AMethod.returnMetaType().id() != QMetaType::Void;
    const bool typeIsFunction = AType.ReturnType != QByteArrayLiteral("void");
    if (isFunction != typeIsFunction) {
        return QStringLiteral("Method types do not match for ") + suffix;
    }
    if (isFunction && QMetaObject::normalizedType(AMethod.typeName()) != AType.ReturnType) {
        return QStringLiteral("Method return types do not match for ") + suffix;
    }
    const QList<QByteArray> parameters = AMethod.parameterTypes();
    if (parameters.size() != AType.ParameterTypes.size()) {
        return QStringLiteral("Number of parameters do not match for ") + suffix;
    }
    for (qsizetype i = 0; i < parameters.size(); ++i) {
        // Type names are compared as exact text, so a bool parameter does not match bool&. A
        // method that took a copy could not pass its change back to the event's caller.
        if (parameters[i] != AType.ParameterTypes[i]) {
            return QStringLiteral("Type of parameters do not match for ") + suffix;
        }
    }
    return {};
}

bool IsOnDestroy(const QString &AName)
{
    return AName.compare(QLatin1String("OnDestroy"), Qt::CaseInsensitive) == 0;
}

} // namespace

namespace ActionBindings {

void CheckSignature(const TEventTypeInfo &AType, const QMetaObject *AClass, const QString &AMethodName)
{
    // This lookup takes any reflected method, while AddHandler looks the target up again with
    // FindMethod's default scope. A method that passes here can therefore still be refused there.
    const QMetaMethod method = Reflection::FindMethod(AClass, AMethodName, Reflection::TMethodScope::msReflected);
    if (!method.isValid()) {
        throw EBindingException(QStringLiteral("Method ") + AMethodName + QStringLiteral(" not found in ") +
                                QString::fromLatin1(AClass->className()));
    }
    const QString error = SignatureError(AType, method, AMethodName);
    if (!error.isEmpty()) {
        throw EBindingException(error);
    }
}

} // namespace ActionBindings

// The target is stored in the base's source fields, so TargetAddress still identifies it after
// Target has become null.
TActionTargetInfo::TActionTargetInfo(QObject *ATarget, const QMetaMethod &AMethod, const QString &ATargetMethodName)
    : TSourceBindInfo(ATarget, ATargetMethodName), FMethod(ATarget, AMethod)
{
}

TActionSourceInfo::TActionSourceInfo(QObject *ASource, const QString &ASourceEventName)
    : TSourceBindInfo(ASource, ASourceEventName)
{
}

TActionSourceInfo::~TActionSourceInfo() = default;

QMetaProperty TActionSourceInfo::EventProperty() const
{
    QObject *source = Source();
    // A source that is gone gives an invalid property, which callers must test with isValid before
    // reading or writing the event.
    return source == nullptr ? QMetaProperty() : Reflection::FindProperty(source->metaObject(), SourceEventName());
}

void TActionSourceInfo::AddHandler(QObject *ATarget, const QString &ATargetMethodName)
{
    Assertions::Assert(FEventType != nullptr, QStringLiteral("Dispatcher without event type"));
    const QMetaMethod eventHandler = Reflection::FindMethod(metaObject(), QStringLiteral("EventHandler"));
    if (!eventHandler.isValid()) {
        throw EBindingException(QStringLiteral("Event handler not found for ") + Reflection::ClassName(this));
    }
    const QMetaProperty event = EventProperty();
    if (!event.isValid() || event.metaType() != FEventType->Type) {
        throw EBindingException(QStringLiteral("Change event not found"));
    }
    const TEventMethod handler(this, eventHandler);
    const TEventMethod current = EventProperties::ReadHandler(Source(), event, *FEventType);
    // The event may be free or already hold this dispatcher, as it does when a second method is
    // bound. A handler that SameCode tells apart from ours is refused, not overwritten.
    if (current.IsAssigned() && !current.SameCode(handler)) {
        throw EBindingException(QStringLiteral("Source event handler already assigned"));
    }
    EventProperties::WriteHandler(Source(), event, *FEventType, handler);
    // Method names are compared ignoring case, so binding click after Click on the same target
    // raises here.
    if (Has(ATarget, ATargetMethodName)) {
        throw ECustomException(QStringLiteral("Action binding already exists"));
    }
    const QMetaMethod method = Reflection::FindMethod(ATarget->metaObject(), ATargetMethodName);
    if (!method.isValid() || !SignatureError(*FEventType, method, ATargetMethodName).isEmpty()) {
        throw EBindingException(TextFormat::Format(QStringLiteral("Published method not found: %s.%s"),
                                                   {Reflection::ClassName(ATarget), ATargetMethodName}));
    }
    FTargetInfos.push_back(std::make_unique<TActionTargetInfo>(ATarget, method, ATargetMethodName));
}

void TActionSourceInfo::RemoveHandler(const QObject *ATarget, const QString &ATargetMethodName)
{
    // Only the target records go. The source's event still points to this dispatcher, so the
    // caller must check Empty and clear the event.
    std::erase_if(FTargetInfos, [&](const std::unique_ptr<TActionTargetInfo> &AInfo) {
        return AInfo->TargetAddress() == ATarget &&
               AInfo->TargetMethodName().compare(ATargetMethodName, Qt::CaseInsensitive) == 0;
    });
}

bool TActionSourceInfo::Has(const QObject *ATarget, const QString &ATargetMethodName) const
{
    return std::any_of(FTargetInfos.begin(), FTargetInfos.end(), [&](const std::unique_ptr<TActionTargetInfo> &AInfo) {
        return AInfo->TargetAddress() == ATarget &&
               AInfo->TargetMethodName().compare(ATargetMethodName, Qt::CaseInsensitive) == 0;
    });
}

void TActionSourceInfo::Remove(const QObject *AObj)
{
    // Compares stored addresses without touching the object, so it works while AObj is being
    // destroyed and its guarded pointers are already null.
    std::erase_if(FTargetInfos,
                  [AObj](const std::unique_ptr<TActionTargetInfo> &AInfo) { return AInfo->TargetAddress() == AObj; });
}

void TActionSourceInfo::ClearSourceEvent()
{
    QObject *source = Source();
    const QMetaProperty event = EventProperty();
    if (source == nullptr || FEventType == nullptr || !event.isValid()) {
        return;
    }
    // Only our own dispatcher: a handler someone else set (the one that made
    // a bind fail) stays where it is.
    if (EventProperties::ReadHandler(source, event, *FEventType).Object() == this) {
        EventProperties::WriteHandler(source, event, *FEventType, TEventMethod());
    }
}

void TActionSourceInfo::Dispatch(void **AArgs)
{
    // Bound methods may unbind themselves, others, or this whole event.
    const QPointer<TActionSourceInfo> self(this);
    // Guarded pointers keep the loop valid while FTargetInfos changes. With A, B and C bound, if A
    // unbinds B, B's entry turns null and is skipped, and C still runs. A method bound during the
    // run is not in the snapshot and first runs at the next event.
    QList<QPointer<TActionTargetInfo>> snapshot;
    for (const auto &info : FTargetInfos) {
        snapshot.append(info.get());
    }
    for (const QPointer<TActionTargetInfo> &info : snapshot) {
        // A bound method may have freed this dispatcher, so no member may be touched after a call
        // until this test has passed.
        if (self.isNull()) {
            return;
        }
        if (info.isNull()) {
            continue;
        }
        // Copied because the invoked method may unbind itself, which frees info while the call is
        // still running.
        const TEventMethod method = info->Method();
        method.Invoke(AArgs);
    }
}

void TActionSourceInfoList::RemoveReference(const QObject *AObj)
{
    // All buckets are scanned because they are keyed by source address, and AObj may be a target
    // of a source in any of them.
    for (int hash = 0; hash < BucketCount; ++hash) {
        auto &bucket = BucketOf(hash);
        // Going backwards, an erase shifts only records already visited. The size is tested again
        // because freeing a record can run code that shortens the bucket.
        for (size_t i = bucket.size(); i-- > 0;) {
            if (i >= bucket.size()) {
                continue;
            }
            auto *info = static_cast<TActionSourceInfo *>(bucket[i].get());
            info->Remove(AObj);
            // A source with methods on X and Y keeps its record when X dies. When Y dies too, the
            // record is empty and goes. If the source itself dies, the record goes whatever
            // targets remain.
            if (info->SourceAddress() == AObj || info->Empty()) {
                // Must come before the record is freed, or a living source would keep a handler
                // that points to a deleted dispatcher.
                info->ClearSourceEvent();
                // The record leaves the bucket first and is freed at the end of this block, so
                // lookups made during its destruction do not find it.
                std::unique_ptr<TSourceBindInfo> doomed = std::move(bucket[i]);
                bucket.erase(bucket.begin() + std::ptrdiff_t(i));
            }
        }
    }
}

TActionBinding::TActionBinding(QObject *AParent) : QObject(AParent)
{
    AddDestroyObserver(TNotifyEvent(this, &TActionBinding::ObjectDestroyed), this);
}

TActionBinding::~TActionBinding()
{
    // Unsubscribes with the same method and owner as the constructor used, and before the list is
    // cleared, so that no destroy notice arrives while the records are going.
    RemoveDestroyObserver(TNotifyEvent(this, &TActionBinding::ObjectDestroyed), this);
    FActionSourceInfos.Clear();
}

void TActionBinding::RegisterEventHandler(const TEventTypeInfo &ATypeInfo, const QMetaObject *AActionSourceInfoClass)
{
    Assertions::Assert(AActionSourceInfoClass != nullptr &&
                           AActionSourceInfoClass->inherits(&TActionSourceInfo::staticMetaObject),
                       QStringLiteral("An event handler must be a TActionSourceInfo"));
    ActionBindings::CheckSignature(ATypeInfo, AActionSourceInfoClass, QStringLiteral("EventHandler"));
    // Only the address of ATypeInfo is kept, so it must outlive the engine and the dispatchers
    // made from it.
    FEventHandlers.push_back({&ATypeInfo, AActionSourceInfoClass});
}

const TEventHandler *TActionBinding::FindEventHandler(QMetaType AType) const
{
    // The first match wins, so a second registration for the same event type has no effect on
    // lookups.
    for (const TEventHandler &handler : FEventHandlers) {
        if (handler.TypeInfo->Type == AType) {
            return &handler;
        }
    }
    return nullptr;
}

void TActionBinding::Add(QObject *ASource, const QString &ASourceEventName, QObject *ATarget,
                         const QString &ATargetMethodName)
{
    Assertions::Assert(ASource != nullptr && ATarget != nullptr, QStringLiteral("Binding without source or target"));
    if (IsOnDestroy(ASourceEventName)) {
        throw ECustomException(QStringLiteral("OnDestroy cannot be bound"));
    }
    // The cast holds because Add is the only place that fills this list, and it adds nothing but
    // TActionSourceInfo objects.
    auto *info = static_cast<TActionSourceInfo *>(FActionSourceInfos.FindFirst(ASource, ASourceEventName));
    if (info == nullptr) {
        const QMetaProperty event = Reflection::FindProperty(ASource->metaObject(), ASourceEventName);
        if (!event.isValid()) {
            throw EBindingException(QStringLiteral("Method not found ") + Reflection::ClassName(ASource) +
                                    QLatin1Char('.') + ASourceEventName);
        }
        const TEventHandler *handler = FindEventHandler(event.metaType());
        if (handler != nullptr) {
            // Checked before a dispatcher is made, so a method with the wrong signature leaves no
            // new record behind.
            ActionBindings::CheckSignature(*handler->TypeInfo, ATarget->metaObject(), ATargetMethodName);
        }
        if (handler == nullptr) {
            throw EBindingException(QStringLiteral("Event handler not found for ") +
                                    QString::fromLatin1(event.metaType().name()));
        }
        // newInstance gives null when no invokable constructor fits these arguments, which the
        // assertion below reports. The record takes the property's declared spelling of the event
        // name, not the caller's.
        std::unique_ptr<QObject> made(handler->ActionSourceInfoClass->newInstance(
            Q_ARG(QObject *, ASource), Q_ARG(QString, QString::fromLatin1(event.name()))));
        auto *created = qobject_cast<TActionSourceInfo *>(made.get());
        Assertions::Assert(created != nullptr, QStringLiteral("Event handler class without a usable constructor: ") +
                                                   QString::fromLatin1(handler->ActionSourceInfoClass->className()));
        made.release();
        // Must precede AddHandler, which asserts that the event type is set and uses it to read
        // and write the source's event.
        created->SetEventType(handler->TypeInfo);
        // Watched from the start, so that a record left by a failing bind
        // still goes with its source.
        RegisterSmartReference(ASource);
        FActionSourceInfos.Add(std::unique_ptr<TSourceBindInfo>(created));
        info = created;
    } else {
        // An event that is already bound needs no registry lookup, since its dispatcher remembers
        // the type it was made for.
        ActionBindings::CheckSignature(*info->EventType(), ATarget->metaObject(), ATargetMethodName);
    }
    RegisterSmartReference(ATarget);
    info->AddHandler(ATarget, ATargetMethodName);
}

void TActionBinding::Remove(QObject *ASource, const QString &ASourceEventName, const QObject *ATarget,
                            const QString &ATargetMethodName)
{
    auto *info = static_cast<TActionSourceInfo *>(FActionSourceInfos.FindFirst(ASource, ASourceEventName));
    if (info == nullptr) {
        return;
    }
    info->RemoveHandler(ATarget, ATargetMethodName);
    // When the last method goes, the event is cleared while the dispatcher still exists, because
    // ClearSourceEvent recognises its own handler by the dispatcher's address. Removing a binding
    // that does not exist is no error.
    if (info->Empty()) {
        info->ClearSourceEvent();
        FActionSourceInfos.Remove(info);
    }
}

bool TActionBinding::Has(const QObject *ASource, const QString &ASourceEventName, const QObject *ATarget,
                         const QString &ATargetMethodName) const
{
    const auto *info = static_cast<TActionSourceInfo *>(FActionSourceInfos.FindFirst(ASource, ASourceEventName));
    return info != nullptr && info->Has(ATarget, ATargetMethodName);
}

void TActionBinding::RemoveBindingsForObject(const QObject *AObj)
{
    // Drops AObj in both roles: as a source with all its methods, and as a target of other
    // sources.
    FActionSourceInfos.RemoveReference(AObj);
}

void TActionBinding::ObjectDestroyed(const void *AObj)
{
    // Bound objects live on the main thread; an object ending elsewhere is none of ours.
    if (QThread::currentThread() != thread()) {
        return;
    }
    // Called from the dying object's destructor: nothing may escape.
    try {
        // The pointer serves only as an address to compare, since the object is already partly
        // destroyed.
        FActionSourceInfos.RemoveReference(static_cast<const QObject *>(AObj));
    } catch (...) {
        TLogging::LogUnhandled(QStringLiteral("TActionBinding.ObjectDestroyed"));
    }
}

TActionBinding &ActionBinding()
{
    Assertions::Assert(GActionBinding != nullptr, QStringLiteral("The action binding is not initialised"));
    return *GActionBinding;
}

void InitActionBinding()
{
    // A second call replaces the engine: the new one is built first, then the old one is destroyed
    // with its bindings and registrations.
    GActionBinding = std::make_unique<TActionBinding>();
}

void DoneActionBinding()
{
    // The global pointer is already null while the engine's destructor runs, so ActionBinding
    // would raise if called from there. Without an engine this does nothing.
    GActionBinding.reset();
}
