// SPDX-License-Identifier: GPL-3.0-or-later
// Text encodings and the pluggable encoding detector. TEncoding converts between
// QString and the bytes of one code page through iconv; TTextDecoder decodes a
// byte stream block by block, carrying a character split between blocks. The
// detector answers which encoding a file or a byte buffer is in: the base class
// says UTF-8 for everything, and start-up installs the charset detector.
#pragma once

#include "system/Korrin.System.Exceptions.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

// One text encoding, named by its code page (the Windows numbering that settings
// and detectors use: 65001 UTF-8, 1200 UTF-16LE, 1201 UTF-16BE, 12000 UTF-32LE,
// 12001 UTF-32BE, 1252 windows-1252, ...). Immutable; any thread.
class TEncoding {
public:
    // Nullptr when no encoding of that code page is known or iconv refuses it.
    static std::unique_ptr<TEncoding> Create(int ACodePage);
    static std::unique_ptr<TEncoding> UTF8() { return Create(CP_UTF8); }
    static std::unique_ptr<TEncoding> Unicode() { return Create(CP_UTF16LE); }
    static std::unique_ptr<TEncoding> BigEndianUnicode() { return Create(CP_UTF16BE); }
    // The code page the program takes for text of no known encoding (windows-1252).
    static std::unique_ptr<TEncoding> ANSI() { return Create(CP_ANSI); }
    // The code page of a charset name ("UTF-8", "WINDOWS-1252", "ISO-8859-15",
    // ignoring case); 0 for "ASCII", -1 for a name with no code page.
    static int CodePageOfCharset(const QByteArray &AName);
    // The code page of the byte-order mark AData starts with; -1 when it starts with none.
    static int CodePageOfPreamble(const char *AData, qsizetype ASize);

    std::unique_ptr<TEncoding> Clone() const { return Create(FCodePage); }
    int CodePage() const { return FCodePage; }
    // The iconv name.
    const QByteArray &Name() const { return FName; }
    // The byte-order mark of the Unicode encodings; empty for the others.
    QByteArray GetPreamble() const;
    // Bytes per code unit: 1, 2 (UTF-16) or 4 (UTF-32).
    int UnitSize() const { return FUnitSize; }
    bool IsUTF32() const { return FCodePage == CP_UTF32LE || FCodePage == CP_UTF32BE; }

    // A character the encoding cannot hold becomes "?"; a lone surrogate too,
    // except in UTF-8, which writes a byte kept by Utf8Bytes::Decode as itself.
    QByteArray GetBytes(const QString &AText) const;
    // Invalid byte sequences become U+FFFD; a byte-order mark is kept as U+FEFF.
    QString GetString(const QByteArray &ABytes) const;

    static constexpr int CP_UTF8 = 65001;
    static constexpr int CP_UTF16LE = 1200;
    static constexpr int CP_UTF16BE = 1201;
    static constexpr int CP_UTF32LE = 12000;
    static constexpr int CP_UTF32BE = 12001;
    static constexpr int CP_ANSI = 1252;

private:
    TEncoding(int ACodePage, QByteArray AName, int AUnitSize);

    int FCodePage;
    QByteArray FName;
    int FUnitSize;
};

// Decodes bytes of one encoding into UTF-16 in pieces: a character cut off at the
// end of one piece is completed by the next. Owned by its reader; one thread.
class TTextDecoder {
public:
    explicit TTextDecoder(const TEncoding &AEncoding);
    ~TTextDecoder();
    TTextDecoder(const TTextDecoder &) = delete;
    TTextDecoder &operator=(const TTextDecoder &) = delete;

    // Appends the characters of AData to AOut. Bytes of an unfinished character are
    // kept for the next call; with AFinal they become U+FFFD.
    void Decode(const char *AData, qsizetype ASize, QString &AOut, bool AFinal);
    // Forgets a kept partial character.
    void Reset();

private:
    // Hands AData to iconv; bytes of an unfinished character at its end are kept
    // unless AFinal, which makes them U+FFFD.
    void DecodeBytes(const char *AData, qsizetype ASize, QString &AOut, bool AFinal);

    void *FConverter;
    int FUnitSize;
    // UTF-8: runs of ASCII are widened without iconv.
    bool FAsciiRuns;
    // UTF-16LE: the units are QString's own, copied whole.
    bool FRawUnits;
    QByteArray FPending;
};

// Decides the encoding of text bytes. The base answers UTF-8 for everything.
// One instance is installed process-wide (see SetEncodingDetector).
class TEncodingDetector {
public:
    virtual ~TEncodingDetector() = default;
    // From the stream's current position (the position is not restored).
    virtual std::unique_ptr<TEncoding> GetStreamEncoding(QIODevice &AStream) const;
    virtual std::unique_ptr<TEncoding> GetFileEncoding(const QString &AFileName) const;
    virtual std::unique_ptr<TEncoding> GetBytesEncoding(const char *ABuffer, qsizetype ASize) const;
};

// Installs ADetector; raises "Encoding detector already assigned" when a detector
// other than the base one is installed already. Start-up only.
void SetEncodingDetector(std::unique_ptr<TEncodingDetector> ADetector);
// Puts the base detector back (teardown and tests).
void ResetEncodingDetector();
const TEncodingDetector &EncodingDetector();
std::unique_ptr<TEncoding> DetectFileEncoding(const QString &AFileName);
std::unique_ptr<TEncoding> DetectBytesEncoding(const char *ABuffer, qsizetype ASize);
