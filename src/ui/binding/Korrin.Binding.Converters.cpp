// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Converters.Interfaces.h"

#include "ui/binding/Korrin.Binding.Exceptions.h"
#include "ui/binding/PropertyValues.h"

#include "system/Korrin.System.Rtti.h"
#include "system/TextFormat.h"

#include <vector>

namespace {

using Rtti::TPropertyKind;

// The one registry that registering, clearing and searching share. It is created on first use, so
// a converter can be registered at any point of start-up. It owns the converters.
std::vector<std::unique_ptr<TPropertyConverter>> &Converters()
{
    static std::vector<std::unique_ptr<TPropertyConverter>> converters;
    return converters;
}

// The kind tests below all rest on this one classification, so a property falls under one kind at
// a time.
TPropertyKind KindOf(const QMetaProperty &AProperty)
{
    return Rtti::PropertyKind(AProperty);
}

bool IsInteger(const QMetaProperty &AProperty)
{
    return KindOf(AProperty) == TPropertyKind::pkInteger;
}

// Booleans are enumerations of two values here, as in the stored forms.
bool IsEnumeration(const QMetaProperty &AProperty)
{
    return KindOf(AProperty) == TPropertyKind::pkEnumeration || KindOf(AProperty) == TPropertyKind::pkBoolean;
}

bool IsSet(const QMetaProperty &AProperty)
{
    return KindOf(AProperty) == TPropertyKind::pkSet;
}

bool IsClass(const QMetaProperty &AProperty)
{
    return KindOf(AProperty) == TPropertyKind::pkObject;
}

bool IsStrings(const QMetaProperty &AProperty)
{
    return KindOf(AProperty) == TPropertyKind::pkStringList;
}

bool IsString(const QMetaProperty &AProperty)
{
    return KindOf(AProperty) == TPropertyKind::pkString;
}

// Cuts blanks, tabs, line breaks and other control characters, everything up to U+0020, from the
// end of the whole text. Blanks at the end of an inner line stay: "a \nb \n" becomes "a \nb".
QString TrimRight(QString AText)
{
    while (!AText.isEmpty() && AText.back().unicode() <= u' ') {
        AText.chop(1);
    }
    return AText;
}

// Takes off one line break at most, so "a\n\n" becomes "a\n" and an intended empty last line
// survives. The two-character break is tested first; otherwise "a\r\n" would keep its "\r".
QString WithoutLastLineBreak(QString AText)
{
    if (AText.endsWith(QLatin1String("\r\n"))) {
        AText.chop(2);
    } else if (AText.endsWith(QLatin1Char('\n')) || AText.endsWith(QLatin1Char('\r'))) {
        AText.chop(1);
    }
    return AText;
}

QStringList ListOf(const QObject *AObj, const QMetaProperty &AProperty)
{
    return AProperty.read(AObj).toStringList();
}

// Wraps nil as well, as a valid variant of type QObject * that holds a null pointer, so a target
// can be cleared through the same write.
QVariant ObjectValue(QObject *AObj)
{
    return QVariant::fromValue(AObj);
}

} // namespace

// The base class accepts any pair. That makes it the fallback, provided it is registered before
// the others, because the search starts at the end of the list.
bool TPropertyConverter::Handles(const QMetaProperty &, const QMetaProperty &) const
{
    return true;
}

void TPropertyConverter::UpdateProperty(QObject *ASource, const QMetaProperty &ASourceProperty, QObject *ATarget,
                                        const QMetaProperty &ATargetProperty) const
{
    // Two object properties are handled apart from the loosely typed path, since a reference has
    // to be written as an object. If only one side is an object, the pair takes the general path
    // below.
    if (IsClass(ATargetProperty) && IsClass(ASourceProperty)) {
        QObject *source = Rtti::ReadObject(ASourceProperty, ASource);
        QObject *target = Rtti::ReadObject(ATargetProperty, ATarget);
        // SameObjectProperties decides here, whereas TPropertyConverterObject compares nothing but
        // the two addresses.
        if (!SameObjectProperties(source, target)) {
            PropertyValues::SetPropValue(ATarget, ATargetProperty, ObjectValue(source));
        }
        return;
    }
    PropertyValues::AssignIfDifferent(ATarget, ATargetProperty, PropertyValues::GetPropValue(ASource, ASourceProperty));
}

