// SPDX-License-Identifier: GPL-3.0-or-later
// Finding published members by name: the bindings, the object editor and
// every control reach properties, events and methods of objects they know
// only by name. Published properties are the meta-object's Q_PROPERTYs;
// published methods are its public Q_INVOKABLE methods and slots. Names match
// exactly first and then ignoring ASCII case, the most derived class first.
#pragma once

#include <QMetaMethod>
#include <QMetaProperty>
#include <QString>

namespace Reflection {

// The published property of that name; invalid when the class has none.
QMetaProperty FindProperty(const QMetaObject *AClass, const QString &AName);

// Which methods a lookup sees: every reflected method, or only the published
// (public) ones. A reflected method declared protected or private is known to
// the meta-object but not published.
enum class TMethodScope { msReflected, msPublished };

// The first method of that name (overloads: the most derived one); invalid when none.
QMetaMethod FindMethod(const QMetaObject *AClass, const QString &AName,
                       TMethodScope AScope = TMethodScope::msPublished);

bool IsPublished(const QMetaMethod &AMethod);

// The class name as messages print it.
QString ClassName(const QObject *AObj);

} // namespace Reflection
