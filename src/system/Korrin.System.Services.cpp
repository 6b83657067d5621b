// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.Services.h"

#include <QUuid>

#include <vector>

namespace {

std::vector<std::unique_ptr<TServiceFactory>> &Factories()
{
    static std::vector<std::unique_ptr<TServiceFactory>> factories;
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
    Factories().push_back(std::move(AFactory));
    return static_cast<int>(Factories().size()) - 1;
}

void ClearServiceFactories()
{
    Factories().clear();
}

TInterfaceRef TryGetService(const QString &AIID)
{
    for (const auto &factory : Factories()) {
        if (factory->ClassType().Implements(AIID)) {
            // The first match answers, even with nil.
            return factory->CreateService();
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
