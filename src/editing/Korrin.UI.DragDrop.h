// SPDX-License-Identifier: GPL-3.0-or-later
// Accepts files dropped from the desktop onto a widget and reports them in an
// event: the drop's local files (its "text/uri-list"), in the order the drop
// lists them. It hooks its target's events through the window hooks (a
// scroll area's viewport, where drops arrive); other drags, such as text
// dragged inside an editor, pass to the widget. Owned by its form; main thread.
#pragma once

#include "ui/binding/EventProperties.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QEvent;

// procedure (Sender, Pos, Value): the files of one drop, at a point of the target.
class TDropEvent : public TEvent<QObject *, const QPoint &, const QStringList &> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TDropEvent";
};

Q_DECLARE_METATYPE(TDropEvent)

class TDragDrop : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool AcceptDrag READ AcceptDrag WRITE SetAcceptDrag)
    Q_PROPERTY(QWidget *DropTarget READ DropTarget WRITE SetDropTarget)
    Q_PROPERTY(TDropEvent OnDrop READ OnDrop WRITE SetOnDrop)
public:
    explicit TDragDrop(QObject *AOwner = nullptr);
    ~TDragDrop() override;

    bool AcceptDrag() const { return FAcceptDrag; }
    // Hooks the target when switched on, unhooks it when off.
    void SetAcceptDrag(bool AValue);
    QWidget *DropTarget() const { return FDropTarget; }
    // Moves the hook to another widget; a target that goes away leaves none.
    void SetDropTarget(QWidget *AValue);
    TDropEvent OnDrop() const { return FOnDrop; }
    void SetOnDrop(const TDropEvent &AValue) { FOnDrop = AValue; }

    // The files of the last drop.
    const QStringList &Files() const { return FFiles; }
    // Receives a copy of each drop when set; the list must outlive the component or be reset.
    QStringList *TargetStrings() const { return FTargetStrings; }
    void SetTargetStrings(QStringList *AValue) { FTargetStrings = AValue; }

private:
    // The object that receives the target's drag events.
    QObject *HookedObject() const;
    void Hook(bool AOn);
    bool DropHook(QEvent *AEvent);
    void TargetDestroyed();

    bool FAcceptDrag = false;
    bool FIsHooked = false;
    bool FSwitchedDropsOn = false;
    QPointer<QWidget> FDropTarget;
    QPointer<QObject> FHooked;
    TDropEvent FOnDrop;
    QStringList FFiles;
    QStringList *FTargetStrings = nullptr;
};
