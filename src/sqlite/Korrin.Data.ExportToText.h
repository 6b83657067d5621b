// SPDX-License-Identifier: GPL-3.0-or-later
// The text row writers' common part: the output encoding, an optional byte-order
// mark, the column delimiter, and text gathered in a buffer that is encoded and
// written in large pieces (so a million rows cost a few thousand writes).
#pragma once

#include "sqlite/Korrin.Data.DataSetExporter.h"
#include "system/Korrin.System.Encoding.h"

// Owned by its caller; used on the dataset's thread.
class TTextExporter : public TDataSetExporter {
    Q_OBJECT

public:
    explicit TTextExporter(QObject *AOwner = nullptr) : TDataSetExporter(AOwner) {}

    bool WriteEncodingPreamble() const { return FWriteEncodingPreamble; }
    void SetWriteEncodingPreamble(bool AValue) { FWriteEncodingPreamble = AValue; }
    QChar Delimiter() const { return FDelimiter; }
    void SetDelimiter(QChar AValue) { FDelimiter = AValue; }
    // Not owned; must be set before exporting.
    const TEncoding *Encoding() const { return FEncoding; }
    void SetEncoding(const TEncoding *AValue) { FEncoding = AValue; }

protected:
    // Raises when no encoding is set: a text export has no default.
    void BeginExport(QIODevice &AStream) override;
    // Writes what is still buffered.
    void EndExport(QIODevice &AStream) override;
    void WritePreamble(QIODevice &AStream);
    void WriteText(QIODevice &AStream, const QString &AText)
    {
        FPending += AText;
        if (FPending.size() >= FlushSize) {
            Flush(AStream);
        }
    }
    void WriteChar(QIODevice &AStream, QChar AChar)
    {
        FPending += AChar;
        if (FPending.size() >= FlushSize) {
            Flush(AStream);
        }
    }
    // AText between double quotes, each double quote in it doubled.
    void WriteQuoted(QIODevice &AStream, QStringView AText);
    // Integer and float fields written straight from their values in the C locale:
    // integers as their digits, a REAL as the shortest text that reads back as the
    // same double ("0.1", "1e+20"); false for any other field and for the
    // infinities and NaN, which keep the field's text. The value is not Null.
    // Digits, signs, "." and "e" only: AQuoteDelimiter quotes a number that holds
    // the delimiter.
    bool WriteNumber(QIODevice &AStream, TField *AField, bool AQuoteDelimiter);
    // A REAL that the dataset shows by its storage class (stored in a column of
    // another type, or of none), written as WriteNumber writes one; false for
    // anything else and for date and time columns, which show the moment it stands for.
    bool WriteStoredReal(QIODevice &AStream, TField *AField, bool AQuoteDelimiter);
    // The integer and float field classes whose text WriteNumber knows.
    static bool IsPlainNumberField(const TField *AField);
    void Flush(QIODevice &AStream);

    bool FWriteEncodingPreamble = false;
    QChar FDelimiter = QChar(0);
    const TEncoding *FEncoding = nullptr;

private:
    static constexpr qsizetype FlushSize = 65536;

    bool WriteNumberChars(QIODevice &AStream, const char *ABegin, const char *AEnd, bool AQuoteDelimiter);

    void FlushWhenFull(QIODevice &AStream)
    {
        if (FPending.size() >= FlushSize) {
            Flush(AStream);
        }
    }

    QString FPending;
};
