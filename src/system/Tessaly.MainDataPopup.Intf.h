// SPDX-License-Identifier: GPL-3.0-or-later
// The popup menu of the main data grids.
// Looked up through the service registry, so that users never depend on the
// class that implements it.
#pragma once

#include "system/Korrin.System.Services.h"

class QMenu;

class ITessalyMainDataPopup : public virtual IInterface {
public:
    static constexpr const char *IID = "{EF9CF393-6C7B-4C70-9D7D-A2799AE7A704}";
    // Shows the menu at the mouse position.
    virtual void PopupMainDataMenu() = 0;
    virtual QMenu *GetMainDataPopupMenu() = 0;
};

// The service; raises "Service factory not found for " and the identifier when nothing serves it,
// and EIntfCastError when the registered object does not implement the interface.
inline std::shared_ptr<ITessalyMainDataPopup> GetTessalyMainDataPopup()
{
    return GetService<ITessalyMainDataPopup>();
}
