// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/binding/Korrin.Binding.Properties.h"

#include "ui/binding/EventProperties.h"
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Exceptions.h"
#include "ui/binding/PropertyValues.h"
#include "ui/binding/Reflection.h"

#include "system/Korrin.Binding.PersistedProperties.Intf.h"
#include "system/Korrin.System.Logging.h"
#include "system/Korrin.System.NotifyProperty.Intf.h"
#include "system/Korrin.System.Rtti.h"
#include "system/Korrin.System.SmartReferences.h"
#include "system/TextFormat.h"

#include <QThread>

#include <memory>

namespace {

// The single instance behind PropertyBinding(). It is nil before InitPropertyBinding and after
// DonePropertyBinding, and its destruction ends all bindings it holds.
std::unique_ptr<TPropertyBinding> GPropertyBinding;

bool IsObjectProperty(const QMetaProperty &AProperty)
{
    return Rtti::PropertyKind(AProperty) == Rtti::TPropertyKind::pkObject;
}

// The name ends at the first "=", so "Caption=a=b" has the name "Caption". A line without "=" is a
// name as a whole.
QString NameOf(const QString &ALine)
{
    const qsizetype separator = ALine.indexOf(QLatin1Char('='));
    return separator < 0 ? ALine : ALine.left(separator);
}

} // namespace

namespace PropertyBindings {

// Turns a failed lookup into an error that names the property and the class, so callers can use
// the result unchecked. AObj must not be null, as its meta-object is read at once.
QMetaProperty RequireProperty(const QObject *AObj, const QString &AName)
{
    const QMetaProperty property = Reflection::FindProperty(AObj->metaObject(), AName);
    if (!property.isValid()) {
        throw EBindingException(TextFormat::Format(QStringLiteral("Property %s does not exist in class %s"),
                                                   {AName, Reflection::ClassName(AObj)}));
    }
    return property;
}

} // namespace PropertyBindings

// Names match regardless of case, and if a name occurs twice the first line wins. The result is -1
// when there is none.
int TPersistedValues::IndexOfName(const QString &AName) const
{
    for (qsizetype i = 0; i < FLines.size(); ++i) {
        if (NameOf(FLines[i]).compare(AName, Qt::CaseInsensitive) == 0) {
            return int(i);
        }
    }
    return -1;
}

// Skips the name and the "=": for "Width=120" the name has 5 characters, so the value starts at
// index 6. A missing name and a line without a value both give an empty string; use IndexOfName to
// tell whether a line exists.
QString TPersistedValues::Value(const QString &AName) const
{
    const int index = IndexOfName(AName);
    return index < 0 ? QString() : FLines[index].mid(NameOf(FLines[index]).size() + 1);
}

// An empty value removes the line, so empty values are not stored. A name must not contain "=",
// since NameOf splits a line at the first one. Calls that change nothing return before the store
// is touched.
void TPersistedValues::SetValue(const QString &AName, const QString &AValue)
{
    const int index = IndexOfName(AName);
    const QString line = AName + QLatin1Char('=') + AValue;
    if (AValue.isEmpty()) {
        if (index < 0) {
            return;
        }
        FLines.removeAt(index);
    } else if (index < 0) {
        // Existing lines are compared in full, so a name that differs only in case also counts as
        // a change and replaces the old spelling.
        FLines.append(line);
    } else if (FLines[index] != line) {
        FLines[index] = line;
    } else {
        return;
    }
    // The complete list is handed over after each change, not just the one line. Without a store
    // the change stays in memory.
    if (const auto stored = GetPersistedProperties()) {
        stored->SetStoredProperties(FLines);
    }
}

