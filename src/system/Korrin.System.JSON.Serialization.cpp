// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.JSON.Serialization.h"

#include "system/ClassRegistry.h"
#include "system/Korrin.System.ObjectList.h"
#include "system/Korrin.System.Rtti.h"
#include "system/PropertyTypes.h"
#include "system/TextFormat.h"

#include <QHash>
#include <QMetaEnum>
#include <QStringList>

#include <limits>

namespace {

using Rtti::TPropertyKind;

// Converts QObject trees to JSON and back by walking their published properties, with each object
// wrapped in an envelope of its class name under "Type" and its content under "Value". Writing
// recurses from ObjectToJSON through Content and PropertyToJSON. Reading starts at
// LoadObjectFromJSON, which fills an object that already exists; only list elements go through
// JSONToObject, which creates the object from its "Type" first. Both directions share one table of
// writers and readers for extra value types, so a type has to be registered before a property of
// that type is saved or loaded. Failures of single properties or list items are gathered while
// loading and thrown together at the end.
const char *const TypeKey = "Type";
const char *const ValueKey = "Value";
const char *const ItemsKey = "Items";
const char *const StringListClass = "TStringList";

std::string ToUtf8(const QString &AText)
{
    return AText.toStdString();
}

QString FromUtf8(const std::string &AText)
{
    return QString::fromStdString(AText);
}

struct TValueType {
    JsonSerialization::TValueWriter Writer;
    JsonSerialization::TValueReader Reader;
};

QHash<int, TValueType> &ValueTypes()
{
    // Built on first use, so a registration that runs during static initialisation still finds a
    // constructed table. Nothing here locks it: registering must not overlap with saving or
    // loading on another thread.
    static QHash<int, TValueType> types;
    return types;
}

// The pointer leads into the hash itself and holds only until the next registration or removal;
// null means the type has no entry.
const TValueType *FindValueType(QMetaType AType)
{
    const auto it = ValueTypes().constFind(AType.id());
    return it == ValueTypes().constEnd() ? nullptr : &*it;
}

QString ClassNameOf(const QObject *AObj)
{
    return QString::fromLatin1(AObj->metaObject()->className());
}

QString PropertyPath(const QObject *AObj, const QMetaProperty &AProperty)
{
    return ClassNameOf(AObj) + QLatin1Char('.') + QString::fromLatin1(AProperty.name());
}

// Being noreturn lets PropertyToJSON end in this call without a return value.
[[noreturn]] void Unsupported(const QObject *AObj, const QMetaProperty &AProperty)
{
    throw ECustomException(QStringLiteral("TSerializer: Unsupported property type: ") + PropertyPath(AObj, AProperty) +
                           QStringLiteral(" :") + Rtti::KindName(AProperty));
}

TJSONObject Envelope(const QString &AType, TJSONObject AValue)
{
    TJSONObject envelope = TJSONObject::object();
    envelope[TypeKey] = ToUtf8(AType);
    envelope[ValueKey] = std::move(AValue);
    return envelope;
}

// Gives a plain string list the same shape as an object, so "a" and "b" become
// {"Type":"TStringList","Value":{"Items":["a","b"]}}.
TJSONObject StringListEnvelope(const QStringList &ALines)
{
    TJSONObject items = TJSONObject::array();
    for (const QString &line : ALines) {
        items.push_back(ToUtf8(line));
    }
    TJSONObject value = TJSONObject::object();
    value[ItemsKey] = std::move(items);
    return Envelope(QString::fromLatin1(StringListClass), std::move(value));
}

QString SetToText(const QMetaEnum &AEnum, int AValue)
{
    // Qt joins flag names with a bar; the stored form uses commas, so "A|B" is written as "A,B"
    // and EnumValue turns it back.
    return QString::fromLatin1(AEnum.valueToKeys(AValue)).replace(QLatin1Char('|'), QLatin1Char(','));
}

TJSONObject PropertyToJSON(const QObject *AObj, const QMetaProperty &AProperty)
{
    const QVariant value = AProperty.read(AObj);
    switch (Rtti::PropertyKind(AProperty)) {
    case TPropertyKind::pkInteger:
        // A colour counts as an integer kind but is a type of its own; taking its Value directly
        // keeps the output independent of any registered QVariant conversion.
        if (value.metaType() == QMetaType::fromType<TColor>()) {
            return value.value<TColor>().Value;
        }
        return value.toLongLong();
    case TPropertyKind::pkInt64:
        // Unsigned 64-bit values need their own path: 18446744073709551615 read as signed would be
        // written as -1.
        if (value.metaType().id() == QMetaType::ULongLong || value.metaType().id() == QMetaType::ULong) {
            return value.toULongLong();
        }
        return value.toLongLong();
    case TPropertyKind::pkString:
        return ToUtf8(PropertyTypes::ToText(value));
    case TPropertyKind::pkBoolean:
        return value.toBool();
    case TPropertyKind::pkEnumeration: {
        const char *key = AProperty.enumerator().valueToKey(value.toInt());
        // valueToKey answers null for a value that has no key, and a std::string cannot be built
        // from null; such a value is written as its number in text, for example "7".
        return key != nullptr ? std::string(key) : std::to_string(value.toInt());
    }
    case TPropertyKind::pkFloat:
        return value.toDouble();
    case TPropertyKind::pkSet:
        return ToUtf8(SetToText(AProperty.enumerator(), value.toInt()));
    case TPropertyKind::pkStringList:
        return StringListEnvelope(value.toStringList());
    case TPropertyKind::pkObject: {
        const QObject *object = value.value<QObject *>();
        // An absent object becomes JSON null here, while ObjectToJSON would give {} for it;
        // LoadObjectProperty takes either as nil.
        return object == nullptr ? TJSONObject(nullptr) : JsonSerialization::ObjectToJSON(object);
    }
    case TPropertyKind::pkVariant:
    case TPropertyKind::pkOther:
        if (const TValueType *type = FindValueType(AProperty.metaType())) {
            return type->Writer(value);
        }
        // A type without an entry in the table leaves the switch and ends in the exception below.
        break;
    }
    Unsupported(AObj, AProperty);
}

// The first match decides: an object that supplies its own JSON text is never asked for ToJSON,
// and one with either interface has neither its list items nor its properties walked.
TJSONObject Content(const QObject *AObj)
{
    if (const auto *text = dynamic_cast<const IJSONTextSource *>(AObj)) {
        // With exceptions turned off, malformed text yields a discarded value that is not an
        // object, so bad syntax and a non-object such as [1] end in the same EInvalidCast.
        TJSONObject parsed = TJSONObject::parse(ToUtf8(text->ToJSONText()), nullptr, false);
        if (!parsed.is_object()) {
            throw EInvalidCast(QStringLiteral("Invalid class typecast"));
        }
        return parsed;
    }
    if (const auto *serializer = dynamic_cast<const IJSONObjectSerializer *>(AObj)) {
        return serializer->ToJSON();
    }
    TJSONObject content = TJSONObject::object();
    if (const auto *list = dynamic_cast<const IObjectList *>(AObj)) {
        TJSONObject items = TJSONObject::array();
        for (int i = 0; i < list->Count(); ++i) {
            const QObject *item = list->Item(i);
            items.push_back(item == nullptr ? TJSONObject(nullptr) : JsonSerialization::ObjectToJSON(item));
        }
        // Stored before the properties, so a published property that is itself called Items would
        // replace the array.
        content[ItemsKey] = std::move(items);
    }
    for (const QMetaProperty &property : Rtti::PublishedProperties(AObj->metaObject())) {
        if (!property.isReadable()) {
            continue;
        }
        if (Rtti::PropertyKind(property) == TPropertyKind::pkObject) {
            // A getter that fails leaves its key null rather than losing the whole document.
            try {
                content[property.name()] = PropertyToJSON(AObj, property);
            } catch (...) {
                content[property.name()] = nullptr;
            }
        } else {
            // A failure here is not caught and abandons the whole object. If that object is being
            // written as a property of another one, the catch above in the outer call turns it
            // into null there.
            content[property.name()] = PropertyToJSON(AObj, property);
        }
    }
    return content;
}

// Classes whose stored documents may carry an older class name.
bool AcceptsOtherType(const QObject *AObj)
{
    // For these classes a mismatch is ignored altogether: any "Type" string passes, not just one
    // particular older name.
    static const QStringList renamed = {QStringLiteral("TDLTypeMappingsExt"), QStringLiteral("TDLTypeMappingExt"),
                                        QStringLiteral("TExtensionListExt")};
    return renamed.contains(ClassNameOf(AObj));
}

// The envelope's "Value", after checking "Type" against the object's class.
const TJSONObject &CheckedValue(const TJSONObject &AJson, const QObject *AObj)
{
    // The contains test has to come before the lookup, because operator[] on a const JSON object
    // must not be used with a missing key.
    if (!AJson.is_object() || !AJson.contains(TypeKey) || !AJson[TypeKey].is_string()) {
        throw ECustomException(QStringLiteral("Field [Type] not found in JSONToObject"));
    }
    // A null AObj skips the class comparison; string lists are read that way, so their type name
    // is required but not compared.
    if (AObj != nullptr &&
        FromUtf8(AJson[TypeKey].get<std::string>()).compare(ClassNameOf(AObj), Qt::CaseInsensitive) != 0 &&
        !AcceptsOtherType(AObj)) {
        throw ECustomException(QStringLiteral("Class type mismatch in JSONToObject"));
    }
    if (!AJson.contains(ValueKey) || !AJson[ValueKey].is_object()) {
        throw ECustomException(QStringLiteral("Field [Value] not found in JSONToObject"));
    }
    // A reference into AJson, not a copy, so the document must outlive its use.
    return AJson[ValueKey];
}

[[noreturn]] void InvalidValue(const QObject *AObj, const QMetaProperty &AProperty)
{
    throw ECustomException(QStringLiteral("Invalid property value for ") + PropertyPath(AObj, AProperty));
}

qint64 IntegerValue(const TJSONObject &AValue, const QObject *AObj, const QMetaProperty &AProperty)
{
    // Unsigned is tested first because is_number_integer is also true for unsigned numbers.
    // 9223372036854775808, one above the signed maximum, is thus a range error instead of wrapping
    // to a negative value. A number stored as floating point, such as 3.0, matches neither test
    // and is refused.
    if (AValue.is_number_unsigned()) {
        const auto value = AValue.get<quint64>();
        if (value > quint64(std::numeric_limits<qint64>::max())) {
            throw ERangeError(QStringLiteral("Range check error"));
        }
        return qint64(value);
    }
    if (AValue.is_number_integer()) {
        return AValue.get<qint64>();
    }
    InvalidValue(AObj, AProperty);
}

// A set is a comma list whose names may have spaces around them: "A, B" becomes "A|B" for
// keysToValue. A single enumeration must match its key exactly, as it is not trimmed.
int EnumValue(const QMetaEnum &AEnum, const QString &AText, bool ASet)
{
    bool ok = false;
    int value = 0;
    if (ASet) {
        QStringList names = AText.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (QString &name : names) {
            name = name.trimmed();
        }
        value = names.isEmpty() ? 0 : AEnum.keysToValue(names.join(QLatin1Char('|')).toLatin1().constData(), &ok);
        // An empty text is the valid empty set, value 0; no lookup ran, so ok has to be raised by
        // hand.
        ok = ok || names.isEmpty();
    } else {
        value = AEnum.keyToValue(AText.toLatin1().constData(), &ok);
    }
    if (!ok) {
        throw ECustomException(QStringLiteral("Invalid property element: ") + AText);
    }
    return value;
}

QString TextValue(const TJSONObject &AValue, const QObject *AObj, const QMetaProperty &AProperty)
{
    if (!AValue.is_string()) {
        InvalidValue(AObj, AProperty);
    }
    return FromUtf8(AValue.get<std::string>());
}

// Loads into the object the property already holds and never creates one. When there is none,
// LoadObjectFromJSON returns at once and the stored content is passed over.
void LoadObjectProperty(const TJSONObject &AValue, QObject *AObj, const QMetaProperty &AProperty)
{
    QObject *current = Rtti::ReadObject(AProperty, AObj);
    // null (and the empty envelope older documents wrote) stands for nil.
    if (AValue.is_null() || (AValue.is_object() && AValue.empty())) {
        if (current != nullptr && AProperty.isWritable()) {
            Rtti::WriteObject(AProperty, AObj, nullptr);
        }
        return;
    }
    LoadObjectFromJSON(AValue, current);
}

// Builds a QVariant that suits the property's type and writes it once at the end, so a value that
// fails a check leaves the property unchanged. Objects branch off first because they are filled in
// place rather than replaced.
void LoadProperty(const TJSONObject &AValue, QObject *AObj, const QMetaProperty &AProperty)
{
    const TPropertyKind kind = Rtti::PropertyKind(AProperty);
    if (kind == TPropertyKind::pkObject) {
        LoadObjectProperty(AValue, AObj, AProperty);
        return;
    }
    QVariant value;
    switch (kind) {
    case TPropertyKind::pkInteger:
        value = Rtti::IntegerOfType(AProperty.metaType(), IntegerValue(AValue, AObj, AProperty));
        break;
    case TPropertyKind::pkInt64: {
        // Range-checked as the 32-bit kinds are: a conversion would wrap silently.
        const int type = AProperty.metaType().id();
        if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
            // Values above the signed maximum can pass only here, since IntegerValue would reject
            // them. Numbers held as signed take the other branch, where -1 is a range error rather
            // than 18446744073709551615.
            if (AValue.is_number_unsigned()) {
                value = QVariant::fromValue(AValue.get<quint64>());
            } else {
                const qint64 signedValue = IntegerValue(AValue, AObj, AProperty);
                if (signedValue < 0) {
                    throw ERangeError();
                }
                value = QVariant::fromValue(quint64(signedValue));
            }
        } else {
            value = QVariant::fromValue(IntegerValue(AValue, AObj, AProperty));
        }
        value.convert(AProperty.metaType());
        break;
    }
    case TPropertyKind::pkString: {
        const QString text = TextValue(AValue, AObj, AProperty);
        // Text that FromText does not accept for this type is treated as a single character: "abc"
        // gives 'a', and an empty text gives the null character.
        if (!PropertyTypes::FromText(AProperty.metaType(), text, value)) {
            value = text.isEmpty() ? QVariant(QChar()) : QVariant(text.at(0));
            value.convert(AProperty.metaType());
        }
        break;
    }
    case TPropertyKind::pkBoolean:
        if (!AValue.is_boolean()) {
            InvalidValue(AObj, AProperty);
        }
        value = AValue.get<bool>();
        break;
    case TPropertyKind::pkEnumeration:
    case TPropertyKind::pkSet: {
        const int ordinal =
            EnumValue(AProperty.enumerator(), TextValue(AValue, AObj, AProperty), kind == TPropertyKind::pkSet);
        // The constructor copies the ordinal from memory as the property's own type, which
        // presumes an enum or flag type the size of int.
        value = QVariant(AProperty.metaType(), &ordinal);
        break;
    }
    case TPropertyKind::pkFloat:
        // Whole numbers are accepted too, so 3 loads as 3.0.
        if (!AValue.is_number()) {
            InvalidValue(AObj, AProperty);
        }
        value = AValue.get<double>();
        value.convert(AProperty.metaType());
        break;
    case TPropertyKind::pkStringList: {
        const TJSONObject &content = CheckedValue(AValue, nullptr);
        QStringList lines;
        if (content.contains(ItemsKey) && content[ItemsKey].is_array()) {
            for (const TJSONObject &line : content[ItemsKey]) {
                // An element that is not a string becomes an empty line, which keeps the later
                // lines at their positions. Without an Items array the property is set to an empty
                // list.
                lines.append(line.is_string() ? FromUtf8(line.get<std::string>()) : QString());
            }
        }
        value = lines;
        break;
    }
    default:
        if (const TValueType *type = FindValueType(AProperty.metaType())) {
            value = type->Reader(AValue);
            break;
        }
        Unsupported(AObj, AProperty);
    }
    // write answers false when Qt cannot store the value in the property; raising it here gets the
    // property's name into the collected errors.
    if (!AProperty.write(AObj, value)) {
        InvalidValue(AObj, AProperty);
    }
}

