// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every executable of a ThreadSanitizer tree only (see
// cmake/ThreadChecker.cmake). QProcess starts a child with clone(CLONE_VM |
// CLONE_VFORK): the child runs in the parent's memory until it execs. The
// checker's clone interceptor treats every clone as a fork and runs its
// after-fork bookkeeping in that child, on the parent's own state: the parent
// then takes itself for a forked child of a threaded process, ignores the
// synchronisation of its threads and reports every hand-over between them as
// a race. Such a clone is passed straight to the C library here, and the
// parent thread's accesses and synchronisation are ignored only while it
// waits for the child to exec (the child shares that thread's state). Every
// other clone goes on to the checker.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>

void AnnotateIgnoreReadsBegin(const char *AFile, int ALine);
void AnnotateIgnoreReadsEnd(const char *AFile, int ALine);
void AnnotateIgnoreWritesBegin(const char *AFile, int ALine);
void AnnotateIgnoreWritesEnd(const char *AFile, int ALine);
void AnnotateIgnoreSyncBegin(const char *AFile, int ALine);
void AnnotateIgnoreSyncEnd(const char *AFile, int ALine);

typedef int (*TCloneCall)(int (*)(void *), void *, int, void *, ...);

static TCloneCall LibcClone;
static TCloneCall CheckerClone;

// Before main, while the process has one thread: no lazy set-up to race on.
__attribute__((constructor)) static void ResolveClone(void)
{
    void *libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    LibcClone = libc ? (TCloneCall)dlsym(libc, "clone") : NULL;
    CheckerClone = (TCloneCall)dlsym(RTLD_NEXT, "clone");
}

int clone(int (*AFn)(void *), void *AStack, int AFlags, void *AArg, ...)
{
    va_list rest;
    va_start(rest, AArg);
    pid_t *parentTid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    pid_t *childTid = va_arg(rest, pid_t *);
    va_end(rest);
    const int vforkLike = CLONE_VM | CLONE_VFORK;
    if ((AFlags & vforkLike) != vforkLike || (AFlags & CLONE_THREAD) || !LibcClone) {
        return CheckerClone(AFn, AStack, AFlags, AArg, parentTid, tls, childTid);
    }
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    AnnotateIgnoreSyncBegin(__FILE__, __LINE__);
    const int pid = LibcClone(AFn, AStack, AFlags, AArg, parentTid, tls, childTid);
    AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    return pid;
}
