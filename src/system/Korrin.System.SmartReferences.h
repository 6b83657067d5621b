// SPDX-License-Identifier: GPL-3.0-or-later
// Process-wide destroy notifications: code that keeps plain references to
// objects it does not own (bindings, editors, the SQL log) registers a destroy
// observer and learns of every watched object that goes away. Objects announce
// their own end, QObjects through QObject::destroyed and plain objects through
// the Trackable base; nothing is patched. Safe from any thread; observers run
// outside the registry's lock.
#pragma once

#include "system/MethodEvent.h"

class QObject;
class Trackable;

// A destroy observer: called with the address of the object being destroyed
// (of its QObject or Trackable part). The address is an identity only: the
// object is already being torn down.
using TNotifyEvent = TMethodEvent<const void *>;

// Makes the object announce its destruction to every destroy observer. For a
// QObject the announcement comes from QObject::destroyed, after the derived
// destructors ran; a Trackable announces from AnnounceDestroying or its base
// destructor. Registering twice is the same as once; nil is ignored.
void RegisterSmartReference(QObject *AObj);
void RegisterSmartReference(Trackable *AObj);

// Registers the observer under an owner (normally the observing object). The
// same observer under the same owner is kept once. An observer whose object is
// a QObject or Trackable is dropped by itself when that object goes away.
void AddDestroyObserver(const TNotifyEvent &AObserver, const void *AOwner);
void RemoveDestroyObserver(const TNotifyEvent &AObserver, const void *AOwner);
// Removes the observer under whatever owner it was registered.
void RemoveDestroyObserver(const TNotifyEvent &AObserver);

// Announces that a watched object is being destroyed: every destroy observer
// registered at that moment and still registered at its turn is called once
// with the object. An object that is not watched (or announced already)
// announces nothing. The object's own observers are dropped first.
void NotifyDestroying(const void *AObj);

namespace SmartReferences {
// Whether the object is watched now (for tests and assertions).
bool IsWatched(const void *AObj);
} // namespace SmartReferences
