// SPDX-License-Identifier: GPL-3.0-or-later
// The base of the in-house keyed containers: objects that answer a text key,
// and the abstract container that finds them by it. The call profiler keeps
// its table in one (THashContainer).
#pragma once

#include <QString>

#include <functional>

// An item of a keyed container.
class TIndexableObject {
public:
    virtual ~TIndexableObject() = default;
    virtual QString GetKeyValue() const = 0;
};

// A container of keyed objects that may hold several under one key. Items are
// visited through ForEach, which calls on as long as AContinue stays true.
class TIndexedContainer {
public:
    using TForEachProc = void (*)(TIndexableObject *AItem, void *AData, bool &AContinue);
    using TForEachMethod = std::function<void(TIndexableObject *AItem, void *AData, bool &AContinue)>;

    virtual ~TIndexedContainer() = default;
    virtual int GetCount() const = 0;
    virtual void Add(TIndexableObject *AItem) = 0;
    // True when AItem was there (and, when owned, is freed now).
    virtual bool Remove(TIndexableObject *AItem) = 0;
    virtual void Clear() = 0;
    // The first item added under AKey (exact, case-sensitive), or null.
    virtual TIndexableObject *GetFirst(const QString &AKey) const = 0;
    // The next item after AObj under the same key, or null.
    virtual TIndexableObject *GetNext(const TIndexableObject *AObj) const = 0;
    virtual void ForEach(TForEachProc AProc, void *AData, bool &AContinue) const = 0;
    virtual void ForEach(const TForEachMethod &AMethod, void *AData, bool &AContinue) const = 0;

    TIndexableObject *GetItem(const QString &AKey) const { return GetFirst(AKey); }
    TIndexableObject *Items(const QString &AKey) const { return GetFirst(AKey); }
    int Count() const { return GetCount(); }
};
