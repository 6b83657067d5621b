// SPDX-License-Identifier: GPL-3.0-or-later
// TLIFO: a linked stack of objects, owning them or not. The call profiler
// keeps its open calls on one. Not thread-safe.
#pragma once

#include <memory>

template <typename T> class TLIFO {
public:
    // AOwnsObjects: Clear and destruction free the objects still on the stack.
    explicit TLIFO(bool AOwnsObjects = false) : FOwnsObjects(AOwnsObjects) {}
    ~TLIFO() { Clear(); }
    TLIFO(const TLIFO &) = delete;
    TLIFO &operator=(const TLIFO &) = delete;

    void Push(T *AObj)
    {
        auto item = std::make_unique<TLIFOItem>();
        item->FObj = AObj;
        item->FNext = std::move(FLast);
        FLast = std::move(item);
        ++FCount;
    }
    // The top object, taken off the stack (the caller owns it now); null when empty.
    T *Pop()
    {
        if (!FLast) {
            return nullptr;
        }
        std::unique_ptr<TLIFOItem> top = std::move(FLast);
        FLast = std::move(top->FNext);
        --FCount;
        return top->FObj;
    }
    T *Peek() const { return FLast ? FLast->FObj : nullptr; }
    bool Empty() const { return FCount == 0; }
    int Count() const { return FCount; }
    void Clear()
    {
        while (!Empty()) {
            std::unique_ptr<T> owned(Pop());
            if (!FOwnsObjects) {
                owned.release();
            }
        }
    }

private:
    struct TLIFOItem {
        T *FObj = nullptr;
        std::unique_ptr<TLIFOItem> FNext;
    };

    bool FOwnsObjects;
    std::unique_ptr<TLIFOItem> FLast;
    int FCount = 0;
};
