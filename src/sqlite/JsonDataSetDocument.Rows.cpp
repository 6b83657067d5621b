// SPDX-License-Identifier: GPL-3.0-or-later
// TJsonDataSetRows: the document read in one pass into stored values, for the
// grid's paste into a table.
#include "sqlite/JsonDataSetDocument.h"
#include "sqlite/JsonDataSetDocument.Private.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "system/Utf8Bytes.h"

#include <QMetaMethod>

#include <algorithm>
#include <bit>
#include <charconv>
#include <limits>
#include <string_view>
#include <vector>

using JsonDataSet::TJson;
using namespace JsonDataSetDocument;

// One pass over a document's bytes for TJsonDataSetRows. Every check that
// fails answers false: the tree reader then reads the document and reports.
class TJsonRowsReader {
public:
    // The reader keeps references and raw pointers into ADocument, so the rows, the document and
    // the converter must all outlive it.
    TJsonRowsReader(TJsonDataSetRows &ARows, const QByteArray &ADocument, const TJsonbConverter &AConverter)
        : FRows(ARows), FBegin(ADocument.constData()), FP(ADocument.constData()),
          FEnd(ADocument.constData() + ADocument.size()), FConverter(AConverter)
    {
    }

    // Walks the top-level object member by member. "columns" has to come before "rows", because
    // the cell layout is taken from the fields it makes; "stored" may stand anywhere, as only its
    // range is noted and it is applied after the closing brace. A second "columns", "rows" or
    // "stored" answers false; other members are checked and skipped.
    bool Read(TDataSet &ADataSet)
    {
        const char *columns = nullptr;
        const char *columnsEnd = nullptr;
        const char *stored = nullptr;
        const char *storedEnd = nullptr;
        bool rows = false;
        if (!Consume('{')) {
            return false;
        }
        if (!Consume('}')) {
            do {
                std::string_view key;
                if (!Key(key)) {
                    return false;
                }
                SkipSpace();
                const char *start = FP;
                if (key == "columns") {
                    // Skipping first finds where the value ends, so that MakeFields can parse just
                    // that slice. The depth is 1 because the document object surrounds the value.
                    if (columns || rows || !SkipValue(1)) {
                        return false;
                    }
                    columns = start;
                    columnsEnd = FP;
                    if (!MakeFields(ADataSet, columns, columnsEnd)) {
                        return false;
                    }
                } else if (key == "rows") {
                    if (rows || !columns || !ReadRows()) {
                        return false;
                    }
                    rows = true;
                } else if (key == JsonDataSet::StoredMember) {
                    // Entries name rows by index and may precede "rows", so they can't be applied
                    // yet.
                    if (stored || !SkipValue(1)) {
                        return false;
                    }
                    stored = start;
                    storedEnd = FP;
                } else if (!SkipValue(1)) {
                    return false;
                }
            } while (Consume(','));
            if (!Consume('}')) {
                return false;
            }
        }
        SkipSpace();
        // Refuses bytes after the closing brace, and a document without "rows", which includes the
        // empty object.
        if (FP != FEnd || !rows) {
            return false;
        }
        return !stored || ApplyStored(stored, storedEnd);
    }

private:
    using TKind = TJsonDataSetRows::TKind;
    using TCell = TJsonDataSetRows::TCell;
    // How many rows are read before ReadRows estimates the size of the whole from them.
    static constexpr std::int64_t ReserveAfterRows = 64;

    void SkipSpace()
    {
        while (FP < FEnd && (*FP == ' ' || *FP == '\n' || *FP == '\r' || *FP == '\t')) {
            ++FP;
        }
    }
    // Skips white space even when the character then doesn't match, and leaves FP on the first
    // other byte. A failed try for ',' can therefore be followed directly by one for the closing
    // bracket.
    bool Consume(char AChar)
    {
        SkipSpace();
        if (FP < FEnd && *FP == AChar) {
            ++FP;
            return true;
        }
        return false;
    }
    // AKey may point into FScratch, which the next string with an escape or non-ASCII text
    // overwrites, so callers compare it before they read the value.
    bool Key(std::string_view &AKey)
    {
        SkipSpace();
        return FP < FEnd && *FP == '"' && String(AKey) && Consume(':');
    }

