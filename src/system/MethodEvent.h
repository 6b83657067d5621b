// SPDX-License-Identifier: GPL-3.0-or-later
// A bound method (an object and one of its member functions) that can be
// called and compared: the same method of the same object is one observer.
// Observer lists of property changes, object lists and destroy notifications
// are TMethodEventLists of these. An event remembers its object as a QObject or
// Trackable when it is one, so that a subject can drop it when the object goes.
#pragma once

#include "system/Trackable.h"

#include <QObject>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

template <typename... Args> class TMethodEvent {
public:
    TMethodEvent() = default;

    template <class T>
    TMethodEvent(T *AObject, void (T::*AMethod)(Args...))
        : FObject(AObject), FType(&typeid(AMethod)), FInvoke(&Invoke<T>)
    {
        static_assert(sizeof(AMethod) <= sizeof(FCode), "member function pointer too large");
        std::memcpy(FCode.data(), &AMethod, sizeof(AMethod));
        if constexpr (std::is_base_of_v<QObject, T>) {
            FQObject = AObject;
        }
        if constexpr (std::is_base_of_v<Trackable, T>) {
            FTrackable = AObject;
        }
    }

    explicit operator bool() const { return FInvoke != nullptr; }

    void operator()(Args... AArgs) const
    {
        if (FInvoke != nullptr) {
            FInvoke(*this, AArgs...);
        }
    }

    // The object the method belongs to, as an address: what destroy notices are compared with.
    const void *Object() const { return FObject; }
    QObject *ObjectAsQObject() const { return FQObject; }
    Trackable *ObjectAsTrackable() const { return FTrackable; }

    bool operator==(const TMethodEvent &AOther) const
    {
        return FObject == AOther.FObject && FType == AOther.FType && FCode == AOther.FCode;
    }

private:
    template <class T> static void Invoke(const TMethodEvent &AEvent, Args... AArgs)
    {
        void (T::*method)(Args...);
        std::memcpy(&method, AEvent.FCode.data(), sizeof(method));
        (static_cast<T *>(AEvent.FObject)->*method)(AArgs...);
    }

    void *FObject = nullptr;
    QObject *FQObject = nullptr;
    Trackable *FTrackable = nullptr;
    const std::type_info *FType = nullptr;
    std::array<unsigned char, 2 * sizeof(void *)> FCode{};
    void (*FInvoke)(const TMethodEvent &, Args...) = nullptr;
};

