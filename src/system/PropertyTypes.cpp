// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/PropertyTypes.h"

#include <QVariant>

#include <mutex>

namespace {

// Converts the text wrappers TFileName, TDirectoryName and TIdentString, and the number wrapper
// TColor, to and from plain values. RegisterPropertyTypes installs process-wide QMetaType
// converters, which generic QVariant conversions then use. ToText and FromText compare metatypes
// and unwrap or wrap the text types directly, so for those they need no earlier registration.
template <class T> void RegisterTextType()
{
    QMetaType::registerConverter<T, QString>([](const T &AValue) { return AValue.Value; });
    QMetaType::registerConverter<QString, T>([](const QString &AText) { return T{AText}; });
}

} // namespace

namespace PropertyTypes {

void RegisterPropertyTypes()
{
    // QMetaType refuses a second converter for the same pair of types, so repeated calls must not
    // reach the registrations again; concurrent callers wait until the first has finished.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterTextType<TFileName>();
        RegisterTextType<TDirectoryName>();
        RegisterTextType<TIdentString>();
        QMetaType::registerConverter<TColor, int>([](const TColor &AValue) { return int(AValue.Value); });
        QMetaType::registerConverter<int, TColor>([](int AValue) { return TColor{AValue}; });
    });
}

bool IsStringType(QMetaType AType)
{
    return AType == QMetaType::fromType<TFileName>() || AType == QMetaType::fromType<TDirectoryName>() ||
           AType == QMetaType::fromType<TIdentString>();
}

QString ToText(const QVariant &AValue)
{
    const QMetaType type = AValue.metaType();
    if (type == QMetaType::fromType<TFileName>()) {
        return AValue.value<TFileName>().Value;
    }
    if (type == QMetaType::fromType<TDirectoryName>()) {
        return AValue.value<TDirectoryName>().Value;
    }
    if (type == QMetaType::fromType<TIdentString>()) {
        return AValue.value<TIdentString>().Value;
    }
    return AValue.toString();
}

// Plain QString is accepted here too, although IsStringType is false for it. On false AValue keeps
// its former content.
bool FromText(QMetaType AType, const QString &AText, QVariant &AValue)
{
    if (AType == QMetaType::fromType<TFileName>()) {
        AValue = QVariant::fromValue(TFileName{AText});
    } else if (AType == QMetaType::fromType<TDirectoryName>()) {
        AValue = QVariant::fromValue(TDirectoryName{AText});
    } else if (AType == QMetaType::fromType<TIdentString>()) {
        AValue = QVariant::fromValue(TIdentString{AText});
    } else if (AType == QMetaType::fromType<QString>()) {
        AValue = AText;
    } else {
        return false;
    }
    return true;
}

} // namespace PropertyTypes
