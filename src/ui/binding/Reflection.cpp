// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/binding/Reflection.h"

#include <QByteArray>
#include <QObject>

namespace {

// Looks up properties and methods by name in a class's meta-object, inherited members included,
// and judges whether a method is published. FindProperty and FindMethod prefer an exact match and
// compare through SameName otherwise, and both return an invalid object when nothing fits, so
// callers must test isValid() before use.
bool SameName(const char *AName, const QByteArray &AWanted, bool AIgnoreCase)
{
    return AIgnoreCase ? qstricmp(AName, AWanted.constData()) == 0 : qstrcmp(AName, AWanted.constData()) == 0;
}

} // namespace

namespace Reflection {

QMetaProperty FindProperty(const QMetaObject *AClass, const QString &AName)
{
    if (AClass == nullptr || AName.isEmpty()) {
        return {};
    }
    const QByteArray wanted = AName.toLatin1();
    const int exact = AClass->indexOfProperty(wanted.constData());
    if (exact >= 0) {
        return AClass->property(exact);
    }
    // Inherited properties come first in the index, so counting down meets the most derived class
    // first.
    for (int i = AClass->propertyCount() - 1; i >= 0; --i) {
        const QMetaProperty property = AClass->property(i);
        if (SameName(property.name(), wanted, true)) {
            return property;
        }
    }
    return {};
}

QMetaMethod FindMethod(const QMetaObject *AClass, const QString &AName, TMethodScope AScope)
{
    if (AClass == nullptr || AName.isEmpty()) {
        return {};
    }
    const QByteArray wanted = AName.toLatin1();
    // The exact pass covers the whole hierarchy before case is ignored: an exact match in a base
    // class wins over a differently cased name in a derived one. Among overloads, the highest
    // index wins.
    for (bool ignoreCase : {false, true}) {
        for (int i = AClass->methodCount() - 1; i >= 0; --i) {
            const QMetaMethod method = AClass->method(i);
            // Default arguments make cloned entries; the full signature is the method.
            if ((method.attributes() & QMetaMethod::Cloned) != 0 ||
                (AScope == TMethodScope::msPublished && !IsPublished(method))) {
                continue;
            }
            if (SameName(method.name().constData(), wanted, ignoreCase)) {
                return method;
            }
        }
    }
    return {};
}

bool IsPublished(const QMetaMethod &AMethod)
{
    return AMethod.isValid() && AMethod.access() == QMetaMethod::Public;
}

QString ClassName(const QObject *AObj)
{
    return AObj == nullptr ? QString() : QString::fromLatin1(AObj->metaObject()->className());
}

} // namespace Reflection