// Observers in registration order, each method of each object once. A
// notification walks a snapshot, so an observer removed meanwhile (or the whole
// list destroyed meanwhile) is not called, and one added meanwhile waits for
// the next notification. An observer added with watching on is dropped when
// its object (a QObject or Trackable) is destroyed, so a dead observer is
// never called. Main thread only; the list must not move once filled.
// Entries live in the list itself, the first one without a heap block: a
// schema model holds one such list per object, most with a single observer.
template <typename... Args> class TMethodEventList {
public:
    using TEvent = TMethodEvent<Args...>;

    TMethodEventList() = default;
    TMethodEventList(const TMethodEventList &) = delete;
    TMethodEventList &operator=(const TMethodEventList &) = delete;
    ~TMethodEventList()
    {
        for (TNotifyFrame *frame = FFrames; frame != nullptr; frame = frame->Outer) {
            frame->Gone = true;
        }
        Clear();
    }

    // False when the same method of the same object is registered already.
    bool Add(const TEvent &AEvent, bool AWatchObject = true)
    {
        for (auto it = FEntries.rbegin(); it != FEntries.rend(); ++it) {
            if (it->Event == AEvent) {
                return false;
            }
        }
        FEntries.append(TEntry{AEvent, ++FLastSerial, {}});
        if (AWatchObject) {
            Watch(FEntries.back());
        }
        return true;
    }

    // Removes every identical entry; answers how many went.
    int Remove(const TEvent &AEvent)
    {
        return RemoveIf([&AEvent](const TEvent &AEntry) { return AEntry == AEvent; });
    }

    // Removes every entry bound to the object at that address.
    int RemoveObject(const void *AObject)
    {
        return RemoveIf([AObject](const TEvent &AEntry) { return AEntry.Object() == AObject; });
    }

    bool ContainsObject(const void *AObject) const
    {
        return std::any_of(FEntries.begin(), FEntries.end(),
                           [AObject](const TEntry &AEntry) { return AEntry.Event.Object() == AObject; });
    }

    void Clear()
    {
        const TEntries entries = std::exchange(FEntries, {});
        for (const TEntry &entry : entries) {
            Retire(entry);
        }
    }

    int Count() const { return static_cast<int>(FEntries.size()); }
    bool IsEmpty() const { return FEntries.empty(); }
    const TEvent &At(int AIndex) const { return FEntries[static_cast<qsizetype>(AIndex)].Event; }

    void Notify(Args... AArgs) const
    {
        if (FEntries.empty()) {
            return;
        }
        // Observer lists are short: the snapshot stays off the heap.
        const QVarLengthArray<TEntry, 8> snapshot(FEntries.begin(), FEntries.end());
        TNotifyFrame frame{FFrames};
        FFrames = &frame;
        const TFramePop pop{this, &frame};
        for (const TEntry &entry : snapshot) {
            if (frame.Gone) {
                return;
            }
            if (Holds(entry.Serial)) {
                entry.Event(AArgs...);
            }
        }
    }

private:
    struct TEntry {
        TEvent Event;
        // Rising in registration order: tells an entry from a later one of the same method.
        quint64 Serial;
        QMetaObject::Connection Watch;
    };
    using TEntries = QVarLengthArray<TEntry, 1>;

    // A notification under way; the list's destructor marks every open one.
    struct TNotifyFrame {
        TNotifyFrame *Outer;
        bool Gone = false;
    };
    struct TFramePop {
        const TMethodEventList *List;
        TNotifyFrame *Frame;
        TFramePop(const TMethodEventList *AList, TNotifyFrame *AFrame) : List(AList), Frame(AFrame) {}
        TFramePop(const TFramePop &) = delete;
        TFramePop &operator=(const TFramePop &) = delete;
        ~TFramePop()
        {
            if (!Frame->Gone) {
                List->FFrames = Frame->Outer;
            }
        }
    };

    bool Holds(quint64 ASerial) const
    {
        const auto it = std::lower_bound(FEntries.begin(), FEntries.end(), ASerial,
                                         [](const TEntry &AEntry, quint64 AValue) { return AEntry.Serial < AValue; });
        return it != FEntries.end() && it->Serial == ASerial;
    }

    void Watch(TEntry &AEntry)
    {
        const void *object = AEntry.Event.Object();
        if (QObject *qobject = AEntry.Event.ObjectAsQObject()) {
            // No context object: the connection is direct and lives until Retire cuts it.
            AEntry.Watch = QObject::connect(qobject, &QObject::destroyed, [this, object] { RemoveObject(object); });
        } else if (Trackable *trackable = AEntry.Event.ObjectAsTrackable()) {
            // One listener per list and object, however many of its methods observe.
            trackable->AddDestroyListener(this, [this, object](Trackable *) { RemoveObject(object); });
        }
    }

    void Retire(const TEntry &AEntry)
    {
        if (AEntry.Watch) {
            QObject::disconnect(AEntry.Watch);
        }
        if (Trackable *trackable = AEntry.Event.ObjectAsTrackable()) {
            if (!ContainsObject(AEntry.Event.Object())) {
                trackable->RemoveDestroyListener(this);
            }
        }
    }

    template <typename Pred> int RemoveIf(Pred APred)
    {
        int removed = 0;
        for (auto i = FEntries.size(); i-- > 0;) {
            if (APred(FEntries[i].Event)) {
                const TEntry entry = FEntries[i];
                FEntries.remove(i);
                Retire(entry);
                ++removed;
            }
        }
        return removed;
    }

    TEntries FEntries;
    quint64 FLastSerial = 0;
    mutable TNotifyFrame *FFrames = nullptr;
};
