// SPDX-License-Identifier: GPL-3.0-or-later
// The program started as a user starts it, from its spawn to its main window's first paint, against a bare Qt
// Widgets program that shows one empty main window (goal: at most 1.5), both on the offscreen platform. Every run
// gets fresh home, config, data, cache and runtime folders, so nothing a run leaves reaches the next and no running
// instance takes the start over. The program is watched through its run log ("main window shown"), with no hook of
// its own; then, once its start-up work is done (the database named on its command line opened), its peak memory is
// read and SIGTERM must end it with exit code 0. Both sides' peak memory is reported beside the ratio, and each
// side's CPU time up to its first paint (all its threads, from /proc) beside the wall time. The second benchmark
// starts the program with a database of 10,000 tables (TESSALY_START_BENCH_TABLES) named on its command line, against
// the same bare window (goal: at most 2): the window paints before the database opens. The bare window has the main
// window's shape (BareQtWindowProgram.cpp); "AgainstLinkedWindow" holds the start against the same window linked to
// every shared library the program links, which shows what loading them takes of the gap. "IdleWithManyTables" starts
// the program with that database and lets it settle (its tree filled and counted), then counts the wake-ups of every
// thread of the process over TESSALY_IDLE_BENCH_MS (30,000 by default), against the bare window left running as long
// (goal: no wake-up). The third starts the program and the peer SQLite manager installed from Debian (sqlitebrowser,
// when there; TESSALY_START_BENCH_PEER names another) with that database, both on the X server that DISPLAY names
// (run under xvfb-run), each timed from its spawn to its first top-level window mapped there, told by the window's
// _NET_WM_PID (goal: the program's ratio below 1); each side's peak memory is read once it has settled after the
// start (no CPU time for SettleMs), so after its database is open. The fourth lets each of the two settle the same
// way and reports both peaks of memory (goal: the program's at most the peer's), then the wake-ups a second of all
// the process's threads and its CPU time over IdleMs of the settled, idle window. Both skip, saying why, when the
// peer is not installed or no X server answers.
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "Ratio.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr char Shown[] = "main window shown";
constexpr qsizetype ShownSize = sizeof Shown - 1;
// The program's line once the work of its start is done: the database named on its command line is open.
constexpr char StartWorkDone[] = "start-up work done";
// A start-up that fails logs this, then waits on its error dialog.
constexpr char Failed[] = "unhandled exception";
// A start that takes longer has hung (a dialog waiting for an answer no one gives).
constexpr auto StartLimit = std::chrono::seconds(60);
constexpr auto StopLimit = std::chrono::seconds(30);
// How often the run log is looked at: well under a millisecond, yet a small share of one core.
constexpr auto PollPeriod = std::chrono::microseconds(250);
// The peer manager, where Debian installs it, unless TESSALY_START_BENCH_PEER names another program.
const char *const PeerProgram = [] {
    const char *named = std::getenv("TESSALY_START_BENCH_PEER");
    return named && *named ? named : "/usr/bin/sqlitebrowser";
}();
// A process is settled once its CPU time has stood still for so long (the program counts a second after the open).
constexpr qint64 SettleMs = 2500;
constexpr qint64 IdleMs = 5000;

// Settings that keep the program from asking the update site at every start: the
// benchmark stays on this machine. A user's first start differs from them in that only.
void WriteQuietSettings(const QString &AConfigHome)
{
    const QString folder = AConfigHome + QStringLiteral("/Tessaly/Solo 6 - ") +
                           (sizeof(void *) == 8 ? QStringLiteral("64bit") : QStringLiteral("32bit")) +
                           QStringLiteral("/Settings");
    QFile file(folder + QStringLiteral("/Settings.json"));
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("cannot write the settings in " + folder.toStdString());
    }
    file.write(R"({"Type":"TTessalySettings","Value":{"CheckUpdateDays":0}})");
}