// The target is kept twice: FTarget is what UpdateTarget works with, and FTargetAddress is for
// comparing when a binding is looked up by its object. The names come from the meta-properties, so
// they have the spelling of the class, not that of the caller.
TPropertyBindInfo::TPropertyBindInfo(QObject *ASource, const QMetaProperty &ASourceProperty, QObject *ATarget,
                                     const QMetaProperty &ATargetProperty)
    : TBindInfo(ASource, QString::fromLatin1(ASourceProperty.name())), FSourceProperty(ASourceProperty),
      FTargetProperty(ATargetProperty), FTargetAddress(ATarget), FTarget(ATarget),
      FTargetPropertyName(QString::fromLatin1(ATargetProperty.name()))
{
}

// Matches on either side, so a binding is found through its source as well as through its target.
bool TPropertyBindInfo::References(const QObject *AObj) const
{
    return TBindInfo::References(AObj) || AObj == FTargetAddress;
}

// Deals with an object that was the bound value, not one of the two ends. The null test comes
// first because a null AObj would otherwise equal an empty FLastValue.
void TPropertyBindInfo::ClearObjectReferences(const QObject *AObj)
{
    if (AObj == nullptr || AObj != FLastValue) {
        return;
    }
    // Forgotten before the target is written, so a repeated call for the same object returns at
    // once.
    FLastValue = nullptr;
    QObject *target = Target();
    // Only while the target still holds the dying object: a value it got since stays.
    if (target != nullptr && IsObjectProperty(FTargetProperty) && Rtti::ReadObject(FTargetProperty, target) == AObj) {
        Rtti::WriteObject(FTargetProperty, target, nullptr);
    }
}

// Copies the source value once, through the converter registered for the pair. If either end is
// gone this does nothing; if no converter takes the pair it throws.
void TPropertyBindInfo::UpdateTarget()
{
    QObject *source = Source();
    QObject *target = Target();
    if (source == nullptr || target == nullptr) {
        return;
    }
    const TPropertyConverter *converter = PropertyConverters::FindPropertyConverter(FSourceProperty, FTargetProperty);
    if (converter == nullptr) {
        throw EBindingException(TextFormat::Format(
            QStringLiteral("Unhandled conversion from %s to %s"),
            {QString::fromLatin1(FSourceProperty.typeName()), QString::fromLatin1(FTargetProperty.typeName())}));
    }
    // Writing the target runs its setter, which may remove this very binding. The guard must be
    // taken before the write and tested before any member is touched again, hence its place at the
    // front of the condition below.
    const QPointer<TPropertyBindInfo> self(this);
    converter->UpdateProperty(source, FSourceProperty, target, FTargetProperty);
    if (self.isNull() || Source() == nullptr || !IsObjectProperty(FSourceProperty)) {
        return;
    }
    // Read afresh, because the target's setter may have changed the source in the meantime.
    QObject *value = Rtti::ReadObject(FSourceProperty, source);
    FLastValue = value;
    // Has the value watched as well, so that ObjectDestroyed hears of its end and
    // ClearObjectReferences can take it out of the target.
    if (value != nullptr) {
        RegisterSmartReference(value);
    }
}

// Keeps a reference to the persisted values, not a copy, so the TPropertyBinding that owns them
// must outlive this object.
TPersistBindInfo::TPersistBindInfo(QObject *ASource, const QMetaProperty &ASourceProperty, const QString &AKey,
                                   TPersistedValues &APersisted)
    : TBindInfo(ASource, QString::fromLatin1(ASourceProperty.name())), FSourceProperty(ASourceProperty), FKey(AKey),
      FPersisted(APersisted)
{
}

// The target here is a line of the persisted values. A property whose text is empty therefore
// loses its line, as SetValue removes it.
void TPersistBindInfo::UpdateTarget()
{
    QObject *source = Source();
    if (source == nullptr) {
        return;
    }
    FPersisted.SetValue(FKey, PropertyValues::ValueToText(PropertyValues::GetPropValue(source, FSourceProperty)));
}

TPropertyBinding::TPropertyBinding(QObject *AParent) : QObject(AParent)
{
    AddDestroyObserver(TNotifyEvent(this, &TPropertyBinding::ObjectDestroyed), this);
}

