// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.ActionHandlers.h"

// Passes typed events on to the generic Dispatch of their base class: each handler packs its
// arguments into an untyped array, and RegisterActionHandlers ties the event types to these
// classes.
TCopyObjectsEventSourceInfo::TCopyObjectsEventSourceInfo(QObject *ASource, const QString &ASourceEventName)
    : TActionSourceInfo(ASource, ASourceEventName)
{
}

void TCopyObjectsEventSourceInfo::EventHandler(QObject *Sender, const QList<QObject *> &Selection, QObject *Source,
                                               QObject *Target)
{
    // Slot 0 stands for the return value, null here, followed by argument addresses in signature
    // order. They point at this call's parameters, so they expire when it returns.
    void *args[] = {nullptr, &Sender, const_cast<QList<QObject *> *>(&Selection), &Source, &Target};
    Dispatch(args);
}

TFileEventSourceInfo::TFileEventSourceInfo(QObject *ASource, const QString &ASourceEventName)
    : TActionSourceInfo(ASource, ASourceEventName)
{
}

void TFileEventSourceInfo::EventHandler(QObject *Sender, const QString &FileName)
{
    void *args[] = {nullptr, &Sender, const_cast<QString *>(&FileName)};
    Dispatch(args);
}

namespace ActionHandlers {

void RegisterActionHandlers(TActionBinding &ABinding)
{
    ABinding.RegisterEventHandler<TCopyObjectsEvent, TCopyObjectsEventSourceInfo>();
    ABinding.RegisterEventHandler<TFileEvent, TFileEventSourceInfo>();
}

} // namespace ActionHandlers
