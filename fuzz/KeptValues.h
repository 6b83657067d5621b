// SPDX-License-Identifier: GPL-3.0-or-later
// What the harnesses of object documents (JSON objects, the settings file)
// hold a first read to: the document's own values. A value the input gives a
// published property of the object is in what the program writes after
// reading it, wherever a fresh object given that value straight through the
// property, not through the reader, writes it back the same.
#pragma once

#include "FuzzSupport.h"

#include "system/Korrin.System.JSON.Serializer.h"

#include <QMetaProperty>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <cstdio>
#include <functional>
#include <memory>

namespace KeptValues {

// A scalar as text, so that a number written as a string, or the reverse, compares equal.
inline QString Text(const TJSONObject &AValue)
{
    if (AValue.is_string()) {
        return QString::fromStdString(AValue.get<std::string>());
    }
    if (AValue.is_number_integer()) {
        return QString::number(AValue.get<qint64>());
    }
    if (AValue.is_number()) {
        return QString::number(AValue.get<double>(), 'g', 17);
    }
    return QString::fromStdString(AValue.dump());
}

inline bool Same(const TJSONObject &AOne, const TJSONObject &AOther)
{
    return AOne == AOther || (AOne.is_primitive() && AOther.is_primitive() && Text(AOne) == Text(AOther));
}

inline QVariant ToVariant(const TJSONObject &AValue)
{
    if (AValue.is_boolean()) {
        return AValue.get<bool>();
    }
    if (AValue.is_number_integer()) {
        return QVariant::fromValue(AValue.get<qint64>());
    }
    if (AValue.is_number()) {
        return AValue.get<double>();
    }
    return QString::fromStdString(AValue.get<std::string>());
}

// The "Value" members of an envelope ({"Type": ..., "Value": {...}}); null when there are none.
inline const TJSONObject *Members(const TJSONObject &ADocument)
{
    if (!ADocument.is_object()) {
        return nullptr;
    }
    const auto value = ADocument.find("Value");
    return value != ADocument.end() && value->is_object() ? &*value : nullptr;
}

// AWritten is what the program wrote after reading AInput; AFresh makes a new
// object of the class, AWrite writes an object as the program does. The
// properties of AElsewhere keep their value outside the document, which a
// read leaves alone.
inline void Check(const TJSONObject &AInput, const TJSONObject &AWritten,
                  const std::function<std::unique_ptr<QObject>()> &AFresh,
                  const std::function<TJSONObject(QObject &)> &AWrite, const QStringList &AElsewhere = {})
{
    const TJSONObject *input = Members(AInput);
    const TJSONObject *written = Members(AWritten);
    if (!input || !written) {
        return;
    }
    for (auto member = input->begin(); member != input->end(); ++member) {
        const auto kept = written->find(member.key());
        if (!member.value().is_primitive() || member.value().is_null() ||
            AElsewhere.contains(QString::fromStdString(member.key())) ||
            (kept != written->end() && Same(*kept, member.value()))) {
            continue;
        }
        // Whether the class keeps the value at all: given straight to a fresh object's property.
        const std::unique_ptr<QObject> fresh = AFresh();
        if (!fresh) {
            return;
        }
        const int index = fresh->metaObject()->indexOfProperty(member.key().c_str());
        if (index < 0 || !fresh->metaObject()->property(index).isWritable() ||
            !fresh->setProperty(member.key().c_str(), ToVariant(member.value()))) {
            continue;
        }
        const TJSONObject *alone = nullptr;
        const TJSONObject probe = AWrite(*fresh);
        alone = Members(probe);
        const auto given = alone ? alone->find(member.key()) : TJSONObject::const_iterator();
        if (!alone || given == alone->end() || !Same(*given, member.value())) {
            continue;
        }
        std::fprintf(stderr, "fuzz: %s: %s read as %s\n", member.key().c_str(), member.value().dump().c_str(),
                     kept == written->end() ? "nothing" : kept->dump().c_str());
        FuzzSupport::Check(false, "a value the document gives a property is kept");
    }
}

} // namespace KeptValues