// Handles is virtual, so the test is that of the actual converter, even when the call comes from
// an inherited UpdateProperty. For the base class itself it cannot throw.
void TPropertyConverter::CheckTypes(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const
{
    if (!Handles(ASourceType, ATargetType)) {
        throw EBindingException(TextFormat::Format(
            QStringLiteral("Unhandled conversion from %s to %s"),
            {QString::fromLatin1(ASourceType.typeName()), QString::fromLatin1(ATargetType.typeName())}));
    }
}

bool TPropertyConverterEnumToOrdinal::Handles(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const
{
    return IsEnumeration(ASourceType) && IsInteger(ATargetType);
}

// Also serves the converters derived from this one for integers to enumerations and for sets in
// both directions: each only overrides Handles, and CheckTypes then applies its rule. The value
// travels as a plain 64-bit number, so a set with bits 0 and 2 arrives as 5.
void TPropertyConverterEnumToOrdinal::UpdateProperty(QObject *ASource, const QMetaProperty &ASourceProperty,
                                                     QObject *ATarget, const QMetaProperty &ATargetProperty) const
{
    CheckTypes(ASourceProperty, ATargetProperty);
    const QVariant source = ASourceProperty.read(ASource);
    // A Boolean becomes 0 or 1; anything else is read as a number, and a value that Qt cannot
    // convert gives 0.
    const qint64 ordinal = source.metaType().id() == QMetaType::Bool ? (source.toBool() ? 1 : 0) : source.toLongLong();
    PropertyValues::AssignIfDifferent(ATarget, ATargetProperty, QVariant(ordinal));
}

// Only the accepted pair differs from the parent class; the copying is inherited, with the integer
// now on the source side.
bool TPropertyConverterOrdinalToEnum::Handles(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const
{
    return IsInteger(ASourceType) && IsEnumeration(ATargetType);
}

bool TPropertyConverterSetToInteger::Handles(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const
{
    return IsSet(ASourceType) && IsInteger(ATargetType);
}

bool TPropertyConverterIntegerToSet::Handles(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const
{
    return IsInteger(ASourceType) && IsSet(ATargetType);
}

bool TPropertyConverterObject::Handles(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const
{
    return IsClass(ASourceType) && IsClass(ATargetType);
}

void TPropertyConverterObject::UpdateProperty(QObject *ASource, const QMetaProperty &ASourceProperty, QObject *ATarget,
                                              const QMetaProperty &ATargetProperty) const
{
    CheckTypes(ASourceProperty, ATargetProperty);
    QObject *source = Rtti::ReadObject(ASourceProperty, ASource);
    // Identity alone counts: two distinct objects with equal contents still lead to a write. A nil
    // source clears a target that holds an object.
    if (source != Rtti::ReadObject(ATargetProperty, ATarget)) {
        PropertyValues::SetPropValue(ATarget, ATargetProperty, ObjectValue(source));
    }
}

bool TPropertyConverterStrings::Handles(const QMetaProperty &ASourceType, const QMetaProperty &ATargetType) const
{
    return IsStrings(ASourceType) && IsStrings(ATargetType);
}

void TPropertyConverterStrings::UpdateProperty(QObject *ASource, const QMetaProperty &ASourceProperty, QObject *ATarget,
                                               const QMetaProperty &ATargetProperty) const
{
    CheckTypes(ASourceProperty, ATargetProperty);
    const QStringList source = ListOf(ASource, ASourceProperty);
    // The lists are compared as whole texts with their ends trimmed, so extra empty lines at the
    // end of either list cause no write. Once a real difference is found, the source list is
    // written untrimmed.
    if (TrimRight(PropertyValues::ListToText(source)) !=
        TrimRight(PropertyValues::ListToText(ListOf(ATarget, ATargetProperty)))) {
        PropertyValues::SetPropValue(ATarget, ATargetProperty, source);
    }
}

bool TPropertyConverterStringsToString::Handles(const QMetaProperty &ASourceType,
                                                const QMetaProperty &ATargetType) const
{
    return IsStrings(ASourceType) && IsString(ATargetType);
}

void TPropertyConverterStringsToString::UpdateProperty(QObject *ASource, const QMetaProperty &ASourceProperty,
                                                       QObject *ATarget, const QMetaProperty &ATargetProperty) const
{
    CheckTypes(ASourceProperty, ATargetProperty);
    // Without this cut the string would end in the break that closes the last line, and a string
    // bound back to the list would not match it.
    const QString text = WithoutLastLineBreak(PropertyValues::ListToText(ListOf(ASource, ASourceProperty)));
    PropertyValues::AssignIfDifferent(ATarget, ATargetProperty, text);
}

bool TPropertyConverterStringToStrings::Handles(const QMetaProperty &ASourceType,
                                                const QMetaProperty &ATargetType) const
{
    return IsString(ASourceType) && IsStrings(ATargetType);
}

void TPropertyConverterStringToStrings::UpdateProperty(QObject *ASource, const QMetaProperty &ASourceProperty,
                                                       QObject *ATarget, const QMetaProperty &ATargetProperty) const
{
    CheckTypes(ASourceProperty, ATargetProperty);
    const QString text = PropertyValues::ValueToText(ASourceProperty.read(ASource));
    // The target list is first brought to the form TPropertyConverterStringsToString writes. A
    // string that came from this very list therefore compares equal, and a two-way binding comes
    // to rest here.
    if (text != WithoutLastLineBreak(PropertyValues::ListToText(ListOf(ATarget, ATargetProperty)))) {
        PropertyValues::SetPropValue(ATarget, ATargetProperty, PropertyValues::TextToList(text));
    }
}

void RegisterPropertyConverter(std::unique_ptr<TPropertyConverter> AConverter)
{
    // The end of the list is the place asked first, so a special converter has to be registered
    // after the general one it should override.
    Converters().push_back(std::move(AConverter));
}

void ClearPropertyConverters()
{
    // Destroys the converters, so a pointer obtained from FindPropertyConverter must not be used
    // after this.
    Converters().clear();
}

void RegisterStandardPropertyConverters()
{
    // Starting from an empty list keeps a second call from registering everything twice; it also
    // drops converters that were added by hand.
    ClearPropertyConverters();
    // Must stay first. It accepts every pair, so any converter registered before it would never be
    // asked.
    RegisterPropertyConverter<TPropertyConverter>();
    // The converters from here to the string ones accept pairs of kinds that do not overlap, so
    // their order among themselves does not matter.
    RegisterPropertyConverter<TPropertyConverterEnumToOrdinal>();
    RegisterPropertyConverter<TPropertyConverterOrdinalToEnum>();
    RegisterPropertyConverter<TPropertyConverterSetToInteger>();
    RegisterPropertyConverter<TPropertyConverterIntegerToSet>();
    RegisterPropertyConverter<TPropertyConverterObject>();
    RegisterPropertyConverter<TPropertyConverterStrings>();
    RegisterPropertyConverter<TPropertyConverterStringsToString>();
    RegisterPropertyConverter<TPropertyConverterStringToStrings>();
    RegisterPropertyConverter<TPropertyConverterInterface>();
}

// Walks from the newest converter to the oldest. With the standard set, Boolean to integer is
// refused by the later ones until TPropertyConverterEnumToOrdinal takes it, while integer to
// string falls through to the base class. The registry keeps ownership; adding converters leaves
// the returned pointer valid, clearing does not.
const TPropertyConverter *PropertyConverters::FindPropertyConverter(const QMetaProperty &ASourceType,
                                                                    const QMetaProperty &ATargetType)
{
    const auto &converters = Converters();
    for (auto it = converters.rbegin(); it != converters.rend(); ++it) {
        if ((*it)->Handles(ASourceType, ATargetType)) {
            return it->get();
        }
    }
    return nullptr;
}
