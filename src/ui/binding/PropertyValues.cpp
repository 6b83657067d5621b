// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/binding/PropertyValues.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Rtti.h"
#include "system/NumberFormat.h"
#include "system/PropertyTypes.h"
#include "system/TextFormat.h"

#include <QMetaEnum>
#include <QObject>

#include <cmath>
#include <limits>

namespace {

using Rtti::TPropertyKind;

// Moves property values through QVariant: it reads them with enumerations and sets turned into
// names, converts an incoming value to the exact type of the property, writes it, and renders
// values as text. ConvertToProperty is the hub. It picks a helper by property kind, and the number
// helpers hand what they do not treat themselves to IntegerOf, which ends in CannotConvert.
// SetPropValue and AssignIfDifferent convert before they touch the object, so a failed conversion
// throws with the property unchanged. No state is kept between calls.
QString TypeName(QMetaType AType)
{
    return AType.isValid() ? QString::fromLatin1(AType.name()) : QStringLiteral("Empty");
}

// Being noreturn, this can end a value-returning function or a switch case without a return or
// break after it; the string-list case of ConvertToProperty relies on that.
[[noreturn]] void CannotConvert(const QVariant &AValue, const QMetaProperty &AProperty)
{
    throw EConvertError(TextFormat::Format(QStringLiteral("Could not convert variant of type (%s) into type (%s)"),
                                           {TypeName(AValue.metaType()), TypeName(AProperty.metaType())}));
}

bool IsText(const QVariant &AValue)
{
    const QMetaType type = AValue.metaType();
    return type.id() == QMetaType::QString || type.id() == QMetaType::QChar || type.id() == QMetaType::QByteArray ||
           PropertyTypes::IsStringType(type);
}

// Bool is left out because callers treat it before they ask. Enumerations and TColor count as
// whole numbers here, so IntegerOf accepts them and ValueToText prints them as numbers.
bool IsWholeNumber(const QVariant &AValue)
{
    switch (AValue.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return AValue.metaType().flags().testFlag(QMetaType::IsEnumeration) ||
               AValue.metaType() == QMetaType::fromType<TColor>();
    }
}

bool IsFloat(const QVariant &AValue)
{
    return AValue.metaType().id() == QMetaType::Double || AValue.metaType().id() == QMetaType::Float;
}

qint64 WholeNumberOf(const QVariant &AValue)
{
    if (AValue.metaType() == QMetaType::fromType<TColor>()) {
        return AValue.value<TColor>().Value;
    }
    // Unsigned 64-bit values are checked before the cast: 9223372036854775808 would otherwise turn
    // into a negative number. ULong is included because it is 64 bits wide on some platforms.
    if (AValue.metaType().id() == QMetaType::ULongLong || AValue.metaType().id() == QMetaType::ULong) {
        const quint64 value = AValue.toULongLong();
        if (value > quint64(std::numeric_limits<qint64>::max())) {
            throw ERangeError();
        }
        return qint64(value);
    }
    return AValue.toLongLong();
}

// The value as a whole number, from any of the kinds a number can come in.
qint64 IntegerOf(const QVariant &AValue, const QMetaProperty &AProperty)
{
    if (IsText(AValue)) {
        const QString text = PropertyTypes::ToText(AValue);
        std::int64_t value = 0;
        if (!NumberFormat::TryStrToInt64(text, value)) {
            throw EConvertError(TextFormat::Format(QStringLiteral("'%s' is not a valid integer value"), {text}));
        }
        return value;
    }
    if (AValue.metaType().id() == QMetaType::Bool) {
        return AValue.toBool() ? 1 : 0;
    }
    if (IsFloat(AValue)) {
        // Rounds rather than truncates; in the default rounding mode halves go to the even
        // neighbour, so 2.5 gives 2 and 3.5 gives 4.
        const double value = std::nearbyint(AValue.toDouble());
        // The bound is 2^63, which a double holds exactly, while the largest qint64 (2^63 - 1) has
        // no exact double. Hence the upper test is >= and the lower one is <, as -2^63 itself
        // still fits. NaN and the infinities must be stopped here because casting them to an
        // integer is undefined.
        if (!std::isfinite(value) || value < -9.2233720368547758e18 || value >= 9.2233720368547758e18) {
            throw ERangeError();
        }
        return qint64(value);
    }
    if (IsWholeNumber(AValue)) {
        return WholeNumberOf(AValue);
    }
    CannotConvert(AValue, AProperty);
}

// Looks a single name up and returns its value, not its index. Keys are tried in declaration order
// and surrounding blanks are ignored, so " b" from a list like "a, b" is found. An unknown name
// raises instead of giving a default.
int EnumKey(const QMetaEnum &AEnum, const QString &AName)
{
    const QByteArray wanted = AName.trimmed().toLatin1();
    for (int i = 0; i < AEnum.keyCount(); ++i) {
        if (qstricmp(AEnum.key(i), wanted.constData()) == 0) {
            return AEnum.value(i);
        }
    }
    throw EConvertError(QStringLiteral("Invalid property element: ") + AName.trimmed());
}

// The int behind an enumeration or set. Numbers skip the name lookup, so a value without a name
// still passes through; text is looked up by name, as one name for an enumeration or as a list
// when ASet is true.
int OrdinalOf(const QVariant &AValue, const QMetaProperty &AProperty, bool ASet)
{
    if (!IsText(AValue)) {
        const qint64 value = IntegerOf(AValue, AProperty);
        // The upper limit is that of uint, so a set using bit 31 can arrive as a positive number.
        // The cast then keeps the same 32 bits: 4294967295 becomes -1.
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<uint>::max()) {
            throw ERangeError();
        }
        return int(value);
    }
    QString text = PropertyTypes::ToText(AValue).trimmed();
    const QMetaEnum enumerator = AProperty.enumerator();
    if (!ASet) {
        return EnumKey(enumerator, text);
    }
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) {
        text = text.mid(1, text.size() - 2);
    }
    int value = 0;
    // Names are combined with OR, so repeating one does no harm. If a is 1 and b is 4, "[a,b]"
    // gives 5; "[]", an empty text and stray commas add nothing, and an empty list gives 0.
    for (const QString &name : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!name.trimmed().isEmpty()) {
            value |= EnumKey(enumerator, name);
        }
    }
    return value;
}

