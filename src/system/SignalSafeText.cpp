// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/SignalSafeText.h"

#include <atomic>
#include <ctime>

#include <cerrno>
#include <unistd.h>

namespace {

// Builds report text in a fixed buffer with plain loops and no allocation, and sends it to a
// descriptor with write(2). Numbers, time stamps and readable symbol names are all appended at
// FLength, and the text gets no terminator, so readers need Length(). CaptureUtcOffset has to run
// beforehand in ordinary code, because localtime_r may take locks and read zone files;
// AddTimeStamp then only loads the stored offset. Until that call the offset is 0 and stamps are
// in UTC.
std::atomic<long> GUtcOffset{0};

bool IsDigit(char AChar)
{
    return AChar >= '0' && AChar <= '9';
}

// Reads one "<length><identifier>" at ACursor into AText; false when malformed.
bool TakeSourceName(const char *&ACursor, TSignalSafeText &AText, const char **AStart, size_t *ALength)
{
    if (!IsDigit(*ACursor)) {
        return false;
    }
    size_t length = 0;
    // No more digits are taken once the value reaches 4096, so a long run of digits cannot
    // overflow it.
    while (IsDigit(*ACursor) && length < 4096) {
        length = length * 10 + static_cast<size_t>(*ACursor++ - '0');
    }
    // A length beyond the end of the string, as in "9abc", fails at the terminator before anything
    // is added.
    for (size_t i = 0; i < length; ++i) {
        if (!ACursor[i]) {
            return false;
        }
    }
    // Only these 10 characters are compared, so "12_GLOBAL__N_1" matches whatever its suffix.
    static constexpr char Anonymous[] = "_GLOBAL__N";
    bool anonymous = length >= sizeof(Anonymous) - 1;
    for (size_t i = 0; anonymous && i < sizeof(Anonymous) - 1; ++i) {
        anonymous = ACursor[i] == Anonymous[i];
    }
    if (anonymous) {
        AText.Add("(anonymous namespace)");
    } else {
        AText.Add(ACursor, length);
    }
    *AStart = ACursor;
    *ALength = length;
    ACursor += length;
    return true;
}

// Reads the name once from left to right: "_ZN3Foo3BarEv" gives "Foo::Bar", and nothing after the
// closing E is read. On false AText may already hold part of the name; AddDemangled takes it back.
bool Demangle(const char *AName, TSignalSafeText &AText)
{
    const char *cursor = AName;
    if (cursor[0] == '_' && cursor[1] == 'Z') {
        cursor += 2;
    } else if (*cursor == '*') {
        // The compiler's mark on the type names of internal classes.
        ++cursor;
    }
    const char *last = nullptr;
    size_t lastLength = 0;
    if (*cursor != 'N') {
        if (cursor[0] == 'S' && cursor[1] == 't') {
            AText.Add("std::");
            cursor += 2;
        }
        return TakeSourceName(cursor, AText, &last, &lastLength);
    }
    ++cursor;
    while (*cursor == 'K' || *cursor == 'V' || *cursor == 'r') {
        ++cursor;
    }
    bool first = true;
    while (*cursor != 'E') {
        if (!first) {
            AText.Add("::");
        }
        if (first && cursor[0] == 'S' && cursor[1] == 't') {
            AText.Add("std");
            // last points to the latest plain name inside AName, so in "N3FooD0E" the D0 adds
            // "~Foo". With no name before it, the letter goes on to TakeSourceName, which rejects
            // it.
            cursor += 2;
        } else if ((cursor[0] == 'C' || cursor[0] == 'D') && IsDigit(cursor[1]) && last) {
            // A constructor or destructor repeats its class's name.
            if (cursor[0] == 'D') {
                AText.Add("~");
            }
            AText.Add(last, lastLength);
            cursor += 2;
        } else if (!TakeSourceName(cursor, AText, &last, &lastLength)) {
            return false;
        }
        first = false;
    }
    return !first;
}

} // namespace

namespace SignalSafeText {

void CaptureUtcOffset()
{
    time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    GUtcOffset = local.tm_gmtoff;
}

} // namespace SignalSafeText

void TSignalSafeText::Add(const char *AText)
{
    while (*AText && FLength < FCapacity) {
        FText[FLength++] = *AText++;
    }
}

void TSignalSafeText::Add(const char *AText, size_t ALength)
{
    for (size_t i = 0; i < ALength && AText[i] && FLength < FCapacity; ++i) {
        FText[FLength++] = AText[i];
    }
}

void TSignalSafeText::Dec(unsigned long AValue, int AWidth)
{
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are copied backwards below. The do loop gives 0 its one
    // digit, and 24 places hold the 20 digits of the largest 64-bit value.
    do {
        digits[n++] = static_cast<char>('0' + AValue % 10);
        AValue /= 10;
    } while (AValue);
    // AWidth is a minimum: 7 with width 2 gives "07", 123 stays "123".
    for (int i = n; i < AWidth; ++i) {
        Add("0");
    }
    while (n > 0 && FLength < FCapacity) {
        FText[FLength++] = digits[--n];
    }
}

void TSignalSafeText::Hex(uintptr_t AValue, int AWidth)
{
    if (AWidth <= 0) {
        AWidth = 1;
        // For 0x1a3 the width grows to 3, where a shift by 12 leaves nothing. The limit of 16
        // keeps shifts below 64 bits.
        while (AWidth < 16 && (AValue >> (AWidth * 4)) != 0) {
            ++AWidth;
        }
    }
    for (int shift = (AWidth - 1) * 4; shift >= 0 && FLength < FCapacity; shift -= 4) {
        FText[FLength++] = "0123456789abcdef"[(AValue >> shift) & 0xf];
    }
}

void TSignalSafeText::AddDemangled(const char *AName)
{
    if (!AName) {
        return;
    }
    const size_t start = FLength;
    if (!Demangle(AName, *this)) {
        FLength = start;
        Add(AName);
    }
}

void TSignalSafeText::AddTimeStamp()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    long long secs = static_cast<long long>(now.tv_sec) + GUtcOffset.load();
    // Rounds down before 1970 as well: -1 second is day -1 with 86399 seconds left, so rest is
    // never negative.
    long long days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    long long rest = secs - days * 86400;
    // Civil date from days since 1970-01-01.
    long long z = days + 719468;
    // Counts from 0000-03-01 in eras of 400 years, with years starting in March so that the leap
    // day comes last. Day 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which
    // is 1970-01-01.
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    long long day = doy - (153 * mp + 2) / 5 + 1;
    long long month = mp < 10 ? mp + 3 : mp - 9;
    long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    Dec(static_cast<unsigned long>(year), 4);
    Add("-");
    Dec(static_cast<unsigned long>(month), 2);
    Add("-");
    Dec(static_cast<unsigned long>(day), 2);
    Add(" ");
    Dec(static_cast<unsigned long>(rest / 3600), 2);
    Add(":");
    Dec(static_cast<unsigned long>(rest / 60 % 60), 2);
    Add(":");
    Dec(static_cast<unsigned long>(rest % 60), 2);
    Add(".");
    Dec(static_cast<unsigned long>(now.tv_nsec / 1000000), 3);
    Add("  ");
}

void TSignalSafeText::WriteTo(int AFd) const
{
    size_t done = 0;
    while (AFd >= 0 && done < FLength) {
        ssize_t n = ::write(AFd, FText + done, FLength - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Other errors end the output quietly, and so does a write of 0 bytes, which would
        // otherwise loop forever.
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}