    static int Hex(char AChar)
    {
        if (AChar >= '0' && AChar <= '9') {
            return AChar - '0';
        }
        if (AChar >= 'a' && AChar <= 'f') {
            return AChar - 'a' + 10;
        }
        if (AChar >= 'A' && AChar <= 'F') {
            return AChar - 'A' + 10;
        }
        return -1;
    }
    bool Unit(std::uint32_t &AUnit)
    {
        if (FEnd - FP < 4) {
            return false;
        }
        AUnit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = Hex(FP[i]);
            if (digit < 0) {
                return false;
            }
            AUnit = AUnit * 16 + std::uint32_t(digit);
        }
        FP += 4;
        return true;
    }
    // Appends a code point to FScratch as one to four bytes. U+20AC takes the three-byte branch:
    // 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC. Escape has already refused lone
    // surrogates, so none is encoded here.
    void AppendUtf8(std::uint32_t ACode)
    {
        if (ACode < 0x80) {
            FScratch += char(ACode);
        } else if (ACode < 0x800) {
            FScratch += char(0xC0 | (ACode >> 6));
            FScratch += char(0x80 | (ACode & 0x3F));
        } else if (ACode < 0x10000) {
            FScratch += char(0xE0 | (ACode >> 12));
            FScratch += char(0x80 | ((ACode >> 6) & 0x3F));
            FScratch += char(0x80 | (ACode & 0x3F));
        } else {
            FScratch += char(0xF0 | (ACode >> 18));
            FScratch += char(0x80 | ((ACode >> 12) & 0x3F));
            FScratch += char(0x80 | ((ACode >> 6) & 0x3F));
            FScratch += char(0x80 | (ACode & 0x3F));
        }
    }
    // Called with FP just past the backslash; the unescaped bytes go to the end of FScratch.
    bool Escape()
    {
        if (FP >= FEnd) {
            return false;
        }
        const char c = *FP++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            FScratch += c;
            return true;
        case 'b':
            FScratch += '\b';
            return true;
        case 'f':
            FScratch += '\f';
            return true;
        case 'n':
            FScratch += '\n';
            return true;
        case 'r':
            FScratch += '\r';
            return true;
        case 't':
            FScratch += '\t';
            return true;
        case 'u': {
            std::uint32_t code = 0;
            // A low surrogate may stand only behind a high one, so one met first is an error.
            if (!Unit(code) || (code >= 0xDC00 && code <= 0xDFFF)) {
                return false;
            }
            if (code >= 0xD800 && code <= 0xDBFF) {
                std::uint32_t low = 0;
                if (FEnd - FP < 2 || FP[0] != '\\' || FP[1] != 'u') {
                    return false;
                }
                FP += 2;
                if (!Unit(low) || low < 0xDC00 || low > 0xDFFF) {
                    return false;
                }
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            AppendUtf8(code);
            return true;
        }
        default:
            return false;
        }
    }
    // One well-formed UTF-8 sequence of two to four bytes.
    bool Utf8Sequence()
    {
        const int length = Utf8Bytes::SequenceLength(reinterpret_cast<const unsigned char *>(FP), FEnd - FP);
        if (length == 0) {
            return false;
        }
        FScratch.append(FP, size_t(length));
        FP += length;
        return true;
    }
    // At the opening quote: the text, in the document where it has no escape and
    // is ASCII, else unescaped into the scratch buffer.
    bool String(std::string_view &AText)
    {
        // Steps over the quote without testing it; the callers have seen it there.
        const char *start = ++FP;
        while (FP < FEnd) {
            const auto c = static_cast<unsigned char>(*FP);
            if (c == '"') {
                // A view into the document itself lets SetBytes keep an offset instead of a copy.
                AText = std::string_view(start, size_t(FP - start));
                ++FP;
                return true;
            }
            // A closing quote is handled above, so this is the first byte the quick scan can't
            // take. FP stays on it and the second loop goes on from there.
            if (c == '\\' || c < 0x20 || c >= 0x80) {
                break;
            }
            ++FP;
        }
        // The plain part passed so far is kept; assign also clears what an earlier string left
        // behind.
        FScratch.assign(start, FP);
        while (FP < FEnd) {
            const auto c = static_cast<unsigned char>(*FP);
            if (c == '"') {
                ++FP;
                AText = FScratch;
                return true;
            }
            // JSON allows control characters inside a string only as escapes.
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                ++FP;
                if (!Escape()) {
                    return false;
                }
            } else if (c < 0x80) {
                FScratch += char(c);
                ++FP;
            } else if (!Utf8Sequence()) {
                return false;
            }
        }
        // The document ended before the closing quote.
        return false;
    }
    // FP moves only when the whole word matches. What follows the word is left to the caller,
    // whose search for a comma or bracket fails on "nullx".
    bool Literal(std::string_view AWord)
    {
        if (size_t(FEnd - FP) < AWord.size() || std::string_view(FP, AWord.size()) != AWord) {
            return false;
        }
        FP += AWord.size();
        return true;
    }
    static bool Digit(char AChar) { return AChar >= '0' && AChar <= '9'; }
    // A number as the tree reader takes it: an integer token within 64 bits an
    // integer (a signed one beyond 63 bits a double), anything else a double.
    bool Number(TCell &ACell)
    {
        const char *start = FP;
        // FP may be read without a test because both callers have checked that it is before FEnd.
        if (*FP == '-') {
            ++FP;
        }
        if (FP >= FEnd) {
            return false;
        }
        // A leading zero stands alone: of "012" only the 0 is taken, and the caller then fails on
        // the 1.
        if (*FP == '0') {
            ++FP;
        } else if (*FP >= '1' && *FP <= '9') {
            while (FP < FEnd && Digit(*FP)) {
                ++FP;
            }
        } else {
            return false;
        }
        // A fraction or an exponent makes the number a double even when its value is whole, as in
        // 1.0 or 1e3.
        bool integer = true;
        if (FP < FEnd && *FP == '.') {
            integer = false;
            if (++FP >= FEnd || !Digit(*FP)) {
                return false;
            }
            while (FP < FEnd && Digit(*FP)) {
                ++FP;
            }
        }
        if (FP < FEnd && (*FP == 'e' || *FP == 'E')) {
            integer = false;
            if (++FP < FEnd && (*FP == '+' || *FP == '-')) {
                ++FP;
            }
            if (FP >= FEnd || !Digit(*FP)) {
                return false;
            }
            while (FP < FEnd && Digit(*FP)) {
                ++FP;
            }
        }
        // When the digits overflow the integer type, from_chars reports an error and control falls
        // through to the double below. -9223372036854775809 and 18446744073709551616 both go that
        // way.
        if (integer) {
            if (*start == '-') {
                std::int64_t value = 0;
                if (std::from_chars(start, FP, value).ec == std::errc()) {
                    SetInteger(ACell, value);
                    return true;
                }
            } else {
                std::uint64_t value = 0;
                if (std::from_chars(start, FP, value).ec == std::errc()) {
                    // 9223372036854775807 still becomes an integer; 9223372036854775808 fits the
                    // unsigned type but not the signed one and becomes a double.
                    if (value <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
                        SetInteger(ACell, std::int64_t(value));
                    } else {
                        SetReal(ACell, double(value));
                    }
                    return true;
                }
            }
        }
        double value = 0;
        const auto [end, error] = std::from_chars(start, FP, value);
        // A number outside the range of a double, such as 9.0e+999, answers false here; ParseJson
        // has its own way to take an infinity.
        if (error != std::errc() || end != FP) {
            return false;
        }
        SetReal(ACell, value);
        return true;
    }
    static void SetInteger(TCell &ACell, std::int64_t AValue) { ACell = TCell{AValue, 0, TKind::Integer, false}; }
    static void SetReal(TCell &ACell, double AValue)
    {
        // The cell has one 64-bit value for numbers, so a double is stored by its bits, and
        // TJsonDataSetRows::Real turns them back. 1.0 is kept as 0x3FF0000000000000.
        ACell = TCell{std::bit_cast<std::int64_t>(AValue), 0, TKind::Real, false};
    }
    // Stores text or bytes as an offset and a size. The address decides the base: data lying
    // inside the document is referred to where it is, anything else is appended to FCopies, and
    // the last member of the cell tells which of the two the offset counts from.
    bool SetBytes(TCell &ACell, TKind AKind, const char *AData, size_t ASize)
    {
        // The library takes a length as an int.
        if (ASize > size_t(std::numeric_limits<int>::max())) {
            return false;
        }
        if (AData >= FBegin && AData + ASize <= FEnd) {
            ACell = TCell{AData - FBegin, std::uint32_t(ASize), AKind, false};
        } else {
            ACell = TCell{std::int64_t(FRows.FCopies.size()), std::uint32_t(ASize), AKind, true};
            FRows.FCopies.append(AData, ASize);
        }
        return true;
    }
    bool SetVariant(TCell &ACell, const Variant &AValue)
    {
        switch (AValue.Type()) {
        case TVarType::vtEmpty:
        case TVarType::vtNull:
            // A default cell stands for null. An empty text or blob differs from it by its kind.
            ACell = TCell();
            return true;
        case TVarType::vtInt32:
        case TVarType::vtInt64:
            SetInteger(ACell, AValue.AsInt64());
            return true;
        case TVarType::vtDouble:
            SetReal(ACell, AValue.AsDouble());
            return true;
        case TVarType::vtBytes: {
            const QByteArray bytes = AValue.AsBytes();
            // The array is local to this case, so its bytes lie outside the document and SetBytes
            // copies them before it goes away.
            return SetBytes(ACell, TKind::Blob, bytes.constData(), size_t(bytes.size()));
        }
        default: {
            // The text's own bytes, those of no valid UTF-8 sequence included.
            const QByteArray text = Utf8Bytes::Encode(AValue.AsString());
            return SetBytes(ACell, TKind::Text, text.constData(), size_t(text.size()));
        }
        }
    }

    // Checks the value and steps over it; ADepth counts the containers around it.
    bool SkipValue(int ADepth)
    {
        SkipSpace();
        if (FP >= FEnd) {
            return false;
        }
        // Tested before the container is entered, so the recursion can't go deeper than MaxDepth.
        // This raises instead of answering false.
        if ((*FP == '{' || *FP == '[') && ADepth >= JsonDataSet::MaxDepth) {
            RaiseTooDeep();
        }
        switch (*FP) {
        case '"': {
            // The text is thrown away, but reading it still checks its escapes and its UTF-8.
            std::string_view text;
            return String(text);
        }
        case '{':
            ++FP;
            if (Consume('}')) {
                return true;
            }
            do {
                std::string_view key;
                if (!Key(key) || !SkipValue(ADepth + 1)) {
                    return false;
                }
            } while (Consume(','));
            return Consume('}');
        case '[':
            ++FP;
            if (Consume(']')) {
                return true;
            }
            do {
                if (!SkipValue(ADepth + 1)) {
                    return false;
                }
            } while (Consume(','));
            return Consume(']');
        case 't':
            return Literal("true");
        case 'f':
            return Literal("false");
        case 'n':
            return Literal("null");
        default: {
            TCell number;
            return Number(number);
        }
        }
    }

    bool MakeFields(TDataSet &ADataSet, const char *AStart, const char *AEnd)
    {
        const TJson columns = ParseJson(AStart, AEnd);
        // A dataset that already has fields is refused, since CreateFields would clear them.
        if (columns.is_discarded() || !columns.is_array() || ADataSet.Fields().Count() != 0) {
            return false;
        }
        FColumnFields = CreateFields(&ADataSet, columns);
        // CreateTable() is looked up by name through the meta-object, so this code needn't know
        // the dataset's class; -1 means that it has no such method.
        const int createTable = ADataSet.metaObject()->indexOfMethod("CreateTable()");
        if (createTable >= 0) {
            ADataSet.metaObject()->method(createTable).invoke(&ADataSet);
        }
        ADataSet.Open();
        // Counted after the opening, because the cells of a row follow the order of the fields the
        // open dataset has.
        const TFields &fields = ADataSet.Fields();
        FRows.FColumnCount = fields.Count();
        for (int i = 0; i < fields.Count(); ++i) {
            TField *field = fields.Field(i);
            const bool writable = field->FieldKind() == TFieldKind::fkData && !field->ReadOnly();
            // Fields that take no value still hold their place, so that an index means the same
            // field in all these vectors. Their name is left empty, and FWritable keeps a member
            // with an empty key from matching them.
            FNames.push_back(writable ? Utf8(field->FieldName()) : std::string());
            FWritable.push_back(writable);
            FBlob.push_back(IsBlobType(field->DataType()));
        }
        for (size_t i = 0; i < FNames.size(); ++i) {
            // Worked out once so that FieldOf can accept its guess without a search. With fields
            // A, B, A the flags are true, true, false: a member "A" guessed at index 2 is turned
            // down there and found at index 0.
            FFirstOfName.push_back(FWritable[i] && std::find(FNames.begin(), FNames.begin() + std::ptrdiff_t(i),
                                                             FNames[i]) == FNames.begin() + std::ptrdiff_t(i));
        }
        return true;
    }
    // The field a member goes into: the first of its name; -1 for none. Members
    // mostly come in the order of the fields, which is tried first.
    int FieldOf(std::string_view AKey, int AGuess)
    {
        const int count = int(FNames.size());
        if (AGuess < count && FFirstOfName[size_t(AGuess)] && FNames[size_t(AGuess)] == AKey) {
            return AGuess;
        }
        for (int i = 0; i < count; ++i) {
            if (FWritable[size_t(i)] && FNames[size_t(i)] == AKey) {
                return i;
            }
        }
        return -1;
    }
    bool Member(TCell &ACell, bool ABlob, int ADepth)
    {
        SkipSpace();
        if (FP >= FEnd) {
            return false;
        }
        switch (*FP) {
        case '"': {
            std::string_view text;
            if (!String(text)) {
                return false;
            }
            if (ABlob) {
                QByteArray bytes;
                // An empty string is an empty blob. One that isn't Base64 falls through and is
                // kept as text, even in a blob column.
                if (text.empty() || JsonDataSet::DecodeBase64(std::string(text), bytes)) {
                    return SetBytes(ACell, TKind::Blob, bytes.constData(), size_t(bytes.size()));
                }
            }
            return SetBytes(ACell, TKind::Text, text.data(), text.size());
        }
        case '{':
        case '[': {
            const char *start = FP;
            // Finds the end of the container and checks its nesting against the real depth.
            // ParseJson gets only the slice and would count its depth from zero.
            if (!SkipValue(ADepth)) {
                return false;
            }
            const TJson value = ParseJson(start, FP);
            return !value.is_discarded() && SetVariant(ACell, JsonDataSet::MemberValue(value, ABlob, FConverter));
        }
        case 't':
            // SQLite has no boolean type, so true and false are kept as 1 and 0, as MemberValue
            // does. The cell is set before the word is checked, which does no harm because a false
            // answer empties all the rows.
            SetInteger(ACell, 1);
            return Literal("true");
        case 'f':
            SetInteger(ACell, 0);
            return Literal("false");
        case 'n':
            ACell = TCell();
            return Literal("null");
        default:
            return Number(ACell);
        }
    }
    // Cells are laid out row after row, FColumnCount to a row. Each row first gets its null cells
    // and its members then fill them, so a field without a member stays null.
    bool ReadRows()
    {
        if (!Consume('[')) {
            return false;
        }
        if (Consume(']')) {
            return true;
        }
        const size_t columns = size_t(FRows.FColumnCount);
        const char *start = FP;
        do {
            if (!Consume('{')) {
                return false;
            }
            // Room for as many rows as the first ones say the document holds, so the
            // cells are not moved again and again; never more than a few times the
            // document's size, whatever its first rows look like.
            if (FRows.FRows == ReserveAfterRows) {
                // If the first 64 rows took 6400 bytes and 1000000 bytes remain from the start of
                // the rows, a row takes 100 bytes. With 10 columns that gives (10000 * 1.1 + 1) *
                // 10 = 110010 cells.
                const double perRow = double(FP - start) / double(ReserveAfterRows);
                const double cells = (double(FEnd - start) / perRow * 1.1 + 1) * double(columns);
                const double most = 4.0 * double(FEnd - FBegin) / double(sizeof(TCell));
                FRows.FCells.reserve(size_t(std::min(cells, most)));
            }
            ++FRows.FRows;
            FRows.FCells.resize(FRows.FCells.size() + columns);
            if (Consume('}')) {
                // In a do loop, continue goes on to the condition, so the comma behind the empty
                // row is still consumed.
                continue;
            }
            int guess = 0;
            do {
                std::string_view key;
                if (!Key(key)) {
                    return false;
                }
                const int field = FieldOf(key, guess);
                if (field < 0) {
                    // Three containers surround a member's value: the document, the "rows" array
                    // and the row object.
                    if (!SkipValue(3)) {
                        return false;
                    }
                    continue;
                }
                // The next member is expected in the next field; a wrong guess costs just a
                // search.
                guess = field + 1;
                // The newest row is the last FColumnCount cells. The reference holds because the
                // cells don't grow again before the next row. A key repeated in the row overwrites
                // the cell, so its last value stays.
                TCell &cell = FRows.FCells[FRows.FCells.size() - columns + size_t(field)];
                if (!Member(cell, FBlob[size_t(field)], 3)) {
                    return false;
                }
            } while (Consume(','));
            if (!Consume('}')) {
                return false;
            }
        } while (Consume(','));
        return Consume(']');
    }
    bool ApplyStored(const char *AStart, const char *AEnd)
    {
        const TJson entries = ParseJson(AStart, AEnd);
        // Malformed entries raise here. The columns are checked against the size of FColumnFields,
        // which makes the indexing below valid.
        const std::vector<TStoredEntry> stored = ReadStoredEntries(entries, FColumnFields.size());
        for (const TStoredEntry &entry : stored) {
            TField *field = FColumnFields[size_t(entry.Column)];
            // Entries for a skipped column, a read-only field or a row past the last one are
            // passed over without an error.
            if (!field || field->ReadOnly() || entry.Row >= FRows.FRows) {
                continue;
            }
            // An entry counts positions in "columns", while the cells go by field index. The two
            // differ once an element of "columns" was skipped, so the index is asked of the
            // dataset. With 5 fields, row 2 and index 3 give cell 2 * 5 + 3 = 13.
            const int index = field->DataSet()->Fields().IndexOf(field);
            if (index >= 0 && !SetVariant(FRows.FCells[size_t(entry.Row * FRows.FColumnCount + index)], entry.Value)) {
                return false;
            }
        }
        return true;
    }

    TJsonDataSetRows &FRows;
    const char *FBegin;
    // The read position. It moves forward from FBegin to FEnd and is tested against FEnd before a
    // byte is read.
    const char *FP;
    const char *FEnd;
    const TJsonbConverter &FConverter;
    // Holds the text of the last string that could not be used in place. Views handed out by
    // String may point into it.
    std::string FScratch;
    // One element for each element of "columns", nullptr where it made no field; the vectors below
    // go by field index instead.
    std::vector<TField *> FColumnFields;
    std::vector<std::string> FNames;
    std::vector<bool> FWritable;
    std::vector<bool> FBlob;
    // The field is the first writable one of its name.
    std::vector<bool> FFirstOfName;
};

// Fills the rows or leaves them empty: a false answer and an exception both reset them, so a
// caller can't see half a document. What MakeFields has done to ADataSet by then stays done.
bool TJsonDataSetRows::Read(const QByteArray &ADocument, TDataSet &ADataSet, const TJsonbConverter &AConverter)
{
    *this = TJsonDataSetRows();
    FDocument = ADocument.constData();
    TJsonRowsReader reader(*this, ADocument, AConverter);
    bool read = false;
    try {
        read = reader.Read(ADataSet);
    } catch (...) {
        *this = TJsonDataSetRows();
        throw;
    }
    if (!read) {
        *this = TJsonDataSetRows();
    }
    return read;
}

// Valid only for a cell of kind Real; in the other kinds the value is an integer or an offset.
double TJsonDataSetRows::Real(const TCell &ACell) const
{
    return std::bit_cast<double>(ACell.Value);
}
