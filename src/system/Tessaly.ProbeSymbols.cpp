// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Tessaly.ProbeSymbols.h"

#include "system/Korrin.System.HeapProbe.h"
#include "system/SignalSafeText.h"

#include <cstring>

#include <dlfcn.h>

namespace ProbeSymbols {

// Asks the dynamic loader which loaded module and which symbol lie at or below the address, then
// builds the text in the caller's buffer. InstallProbeSymbols hands this function to the heap
// probe as its lookup.
size_t DescribeAddress(uintptr_t AAddress, char *ABuffer, size_t ACapacity)
{
    Dl_info info{};
    if (ACapacity == 0 || ::dladdr(reinterpret_cast<void *>(AAddress), &info) == 0 || !info.dli_fname) {
        return 0;
    }
    TSignalSafeText text(ABuffer, ACapacity);
    const char *slash = std::strrchr(info.dli_fname, '/');
    text.Add(slash ? slash + 1 : info.dli_fname);
    if (info.dli_sname && info.dli_saddr) {
        text.Add("(");
        text.AddDemangled(info.dli_sname);
        text.Add("+0x");
        text.Hex(AAddress - reinterpret_cast<uintptr_t>(info.dli_saddr), 0);
        text.Add(")");
    } else {
        text.Add("+0x");
        // Without a symbol the offset counts from the module's load base: 0x7f0000001234 in a
        // module loaded at 0x7f0000000000 ends in "+0x1234".
        text.Hex(AAddress - reinterpret_cast<uintptr_t>(info.dli_fbase), 0);
    }
    return text.Length();
}

} // namespace ProbeSymbols

void InstallProbeSymbols()
{
    HeapProbe::SetSymbolLookup(ProbeSymbols::DescribeAddress);
}
