// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.Rtti.h"

#include "system/ClassRegistry.h"
#include "system/Korrin.System.Cloneable.h"
#include "system/Korrin.System.ObjectList.h"
#include "system/PropertyTypes.h"
#include "system/TextFormat.h"

#include <QMetaObject>

#include <limits>
#include <vector>

namespace {

// Copies, clones and compares QObjects by walking the properties that their meta-objects list.
// CloneObject makes a new object through CreateObjectOfClass and fills it with
// CopyObjectProperties, which comes back to CloneObject for owned sub-objects.
// SameObjectProperties and GetChangedProperties share CompareProperties, which picks a comparer by
// property type; the base comparer recurses into SameObjectProperties for object properties.
// Copying and the base comparison use the same IsCopied filter, so a property that is not copied
// is not reported as different either. The changing state kept between calls is the comparer list,
// which has no lock.
std::vector<std::unique_ptr<TPropertyComparer>> &Comparers()
{
    // Built on first use, so a comparer can be registered during static initialization of another
    // unit.
    static std::vector<std::unique_ptr<TPropertyComparer>> comparers;
    return comparers;
}

QString ClassNameOf(const QObject *AObj)
{
    return QString::fromLatin1(AObj->metaObject()->className());
}

// Re-raises the failure of one property with the object and property named,
// keeping the first failure's text as a data field.
[[noreturn]] void RaisePropertyError(const QString &APrefix, const QObject *AObj, const QMetaProperty &AProperty)
{
    QString inner;
    try {
        // Rethrows the exception being handled to get at its text, so this function may only be
        // called from inside a catch block; elsewhere the bare throw ends the program.
        throw;
    } catch (const std::exception &e) {
        inner = QString::fromUtf8(e.what());
    } catch (...) {
        inner = QStringLiteral("unknown error");
    }
    ECustomException error(APrefix + ClassNameOf(AObj) + QLatin1Char('.') + QString::fromLatin1(AProperty.name()));
    // With nested objects each level wraps the one below: the message names the outer property and
    // this field holds the text of the inner error.
    error.SetParam(QStringLiteral("InnerException"), inner);
    throw error;
}

// Ownership here means the direct QObject parent, so a nil child, or one parented elsewhere,
// counts as a mere reference.
bool IsOwnedBy(const QObject *AChild, const QObject *AOwner)
{
    return AChild != nullptr && AChild->parent() == AOwner;
}

void CopyObjectProperty(const QMetaProperty &AProperty, const QObject *ASource, QObject *ATarget)
{
    QObject *source = Rtti::ReadObject(AProperty, ASource);
    if (IsOwnedBy(source, ASource)) {
        QObject *target = Rtti::ReadObject(AProperty, ATarget);
        // Copying in place keeps the target's sub-object alive, so pointers to it stay valid. This
        // needs exactly the same class; otherwise a writable property gets a clone instead.
        if (IsOwnedBy(target, ATarget) && target->metaObject() == source->metaObject()) {
            CopyObjectProperties(source, target);
        } else if (AProperty.isWritable()) {
            // The target gets a copy of its own; nothing ends up owned twice.
            QObject *copy = CloneObject(source).release();
            // Parented before it is written, so IsOwnedBy holds from then on and a later copy can
            // fill this object in place.
            copy->setParent(ATarget);
            Rtti::WriteObject(AProperty, ATarget, copy);
        }
    } else if (AProperty.isWritable()) {
        // A nil source also arrives here, because IsOwnedBy is false for nil, and the target's
        // setter then receives nil.
        if (!Rtti::WriteObject(AProperty, ATarget, source)) {
            throw ECustomException(QStringLiteral("Unsupported property type: ") +
                                   QString::fromLatin1(AProperty.name()));
        }
    }
}

} // namespace

