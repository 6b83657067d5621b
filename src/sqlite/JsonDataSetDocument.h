// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON dataset document read back: rows a grid copied under "JSON DATASET"
// (or another program wrote in that form) into an in-memory dataset, with typed
// fields rebuilt from "columns". The JSON exporter writes the document; the
// grid's paste reads it here. What both sides agree on about values lives here
// too: how a member stands for a stored value, and the optional "stored" list
// with the exact stored form of values whose member alone does not say it.
#pragma once

#include "dataset/Variant.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class QIODevice;
class TDataSet;

// A JSON text as JSONB bytes; no bytes when it cannot be made (no connection,
// or a library without JSONB).
using TJsonbConverter = std::function<QByteArray(const QString &AJsonText)>;

// Reads the whole document, from the stream's start, into ADataSet: its fields
// come from "columns" when it has none yet, then every row of "rows" is appended
// and the dataset goes to its first row.
//
// A dataset that keeps stored values (TDLDataSet::SetStoredValue) gets each
// member as the value its JSON kind says (JsonDataSet::MemberValue), and the
// "stored" entries over it: a value is never converted to the field's type, so
// nothing fails an invalid cast. Any other dataset gets typed values: a member
// of the wrong kind for a number or Boolean field fails with an invalid-cast
// error, an integer beyond 32 bits for a 32-bit field with a range error.
//
// Errors: "The file does not contain a JSON object", "Unsupported data type "
// and the name, "Conversion from %1 to %2 is not supported" for an unreadable
// column description, "Too many columns" past MaxColumns, and
// JsonDataSet::TooDeepMessage() for nesting past JsonDataSet::MaxDepth.
void LoadJsonDataSet(TDataSet *ADataSet, QIODevice &AStream, const TJsonbConverter &AConverter = {});

// The rows of a document read straight into stored values, for a caller that
// writes them on (the grid's paste into a table): one pass over the bytes, with
// no JSON tree and no dataset rows. A row's values are the ones LoadJsonDataSet
// gives a dataset that keeps stored values. Owned by its creator; one thread.
class TJsonDataSetRows {
public:
    enum class TKind : std::uint8_t { Null, Integer, Real, Text, Blob };
    struct TCell {
        // The Integer; the bits of a Real; where a Text's or Blob's bytes start.
        std::int64_t Value = 0;
        std::uint32_t Size = 0;
        TKind Kind = TKind::Null;
        bool Copied = false;
    };

    // Reads ADocument, which must outlive the rows (texts point into it): gives
    // the empty ADataSet the fields of "columns" as LoadJsonDataSet does and opens
    // it without rows, then keeps the rows by field index. False, with nothing
    // kept, for what this reader leaves to LoadJsonDataSet, which then says what
    // is wrong: a document that is not well formed, "rows" before "columns", a
    // row that is not an object, a number beyond a double. Errors of "columns"
    // and "stored", and nesting past JsonDataSet::MaxDepth, are raised as
    // LoadJsonDataSet raises them.
    bool Read(const QByteArray &ADocument, TDataSet &ADataSet, const TJsonbConverter &AConverter);

    std::int64_t RowCount() const { return FRows; }
    int ColumnCount() const { return FColumnCount; }
    const TCell &Cell(std::int64_t ARow, int AColumn) const { return FCells[size_t(ARow * FColumnCount + AColumn)]; }
    double Real(const TCell &ACell) const;
    const char *Bytes(const TCell &ACell) const { return (ACell.Copied ? FCopies.data() : FDocument) + ACell.Value; }

private:
    friend class TJsonRowsReader;
    const char *FDocument = nullptr;
    int FColumnCount = 0;
    std::int64_t FRows = 0;
    std::vector<TCell> FCells;
    // Unescaped texts and decoded bytes; cells keep offsets, so it may grow.
    std::string FCopies;
};

namespace JsonDataSet {

using TJson = nlohmann::ordered_json;

// The most columns a document may describe: SQLite's own ceiling for a table.
inline constexpr int MaxColumns = 32767;
// A "size" above this makes a memo field: no record buffer is sized after outside input.
inline constexpr int MaxStringSize = 65535;
// The most objects and arrays a document may nest, the document itself counted
// (SQLite's own JSON limit); a deeper one is refused with TooDeepMessage().
inline constexpr int MaxDepth = 1000;
QString TooDeepMessage();

// The member after "rows" listing values whose member does not give their stored
// form: [row, column, class, value] with row and column counted from 0 and class
// one of the names below. The value is a JSON integer, a JSON number (or the
// text "Infinity" or "-Infinity"), a string, or Base64 without line breaks; a
// text whose bytes are no valid UTF-8 (which no JSON string holds) is the object
// {"bytes": Base64 of its bytes}.
inline constexpr const char *StoredMember = "stored";
inline constexpr const char *TextBytesMember = "bytes";
inline constexpr const char *IntegerClass = "integer";
inline constexpr const char *RealClass = "real";
inline constexpr const char *TextClass = "text";
inline constexpr const char *BlobClass = "blob";

// A text of the Base64 alphabet, CR and LF only, ending in at most two "=".
bool IsBase64Text(const std::string &AText);
// The bytes of such a text; false for any other text.
bool DecodeBase64(const std::string &AText, QByteArray &ABytes);

// The stored value a member stands for by its JSON kind alone: null nothing; true
// and false the integers 1 and 0; an integer an Int64 (beyond 64 bits a Double);
// any other number a Double; a string its text, except in a BLOB column
// (ABlobColumn), where Base64 text gives its bytes; an object or array in a BLOB
// column its JSONB (the embedded form of a JSONB value) when AConverter gives any
// bytes, and otherwise, and in other columns, its JSON text.
Variant MemberValue(const TJson &AMember, bool ABlobColumn, const TJsonbConverter &AConverter);

// A "stored" entry's value: AClass and AValue as written; false when they do not fit.
bool StoredEntryValue(const std::string &AClass, const TJson &AValue, Variant &AStored);
// AStored (Int64, Double, String or Bytes) as a "stored" entry for row ARow and
// column AColumn, compact and ASCII, as the exporter appends it.
std::string StoredEntryText(std::int64_t ARow, int AColumn, const Variant &AStored);

} // namespace JsonDataSet
