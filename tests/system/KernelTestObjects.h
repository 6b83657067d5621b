// SPDX-License-Identifier: GPL-3.0-or-later
// Small model classes for the kernel's tests: one property of every kind,
// an owned nested object, an owned list and a plain reference.
#pragma once

#include "system/Korrin.System.Collections.h"
#include "system/Korrin.System.NotifyProperty.h"
#include "system/PropertyTypes.h"

#include <QStringList>
#include <QVariant>

// Supplies objects whose state can be reached by name through Qt's meta-object system. Setters of
// TTestItem all pass through one template that stores a changed value and then announces it, while
// the other classes simply store. TTestHolder makes its nested item and list as its own QObject
// children, and merely points at its peer. TTestFaulty throws from its accessors once a test
// raises the matching flag. RegisterKernelTestClasses makes the classes known to the registry,
// apart from the one that is meant to stay unknown.
class TTestItem : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(int Count READ Count WRITE SetCount)
    Q_PROPERTY(qint64 Big READ Big WRITE SetBig)
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(TTestKind Kind READ Kind WRITE SetKind)
    Q_PROPERTY(TTestOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(double Ratio READ Ratio WRITE SetRatio)
    Q_PROPERTY(TFileName File READ File WRITE SetFile)
    Q_PROPERTY(TColor Color READ Color WRITE SetColor)
    Q_PROPERTY(QStringList Lines READ Lines WRITE SetLines)
public:
    enum TTestKind { tkAlpha, tkBeta, tkGamma };
    // Publishes the names to the meta-object, so a value can be converted to and from text such as
    // "tkBeta".
    Q_ENUM(TTestKind)
    enum TTestOption { toOne = 1, toTwo = 2, toFour = 4 };
    // The options are single bits and combine without overlap: toOne and toFour together are 5.
    Q_DECLARE_FLAGS(TTestOptions, TTestOption)
    Q_FLAG(TTestOptions)

    Q_INVOKABLE explicit TTestItem(QObject *AParent = nullptr) : TNotifyPropertyChanged(AParent) {}

    int Count() const { return FCount; }
    void SetCount(int AValue) { Set(FCount, AValue, "Count"); }
    qint64 Big() const { return FBig; }
    void SetBig(qint64 AValue) { Set(FBig, AValue, "Big"); }
    QString Name() const { return FName; }
    void SetName(const QString &AValue) { Set(FName, AValue, "Name"); }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue) { Set(FEnabled, AValue, "Enabled"); }
    TTestKind Kind() const { return FKind; }
    void SetKind(TTestKind AValue) { Set(FKind, AValue, "Kind"); }
    TTestOptions Options() const { return FOptions; }
    void SetOptions(TTestOptions AValue) { Set(FOptions, AValue, "Options"); }
    double Ratio() const { return FRatio; }
    void SetRatio(double AValue) { Set(FRatio, AValue, "Ratio"); }
    TFileName File() const { return FFile; }
    void SetFile(const TFileName &AValue) { Set(FFile, AValue, "File"); }
    TColor Color() const { return FColor; }
    void SetColor(const TColor &AValue) { Set(FColor, AValue, "Color"); }
    QStringList Lines() const { return FLines; }
    void SetLines(const QStringList &AValue) { Set(FLines, AValue, "Lines"); }

private:
    // Assigning an equal value does nothing, so setting Count to 5 twice notifies once. The field
    // is written before the notification, which lets a listener read the new value from the
    // getter. AName is passed on as text and is not checked by the compiler, so it has to be
    // spelled like the property. A NaN Ratio equals nothing, itself included, and therefore
    // notifies each time it is set.
    template <class V> void Set(V &AField, const V &AValue, const char *AName)
    {
        if (!(AField == AValue)) {
            AField = AValue;
            NotifyPropertyChanged(QString::fromLatin1(AName));
        }
    }

    int FCount = 0;
    qint64 FBig = 0;
    QString FName;
    bool FEnabled = false;
    TTestKind FKind = tkAlpha;
    // A default-constructed flags value has no option set.
    TTestOptions FOptions;
    double FRatio = 0;
    TFileName FFile;
    TColor FColor;
    QStringList FLines;
};

// Lets toOne | toTwo yield TTestOptions instead of a plain int. It has to follow the class, where
// the flags type is complete.
Q_DECLARE_OPERATORS_FOR_FLAGS(TTestItem::TTestOptions)

class TTestDerivedItem : public TTestItem {
    Q_OBJECT
    Q_PROPERTY(QString Extra READ Extra WRITE SetExtra)
public:
    Q_INVOKABLE explicit TTestDerivedItem(QObject *AParent = nullptr) : TTestItem(AParent) {}
    QString Extra() const { return FExtra; }
    // Stores without comparing or notifying, unlike the inherited setters.
    void SetExtra(const QString &AValue) { FExtra = AValue; }

private:
    QString FExtra;
};