// Needs a non-null pointer, as rethrowing a null one is undefined; the callers pass
// current_exception from inside a catch block.
QString ErrorText(std::exception_ptr AError)
{
    try {
        std::rethrow_exception(AError);
    } catch (const ECustomException &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void LoadItems(const TJSONObject &AValue, IObjectList &AList, QStringList &AErrors)
{
    // Cleared before Items is looked for, so a document without that array leaves the list empty.
    AList.Clear();
    if (!AValue.contains(ItemsKey) || !AValue[ItemsKey].is_array()) {
        return;
    }
    for (const TJSONObject &element : AValue[ItemsKey]) {
        // Lists hold objects only: a null item would reach every reader of the list.
        if (element.is_null()) {
            AErrors.append(QStringLiteral("JSONToObject: a list item is null"));
            continue;
        }
        try {
            // Each element succeeds or fails as a whole: one bad property makes JSONToObject throw
            // and destroy the new object, so it never reaches the list. With three elements and a
            // faulty second, the list ends with two items and one error. After release() the list
            // holds the only pointer to the object.
            AList.Add(JSONToObject(element, AList.ItemClass()).release());
        } catch (...) {
            AErrors.append(ErrorText(std::current_exception()));
        }
    }
}

} // namespace

TJSONObject JsonSerialization::ObjectToJSON(const QObject *AObj)
{
    if (AObj == nullptr) {
        return TJSONObject::object();
    }
    return Envelope(ClassNameOf(AObj), Content(AObj));
}

void JsonSerialization::RegisterValueType(QMetaType AType, TValueWriter AWriter, TValueReader AReader)
{
    // Replaces an earlier entry for the same type, so the last registration counts.
    ValueTypes().insert(AType.id(), TValueType{std::move(AWriter), std::move(AReader)});
}

void JsonSerialization::UnregisterValueType(QMetaType AType)
{
    ValueTypes().remove(AType.id());
}

QString ObjectToJSONString(const QObject *AObj)
{
    return FromUtf8(JsonSerialization::ObjectToJSON(AObj).dump(-1, ' ', true));
}

void JSONStringToObject(const QString &AText, QObject *AObj)
{
    // Empty text is no error and leaves the object as it was.
    if (AText.isEmpty()) {
        return;
    }
    TJSONObject json;
    try {
        json = TJSONObject::parse(ToUtf8(AText));
    } catch (const TJSONObject::exception &e) {
        throw EJSONParseError(QStringLiteral("Invalid JSON text: ") + QString::fromUtf8(e.what()));
    }
    if (!json.is_object()) {
        throw EInvalidCast(QStringLiteral("Invalid class typecast"));
    }
    LoadObjectFromJSON(json, AObj);
}

// The class is looked up by name and checked against ABaseClass before anything is constructed, so
// an unsuitable type never has its constructor run. A null ABaseClass accepts every registered
// class.
std::unique_ptr<QObject> JSONToObject(const TJSONObject &AJson, const QMetaObject *ABaseClass)
{
    if (!AJson.is_object() || !AJson.contains(TypeKey) || !AJson[TypeKey].is_string()) {
        throw ECustomException(QStringLiteral("JSONToObject: missing \"Type\" property"));
    }
    const QString name = FromUtf8(AJson[TypeKey].get<std::string>());
    const QMetaObject *found = ClassRegistry::FindClass(name);
    if (found == nullptr) {
        throw ECustomException(TextFormat::Format(QStringLiteral("JSONToObject: unregistered class \"%s\""), {name}));
    }
    if (ABaseClass != nullptr && !found->inherits(ABaseClass)) {
        throw ECustomException(TextFormat::Format(QStringLiteral("JSONToObject: class \"%s\" is not a %s"),
                                                  {name, QString::fromLatin1(ABaseClass->className())}));
    }
    // Held by the unique_ptr while loading, so an exception from a bad document destroys the
    // half-filled object.
    std::unique_ptr<QObject> made = CreateObjectOfClass(found);
    LoadObjectFromJSON(AJson, made.get());
    return made;
}

// A wrong envelope throws before the object is touched. After that there is no rollback: when the
// joined errors are thrown, every property that loaded well keeps its new value.
void LoadObjectFromJSON(const TJSONObject &AJson, QObject *AObj)
{
    if (AObj == nullptr) {
        return;
    }
    const TJSONObject &value = CheckedValue(AJson, AObj);
    // Such an object receives only the content of "Value" and does all the loading itself; its
    // exceptions go straight to the caller.
    if (auto *serializer = dynamic_cast<IJSONObjectSerializer *>(AObj)) {
        serializer->FromJSON(value);
        return;
    }
    QStringList errors;
    // Items are loaded before the properties, and their errors join the same list, so a bad item
    // does not keep the properties from loading.
    if (auto *list = dynamic_cast<IObjectList *>(AObj)) {
        LoadItems(value, *list, errors);
    }
    for (const QMetaProperty &property : Rtti::PublishedProperties(AObj->metaObject())) {
        const auto it = value.find(property.name());
        // A key missing from the document leaves the property at its present value, not at a
        // default.
        if (it == value.end()) {
            continue;
        }
        // Read-only values are the object's own business; read-only objects are loaded into.
        if (!property.isWritable() && Rtti::PropertyKind(property) != TPropertyKind::pkObject) {
            continue;
        }
        try {
            LoadProperty(*it, AObj, property);
        } catch (...) {
            errors.append(ErrorText(std::current_exception()));
        }
    }
    if (!errors.isEmpty()) {
        // One line per failure. For a nested object this text becomes a single entry in the errors
        // of the object that holds it.
        throw ECustomException(errors.join(QLatin1Char('\n')));
    }
}
