// SPDX-License-Identifier: GPL-3.0-or-later
// The per-database state kept with the settings (remembered databases, column layouts,
// extension profiles).
// Looked up through the service registry, so that users never depend on the
// class that implements it.
#pragma once

#include "system/Korrin.System.Services.h"

class ITessalyDbCacheSettings : public virtual IInterface {
public:
    static constexpr const char *IID = "{C486D268-AA75-439B-94D6-74246D607EEE}";
    // Members are declared with the settings model or window that implements the service.
};

// The service; raises "Service factory not found for " and the identifier when nothing serves it,
// and EIntfCastError when the registered object does not implement the interface.
inline std::shared_ptr<ITessalyDbCacheSettings> GetTessalyDbCacheSettings()
{
    return GetService<ITessalyDbCacheSettings>();
}