// The observer goes first, so no dying object can reach a half-destroyed binding. The bindings are
// then cleared while FPersisted, which the persisting ones refer to, still exists.
TPropertyBinding::~TPropertyBinding()
{
    RemoveDestroyObserver(TNotifyEvent(this, &TPropertyBinding::ObjectDestroyed), this);
    FBindInfos.Clear();
}

// Both properties are resolved before anything is observed or hooked, so a misspelt name leaves no
// trace. The source may report changes through its notifier interface, through AChangeEvent, or
// both.
void TPropertyBinding::Add(QObject *ASource, const QString &ASourcePropertyName, QObject *ATarget,
                           const QString &ATargetPropertyName, const QString &AChangeEvent)
{
    Assertions::Assert(ASource != nullptr && ATarget != nullptr, QStringLiteral("Binding without source or target"));
    const QMetaProperty sourceProperty = PropertyBindings::RequireProperty(ASource, ASourcePropertyName);
    const QMetaProperty targetProperty = PropertyBindings::RequireProperty(ATarget, ATargetPropertyName);
    Observe(ASource);
    if (!AChangeEvent.isEmpty()) {
        HookChangeEvent(ASource, AChangeEvent);
    }
    // Watched before the first copy: a copy that fails leaves a binding that
    // still goes with its objects.
    RegisterSmartReference(ASource);
    RegisterSmartReference(ATarget);
    auto info = std::make_unique<TPropertyBindInfo>(ASource, sourceProperty, ATarget, targetProperty);
    // Ownership moves into the list on the next line, so the first copy needs its own handle on
    // the binding.
    const QPointer<TPropertyBindInfo> added(info.get());
    FBindInfos.Add(std::move(info));
    // The target takes the source's value at once. An error here reaches the caller with the
    // binding already in the list.
    added->UpdateTarget();
}

// Ends the matching bindings first, and lets go of the source only when it has no binding left.
// Property names are compared without regard to case.
void TPropertyBinding::Remove(QObject *ASource, const QString &ASourcePropertyName, QObject *ATarget,
                              const QString &ATargetPropertyName, const QString &AChangeEvent)
{
    if (ASource == nullptr) {
        return;
    }
    for (TSourceBindInfo *info : FBindInfos.Filter(ASource, ASourcePropertyName)) {
        // Filter also returns persisting bindings of the same property; the cast gives null for
        // those and they stay.
        auto *binding = qobject_cast<TPropertyBindInfo *>(info);
        if (binding != nullptr && binding->TargetAddress() == ATarget &&
            binding->TargetPropertyName().compare(ATargetPropertyName, Qt::CaseInsensitive) == 0) {
            FBindInfos.Remove(binding);
        }
    }
    // The empty name asks for the bindings of all properties. With two bindings on one source, the
    // first Remove finds the other one and stops here; the second goes on to drop the observer and
    // the event handler, which both had shared.
    if (!FBindInfos.Filter(ASource, QString()).isEmpty()) {
        return;
    }
    StopObserving(ASource);
    if (!AChangeEvent.isEmpty()) {
        UnhookChangeEvent(ASource, AChangeEvent);
    }
}

// Binds a property to a stored line. The lines must be loaded before Restore looks for the key.
void TPropertyBinding::Persist(QObject *ASource, const QString &ASourcePropertyName, const QString &AKey,
                               const QString &AChangeEvent)
{
    Assertions::Assert(ASource != nullptr, QStringLiteral("Binding without source"));
    LoadPersisted();
    const QMetaProperty property = PropertyBindings::RequireProperty(ASource, ASourcePropertyName);
    Observe(ASource);
    if (!AChangeEvent.isEmpty()) {
        HookChangeEvent(ASource, AChangeEvent);
    }
    RegisterSmartReference(ASource);
    FBindInfos.Add(std::make_unique<TPersistBindInfo>(ASource, property, AKey, FPersisted));
    // Runs in the opposite direction to Add: the stored value goes into the property first,
    // instead of the current property value overwriting the store.
    Restore(ASource, property, AKey);
}

