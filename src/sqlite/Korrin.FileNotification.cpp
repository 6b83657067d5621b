// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.FileNotification.h"

#include "system/Korrin.System.DebugSwitches.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using TOption = TKorrinFileNotification::TKorrinFileNotifyOption;

namespace {

// Turns kernel file events into delayed change notices for the components that asked for them.
// Start describes a folder or file as a TRegistration and adds it to the process-wide hub, which
// opens inotify and its reader thread for the first watch and closes both after the last. The
// reader matches each event to the registrations by watch descriptor and posts a message to their
// targets; in file mode it first compares the file's state with the last known one. The
// component's message handler then arms a timer, whose tick raises OnChanged. Locks are taken in
// the order component, FLifeLock, FLock, and the reader takes only the last.
constexpr uint32_t NameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// Which inotify events can mean a change under the option bits AFilter.
uint32_t EventsFor(int AFilter, bool AFileMode)
{
    // Deletion or renaming of the watched folder itself is asked for under every filter.
    uint32_t mask = IN_DELETE_SELF | IN_MOVE_SELF;
    if (AFilter & (TOption::foNotifyFilename | TOption::foNotifyDirname)) {
        mask |= NameEvents;
    }
    if (AFilter & (TOption::foNotifyAttributes | TOption::foNotifySecurity)) {
        mask |= IN_ATTRIB;
    }
    if (AFilter & (TOption::foNotifySize | TOption::foNotifyLastWrite)) {
        mask |= IN_MODIFY | IN_CLOSE_WRITE;
    }
    if (AFilter & TOption::foNotifyLastAccess) {
        mask |= IN_ACCESS;
    }
    if (AFilter & TOption::foNotifyCreation) {
        mask |= IN_CREATE | IN_MOVED_TO;
    }
    if (AFileMode) {
        // The file's existence always counts, whatever the options.
        mask |= NameEvents;
    }
    return mask;
}

// One watch of a component: a folder (and its subfolders) or one file in it.
struct TRegistration {
    QByteArray Folder;
    QByteArray File; // empty in folder mode
    bool Subtree = false;
    int Filter = 0;
    uint32_t Events = 0;
    HWND Target;
    // File mode only: the state at the start or at the last posted change, against which the next
    // event is judged.
    FileNotification::TFileState Reference;
    // One entry in file mode, one per watched folder with Subtree. Descriptors the kernel has
    // dropped may remain here; Release ignores them.
    std::vector<int> Wds;
};

// Bookkeeping for one kernel watch, which several registrations can share. An event carries only
// the descriptor and a child's name, so Path is needed to build the full path of a new subfolder.
struct TWatchDescriptor {
    QByteArray Path;
    uint32_t Mask = 0;
    int Users = 0;
};

// The one inotify instance of the process and its reader thread, which runs
// while at least one watch exists. Posts happen under FLock, so a removed
// watch is never posted for once Remove returned.
class TInotifyHub {
public:
    static TInotifyHub &Instance()
    {
        static TInotifyHub hub;
        return hub;
    }

    // Returns the id that Remove takes, or 0 if inotify cannot be opened; ids start at 1. A folder
    // that cannot be watched still gets an id and keeps the reader running until it is removed.
    int Add(TRegistration ARegistration)
    {
        std::lock_guard<std::mutex> life(FLifeLock);
        if (FFd < 0 && !Open()) {
            return 0;
        }
        std::lock_guard<std::mutex> guard(FLock);
        const int id = ++FLastId;
        TRegistration &registration = FRegistrations[id] = std::move(ARegistration);
        if (registration.File.isEmpty()) {
            WatchTree(registration, registration.Folder, registration.Subtree);
        } else {
            // Read before the watch exists, so a change that falls in between still differs from
            // the reference when the next event for the file arrives.
            registration.Reference = FileNotification::ReadFileState(QFile::decodeName(Path(registration)));
            WatchTree(registration, registration.Folder, false);
        }
        return id;
    }

    void Remove(int AId)
    {
        std::lock_guard<std::mutex> life(FLifeLock);
        bool idle = false;
        {
            std::lock_guard<std::mutex> guard(FLock);
            auto it = FRegistrations.find(AId);
            if (it == FRegistrations.end()) {
                return;
            }
            for (int wd : it->second.Wds) {
                Release(wd);
            }
            FRegistrations.erase(it);
            idle = FRegistrations.empty();
        }
        // FLock is released by now. The reader may need it to finish its current batch, so joining
        // the thread while holding it would deadlock.
        if (idle) {
            Close();
        }
    }

