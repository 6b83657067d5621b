// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide service registry: a unit that declares a service interface
// does not know the class that implements it. Implementing units register a
// factory at start-up; later code asks for the service of an interface by its
// identifier and gets the first registered factory's answer. Settings, popup
// menus, dialogs and wizards are reached this way. Filled from main (and test
// fixtures) before lookups begin; no lock.
#pragma once

#include "system/Korrin.System.Exceptions.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <type_traits>

// Root of every service interface. Interfaces derive from it virtually, so
// that one object serving several interfaces is one IInterface.
class IInterface {
public:
    virtual ~IInterface() = default;
};

using TInterfaceRef = std::shared_ptr<IInterface>;

// A service object that does not implement the interface asked for.
class EIntfCastError : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "EIntfCastError"; }
};

// The class of the objects a factory hands out: its name and the identifiers
// of the interfaces it implements (each interface's static IID).
struct TServiceClass {
    QString ClassName;
    QStringList Interfaces;

    bool Implements(const QString &AIID) const;

    template <class TClass, class... TInterfaces> static TServiceClass Of(const QString &AClassName)
    {
        static_assert((std::is_base_of_v<TInterfaces, TClass> && ...), "the class must implement each interface");
        return {AClassName, {QString::fromLatin1(TInterfaces::IID)...}};
    }
};

// Makes the service of one class. Whether each call makes a new object or
// answers a shared one is the factory's business; nil means the service does
// not exist at the moment.
class TServiceFactory {
public:
    virtual ~TServiceFactory() = default;
    virtual TInterfaceRef CreateService() const = 0;
    virtual TServiceClass ClassType() const = 0;
};

// Appends a factory; answers its index. No duplicate check: the first
// factory whose class implements an interface serves it.
int RegisterServiceFactory(std::unique_ptr<TServiceFactory> AFactory);
// Empties the registry (teardown of the program and of test fixtures).
void ClearServiceFactories();

// The first matching factory's answer, or nil when none matches. Factory
// errors pass through.
TInterfaceRef TryGetService(const QString &AIID);
// TryGetService; nil raises "Service factory not found for " + the identifier.
TInterfaceRef GetService(const QString &AIID);

// A reference to an object the caller does not own (a shared service).
template <class T> TInterfaceRef NonOwningServiceRef(T *AObject)
{
    return TInterfaceRef(std::shared_ptr<IInterface>(), static_cast<IInterface *>(AObject));
}

// Typed lookups: raise EIntfCastError when the service does not implement I.
template <class I> std::shared_ptr<I> GetService()
{
    auto typed = std::dynamic_pointer_cast<I>(GetService(QString::fromLatin1(I::IID)));
    if (!typed) {
        throw EIntfCastError(QStringLiteral("Interface not supported"));
    }
    return typed;
}

// Nil when nothing serves I, or the service does not implement it.
template <class I> std::shared_ptr<I> TryGetService()
{
    return std::dynamic_pointer_cast<I>(TryGetService(QString::fromLatin1(I::IID)));
}

namespace Services {
// The identifier in its standard text form: braces, upper-case hexadecimal digits.
QString IIDText(const QString &AIID);
} // namespace Services
