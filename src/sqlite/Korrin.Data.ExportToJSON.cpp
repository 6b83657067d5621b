// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.Data.ExportToJSON.h"

#include "sqlite/JsonDataSetDocument.h"
#include "sqlite/Korrin.SQLite3.DataSetData.h"
#include "sqlite/Korrin.SQLite3.Json.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.FieldLiterals.h"
#include "dataset/Korrin.Data.StorageSettings.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Utf8Bytes.h"

#include <QIODevice>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_set>

using TJson = nlohmann::ordered_json;

namespace {

// Builds one JSON document with a "columns" array and a "rows" array, gathered in FOut and sent to
// the stream in blocks. BeginExport chooses the fields and prepares their keys. If no key repeats,
// WriteRecordText appends each row as text; otherwise WriteRecord builds a tree, where a repeated
// key keeps one member. In source mode NoteStoredForm compares what a written value reads back as
// with what the row stores and collects the differences in FStored. EndExport closes the rows,
// adds that list and flushes.
std::string Utf8(const QString &AText)
{
    const QByteArray bytes = AText.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// A text as a JSON string holds it: bytes of no valid UTF-8 sequence shown as
// U+FFFD (a "stored" entry gives them back).
std::string MemberText(const QString &AText)
{
    return Utf8(Utf8Bytes::Shown(AText));
}

// Object, array, number or Boolean JSON (what may be embedded); false for anything else.
bool ParseEmbeddable(const std::string &AText, TJson &AValue)
{
    // The last argument turns exceptions off: a text that does not parse gives a discarded value.
    // A JSON string or null parses but is refused, and the caller then writes the value in another
    // form.
    AValue = TJson::parse(AText, nullptr, false);
    return !AValue.is_discarded() &&
           (AValue.is_object() || AValue.is_array() || AValue.is_number() || AValue.is_boolean());
}

// A cheap look at the outer characters that spares most texts a full parse. " [1] " passes, while
// "[" alone and "{]" do not. "{x}" passes too, so the parser still has the last word.
bool LooksLikeJsonContainer(const QString &AText)
{
    qsizetype first = 0;
    qsizetype last = AText.size() - 1;
    while (first <= last && AText.at(first).isSpace()) {
        ++first;
    }
    while (last >= first && AText.at(last).isSpace()) {
        --last;
    }
    if (last - first < 1) {
        return false;
    }
    const QChar open = AText.at(first);
    const QChar close = AText.at(last);
    return (open == QLatin1Char('{') && close == QLatin1Char('}')) ||
           (open == QLatin1Char('[') && close == QLatin1Char(']'));
}

enum class TJsonKind { Text, Integer, Boolean, Float, Date, Time, DateTime, Blob };

// The kind of value a field type writes, as JsonTypeName names it.
TJsonKind KindOf(TFieldType AType)
{
    switch (AType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
    case TFieldType::ftLongWord:
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
        return TJsonKind::Integer;
    case TFieldType::ftBoolean:
        return TJsonKind::Boolean;
    case TFieldType::ftFloat:
    case TFieldType::ftSingle:
    case TFieldType::ftCurrency:
        return TJsonKind::Float;
    case TFieldType::ftDate:
        return TJsonKind::Date;
    case TFieldType::ftTime:
        return TJsonKind::Time;
    case TFieldType::ftDateTime:
        return TJsonKind::DateTime;
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
        return TJsonKind::Blob;
    // Types without a name in JsonTypeName also end up here, but BeginExport leaves their fields
    // out, so no value of theirs is written.
    default:
        return TJsonKind::Text;
    }
}

void AppendHexUnit(std::string &AOut, char16_t AUnit)
{
    static constexpr char Digits[] = "0123456789abcdef";
    const char text[6] = {'\\',
                          'u',
                          Digits[(AUnit >> 12) & 0xF],
                          Digits[(AUnit >> 8) & 0xF],
                          Digits[(AUnit >> 4) & 0xF],
                          Digits[AUnit & 0xF]};
    AOut.append(text, 6);
}

// Each line after the first moves right by AIndent spaces (a nested value's dump).
std::string Reindent(const std::string &AText, int AIndent)
{
    std::string out;
    out.reserve(AText.size() + 64);
    const std::string pad(size_t(AIndent), ' ');
    // A line break in a dump is layout, because strings hold theirs as \n. The padding therefore
    // cannot change a value.
    for (const char c : AText) {
        out += c;
        if (c == '\n') {
            out += pad;
        }
    }
    return out;
}

// An infinity as a number JSON readers (SQLite's too) read back as one; a
// document's own dump would write null.
const char *InfinityText(double AValue)
{
    return AValue > 0 ? "9.0e+999" : "-9.0e+999";
}

// A member value as the row's dump writes it, infinities as numbers.
std::string MemberJson(const TJson &AValue, bool AIndented)
{
    // Looking at the member itself is enough: a number too large for a double is refused by the
    // parser, so an embedded array or object holds no infinity.
    if (AValue.is_number_float() && std::isinf(AValue.get<double>())) {
        return InfinityText(AValue.get<double>());
    }
    return AIndented ? AValue.dump(2) : AValue.dump(-1, ' ', true);
}

// A row object as its dump would write it (dump(2) indented, else compact
// and ASCII), but for infinities, which stay numbers.
std::string RowJson(const TJson &ARow, bool AIndented)
{
    // A row whose fields are all NULL has no members; the indented form below would put empty
    // lines between its braces.
    if (ARow.empty()) {
        return "{}";
    }
    std::string out = AIndented ? "{\n" : "{";
    bool first = true;
    for (const auto &[key, value] : ARow.items()) {
        if (!first) {
            out += AIndented ? ",\n" : ",";
        }
        first = false;
        if (AIndented) {
            out += "  " + TJson(key).dump() + ": " + Reindent(MemberJson(value, true), 2);
        } else {
            out += TJson(key).dump(-1, ' ', true) + ":" + MemberJson(value, false);
        }
    }
    out += AIndented ? "\n}" : "}";
    return out;
}

// Whether two stored values are the same value of the same class (a REAL by its bits).
bool SameStoredValue(const Variant &A, const Variant &B)
{
    const auto kind = [](const Variant &AValue) {
        switch (AValue.Type()) {
        case TVarType::vtInt32:
        case TVarType::vtInt64:
            // Both integer widths are one class, while INTEGER 5 and REAL 5.0 are not the same
            // value here. Types without a case of their own are compared as text.
            return 1;
        case TVarType::vtDouble:
            return 2;
        case TVarType::vtBytes:
            return 4;
        case TVarType::vtEmpty:
        case TVarType::vtNull:
            return 0;
        default:
            return 3;
        }
    };
    const int kindA = kind(A);
    if (kindA != kind(B)) {
        return false;
    }
    switch (kindA) {
    case 1:
        return A.AsInt64() == B.AsInt64();
    case 2: {
        const double a = A.AsDouble();
        const double b = B.AsDouble();
        // Comparing with == would take 0.0 and -0.0 for the same value and a NaN for different
        // from itself.
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    case 3:
        return A.AsString() == B.AsString();
    case 4:
        return A.AsBytes() == B.AsBytes();
    default:
        return true;
    }
}

} // namespace

// An empty name means that the type is not exported. The names go into the document as column
// types, and FieldValue also compares against them, so a changed name must be changed there too. A
// type added here needs its kind in KindOf, or the direct path writes it as text.
QString TJSONExporter::JsonTypeName(TFieldType AType)
{
    switch (AType) {
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedWideChar:
    case TFieldType::ftWideMemo:
        return QStringLiteral("text");
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
    case TFieldType::ftLongWord:
    case TFieldType::ftShortint:
    case TFieldType::ftByte:
        return QStringLiteral("integer");
    case TFieldType::ftBoolean:
        return QStringLiteral("boolean");
    case TFieldType::ftFloat:
    case TFieldType::ftSingle:
        return QStringLiteral("float");
    case TFieldType::ftCurrency:
        return QStringLiteral("currency");
    case TFieldType::ftDate:
        return QStringLiteral("date");
    case TFieldType::ftTime:
        return QStringLiteral("time");
    case TFieldType::ftDateTime:
        return QStringLiteral("datetime");
    case TFieldType::ftBlob:
        return QStringLiteral("blob");
    case TFieldType::ftGraphic:
        return QStringLiteral("graphic");
    case TFieldType::ftGuid:
        return QStringLiteral("guid");
    default:
        return QString();
    }
}

QString TJSONExporter::Base64Lines(const QByteArray &ABytes)
{
    const QString base64 = QString::fromLatin1(ABytes.toBase64());
    QString out;
    // A line of 76 characters takes two more for its break, which is one in 38.
    out.reserve(base64.size() + base64.size() / 38 + 2);
    // 100 bytes give 136 characters of Base64, written as a line of 76 and one of 60. There is no
    // break after the last line.
    for (qsizetype i = 0; i < base64.size(); i += 76) {
        if (i > 0) {
            out += QLatin1String("\r\n");
        }
        out += QStringView(base64).mid(i, 76);
    }
    return out;
}

// Small pieces gather in FOut until it reaches FlushSize, so the stream sees few large writes.
// WriteRecordText appends to the same buffer, which keeps the pieces in order.
void TJSONExporter::Write(QIODevice &AStream, const std::string &AText)
{
    FOut += AText;
    if (FOut.size() >= FlushSize) {
        Flush(AStream);
    }
}

void TJSONExporter::Flush(QIODevice &AStream)
{
    if (FOut.empty()) {
        return;
    }
    const qint64 size = qint64(FOut.size());
    const bool written = AStream.write(FOut.data(), size) == size;
    // The buffer is emptied before the error is raised. EndExport still runs after a failed walk
    // and flushes again, and it must not send the same bytes twice.
    FOut.clear();
    if (!written) {
        throw EInOutError(QStringLiteral("Write error: %1").arg(AStream.errorString()));
    }
}

void TJSONExporter::BeginExport(QIODevice &AStream)
{
    TDataSetExporter::BeginExport(AStream);
    FExported.clear();
    FKeys.clear();
    // All the state of a former export is reset here, so one exporter can be used several times.
    FDirect = true;
    FOut.clear();
    FRowsWritten = 0;
    FStarted = false;
    FStored.clear();
    // A null FStoredSet makes StoredRow return nullptr, which turns off the notes on stored values
    // in the other modes.
    FStoredSet = FJsonValues == TKorrinJsonValueFormat::jvfSource ? qobject_cast<TDLDataSet *>(FDataSet) : nullptr;
    std::unordered_set<std::string> names;
    for (const QString &name : FFieldNames) {
        TField *field = FDataSet->FieldByName(name);
        const TFieldType type = field->DataType();
        // Fields left out here get no column and no member. FExported and FKeys are filled
        // together, so one index serves both and is also the column's place in "columns".
        if (JsonTypeName(type).isEmpty() ||
            ((type == TFieldType::ftBlob || type == TFieldType::ftGraphic) && !FIncludeBlobs)) {
            continue;
        }
        FExported.append(field);
        const std::string key = Utf8(field->FieldName());
        // insert reports false for a key that is already there. One repeated key is enough to send
        // the whole export through the row trees.
        FDirect = FDirect && names.insert(key).second;
        // The key is escaped and quoted once here, not again for each row.
        FKeys.push_back(TJson(key).dump(-1, ' ', EnsureAscii()));
    }
}

void TJSONExporter::WriteHeader(QIODevice &AStream)
{
    TJson columns = TJson::array();
    for (TField *field : FExported) {
        TJson column = TJson::object();
        column["name"] = Utf8(field->FieldName());
        column["type"] = Utf8(JsonTypeName(field->DataType()));
        column["size"] = field->Size();
        columns.push_back(std::move(column));
    }
    if (FIndented) {
        // The rows array is left open for WriteRecord to fill and for EndExport to close. The
        // columns are dumped on their own and moved two spaces in to fit their place.
        Write(AStream, "{\n  \"columns\": " + Reindent(columns.dump(2), 2) + ",\n  \"rows\": [");
    } else {
        Write(AStream, "{\"columns\":" + columns.dump(-1, ' ', true) + ",\"rows\":[");
    }
    // Set only once the opening is written, so that EndExport does not close a document that never
    // began.
    FStarted = true;
}

TJson TJSONExporter::BytesValue(TField *AField, const QByteArray &ABytes) const
{
    QString text;
    // Bytes whose JSON text is [1,2] become the string "[1,2]" in jvfText and an array when
    // embedded. If that text is a JSON string or null it cannot be embedded, and the bytes are
    // written as Base64, as they are in source mode.
    if (FJsonValues != TKorrinJsonValueFormat::jvfSource && BytesJsonbText(AField, ABytes, text)) {
        if (FJsonValues == TKorrinJsonValueFormat::jvfText) {
            return Utf8(text);
        }
        TJson embedded;
        if (ParseEmbeddable(Utf8(text), embedded)) {
            return embedded;
        }
    }
    return Utf8(Base64Lines(ABytes));
}

TJson TJSONExporter::FieldValue(TField *AField) const
{
    Variant stored;
    // A value shown by its storage class takes its JSON type from what is stored, not from the
    // column: a text shown this way in an integer column becomes a string. The rest of the method
    // goes by the field's type.
    if (SuspiciousVariant(AField, stored)) {
        switch (stored.Type()) {
        case TVarType::vtBytes:
            return BytesValue(AField, stored.AsBytes());
        case TVarType::vtBoolean:
        case TVarType::vtInt32:
        case TVarType::vtInt64:
            // A Boolean variant is written as a number here, unlike a Boolean field below.
            return stored.AsInt64();
        case TVarType::vtDouble:
        case TVarType::vtCurrency:
            return stored.AsDouble();
        default:
            return MemberText(stored.AsString());
        }
    }
    const TFieldType type = AField->DataType();
    const QString kind = JsonTypeName(type);
    if (kind == QLatin1String("integer")) {
        return static_cast<std::int64_t>(AField->AsLargeInt());
    }
    if (kind == QLatin1String("boolean")) {
        return AField->AsBoolean();
    }
    if (kind == QLatin1String("float") || kind == QLatin1String("currency")) {
        return AField->AsFloat();
    }
    if (kind == QLatin1String("date")) {
        return Utf8(FormatISODate(AField->AsDateTime()));
    }
    if (kind == QLatin1String("time")) {
        return Utf8(FormatISOTime(AField->AsDateTime()));
    }
    if (kind == QLatin1String("datetime")) {
        return Utf8(FormatISODateTime(AField->AsDateTime()));
    }
    if (kind == QLatin1String("blob") || kind == QLatin1String("graphic")) {
        if (auto *dataSet = qobject_cast<TDLDataSet *>(AField->DataSet())) {
            // The row may hold a large value only in part, so it is loaded before its bytes are
            // taken.
            dataSet->RequestFullData(AField);
        }
        return BytesValue(AField, AField->AsBytes());
    }
    // The text types and GUIDs: JSON objects and arrays held as text are embedded when asked.
    const QString text = AField->AsString();
    TJson embedded;
    // Only objects and arrays are embedded from a text. The text 12 stays the string "12", since a
    // number would lose the fact that it was text.
    if (FJsonValues == TKorrinJsonValueFormat::jvfEmbedded && LooksLikeJsonContainer(text) &&
        ParseEmbeddable(Utf8(text), embedded) && (embedded.is_object() || embedded.is_array())) {
        return embedded;
    }
    return MemberText(text);
}

void TJSONExporter::WriteRecord(QIODevice &AStream, std::int64_t)
{
    if (FDirect) {
        WriteRecordText();
        // WriteRecordText appends to FOut without going through Write, so the size is checked
        // here.
        if (FOut.size() >= FlushSize) {
            Flush(AStream);
        }
        return;
    }
    TJson row = TJson::object();
    TDLSQLiteRecData *stored = StoredRow();
    for (qsizetype i = 0; i < FExported.size(); ++i) {
        TField *field = FExported.at(i);
        // NULL gets no member at all; the direct path does the same.
        if (!field->IsNull()) {
            TJson value = FieldValue(field);
            if (stored) {
                // This must come before the move below, which empties value.
                NoteStoredForm(field, int(i), stored, value);
            }
            // A key that comes up again replaces the value of the earlier member, so the row keeps
            // one member of that name in its first place.
            row[Utf8(field->FieldName())] = std::move(value);
        }
    }
    if (FIndented) {
        Write(AStream, (FRowsWritten == 0 ? "\n    " : ",\n    ") + Reindent(RowJson(row, true), 4));
    } else {
        Write(AStream, (FRowsWritten == 0 ? "" : ",") + RowJson(row, false));
    }
    // Counted after the row is done: NoteStoredForm uses the count as the zero-based number of the
    // row being written, and a count of 0 leaves out the comma before the first row.
    ++FRowsWritten;
}

// Writes the row without a tree, which needs unique keys. In compact form a = 1, b NULL and c = x
// give {"a":1,"c":"x"}, with a comma in front from the second row on.
void TJSONExporter::WriteRecordText()
{
    if (FIndented) {
        FOut += FRowsWritten == 0 ? "\n    {" : ",\n    {";
    } else {
        FOut += FRowsWritten == 0 ? "{" : ",{";
    }
    bool first = true;
    TDLSQLiteRecData *stored = StoredRow();
    for (qsizetype i = 0; i < FExported.size(); ++i) {
        TField *field = FExported.at(i);
        if (FieldIsNull(field)) {
            continue;
        }
        if (FIndented) {
            FOut += first ? "\n      " : ",\n      ";
        } else if (!first) {
            FOut += ',';
        }
        first = false;
        FOut += FKeys[size_t(i)];
        FOut += FIndented ? ": " : ":";
        // An offset and not a pointer, because FOut may move its memory while the value is
        // appended.
        const size_t start = FOut.size();
        AppendValue(field, stored);
        if (stored) {
            NoteStoredForm(field, int(i), stored, start);
        }
    }
    // A row without members stays {} on one line.
    if (FIndented && !first) {
        FOut += "\n    ";
    }
    FOut += '}';
    ++FRowsWritten;
}

void TJSONExporter::AppendJson(const TJson &AValue)
{
    // A nested value of the indented row sits two levels deeper than the document's start.
    FOut += FIndented ? Reindent(MemberJson(AValue, true), 6) : MemberJson(AValue, false);
}

// Does the work of FieldValue for the usual types without building a tree, and hands values shown
// by their storage class, BLOBs and embedded JSON over to it. A change to how a type is written
// has to be made in both.
void TJSONExporter::AppendValue(TField *AField, TDLSQLiteRecData *ARow)
{
    // Reset for each value: NoteStoredForm reads it to learn whether the text just written differs
    // from the field's own.
    FTextShown = false;
    Variant stored;
    if (SuspiciousVariant(AField, stored)) {
        AppendJson(FieldValue(AField));
        return;
    }
    char buffer[64];
    switch (KindOf(AField->DataType())) {
    case TJsonKind::Integer:
        // to_chars adds no terminating zero, so its end pointer gives the length. The longest
        // 64-bit integer has 20 characters with its sign.
        FOut.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, std::int64_t(AField->AsLargeInt())).ptr);
        return;
    case TJsonKind::Boolean:
        FOut += AField->AsBoolean() ? "true" : "false";
        return;
    case TJsonKind::Float: {
        // An INTEGER in a column of a float type is a number too, written as the integer it is.
        if (ARow && ARow->GetStorageClass(AField) == SQLiteStorageClass::scInteger) {
            FOut.append(buffer,
                        std::to_chars(buffer, buffer + sizeof buffer, ARow->GetActualValue(AField).AsInt64()).ptr);
            return;
        }
        const double value = AField->AsFloat();
        // JSON has no NaN, and the number writer below takes finite values only, so both special
        // cases are dealt with first.
        if (std::isnan(value)) {
            FOut += "null";
        } else if (std::isinf(value)) {
            FOut += InfinityText(value);
        } else {
            // The document's own number form, as the header's dump writes it.
            FOut.append(buffer, nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value));
        }
        return;
    }
    case TJsonKind::Date:
        AppendString(FormatISODate(AField->AsDateTime()));
        return;
    case TJsonKind::Time:
        AppendString(FormatISOTime(AField->AsDateTime()));
        return;
    case TJsonKind::DateTime:
        AppendString(FormatISODateTime(AField->AsDateTime()));
        return;
    case TJsonKind::Blob:
        AppendJson(FieldValue(AField));
        return;
    case TJsonKind::Text:
        break;
    }
    const QString text = FieldString(AField);
    if (FJsonValues == TKorrinJsonValueFormat::jvfEmbedded && LooksLikeJsonContainer(text)) {
        // FieldValue parses the text and falls back to a string if it is no valid JSON after all.
        AppendJson(FieldValue(AField));
    } else if (!AppendString(text)) {
        // AppendString took back what it had begun, so the value starts afresh here with
        // replacement characters.
        AppendJson(TJson(MemberText(text)));
        FTextShown = true;
    }
}