// Variables that would point a run at folders or a window system not its own, or
// move or deepen the program's log; a user's start has its defaults.
bool Replaced(const char *AEntry)
{
    static const char *const names[] = {
        "HOME=",  "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=", "QT_QPA_PLATFORM=",
        "KORRIN_"};
    for (const char *name : names) {
        if (std::strncmp(AEntry, name, std::strlen(name)) == 0) {
            return true;
        }
    }
    return false;
}

// Top-level windows mapped on the X server that DISPLAY names, told apart by the process that owns them (the
// _NET_WM_PID that Qt 5 and Qt 6 set on each before mapping it). Watches from its construction; main thread.
class TMapWatch {
public:
    TMapWatch()
    {
        FConnection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(FConnection)) {
            xcb_disconnect(FConnection);
            FConnection = nullptr;
            return;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, root, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(FConnection, xcb_intern_atom(FConnection, 0, sizeof name - 1, name), nullptr);
        FPidAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        xcb_flush(FConnection);
    }
    ~TMapWatch()
    {
        if (FConnection) {
            xcb_disconnect(FConnection);
        }
    }
    TMapWatch(const TMapWatch &) = delete;
    TMapWatch &operator=(const TMapWatch &) = delete;

    bool Connected() const { return FConnection != nullptr && FPidAtom != XCB_ATOM_NONE; }

    // True once a top-level window of APid has been mapped; waits at most AWait for the server to say more.
    bool Mapped(pid_t APid, std::chrono::milliseconds AWait)
    {
        bool waited = false;
        for (;;) {
            xcb_generic_event_t *event = xcb_poll_for_event(FConnection);
            if (event == nullptr) {
                if (waited || xcb_connection_has_error(FConnection)) {
                    return false;
                }
                waited = true;
                pollfd server{xcb_get_file_descriptor(FConnection), POLLIN, 0};
                if (::poll(&server, 1, int(AWait.count())) <= 0) {
                    return false;
                }
                continue;
            }
            bool mapped = false;
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
                mapped = !map->override_redirect && PidOf(map->window) == APid;
            }
            std::free(event);
            if (mapped) {
                return true;
            }
        }
    }

private:
    pid_t PidOf(xcb_window_t AWindow)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, AWindow, FPidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = 0;
        if (reply != nullptr && xcb_get_property_value_length(reply) == 4) {
            pid = pid_t(*static_cast<const std::uint32_t *>(xcb_get_property_value(reply)));
        }
        std::free(reply);
        return pid;
    }

    xcb_connection_t *FConnection = nullptr;
    xcb_atom_t FPidAtom = XCB_ATOM_NONE;
};

QByteArray Tail(const QByteArray &AText)
{
    constexpr qsizetype Size = 2000;
    return AText.size() > Size ? AText.right(Size) : AText;
}