// Text may be True, False or an integer, where each number but 0 is true, so "2" reads as true.
// Other text raises rather than counting as false.
bool BooleanOf(const QVariant &AValue, const QMetaProperty &AProperty)
{
    if (IsText(AValue)) {
        const QString text = PropertyTypes::ToText(AValue).trimmed();
        if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
            return true;
        }
        if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
            return false;
        }
        std::int64_t number = 0;
        if (NumberFormat::TryStrToInt64(text, number)) {
            return number != 0;
        }
        throw EConvertError(TextFormat::Format(QStringLiteral("'%s' is not a valid boolean value"), {text}));
    }
    if (AValue.metaType().id() == QMetaType::Bool) {
        return AValue.toBool();
    }
    // Floats are compared with 0 directly, since IntegerOf would round first and make 0.4 false.
    if (IsFloat(AValue)) {
        return AValue.toDouble() != 0;
    }
    return IntegerOf(AValue, AProperty) != 0;
}

// Whole numbers go through IntegerOf and then to double, which is exact up to 2^53; beyond that,
// neighbouring integers can land on the same double.
double FloatOf(const QVariant &AValue, const QMetaProperty &AProperty)
{
    if (IsText(AValue)) {
        const QString text = PropertyTypes::ToText(AValue);
        double value = 0;
        if (!NumberFormat::TryStrToFloat(text, value)) {
            throw EConvertError(TextFormat::Format(QStringLiteral("'%s' is not a valid floating point value"), {text}));
        }
        return value;
    }
    if (IsFloat(AValue)) {
        return AValue.toDouble();
    }
    if (AValue.metaType().id() == QMetaType::Bool) {
        return AValue.toBool() ? 1 : 0;
    }
    return double(IntegerOf(AValue, AProperty));
}

