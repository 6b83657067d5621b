// SPDX-License-Identifier: GPL-3.0-or-later
// A full disk without a small file system of its own: for the length of a
// block, files of this process cannot grow past a size, so a write beyond it
// fails with EFBIG. SIGXFSZ, which would end the process, is ignored. The soft
// limit goes back up to where it was, so no privilege is needed.
// Header-only: any test executable may include it.
#pragma once

#include <signal.h>
#include <sys/resource.h>

class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t ABytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &FOldAction);
        const rlimit limit{ABytes, FOld.rlim_max};
        FSet = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        sigaction(SIGXFSZ, &FOldAction, nullptr);
    }
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;
    bool Set() const { return FSet; }

private:
    rlimit FOld{};
    struct sigaction FOldAction {};
    bool FSet = false;
};
