// SPDX-License-Identifier: GPL-3.0-or-later
// The probe's life, once per arming:
//
//   unarmed --Arm--> armed --Disarm--> unarmed
//
// Unarmed, operator new and delete are malloc and free behind one relaxed
// load. Armed, two tables live in one anonymous mapping: the size table (which
// blocks of 8 to 1024 bytes are live or parked, and their requested size) and
// the ring (the parked blocks and one record each). Every call that touches
// the tables counts itself in GInFlight first, so Disarm can wait for the
// stragglers before it empties the ring and unmaps. A block moves
//
//   untracked --new (armed, 8..1024 bytes)--> tracked --delete--> parked
//   parked --pushed out of its ring slot, over the byte cap, or Disarm--> freed
//
// and a parked block keeps its size-table slot, flagged, so that a second
// delete of it is caught instead of freeing it under the ring's feet.
#include "system/Korrin.System.HeapProbe.h"

#include "system/Korrin.System.DebugSwitches.h"
#include "system/SignalSafeText.h"
#include "system/ThreadIdentity.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <csignal>
#include <execinfo.h>
#include <link.h>
#include <malloc.h>
#include <sched.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

// The report reads x86-64 registers; the sanitizers bring allocators of their own.
#if !defined(__x86_64__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORRIN_HEAP_PROBE_BUILT 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORRIN_HEAP_PROBE_BUILT 0
#endif
#endif
#ifndef KORRIN_HEAP_PROBE_BUILT
#define KORRIN_HEAP_PROBE_BUILT 1
#endif

#define KORRIN_THREAD_FLAG thread_local __attribute__((tls_model("initial-exec")))

