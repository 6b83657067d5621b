// SPDX-License-Identifier: GPL-3.0-or-later
// The common base of the delimited-text readers: a character reader over the
// stream, the delimiter, the end flag and the last row's error. The CSV and TSV
// readers give one row per ReadValues call; the importer and the delimiter
// detection pick the reader by delimiter (CreateTextParser).
#pragma once

#include "dataset/Variant.h"
#include "system/Korrin.System.FastStringBuilder.h"
#include "system/Korrin.System.TextBuffers.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <memory>

class QIODevice;

// The values of one row.
using TVariantArray = QList<Variant>;

// Owned by its caller; one thread. The stream and the encoding are not owned.
class TTextParser {
public:
    TTextParser(QIODevice *AStream, const TEncoding *AEncoding);
    virtual ~TTextParser();
    TTextParser(const TTextParser &) = delete;
    TTextParser &operator=(const TTextParser &) = delete;

    const QString &LastError() const { return FLastError; }
    bool Eof() const { return FEof; }
    QChar Delimiter() const { return FDelimiter; }
    void SetDelimiter(QChar AValue) { FDelimiter = AValue; }
    // The next row; empty once Eof is set.
    virtual TVariantArray ReadValues() = 0;

protected:
    // The next character; a LF right after a CR that ended the last line is skipped.
    bool NextChar(QChar &AChar)
    {
        if (!FBuffer.GetChar(AChar)) {
            return false;
        }
        if (FSkipLF) {
            FSkipLF = false;
            if (AChar == QLatin1Char('\n')) {
                return FBuffer.GetChar(AChar);
            }
        }
        return true;
    }

    // Moves the characters before the first of AStops (or all that are decoded)
    // into FValue: values are collected a run at a time, not a character at a time.
    template <size_t N> void TakeRun(const char16_t (&AStops)[N])
    {
        const QStringView rest = FBuffer.Available();
        qsizetype n = 0;
        while (n < rest.size() && std::find(AStops, AStops + N, rest[n].unicode()) == AStops + N) {
            ++n;
        }
        FValue.Append(rest.first(n));
        FBuffer.Skip(n);
    }
    // Room for as many values as the last row had.
    void ReserveValues(TVariantArray &AValues) const { AValues.reserve(std::max(FFieldCount, 8)); }

    QString FLastError;
    bool FEof = false;
    QChar FDelimiter = QLatin1Char(',');
    TBuffer FBuffer;
    // The number of values of the last row.
    int FFieldCount = 0;
    TFastStringBuilder FValue;
    // A CR ended the last line: a LF that follows belongs to it.
    bool FSkipLF = false;
};

namespace TextParsers {
// The TSV reader for TAB, else the CSV reader with ADelimiter.
std::unique_ptr<TTextParser> CreateTextParser(QChar ADelimiter, QIODevice *AStream, const TEncoding *AEncoding);
} // namespace TextParsers
