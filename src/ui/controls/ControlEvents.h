// SPDX-License-Identifier: GPL-3.0-or-later
// Controls fire their events from Qt signal handlers and virtual overrides,
// where an exception must not travel on into Qt: it is logged as unhandled
// and the control carries on. Used by the in-house controls.
#pragma once

#include "system/Korrin.System.Logging.h"

#include <QObject>
#include <QString>

namespace ControlEvents {

// Runs AFire; an exception stops here and is logged with the event's name.
template <class F> void Guarded(const QObject *ASender, const char *AEvent, F &&AFire)
{
    try {
        AFire();
    } catch (...) {
        TLogging::LogUnhandled(QString::fromLatin1(AEvent) + QStringLiteral(" of ") + ASender->objectName());
    }
}

} // namespace ControlEvents