// Goes by way of text, so a number or boolean bound to a string property arrives in the form
// ValueToText gives it, such as "True". When FromText does not take the property's type, the first
// character alone is used: "Yes" becomes "Y", and empty text a null character.
QVariant StringOf(const QVariant &AValue, const QMetaProperty &AProperty)
{
    const QString text = PropertyValues::ValueToText(AValue);
    QVariant value;
    if (PropertyTypes::FromText(AProperty.metaType(), text, value)) {
        return value;
    }
    // Single characters.
    value = text.isEmpty() ? QVariant(QChar()) : QVariant(text.at(0));
    if (!value.convert(AProperty.metaType())) {
        CannotConvert(AValue, AProperty);
    }
    return value;
}

QVariant ObjectOf(const QVariant &AValue, const QMetaProperty &AProperty)
{
    // An empty variant and a null pointer both clear the property. The result is still typed as
    // the property's own pointer, so AssignIfDifferent can compare it with the current value.
    if (!AValue.isValid() || AValue.isNull()) {
        return QVariant(AProperty.metaType(), nullptr);
    }
    if (!AValue.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
        CannotConvert(AValue, AProperty);
    }
    QObject *object = AValue.value<QObject *>();
    const QMetaObject *wanted = AProperty.metaType().metaObject();
    // The run-time class decides, not the pointer type in the variant: a QObject* that points to a
    // suitable derived object is accepted, and an object of an unrelated class is refused before
    // it could be stored under the wrong type.
    if (object != nullptr && wanted != nullptr && !object->metaObject()->inherits(wanted)) {
        CannotConvert(AValue, AProperty);
    }
    return QVariant(AProperty.metaType(), &object);
}

// Not-a-number equals nothing, itself included; a two-way binding of one
// would write it back and forth for ever.
bool BothNaN(const QVariant &A, const QVariant &B)
{
    return IsFloat(A) && IsFloat(B) && std::isnan(A.toDouble()) && std::isnan(B.toDouble());
}

} // namespace

