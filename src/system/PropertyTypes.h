// SPDX-License-Identifier: GPL-3.0-or-later
// Value types of published properties that must stay distinguishable from
// plain strings and integers, because the object editor picks another editor
// for each (file and folder browsers, the colour box) and the schema model
// compares identifiers by their own rule. Each is its own registered metatype;
// all convert to and from their underlying type.
#pragma once

#include <QMetaType>
#include <QString>

#include <cstdint>

// A file name property.
struct TFileName {
    QString Value;
    bool operator==(const TFileName &AOther) const = default;
};

// A folder name property.
struct TDirectoryName {
    QString Value;
    bool operator==(const TDirectoryName &AOther) const = default;
};

// An SQL identifier property; its comparison is registered by the schema model.
struct TIdentString {
    QString Value;
    bool operator==(const TIdentString &AOther) const = default;
};

// A colour number: a system colour, or blue * 65536 + green * 256 + red.
struct TColor {
    std::int32_t Value = 0;
    bool operator==(const TColor &AOther) const = default;
};

Q_DECLARE_METATYPE(TFileName)
Q_DECLARE_METATYPE(TDirectoryName)
Q_DECLARE_METATYPE(TIdentString)
Q_DECLARE_METATYPE(TColor)

namespace PropertyTypes {

// Registers the conversions to and from QString (int for TColor). Idempotent;
// called from main and from test fixtures.
void RegisterPropertyTypes();

// True for the string-like types above.
bool IsStringType(QMetaType AType);
// The text of a string-like value, or of any value QVariant can turn into text.
QString ToText(const QVariant &AValue);
// A value of AType from text; false when AType is not string-like.
bool FromText(QMetaType AType, const QString &AText, QVariant &AValue);

} // namespace PropertyTypes