namespace {

constexpr size_t SizeSlots = size_t(1) << 20;
constexpr int SizeProbes = 8;
constexpr uint16_t ParkedFlag = 0x8000;
constexpr uint32_t Pattern = 0xBADD0000u;
constexpr uint64_t PatternWord = (uint64_t(Pattern) << 32) | Pattern;
constexpr size_t FillLimit = 64;
constexpr int ReleaseFrames = 8;
constexpr int UsedAtFrames = 12;
constexpr int MaxFindings = 50;
constexpr int MaxDescribed = 4;
constexpr size_t StackScanBytes = 16384;
constexpr int MaxStackValues = 512;
constexpr uintptr_t StackValueFloor = 0x10000;
constexpr int MaxImages = 512;

// What is known of a parked block; written plainly beside the atomic slot,
// so a report racing a release may read a mixed record.
struct TRecord {
    uint32_t Size;
    int32_t Thread;
    // The mangled type name when the block held a polymorphic object.
    const char *TypeName;
    uint64_t FirstWords;
    uintptr_t Stack[ReleaseFrames];
};

struct TTables {
    void *Map = nullptr;
    size_t MapBytes = 0;
    std::atomic<uintptr_t> *Addresses = nullptr;
    uint16_t *Sizes = nullptr;
    std::atomic<uintptr_t> *Ring = nullptr;
    TRecord *Records = nullptr;
    size_t RingSize = 0;
};

struct TImage {
    uintptr_t Low;
    uintptr_t High;
};

std::atomic<bool> GArmed{false};
std::atomic<int> GInFlight{0};
// Set by Arm and cleared by Disarm while nothing is in flight.
TTables GTables;
std::atomic<uint64_t> GRingCounter{0};
// The next ring position to leave early when the parked bytes pass the cap.
std::atomic<uint64_t> GEvictCounter{0};
std::atomic<size_t> GParkedBytes{0};
size_t GMaxParkedBytes = HeapProbe::MaxParkedBytes;
std::atomic<int> GFindings{0};
std::atomic<HeapProbe::TSymbolLookup> GSymbolLookup{nullptr};
struct sigaction GPreviousSegv;
bool GHandlerInstalled = false;
TImage GImages[MaxImages];
int GImageCount = 0;

// Set while this thread works inside the probe (a report, or parking a block):
// releases on it then bypass the quarantine.
KORRIN_THREAD_FLAG bool tInside = false;
KORRIN_THREAD_FLAG sigjmp_buf *tRecovery = nullptr;

// Counts the caller among the users of the tables while armed.
class TInFlight {
public:
    TInFlight()
    {
        GInFlight.fetch_add(1);
        FEntered = GArmed.load();
        if (!FEntered) {
            GInFlight.fetch_sub(1);
        }
    }
    ~TInFlight()
    {
        if (FEntered) {
            GInFlight.fetch_sub(1);
        }
    }
    TInFlight(const TInFlight &) = delete;
    TInFlight &operator=(const TInFlight &) = delete;
    explicit operator bool() const { return FEntered; }

private:
    bool FEntered;
};

class TInsideProbe {
public:
    TInsideProbe() : FWas(tInside) { tInside = true; }
    ~TInsideProbe() { tInside = FWas; }
    TInsideProbe(const TInsideProbe &) = delete;
    TInsideProbe &operator=(const TInsideProbe &) = delete;

private:
    bool FWas;
};

size_t SizeSlotOf(uintptr_t ABlock)
{
    return ((ABlock >> 4) * 489905u) & (SizeSlots - 1);
}

void Track(void *ABlock, size_t ASize)
{
    TInFlight inFlight;
    if (!inFlight) {
        return;
    }
    const uintptr_t block = reinterpret_cast<uintptr_t>(ABlock);
    const size_t home = SizeSlotOf(block);
    for (int i = 0; i < SizeProbes; ++i) {
        const size_t slot = (home + i) & (SizeSlots - 1);
        uintptr_t current = GTables.Addresses[slot].load(std::memory_order_relaxed);
        // The same address left behind by a block that C code freed.
        if (current == block || (current == 0 && GTables.Addresses[slot].compare_exchange_strong(current, block))) {
            GTables.Sizes[slot] = static_cast<uint16_t>(ASize);
            return;
        }
    }
}

// The size-table slot of ABlock, or SizeSlots.
size_t FindSizeSlot(uintptr_t ABlock)
{
    const size_t home = SizeSlotOf(ABlock);
    for (int i = 0; i < SizeProbes; ++i) {
        const size_t slot = (home + i) & (SizeSlots - 1);
        if (GTables.Addresses[slot].load(std::memory_order_relaxed) == ABlock) {
            return slot;
        }
    }
    return SizeSlots;
}

void Untrack(uintptr_t ABlock)
{
    size_t slot = FindSizeSlot(ABlock);
    if (slot < SizeSlots) {
        GTables.Addresses[slot].compare_exchange_strong(ABlock, 0);
    }
}

bool InImage(uintptr_t AAddress, size_t ALength = sizeof(uintptr_t))
{
    const TImage *begin = GImages;
    const TImage *end = GImages + GImageCount;
    const TImage *image = std::upper_bound(begin, end, AAddress,
                                           [](uintptr_t AValue, const TImage &AImage) { return AValue < AImage.Low; });
    if (image == begin) {
        return false;
    }
    --image;
    return AAddress >= image->Low && ALength <= image->High - image->Low && AAddress <= image->High - ALength;
}

uintptr_t WordAt(uintptr_t AAddress)
{
    uintptr_t value;
    std::memcpy(&value, reinterpret_cast<const void *>(AAddress), sizeof(value));
    return value;
}

// The type name of a polymorphic object starting at ABlock: its first word must
// be a virtual table inside a loaded image, whose offset-to-top is 0 and whose
// type record names a class; nothing otherwise.
const char *TypeNameOf(const void *ABlock)
{
    const uintptr_t table = WordAt(reinterpret_cast<uintptr_t>(ABlock));
    if (table % alignof(uintptr_t) != 0 || table < 2 * sizeof(uintptr_t) ||
        !InImage(table - 2 * sizeof(uintptr_t), 3 * sizeof(uintptr_t)) || WordAt(table - 2 * sizeof(uintptr_t)) != 0) {
        return nullptr;
    }
    const uintptr_t type = WordAt(table - sizeof(uintptr_t));
    if (type % alignof(uintptr_t) != 0 || !InImage(type, 2 * sizeof(uintptr_t)) || !InImage(WordAt(type))) {
        return nullptr;
    }
    const uintptr_t name = WordAt(type + sizeof(uintptr_t));
    if (!InImage(name, 1)) {
        return nullptr;
    }
    const char first = *reinterpret_cast<const char *>(name);
    return (first >= '0' && first <= '9') || first == 'N' || first == 'S' || first == '*'
               ? reinterpret_cast<const char *>(name)
               : nullptr;
}

size_t FilledBytes(void *ABlock)
{
    return std::min(::malloc_usable_size(ABlock), FillLimit) / sizeof(uint32_t) * sizeof(uint32_t);
}

// The whole words of the block's usable start, so that checking it later needs
// no record.
void Fill(void *ABlock)
{
    auto *words = static_cast<uint32_t *>(ABlock);
    for (size_t i = 0; i < FilledBytes(ABlock) / sizeof(uint32_t); ++i) {
        words[i] = Pattern;
    }
}

bool StillFilled(void *ABlock)
{
    const auto *words = static_cast<const uint32_t *>(ABlock);
    for (size_t i = 0; i < FilledBytes(ABlock) / sizeof(uint32_t); ++i) {
        if (words[i] != Pattern) {
            return false;
        }
    }
    return true;
}

bool IsMarked(uintptr_t AValue)
{
    const uintptr_t page = AValue & ~uintptr_t(0xFFFF);
    return page == Pattern || page == PatternWord;
}

// Copies the frames of the current stack from the one equal to AFrom (or from
// ASkip when none is) into AOut.
int CaptureStack(uintptr_t AFrom, int ASkip, uintptr_t *AOut, int ACount)
{
    void *frames[48];
    const int count = ::backtrace(frames, 48);
    int first = -1;
    for (int i = 0; i < count && first < 0; ++i) {
        if (reinterpret_cast<uintptr_t>(frames[i]) == AFrom) {
            first = i;
        }
    }
    if (first < 0) {
        first = std::min(ASkip, count);
    }
    int n = 0;
    for (int i = first; i < count && n < ACount; ++i) {
        AOut[n++] = reinterpret_cast<uintptr_t>(frames[i]);
    }
    for (int i = n; i < ACount; ++i) {
        AOut[i] = 0;
    }
    return n;
}

void AddAddressLine(TSignalSafeText &AText, uintptr_t AAddress)
{
    AText.Add("    ");
    AText.Hex(AAddress);
    if (HeapProbe::TSymbolLookup lookup = GSymbolLookup.load()) {
        char symbol[200];
        size_t length = lookup(AAddress, symbol, sizeof(symbol));
        if (length > 0) {
            AText.Add("  ");
            AText.Add(symbol, std::min(length, sizeof(symbol)));
        }
    }
    AText.Add("\r\n");
}

void AddAddressLines(TSignalSafeText &AText, const uintptr_t *AFrames, int ACount)
{
    for (int i = 0; i < ACount; ++i) {
        if (AFrames[i]) {
            AddAddressLine(AText, AFrames[i]);
        }
    }
}

// The current stack from the frame at AFrom (see CaptureStack).
void AddCurrentStack(TSignalSafeText &AText, uintptr_t AFrom, int ASkip)
{
    uintptr_t frames[UsedAtFrames];
    CaptureStack(AFrom, ASkip, frames, UsedAtFrames);
    AddAddressLines(AText, frames, UsedAtFrames);
}

// One parked block's description; AHow and AHowTail end its first line.
void DescribeBlock(TSignalSafeText &AText, uintptr_t ABlock, const TRecord &ARecord, const char *AHow,
                   const char *AHowTail = "")
{
    AText.Add("released block ");
    AText.Hex(ABlock);
    AText.Add(" size ");
    AText.Dec(ARecord.Size);
    AText.Add(" released on thread ");
    AText.Hex(static_cast<uint32_t>(ARecord.Thread));
    AText.Add(" -- ");
    AText.Add(AHow);
    AText.Add(AHowTail);
    AText.Add("\r\n  it was: ");
    if (ARecord.TypeName && InImage(reinterpret_cast<uintptr_t>(ARecord.TypeName), 1)) {
        AText.AddDemangled(ARecord.TypeName);
    } else {
        AText.Add("not an object; first word was $");
        AText.Hex(ARecord.FirstWords);
    }
    AText.Add("\r\n  released at:\r\n");
    AddAddressLines(AText, ARecord.Stack, ReleaseFrames);
    AText.Add("  block now:\r\n");
    for (size_t offset = 0; offset <= 24 && offset + 8 <= ARecord.Size; offset += 8) {
        AText.Add("    +");
        AText.Hex(offset);
        AText.Add(" ");
        AText.Hex(WordAt(ABlock + offset));
        AText.Add("\r\n");
    }
}

// Counts a finding; true when it is one of those written down. The first one
// past the limit says so.
bool TakeFinding()
{
    const int finding = GFindings.fetch_add(1) + 1;
    if (finding == MaxFindings + 1) {
        TSignalSafeBuffer<256> line;
        line.Add("\r\n");
        line.AddTimeStamp();
        line.Add("=== that is ");
        line.Dec(MaxFindings);
        line.Add(" findings; the rest of this run is not being written down ===\r\n");
        line.WriteTo(DebugSwitches::RunLogDescriptor());
    }
    return finding <= MaxFindings;
}

void ReportHeader(TSignalSafeText &AText, const char *ATitle)
{
    AText.Add("\r\n");
    AText.AddTimeStamp();
    AText.Add("=== ");
    AText.Add(ATitle);
    AText.Add(" ===\r\n  thread    : ");
    AText.Hex(static_cast<uint32_t>(ThreadIdentity::CurrentThreadId()));
    AText.Add("\r\n");
}

TRecord FindRecord(uintptr_t ABlock)
{
    for (size_t i = 0; i < GTables.RingSize; ++i) {
        if (GTables.Ring[i].load(std::memory_order_relaxed) == ABlock) {
            return GTables.Records[i];
        }
    }
    return TRecord{};
}

void ReportChanged(uintptr_t ABlock, const TRecord &ARecord)
{
    if (!TakeFinding()) {
        return;
    }
    TSignalSafeBuffer<8192> text;
    ReportHeader(text, "a released object was written to after its release");
    DescribeBlock(text, ABlock, ARecord, "its contents changed while it was parked");
    text.WriteTo(DebugSwitches::RunLogDescriptor());
}

void ReportReleasedAgain(uintptr_t ABlock, uintptr_t ACaller)
{
    if (!TakeFinding()) {
        return;
    }
    TSignalSafeBuffer<8192> text;
    ReportHeader(text, "a released object was released again");
    text.Add("  released again at:\r\n");
    AddCurrentStack(text, ACaller, 2);
    DescribeBlock(text, ABlock, FindRecord(ABlock), "this pointer was released again");
    text.WriteTo(DebugSwitches::RunLogDescriptor());
}

// Frees a block that left the ring; a changed pattern means someone wrote to it.
void Evict(uintptr_t ABlock, const TRecord &ARecord)
{
    void *block = reinterpret_cast<void *>(ABlock);
    if (!StillFilled(block)) {
        ReportChanged(ABlock, ARecord);
    }
    Untrack(ABlock);
    GParkedBytes.fetch_sub(::malloc_usable_size(block));
    std::free(block);
}

void Park(void *ABlock, const TRecord &ARecord)
{
    const uintptr_t block = reinterpret_cast<uintptr_t>(ABlock);
    GParkedBytes.fetch_add(::malloc_usable_size(ABlock));
    const size_t mask = GTables.RingSize - 1;
    const size_t slot = GRingCounter.fetch_add(1) & mask;
    const uintptr_t old = GTables.Ring[slot].exchange(block);
    const TRecord oldRecord = GTables.Records[slot];
    GTables.Records[slot] = ARecord;
    if (old) {
        Evict(old, oldRecord);
    }
    // Over the byte cap the oldest blocks leave early, in the order they came;
    // the newest always stays.
    for (int i = 0; i < 8 && GParkedBytes.load() > GMaxParkedBytes; ++i) {
        const uint64_t newest = GRingCounter.load();
        uint64_t expected = GEvictCounter.load();
        // Slots older than one lap were taken over by newer blocks already.
        const uint64_t oldest = std::max(expected, newest > GTables.RingSize ? newest - GTables.RingSize : 0);
        if (oldest + 1 >= newest) {
            break;
        }
        if (!GEvictCounter.compare_exchange_strong(expected, oldest + 1)) {
            continue;
        }
        if (uintptr_t early = GTables.Ring[oldest & mask].exchange(0)) {
            Evict(early, GTables.Records[oldest & mask]);
        }
    }
}

__attribute__((noinline)) void ReleaseArmed(void *ABlock, uintptr_t ACaller)
{
    TInFlight inFlight;
    const uintptr_t block = reinterpret_cast<uintptr_t>(ABlock);
    if (!inFlight || tInside) {
        if (inFlight) {
            Untrack(block);
        }
        std::free(ABlock);
        return;
    }
    TInsideProbe inside;
    const size_t slot = FindSizeSlot(block);
    if (slot == SizeSlots) {
        std::free(ABlock);
        return;
    }
    const uint16_t size = GTables.Sizes[slot];
    if (size & ParkedFlag) {
        ReportReleasedAgain(block, ACaller);
        return;
    }
    TRecord record{};
    record.Size = size;
    record.Thread = ThreadIdentity::CurrentThreadId();
    record.TypeName = TypeNameOf(ABlock);
    std::memcpy(&record.FirstWords, ABlock, sizeof(record.FirstWords));
    CaptureStack(ACaller, 2, record.Stack, ReleaseFrames);
    Fill(ABlock);
    GTables.Sizes[slot] = size | ParkedFlag;
    Park(ABlock, record);
}

// Unused where a sanitizer owns allocation, as is AllocateNoThrow.
[[maybe_unused]] void Release(void *ABlock, uintptr_t ACaller)
{
    if (!ABlock) {
        return;
    }
    if (!GArmed.load(std::memory_order_relaxed)) {
        std::free(ABlock);
        return;
    }
    ReleaseArmed(ABlock, ACaller);
}

void *Allocate(size_t ASize)
{
    for (;;) {
        if (void *block = std::malloc(ASize ? ASize : 1)) {
            if (GArmed.load(std::memory_order_relaxed) && ASize >= HeapProbe::MinTracked &&
                ASize <= HeapProbe::MaxTracked) {
                Track(block, ASize);
            }
            return block;
        }
        std::new_handler handler = std::get_new_handler();
        if (!handler) {
            throw std::bad_alloc();
        }
        handler();
    }
}

[[maybe_unused]] void *AllocateNoThrow(size_t ASize) noexcept
{
    try {
        return Allocate(ASize);
    } catch (...) {
        return nullptr;
    }
}

// Copies up to ACapacity bytes of the stack from AFrom without faulting:
// process_vm_readv stops at the first unreadable page. Where the kernel
// refuses it, only the rest of AFrom's own page is taken.
size_t ReadStack(uintptr_t AFrom, uintptr_t AFault, char *ABuffer, size_t ACapacity)
{
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    iovec local{ABuffer, ACapacity};
    iovec remote[StackScanBytes / 4096 + 1];
    int parts = 0;
    for (uintptr_t at = AFrom; at < AFrom + ACapacity && parts < int(std::size(remote)); ++parts) {
        const uintptr_t end = std::min((at / page + 1) * page, AFrom + ACapacity);
        remote[parts] = iovec{reinterpret_cast<void *>(at), end - at};
        at = end;
    }
    ssize_t n = ::process_vm_readv(::getpid(), &local, 1, remote, static_cast<unsigned long>(parts), 0);
    if (n >= 0) {
        return static_cast<size_t>(n);
    }
    // A fault near the stack pointer is an overflow: its page may be the guard.
    if (AFault + 65536 >= AFrom && AFault <= AFrom + page) {
        return 0;
    }
    const size_t rest = std::min<size_t>((AFrom / page + 1) * page - AFrom, ACapacity);
    std::memcpy(ABuffer, reinterpret_cast<const void *>(AFrom), rest);
    return rest;
}

struct TRegister {
    const char *Name;
    int Index;
};

constexpr TRegister Registers[] = {
    {"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI},
    {"rbp", REG_RBP}, {"rsp", REG_RSP}, {"r8", REG_R8},   {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11},
    {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14}, {"r15", REG_R15},
};
constexpr int RegisterCount = int(std::size(Registers));

void ReportFault(const siginfo_t *AInfo, const ucontext_t *AContext)
{
    const uintptr_t fault = AInfo ? reinterpret_cast<uintptr_t>(AInfo->si_addr) : 0;
    const greg_t *gregs = AContext->uc_mcontext.gregs;
    uintptr_t values[RegisterCount];
    bool marked = IsMarked(fault);
    for (int i = 0; i < RegisterCount; ++i) {
        values[i] = static_cast<uintptr_t>(gregs[Registers[i].Index]);
        marked = marked || IsMarked(values[i]);
    }
    const uintptr_t instruction = static_cast<uintptr_t>(gregs[REG_RIP]);

    alignas(uintptr_t) char stack[StackScanBytes];
    const size_t stackBytes = ReadStack(static_cast<uintptr_t>(gregs[REG_RSP]), fault, stack, sizeof(stack));
    uintptr_t stackValues[MaxStackValues];
    int stackValueCount = 0;
    for (size_t at = 0; at + sizeof(uintptr_t) <= stackBytes && stackValueCount < MaxStackValues;
         at += sizeof(uintptr_t)) {
        uintptr_t value;
        std::memcpy(&value, stack + at, sizeof(value));
        if (value > StackValueFloor &&
            std::find(stackValues, stackValues + stackValueCount, value) == stackValues + stackValueCount) {
            stackValues[stackValueCount++] = value;
        }
    }

    TSignalSafeBuffer<8192> blocks;
    int described = 0;
    for (size_t i = 0; i < GTables.RingSize; ++i) {
        const uintptr_t block = GTables.Ring[i].load(std::memory_order_relaxed);
        if (!block) {
            continue;
        }
        const TRecord record = GTables.Records[i];
        const uintptr_t end = block + std::max<uint32_t>(record.Size, 1);
        const char *how = nullptr;
        for (int r = 0; r < RegisterCount && !how; ++r) {
            if (values[r] >= block && values[r] < end) {
                how = Registers[r].Name;
            }
        }
        for (int s = 0; s < stackValueCount && !how; ++s) {
            if (stackValues[s] >= block && stackValues[s] < end) {
                how = "a value on the stack";
            }
        }
        if (!how) {
            continue;
        }
        if (described == MaxDescribed) {
            break;
        }
        ++described;
        DescribeBlock(blocks, block, record, how, " points into it");
    }
    if ((described == 0 && !marked) || !TakeFinding()) {
        return;
    }

    TSignalSafeBuffer<16384> text;
    ReportHeader(text, "a released object was used again");
    text.Add("  fault at  : ");
    text.Hex(instruction);
    text.Add("  reading ");
    text.Hex(fault);
    text.Add("\r\n  marked    : ");
    text.Add(marked ? "yes, as released memory" : "no");
    for (int i = 0; i < RegisterCount; ++i) {
        text.Add(i % 4 == 0 ? "\r\n  " : "  ");
        text.Add(Registers[i].Name);
        text.Add(" ");
        text.Hex(values[i]);
    }
    text.Add("\r\n  used at:\r\n");
    AddCurrentStack(text, instruction, 3);
    text.Add(blocks.Text(), blocks.Length());
    text.WriteTo(DebugSwitches::RunLogDescriptor());
}

void PassOn(int ASignal, siginfo_t *AInfo, void *AContext)
{
    const struct sigaction &previous = GPreviousSegv;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(ASignal, AInfo, AContext);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(ASignal);
        return;
    }
    // The default action: the faulting instruction runs again and ends the process.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(ASignal, &fallback, nullptr);
}

// Never handles the fault itself: after the report it goes on to the guarded
// block, if any, else to the handler that was there before (the crash guard).
void OnSegmentationFault(int ASignal, siginfo_t *AInfo, void *AContext)
{
    const int savedErrno = errno;
    if (!tInside) {
        TInFlight inFlight;
        if (inFlight) {
            TInsideProbe inside;
            ReportFault(AInfo, static_cast<const ucontext_t *>(AContext));
        }
    }
    errno = savedErrno;
    if (sigjmp_buf *recovery = tRecovery) {
        tRecovery = nullptr;
        ::siglongjmp(*recovery, 1);
    }
    PassOn(ASignal, AInfo, AContext);
}

int CollectImage(dl_phdr_info *AInfo, size_t, void *)
{
    for (int i = 0; i < AInfo->dlpi_phnum && GImageCount < MaxImages; ++i) {
        const ElfW(Phdr) &header = AInfo->dlpi_phdr[i];
        if (header.p_type == PT_LOAD && (header.p_flags & PF_R)) {
            const uintptr_t low = AInfo->dlpi_addr + header.p_vaddr;
            GImages[GImageCount++] = TImage{low, low + header.p_memsz};
        }
    }
    return 0;
}

bool MapTables(size_t ARingSize)
{
    const size_t bytes = SizeSlots * sizeof(uintptr_t) + SizeSlots * sizeof(uint16_t) + ARingSize * sizeof(uintptr_t) +
                         ARingSize * sizeof(TRecord);
    void *map = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) {
        return false;
    }
    char *at = static_cast<char *>(map);
    GTables.Map = map;
    GTables.MapBytes = bytes;
    GTables.Addresses = reinterpret_cast<std::atomic<uintptr_t> *>(at);
    at += SizeSlots * sizeof(uintptr_t);
    GTables.Ring = reinterpret_cast<std::atomic<uintptr_t> *>(at);
    at += ARingSize * sizeof(uintptr_t);
    GTables.Records = reinterpret_cast<TRecord *>(at);
    at += ARingSize * sizeof(TRecord);
    GTables.Sizes = reinterpret_cast<uint16_t *>(at);
    GTables.RingSize = ARingSize;
    return true;
}