namespace PropertyValues {

QVariant GetPropValue(const QObject *AObj, const QMetaProperty &AProperty)
{
    const QVariant value = AProperty.read(AObj);
    switch (Rtti::PropertyKind(AProperty)) {
    case TPropertyKind::pkEnumeration: {
        // valueToKey gives null for a value without a name. The int returned then can be converted
        // back, because OrdinalOf accepts numbers.
        const char *key = AProperty.enumerator().valueToKey(value.toInt());
        return key != nullptr ? QVariant(QString::fromLatin1(key)) : QVariant(value.toInt());
    }
    case TPropertyKind::pkSet:
        // Qt joins flag names with "|"; the comma is what OrdinalOf splits on, so a set read here
        // can be written back by ConvertToProperty.
        return QString::fromLatin1(AProperty.enumerator().valueToKeys(value.toInt()))
            .replace(QLatin1Char('|'), QLatin1Char(','));
    default:
        return value;
    }
}

QVariant ConvertToProperty(const QMetaProperty &AProperty, const QVariant &AValue)
{
    const QMetaType type = AProperty.metaType();
    switch (Rtti::PropertyKind(AProperty)) {
    case TPropertyKind::pkInteger:
    case TPropertyKind::pkInt64:
        return Rtti::IntegerOfType(type, IntegerOf(AValue, AProperty));
    case TPropertyKind::pkEnumeration:
    case TPropertyKind::pkSet: {
        const int ordinal = OrdinalOf(AValue, AProperty, Rtti::PropertyKind(AProperty) == TPropertyKind::pkSet);
        // Built from the int's memory so that the variant carries the enumeration's own type
        // rather than int, which the type comparison in AssignIfDifferent needs.
        return QVariant(type, &ordinal);
    }
    case TPropertyKind::pkBoolean:
        return QVariant(BooleanOf(AValue, AProperty));
    case TPropertyKind::pkFloat: {
        QVariant value(FloatOf(AValue, AProperty));
        // Narrows to float where the property is one. A double 0.1 is thus compared as the float
        // 0.1 that the property holds, and an unchanged value is not written again.
        value.convert(type);
        return value;
    }
    case TPropertyKind::pkString:
        return StringOf(AValue, AProperty);
    case TPropertyKind::pkStringList:
        if (AValue.metaType().id() == QMetaType::QStringList) {
            return AValue;
        }
        if (IsText(AValue)) {
            return TextToList(PropertyTypes::ToText(AValue));
        }
        CannotConvert(AValue, AProperty);
    case TPropertyKind::pkObject:
        return ObjectOf(AValue, AProperty);
    case TPropertyKind::pkVariant:
        return AValue;
    case TPropertyKind::pkOther:
        break;
    }
    if (AValue.metaType() == type) {
        return AValue;
    }
    QVariant value = AValue;
    if (!value.convert(type)) {
        CannotConvert(AValue, AProperty);
    }
    return value;
}

void SetPropValue(QObject *AObj, const QMetaProperty &AProperty, const QVariant &AValue)
{
    if (!AProperty.write(AObj, ConvertToProperty(AProperty, AValue))) {
        CannotConvert(AValue, AProperty);
    }
}

bool AssignIfDifferent(QObject *AObj, const QMetaProperty &AProperty, const QVariant &AValue)
{
    // The comparison is made on the converted value: the text "5" for an int property holding 5
    // becomes 5 and is not written. The types must match too, as QVariant may otherwise call
    // values of two different types equal after converting one.
    const QVariant value = ConvertToProperty(AProperty, AValue);
    const QVariant current = AProperty.read(AObj);
    if (current.metaType() == value.metaType() && (current == value || BothNaN(current, value))) {
        return false;
    }
    if (!AProperty.write(AObj, value)) {
        CannotConvert(AValue, AProperty);
    }
    return true;
}

QString ValueToText(const QVariant &AValue)
{
    const QMetaType type = AValue.metaType();
    // A missing value becomes empty text instead of raising. Objects have no text form either and
    // also give an empty string further down.
    if (!type.isValid() || AValue.isNull()) {
        return IsText(AValue) ? PropertyTypes::ToText(AValue) : QString();
    }
    if (type.id() == QMetaType::Bool) {
        return AValue.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    }
    if (IsFloat(AValue)) {
        const double value = AValue.toDouble();
        if (!std::isfinite(value)) {
            return NumberFormat::FloatToStr(value);
        }
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    }
    if (type.id() == QMetaType::QStringList) {
        return ListToText(AValue.toStringList());
    }
    if (type.flags().testFlag(QMetaType::PointerToQObject)) {
        return QString();
    }
    if (IsWholeNumber(AValue)) {
        // Printed as unsigned directly, because WholeNumberOf raises for values above the qint64
        // maximum, such as 18446744073709551615.
        if (type.id() == QMetaType::ULongLong || type.id() == QMetaType::ULong) {
            return QString::number(AValue.toULongLong());
        }
        return QString::number(WholeNumberOf(AValue));
    }
    return PropertyTypes::ToText(AValue);
}

// The break after the last line too is what keeps empty lines apart: no lines give "", one empty
// line gives "\n", and TextToList turns each back into the same list.
QString ListToText(const QStringList &ALines)
{
    QString text;
    for (const QString &line : ALines) {
        text += line;
        text += QLatin1Char('\n');
    }
    return text;
}

QStringList TextToList(const QString &AText)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar ch = AText.at(i);
        if (ch != QLatin1Char('\r') && ch != QLatin1Char('\n')) {
            continue;
        }
        lines.append(AText.mid(start, i - start));
        // Steps over the LF of a CR LF pair, so "a\r\nb" gives two lines and not an empty one
        // between them.
        if (ch == QLatin1Char('\r') && i + 1 < AText.size() && AText.at(i + 1) == QLatin1Char('\n')) {
            ++i;
        }
        start = i + 1;
    }
    // Keeps a last line that has no break after it; when the text ends in a break, start equals
    // the size and nothing is added.
    if (start < AText.size()) {
        lines.append(AText.mid(start));
    }
    return lines;
}

} // namespace PropertyValues
