// SPDX-License-Identifier: GPL-3.0-or-later
// The heap probe's names for code addresses: the loaded module and, where its
// dynamic symbol table has one, the function, as "module(function+0x1f)" or
// "module+0x1234" (an offset addr2line takes). The diagnostics start-up installs
// it before arming the probe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ProbeSymbols {

// Writes the description of AAddress into ABuffer without allocating; answers
// its length, 0 when the address lies in no loaded module.
size_t DescribeAddress(uintptr_t AAddress, char *ABuffer, size_t ACapacity);

} // namespace ProbeSymbols

void InstallProbeSymbols();
