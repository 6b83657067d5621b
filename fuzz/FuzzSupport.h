// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz harnesses share: the application object a surface needs, the
// bundled SQLite library loaded through the driver as the program loads it,
// and the fuzzer's bytes read as text or split into parts.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

class TDLSQLiteDatabase;

namespace FuzzSupport {

// A QCoreApplication, made once, with data, config and state folders of the
// run's own in place of the user's; AGui makes a QApplication on the offscreen
// platform instead (the clipboard, fonts, widgets). Call from LLVMFuzzerInitialize.
void EnsureApplication(bool AGui = false);

// An invariant of the surface: when it does not hold, says so and aborts, which
// the fuzzer reports as a finding with the input that broke it.
void Check(bool ACondition, const char *AWhat);

// Loads the bundled library into the process-wide driver once; aborts when it
// cannot, since every input would then fail alike.
void LoadBundledSQLite();
// A connection to an in-memory database, made once on the loaded library.
TDLSQLiteDatabase &MemoryConnection();

// The bytes as UTF-8 (invalid sequences become U+FFFD) and as UTF-16 code
// units (odd last byte dropped; unpaired surrogates kept).
QString Utf8Text(const std::uint8_t *AData, std::size_t ASize);
QString Utf16Text(const std::uint8_t *AData, std::size_t ASize);

// The UTF-8 text cut at every NUL character into at most AMax parts, so one
// input can carry a pattern and a value, a format and its arguments.
QStringList Parts(const std::uint8_t *AData, std::size_t ASize, int AMax);

// A temporary folder for the run, removed at exit; files the harness writes go there.
QString ScratchFolder();
// Writes the bytes to AName in the scratch folder and returns the file's path.
QString WriteScratchFile(const QString &AName, const std::uint8_t *AData, std::size_t ASize);

} // namespace FuzzSupport
