// SPDX-License-Identifier: GPL-3.0-or-later
// The dispatchers of the form and control events the views bind by name:
// clicks and changes (TKorrinNotifyEvent), closing a form (TCloseEvent) and
// asking whether it may close (TCloseQueryEvent). Each EventHandler has its
// event's exact signature and hands the arguments on to the bound methods.
#pragma once

#include "ui/binding/EventProperties.h"
#include "ui/binding/Korrin.Binding.Action.h"

class TNotifyEventSourceInfo : public TActionSourceInfo {
    Q_OBJECT
public:
    Q_INVOKABLE TNotifyEventSourceInfo(QObject *ASource, const QString &ASourceEventName);
    Q_INVOKABLE void EventHandler(QObject *Sender);
};

class TCloseEventSourceInfo : public TActionSourceInfo {
    Q_OBJECT
public:
    Q_INVOKABLE TCloseEventSourceInfo(QObject *ASource, const QString &ASourceEventName);
    Q_INVOKABLE void EventHandler(QObject *Sender, TCloseAction &Action);
};

class TCloseQueryEventSourceInfo : public TActionSourceInfo {
    Q_OBJECT
public:
    Q_INVOKABLE TCloseQueryEventSourceInfo(QObject *ASource, const QString &ASourceEventName);
    Q_INVOKABLE void EventHandler(QObject *Sender, bool &CanClose);
};

// Registers the three dispatchers above, in this order.
void RegisterVclEventHandlers(TActionBinding &ABinding);
