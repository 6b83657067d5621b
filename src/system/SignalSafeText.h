// SPDX-License-Identifier: GPL-3.0-or-later
// Text built without allocating, for code that runs inside a signal handler or
// inside the memory allocator: the crash guard's report and the heap probe's.
// A fixed buffer over caller-owned storage; what does not fit is dropped.
#pragma once

#include <cstddef>
#include <cstdint>

namespace SignalSafeText {

// Takes the local time's offset from UTC now, for later time stamps that
// cannot ask the time-zone database.
void CaptureUtcOffset();

} // namespace SignalSafeText

class TSignalSafeText {
public:
    TSignalSafeText(char *AStorage, size_t ACapacity) : FText(AStorage), FCapacity(ACapacity) {}

    void Add(const char *AText);
    void Add(const char *AText, size_t ALength);
    void Dec(unsigned long AValue, int AWidth = 0);
    // AWidth lower-case hexadecimal digits, leading zeros included; 0: as few as the value needs.
    void Hex(uintptr_t AValue, int AWidth = 16);
    // A C++ symbol or type name in readable form when it has one of the plain
    // shapes ("12TProbeSample", "N3Foo3BarE", "_ZN3FooD0Ev"); anything else
    // (templates, operators) is added as it stands.
    void AddDemangled(const char *AName);
    // "yyyy-mm-dd hh:nn:ss.zzz  " in local time (offset from CaptureUtcOffset).
    void AddTimeStamp();
    // Writes everything with write(2), retrying short writes; nothing for AFd < 0.
    void WriteTo(int AFd) const;

    const char *Text() const { return FText; }
    size_t Length() const { return FLength; }
    void Clear() { FLength = 0; }

private:
    char *FText;
    size_t FCapacity;
    size_t FLength = 0;
};

// A TSignalSafeText with its storage inside (on the stack of the caller).
template <size_t N> class TSignalSafeBuffer : public TSignalSafeText {
public:
    TSignalSafeBuffer() : TSignalSafeText(FStorage, N) {}
    TSignalSafeBuffer(const TSignalSafeBuffer &) = delete;
    TSignalSafeBuffer &operator=(const TSignalSafeBuffer &) = delete;

private:
    char FStorage[N];
};
