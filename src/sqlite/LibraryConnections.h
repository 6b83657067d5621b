// SPDX-License-Identifier: GPL-3.0-or-later
// Tells the connections the SQLite library opens for itself inside a call of
// ours (the recover extension's working connections) from every other one.
// The program's automatic extensions are registered through forwarding entry
// points that leave those connections out, and the call's own hook runs on
// each of them. The driver registers extensions through it; the recover
// engine scopes its calls of the recover extension with it.
#pragma once

struct sqlite3;
class TSQLite3Driver;

namespace LibraryConnections {

using TEntryPoint = void (*)();
using THook = void (*)(void *AContext, sqlite3 *ADB);

// What to register with sqlite3_auto_extension for AEntryPoint: a forwarding
// entry point that runs it on every connection but the library's own. The same
// entry point always gets the same forwarder (the library keeps one
// registration of each). Past the forwarders there are, AEntryPoint itself.
TEntryPoint Forwarding(TEntryPoint AEntryPoint);

// Has the library run the scopes' hooks on the connections it opens; false
// when it cannot. Once before a run of scopes: a reset of the library's
// automatic extensions drops it.
bool InstallHook(const TSQLite3Driver &ADriver);

// While an object lives, the connections the library opens on this thread are
// its own: automatic extensions skip them and AHook runs on each (once
// InstallHook went through). Scopes nest; other threads are not affected.
// Made on the stack around one call into the library.
class TScope {
public:
    TScope(THook AHook, void *AContext);
    ~TScope();
    TScope(const TScope &) = delete;
    TScope &operator=(const TScope &) = delete;

    // The hook, for a connection the library opened in this scope.
    void Opened(sqlite3 *ADB) const { FHook(FContext, ADB); }

private:
    THook FHook;
    void *FContext;
    TScope *FOuter;
};

// A callback of ours that the library calls inside a scope: connections it
// opens are the program's again until the pause ends.
class TPause {
public:
    TPause();
    ~TPause();
    TPause(const TPause &) = delete;
    TPause &operator=(const TPause &) = delete;

private:
    TScope *FOuter;
};

} // namespace LibraryConnections