    ~TInotifyHub()
    {
        // A watch may still exist at process exit, and destroying a joinable std::thread would
        // terminate the program.
        if (FThread.joinable()) {
            Close();
        }
    }

    int Watches()
    {
        std::lock_guard<std::mutex> guard(FLock);
        return static_cast<int>(FRegistrations.size());
    }

    bool Running()
    {
        std::lock_guard<std::mutex> life(FLifeLock);
        return FThread.joinable();
    }

private:
    static QByteArray Path(const TRegistration &ARegistration)
    {
        return ARegistration.Folder + '/' + ARegistration.File;
    }

    bool Open()
    {
        FFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FFd < 0) {
            return false;
        }
        FWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (FWake < 0) {
            ::close(FFd);
            FFd = -1;
            return false;
        }
        FThread = std::thread([this] { Run(); });
        return true;
    }

    void Close()
    {
        // An eventfd takes an 8-byte counter; the write makes FWake readable and ends the reader's
        // poll. The descriptors are closed only after the join because the reader uses them until
        // then.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(FWake, &one, sizeof(one));
        FThread.join();
        ::close(FFd);
        ::close(FWake);
        FFd = -1;
        FWake = -1;
        // Watch descriptors belong to the inotify instance just closed and mean nothing to the
        // next one.
        FDescriptors.clear();
    }

    // Under FLock.
    int Watch(const QByteArray &APath, uint32_t AEvents)
    {
        // Within one instance the kernel returns the same descriptor for the same folder.
        // IN_MASK_ADD widens its mask; without it a second registration would replace the events
        // the first one relies on.
        const int wd = inotify_add_watch(FFd, APath.constData(), AEvents | IN_ONLYDIR | IN_MASK_ADD);
        if (wd < 0) {
            return -1;
        }
        TWatchDescriptor &descriptor = FDescriptors[wd];
        descriptor.Path = APath;
        descriptor.Mask |= AEvents;
        ++descriptor.Users;
        return wd;
    }

    void Release(int AWd)
    {
        auto it = FDescriptors.find(AWd);
        // With two users of a folder the first release leaves 1 and keeps the kernel watch; the
        // second reaches 0 and removes it. An entry already erased by IN_IGNORED needs nothing
        // more.
        if (it != FDescriptors.end() && --it->second.Users <= 0) {
            inotify_rm_watch(FFd, AWd);
            FDescriptors.erase(it);
        }
    }

    void WatchTree(TRegistration &ARegistration, const QByteArray &AFolder, bool ASubtree)
    {
        // Subfolder creation must be seen whatever the options, or new folders would stay
        // unwatched. FolderEvent decides separately whether such an event is also reported.
        const int wd = Watch(AFolder, ARegistration.Events | (ASubtree ? uint32_t(IN_CREATE | IN_MOVED_TO) : 0));
        // A folder that cannot be watched is skipped with everything below it; its siblings are
        // still visited.
        if (wd < 0) {
            return;
        }
        ARegistration.Wds.push_back(wd);
        if (!ASubtree) {
            return;
        }
        const QDir folder(QFile::decodeName(AFolder));
        for (const QString &child : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            WatchTree(ARegistration, AFolder + '/' + QFile::encodeName(child), true);
        }
    }

