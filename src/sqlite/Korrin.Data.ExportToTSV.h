// SPDX-License-Identifier: GPL-3.0-or-later
// Tab-separated text, the plain-text form of copied grid rows: a header line and
// one line per row, values split by TAB, lines ended by CR LF, no quoting. A value
// that cannot be written losslessly becomes a marker, reported in the error log.
#pragma once

#include "sqlite/Korrin.Data.ExportToText.h"

// Owned by its caller; used on the dataset's thread.
class TTSVExporter : public TTextExporter {
    Q_OBJECT

public:
    static constexpr const char *InvalidDataMarker = "[INVALID_DATA]";
    static constexpr const char *BlobDataMarker = "[BLOB_DATA]";

    explicit TTSVExporter(QObject *AOwner = nullptr) : TTextExporter(AOwner) {}

protected:
    void WriteHeader(QIODevice &AStream) override;
    void WriteRecord(QIODevice &AStream, std::int64_t ARecNo) override;
    void EndExport(QIODevice &AStream) override;

private:
    void WriteValue(QIODevice &AStream, const QString &AText);
    QString FieldText(TField *AField);
    // A value of an integer or float field written without its text; false when
    // FieldText has to say it.
    bool WritePlainNumber(QIODevice &AStream, TField *AField);

    bool FHasTabsOrCRLF = false;
    bool FHasBlobs = false;
};
