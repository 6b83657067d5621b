// SPDX-License-Identifier: GPL-3.0-or-later
// The shared popup menu of text controls, where the program installs one.
// Looked up through the service registry, so that users never depend on the
// class that implements it.
#pragma once

#include "system/Korrin.System.Services.h"

class IKorrinTextPopup : public virtual IInterface {
public:
    static constexpr const char *IID = "{684F671C-B0E8-4751-9787-B1EC573C0EE5}";
    // Shows the text editors' menu at the mouse position.
    virtual void PopupTextMenu() = 0;
};

// The service, or nil when nothing is registered for it or it does not implement IKorrinTextPopup.
inline std::shared_ptr<IKorrinTextPopup> GetKorrinTextPopup()
{
    return TryGetService<IKorrinTextPopup>();
}