// A copy of APointer that the compiler cannot trace back to its allocation;
// what was stored through it before is in memory by then, the virtual table
// pointer too, though nothing in C++ reads it before the release.
TProbeSample *Untraced(TProbeSample *APointer)
{
    asm volatile("" : "+r"(APointer) : : "memory");
    return APointer;
}

// The uses of a released sample; the compiler must not see what they point at.
__attribute__((noinline, no_sanitize("undefined"))) void TouchReleased(TProbeSample *ASample)
{
    Untraced(ASample)->Touch();
}

__attribute__((noinline, no_sanitize("undefined"))) void WriteThroughReleasedLink(TProbeSample *ASample)
{
    *reinterpret_cast<volatile int *>(Untraced(ASample)->Link) = 0;
}

} // namespace

void TProbeSample::Touch() {}

namespace HeapProbe {

bool IsAvailable()
{
    return KORRIN_HEAP_PROBE_BUILT != 0;
}

int QuarantineSize(const QString &AValue)
{
    bool ok = false;
    const qlonglong value = AValue.trimmed().toLongLong(&ok);
    const qlonglong wanted = ok && value > 1 ? value : DefaultQuarantine;
    qlonglong size = 1;
    while (size < wanted && size < MaxQuarantine) {
        size *= 2;
    }
    return static_cast<int>(size);
}

bool Arm(const QString &AValue, size_t AMaxParkedBytes)
{
    if (!IsAvailable()) {
        WriteDiagnosticsLine(DiagnosticsTimeStamp() +
                             QStringLiteral("heap probe not armed: this build's sanitizer owns allocation"));
        return false;
    }
    if (GArmed) {
        return true;
    }
    const int size = QuarantineSize(AValue);
    if (!MapTables(static_cast<size_t>(size))) {
        WriteDiagnosticsLine(DiagnosticsTimeStamp() + QStringLiteral("heap probe not armed: no memory for its tables"));
        return false;
    }
    GImageCount = 0;
    ::dl_iterate_phdr(CollectImage, nullptr);
    std::sort(GImages, GImages + GImageCount, [](const TImage &A, const TImage &B) { return A.Low < B.Low; });
    // backtrace loads its unwinder on first use; do that now, not inside delete.
    void *warmUp[2];
    ::backtrace(warmUp, 2);
    SignalSafeText::CaptureUtcOffset();
    GRingCounter = 0;
    GEvictCounter = 0;
    GParkedBytes = 0;
    GMaxParkedBytes = AMaxParkedBytes;
    struct sigaction action {};
    action.sa_sigaction = OnSegmentationFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    GHandlerInstalled = ::sigaction(SIGSEGV, &action, &GPreviousSegv) == 0;
    GArmed = true;
    WriteDiagnosticsLine(DiagnosticsTimeStamp() + QStringLiteral("heap probe armed: quarantine ") +
                         QString::number(size) + QStringLiteral(" entries"));
    return true;
}

void Disarm()
{
    if (!GArmed) {
        return;
    }
    GArmed = false;
    while (GInFlight.load() != 0) {
        ::sched_yield();
    }
    if (GHandlerInstalled) {
        struct sigaction current {};
        if (::sigaction(SIGSEGV, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
            current.sa_sigaction == OnSegmentationFault) {
            ::sigaction(SIGSEGV, &GPreviousSegv, nullptr);
        }
        GHandlerInstalled = false;
    }
    {
        TInsideProbe inside;
        for (size_t i = 0; i < GTables.RingSize; ++i) {
            if (uintptr_t block = GTables.Ring[i].exchange(0)) {
                Evict(block, GTables.Records[i]);
            }
        }
    }
    ::munmap(GTables.Map, GTables.MapBytes);
    GTables = TTables();
}

bool IsArmed()
{
    return GArmed;
}

bool IsParked(const void *ABlock)
{
    TInFlight inFlight;
    if (!inFlight) {
        return false;
    }
    const uintptr_t block = reinterpret_cast<uintptr_t>(ABlock);
    for (size_t i = 0; i < GTables.RingSize; ++i) {
        if (GTables.Ring[i].load(std::memory_order_relaxed) == block) {
            return true;
        }
    }
    return false;
}

size_t ParkedBytes()
{
    return GParkedBytes;
}

int FindingCount()
{
    return GFindings;
}

void SetSymbolLookup(TSymbolLookup ALookup)
{
    GSymbolLookup = ALookup;
}

bool RunGuarded(void (*AProc)(TProbeSample *), TProbeSample *AArg)
{
    sigjmp_buf recovery;
    if (::sigsetjmp(recovery, 1) != 0) {
        return true;
    }
    tRecovery = &recovery;
    AProc(AArg);
    tRecovery = nullptr;
    return false;
}

} // namespace HeapProbe

void HeapProbeSelfTest()
{
    if (!HeapProbe::IsArmed()) {
        return;
    }
    auto first = std::make_unique<TProbeSample>();
    TProbeSample *released = Untraced(first.get());
    first.reset();
    HeapProbe::RunGuarded(TouchReleased, released);

    auto second = std::make_unique<TProbeSample>();
    released = Untraced(second.get());
    second.reset();
    HeapProbe::RunGuarded(WriteThroughReleasedLink, released);
}

#if KORRIN_HEAP_PROBE_BUILT

// The program's allocation functions. The caller's address is taken here, in
// the function the program called, so the probe's own frames can be skipped.
void *operator new(std::size_t ASize)
{
    return Allocate(ASize);
}

void *operator new[](std::size_t ASize)
{
    return Allocate(ASize);
}

void *operator new(std::size_t ASize, const std::nothrow_t &) noexcept
{
    return AllocateNoThrow(ASize);
}

void *operator new[](std::size_t ASize, const std::nothrow_t &) noexcept
{
    return AllocateNoThrow(ASize);
}

void operator delete(void *ABlock) noexcept
{
    Release(ABlock, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

void operator delete[](void *ABlock) noexcept
{
    Release(ABlock, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

void operator delete(void *ABlock, std::size_t) noexcept
{
    Release(ABlock, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

void operator delete[](void *ABlock, std::size_t) noexcept
{
    Release(ABlock, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

void operator delete(void *ABlock, const std::nothrow_t &) noexcept
{
    Release(ABlock, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

void operator delete[](void *ABlock, const std::nothrow_t &) noexcept
{
    Release(ABlock, reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

#endif
