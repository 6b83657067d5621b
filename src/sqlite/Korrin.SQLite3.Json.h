// SPDX-License-Identifier: GPL-3.0-or-later
// JSON and JSONB as the loaded SQLite library sees them: whether a text is JSON
// or a BLOB is JSONB, conversions between the two, a pretty-printer that needs no
// parsing, and a cache of JSONB verdicts for the grid. The exporters write JSONB
// BLOBs as JSON text through these. Libraries without JSONB (or without the
// flags argument of json_valid) are probed once per load: no BLOB is JSONB there.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>

class TDLSQLiteDatabase;
class TDataSet;
class TSQLite3Driver;
class TField;

// What a dataset over a connection tells the JSON helpers: the connection whose
// library judges its values. The SQL datasets implement it.
class ISQLiteDataSetConnection {
public:
    virtual ~ISQLiteDataSetConnection() = default;
    virtual TDLSQLiteDatabase *SQLiteConnection() const = 0;
};

namespace SQLiteJson {
// The connection of the field's dataset; nullptr for a dataset without one.
TDLSQLiteDatabase *FieldConnection(TField *AField);
} // namespace SQLiteJson

// The four statement helpers answer false, empty or no bytes when ADatabase is
// nullptr; errors of the library reach the caller. IsJsonbBlob takes only the
// JSONB of an array or an object: a BLOB is never read as a bare JSON scalar.
bool IsJsonText(TDLSQLiteDatabase *ADatabase, const QString &AText);
bool IsJsonbBlob(TDLSQLiteDatabase *ADatabase, const QByteArray &ABytes);
QString JsonbToText(TDLSQLiteDatabase *ADatabase, const QByteArray &ABytes);
QByteArray TextToJsonb(TDLSQLiteDatabase *ADatabase, const QString &AText);
namespace SQLiteJson {
// Whether the connection's library knows JSONB (probed once per loaded library).
bool SupportsJsonb(TDLSQLiteDatabase *ADatabase);
// The statement IsJsonText runs on ADatabase's library, for IsJsonTextApart; empty without a connection.
QByteArray ValiditySQL(TDLSQLiteDatabase *ADatabase);
// Whether AText (UTF-8) is JSON as ASQL (from ValiditySQL) asks it of ADriver's
// library, on a private in-memory connection of its own: any thread may ask, for
// a large text that the main thread should not wait for. None when the library
// could not be asked.
std::optional<bool> IsJsonTextApart(TSQLite3Driver &ADriver, const QByteArray &ASQL, const QByteArray &AText);
} // namespace SQLiteJson

bool FieldJsonbText(TField *AField, QString &AText);
bool BytesJsonbText(TField *AField, const QByteArray &ABytes, QString &AText);
QString BlobDisplayText(TField *AField, const QString &ADefault);
QString BytesDisplayText(TField *AField, const QByteArray &ABytes, const QString &ADefault);

// Indents JSON text without checking its syntax: one member or item a line,
// AIndentSize spaces a level, CR LF line ends, empty arrays and objects kept on one line.
QString FormatJsonText(const QString &AText, int AIndentSize);

// The grid's memory of which BLOBs are JSONB (and their text). Emptied when another
// library is loaded; holds at most 1024 verdicts. Owned by its grid; main thread.
class TJsonbVerdictCache {
public:
    struct TVerdict {
        bool IsJsonb = false;
        bool HasText = false;
        bool Formatted = false;
        QString Text;
    };

    static constexpr qsizetype MaxCachedBytes = 1048576;
    static constexpr qsizetype MaxCachedText = 65536;
    static constexpr int MaxEntries = 1024;

    void Clear() { FVerdicts.clear(); }
    int Count() const { return int(FVerdicts.size()); }
    // Whether ABytes is JSONB; with ANeedText its JSON text (formatted with an indent of 2 when asked).
    bool Lookup(TDLSQLiteDatabase *ADatabase, const QByteArray &ABytes, bool ANeedText, bool AFormatted,
                QString &AText);
    // The 64-bit FNV-1a hash of the bytes with their length folded in.
    static std::uint64_t Key(const QByteArray &ABytes);

private:
    void Store(std::uint64_t AKey, const TVerdict &AVerdict);

    QHash<std::uint64_t, TVerdict> FVerdicts;
    std::uint32_t FGeneration = 0;
};
