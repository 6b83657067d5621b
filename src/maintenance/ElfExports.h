// SPDX-License-Identifier: GPL-3.0-or-later
// The names a shared library exports, read from the dynamic symbol table of
// its ELF file without loading it, so that describing a library never runs
// its code. The extension options guess an entry point from them. Any thread.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

namespace ElfExports {

// The defined global and weak functions of the file's dynamic symbol table;
// nothing when the file is missing, unreadable, not an ELF file of this
// machine's byte order, or malformed.
std::optional<QSet<QByteArray>> ExportedFunctions(const QString &AFileName);

} // namespace ElfExports
