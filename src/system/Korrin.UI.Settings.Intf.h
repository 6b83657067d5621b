// SPDX-License-Identifier: GPL-3.0-or-later
// The user-interface settings (fonts, grid and editor options) that the object editor and
// the bars bind to.
// Looked up through the service registry, so that users never depend on the
// class that implements it.
#pragma once

#include "system/Korrin.System.Services.h"

class IUISettings : public virtual IInterface {
public:
    static constexpr const char *IID = "{F263D053-1D41-4F9A-9A7F-8C962A04B33C}";
    // Further members are declared with the settings model or window that implements the service.

    // Toolbars show their large images.
    virtual bool LargeToolbarIcons() const = 0;
    virtual void SetLargeToolbarIcons(bool AValue) = 0;
};

// The service; raises "Service factory not found for " and the identifier when nothing serves it,
// and EIntfCastError when the registered object does not implement the interface.
inline std::shared_ptr<IUISettings> GetUISettings()
{
    return GetService<IUISettings>();
}