// Writes AText as a quoted JSON string straight from its UTF-16 units. A surrogate without its
// partner has no UTF-8 form: FOut is then cut back to its former length and the result is false,
// and the caller has to write the value in some other way.
bool TJSONExporter::AppendString(QStringView AText)
{
    const size_t start = FOut.size();
    const bool ascii = EnsureAscii();
    FOut += '"';
    for (qsizetype i = 0; i < AText.size(); ++i) {
        // A run of characters that stand for themselves goes in at once.
        qsizetype run = i;
        while (run < AText.size()) {
            const char16_t u = AText[run].unicode();
            // Space to 0x7E, without the quote and the backslash, needs no escape in either mode.
            // 0x7F ends the run because it is escaped in ASCII mode.
            if (u < 0x20 || u > 0x7E || u == '"' || u == '\\') {
                break;
            }
            ++run;
        }
        if (run > i) {
            const size_t at = FOut.size();
            // Growing the string once for the whole run spares an append for each character.
            FOut.resize(at + size_t(run - i));
            std::transform(AText.data() + i, AText.data() + run, FOut.data() + at,
                           [](QChar AChar) { return char(AChar.unicode()); });
            i = run;
            if (i == AText.size()) {
                break;
            }
        }
        const char16_t c = AText[i].unicode();
        if (c < 0x80) {
            switch (c) {
            case '"':
                FOut += "\\\"";
                break;
            case '\\':
                FOut += "\\\\";
                break;
            case '\b':
                FOut += "\\b";
                break;
            case '\f':
                FOut += "\\f";
                break;
            case '\n':
                FOut += "\\n";
                break;
            case '\r':
                FOut += "\\r";
                break;
            case '\t':
                FOut += "\\t";
                break;
            default:
                if (c < 0x20 || (c == 0x7F && ascii)) {
                    AppendHexUnit(FOut, c);
                } else {
                    FOut += char(c);
                }
                break;
            }
            continue;
        }
        if (QChar::isSurrogate(c)) {
            if (!QChar::isHighSurrogate(c) || i + 1 >= AText.size() || !AText[i + 1].isLowSurrogate()) {
                FOut.resize(start);
                return false;
            }
            // Takes the second half of the pair too, so the loop goes on after it.
            const char16_t low = AText[++i].unicode();
            if (ascii) {
                AppendHexUnit(FOut, c);
                AppendHexUnit(FOut, low);
            } else {
                const char32_t code = QChar::surrogateToUcs4(c, low);
                FOut += char(0xF0 | (code >> 18));
                FOut += char(0x80 | ((code >> 12) & 0x3F));
                FOut += char(0x80 | ((code >> 6) & 0x3F));
                FOut += char(0x80 | (code & 0x3F));
            }
        } else if (ascii) {
            AppendHexUnit(FOut, c);
        } else if (c < 0x800) {
            // Two bytes up to U+07FF: U+00E9 gives C3 A9.
            FOut += char(0xC0 | (c >> 6));
            FOut += char(0x80 | (c & 0x3F));
        } else {
            // Three bytes for the rest: U+20AC gives E2 82 AC.
            FOut += char(0xE0 | (c >> 12));
            FOut += char(0x80 | ((c >> 6) & 0x3F));
            FOut += char(0x80 | (c & 0x3F));
        }
    }
    FOut += '"';
    return true;
}