bool TPropertyComparer::SameProperty(const QObject *ASource, const QObject *ATarget, const QString &APropertyName) const
{
    const QMetaObject *meta = ASource->metaObject();
    // The property is looked up in ASource's class and then read from both objects, so both must
    // be of that class; CompareProperties' callers check this first.
    const int index = meta->indexOfProperty(APropertyName.toLatin1().constData());
    if (index < 0) {
        throw ECustomException(QStringLiteral("Unsupported property type"));
    }
    const QMetaProperty property = meta->property(index);
    // A read-only plain value counts as the same whatever it holds, since copying could not carry
    // it over.
    if (!Rtti::IsCopied(property, ASource)) {
        return true;
    }
    switch (Rtti::PropertyKind(property)) {
    case Rtti::TPropertyKind::pkObject:
        // References are compared by content too, not by address: two distinct objects with equal
        // properties are the same here.
        return SameObjectProperties(Rtti::ReadObject(property, ASource), Rtti::ReadObject(property, ATarget));
    case Rtti::TPropertyKind::pkOther:
        // Events and other value types compare by their own equality (an event: the
        // same code on the same object); a type without one cannot be compared.
        if (!property.metaType().isEqualityComparable()) {
            throw ECustomException(QStringLiteral("Unsupported property type"));
        }
        break;
    default:
        break;
    }
    return property.read(ASource) == property.read(ATarget);
}

void TPropertyComparer::RegisterComparer(std::unique_ptr<TPropertyComparer> AComparer)
{
    // Checked before the append, so a refused duplicate leaves the list as it was and GetComparer
    // finds at most one match per type.
    for (const auto &comparer : Comparers()) {
        if (comparer->GetTypeInfo() == AComparer->GetTypeInfo()) {
            throw ECustomException(QStringLiteral("Property comparer already registered"));
        }
    }
    Comparers().push_back(std::move(AComparer));
}

// Destroys the comparer, so a reference obtained earlier from GetComparer must no longer be used.
// A type without a comparer is ignored.
void TPropertyComparer::UnregisterComparer(QMetaType AType)
{
    std::erase_if(Comparers(), [AType](const auto &AComparer) { return AComparer->GetTypeInfo() == AType; });
}

const TPropertyComparer &TPropertyComparer::GetComparer(QMetaType AType)
{
    static const TPropertyComparer base;
    for (const auto &comparer : Comparers()) {
        if (comparer->GetTypeInfo() == AType) {
            // The list holds pointers, so this reference survives later registrations and ends
            // only when the comparer is unregistered.
            return *comparer;
        }
    }
    return base;
}

std::unique_ptr<QObject> CreateObjectOfClass(const QMetaObject *AClass)
{
    if (ClassRegistry::TCreateFunction create = ClassRegistry::FindCreator(AClass)) {
        return create();
    }
    std::unique_ptr<QObject> made(AClass->newInstance());
    if (!made) {
        // newInstance answers nil when no invokable constructor fits, hence the second try. The
        // nil parent leaves the unique_ptr as the sole owner.
        made.reset(AClass->newInstance(Q_ARG(QObject *, nullptr)));
    }
    if (!made) {
        throw ECustomException(QStringLiteral("Constructor not found for class ") +
                               QString::fromLatin1(AClass->className()));
    }
    return made;
}

void CopyObjectProperties(const QObject *ASource, QObject *ATarget)
{
    // The target may be of a derived class but not the reverse. Properties that only the derived
    // class adds are left untouched, because the loop walks the source's class.
    if (!ATarget->metaObject()->inherits(ASource->metaObject())) {
        throw ECustomException(
            TextFormat::Format(QStringLiteral("Cannot copy %s to %s"), {ClassNameOf(ASource), ClassNameOf(ATarget)}));
    }
    for (const QMetaProperty &property : Rtti::PublishedProperties(ASource->metaObject())) {
        if (!Rtti::IsCopied(property, ASource)) {
            continue;
        }
        // There is no rollback: when a property fails, those before it in the list have already
        // been changed in the target.
        try {
            if (Rtti::PropertyKind(property) == Rtti::TPropertyKind::pkObject) {
                CopyObjectProperty(property, ASource, ATarget);
            } else if (!property.write(ATarget, property.read(ASource))) {
                throw ECustomException(QStringLiteral("Unsupported property type: ") +
                                       QString::fromLatin1(property.name()));
            }
        } catch (...) {
            RaisePropertyError(QStringLiteral("Can not copy property "), ASource, property);
        }
    }
    // Runs after the properties and outside the try, so its errors pass through without a property
    // name.
    if (auto *copier = dynamic_cast<ICopyProperties *>(ATarget)) {
        copier->CopyProperties(ASource);
    }
}

