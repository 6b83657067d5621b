// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON rows document: {"columns": [{"name", "type", "size"}...], "rows":
// [{name: value}...]}, keeping column types, numbers, Booleans and BLOBs (Base64).
// The grid copies rows under the "JSON DATASET" clipboard format with it. The
// document is written row by row, so memory stays flat however many rows there are.
#pragma once

#include "sqlite/Korrin.Data.DataSetExporter.h"

#include <QList>

#include <nlohmann/json.hpp>

// How values that hold JSON are written.
enum class TKorrinJsonValueFormat {
    jvfEmbedded, // JSON held in a value is embedded as JSON
    jvfText,     // a JSONB BLOB is written as its JSON text, in a string
    jvfSource    // values as stored: text as strings, BLOBs in Base64
};

// Owned by its caller; used on the dataset's thread.
class TJSONExporter : public TDataSetExporter {
    Q_OBJECT

public:
    explicit TJSONExporter(QObject *AOwner = nullptr) : TDataSetExporter(AOwner) {}

    bool Indented() const { return FIndented; }
    void SetIndented(bool AValue) { FIndented = AValue; }
    TKorrinJsonValueFormat JsonValues() const { return FJsonValues; }
    void SetJsonValues(TKorrinJsonValueFormat AValue) { FJsonValues = AValue; }

    // The "type" of a column; empty for a field type the document leaves out.
    static QString JsonTypeName(TFieldType AType);
    // Base64 with a CR LF after every 76 characters.
    static QString Base64Lines(const QByteArray &ABytes);

protected:
    void BeginExport(QIODevice &AStream) override;
    void WriteHeader(QIODevice &AStream) override;
    void WriteRecord(QIODevice &AStream, std::int64_t ARecNo) override;
    void EndExport(QIODevice &AStream) override;

private:
    using TJson = nlohmann::ordered_json;

    void Write(QIODevice &AStream, const std::string &AText);
    // A JSONB value as embedded JSON or JSON text (as JsonValues says), other bytes in Base64.
    TJson BytesValue(TField *AField, const QByteArray &ABytes) const;
    TJson FieldValue(TField *AField) const;

    bool FIndented = true;
    TKorrinJsonValueFormat FJsonValues = TKorrinJsonValueFormat::jvfEmbedded;
    QList<TField *> FExported;
    std::int64_t FRowsWritten = 0;
    bool FStarted = false;
};
