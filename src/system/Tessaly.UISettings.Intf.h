// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own user-interface settings.
// Looked up through the service registry, so that users never depend on the
// class that implements it.
#pragma once

#include "system/Korrin.System.Services.h"

class ITessalyUISettings : public virtual IInterface {
public:
    static constexpr const char *IID = "{71552478-CD31-4497-BDF7-A3CABB18F61B}";
    // Members are declared with the settings model or window that implements the service.
};

// The service; raises "Service factory not found for " and the identifier when nothing serves it,
// and EIntfCastError when the registered object does not implement the interface.
inline std::shared_ptr<ITessalyUISettings> GetTessalyUISettings()
{
    return GetService<ITessalyUISettings>();
}
