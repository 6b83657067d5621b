// SPDX-License-Identifier: GPL-3.0-or-later
// Comma-separated values with double-quote quoting, the grid's three CSV
// clipboard forms and CSV files: NULL is written as nothing, the empty text as "",
// BLOBs as blob literals (IncludeBlobs) or as their JSON text or "(BLOB)".
// Numbers are written in the C locale whatever the user's locale.
#pragma once

#include "sqlite/Korrin.Data.ExportToText.h"

// Owned by its caller; used on the dataset's thread.
class TCSVExporter : public TTextExporter {
    Q_OBJECT

public:
    explicit TCSVExporter(QObject *AOwner = nullptr) : TTextExporter(AOwner) {}

    bool AlwaysQuoteTextValues() const { return FAlwaysQuoteTextValues; }
    void SetAlwaysQuoteTextValues(bool AValue) { FAlwaysQuoteTextValues = AValue; }

protected:
    void WriteHeader(QIODevice &AStream) override;
    void WriteRecord(QIODevice &AStream, std::int64_t ARecNo) override;

private:
    bool MustQuote(const QString &AText) const;
    // Field names and text fields: quoted when asked, when empty or when needed.
    void WriteTextValue(QIODevice &AStream, const QString &AText);
    // Every other value: quoted only when needed; empty writes nothing.
    void WriteOtherValue(QIODevice &AStream, const QString &AText);
    void WriteField(QIODevice &AStream, TField *AField);

    bool FAlwaysQuoteTextValues = false;
};
