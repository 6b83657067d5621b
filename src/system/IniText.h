// SPDX-License-Identifier: GPL-3.0-or-later
// Reads and writes single values of small ini files ("debug.ini", the ini file
// beside the executable). Always reads the file as it is on disk now, so a
// value written a moment ago is seen at once.
#pragma once

#include <QString>

#include <optional>

namespace IniText {

// The value of AKey in [ASection] (both compared ignoring case), trimmed;
// nothing when the file, the section or the key is missing.
std::optional<QString> ReadValue(const QString &AFileName, const QString &ASection, const QString &AKey);
// Sets AKey in [ASection], keeping every other line; creates the file when
// missing. False when the file cannot be written.
bool WriteValue(const QString &AFileName, const QString &ASection, const QString &AKey, const QString &AValue);
// Ini Boolean: "1", "true", "yes", "on" (ignoring case).
bool IsTrue(const QString &AValue);

} // namespace IniText
