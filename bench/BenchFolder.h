// SPDX-License-Identifier: GPL-3.0-or-later
// A benchmark's temporary folder, gone when the benchmark ends and also when it
// is interrupted (Ctrl+C, SIGTERM, SIGHUP): the databases benchmarks make run to
// gigabytes. Such a folder holds files only, so the signal handler can remove
// them with async-signal-safe calls before the signal ends the process.
#pragma once

#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace BenchFolders {

constexpr int Slots = 8;
constexpr int PathSize = 4096;

inline char GPaths[Slots][PathSize];
inline std::atomic<bool> GUsed[Slots];

// Unlinks the files directly in APath, then the folder; only system calls.
inline void RemoveFlatFolder(const char *APath)
{
    const int folder = ::open(APath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return;
    }
    alignas(8) char buffer[4096];
    for (;;) {
        const long read = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
        if (read <= 0) {
            break;
        }
        for (long offset = 0; offset < read;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + offset);
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                ::unlinkat(folder, entry->d_name, 0);
            }
            offset += entry->d_reclen;
        }
    }
    ::close(folder);
    ::rmdir(APath);
}

inline void OnSignal(int ASignal)
{
    for (int i = 0; i < Slots; ++i) {
        if (GUsed[i].load()) {
            RemoveFlatFolder(GPaths[i]);
        }
    }
    std::signal(ASignal, SIG_DFL);
    std::raise(ASignal);
}

inline void InstallHandlers()
{
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            ::sigaction(signal, &action, nullptr);
        }
        return true;
    }();
    (void)installed;
}

} // namespace BenchFolders

// Owned by the benchmark that makes its data; main thread.
class TBenchFolder {
public:
    TBenchFolder()
    {
        BenchFolders::InstallHandlers();
        const QByteArray path = FFolder.path().toLocal8Bit();
        if (path.size() >= BenchFolders::PathSize) {
            return;
        }
        for (int i = 0; i < BenchFolders::Slots; ++i) {
            if (!BenchFolders::GUsed[i].load()) {
                std::memcpy(BenchFolders::GPaths[i], path.constData(), std::size_t(path.size()) + 1);
                BenchFolders::GUsed[i].store(true);
                FSlot = i;
                break;
            }
        }
    }
    ~TBenchFolder()
    {
        if (FSlot >= 0) {
            BenchFolders::GUsed[FSlot].store(false);
        }
    }
    TBenchFolder(const TBenchFolder &) = delete;
    TBenchFolder &operator=(const TBenchFolder &) = delete;

    QString Path() const { return FFolder.path(); }
    QString FilePath(const QString &AName) const { return FFolder.filePath(AName); }

private:
    QTemporaryDir FFolder;
    int FSlot = -1;
};