void TPropertyBinding::RemoveBindingsForObject(const QObject *AObj)
{
    FBindInfos.RemoveReference(AObj);
}

// The event tells which object changed but not which property, so every binding of the sender is
// updated. HookChangeEvent finds this method by its name as a string, so the two must be renamed
// together.
void TPropertyBinding::ComponentChange(QObject *Sender)
{
    UpdateBindings(FBindInfos.Filter(Sender, QString()));
}

void TPropertyBinding::SourcePropertyChanged(QObject *ASender, const QString &APropertyName)
{
    UpdateBindings(FBindInfos.Filter(ASender, APropertyName));
}

// Works in two passes: all guards are taken before the first update runs, because afterwards the
// raw pointers in AInfos may no longer be valid.
void TPropertyBinding::UpdateBindings(const QList<TSourceBindInfo *> &AInfos)
{
    // An update may end other bindings (a setter that frees an object): each
    // is looked at only while it still exists.
    QList<QPointer<TBindInfo>> bindings;
    for (TSourceBindInfo *info : AInfos) {
        bindings.append(qobject_cast<TBindInfo *>(info));
    }
    for (const QPointer<TBindInfo> &binding : bindings) {
        if (!binding.isNull()) {
            binding->UpdateTarget();
        }
    }
}

// Hears of the end of watched objects, whether they were a source, a target or a bound value. The
// object is already being destroyed, so the bindings match it by address.
void TPropertyBinding::ObjectDestroyed(const void *AObj)
{
    // Bound objects live on the main thread; an object ending elsewhere is none of ours.
    if (QThread::currentThread() != thread()) {
        return;
    }
    // Called from the dying object's destructor: nothing may escape.
    try {
        const auto *object = static_cast<const QObject *>(AObj);
        // Values first, ends second: the bindings must still exist to take the dying object out of
        // their targets.
        FBindInfos.ClearObjectReferences(object);
        FBindInfos.RemoveReference(object);
    } catch (...) {
        TLogging::LogUnhandled(QStringLiteral("TPropertyBinding.ObjectDestroyed"));
    }
}

// Objects without the notifier interface are passed over silently; their bindings then depend on
// the change event, or are copied only once.
void TPropertyBinding::Observe(QObject *ASource)
{
    if (auto *notifier = dynamic_cast<INotifyPropertyChanged *>(ASource)) {
        notifier->AddObserver(TPropertyChangedEvent(this, &TPropertyBinding::SourcePropertyChanged));
    }
}

void TPropertyBinding::StopObserving(QObject *ASource)
{
    if (auto *notifier = dynamic_cast<INotifyPropertyChanged *>(ASource)) {
        notifier->RemoveObserver(TPropertyChangedEvent(this, &TPropertyBinding::SourcePropertyChanged));
    }
}

// Shared by hooking and unhooking, so both apply the same conditions: the event exists, has
// exactly the notify event type, and can be both read and written.
QMetaProperty TPropertyBinding::ChangeEventProperty(QObject *ASource, const QString &AChangeEvent) const
{
    const QString name = Reflection::ClassName(ASource) + QLatin1Char('.') + AChangeEvent;
    const QMetaProperty event = Reflection::FindProperty(ASource->metaObject(), AChangeEvent);
    if (!event.isValid()) {
        throw EBindingException(name + QStringLiteral(" is not published"));
    }
    if (event.metaType() != QMetaType::fromType<TKorrinNotifyEvent>()) {
        throw EBindingException(name + QStringLiteral(" is not TNotifyEvent"));
    }
    if (!event.isReadable() || !event.isWritable()) {
        throw EBindingException(TextFormat::Format(QStringLiteral("Change event %s not found in class %s"),
                                                   {AChangeEvent, Reflection::ClassName(ASource)}));
    }
    return event;
}

