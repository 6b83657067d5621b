// SPDX-License-Identifier: GPL-3.0-or-later
// The popup menu of data grids outside the main data views, served by the main window.
// Looked up through the service registry, so that users never depend on the
// class that implements it.
#pragma once

#include "system/Korrin.System.Services.h"

class QMenu;

class ITessalyDataPopup : public virtual IInterface {
public:
    static constexpr const char *IID = "{2C3A88CB-7084-4ABC-8733-599D9D6A84B8}";
    // Shows the menu at the mouse position.
    virtual void PopupDataMenu() = 0;
    virtual QMenu *GetDataPopupMenu() = 0;
};

// The service; raises "Service factory not found for " and the identifier when nothing serves it,
// and EIntfCastError when the registered object does not implement the interface.
inline std::shared_ptr<ITessalyDataPopup> GetTessalyDataPopup()
{
    return GetService<ITessalyDataPopup>();
}
