// SPDX-License-Identifier: GPL-3.0-or-later
#include "MallocCount.h"

#include <cstddef>

namespace {

// Counts malloc and calloc calls per thread by standing in for the C library's functions and
// passing each call on to glibc's own entry points. The counters are thread-local, so other
// threads don't disturb a measurement. TMallocCount notes the running total at its start, and
// Count gives the difference.
thread_local std::int64_t TAllocations = 0;
thread_local int TCounting = 0;

} // namespace

#if TESSALY_SANITIZED

bool MallocCountAvailable()
{
    return false;
}

#else

extern "C" {
void *__libc_malloc(std::size_t ASize);
void *__libc_calloc(std::size_t ACount, std::size_t ASize);

void *malloc(std::size_t ASize)
{
    if (TCounting > 0) {
        ++TAllocations;
    }
    return __libc_malloc(ASize);
}

void *calloc(std::size_t ACount, std::size_t ASize)
{
    if (TCounting > 0) {
        ++TAllocations;
    }
    return __libc_calloc(ACount, ASize);
}
}

bool MallocCountAvailable()
{
    return true;
}

#endif

TMallocCount::TMallocCount() : FStart(TAllocations)
{
    // A depth rather than a flag, so the end of an inner counter doesn't stop an outer one.
    ++TCounting;
}

TMallocCount::~TMallocCount()
{
    --TCounting;
}

std::int64_t TMallocCount::Count() const
{
    return TAllocations - FStart;
}
