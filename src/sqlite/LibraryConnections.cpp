// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/LibraryConnections.h"

#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.Types.h"

#include "system/Korrin.System.Logging.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

namespace {

using TExtensionInit = int (*)(sqlite3 *, char **, Psqlite3_api_routines);

// The innermost scope of this thread; none outside the library's calls, and
// none while a pause is open. Each thread sees only its own.
thread_local LibraryConnections::TScope *GCurrent = nullptr;

constexpr std::size_t ForwarderCount = 64;
// The entry point each forwarder runs; set once, never changed, so a
// connection that opens while another entry point is registered runs the one
// it was registered for.
std::array<std::atomic<TExtensionInit>, ForwarderCount> GEntries{};
std::mutex GEntriesLock;

template <std::size_t N> int Forward(sqlite3 *ADB, char **AError, Psqlite3_api_routines AApi)
{
    if (GCurrent) {
        return SQLITE_OK;
    }
    const TExtensionInit entry = GEntries[N].load(std::memory_order_acquire);
    return entry ? entry(ADB, AError, AApi) : SQLITE_OK;
}

template <std::size_t... N> constexpr std::array<TExtensionInit, sizeof...(N)> Forwarders(std::index_sequence<N...>)
{
    return {&Forward<N>...};
}

constexpr std::array<TExtensionInit, ForwarderCount> GForwarders =
    Forwarders(std::make_index_sequence<ForwarderCount>());

// Registered with the library while a scope needs it; does nothing outside one.
int OwnConnectionOpened(sqlite3 *ADB, char **, Psqlite3_api_routines)
{
    if (GCurrent) {
        GCurrent->Opened(ADB);
    }
    return SQLITE_OK;
}

} // namespace

LibraryConnections::TEntryPoint LibraryConnections::Forwarding(TEntryPoint AEntryPoint)
{
    const auto entry = reinterpret_cast<TExtensionInit>(AEntryPoint);
    std::lock_guard<std::mutex> lock(GEntriesLock);
    for (std::size_t i = 0; i < ForwarderCount; ++i) {
        const TExtensionInit taken = GEntries[i].load(std::memory_order_relaxed);
        if (taken == entry || !taken) {
            if (!taken) {
                GEntries[i].store(entry, std::memory_order_release);
            }
            return reinterpret_cast<TEntryPoint>(GForwarders[i]);
        }
    }
    TLogging::Log(QStringLiteral("no forwarder left for an automatic extension: it also runs on the connections the "
                                 "library opens for itself"));
    return AEntryPoint;
}

bool LibraryConnections::InstallHook(const TSQLite3Driver &ADriver)
{
    return ADriver.sqlite3drv_add_connection_hook(reinterpret_cast<TEntryPoint>(&OwnConnectionOpened));
}

LibraryConnections::TScope::TScope(THook AHook, void *AContext) : FHook(AHook), FContext(AContext), FOuter(GCurrent)
{
    GCurrent = this;
}

LibraryConnections::TScope::~TScope()
{
    GCurrent = FOuter;
}

LibraryConnections::TPause::TPause() : FOuter(GCurrent)
{
    GCurrent = nullptr;
}

LibraryConnections::TPause::~TPause()
{
    GCurrent = FOuter;
}
