// SPDX-License-Identifier: GPL-3.0-or-later
// The action binding's dispatchers for the two event types of the main and SQL
// views that are bound by name: a file handed to a view (TFileEvent: dropped,
// or picked from a recent list) and objects copied between databases
// (TCopyObjectsEvent). Each calls every method still bound, in binding order,
// with the event's arguments. Registered once at start-up; main thread.
#pragma once

#include "shell/window/Tessaly.MainView.h"
#include "ui/binding/EventProperties.h"
#include "ui/binding/Korrin.Binding.Action.h"

#include <QList>
#include <QObject>

using TObjectArray = QList<QObject *>;

// procedure (Sender, Selection, Source, Target): the selected objects of Source copied into Target.
class TCopyObjectsEvent : public TEvent<QObject *, const TObjectArray &, QObject *, QObject *> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TCopyObjectsEvent";
};

Q_DECLARE_METATYPE(TCopyObjectsEvent)

class TCopyObjectsEventSourceInfo : public TActionSourceInfo {
    Q_OBJECT
public:
    Q_INVOKABLE TCopyObjectsEventSourceInfo(QObject *ASource, const QString &ASourceEventName);
    // Spelled out: the binding compares the signature by its type names.
    Q_INVOKABLE void EventHandler(QObject *Sender, const QList<QObject *> &Selection, QObject *Source, QObject *Target);
};

class TFileEventSourceInfo : public TActionSourceInfo {
    Q_OBJECT
public:
    Q_INVOKABLE TFileEventSourceInfo(QObject *ASource, const QString &ASourceEventName);
    Q_INVOKABLE void EventHandler(QObject *Sender, const QString &FileName);
};

namespace ActionHandlers {

// Registers the two dispatchers with the binding.
void RegisterActionHandlers(TActionBinding &ABinding);

} // namespace ActionHandlers
