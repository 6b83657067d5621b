// SPDX-License-Identifier: GPL-3.0-or-later
// Value semantics for model objects through their published properties (the
// meta-object's Q_PROPERTYs after QObject's own, base class first): make an
// object of a class known only at run time, copy, clone, compare and diff.
// The schema editors build change scripts from the changed properties; object
// lists clone their items; the JSON reader creates objects. Main thread.
#pragma once

#include "system/Korrin.System.Exceptions.h"

#include <QMetaProperty>
#include <QMetaType>
#include <QObject>
#include <QStringList>

#include <memory>

// The class of an object is not the one expected.
class EInvalidCast : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "EInvalidCast"; }
};

// An object's own answer to "are you the same as that one", taking the place
// of the property-by-property comparison.
class IComparableObject {
public:
    virtual ~IComparableObject() = default;
    virtual bool SameAs(const QObject *AOther) const = 0;
};

// Compares one property of two objects of one class. The base compares by
// value, and object properties with SameObjectProperties; a descendant takes
// over one property type (the schema model's identifiers).
class TPropertyComparer {
public:
    virtual ~TPropertyComparer() = default;
    // The property type served; invalid for the base.
    virtual QMetaType GetTypeInfo() const { return {}; }
    virtual bool SameProperty(const QObject *ASource, const QObject *ATarget, const QString &APropertyName) const;

    // Raises "Property comparer already registered" for a second comparer of one type.
    static void RegisterComparer(std::unique_ptr<TPropertyComparer> AComparer);
    static void UnregisterComparer(QMetaType AType);
    // The comparer registered for the type, else the base comparer.
    static const TPropertyComparer &GetComparer(QMetaType AType);
};

// A new object of the class: its registered creator, else an invokable
// constructor taking nothing or only a parent. Raises "Constructor not found
// for class " + the class name.
std::unique_ptr<QObject> CreateObjectOfClass(const QMetaObject *AClass);

// Copies every published property of ASource's class into ATarget, which must
// be of that class or derived from it ("Cannot copy %s to %s"). Values are
// copied; an object property that ASource owns (its QObject child) is copied
// deeply into ATarget's own one, or into a clone that ATarget then owns; any
// other object property is a reference and passed to the setter as it is.
// Finally ATarget's ICopyProperties gets ASource (lists copy their items).
// A failure is raised as "Can not copy property " + class + "." + name.
void CopyObjectProperties(const QObject *ASource, QObject *ATarget);

// A new object of AObj's class with AObj's properties copied (deeply for what
// AObj owns). Raises "Error creating class: expected %s actual %s" when the
// created object is of another class. Nil for nil.
std::unique_ptr<QObject> CloneObject(const QObject *AObj);

template <class T> std::unique_ptr<T> CloneObject(const T *AObj)
{
    return std::unique_ptr<T>(static_cast<T *>(CloneObject(static_cast<const QObject *>(AObj)).release()));
}

// The type of AObj's published property, or an invalid type when there is none.
QMetaType GetPropertyTypeInfo(const QObject *AObj, const QString &AName);

// True for the same object (two nils included); false for one nil or two
// classes; otherwise AObj's IComparableObject, or every published property
// through its comparer, and object lists item by item.
bool SameObjectProperties(const QObject *A, const QObject *B);

// Adds the names of the published properties in which A and B differ, in
// property order; "ClassType" alone when their classes differ; nothing for
// the same object or a nil. List items are not compared here.
void GetChangedProperties(const QObject *A, const QObject *B, QStringList &AList);

namespace Rtti {

// How a published property is copied, compared and written to JSON.
enum class TPropertyKind {
    pkInteger,
    pkInt64,
    pkString,
    pkBoolean,
    pkEnumeration,
    pkFloat,
    pkSet,
    pkObject,
    pkStringList,
    pkVariant,
    pkOther
};

TPropertyKind PropertyKind(const QMetaProperty &AProperty);
// The kind's name as error texts print it.
QString KindName(const QMetaProperty &AProperty);

// The published properties of a class, base class first, QObject's own left out.
QList<QMetaProperty> PublishedProperties(const QMetaObject *AClass);

// Whether the property takes part in copy and comparison: readable, and either
// writable or holding an object that its owner owns.
bool IsCopied(const QMetaProperty &AProperty, const QObject *AOwner);

// The object a property holds (nil when none).
QObject *ReadObject(const QMetaProperty &AProperty, const QObject *AOwner);
// Writes an object (or nil) to an object property; false when the setter refused.
bool WriteObject(const QMetaProperty &AProperty, QObject *AOwner, QObject *AValue);

// A whole number as a value of an integer property type (TColor included);
// raises ERangeError when it does not fit the type.
QVariant IntegerOfType(QMetaType AType, qint64 AValue);

} // namespace Rtti