TDLSQLiteRecData *TJSONExporter::StoredRow() const
{
    // Asked for again with each row, since the active row changes as the export moves on.
    return FStoredSet ? dynamic_cast<TDLSQLiteRecData *>(FStoredSet->GetActiveRecData()) : nullptr;
}

// Checks a value of the direct path, whose JSON runs from AStart to the end of FOut. The usual
// pairs of field type and storage class return at once; the others are parsed back and compared by
// the overload below, which costs far more.
void TJSONExporter::NoteStoredForm(TField *AField, int AColumn, TDLSQLiteRecData *ARow, size_t AStart)
{
    using namespace SQLiteStorageClass;
    // The usual values read back as they are stored without a look at the text.
    const int storageClass = ARow->GetStorageClass(AField);
    const TFieldType type = AField->DataType();
    switch (KindOf(type)) {
    case TJsonKind::Text:
        // The text of a GUID field need not be the stored spelling, and a text shown with
        // replacement characters is not the stored one, so both are compared.
        if (storageClass == scText && type != TFieldType::ftGuid && !FTextShown) {
            return;
        }
        break;
    case TJsonKind::Integer:
        // Of the integer types only the 64-bit one is taken to show the stored number unchanged;
        // the narrower ones are compared.
        if (storageClass == scInteger && type == TFieldType::ftLargeint) {
            return;
        }
        break;
    case TJsonKind::Float:
        // INTEGER passes because AppendValue wrote it as an integer. REAL passes for a finite
        // ftFloat, while currency and single precision values may have been rounded.
        if (storageClass == scInteger ||
            (storageClass == scFloat && type == TFieldType::ftFloat && std::isfinite(AField->AsFloat()))) {
            return;
        }
        break;
    case TJsonKind::Blob:
        if (storageClass == scBlob) {
            return;
        }
        break;
    default:
        break;
    }
    // The tree parser refuses the infinities' numbers, which read back as the infinities they are.
    const std::string_view text(FOut.data() + AStart, FOut.size() - AStart);
    const double infinity = std::numeric_limits<double>::infinity();
    const TJson member = text == InfinityText(infinity)    ? TJson(infinity)
                         : text == InfinityText(-infinity) ? TJson(-infinity)
                                                           : TJson::parse(text.begin(), text.end(), nullptr, false);
    NoteStoredForm(AField, AColumn, ARow, member);
}

