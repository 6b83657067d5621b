// SPDX-License-Identifier: GPL-3.0-or-later
// Classes that can be made by name: JSON documents, clipboard formats and the
// object editor store a class name and later create an object of it. Names
// are the meta-object's class names, found without regard to case. Filled by
// explicit registration from main and from test fixtures.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace ClassRegistry {

using TCreateFunction = std::unique_ptr<QObject> (*)();

// Registers a class with its creator. The same class again replaces its
// creator; another class under a name already taken (ignoring case) raises
// "A class named %s already exists".
void RegisterClass(const QMetaObject *AClass, TCreateFunction ACreate);

template <class T> void RegisterClass()
{
    RegisterClass(&T::staticMetaObject, []() -> std::unique_ptr<QObject> { return std::make_unique<T>(); });
}

void UnregisterClass(const QMetaObject *AClass);

// The class registered under the name, or nil.
const QMetaObject *FindClass(const QString &AName);
// The creator registered for exactly that class, or nil.
TCreateFunction FindCreator(const QMetaObject *AClass);

} // namespace ClassRegistry
