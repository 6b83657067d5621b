// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Korrin.UI.DragDrop.h"

#include "editing/Korrin.WndProcHook.h"

#include "ui/controls/ControlEvents.h"

#include <QAbstractScrollArea>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

// The local files a drag carries, in its order; empty for anything else.
QStringList LocalFiles(const QMimeData *AData)
{
    QStringList files;
    if (AData == nullptr || !AData->hasUrls()) {
        return files;
    }
    const QList<QUrl> urls = AData->urls();
    for (const QUrl &url : urls) {
        // Other URLs are skipped one by one: a drag with one local file and one web link yields
        // just the file.
        if (url.isLocalFile()) {
            files.append(url.toLocalFile());
        }
    }
    return files;
}

} // namespace

TDragDrop::TDragDrop(QObject *AOwner) : QObject(AOwner) {}

TDragDrop::~TDragDrop()
{
    // The hook list belongs to the process-wide controller and holds a raw pointer to this object,
    // so the entry must go before the object does.
    Hook(false);
}

void TDragDrop::SetAcceptDrag(bool AValue)
{
    if (FAcceptDrag == AValue) {
        return;
    }
    FAcceptDrag = AValue;
    Hook(AValue && FDropTarget);
}

void TDragDrop::SetDropTarget(QWidget *AValue)
{
    if (FDropTarget == AValue) {
        return;
    }
    // Unhooks while FHooked still names the old object; after this the new target can be stored
    // and hooked in turn.
    Hook(false);
    if (FDropTarget) {
        disconnect(FDropTarget, &QObject::destroyed, this, &TDragDrop::TargetDestroyed);
    }
    FDropTarget = AValue;
    if (FDropTarget) {
        connect(FDropTarget, &QObject::destroyed, this, &TDragDrop::TargetDestroyed);
    }
    Hook(FAcceptDrag && FDropTarget);
}

QObject *TDragDrop::HookedObject() const
{
    if (auto *area = qobject_cast<QAbstractScrollArea *>(FDropTarget.data())) {
        return area->viewport();
    }
    return FDropTarget;
}

void TDragDrop::Hook(bool AOn)
{
    if (AOn == FIsHooked) {
        return;
    }
    // Built anew for both directions: hooks compare by object and method, so this value finds the
    // entry registered earlier.
    const THookMethod hook(this, &TDragDrop::DropHook);
    if (AOn) {
        FHooked = HookedObject();
        auto *widget = qobject_cast<QWidget *>(FHooked.data());
        // Remembers whether drops were off, so that unhooking turns them off again just for a
        // widget that was switched on here.
        FSwitchedDropsOn = widget != nullptr && !widget->acceptDrops();
        if (FSwitchedDropsOn) {
            widget->setAcceptDrops(true);
        }
        FIsHooked = HookWindowProc(FHooked, THookOrder::hoBeforeMsg, hook);
        return;
    }
    if (FHooked) {
        UnhookWindowProc(FHooked, THookOrder::hoBeforeMsg, hook);
        if (FSwitchedDropsOn) {
            qobject_cast<QWidget *>(FHooked.data())->setAcceptDrops(false);
        }
    }
    FSwitchedDropsOn = false;
    FHooked = nullptr;
    FIsHooked = false;
}

// True ends the event here, false passes it to the widget's own handling. Enter and move must be
// accepted too, or Qt would not deliver the drop.
bool TDragDrop::DropHook(QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(AEvent);
        if (LocalFiles(drag->mimeData()).isEmpty()) {
            return false;
        }
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(AEvent);
        const QStringList files = LocalFiles(drop->mimeData());
        if (files.isEmpty()) {
            return false;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // Files() and the target list are filled before the handler runs, so it can read either.
        FFiles = files;
        if (FTargetStrings != nullptr) {
            *FTargetStrings = FFiles;
        }
        // Copies: the handler may free the form, and this component with it.
        const TDropEvent handler = FOnDrop;
        const QStringList dropped = FFiles;
        const QPoint at = drop->position().toPoint();
        ControlEvents::Guarded(this, "OnDrop", [&] { handler(this, at, dropped); });
        return true;
    }
    default:
        return false;
    }
}

// Hook(false) is not needed: THookInfos watches the destroyed signal of the object it hooks and
// lets go of it itself. The state kept here is reset, so that a later target starts afresh.
void TDragDrop::TargetDestroyed()
{
    FIsHooked = false;
    FSwitchedDropsOn = false;
    FHooked = nullptr;
    FDropTarget = nullptr;
}
