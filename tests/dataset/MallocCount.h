// SPDX-License-Identifier: GPL-3.0-or-later
// Counts the heap allocations (malloc and calloc, which operator new and Qt's
// containers end in) the current thread makes while a TMallocCount lives. The
// test binary replaces malloc for it; builds whose sanitizer owns allocation
// count nothing (MallocCountAvailable is false there).
#pragma once

#include <cstdint>

bool MallocCountAvailable();

class TMallocCount {
public:
    TMallocCount();
    ~TMallocCount();
    TMallocCount(const TMallocCount &) = delete;
    TMallocCount &operator=(const TMallocCount &) = delete;

    std::int64_t Count() const;

private:
    std::int64_t FStart;
};
