// SPDX-License-Identifier: GPL-3.0-or-later
// A benchmark's temporary folder, gone when the benchmark ends and also when it
// is interrupted (Ctrl+C, SIGTERM, SIGHUP): the databases benchmarks make run to
// gigabytes, and the programs benchmarks start leave their home folders. The
// signal handler removes the tree with async-signal-safe calls before the signal
// ends the process, after killing the program a benchmark runs (it would go on
// writing into the tree).
#pragma once

#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace BenchFolders {

constexpr int Slots = 8;
constexpr int PathSize = 4096;

inline char GPaths[Slots][PathSize];
inline std::atomic<bool> GUsed[Slots];

inline std::atomic<pid_t> GChild{0};
// Deep enough for a program's home folder; each level takes a buffer of the signal's stack.
constexpr int MaxDepth = 16;

// Removes the folder AName in AParent with all it holds; only system calls. A
// pass over the entries repeats while it removes something, as removing while
// reading a folder may skip entries.
inline void RemoveFolderAt(int AParent, const char *AName, int ADepth)
{
    const int folder = ::openat(AParent, AName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        return;
    }
    alignas(8) char buffer[2048];
    for (bool removed = true; removed;) {
        removed = false;
        ::lseek(folder, 0, SEEK_SET);
        for (;;) {
            const long read = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
            if (read <= 0) {
                break;
            }
            for (long offset = 0; offset < read;) {
                const auto *entry = reinterpret_cast<const dirent64 *>(buffer + offset);
                const char *name = entry->d_name;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
                    if (::unlinkat(folder, name, 0) == 0) {
                        removed = true;
                    } else if (ADepth < MaxDepth) {
                        RemoveFolderAt(folder, name, ADepth + 1);
                        removed = ::unlinkat(folder, name, AT_REMOVEDIR) == 0 || removed;
                    }
                }
                offset += entry->d_reclen;
            }
        }
    }
    ::close(folder);
}

inline void RemoveFolder(const char *APath)
{
    RemoveFolderAt(AT_FDCWD, APath, 0);
    ::rmdir(APath);
}

inline void OnSignal(int ASignal)
{
    const pid_t child = GChild.exchange(0);
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    for (int i = 0; i < Slots; ++i) {
        if (GUsed[i].load()) {
            RemoveFolder(GPaths[i]);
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

// The program a benchmark runs with its home in a bench folder, from its spawn to its reaping; 0 for none.
inline void SetChild(pid_t AChild)
{
    GChild.store(AChild);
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