void TJSONExporter::NoteStoredForm(TField *AField, int AColumn, TDLSQLiteRecData *ARow, const TJson &AMember)
{
    const Variant stored = ARow->GetActualValue(AField);
    const bool blobColumn = KindOf(AField->DataType()) == TJsonKind::Blob;
    // No entry is needed when reading the member back gives the same value of the same class. A
    // stored INTEGER 5 that comes back as REAL 5.0 would need one.
    if (stored.IsNoValue() || SameStoredValue(JsonDataSet::MemberValue(AMember, blobColumn, {}), stored)) {
        return;
    }
    if (!FStored.empty()) {
        FStored += ',';
    }
    // Row and column count from 0, the column among the exported fields: the third field of the
    // first row is noted as 0 and 2.
    FStored += JsonDataSet::StoredEntryText(FRowsWritten, AColumn, stored);
}

void TJSONExporter::EndExport(QIODevice &AStream)
{
    // Runs after a failed walk too and then closes the document with the rows written so far. If
    // the header was not finished, nothing is closed.
    if (FStarted) {
        const char *stored = JsonDataSet::StoredMember;
        if (FIndented) {
            Write(AStream, FRowsWritten == 0 ? "]" : "\n  ]");
            // The member is written only when some value needs it, so most documents need not
            // carry an empty list.
            if (!FStored.empty()) {
                Write(AStream, std::string(",\n  \"") + stored + "\": [" + FStored + "]");
            }
            Write(AStream, "\n}");
        } else {
            Write(AStream, "]");
            if (!FStored.empty()) {
                Write(AStream, std::string(",\"") + stored + "\":[" + FStored + "]");
            }
            Write(AStream, "}");
        }
    }
    // The state is cleared before Flush, which may throw, so no field pointers or entries stay
    // behind.
    FStored.clear();
    FStarted = false;
    FExported.clear();
    Flush(AStream);
    TDataSetExporter::EndExport(AStream);
}
