// SPDX-License-Identifier: GPL-3.0-or-later
// The base settings of the program (storage forms, type mappings, refresh and sorting
// options), served by the one settings object.
// Looked up through the service registry, so that users never depend on the
// class that implements it.
#pragma once

#include "system/Korrin.System.Services.h"

class ITessalyBaseSettings : public virtual IInterface {
public:
    static constexpr const char *IID = "{F12F5DB3-460E-4E29-8FBC-4C17940CA85E}";
    // Members are declared with the settings model or window that implements the service.
};

// The service; raises "Service factory not found for " and the identifier when nothing serves it,
// and EIntfCastError when the registered object does not implement the interface.
inline std::shared_ptr<ITessalyBaseSettings> GetTessalyBaseSettings()
{
    return GetService<ITessalyBaseSettings>();
}
