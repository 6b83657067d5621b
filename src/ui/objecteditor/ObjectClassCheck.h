// SPDX-License-Identifier: GPL-3.0-or-later
// The class check of objects that reach an editor from outside (JSON text,
// the clipboard): an object is made only when its class is the expected one
// (a list's item class) or inherits from it; anything else is refused with
// a clear error before an object of it exists. The object-list editor's
// paste and the object dataset's object columns go through it. Main thread.
#pragma once

#include "system/Korrin.System.Exceptions.h"

#include <QObject>
#include <QString>

#include <memory>

namespace ObjectClassCheck {

// Raises EInvalidCast "An object of class %s cannot be used where a %s is
// expected" unless AClass is AExpected or inherits from it.
void CheckClass(const QMetaObject *AClass, const QMetaObject *AExpected);
// The object a JSON envelope describes, made only when its class passes
// CheckClass. Text that does not parse raises EJSONParseError; an envelope
// without a registered class raises "Unknown class " + its name.
std::unique_ptr<QObject> ObjectFromJSON(const QString &AText, const QMetaObject *AExpected);

} // namespace ObjectClassCheck
