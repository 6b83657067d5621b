// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing published properties as loosely typed values, the way
// bindings and persisted settings need them: enumerations and sets travel as
// their names, and a value of one type is converted to the type of the
// property it is written to. Every conversion to and from text uses the C
// locale (decimal integers, "." in floats, True/False, names), whatever the
// user's locale, so stored values read back the same everywhere.
#pragma once

#include <QMetaProperty>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace PropertyValues {

// The property's value; enumerations as their name (the number when it has
// none) and sets as comma-separated names, everything else as stored.
QVariant GetPropValue(const QObject *AObj, const QMetaProperty &AProperty);

// AValue as a value of the property's type. Text is read in the C locale:
// integers in decimal, enumeration and set names ignoring ASCII case (a set as
// "a,b", brackets allowed), booleans as True/False (or a number), floats with
// ".". Raises EConvertError for a value that does not convert and ERangeError
// for a number outside the property's type.
QVariant ConvertToProperty(const QMetaProperty &AProperty, const QVariant &AValue);

// Converts AValue and writes it; raises as ConvertToProperty, and
// EConvertError when the setter refuses the value.
void SetPropValue(QObject *AObj, const QMetaProperty &AProperty, const QVariant &AValue);

// SetPropValue, skipped when the property holds that value already; answers
// whether it wrote. The rule that ends the ping-pong of two-way bindings.
bool AssignIfDifferent(QObject *AObj, const QMetaProperty &AProperty, const QVariant &AValue);

// The text of a value in the C locale: True/False, decimal integers, the
// shortest float text that reads back to the same number, the lines of a
// string list (ListToText), and the text of string-like values.
QString ValueToText(const QVariant &AValue);

// The text of a string list: every line followed by a line break ("\n").
QString ListToText(const QStringList &ALines);
// The lines of a text broken at CR LF, CR or LF; a final line break ends the
// last line rather than starting an empty one.
QStringList TextToList(const QString &AText);

} // namespace PropertyValues
