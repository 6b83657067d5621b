// SPDX-License-Identifier: GPL-3.0-or-later
// Controls fire their events from Qt signal handlers and virtual overrides,
// where an exception must not travel on into Qt: it goes to the application's
// handler (the run log, and the user sees it) and the control carries on.
// Used by the in-house controls.
#pragma once

#include "system/UnhandledErrors.h"

#include <QObject>
#include <QString>

namespace ControlEvents {

// Runs AFire; an exception stops here and reaches the application's handler with the event's name.
template <class F> void Guarded(const QObject *ASender, const char *AEvent, F &&AFire)
{
    try {
        AFire();
    } catch (...) {
        HandleApplicationException(QString::fromLatin1(AEvent) + QStringLiteral(" of ") + ASender->objectName());
    }
}

} // namespace ControlEvents