    void Run()
    {
        ArmThreadStackGuarantee();
        // The bytes are read as inotify_event records, so the buffer needs that type's alignment.
        alignas(inotify_event) char buffer[64 * 1024];
        pollfd fds[2] = {{FFd, POLLIN, 0}, {FWake, POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // Checked before the events, so a close request ends the thread without handling what
            // is still queued.
            if (fds[1].revents != 0) {
                return;
            }
            const ssize_t length = ::read(FFd, buffer, sizeof(buffer));
            // The descriptor is non-blocking: a read that yields nothing goes back to poll.
            if (length <= 0) {
                continue;
            }
            std::lock_guard<std::mutex> guard(FLock);
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                Dispatch(*event);
                // Records vary in length: the 16-byte header is followed by len bytes of padded
                // name, so a len of 16 moves the offset by 32.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    // Under FLock.
    void Dispatch(const inotify_event &AEvent)
    {
        // The name is padded with zero bytes up to len; building from the pointer stops at the
        // first one, so it compares equal to File.
        const QByteArray name = AEvent.len > 0 ? QByteArray(AEvent.name) : QByteArray();
        const bool overflow = (AEvent.mask & IN_Q_OVERFLOW) != 0;
        // The kernel has already dropped this watch, after a removal or because the folder is
        // gone.
        if (AEvent.mask & IN_IGNORED) {
            FDescriptors.erase(AEvent.wd);
            return;
        }
        for (auto &[id, registration] : FRegistrations) {
            // An overflow event belongs to no descriptor. Since the lost events could have
            // concerned any watch, it goes to every registration.
            const bool mine = overflow || std::find(registration.Wds.begin(), registration.Wds.end(), AEvent.wd) !=
                                              registration.Wds.end();
            if (!mine) {
                continue;
            }
            if (registration.File.isEmpty()) {
                FolderEvent(registration, AEvent, name, overflow);
            } else if (overflow || name.isEmpty() || name == registration.File) {
                FileEvent(registration);
            }
        }
    }

    void FolderEvent(TRegistration &ARegistration, const inotify_event &AEvent, const QByteArray &AName, bool AOverflow)
    {
        const bool directory = (AEvent.mask & IN_ISDIR) != 0;
        // Folders moved in can already have children, so the whole new tree is walked, not just
        // its top.
        if (ARegistration.Subtree && directory && (AEvent.mask & (IN_CREATE | IN_MOVED_TO))) {
            auto it = FDescriptors.find(AEvent.wd);
            if (it != FDescriptors.end()) {
                WatchTree(ARegistration, it->second.Path + '/' + AName, true);
            }
        }
        // A shared descriptor also delivers events other registrations asked for, hence the test
        // against this one's own mask. Name events are left out here because they depend on
        // whether a file or a folder is meant: with only foNotifyDirname set, a new file posts
        // nothing and a new folder posts.
        bool counts = AOverflow || (AEvent.mask & ARegistration.Events & ~NameEvents) != 0;
        if (AEvent.mask & NameEvents) {
            counts |= (ARegistration.Filter & (directory ? TOption::foNotifyDirname : TOption::foNotifyFilename)) != 0;
            counts |= (ARegistration.Filter & TOption::foNotifyCreation) && (AEvent.mask & (IN_CREATE | IN_MOVED_TO));
        }
        if (counts) {
            ARegistration.Target->Post(FileNotification::ChangedMessage);
        }
    }

    // The event is only a prompt to look again; the comparison decides. If the size goes from 10
    // to 12 under foNotifySize, the first event posts and stores 12, and a second event at 12
    // posts nothing.
    void FileEvent(TRegistration &ARegistration)
    {
        const FileNotification::TFileState state =
            FileNotification::ReadFileState(QFile::decodeName(Path(ARegistration)));
        if (FileNotification::StateDiffers(ARegistration.Reference, state, ARegistration.Filter)) {
            ARegistration.Reference = state;
            ARegistration.Target->Post(FileNotification::ChangedMessage);
        }
    }

    // Serialises opening and closing the instance with Add and Remove. The reader never takes it,
    // so Close can join the thread while it is held.
    std::mutex FLifeLock;
    std::mutex FLock;
    int FFd = -1;
    int FWake = -1;
    int FLastId = 0;
    std::thread FThread;
    std::map<int, TRegistration> FRegistrations;
    std::map<int, TWatchDescriptor> FDescriptors;
};

} // namespace

namespace FileNotification {

// A path that cannot be read gives the default state, so it looks the same as a missing file.
TFileState ReadFileState(const QString &APath)
{
    TFileState state;
    struct statx info {};
    if (statx(AT_FDCWD, QFile::encodeName(APath).constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
        return state;
    }
    const auto nanoseconds = [](const statx_timestamp &AStamp) {
        // Whole nanoseconds keep two writes within one second apart: 2 s and 5 ns become
        // 2000000005.
        return static_cast<qint64>(AStamp.tv_sec) * 1000000000 + AStamp.tv_nsec;
    };
    state.Exists = true;
    state.Size = static_cast<qint64>(info.stx_size);
    state.Attributes = info.stx_mode;
    state.LastWrite = nanoseconds(info.stx_mtime);
    state.LastAccess = nanoseconds(info.stx_atime);
    // Where the file system reports no birth time the value stays 0 on both sides and never counts
    // as a difference.
    state.Creation = (info.stx_mask & STATX_BTIME) ? nanoseconds(info.stx_btime) : 0;
    return state;
}

bool StateDiffers(const TFileState &AOld, const TFileState &ANew, int AFilter)
{
    // Appearing or vanishing counts under every filter; the other fields count only if their
    // option is set.
    if (AOld.Exists != ANew.Exists) {
        return true;
    }
    return ((AFilter & TOption::foNotifyAttributes) && AOld.Attributes != ANew.Attributes) ||
           ((AFilter & TOption::foNotifySize) && AOld.Size != ANew.Size) ||
           ((AFilter & TOption::foNotifyLastWrite) && AOld.LastWrite != ANew.LastWrite) ||
           ((AFilter & TOption::foNotifyLastAccess) && AOld.LastAccess != ANew.LastAccess) ||
           ((AFilter & TOption::foNotifyCreation) && AOld.Creation != ANew.Creation);
}

int ActiveWatches()
{
    return TInotifyHub::Instance().Watches();
}

bool ReaderRunning()
{
    return TInotifyHub::Instance().Running();
}

} // namespace FileNotification

TKorrinFileNotification::TKorrinFileNotification(QObject *AOwner) : QObject(AOwner)
{
    FFileNotifyTimer.SetInterval(1);
    FFileNotifyTimer.SetOnTimer([this](TThreadTimer *) {
        // Switched off first, so each arming by OnMessage gives one notice.
        FFileNotifyTimer.SetEnabled(false);
        DoChanged();
    });
    FHandle = ThreadAllocHWND([this](TMessage &AMessage) { OnMessage(AMessage); });
}

TKorrinFileNotification::~TKorrinFileNotification()
{
    // The hub must stop posting to the handle before the handle is released.
    Stop();
    ThreadDeallocHWND(FHandle);
}

void TKorrinFileNotification::Start()
{
    std::lock_guard<std::mutex> guard(FLock);
    if (FStarted) {
        return;
    }
    TRegistration registration;
    registration.Target = FHandle;
    if (!FFileName.isEmpty()) {
        // The parent folder is watched, so the file may be missing, deleted or replaced while the
        // watch runs. "a.db" gives folder "." and file "a.db", "/a.db" gives "/", and "/x/a.db"
        // gives "/x".
        const int slash = FFileName.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash < 0    ? QStringLiteral(".")
                               : slash == 0 ? QStringLiteral("/")
                                            : FFileName.left(slash);
        registration.Folder = QFile::encodeName(folder);
        registration.File = QFile::encodeName(FFileName.mid(slash + 1));
        // StateDiffers has no comparison for these two options, so they are dropped before the
        // event mask is derived.
        registration.Filter = int(FOptions) & ~(foNotifyDirname | foNotifySecurity);
        registration.Events = EventsFor(registration.Filter, true);
    } else {
        QString folder = FDirectory;
        // Child paths are joined with their own slash, so "/x//" becomes "/x"; a lone "/" is kept.
        while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) {
            folder.chop(1);
        }
        registration.Folder = QFile::encodeName(folder);
        registration.Subtree = FSubtree;
        registration.Filter = int(FOptions);
        registration.Events = EventsFor(registration.Filter, false);
    }
    // This may return 0; the component then still counts as started, and Stop skips the removal.
    FWatch = TInotifyHub::Instance().Add(std::move(registration));
    FStarted = true;
}

void TKorrinFileNotification::Stop()
{
    std::lock_guard<std::mutex> guard(FLock);
    if (!FStarted) {
        return;
    }
    if (FWatch != 0) {
        TInotifyHub::Instance().Remove(FWatch);
    }
    FWatch = 0;
    FStarted = false;
}

void TKorrinFileNotification::SetEnabled(bool AValue)
{
    if (AValue && !FStarted) {
        Start();
    } else if (!AValue && FStarted) {
        Stop();
    }
}

void TKorrinFileNotification::SetDirectory(const QString &AValue)
{
    if (AValue != FDirectory) {
        FDirectory = AValue;
        // Start chooses file mode whenever a file name is set, so a leftover name would override
        // the new folder.
        FFileName.clear();
    }
}

void TKorrinFileNotification::SetFileName(const QString &AValue)
{
    if (AValue != FFileName) {
        FFileName = AValue;
        FDirectory.clear();
    }
}

void TKorrinFileNotification::DoChanged()
{
    if (FOnChanged) {
        FOnChanged(this);
    }
}

void TKorrinFileNotification::OnMessage(TMessage &AMessage)
{
    if (AMessage.Msg == FileNotification::ChangedMessage) {
        // Restarting the timer merges a burst into one notice.
        FFileNotifyTimer.SetEnabled(false);
        FFileNotifyTimer.SetEnabled(true);
    }
}
