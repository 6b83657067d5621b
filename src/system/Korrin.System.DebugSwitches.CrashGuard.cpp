// SPDX-License-Identifier: GPL-3.0-or-later
// The crash guard: handlers for the fatal signals run on an alternate stack,
// write a short report with only async-signal-safe calls (a descriptor opened
// in advance, a hand-built time stamp, backtrace_symbols_fd), log one line in
// the run log, then re-raise the signal with its default action.
#include "system/Korrin.System.DebugSwitches.h"

#include "system/SignalSafeText.h"

#include <QFile>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include <csignal>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr size_t StackGuarantee = 65536;
constexpr size_t AltStackSize = StackGuarantee + 32768;
constexpr int MaxFrames = 48;
constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

std::once_flag GArmOnce;
std::mutex GReportLock;
std::atomic<int> GReportFd{-1};
// The report's path as the log line names it; rewritten only while no fault can be reported.
char GReportPath[4096];
char GLogPath[4096];
// The thread writing the report, 0 while none is.
std::atomic<long> GReportingThread{0};
uintptr_t GImageBase = 0;

std::atomic<bool> GArmed{false};

// The range of the calling thread's normal stack; trivial, so the handler may
// read it without running thread-local initialisation.
struct TStackRange {
    uintptr_t Low;
    uintptr_t High;
};
thread_local TStackRange GStackRange{0, 0};

// The calling thread's alternate stack, switched off before it is freed.
struct TThreadGuard {
    std::unique_ptr<char[]> AltStack;
    ~TThreadGuard()
    {
        if (!AltStack) {
            return;
        }
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == AltStack.get()) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
        }
    }
};
thread_local TThreadGuard GThreadGuard;

