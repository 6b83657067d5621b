// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's popup menu of text controls.
// Looked up through the service registry, so that users never depend on the
// class that implements it.
#pragma once

#include "system/Korrin.System.Services.h"

class ITessalyTextPopup : public virtual IInterface {
public:
    static constexpr const char *IID = "{D7483327-3AC9-4ABC-8550-DE434DA99E50}";
    // Shows the text editors' menu at the mouse position.
    virtual void PopupTextMenu() = 0;
};

// The service; raises "Service factory not found for " and the identifier when nothing serves it,
// and EIntfCastError when the registered object does not implement the interface.
inline std::shared_ptr<ITessalyTextPopup> GetTessalyTextPopup()
{
    return GetService<ITessalyTextPopup>();
}
