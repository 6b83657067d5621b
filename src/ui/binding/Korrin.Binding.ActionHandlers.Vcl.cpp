// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/binding/Korrin.Binding.ActionHandlers.Vcl.h"

// Turns a typed event call into the untyped argument array that Dispatch passes to the bound
// methods. Slot 0 is for a return value and stays null because these events return nothing; the
// later slots hold the addresses of the arguments in order.
TNotifyEventSourceInfo::TNotifyEventSourceInfo(QObject *ASource, const QString &ASourceEventName)
    : TActionSourceInfo(ASource, ASourceEventName)
{
}

void TNotifyEventSourceInfo::EventHandler(QObject *Sender)
{
    void *args[] = {nullptr, &Sender};
    Dispatch(args);
}

TCloseEventSourceInfo::TCloseEventSourceInfo(QObject *ASource, const QString &ASourceEventName)
    : TActionSourceInfo(ASource, ASourceEventName)
{
}

void TCloseEventSourceInfo::EventHandler(QObject *Sender, TCloseAction &Action)
{
    void *args[] = {nullptr, &Sender, &Action};
    Dispatch(args);
}

TCloseQueryEventSourceInfo::TCloseQueryEventSourceInfo(QObject *ASource, const QString &ASourceEventName)
    : TActionSourceInfo(ASource, ASourceEventName)
{
}

void TCloseQueryEventSourceInfo::EventHandler(QObject *Sender, bool &CanClose)
{
    // CanClose is a reference, so its slot holds the address of the caller's own variable. If one
    // method sets it to false, the next method and the form see false.
    void *args[] = {nullptr, &Sender, &CanClose};
    Dispatch(args);
}

void RegisterVclEventHandlers(TActionBinding &ABinding)
{
    ABinding.RegisterEventHandler<TKorrinNotifyEvent, TNotifyEventSourceInfo>();
    ABinding.RegisterEventHandler<TCloseEvent, TCloseEventSourceInfo>();
    ABinding.RegisterEventHandler<TCloseQueryEvent, TCloseQueryEventSourceInfo>();
}
