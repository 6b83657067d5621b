// SPDX-License-Identifier: GPL-3.0-or-later
// The settings read at start-up (single instance, remembered databases).
// Looked up through the service registry, so that users never depend on the
// class that implements it.
#pragma once

#include "system/Korrin.System.Services.h"

class ITessalyStartupSettings : public virtual IInterface {
public:
    static constexpr const char *IID = "{17D3A984-AAD1-4060-BF5E-6CFC7C501BBD}";
    // Members are declared with the settings model or window that implements the service.
};

// The service; raises "Service factory not found for " and the identifier when nothing serves it,
// and EIntfCastError when the registered object does not implement the interface.
inline std::shared_ptr<ITessalyStartupSettings> GetTessalyStartupSettings()
{
    return GetService<ITessalyStartupSettings>();
}
