// SPDX-License-Identifier: GPL-3.0-or-later
// Whole text files in an explicit or detected encoding: the SQL editor loads and
// saves scripts with these, the extension tools read text files with them. Saving
// replaces a file atomically, so a failed save leaves the old file as it was.
#pragma once

#include "system/Korrin.System.Encoding.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class QIODevice;

namespace FileTools {

// The size of the first file (by name) that AFileName matches; the name part may
// hold the wildcards * and ?. 0 when nothing matches.
std::int64_t GetFileSize64(const QString &AFileName);
// AEncoding nullptr means UTF-8. Empty text writes nothing, not even a byte-order
// mark; other text is written after the encoding's mark, when it has one.
void WriteTextToStream(const QString &AText, QIODevice &AStream, const TEncoding *AEncoding);
// Writes a temporary file beside AFileName and renames it over the old one; a
// failure raises EInOutError and leaves any old file untouched.
void SaveTextToFile(const QString &AText, const QString &AFileName, const TEncoding *AEncoding);
// The rest of the stream decoded; the encoding's own byte-order mark is skipped.
QString ReadTextFromStream(QIODevice &AStream, const TEncoding &AEncoding);
// AEncoding nullptr: the installed detector decides. A file that cannot be opened raises EInOutError.
QString LoadTextFromFileAs(const QString &AFileName, const TEncoding *AEncoding);
QString LoadTextFromFile(const QString &AFileName);
// The file's lines (CR LF, LF and CR each end one).
void LoadStringsFromFile(QStringList &AStrings, const QString &AFileName);

} // namespace FileTools
