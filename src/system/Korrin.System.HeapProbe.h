// SPDX-License-Identifier: GPL-3.0-or-later
// The heap probe: a diagnostic layer under the program's operator new and
// delete that catches the use of a released C++ object. The diagnostics
// start-up arms it on request (KORRIN_HEAP_PROBE, or the deep level); unarmed,
// every call goes straight to malloc and free. Armed, small released blocks are
// filled with a pattern and parked in a quarantine ring instead of being freed,
// and a segmentation fault that points into the pattern or into a parked block,
// a parked block whose pattern was overwritten, or a second release of a parked
// block is reported in the run log. Builds whose sanitizer owns allocation
// (address, thread) have no probe.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// What the self test releases and then uses.
class TProbeSample {
public:
    virtual ~TProbeSample() = default;
    virtual void Touch();
    TProbeSample *Link = nullptr;
};

namespace HeapProbe {

constexpr int DefaultQuarantine = 16384;
constexpr int MaxQuarantine = 16777216;
// Requested sizes outside this range are never tracked.
constexpr size_t MinTracked = 8;
constexpr size_t MaxTracked = 1024;
// Above this many parked bytes the oldest blocks leave the ring early.
constexpr size_t MaxParkedBytes = 256u * 1024 * 1024;

// False in a build whose sanitizer owns allocation.
bool IsAvailable();
// The ring length that a value of KORRIN_HEAP_PROBE asks for.
int QuarantineSize(const QString &AValue);
// Arms the probe with the switch's value and writes "heap probe armed: ..."
// into the run log; false when the build has no probe or its tables cannot be
// mapped. Runs on the main thread at start-up.
bool Arm(const QString &AValue, size_t AMaxParkedBytes = MaxParkedBytes);
// Checks and frees every parked block (a changed one is reported); afterwards
// every call passes straight through again.
void Disarm();
bool IsArmed();
// Whether ABlock sits in the quarantine now.
bool IsParked(const void *ABlock);
// The usable bytes of the parked blocks.
size_t ParkedBytes();
// Findings counted in this process so far.
int FindingCount();

// Writes a one-line description of a code address into ABuffer (no line end,
// at most ACapacity bytes) and answers its length; must not allocate.
using TSymbolLookup = size_t (*)(uintptr_t AAddress, char *ABuffer, size_t ACapacity);
void SetSymbolLookup(TSymbolLookup ALookup);

// Runs AProc(AArg); a segmentation fault inside it is reported as usual and
// then ends AProc instead of the process. True when one did. AProc must own
// nothing that needs a destructor.
bool RunGuarded(void (*AProc)(TProbeSample *), TProbeSample *AArg);

} // namespace HeapProbe

// When armed: uses two released samples, one through its virtual method and
// one through the pointer field that now holds the pattern; each use writes a
// report. Start-up calls it when KORRIN_HEAP_PROBE_SELFTEST is set.
void HeapProbeSelfTest();