void TPropertyBinding::HookChangeEvent(QObject *ASource, const QString &AChangeEvent)
{
    const QMetaProperty event = ChangeEventProperty(ASource, AChangeEvent);
    const TEventTypeInfo &type = EventTypeInfo<TKorrinNotifyEvent>();
    const TEventMethod handler(this, Reflection::FindMethod(metaObject(), QStringLiteral("ComponentChange")));
    const TEventMethod current = EventProperties::ReadHandler(ASource, event, type);
    // An event holds one handler, so a foreign one is not overwritten. Finding our own is fine: a
    // second binding on the same source and event simply sets it again.
    if (current.IsAssigned() && !(current == handler)) {
        throw EBindingException(QStringLiteral("Change event handler already assigned"));
    }
    EventProperties::WriteHandler(ASource, event, type, handler);
}

// Clears the event only if it still holds our handler. Otherwise it throws and leaves the event as
// it was; the bindings that Remove ended before the call stay ended.
void TPropertyBinding::UnhookChangeEvent(QObject *ASource, const QString &AChangeEvent)
{
    const QMetaProperty event = ChangeEventProperty(ASource, AChangeEvent);
    const TEventTypeInfo &type = EventTypeInfo<TKorrinNotifyEvent>();
    const TEventMethod handler(this, Reflection::FindMethod(metaObject(), QStringLiteral("ComponentChange")));
    const TEventMethod current = EventProperties::ReadHandler(ASource, event, type);
    if (!current.IsAssigned()) {
        throw EBindingException(QStringLiteral("Change event handler unassigned"));
    }
    if (!(current == handler)) {
        throw EBindingException(QStringLiteral("Change event handler assigned to a different object"));
    }
    EventProperties::WriteHandler(ASource, event, type, TEventMethod());
}

// Reads the stored lines once. The flag is set only when a store was there, so a call made too
// early is repeated by the next Persist.
void TPropertyBinding::LoadPersisted()
{
    if (FPersistedLoaded) {
        return;
    }
    if (const auto stored = GetPersistedProperties()) {
        FPersisted.SetLines(stored->StoredProperties());
        FPersistedLoaded = true;
    }
}

void TPropertyBinding::Restore(QObject *ASource, const QMetaProperty &AProperty, const QString &AKey)
{
    // Asked by index, since Value gives an empty string for a missing key too. Without a line the
    // property keeps its current value.
    if (FPersisted.IndexOfName(AKey) < 0) {
        return;
    }
    // Copied before the write, because the binding is already active and the setter may change the
    // stored line.
    const QString text = FPersisted.Value(AKey);
    try {
        PropertyValues::SetPropValue(ASource, AProperty, text);
    } catch (const ECustomException &e) {
        // A hand-edited or older settings file must not keep the view from
        // being built: the property keeps its value and the line goes.
        TLogging::Log(TextFormat::Format(
            QStringLiteral("Persisted value %s=%s dropped (%s.%s): %s"),
            {AKey, text, Reflection::ClassName(ASource), QString::fromLatin1(AProperty.name()), e.Message()}));
        // The empty value removes the line and passes the shortened list to the store, so the same
        // error does not return at the next start.
        FPersisted.SetValue(AKey, QString());
    }
}

// The reference is valid until DonePropertyBinding, so it should not be kept beyond that.
TPropertyBinding &PropertyBinding()
{
    Assertions::Assert(GPropertyBinding != nullptr, QStringLiteral("The property binding is not initialised"));
    return *GPropertyBinding;
}

// A second call replaces the instance, and the bindings of the previous one end with it.
void InitPropertyBinding()
{
    GPropertyBinding = std::make_unique<TPropertyBinding>();
}

void DonePropertyBinding()
{
    GPropertyBinding.reset();
}
