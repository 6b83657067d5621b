// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql/Korrin.SQLite3.SQLClasses.h"

#include <algorithm>
#include <atomic>
#include <new>

// The interface poisons only under AddressSanitizer, whichever compiler's: clang
// announces it through __has_feature, not __SANITIZE_ADDRESS__.
#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

// Every object is preceded by the block it was carved from (nullptr: the heap).
constexpr std::size_t HeaderBytes = sizeof(void *);
// The first block is small, as most texts are; each next one doubles, up to
// under the size at which freeing a block makes the heap sweep its free lists.
constexpr std::size_t FirstBlockBytes = 1024 - 64;
constexpr std::size_t MaxBlockBytes = 32 * 1024 - 64;
// Larger objects come from the heap: a block wastes at most this much at its end.
constexpr std::size_t MaxCarvedBytes = 512;
// Added to a block's count while its arena carves from it, so that no release
// of its objects meanwhile can bring the count to zero.
constexpr std::int64_t Carving = std::int64_t(1) << 48;

thread_local TSQLModelArena *tArena = nullptr;
std::atomic<std::int64_t> GBlocksInUse{0};

constexpr std::size_t RoundUp(std::size_t ASize)
{
    return (ASize + HeaderBytes - 1) & ~(HeaderBytes - 1);
}

} // namespace

struct TSQLModelArena::TBlock {
    // The objects alive, plus Carving until the arena moves past the block.
    std::atomic<std::int64_t> Live{Carving};
    std::size_t Bytes;

    explicit TBlock(std::size_t ABytes) : Bytes(ABytes) { GBlocksInUse.fetch_add(1, std::memory_order_relaxed); }

    void Drop(std::int64_t ACount)
    {
        if (Live.fetch_sub(ACount, std::memory_order_acq_rel) == ACount) {
            ASAN_UNPOISON_MEMORY_REGION(this, Bytes);
            this->~TBlock();
            ::operator delete(this);
            GBlocksInUse.fetch_sub(1, std::memory_order_relaxed);
        }
    }
};

TSQLModelArena::~TSQLModelArena()
{
    Retire();
}

TSQLModelArena::TScope::TScope(TSQLModelArena &AArena) : FPrevious(tArena)
{
    tArena = &AArena;
}

TSQLModelArena::TScope::~TScope()
{
    tArena = FPrevious;
}

void *TSQLModelArena::Allocate(std::size_t ASize)
{
    if (tArena && ASize <= MaxCarvedBytes) {
        return tArena->Carve(ASize);
    }
    char *raw = static_cast<char *>(::operator new(HeaderBytes + ASize));
    *reinterpret_cast<TBlock **>(raw) = nullptr;
    return raw + HeaderBytes;
}

void TSQLModelArena::Release(void *AObject, std::size_t ASize) noexcept
{
    if (!AObject) {
        return;
    }
    char *raw = static_cast<char *>(AObject) - HeaderBytes;
    if (TBlock *block = *reinterpret_cast<TBlock **>(raw)) {
        // A use of a dead object in a live block is caught as on the heap.
        ASAN_POISON_MEMORY_REGION(raw, HeaderBytes + RoundUp(ASize));
        block->Drop(1);
    } else {
        ::operator delete(raw);
    }
}

void *TSQLModelArena::Carve(std::size_t ASize)
{
    const std::size_t size = HeaderBytes + RoundUp(ASize);
    if (std::size_t(FEnd - FNext) < size) {
        Retire();
        const std::size_t bytes = FBlockBytes ? std::min(2 * FBlockBytes + 64, MaxBlockBytes) : FirstBlockBytes;
        char *raw = static_cast<char *>(::operator new(bytes));
        FBlock = new (raw) TBlock(bytes);
        FBlockBytes = bytes;
        FNext = raw + RoundUp(sizeof(TBlock));
        FEnd = raw + bytes;
    }
    char *raw = FNext;
    FNext += size;
    ++FCarved;
    *reinterpret_cast<TBlock **>(raw) = FBlock;
    return raw + HeaderBytes;
}

std::int64_t TSQLModelArena::BlocksInUse()
{
    return GBlocksInUse.load(std::memory_order_relaxed);
}

void TSQLModelArena::Retire()
{
    if (FBlock) {
        FBlock->Drop(Carving - FCarved);
    }
    FBlock = nullptr;
    FNext = nullptr;
    FEnd = nullptr;
    FCarved = 0;
}
