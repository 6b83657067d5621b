// SPDX-License-Identifier: GPL-3.0-or-later
// Lets several listeners hook the events of one widget, before the widget's
// own handling or after it, and survive the widget's destruction. One
// THookInfos per hooked widget filters its events; the process-wide
// TWndProcHook keeps them. The file drop of the editor forms hooks its target
// this way. Main thread.
//
// A hooked widget's THookInfos:
//   hooked     its filter is installed (a hook is registered); each event is
//              dispatched: the before-list in registration order, the widget's
//              own handling (only when an after-hook waits), the after-list.
//   unhooked   both lists are empty: the filter is removed, the object stays.
//   destroyed  the widget went away (ControlDestroyed): the running dispatch
//              ends after its current hook, the object leaves the controller
//              and is deleted once no dispatch of it runs (deleteLater).
// While an after-hook waits, the widget gets the event from the filter itself,
// so event filters installed on it before the first hook do not see it.
// A hook added during a dispatch is called by that dispatch when its cursor
// for that order had already run past the end; deleting an entry moves every
// cursor on it to its successor, so the other hooks of the dispatch still run.
#pragma once

#include <QObject>
#include <QPointer>

#include <array>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <vector>

class QEvent;

enum class THookOrder { hoBeforeMsg, hoAfterMsg };

// A hook: an object and its member function that takes the event and answers
// true when it handled it. Hooks compare equal when they are the same method
// of the same object.
class THookMethod {
public:
    THookMethod() = default;
    template <class T>
    THookMethod(T *AObject, bool (T::*AMethod)(QEvent *))
        : FObject(AObject), FType(&typeid(AMethod)), FInvoke(&Invoke<T>)
    {
        static_assert(sizeof(AMethod) <= sizeof(FCode), "member function pointer too large");
        std::memcpy(FCode.data(), &AMethod, sizeof(AMethod));
    }

    explicit operator bool() const { return FObject != nullptr && FInvoke != nullptr; }
    bool operator()(QEvent *AEvent) const { return FInvoke(*this, AEvent); }
    bool operator==(const THookMethod &AOther) const
    {
        return FObject == AOther.FObject && FType == AOther.FType && FCode == AOther.FCode;
    }

private:
    template <class T> static bool Invoke(const THookMethod &AHook, QEvent *AEvent)
    {
        bool (T::*method)(QEvent *);
        std::memcpy(&method, AHook.FCode.data(), sizeof(method));
        return (static_cast<T *>(AHook.FObject)->*method)(AEvent);
    }

    void *FObject = nullptr;
    const std::type_info *FType = nullptr;
    std::array<unsigned char, 2 * sizeof(void *)> FCode{};
    bool (*FInvoke)(const THookMethod &, QEvent *) = nullptr;
};

class TWndProcHook;

// The hooks of one widget and its event filter. Owned by the controller until
// the widget goes; then it deletes itself.
class THookInfos : public QObject {
    Q_OBJECT
public:
    THookInfos(TWndProcHook *AController, QObject *AControl);
    ~THookInfos() override;

    QObject *Control() const { return FControl; }
    bool Hooked() const { return FHooked; }
    bool ControlDestroyed() const { return FControlDestroyed; }
    bool Empty() const { return FFirst[0] == nullptr && FFirst[1] == nullptr; }

    // Appends the hook to the list of that order; hooks the widget.
    void Add(THookOrder AOrder, const THookMethod &AHook);
    // Removes the first entry of that hook from the order's list; false when none.
    bool Delete(THookOrder AOrder, const THookMethod &AHook);
    // The widget is gone: forget it, leave the controller, delete once idle.
    void MarkControlDestroyed();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    struct TEntry {
        THookMethod Hook;
        TEntry *Next = nullptr;
    };
    // One running dispatch: the next entry of each list, and whether it is done.
    struct TCursor {
        std::array<TEntry *, 2> Next{};
        std::array<bool, 2> Done{};
    };

    bool Dispatch(QEvent *AEvent);
    // Walks one list through ACursor; true when a hook handled the event.
    bool RunList(int AOrder, TCursor &ACursor, QEvent *AEvent);
    void Hook();
    void Unhook();

    TWndProcHook *FController;
    QPointer<QObject> FControl;
    std::array<TEntry *, 2> FFirst{};
    std::array<TEntry *, 2> FLast{};
    std::vector<TCursor *> FStack;
    bool FHooked = false;
    bool FControlDestroyed = false;
};

// The process-wide keeper of hooked widgets (WndProcHook()).
class TWndProcHook : public QObject {
    Q_OBJECT
public:
    explicit TWndProcHook(QObject *AParent = nullptr);
    ~TWndProcHook() override;

    // False for no control, a control being destroyed, or no hook.
    bool RegisterWndProc(QObject *AControl, THookOrder AOrder, const THookMethod &AHook);
    // True when the control was known (the hook may not have been among its hooks).
    bool UnRegisterWndProc(QObject *AControl, THookOrder AOrder, const THookMethod &AHook);
    // The hooks of AControl, or nil.
    THookInfos *Find(const QObject *AControl) const;
    int Count() const { return int(FHookInfos.size()); }

private:
    friend class THookInfos;
    void Forget(THookInfos *AInfos);

    std::vector<std::unique_ptr<THookInfos>> FHookInfos;
};

// The instance made on first use and freed at program end.
TWndProcHook &WndProcHook();
bool HookWindowProc(QObject *AControl, THookOrder AOrder, const THookMethod &AHook);
bool UnhookWindowProc(QObject *AControl, THookOrder AOrder, const THookMethod &AHook);
