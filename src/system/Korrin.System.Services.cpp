// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.Services.h"

#include <QUuid>

#include <vector>

namespace {

// A factory with the interfaces of its class in normal form, read once: a lookup
// then compares texts instead of parsing every identifier again.
struct TRegistered {
    std::unique_ptr<TServiceFactory> Factory;
    QStringList Interfaces;
};

std::vector<TRegistered> &Factories()
{
    static std::vector<TRegistered> factories;
    return factories;
}

} // namespace

bool TServiceClass::Implements(const QString &AIID) const
{
    const QString wanted = Services::IIDText(AIID);
    for (const QString &iid : Interfaces) {
        if (Services::IIDText(iid) == wanted) {
            return true;
        }
    }
    return false;
}

int RegisterServiceFactory(std::unique_ptr<TServiceFactory> AFactory)
{
    QStringList interfaces = AFactory->ClassType().Interfaces;
    for (QString &iid : interfaces) {
        iid = Services::IIDText(iid);
    }
    Factories().push_back({std::move(AFactory), std::move(interfaces)});
    return static_cast<int>(Factories().size()) - 1;
}

void ClearServiceFactories()
{
    Factories().clear();
}

TInterfaceRef TryGetService(const QString &AIID)
{
    const QString wanted = Services::IIDText(AIID);
    for (const TRegistered &registered : Factories()) {
        if (registered.Interfaces.contains(wanted)) {
            // The first match answers, even with nil.
            return registered.Factory->CreateService();
        }
    }
    return nullptr;
}

TInterfaceRef GetService(const QString &AIID)
{
    TInterfaceRef service = TryGetService(AIID);
    if (!service) {
        throw ECustomException(QStringLiteral("Service factory not found for ") + Services::IIDText(AIID));
    }
    return service;
}

namespace Services {

QString IIDText(const QString &AIID)
{
    const QUuid uuid(AIID);
    return uuid.isNull() ? AIID.toUpper() : uuid.toString(QUuid::WithBraces).toUpper();
}

} // namespace Services
