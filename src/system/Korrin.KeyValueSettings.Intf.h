// SPDX-License-Identifier: GPL-3.0-or-later
// Texts remembered by key with the settings file (last folders, last values of dialogs).
// Looked up through the service registry, so that users never depend on the
// class that implements it.
#pragma once

#include "system/Korrin.System.Services.h"

#include <QString>

class IKeyValueSettings : public virtual IInterface {
public:
    static constexpr const char *IID = "{B56ABFF2-A096-40D9-A9E4-49588B8C73BB}";
    // The text stored under the key; empty when none was stored.
    virtual QString GetValues(const QString &AKey) const = 0;
    // Stores the text under the key; an empty text removes the key.
    virtual void SetValues(const QString &AKey, const QString &AValue) = 0;
};

// The service; raises "Service factory not found for " and the identifier when nothing serves it,
// and EIntfCastError when the registered object does not implement the interface.
inline std::shared_ptr<IKeyValueSettings> GetKeyValueSettings()
{
    return GetService<IKeyValueSettings>();
}
