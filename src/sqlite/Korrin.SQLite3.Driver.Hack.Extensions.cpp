// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.Driver.Hack.Extensions.h"

#include "sqlite/LibraryConnections.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Logging.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <dlfcn.h>

// Keeps a list of automatic extensions beside the one inside SQLite, which cannot be read back, so
// that registrations can be withdrawn and made again. Loading an extension opens its library, adds
// it to FAutoExtensions and registers its entry point unless suspended; suspending empties
// SQLite's list, and the last matching resume refills it from FAutoExtensions. Clearing moves the
// library handles to FRetiredHandles, and they are closed after the SQLite library has been let
// go.
TSQLite3DriverHackExtensions::TSQLite3DriverHackExtensions() : FAutoExtensions(std::make_unique<TExtensionList>()) {}

TSQLite3DriverHackExtensions::~TSQLite3DriverHackExtensions()
{
    // Comes first because the unload below clears the list and reports that change; a listener
    // must not be called with a driver that is being destroyed.
    SetOnAutoExtensionsChanged({});
    sqlite3drv_unload_library();
    FAutoExtensions.reset();
    FreeRetiredLibraries();
}

std::unique_ptr<TSQLite3Driver> TSQLite3DriverHackExtensions::Create()
{
    return std::make_unique<TSQLite3DriverHackExtensions>();
}

void TSQLite3DriverHackExtensions::sqlite3drv_unload_library()
{
    // The order matters: the extension libraries are closed after SQLite has been shut down or
    // released. sqlite3drv_load_library also comes through here before it opens another library.
    TSQLite3DriverHack::sqlite3drv_unload_library();
    FreeRetiredLibraries();
}

void TSQLite3DriverHackExtensions::sqlite3drv_auto_load_extension(const QString &AFileName, const QString &AEntryPoint)
{
    if (FAutoExtensions->Find(AFileName, AEntryPoint) != nullptr) {
        return;
    }
    void *library = dlopen(QFile::encodeName(AFileName).constData(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *reason = dlerror();
        throw ECustomException(QStringLiteral("Could not load library: ") + AFileName + QStringLiteral("\r\n") +
                               QString::fromLocal8Bit(reason != nullptr ? reason : ""));
    }
    // An empty entry point name counts as missing and ends in the exception below.
    void *entry = AEntryPoint.isEmpty() ? nullptr : dlsym(library, AEntryPoint.toUtf8().constData());
    if (entry == nullptr) {
        dlclose(library);
        throw ECustomException(QStringLiteral("Entry point ") + AEntryPoint +
                               QStringLiteral(" not found in library: ") + AFileName);
    }
    auto extension = std::make_unique<TSQLiteExtension>();
    extension->SetFileName(AFileName);
    extension->SetEntryPoint(AEntryPoint);
    extension->SetAuto(true);
    extension->ExtensionHandle = reinterpret_cast<quintptr>(library);
    extension->EntryPointAddr = entry;
    if (FAutoExtensions->Add(extension.get()) < 0) {
        // Listed already (Find and Add compare alike, so only by a fault): nothing leaks.
        dlclose(library);
        return;
    }
    extension.release();
    // While suspended the extension is only listed; the last resume registers it with the others.
    if (!FSuspended && sqlite3_auto_extension) {
        sqlite3_auto_extension(LibraryConnections::Forwarding(reinterpret_cast<void (*)()>(entry)));
    }
    TLogging::Log(QStringLiteral("auto extension registered: ") + QFileInfo(AFileName).fileName() +
                  QStringLiteral(" (") + AEntryPoint + QLatin1Char(')'));
    DoAutoExtensionsChanged();
}

void TSQLite3DriverHackExtensions::sqlite3drv_reset_auto_extension()
{
    // The base call already notifies the listener, at a moment when FAutoExtensions still holds
    // the old entries; ClearAutoExtensions notifies again once it is empty.
    TSQLite3DriverHack::sqlite3drv_reset_auto_extension();
    ClearAutoExtensions();
}

void TSQLite3DriverHackExtensions::sqlite3drv_suspend_auto_extensions()
{
    ++FSuspendCount;
    // Suspensions nest and the first one does the work. Two suspends and one resume leave the
    // count at 1 and the extensions withdrawn; the second resume brings it to 0 and registers them
    // again.
    if (FSuspendCount == 1 && sqlite3_reset_auto_extension) {
        sqlite3_reset_auto_extension();
        FSuspended = true;
        if (FAutoExtensions->Count() > 0) {
            TLogging::Log(QStringLiteral("auto extensions suspended: ") + QString::number(FAutoExtensions->Count()));
        }
    }
}

void TSQLite3DriverHackExtensions::sqlite3drv_resume_auto_extensions()
{
    if (FSuspendCount > 0) {
        --FSuspendCount;
    }
    // A resume without a matching suspend stops here with the count still at 0, so nothing is
    // registered twice.
    if (FSuspendCount >= 1 || !FSuspended) {
        return;
    }
    FSuspended = false;
    if (!sqlite3_auto_extension) {
        return;
    }
    for (TSQLiteExtension *extension : *FAutoExtensions) {
        if (extension->EntryPointAddr != nullptr) {
            sqlite3_auto_extension(
                LibraryConnections::Forwarding(reinterpret_cast<void (*)()>(extension->EntryPointAddr)));
        }
    }
    if (FAutoExtensions->Count() > 0) {
        TLogging::Log(QStringLiteral("auto extensions resumed: ") + QString::number(FAutoExtensions->Count()));
    }
}

void TSQLite3DriverHackExtensions::DoBeforeUnload()
{
    // The library may outlive this driver's hold on it (a worker still uses it):
    // it must not keep entry points into libraries about to be freed.
    if (FAutoExtensions->Count() > 0 && !FSuspended && sqlite3_reset_auto_extension) {
        sqlite3_reset_auto_extension();
    }
    ClearAutoExtensions();
    TSQLite3DriverHack::DoBeforeUnload();
}

void TSQLite3DriverHackExtensions::ClearAutoExtensions()
{
    const int count = FAutoExtensions->Count();
    if (count > 0) {
        TLogging::Log(QStringLiteral("auto extensions cleared: ") + QString::number(count));
    }
    for (TSQLiteExtension *extension : *FAutoExtensions) {
        void *handle = reinterpret_cast<void *>(extension->ExtensionHandle);
        if (handle != nullptr &&
            std::find(FRetiredHandles.begin(), FRetiredHandles.end(), handle) == FRetiredHandles.end()) {
            FRetiredHandles.push_back(handle);
        }
    }
    FAutoExtensions->Clear();
    // FSuspendCount is left alone: resumes still to come count it down and return early because
    // FSuspended is false.
    FSuspended = false;
    DoAutoExtensionsChanged();
}

void TSQLite3DriverHackExtensions::FreeRetiredLibraries()
{
    // The exchange empties the member before the first dlclose, so a second call, as the
    // destructor makes after its unload, finds nothing to close.
    for (void *handle : std::exchange(FRetiredHandles, {})) {
        dlclose(handle);
    }
}

namespace SQLiteDriverHackExtensions {

void Install()
{
    SQLite3DriverList().SetDriverClass(&TSQLite3DriverHackExtensions::Create);
}

} // namespace SQLiteDriverHackExtensions
