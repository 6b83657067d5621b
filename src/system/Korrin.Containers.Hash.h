// SPDX-License-Identifier: GPL-3.0-or-later
// THashContainer: keyed objects in a 256-way tree four levels deep, whose
// leaves are lists of the items that share a path, in the order they were
// added. Each level hashes the key its own way, so only keys that collide on
// all four levels share a leaf, where the exact key tells them apart. Not
// thread-safe; the profiler uses it on the main thread.
#pragma once

#include "system/Korrin.Containers.Base.h"

#include <memory>

class THashNode;

class THashContainer : public TIndexedContainer {
public:
    // AOwnsObjects: Remove, Clear and destruction free the items.
    explicit THashContainer(bool AOwnsObjects = false);
    ~THashContainer() override;
    THashContainer(const THashContainer &) = delete;
    THashContainer &operator=(const THashContainer &) = delete;

    int GetCount() const override { return FCount; }
    void Add(TIndexableObject *AItem) override;
    bool Remove(TIndexableObject *AItem) override;
    void Clear() override;
    TIndexableObject *GetFirst(const QString &AKey) const override;
    TIndexableObject *GetNext(const TIndexableObject *AObj) const override;
    // Leaves in slot order (slot 0 to 255 at each level, depth first), each
    // leaf's items in the order they were added.
    void ForEach(TForEachProc AProc, void *AData, bool &AContinue) const override;
    void ForEach(const TForEachMethod &AMethod, void *AData, bool &AContinue) const override;

    // The slot of AKey at a node of level ALevel (0 to 3).
    static int SlotOf(const QString &AKey, int ALevel);

private:
    std::unique_ptr<THashNode> FHashList;
    int FCount = 0;
    bool FOwnsObjects;
};