std::unique_ptr<QObject> CloneObject(const QObject *AObj)
{
    if (AObj == nullptr) {
        return nullptr;
    }
    std::unique_ptr<QObject> made = CreateObjectOfClass(AObj->metaObject());
    // A registered creator may hand out another class, so the exact class is checked before
    // anything is copied.
    if (made->metaObject() != AObj->metaObject()) {
        throw ECustomException(TextFormat::Format(QStringLiteral("Error creating class: expected %s actual %s"),
                                                  {ClassNameOf(AObj), ClassNameOf(made.get())}));
    }
    // If this throws, the unique_ptr frees the half-filled clone.
    CopyObjectProperties(AObj, made.get());
    return made;
}

QMetaType GetPropertyTypeInfo(const QObject *AObj, const QString &AName)
{
    if (AObj == nullptr) {
        return {};
    }
    // The match is case-sensitive, and QObject's own objectName yields an invalid type because
    // PublishedProperties leaves it out.
    for (const QMetaProperty &property : Rtti::PublishedProperties(AObj->metaObject())) {
        if (QLatin1String(property.name()) == AName) {
            return property.metaType();
        }
    }
    return {};
}

namespace {

// Calls AOnDifferent with each published property that differs; stops when it answers false.
template <class F> void CompareProperties(const QObject *A, const QObject *B, F AOnDifferent)
{
    for (const QMetaProperty &property : Rtti::PublishedProperties(A->metaObject())) {
        bool same;
        // Only the comparison is guarded, so an exception from AOnDifferent keeps its own text.
        try {
            same = TPropertyComparer::GetComparer(property.metaType())
                       .SameProperty(A, B, QString::fromLatin1(property.name()));
        } catch (...) {
            RaisePropertyError(QStringLiteral("Can not compare property "), A, property);
        }
        if (!same && !AOnDifferent(property)) {
            return;
        }
    }
}

} // namespace

bool SameObjectProperties(const QObject *A, const QObject *B)
{
    if (A == B) {
        return true;
    }
    if (A == nullptr || B == nullptr || A->metaObject() != B->metaObject()) {
        return false;
    }
    // Only A is asked, and its answer is final: neither properties nor list items are looked at
    // afterwards.
    if (const auto *comparable = dynamic_cast<const IComparableObject *>(A)) {
        return comparable->SameAs(B);
    }
    bool same = true;
    // The assignment is also the return value, so false stops the walk at the first difference.
    CompareProperties(A, B, [&same](const QMetaProperty &) { return same = false; });
    if (!same) {
        return false;
    }
    const auto *listA = dynamic_cast<const IObjectList *>(A);
    const auto *listB = dynamic_cast<const IObjectList *>(B);
    if (listA != nullptr && listB != nullptr) {
        if (listA->Count() != listB->Count()) {
            return false;
        }
        for (int i = 0; i < listA->Count(); ++i) {
            // Items are paired by position, so the same items in another order make the lists
            // differ.
            if (!SameObjectProperties(listA->Item(i), listB->Item(i))) {
                return false;
            }
        }
    }
    return true;
}

void GetChangedProperties(const QObject *A, const QObject *B, QStringList &AList)
{
    if (A == B || A == nullptr || B == nullptr) {
        return;
    }
    if (A->metaObject() != B->metaObject()) {
        AList.append(QStringLiteral("ClassType"));
        return;
    }
    // Names are appended to what AList already holds. A's own IComparableObject is not consulted,
    // so this can name differences between objects that SameObjectProperties calls the same.
    CompareProperties(A, B, [&AList](const QMetaProperty &AProperty) {
        AList.append(QString::fromLatin1(AProperty.name()));
        return true;
    });
}

