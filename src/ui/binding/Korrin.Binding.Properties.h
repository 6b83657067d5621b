// SPDX-License-Identifier: GPL-3.0-or-later
// Property binding by name: one published property of a source object is
// copied to one published property of a target whenever the source says it
// changed, by a property-changed notification or by a change event such as a
// control's OnChange. A binding goes one way; a two-way link is two bindings,
// and since a value is written only when it differs the pair settles after
// one round. Persisted bindings keep a property's value across runs as a
// key=value line of the settings. Bindings end when either side is
// destroyed. One engine, PropertyBinding(), serves the program; main thread.
#pragma once

#include "ui/binding/Korrin.Binding.Base.h"

#include <QMetaProperty>
#include <QObject>
#include <QString>
#include <QStringList>

class TPropertyBinding;

// The persisted values: name=value lines (names ignoring case) written
// through to the settings' stored properties whenever they change.
class TPersistedValues {
public:
    const QStringList &Lines() const { return FLines; }
    void SetLines(const QStringList &ALines) { FLines = ALines; }
    // The line's index, or -1.
    int IndexOfName(const QString &AName) const;
    QString Value(const QString &AName) const;
    // Sets the line's value; an empty value removes the line. Writes through
    // to the settings when anything changed.
    void SetValue(const QString &AName, const QString &AValue);

private:
    QStringList FLines;
};

// Copies Source.SourcePropertyName to Target.TargetPropertyName.
class TPropertyBindInfo : public TBindInfo {
    Q_OBJECT
public:
    TPropertyBindInfo(QObject *ASource, const QMetaProperty &ASourceProperty, QObject *ATarget,
                      const QMetaProperty &ATargetProperty);

    QObject *Target() const { return FTarget.data(); }
    const QObject *TargetAddress() const { return FTargetAddress; }
    const QString &TargetPropertyName() const { return FTargetPropertyName; }
    // The object the source property held at the last copy, when it is an object property.
    const QObject *LastValue() const { return FLastValue; }

    bool References(const QObject *AObj) const override;
    bool HoldsValue(const QObject *AObj) const override { return AObj != nullptr && AObj == FLastValue; }
    void ClearObjectReferences(const QObject *AObj) override;
    void UpdateTarget() override;

private:
    QMetaProperty FSourceProperty;
    QMetaProperty FTargetProperty;
    const QObject *FTargetAddress;
    QPointer<QObject> FTarget;
    QString FTargetPropertyName;
    const QObject *FLastValue = nullptr;
};

// Stores Source.SourcePropertyName as the persisted value under Key.
class TPersistBindInfo : public TBindInfo {
    Q_OBJECT
public:
    TPersistBindInfo(QObject *ASource, const QMetaProperty &ASourceProperty, const QString &AKey,
                     TPersistedValues &APersisted);

    const QString &Key() const { return FKey; }
    void UpdateTarget() override;

private:
    QMetaProperty FSourceProperty;
    QString FKey;
    TPersistedValues &FPersisted;
};

class TPropertyBinding : public QObject {
    Q_OBJECT
public:
    explicit TPropertyBinding(QObject *AParent = nullptr);
    ~TPropertyBinding() override;

    // Binds and copies the value at once. AChangeEvent, when given, names a
    // published TKorrinNotifyEvent of the source that fires when the property
    // changes (for controls, which do not notify by name).
    void Add(QObject *ASource, const QString &ASourcePropertyName, QObject *ATarget, const QString &ATargetPropertyName,
             const QString &AChangeEvent = QString());
    // Removes the bindings with exactly these objects and names; with the
    // source's last binding gone, stops observing it and unhooks AChangeEvent.
    void Remove(QObject *ASource, const QString &ASourcePropertyName, QObject *ATarget,
                const QString &ATargetPropertyName, const QString &AChangeEvent = QString());
    // Restores the property from the value persisted under AKey, when there is
    // one, and stores it there from then on. A stored value that does not
    // convert is dropped with a log line; the property keeps its value.
    void Persist(QObject *ASource, const QString &ASourcePropertyName, const QString &AKey,
                 const QString &AChangeEvent = QString());
    // Deletes every binding whose source or target is AObj.
    void RemoveBindingsForObject(const QObject *AObj);

    // The change-event handler: updates every binding of Sender.
    Q_INVOKABLE void ComponentChange(QObject *Sender);

    const TBindInfoList &BindInfos() const { return FBindInfos; }
    const QStringList &PersistedProperties() const { return FPersisted.Lines(); }

private:
    void SourcePropertyChanged(QObject *ASender, const QString &APropertyName);
    void ObjectDestroyed(const void *AObj);
    void UpdateBindings(const QList<TSourceBindInfo *> &AInfos);
    void Observe(QObject *ASource);
    void StopObserving(QObject *ASource);
    void HookChangeEvent(QObject *ASource, const QString &AChangeEvent);
    void UnhookChangeEvent(QObject *ASource, const QString &AChangeEvent);
    QMetaProperty ChangeEventProperty(QObject *ASource, const QString &AChangeEvent) const;
    void LoadPersisted();
    void Restore(QObject *ASource, const QMetaProperty &AProperty, const QString &AKey);

    TBindInfoList FBindInfos;
    TPersistedValues FPersisted;
    bool FPersistedLoaded = false;
};

// The program's engine; raises when it does not exist.
TPropertyBinding &PropertyBinding();
// Makes and frees the program's engine (main and test fixtures).
void InitPropertyBinding();
void DonePropertyBinding();

namespace PropertyBindings {
// The published property, or "Property %s does not exist in class %s".
QMetaProperty RequireProperty(const QObject *AObj, const QString &AName);
} // namespace PropertyBindings
