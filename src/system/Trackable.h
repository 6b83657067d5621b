// SPDX-License-Identifier: GPL-3.0-or-later
// Base for plain (non-QObject) objects whose holders must learn that they are
// gone: the counterpart of QObject::destroyed. Listeners are called once,
// either when a derived destructor calls AnnounceDestroying first thing, or at
// the latest from this base's destructor.
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

class Trackable {
public:
    using TDestroyListener = std::function<void(Trackable *)>;

    Trackable() = default;
    // A copy is another object: it inherits no listeners.
    Trackable(const Trackable &) {}
    Trackable &operator=(const Trackable &) { return *this; }
    virtual ~Trackable();

    // One listener per owner; a second one under the same owner replaces the first.
    void AddDestroyListener(const void *AOwner, TDestroyListener AListener);
    void RemoveDestroyListener(const void *AOwner);

protected:
    // Lets a derived class announce its end before its own members are torn down.
    void AnnounceDestroying();

private:
    std::mutex FLock;
    bool FAnnounced = false;
    std::vector<std::pair<const void *, TDestroyListener>> FListeners;
};
