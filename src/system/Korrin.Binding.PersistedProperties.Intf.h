// SPDX-License-Identifier: GPL-3.0-or-later
// The stored name=value lines of persisted control properties.
// Looked up through the service registry, so that users never depend on the
// class that implements it.
#pragma once

#include "system/Korrin.System.Services.h"

#include <QString>
#include <QStringList>

class IPersistedProperties : public virtual IInterface {
public:
    static constexpr const char *IID = "{6DF9189A-F474-4132-B69C-AABDA03A3DBF}";
    virtual QStringList StoredProperties() const = 0;
    // Replaces the stored lines with the given ones.
    virtual void SetStoredProperties(const QStringList &AValue) = 0;
};

// The service, or nil when nothing is registered for it or it does not implement
// IPersistedProperties.
inline std::shared_ptr<IPersistedProperties> GetPersistedProperties()
{
    return TryGetService<IPersistedProperties>();
}
