// SPDX-License-Identifier: GPL-3.0-or-later
// The settings' store of window placements: key=value lines, one per window,
// the value the placement's hexadecimal text. Forms read and write their own
// line by key; the settings object keeps the list in the settings file.
// Looked up through the service registry, so that users never depend on the
// class that implements it.
#pragma once

#include "system/Korrin.System.Services.h"

#include <QStringList>

class IPlacementSettings : public virtual IInterface {
public:
    static constexpr const char *IID = "{8C0D1F5E-3B7A-4E52-9F61-2A4D7C9B0E13}";
    virtual QStringList Placements() const = 0;
    // Replaces the stored lines with the given ones.
    virtual void SetPlacements(const QStringList &AValue) = 0;
};

// The service, or nil when nothing is registered for it (placements are then
// neither read nor saved).
inline std::shared_ptr<IPlacementSettings> GetPlacementSettings()
{
    return TryGetService<IPlacementSettings>();
}
