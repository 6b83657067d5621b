// SPDX-License-Identifier: GPL-3.0-or-later
// What an observable object list tells its observers: the kinds of change
// and the observer type. Shared by the lists and everything that watches them.
#pragma once

#include "system/MethodEvent.h"

class QObject;

enum class TKorrinCollectionNotification {
    vnAdded,
    vnRemoved,
    vnExtracted,
    vnModified,
    vnListModified,
    vnBeginUpdate,
    vnEndUpdate
};

// (Sender: the list, Item: the item concerned or nil, Action).
using TKorrinCollectionNotifyEvent = TMethodEvent<QObject *, QObject *, TKorrinCollectionNotification>;