const char *SignalName(int ASignal)
{
    switch (ASignal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

const char *Kind(int ASignal, uintptr_t AAddress)
{
    const TStackRange &range = GStackRange;
    switch (ASignal) {
    case SIGSEGV:
        // A fault just below the stack's end (its guard page) is an overflow.
        if (range.Low && AAddress + StackGuarantee >= range.Low && AAddress < range.Low + StackGuarantee) {
            return "STACK OVERFLOW";
        }
        return "SEGMENTATION FAULT";
    case SIGBUS:
        return "BUS ERROR";
    case SIGILL:
        return "ILLEGAL INSTRUCTION";
    case SIGFPE:
        return "ARITHMETIC FAULT";
    case SIGABRT:
        return "ABORT (heap corruption or failed check)";
    default:
        return "unknown";
    }
}

void OnFatalSignal(int ASignal, siginfo_t *AInfo, void *)
{
    int savedErrno = errno;
    const long self = ::syscall(SYS_gettid);
    long reporting = 0;
    if (!GReportingThread.compare_exchange_strong(reporting, self) && reporting != self) {
        // Another thread faulted first and is writing the report; its re-raise
        // ends the process. Re-raising here could end it before the report is whole.
        for (;;) {
            ::pause();
        }
    }
    if (reporting == 0) {
        uintptr_t address = AInfo ? reinterpret_cast<uintptr_t>(AInfo->si_addr) : 0;
        int fd = GReportFd.load();
        TSignalSafeBuffer<512> line;
        line.AddTimeStamp();
        line.Add(Kind(ASignal, address));
        line.Add(" (");
        line.Add(SignalName(ASignal));
        line.Add(") at 0x");
        line.Hex(address);
        line.Add(" on thread ");
        line.Dec(static_cast<unsigned long>(::syscall(SYS_gettid)));
        line.Add(", image base ");
        line.Hex(GImageBase, 16);
        line.Add("\r\n  frames:\r\n");
        line.WriteTo(fd);
        void *frames[MaxFrames];
        int count = ::backtrace(frames, MaxFrames);
        if (fd >= 0) {
            ::backtrace_symbols_fd(frames, count, fd);
        }
        TSignalSafeBuffer<128> tail;
        tail.Add("  (the addresses above are return addresses inside the program)\r\n");
        tail.WriteTo(fd);

        TSignalSafeBuffer<4608> logLine;
        logLine.AddTimeStamp();
        logLine.Add("unhandled exception: ");
        logLine.Add(SignalName(ASignal));
        logLine.Add(" \"");
        logLine.Add(Kind(ASignal, address));
        logLine.Add("\" -- see ");
        logLine.Add(GReportPath);
        logLine.Add("\r\n");
        int logFd = DebugSwitches::RunLogDescriptor();
        if (logFd < 0 && GLogPath[0]) {
            // Nothing logged yet this run: open() is safe in a signal handler.
            logFd = ::open(GLogPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        }
        logLine.WriteTo(logFd);
    }
    // The default action ends the process with the signal, so a parent or a
    // core dump still sees what happened.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(ASignal, &fallback, nullptr);
    errno = savedErrno;
    ::raise(ASignal);
}

int FindImageBase(dl_phdr_info *AInfo, size_t, void *AData)
{
    // The first object listed is the program itself.
    *static_cast<uintptr_t *>(AData) = static_cast<uintptr_t>(AInfo->dlpi_addr);
    return 1;
}

} // namespace

void ArmThreadStackGuarantee()
{
    TThreadGuard &guard = GThreadGuard;
    if (guard.AltStack) {
        return;
    }
    guard.AltStack = std::make_unique<char[]>(AltStackSize);
    stack_t stack{};
    stack.ss_sp = guard.AltStack.get();
    stack.ss_size = AltStackSize;
    if (::sigaltstack(&stack, nullptr) != 0) {
        guard.AltStack.reset();
        return;
    }
    pthread_attr_t attr;
    if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
        void *low = nullptr;
        size_t size = 0;
        if (::pthread_attr_getstack(&attr, &low, &size) == 0) {
            GStackRange.Low = reinterpret_cast<uintptr_t>(low);
            GStackRange.High = GStackRange.Low + size;
        }
        ::pthread_attr_destroy(&attr);
    }
}

void DebugSwitches::ArmCrashGuard()
{
    std::call_once(GArmOnce, [] {
        ::dl_iterate_phdr(FindImageBase, &GImageBase);
        // backtrace loads its unwinder on first use; do that now, not in the handler.
        void *warmUp[2];
        ::backtrace(warmUp, 2);
        SignalSafeText::CaptureUtcOffset();
        ArmThreadStackGuarantee();
        struct sigaction action {};
        action.sa_sigaction = OnFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset(&action.sa_mask);
        for (int sig : FatalSignals) {
            ::sigaction(sig, &action, nullptr);
        }
        GArmed = true;
        WriteDiagnosticsLine(DiagnosticsTimeStamp() + QStringLiteral("crash guard armed: stack guarantee ") +
                             QString::number(StackGuarantee) + QStringLiteral(" bytes"));
    });
}

namespace DebugSwitches {

void RetargetCrashGuard(const QString &AReportFileName, const QString &ALogFileName)
{
    if (!GArmed) {
        return;
    }
    std::lock_guard<std::mutex> guard(GReportLock);
    const QByteArray path = QFile::encodeName(AReportFileName);
    int fd = path.isEmpty() ? -1 : ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int old = GReportFd.exchange(fd);
    if (old >= 0) {
        ::close(old);
    }
    size_t n = std::min(static_cast<size_t>(path.size()), sizeof(GReportPath) - 1);
    std::memcpy(GReportPath, path.constData(), n);
    GReportPath[n] = '\0';
    const QByteArray log = QFile::encodeName(ALogFileName);
    n = std::min(static_cast<size_t>(log.size()), sizeof(GLogPath) - 1);
    std::memcpy(GLogPath, log.constData(), n);
    GLogPath[n] = '\0';
}

void ReleaseCrashReport()
{
    std::lock_guard<std::mutex> guard(GReportLock);
    int fd = GReportFd.exchange(-1);
    if (fd < 0) {
        return;
    }
    struct stat info {};
    bool empty = ::fstat(fd, &info) == 0 && info.st_size == 0;
    ::close(fd);
    if (empty && GReportPath[0]) {
        ::unlink(GReportPath);
    }
    GReportPath[0] = '\0';
    GLogPath[0] = '\0';
}

} // namespace DebugSwitches
