// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/ClassRegistry.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/TextFormat.h"

#include <QHash>

namespace {

// Maps case-folded class names to a meta-object and its creator in one table that the functions
// below share. Registration fills it; lookups go from a name to the class, or from a class to its
// creator, so making an object by name takes FindClass and then FindCreator.
struct TClassEntry {
    const QMetaObject *Class;
    ClassRegistry::TCreateFunction Create;
};

// Keyed by the case-folded name; filled at start-up, read without a lock.
QHash<QString, TClassEntry> &Classes()
{
    static QHash<QString, TClassEntry> classes;
    return classes;
}

QString Key(const QString &AName)
{
    return AName.toCaseFolded();
}

} // namespace

namespace ClassRegistry {

void RegisterClass(const QMetaObject *AClass, TCreateFunction ACreate)
{
    const QString name = QString::fromLatin1(AClass->className());
    auto it = Classes().find(Key(name));
    // The same meta-object passes, and the insert below then replaces its creator; a different
    // class is refused before the table changes.
    if (it != Classes().end() && it->Class != AClass) {
        throw ECustomException(TextFormat::Format(QStringLiteral("A class named %s already exists"), {name}));
    }
    Classes().insert(Key(name), {AClass, ACreate});
}

void UnregisterClass(const QMetaObject *AClass)
{
    auto it = Classes().find(Key(QString::fromLatin1(AClass->className())));
    if (it != Classes().end() && it->Class == AClass) {
        Classes().erase(it);
    }
}

const QMetaObject *FindClass(const QString &AName)
{
    auto it = Classes().constFind(Key(AName));
    return it == Classes().constEnd() ? nullptr : it->Class;
}

TCreateFunction FindCreator(const QMetaObject *AClass)
{
    auto it = Classes().constFind(Key(QString::fromLatin1(AClass->className())));
    // Comparing the meta-object keeps a class from getting the creator of another whose name folds
    // to the same key.
    return it == Classes().constEnd() || it->Class != AClass ? nullptr : it->Create;
}

} // namespace ClassRegistry
