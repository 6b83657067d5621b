// SPDX-License-Identifier: GPL-3.0-or-later
// The encoding detector the program installs at start-up: a byte-order mark
// decides; otherwise the universal charset detector (libuchardet) names the
// charset, which is mapped to a code page. SQL scripts, delimited text and files
// loaded into cell values are read in the encoding it answers.
#pragma once

#include "system/Korrin.System.Encoding.h"

// Stateless; any thread.
class TEncodingDetectorChsdet : public TEncodingDetector {
public:
    std::unique_ptr<TEncoding> GetStreamEncoding(QIODevice &AStream) const override;
    std::unique_ptr<TEncoding> GetFileEncoding(const QString &AFileName) const override;
    // A UTF-32 answer becomes UTF-16LE here (the bytes of the clipboard and of
    // cell values are never UTF-32).
    std::unique_ptr<TEncoding> GetBytesEncoding(const char *ABuffer, qsizetype ASize) const override;

    // The code page of ABuffer: its byte-order mark, else the detector's answer with
    // the UTF-16 correction; -1 when the detector does not know.
    static int DetectCodePage(const char *ABuffer, qsizetype ASize);
    // The UTF-16 correction of the detector's answer ADetected for ABuffer: a UTF-16
    // answer (either byte order) for text whose CR bytes mostly follow ASCII bytes
    // (ten times more often than zero bytes) is windows-1252; any other answer stands.
    static int CorrectedCodePage(int ADetected, const char *ABuffer, qsizetype ASize);
};

// Installs TEncodingDetectorChsdet (start-up).
void RegisterEncodingDetectorChsdet();