namespace Rtti {

TPropertyKind PropertyKind(const QMetaProperty &AProperty)
{
    // Must come before the enumeration test, since a flag type also answers true to isEnumType.
    if (AProperty.isFlagType()) {
        return TPropertyKind::pkSet;
    }
    if (AProperty.isEnumType()) {
        return TPropertyKind::pkEnumeration;
    }
    const QMetaType type = AProperty.metaType();
    if (type.flags().testFlag(QMetaType::PointerToQObject)) {
        return TPropertyKind::pkObject;
    }
    if (PropertyTypes::IsStringType(type)) {
        return TPropertyKind::pkString;
    }
    // TColor has no built-in type id to use as a case label, so it is tested ahead of the switch.
    if (type == QMetaType::fromType<TColor>()) {
        return TPropertyKind::pkInteger;
    }
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return TPropertyKind::pkInteger;
    // The width of long depends on the platform, so it is always treated as the 64-bit kind.
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return TPropertyKind::pkInt64;
    case QMetaType::Bool:
        return TPropertyKind::pkBoolean;
    case QMetaType::Double:
    case QMetaType::Float:
        return TPropertyKind::pkFloat;
    case QMetaType::QString:
    case QMetaType::QChar:
    case QMetaType::Char:
        return TPropertyKind::pkString;
    case QMetaType::QStringList:
        return TPropertyKind::pkStringList;
    case QMetaType::QVariant:
        return TPropertyKind::pkVariant;
    default:
        return TPropertyKind::pkOther;
    }
}

QString KindName(const QMetaProperty &AProperty)
{
    if (PropertyKind(AProperty) == TPropertyKind::pkVariant) {
        return QStringLiteral("tkVariant");
    }
    return QString::fromLatin1(AProperty.metaType().name());
}

QList<QMetaProperty> PublishedProperties(const QMetaObject *AClass)
{
    QList<QMetaProperty> properties;
    // Meta-object indexes include inherited properties, base class first. QObject has one,
    // objectName, so a direct subclass with two of its own has a count of 3 and yields indexes 1
    // and 2.
    for (int i = QObject::staticMetaObject.propertyCount(); i < AClass->propertyCount(); ++i) {
        properties.append(AClass->property(i));
    }
    return properties;
}

bool IsCopied(const QMetaProperty &AProperty, const QObject *AOwner)
{
    if (!AProperty.isReadable()) {
        return false;
    }
    if (AProperty.isWritable()) {
        return true;
    }
    // For a read-only property the answer depends on the instance: an owned sub-object can still
    // be filled in place, while nil or a foreign object cannot be replaced.
    return PropertyKind(AProperty) == TPropertyKind::pkObject && IsOwnedBy(ReadObject(AProperty, AOwner), AOwner);
}

QObject *ReadObject(const QMetaProperty &AProperty, const QObject *AOwner)
{
    return AProperty.read(AOwner).value<QObject *>();
}

// The variant is built with the property's exact pointer type from the address of AValue. The
// object's class is not checked, so AValue must be nil or an instance of the property's class.
bool WriteObject(const QMetaProperty &AProperty, QObject *AOwner, QObject *AValue)
{
    // Object properties are QObject pointers; QObject comes first in every such class.
    return AProperty.write(AOwner, QVariant(AProperty.metaType(), &AValue));
}

QVariant IntegerOfType(QMetaType AType, qint64 AValue)
{
    auto checked = [AValue](qint64 AMin, qint64 AMax) {
        // Both bounds are inclusive: for UChar 255 passes and 256 raises ERangeError.
        if (AValue < AMin || AValue > AMax) {
            throw ERangeError();
        }
    };
    if (AType == QMetaType::fromType<TColor>()) {
        checked(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
        return QVariant::fromValue(TColor{qint32(AValue)});
    }
    switch (AType.id()) {
    case QMetaType::Int:
        checked(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
        break;
    case QMetaType::UInt:
        checked(0, std::numeric_limits<quint32>::max());
        break;
    case QMetaType::Short:
        checked(std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
        break;
    case QMetaType::UShort:
        checked(0, std::numeric_limits<quint16>::max());
        break;
    case QMetaType::SChar:
    case QMetaType::Char:
        checked(std::numeric_limits<qint8>::min(), std::numeric_limits<qint8>::max());
        break;
    case QMetaType::UChar:
        checked(0, std::numeric_limits<quint8>::max());
        break;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // The upper bound cannot be exceeded by a qint64, so only negative numbers are refused.
        checked(0, std::numeric_limits<qint64>::max());
        break;
    default:
        break;
    }
    QVariant value(AValue);
    // The value starts as a 64-bit integer; converting it gives the caller a variant of the
    // property's own type.
    value.convert(AType);
    return value;
}

} // namespace Rtti
