// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON rows document: {"columns": [{"name", "type", "size"}...], "rows":
// [{name: value}...]}, keeping column types, numbers, Booleans and BLOBs (Base64).
// The grid copies rows under the "JSON DATASET" clipboard format with it. The
// document is written row by row, so memory stays flat however many rows there are.
// Written in source form from a dataset over SQLite, it ends with the "stored" list
// (JsonDataSetDocument) of the values whose member does not give their stored form,
// so a paste writes back exactly what the table held.
#pragma once

#include "sqlite/Korrin.Data.DataSetExporter.h"

#include <QList>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class TDLDataSet;
class TDLSQLiteRecData;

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

    static constexpr size_t FlushSize = 65536;

    // Gathers AText; the document goes out in pieces of FlushSize.
    void Write(QIODevice &AStream, const std::string &AText);
    void Flush(QIODevice &AStream);
    // A JSONB value as embedded JSON or JSON text (as JsonValues says), other bytes in Base64.
    TJson BytesValue(TField *AField, const QByteArray &ABytes) const;
    TJson FieldValue(TField *AField) const;
    // The row buffer whose stored forms the "stored" list is kept for; nullptr when none is kept.
    TDLSQLiteRecData *StoredRow() const;
    // Adds a "stored" entry for the value of AField (column AColumn) when the member
    // written from AStart of FOut, read back alone, would not give its stored form.
    void NoteStoredForm(TField *AField, int AColumn, TDLSQLiteRecData *ARow, size_t AStart);
    void NoteStoredForm(TField *AField, int AColumn, TDLSQLiteRecData *ARow, const TJson &AMember);
    // The row's text written straight from the values, byte for byte what dumping
    // the row object gives; values that need the object (embedded JSON, BLOBs,
    // values stored as another type) go through FieldValue.
    void WriteRecordText();
    void AppendValue(TField *AField, TDLSQLiteRecData *ARow);
    void AppendJson(const TJson &AValue);
    // AText as a JSON string; false (and nothing appended) for a lone surrogate.
    bool AppendString(QStringView AText);
    // The dump's form of the current mode: compact is ASCII only.
    bool EnsureAscii() const { return !FIndented; }

    bool FIndented = true;
    TKorrinJsonValueFormat FJsonValues = TKorrinJsonValueFormat::jvfEmbedded;
    QList<TField *> FExported;
    // Each exported field's name as a JSON string.
    std::vector<std::string> FKeys;
    // Two fields of one name make one member: then only the row object is right.
    bool FDirect = true;
    std::string FOut;
    // The "stored" entries so far, joined by ",".
    std::string FStored;
    TDLDataSet *FStoredSet = nullptr;
    std::int64_t FRowsWritten = 0;
    bool FStarted = false;
    // The text AppendValue wrote last is shown, not as stored (bytes of no valid UTF-8).
    bool FTextShown = false;
};