QByteArray ReadFile(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// VmHWM of a live process, in kB; -1 when it cannot be read.
long PeakKilobytes(pid_t APid)
{
    const QByteArray status = ReadFile(QStringLiteral("/proc/%1/status").arg(APid));
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

// One side: a program started in fresh folders, waited for until its main
// window is shown, then ended. The program (BenchPaths::Program()) says so in
// its run log, which is found under the data folder the first time and looked
// for in the same folder after that; the bare program prints the line itself,
// with its peak memory. Owned by the benchmark; main thread.
//
// Prepare makes the folders, Run spawns and returns at the line (the timed
// part), Finish reads the peak, stops the program, checks its exit code and
// removes the folders. A failure kills the program, removes the folders and throws.
class TWindowStart {
public:
    // AMapWatch: the program runs on the X server and is timed to its first top-level window mapped there, and
    // its peak memory is read once it has settled; a program other than ours is then stopped by a signal and its
    // ending not checked.
    TWindowStart(const char *AProgram, const TBenchFolder &ARoot, const QString &AArgument = {},
                 TMapWatch *AMapWatch = nullptr)
        : FProgram(AProgram), FFromLog(std::strcmp(AProgram, BenchPaths::Program()) == 0), FMapWatch(AMapWatch),
          FPeer(AMapWatch != nullptr && !FFromLog),
          FRunFolder(ARoot.FilePath(FFromLog ? QStringLiteral("program") : QStringLiteral("reference"))),
          FArgument(QFile::encodeName(AArgument).toStdString()),
          FStays(!FFromLog && !FPeer && AArgument == QLatin1String("--stay"))
    {
    }
    ~TWindowStart() { Abandon(); }
    TWindowStart(const TWindowStart &) = delete;
    TWindowStart &operator=(const TWindowStart &) = delete;

    void Prepare()
    {
        QDir(FRunFolder).removeRecursively();
        std::vector<std::string> environment;
        for (char **entry = environ; *entry; ++entry) {
            if (!Replaced(*entry)) {
                environment.emplace_back(*entry);
            }
        }
        for (const char *name : {"home", "config", "data", "cache", "runtime"}) {
            const QString path = FolderPath(name);
            // The runtime folder must be the user's alone, or Qt refuses it.
            if (!QDir().mkpath(path) || ::chmod(QFile::encodeName(path).constData(), 0700) != 0) {
                throw std::runtime_error("cannot make " + path.toStdString());
            }
        }
        WriteQuietSettings(FolderPath("config"));
        environment.push_back("HOME=" + FolderPath("home").toStdString());
        environment.push_back("XDG_CONFIG_HOME=" + FolderPath("config").toStdString());
        environment.push_back("XDG_DATA_HOME=" + FolderPath("data").toStdString());
        environment.push_back("XDG_CACHE_HOME=" + FolderPath("cache").toStdString());
        environment.push_back("XDG_RUNTIME_DIR=" + FolderPath("runtime").toStdString());
        environment.push_back(FMapWatch ? "QT_QPA_PLATFORM=xcb" : "QT_QPA_PLATFORM=offscreen");
        FEnvironment = std::move(environment);
        FLogText.clear();
        FOutputLine.clear();
    }

    void Run()
    {
        FRunCpu = -1;
        FSettled = false;
        Spawn();
        const auto deadline = std::chrono::steady_clock::now() + StartLimit;
        while (!(FMapWatch  ? FMapWatch->Mapped(FPid, std::chrono::milliseconds(1))
                 : FFromLog ? LogShowsWindow()
                            : OutputShowsWindow(deadline))) {
            if (Ended()) {
                Fail("ended before its main window was shown");
            }
            if (FLogText.contains(Failed)) {
                Fail("failed to start");
            }
            if (std::chrono::steady_clock::now() > deadline) {
                Fail("showed no main window within 60 s");
            }
            if (FFromLog && !FMapWatch) {
                std::this_thread::sleep_for(PollPeriod);
            }
        }
        FRunCpu = ProcessCpuSeconds(FPid);
    }

    // The CPU seconds of all the process's threads up to the end of the last Run.
    double RunCpu() const { return FRunCpu; }

    void Finish()
    {
        long peak = FOutputPeak;
        if (FFromLog) {
            // Peak memory once the start's work (the open of a named database) is done, not before it.
            const auto deadline = std::chrono::steady_clock::now() + StartLimit;
            while (!LogShows(StartWorkDone)) {
                if (Ended() || FLogText.contains(Failed)) {
                    Fail("failed in its start-up work");
                }
                if (std::chrono::steady_clock::now() > deadline) {
                    Fail("did not finish its start-up work within 60 s");
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (FMapWatch && !FSettled) {
            // The peer says nothing of its open: both sides are read once their start's work has settled.
            Settle();
        }
        if (FFromLog || FPeer) {
            peak = PeakKilobytes(FPid);
        }
        if (FFromLog || FPeer || FStays) {
            ::kill(FPid, SIGTERM);
        }
        const auto deadline = std::chrono::steady_clock::now() + StopLimit;
        while (!Ended()) {
            if (std::chrono::steady_clock::now() > deadline) {
                Fail("did not end within 30 s of its stop");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The peer's own ending is not measured, nor that of the bare window, which takes no signal.
        if (!FPeer && !FStays && (!WIFEXITED(FStatus) || WEXITSTATUS(FStatus) != 0)) {
            Fail(WIFEXITED(FStatus) ? "ended with exit code " + std::to_string(WEXITSTATUS(FStatus))
                                    : "ended by signal " + std::to_string(WTERMSIG(FStatus)));
        }
        Abandon();
        FPeaks.push_back(double(peak) / 1024);
    }

    // Peak memory of each finished run, in MiB.
    std::vector<double> &Peaks() { return FPeaks; }

    // After Run: waits until the process's CPU time stands still for SettleMs.
    void Settle()
    {
        const auto deadline = std::chrono::steady_clock::now() + StartLimit;
        long last = CpuTicks(FPid);
        auto still = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - still < std::chrono::milliseconds(SettleMs)) {
            if (Ended() || std::chrono::steady_clock::now() > deadline) {
                Fail("did not settle within 60 s");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const long now = CpuTicks(FPid);
            if (now != last) {
                last = now;
                still = std::chrono::steady_clock::now();
            }
        }
        FSettled = true;
    }

    // What the idle process did over AMs: the wake-ups (context switches, voluntary or not) of all its threads,
    // the main thread's alone, its CPU time in ms, and one line for each thread that woke.
    struct TIdle {
        double WakeUps = 0;
        double MainWakeUps = 0;
        double CpuMs = 0;
        std::vector<std::string> Woken;
    };
    TIdle Idle(qint64 AMs)
    {
        const std::map<std::string, TThreadState> before = ThreadStates(FPid);
        const long cpuBefore = CpuTicks(FPid);
        std::this_thread::sleep_for(std::chrono::milliseconds(AMs));
        const long cpuAfter = CpuTicks(FPid);
        TIdle idle;
        // A thread that began meanwhile woke at least once; one that ended is not counted.
        for (const auto &[tid, state] : ThreadStates(FPid)) {
            const auto was = before.find(tid);
            const long woken = state.Switches - (was != before.end() ? was->second.Switches : 0);
            idle.WakeUps += double(woken);
            if (tid == std::to_string(FPid)) {
                idle.MainWakeUps = double(woken);
            }
            if (woken > 0) {
                idle.Woken.push_back(tid + " " + state.Name + ": " + std::to_string(woken));
            }
        }
        idle.CpuMs = double(cpuAfter - cpuBefore) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
        return idle;
    }

private:
    QString FolderPath(const char *AName) const { return FRunFolder + QLatin1Char('/') + QLatin1String(AName); }

    void Spawn()
    {
        std::vector<char *> environment;
        for (std::string &entry : FEnvironment) {
            environment.push_back(entry.data());
        }
        environment.push_back(nullptr);
        int output[2] = {-1, -1};
        if (!FFromLog && ::pipe2(output, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        const QByteArray outputFile = QFile::encodeName(FRunFolder + QStringLiteral("/output.txt"));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, outputFile.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (FFromLog) {
            posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
        } else {
            posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        }
        char *argv[] = {const_cast<char *>(FProgram), FArgument.empty() ? nullptr : FArgument.data(), nullptr};
        const int error = posix_spawn(&FPid, FProgram, &actions, nullptr, argv, environment.data());
        posix_spawn_file_actions_destroy(&actions);
        if (!FFromLog) {
            ::close(output[1]);
            FOutput = output[0];
        }
        if (error != 0) {
            FPid = 0;
            Fail(std::string("could not be started: ") + std::strerror(error));
        }
        BenchFolders::SetChild(FPid);
    }

    // True once the run log holds the line; reads what was added since the last look.
    bool LogShowsWindow() { return LogShows(Shown); }

    bool LogShows(const char *ALine)
    {
        if (FLog < 0) {
            const QString path = FindLog();
            if (path.isEmpty()) {
                return false;
            }
            FLog = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (FLog < 0) {
                return false;
            }
        }
        char buffer[4096];
        for (ssize_t read = 0; (read = ::read(FLog, buffer, sizeof buffer)) > 0;) {
            FLogText.append(buffer, read);
        }
        return FLogText.contains(ALine);
    }

    // A process's (utime + stime) in clock ticks, all threads; -1 when gone.
    static long CpuTicks(pid_t APid) { return ThreadTicks(QStringLiteral("/proc/%1/").arg(APid)); }

    // The time all the process's threads ran, in seconds, to the scheduler's nanosecond (its schedstat), where
    // clock ticks are 10 ms.
    static double ProcessCpuSeconds(pid_t APid)
    {
        double seconds = 0;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(APid);
        for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            seconds += ReadFile(tasks + u'/' + tid + QStringLiteral("/schedstat")).split(' ').value(0).toDouble() / 1e9;
        }
        return seconds;
    }

    struct TThreadState {
        std::string Name;
        long Switches = 0;
    };
    // Each thread's name and context switches (voluntary and not), by thread id.
    static std::map<std::string, TThreadState> ThreadStates(pid_t APid)
    {
        std::map<std::string, TThreadState> states;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(APid);
        for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            TThreadState state;
            bool read = false;
            for (const QByteArray &line : ReadFile(tasks + u'/' + tid + QStringLiteral("/status")).split('\n')) {
                if (line.startsWith("Name:")) {
                    state.Name = line.mid(5).trimmed().toStdString();
                } else if (line.startsWith("voluntary_ctxt_switches:") ||
                           line.startsWith("nonvoluntary_ctxt_switches:")) {
                    state.Switches += line.mid(line.indexOf(':') + 1).trimmed().toLong();
                    read = true;
                }
            }
            if (read) {
                states.emplace(tid.toStdString(), state);
            }
        }
        return states;
    }
    static long ThreadTicks(const QString &AFolder)
    {
        const QByteArray stat = ReadFile(AFolder + QStringLiteral("stat"));
        // The fields after the command's closing parenthesis: state is the 3rd, utime the 14th, stime the 15th.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        return fields.size() > 12 ? fields[11].toLong() + fields[12].toLong() : -1;
    }

    // This run's log (its name ends in "_p<pid>.log"); the folder is searched for once, on the first run.
    QString FindLog()
    {
        const QString suffix = QStringLiteral("_p%1.log").arg(FPid);
        const QString data = FolderPath("data");
        if (!FLogFolder.isEmpty()) {
            DIR *folder = ::opendir(QFile::encodeName(data + FLogFolder).constData());
            if (folder == nullptr) {
                return {};
            }
            QString found;
            while (const dirent *entry = ::readdir(folder)) {
                const QString name = QFile::decodeName(entry->d_name);
                if (name.endsWith(suffix)) {
                    found = data + FLogFolder + QLatin1Char('/') + name;
                    break;
                }
            }
            ::closedir(folder);
            return found;
        }
        QDirIterator files(data, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.endsWith(suffix)) {
                FLogFolder = files.fileInfo().absolutePath().mid(data.size());
                return path;
            }
        }
        return {};
    }

    // True once the bare program printed its line; waits on its output until ADeadline.
    bool OutputShowsWindow(std::chrono::steady_clock::time_point ADeadline)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(ADeadline - std::chrono::steady_clock::now());
        pollfd output{FOutput, POLLIN, 0};
        if (::poll(&output, 1, int(std::max<long>(0, left.count()))) <= 0) {
            return false;
        }
        char buffer[256];
        const ssize_t read = ::read(FOutput, buffer, sizeof buffer);
        if (read > 0) {
            FOutputLine.append(buffer, read);
        }
        const qsizetype at = FOutputLine.indexOf(Shown);
        const qsizetype end = FOutputLine.indexOf('\n', at);
        if (at < 0 || end < 0) {
            // At the end of the output only the process's end is left to see.
            if (read <= 0) {
                ::waitpid(FPid, &FStatus, 0);
                FEnded = true;
                BenchFolders::SetChild(0);
            }
            return false;
        }
        FOutputPeak = FOutputLine.mid(at + ShownSize, end - at - ShownSize).trimmed().toLong();
        return true;
    }

    bool Ended()
    {
        if (!FEnded && FPid > 0 && ::waitpid(FPid, &FStatus, WNOHANG) == FPid) {
            FEnded = true;
            BenchFolders::SetChild(0);
        }
        return FEnded;
    }

    // Kills a program still running, closes what the run opened and removes its folders.
    void Abandon()
    {
        if (FPid > 0 && !FEnded) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, &FStatus, 0);
        }
        BenchFolders::SetChild(0);
        FPid = 0;
        FEnded = false;
        for (int *fd : {&FLog, &FOutput}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
        QDir(FRunFolder).removeRecursively();
    }

    [[noreturn]] void Fail(const std::string &AWhat)
    {
        std::string message = std::string(FProgram) + " " + AWhat;
        const QByteArray output = ReadFile(FRunFolder + QStringLiteral("/output.txt")) + FOutputLine;
        if (!output.isEmpty()) {
            message += "\n--- its output ---\n" + Tail(output).toStdString();
        }
        if (!FLogText.isEmpty()) {
            message += "\n--- its run log ---\n" + Tail(FLogText).toStdString();
        }
        Abandon();
        throw std::runtime_error(message);
    }

    const char *FProgram;
    bool FFromLog;
    TMapWatch *FMapWatch;
    // A program other than ours, timed by its window mapped.
    bool FPeer;
    QString FRunFolder;
    std::string FArgument;
    // The bare window left running: ended by a signal.
    bool FStays;
    // The log's folder below the data folder, with a leading slash; empty until found.
    QString FLogFolder;
    std::vector<std::string> FEnvironment;
    pid_t FPid = 0;
    int FStatus = 0;
    bool FEnded = false;
    int FLog = -1;
    QByteArray FLogText;
    int FOutput = -1;
    QByteArray FOutputLine;
    long FOutputPeak = -1;
    double FRunCpu = -1;
    // Settled since the last Run.
    bool FSettled = false;
    std::vector<double> FPeaks;
};

// A database of many tables, made with the bundled library.
QString MakeTablesDatabase(const TBenchFolder &ARoot)
{
    bool ok = false;
    int tables = qEnvironmentVariableIntValue("TESSALY_START_BENCH_TABLES", &ok);
    tables = ok && tables > 0 ? tables : 10000;
    const QString fileName = ARoot.FilePath(QStringLiteral("tables.db"));
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    if (!driver.sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        throw std::runtime_error("cannot load the bundled library");
    }
    sqlite3 *db = nullptr;
    QByteArray script = "begin;";
    for (int i = 0; i < tables; ++i) {
        script += "create table t" + QByteArray::number(i) +
                  "(id integer primary key, name text not null, price real, note text);";
    }
    script += "commit;";
    const bool made = driver.sqlite3_open(QFile::encodeName(fileName).constData(), &db) == SQLITE_OK &&
                      driver.sqlite3_exec(db, script.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    driver.sqlite3_close(db);
    if (!made) {
        throw std::runtime_error("cannot make the database of many tables");
    }
    return fileName;
}

// False, and the benchmark skipped, when the peer manager is not installed or no X server answers AWatch.
bool PeerReady(benchmark::State &AState, const TMapWatch &AWatch)
{
    if (::access(PeerProgram, X_OK) != 0) {
        const std::string why = std::string("the peer manager is not installed (") + PeerProgram +
                                "; apt-get install sqlitebrowser, or name another in TESSALY_START_BENCH_PEER)";
        AState.SkipWithError(why.c_str());
        return false;
    }
    if (!AWatch.Connected()) {
        AState.SkipWithError("no X server answers on DISPLAY: run the peer's benchmarks under xvfb-run");
        return false;
    }
    return true;
}

// The start of ASubject against that of AReference, after a warm start of each
// (fresh folders still: a user's first start after the system's caches are warm).
// Against the peer both open the database and are timed to their window mapped on the X server.
void MeasureWindowStarts(benchmark::State &AState, const char *ASubject, const char *AReference,
                         bool AWithDatabase = false)
{
    const bool peer = std::strcmp(AReference, PeerProgram) == 0;
    std::unique_ptr<TMapWatch> watch;
    if (peer) {
        watch = std::make_unique<TMapWatch>();
        if (!PeerReady(AState, *watch)) {
            return;
        }
    }
    TBenchFolder root;
    try {
        const QString database = AWithDatabase ? MakeTablesDatabase(root) : QString();
        TWindowStart subjectStart(ASubject, root, database, watch.get());
        TWindowStart referenceStart(AReference, root, peer ? database : QString(), watch.get());
        BenchRatio::TSide subject{[&] { subjectStart.Prepare(); }, [&] { subjectStart.Run(); },
                                  [&] { subjectStart.Finish(); }, [&] { return subjectStart.RunCpu(); }};
        BenchRatio::TSide reference{[&] { referenceStart.Prepare(); }, [&] { referenceStart.Run(); },
                                    [&] { referenceStart.Finish(); }, [&] { return referenceStart.RunCpu(); }};
        BenchRatio::TimeSide(subject);
        BenchRatio::TimeSide(reference);
        subjectStart.Peaks().clear();
        referenceStart.Peaks().clear();
        BenchRatio::Measure(AState, subject, reference, peer ? 10 : 22);
        AState.counters["subject_peak_MiB"] = BenchRatio::Median(subjectStart.Peaks());
        AState.counters["reference_peak_MiB"] = BenchRatio::Median(referenceStart.Peaks());
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        AState.SkipWithError("a start failed (see above)");
    }
}

// Each side opens the database and settles; then its peak memory and its idle main thread.
void MeasureSettled(benchmark::State &AState)
{
    TMapWatch watch;
    if (!PeerReady(AState, watch)) {
        return;
    }
    TBenchFolder root;
    try {
        const QString database = MakeTablesDatabase(root);
        TWindowStart subjectStart(BenchPaths::Program(), root, database, &watch);
        TWindowStart peerStart(PeerProgram, root, database, &watch);
        std::vector<double> subjectWakeUps, subjectCpu, peerWakeUps, peerCpu;
        BenchRatio::TOrder order;
        for (auto _ : AState) {
            for (int round = 0; round < 3; ++round) {
                const bool subjectFirst = BenchRatio::SubjectFirst(size_t(round));
                order.Add(subjectFirst);
                const std::array<TWindowStart *, 2> sides =
                    subjectFirst ? std::array<TWindowStart *, 2>{&subjectStart, &peerStart}
                                 : std::array<TWindowStart *, 2>{&peerStart, &subjectStart};
                for (TWindowStart *side : sides) {
                    side->Prepare();
                    side->Run();
                    side->Settle();
                    const TWindowStart::TIdle idle = side->Idle(IdleMs);
                    (side == &subjectStart ? subjectWakeUps : peerWakeUps).push_back(idle.WakeUps * 1000.0 / IdleMs);
                    (side == &subjectStart ? subjectCpu : peerCpu).push_back(idle.CpuMs);
                    side->Finish();
                }
            }
            AState.SetIterationTime(1);
        }
        order.Label(AState);
        AState.counters["subject_peak_MiB"] = BenchRatio::Median(subjectStart.Peaks());
        AState.counters["peer_peak_MiB"] = BenchRatio::Median(peerStart.Peaks());
        AState.counters["peak_ratio"] =
            BenchRatio::Median(subjectStart.Peaks()) / BenchRatio::Median(peerStart.Peaks());
        AState.counters["subject_idle_wakeups_per_s"] = BenchRatio::Median(subjectWakeUps);
        AState.counters["subject_idle_cpu_ms"] = BenchRatio::Median(subjectCpu);
        AState.counters["peer_idle_wakeups_per_s"] = BenchRatio::Median(peerWakeUps);
        AState.counters["peer_idle_cpu_ms"] = BenchRatio::Median(peerCpu);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        AState.SkipWithError("a start failed (see above)");
    }
}

// The program settled with the database open, and the bare window left running, each idle for
// TESSALY_IDLE_BENCH_MS: the wake-ups of every thread of each, and the program's threads that woke.
void MeasureIdle(benchmark::State &AState)
{
    bool ok = false;
    qint64 idleMs = qEnvironmentVariableIntValue("TESSALY_IDLE_BENCH_MS", &ok);
    idleMs = ok && idleMs > 0 ? idleMs : 30000;
    TBenchFolder root;
    try {
        const QString database = MakeTablesDatabase(root);
        TWindowStart subjectStart(BenchPaths::Program(), root, database);
        TWindowStart bareStart(BenchPaths::BareQtWindowProgram(), root, QStringLiteral("--stay"));
        std::vector<double> subjectWakeUps, subjectMain, subjectCpu, bareWakeUps, bareCpu;
        std::vector<std::string> woken;
        BenchRatio::TOrder order;
        for (auto _ : AState) {
            for (int round = 0; round < 2; ++round) {
                const bool subjectFirst = BenchRatio::SubjectFirst(BenchRatio::RunRounds()++);
                order.Add(subjectFirst);
                const std::array<TWindowStart *, 2> sides =
                    subjectFirst ? std::array<TWindowStart *, 2>{&subjectStart, &bareStart}
                                 : std::array<TWindowStart *, 2>{&bareStart, &subjectStart};
                for (TWindowStart *side : sides) {
                    side->Prepare();
                    side->Run();
                    side->Settle();
                    const TWindowStart::TIdle idle = side->Idle(idleMs);
                    const bool subject = side == &subjectStart;
                    (subject ? subjectWakeUps : bareWakeUps).push_back(idle.WakeUps * 1000.0 / double(idleMs));
                    (subject ? subjectCpu : bareCpu).push_back(idle.CpuMs);
                    if (subject) {
                        subjectMain.push_back(idle.MainWakeUps * 1000.0 / double(idleMs));
                        woken.insert(woken.end(), idle.Woken.begin(), idle.Woken.end());
                    }
                    side->Finish();
                }
            }
            AState.SetIterationTime(1);
        }
        for (const std::string &line : woken) {
            std::printf("woke while idle: %s\n", line.c_str());
        }
        order.Label(AState);
        AState.counters["subject_idle_wakeups_per_s"] = BenchRatio::Median(subjectWakeUps);
        AState.counters["subject_main_wakeups_per_s"] = BenchRatio::Median(subjectMain);
        AState.counters["subject_idle_cpu_ms"] = BenchRatio::Median(subjectCpu);
        AState.counters["bare_idle_wakeups_per_s"] = BenchRatio::Median(bareWakeUps);
        AState.counters["bare_idle_cpu_ms"] = BenchRatio::Median(bareCpu);
        AState.counters["idle_ms"] = double(idleMs);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        AState.SkipWithError("a start failed (see above)");
    }
}

} // namespace

BENCHMARK_CAPTURE(MeasureWindowStarts, MainWindowStart, BenchPaths::Program(), BenchPaths::BareQtWindowProgram())
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(MeasureWindowStarts, MainWindowStartAgainstLinkedWindow, BenchPaths::Program(),
                  BenchPaths::BareQtLinkedWindowProgram())
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(MeasureWindowStarts, MainWindowStartWithManyTables, BenchPaths::Program(),
                  BenchPaths::BareQtWindowProgram(), true)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(MeasureWindowStarts, MainWindowStartAgainstPeer, BenchPaths::Program(), PeerProgram, true)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(MeasureIdle)->Name("IdleWithManyTables")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(MeasureSettled)->Name("SettledWithManyTables")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