// An unrelated class, for the item-class checks.
class TTestOther : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Note READ Note WRITE SetNote)
public:
    Q_INVOKABLE explicit TTestOther(QObject *AParent = nullptr) : QObject(AParent) {}
    QString Note() const { return FNote; }
    void SetNote(const QString &AValue) { FNote = AValue; }

private:
    QString FNote;
};

// moc does not support Q_OBJECT in class templates, so this concrete subclass gives the list a
// meta-object and a class name of its own.
class TTestItemList : public TKorrinObjectList<TTestItem> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTestItemList(QObject *AParent = nullptr) : TKorrinObjectList<TTestItem>(AParent) {}
};

// Owns a nested object and a list; refers to a peer it does not own.
class TTestHolder : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(TTestItem *Nested READ Nested)
    Q_PROPERTY(TTestItemList *Items READ Items)
    Q_PROPERTY(TTestItem *Peer READ Peer WRITE SetPeer)
    Q_PROPERTY(TTestItem *Spare READ Spare WRITE SetSpare)
public:
    // Passing this as parent makes both objects children, which QObject's destructor deletes; the
    // holder needs no destructor for them.
    Q_INVOKABLE explicit TTestHolder(QObject *AParent = nullptr)
        : TNotifyPropertyChanged(AParent), FNested(new TTestItem(this)), FItems(new TTestItemList(this))
    {
    }
    QString Title() const { return FTitle; }
    void SetTitle(const QString &AValue) { FTitle = AValue; }
    // Nested and Items have no WRITE accessor: their content is changed in place and the pointers
    // stay the same for the holder's lifetime.
    TTestItem *Nested() const { return FNested; }
    TTestItemList *Items() const { return FItems; }
    TTestItem *Peer() const { return FPeer; }
    // Leaves the peer's parent alone, so whoever owns the peer must keep it alive while it is
    // referred to here.
    void SetPeer(TTestItem *AValue) { FPeer = AValue; }
    // Owned when it is the holder's child, a reference otherwise.
    TTestItem *Spare() const { return FSpare; }
    // Does not take over the parent role. The caller chooses between ownership and reference by
    // the parent it gives the object.
    void SetSpare(TTestItem *AValue) { FSpare = AValue; }

private:
    QString FTitle;
    TTestItem *FNested;
    TTestItemList *FItems;
    TTestItem *FPeer = nullptr;
    TTestItem *FSpare = nullptr;
};

// Getters and setters that fail on demand.
class TTestFaulty : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(QString Bad READ Bad WRITE SetBad)
    Q_PROPERTY(TTestItem *Broken READ Broken WRITE SetBroken)
public:
    Q_INVOKABLE explicit TTestFaulty(QObject *AParent = nullptr) : QObject(AParent) {}
    QString Text() const { return FText; }
    void SetText(const QString &AValue) { FText = AValue; }
    QString Bad() const
    {
        // The flag is looked at on each call, so a test can fill the object first and make it fail
        // afterwards.
        if (FailReads) {
            throw ECustomException(QStringLiteral("read failed"));
        }
        return FBad;
    }
    void SetBad(const QString &AValue)
    {
        // Throws before the assignment, so a failed write leaves the former value in place.
        if (FailWrites) {
            throw ECustomException(QStringLiteral("write failed"));
        }
        FBad = AValue;
    }
    TTestItem *Broken() const
    {
        if (FailObjectReads) {
            throw ECustomException(QStringLiteral("read failed"));
        }
        // With the flag down the property reads as null whatever was set, because the setter
        // discards its argument.
        return nullptr;
    }
    void SetBroken(TTestItem *) {}

    // Plain members rather than properties, so code that walks the properties does not see the
    // switches.
    bool FailReads = false;
    bool FailObjectReads = false;
    bool FailWrites = false;

private:
    QString FText;
    QString FBad;
};

// A property no document can hold.
class TTestVariantHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant Anything READ Anything WRITE SetAnything)
public:
    Q_INVOKABLE explicit TTestVariantHolder(QObject *AParent = nullptr) : QObject(AParent) {}
    QVariant Anything() const { return FAnything; }
    void SetAnything(const QVariant &AValue) { FAnything = AValue; }

private:
    QVariant FAnything;
};

// No invokable constructor and never registered.
class TTestUnmakeable : public QObject {
    Q_OBJECT
public:
    // The int has no default, so the class cannot be constructed from a parent alone.
    explicit TTestUnmakeable(int, QObject *AParent = nullptr) : QObject(AParent) {}
};

// Registered with a creator that makes another class.
class TTestImpostor : public QObject {
    Q_OBJECT
public:
    // Its own constructor works; the mismatch lies in the creator given at registration.
    Q_INVOKABLE explicit TTestImpostor(QObject *AParent = nullptr) : QObject(AParent) {}
};

// Registers the classes above with the class registry and the property types.
void RegisterKernelTestClasses();
