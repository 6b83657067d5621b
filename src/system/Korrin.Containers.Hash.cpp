// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.Containers.Hash.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Finds objects by text key through a tree of hashed slots that ends in short lists. Adding
// creates the missing nodes on a key's path, while lookups walk the same path and create nothing;
// the leaf then compares whole keys. Removing an item or asking for its successor computes the
// path again from the item's key, so that key must not change while the item is stored. Ownership
// travels in the deleter of each list entry.
constexpr int Levels = 4;
// Must cover every result of SlotOf, which masks its hash to 0 to 255.
constexpr int Fanout = 256;

// Deletes only for an owning container.
struct TItemDeleter {
    // Set per entry, so owning and borrowing containers share one list type and erasing an entry
    // does the right thing in both.
    bool Owns = false;
    void operator()(TIndexableObject *AItem) const
    {
        if (Owns) {
            std::default_delete<TIndexableObject>()(AItem);
        }
    }
};
using TItemPtr = std::unique_ptr<TIndexableObject, TItemDeleter>;

} // namespace

// A node of the tree; the inner nodes are THashNode, the leaves TListNode.
class TBaseNode {
public:
    virtual ~TBaseNode() = default;
    // Both ForEach forms arrive here as one callable.
    virtual void ForEach(const TIndexedContainer::TForEachMethod &AMethod, void *AData, bool &AContinue) const = 0;
};

// The items whose keys share one path of slots.
class TListNode : public TBaseNode {
public:
    explicit TListNode(bool AOwnsObjects) : FOwnsObjects(AOwnsObjects) {}

    // Duplicates are not checked. An owning container must get each object once, since every entry
    // would free it.
    void Add(TIndexableObject *AItem) { FList.emplace_back(AItem, TItemDeleter{FOwnsObjects}); }
    // Matches by address, not by key. In an owning container the erase destroys AItem, so it must
    // not be used afterwards.
    bool Remove(TIndexableObject *AItem)
    {
        auto it =
            std::find_if(FList.begin(), FList.end(), [AItem](const TItemPtr &AEntry) { return AEntry.get() == AItem; });
        if (it == FList.end()) {
            return false;
        }
        FList.erase(it);
        return true;
    }
    TIndexableObject *GetFirst(const QString &AKey) const
    {
        for (const TItemPtr &item : FList) {
            if (item->GetKeyValue() == AKey) {
                return item.get();
            }
        }
        return nullptr;
    }
    // Finds AObj's own place, then goes on from there. In a leaf holding A1, B1, A2, where the A
    // items share a key, GetNext(A1) skips B1 and returns A2.
    TIndexableObject *GetNext(const TIndexableObject *AObj) const
    {
        auto it =
            std::find_if(FList.begin(), FList.end(), [AObj](const TItemPtr &AEntry) { return AEntry.get() == AObj; });
        if (it == FList.end()) {
            return nullptr;
        }
        const QString key = AObj->GetKeyValue();
        for (++it; it != FList.end(); ++it) {
            if ((*it)->GetKeyValue() == key) {
                return it->get();
            }
        }
        return nullptr;
    }
    // The callback must not add to or remove from this container, as that would invalidate the
    // running iteration.
    void ForEach(const TIndexedContainer::TForEachMethod &AMethod, void *AData, bool &AContinue) const override
    {
        for (const TItemPtr &item : FList) {
            AMethod(item.get(), AData, AContinue);
            if (!AContinue) {
                return;
            }
        }
    }

private:
    std::vector<TItemPtr> FList;
    bool FOwnsObjects;
};

// One level of the tree: 256 children, made when first needed.
class THashNode : public TBaseNode {
public:
    THashNode(int ALevel, bool AOwnsObjects) : FOwnsObjects(AOwnsObjects), FLevel(ALevel) {}

