// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Korrin.WndProcHook.h"

#include <QEvent>

#include <algorithm>

// ---- THookInfos (states drawn in the header) ----------------------------------

THookInfos::THookInfos(TWndProcHook *AController, QObject *AControl) : FController(AController), FControl(AControl)
{
    connect(AControl, &QObject::destroyed, this, &THookInfos::MarkControlDestroyed);
}

THookInfos::~THookInfos()
{
    // The filter goes first, so no event can reach the lists while they are freed.
    Unhook();
    for (TEntry *&first : FFirst) {
        while (first != nullptr) {
            std::unique_ptr<TEntry> entry(first);
            first = entry->Next;
        }
    }
}

// Appends without looking for an equal entry, so a hook registered twice runs twice and needs two
// Delete calls. The lists own their entries through raw pointers until Delete or the destructor
// frees them.
void THookInfos::Add(THookOrder AOrder, const THookMethod &AHook)
{
    const int order = int(AOrder);
    auto entry = std::make_unique<TEntry>();
    entry->Hook = AHook;
    TEntry *added = entry.release();
    if (FLast[order] != nullptr) {
        FLast[order]->Next = added;
    } else {
        FFirst[order] = added;
    }
    FLast[order] = added;
    // A running dispatch that already passed the end of this list reaches it too.
    for (TCursor *cursor : FStack) {
        if (!cursor->Done[order] && cursor->Next[order] == nullptr) {
            cursor->Next[order] = added;
        }
    }
    Hook();
}

bool THookInfos::Delete(THookOrder AOrder, const THookMethod &AHook)
{
    const int order = int(AOrder);
    TEntry *previous = nullptr;
    for (TEntry *entry = FFirst[order]; entry != nullptr; previous = entry, entry = entry->Next) {
        if (!(entry->Hook == AHook)) {
            continue;
        }
        // A running dispatch must not keep a pointer to the entry about to be freed. With the
        // entries A, B, C and a cursor on B, deleting B puts the cursor on C.
        for (TCursor *cursor : FStack) {
            if (cursor->Next[order] == entry) {
                cursor->Next[order] = entry->Next;
            }
        }
        (previous != nullptr ? previous->Next : FFirst[order]) = entry->Next;
        // For the sole entry previous is null, which leaves the list empty at both ends, as Add
        // expects.
        if (FLast[order] == entry) {
            FLast[order] = previous;
        }
        const std::unique_ptr<TEntry> removed(entry);
        if (Empty()) {
            Unhook();
        }
        return true;
    }
    return false;
}

void THookInfos::MarkControlDestroyed()
{
    if (FControlDestroyed) {
        return;
    }
    FControlDestroyed = true;
    FHooked = false;
    FControl = nullptr;
    // The controller gives up its ownership without deleting, since this method still runs on the
    // object.
    FController->Forget(this);
    // Never inside a dispatch that may still be on the stack, nor a nested loop's.
    if (FStack.empty()) {
        deleteLater();
    }
}

bool THookInfos::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched != FControl || FControlDestroyed) {
        return false;
    }
    return Dispatch(AEvent);
}

bool THookInfos::Dispatch(QEvent *AEvent)
{
    // The cursor lives in this call and FStack points to it, so it must be popped before
    // returning. An event sent from within a hook runs a nested Dispatch with its own cursor on
    // top.
    TCursor cursor;
    cursor.Next = FFirst;
    FStack.push_back(&cursor);
    bool handled = RunList(int(THookOrder::hoBeforeMsg), cursor, AEvent);
    // An after-hook added by a before-hook counts too, because Add puts it into this cursor. With
    // no after-hook the event is left to Qt's normal delivery.
    if (!handled && !FControlDestroyed && cursor.Next[int(THookOrder::hoAfterMsg)] != nullptr) {
        // The widget handles the event now, so the after-list sees its outcome; the
        // filter then reports it handled so that Qt does not deliver it twice.
        QObject *control = FControl;
        control->event(AEvent);
        // The widget's own handling may have destroyed it, and then the after-list is not run.
        if (!FControlDestroyed) {
            RunList(int(THookOrder::hoAfterMsg), cursor, AEvent);
        }
        handled = true;
    }
    FStack.pop_back();
    // MarkControlDestroyed leaves the deletion to the outermost dispatch, as an inner one still
    // has callers that use this object.
    if (FControlDestroyed && FStack.empty()) {
        deleteLater();
    }
    return handled;
}

bool THookInfos::RunList(int AOrder, TCursor &ACursor, QEvent *AEvent)
{
    while (TEntry *entry = ACursor.Next[AOrder]) {
        // The cursor moves on before the call, so that Add and Delete, when the hook calls them,
        // find the entry that is next and can correct it.
        ACursor.Next[AOrder] = entry->Next;
        // A copy: the hook may delete its own entry.
        const THookMethod hook = entry->Hook;
        // A destroyed control counts as handled, so the event is not passed on to it.
        if (hook(AEvent) || FControlDestroyed) {
            ACursor.Done[AOrder] = true;
            return true;
        }
    }
    ACursor.Done[AOrder] = true;
    return false;
}

void THookInfos::Hook()
{
    if (FHooked || FControlDestroyed || !FControl) {
        return;
    }
    FControl->installEventFilter(this);
    FHooked = true;
}

void THookInfos::Unhook()
{
    if (FHooked && FControl) {
        FControl->removeEventFilter(this);
    }
    FHooked = false;
}

// ---- TWndProcHook -------------------------------------------------------------------

TWndProcHook::TWndProcHook(QObject *AParent) : QObject(AParent) {}

TWndProcHook::~TWndProcHook() = default;

bool TWndProcHook::RegisterWndProc(QObject *AControl, THookOrder AOrder, const THookMethod &AHook)
{
    if (AControl == nullptr || !AHook) {
        return false;
    }
    THookInfos *infos = Find(AControl);
    if (infos == nullptr) {
        // The vector holds pointers to the objects, so growing it does not move a THookInfos whose
        // address is in use.
        FHookInfos.push_back(std::make_unique<THookInfos>(this, AControl));
        infos = FHookInfos.back().get();
    }
    infos->Add(AOrder, AHook);
    return true;
}

bool TWndProcHook::UnRegisterWndProc(QObject *AControl, THookOrder AOrder, const THookMethod &AHook)
{
    THookInfos *infos = Find(AControl);
    if (infos == nullptr) {
        return false;
    }
    infos->Delete(AOrder, AHook);
    return true;
}

THookInfos *TWndProcHook::Find(const QObject *AControl) const
{
    const auto found = std::find_if(FHookInfos.begin(), FHookInfos.end(),
                                    [AControl](const auto &AInfos) { return AInfos->Control() == AControl; });
    return found != FHookInfos.end() ? found->get() : nullptr;
}

void TWndProcHook::Forget(THookInfos *AInfos)
{
    const auto found = std::find_if(FHookInfos.begin(), FHookInfos.end(),
                                    [AInfos](const auto &AOwned) { return AOwned.get() == AInfos; });
    if (found != FHookInfos.end()) {
        // From now on the object deletes itself.
        (void)found->release();
        FHookInfos.erase(found);
    }
}

TWndProcHook &WndProcHook()
{
    static TWndProcHook instance;
    return instance;
}

bool HookWindowProc(QObject *AControl, THookOrder AOrder, const THookMethod &AHook)
{
    return WndProcHook().RegisterWndProc(AControl, AOrder, AHook);
}

bool UnhookWindowProc(QObject *AControl, THookOrder AOrder, const THookMethod &AHook)
{
    return WndProcHook().UnRegisterWndProc(AControl, AOrder, AHook);
}
