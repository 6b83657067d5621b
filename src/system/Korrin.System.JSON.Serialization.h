// SPDX-License-Identifier: GPL-3.0-or-later
// Objects to JSON documents and back through their published properties: the
// settings file and the other snapshots of model objects are written with it.
// An object is the envelope {"Type": class name, "Value": {...}}; lists put
// their items under "Items" first, then one key per published property in
// property order; enumerations by name, sets as comma-separated names. The
// text form is compact ASCII, everything else written as \u escapes.
#pragma once

#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.JSON.Serializer.h"

#include <QObject>
#include <QString>

#include <QMetaType>
#include <QVariant>

#include <functional>
#include <memory>

// A JSON text that does not parse. The settings loader catches it to keep a
// copy of the bad file and go on with defaults.
class EJSONParseError : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "EJSONParseError"; }
};

namespace JsonSerialization {
// The envelope of AObj; {} for nil. A nil object property is written as null.
TJSONObject ObjectToJSON(const QObject *AObj);

// The JSON form of a value type this library does not know (a font, say), given
// by the subsystem that owns the type. The reader raises for a value it cannot
// take.
using TValueWriter = std::function<TJSONObject(const QVariant &)>;
using TValueReader = std::function<QVariant(const TJSONObject &)>;
void RegisterValueType(QMetaType AType, TValueWriter AWriter, TValueReader AReader);
void UnregisterValueType(QMetaType AType);
} // namespace JsonSerialization
QString ObjectToJSONString(const QObject *AObj);

// Loads the text into the existing object; nothing for an empty text. A text
// that does not parse raises EJSONParseError; one that is not an object
// raises EInvalidCast.
void JSONStringToObject(const QString &AText, QObject *AObj);

// A new object of the registered class that the envelope names, loaded from
// it. With ABaseClass, that class must be ABaseClass or inherit from it: a
// document never makes an object of a class its reader does not expect.
std::unique_ptr<QObject> JSONToObject(const TJSONObject &AJson, const QMetaObject *ABaseClass = nullptr);

// Loads an envelope into an existing object of the same class (names compared
// without regard to case). Keys that name no property are ignored; properties
// without a key keep their values. A property (or list item) that fails does
// not stop the others: the failures are raised together at the end.
void LoadObjectFromJSON(const TJSONObject &AJson, QObject *AObj);