    // The leaf for AKey below this node, made on the way where missing.
    TListNode *Make(const QString &AKey)
    {
        // A reference to the slot itself, so the assignments below hang the new node into the
        // tree.
        std::unique_ptr<TBaseNode> &child = FItemLists[THashContainer::SlotOf(AKey, FLevel)];
        // Children of level 3 are lists and those of levels 0 to 2 are nodes; the static casts
        // here and in Find rest on this.
        if (FLevel == Levels - 1) {
            if (!child) {
                child = std::make_unique<TListNode>(FOwnsObjects);
            }
            return static_cast<TListNode *>(child.get());
        }
        if (!child) {
            child = std::make_unique<THashNode>(FLevel + 1, FOwnsObjects);
        }
        return static_cast<THashNode *>(child.get())->Make(AKey);
    }
    // The leaf for AKey below this node, or null where a node is missing.
    TListNode *Find(const QString &AKey) const
    {
        TBaseNode *child = FItemLists[THashContainer::SlotOf(AKey, FLevel)].get();
        if (!child || FLevel == Levels - 1) {
            return static_cast<TListNode *>(child);
        }
        return static_cast<THashNode *>(child)->Find(AKey);
    }
    void ForEach(const TIndexedContainer::TForEachMethod &AMethod, void *AData, bool &AContinue) const override
    {
        for (const std::unique_ptr<TBaseNode> &child : FItemLists) {
            if (child) {
                child->ForEach(AMethod, AData, AContinue);
                // Tested again at every level, so a stop inside a leaf ends the whole walk.
                if (!AContinue) {
                    return;
                }
            }
        }
    }

private:
    std::array<std::unique_ptr<TBaseNode>, Fanout> FItemLists;
    bool FOwnsObjects;
    int FLevel;
};

// The root exists from the start and Clear replaces it at once, so no method has to test it for
// null.
THashContainer::THashContainer(bool AOwnsObjects)
    : FHashList(std::make_unique<THashNode>(0, AOwnsObjects)), FOwnsObjects(AOwnsObjects)
{
}

// Defined here because unique_ptr needs the complete THashNode, which the header only declares.
THashContainer::~THashContainer() = default;

// Rotates a 16-bit hash left by 2, 4, 6 or 8 bits for levels 0 to 3 and XORs in each character.
// "AB" at level 0: 0x41 rotates to 0x104, XOR 0x42 gives 0x146, slot 0x46. At level 1 it is 0x410,
// then 0x452, slot 0x52. An empty key gives slot 0 on all levels.
int THashContainer::SlotOf(const QString &AKey, int ALevel)
{
    const int shift = 2 * (ALevel + 1);
    quint16 hash = 0;
    for (QChar ch : AKey) {
        // The cast drops the bits shifted beyond 16, which the right shift brings back at the low
        // end.
        hash = static_cast<quint16>((hash << shift) | (hash >> (16 - shift)));
        hash ^= ch.unicode();
    }
    return hash & 0xFF;
}

void THashContainer::Add(TIndexableObject *AItem)
{
    FHashList->Make(AItem->GetKeyValue())->Add(AItem);
    ++FCount;
}

bool THashContainer::Remove(TIndexableObject *AItem)
{
    // An emptied leaf and its path stay in the tree for reuse until Clear or destruction.
    TListNode *leaf = FHashList->Find(AItem->GetKeyValue());
    if (!leaf || !leaf->Remove(AItem)) {
        return false;
    }
    --FCount;
    return true;
}

void THashContainer::Clear()
{
    FHashList = std::make_unique<THashNode>(0, FOwnsObjects);
    FCount = 0;
}

TIndexableObject *THashContainer::GetFirst(const QString &AKey) const
{
    TListNode *leaf = FHashList->Find(AKey);
    return leaf ? leaf->GetFirst(AKey) : nullptr;
}

TIndexableObject *THashContainer::GetNext(const TIndexableObject *AObj) const
{
    if (!AObj) {
        return nullptr;
    }
    TListNode *leaf = FHashList->Find(AObj->GetKeyValue());
    return leaf ? leaf->GetNext(AObj) : nullptr;
}

void THashContainer::ForEach(TForEachProc AProc, void *AData, bool &AContinue) const
{
    // Wraps the plain function so that the tree needs only one form of callback. AContinue is not
    // set here: the caller must pass true, or the walk stops after at most one item.
    FHashList->ForEach(
        [AProc](TIndexableObject *AItem, void *AItemData, bool &AGoOn) { AProc(AItem, AItemData, AGoOn); }, AData,
        AContinue);
}

void THashContainer::ForEach(const TForEachMethod &AMethod, void *AData, bool &AContinue) const
{
    FHashList->ForEach(AMethod, AData, AContinue);
}
