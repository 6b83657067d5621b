// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/JsonDataSetDocument.h"
#include "sqlite/JsonDataSetDocument.Private.h"

#include "dataset/DataSetBuilding.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.StorageSettings.h"
#include "system/DateTime.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Rtti.h"

#include <QIODevice>
#include <QMetaMethod>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using JsonDataSet::TJson;
using namespace JsonDataSetDocument;

namespace {

// The decimal exponent of a number's first significant digit, roughly: enough
// to tell a number too large for a double from one too small.
std::int64_t Magnitude(const char *AStart, const char *AEnd)
{
    std::int64_t digits = 0;
    bool significant = false;
    bool fraction = false;
    const char *at = AStart;
    for (; at < AEnd && *at != 'e' && *at != 'E'; ++at) {
        if (*at == '.') {
            fraction = true;
        } else if (*at >= '0' && *at <= '9') {
            significant = significant || *at != '0';
            // Before the point, digits count up from the first one that isn't zero; behind it,
            // zeros count down until such a digit is met. 9.0e+999 gives 1 + 999 = 1000, and
            // 0.001e-400 gives -2 - 400 = -402.
            digits += !fraction && significant ? 1 : fraction && !significant ? -1 : 0;
        }
    }
    std::int64_t exponent = 0;
    if (at < AEnd) {
        const bool negative = at + 1 < AEnd && at[1] == '-';
        // from_chars takes no '+', so the sign is stepped over here and a minus is applied
        // afterwards. An exponent too long for 64 bits thus keeps its direction.
        const char *from = at + 1 + (at + 1 < AEnd && (at[1] == '+' || at[1] == '-') ? 1 : 0);
        // An exponent past 64 bits is as good as the largest.
        if (std::from_chars(from, AEnd, exponent).ec != std::errc()) {
            exponent = std::numeric_limits<std::int32_t>::max();
        }
        exponent = negative ? -exponent : exponent;
    }
    return digits + exponent;
}

// ABegin..AEnd with every number too large for a double (as the exports write
// an infinity, 9.0e+999, and as SQLite and most JSON readers read one) in
// place of the string AMarker + "+inf" or "-inf", which the tree reader takes;
// AMarker is a control character no string of the text holds. False when the
// text holds no such number, or no marker can be found.
bool MarkInfinities(const char *ABegin, const char *AEnd, std::string &AText, char &AMarker)
{
    const std::string_view text(ABegin, size_t(AEnd - ABegin));
    static const char Hex[] = "0123456789abcdef";
    AMarker = 0;
    for (char c = 1; c < 0x20 && AMarker == 0; ++c) {
        // Inside a string a control character is written only as an escape.
        const std::string lower = std::string("\\u00") + Hex[c >> 4] + Hex[c & 15];
        std::string upper = lower;
        upper[5] = char(std::toupper(static_cast<unsigned char>(upper[5])));
        if (text.find(lower) == std::string_view::npos && text.find(upper) == std::string_view::npos) {
            AMarker = c;
        }
    }
    // The text uses the escapes of all 31 candidates, so a marked string could not be told from a
    // real one.
    if (AMarker == 0) {
        return false;
    }
    const std::string marker = std::string("\\u00") + Hex[AMarker >> 4] + Hex[AMarker & 15];
    AText.clear();
    bool found = false;
    // The text before this offset has already been copied to AText or replaced.
    size_t kept = 0;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        // Strings are stepped over whole, so digits inside them are left as they are.
        if (c == '"') {
            // Past the string, escapes and all.
            for (++i; i < text.size() && text[i] != '"'; i += text[i] == '\\' ? 2 : 1) {
            }
            ++i;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        // Takes every character a number may hold, without checking their order. In valid JSON a
        // comma, a bracket or white space ends the run; a malformed run isn't replaced, because
        // from_chars then stops before its end.
        while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                     text[end] == 'e' || text[end] == 'E' || text[end] == '+' || text[end] == '-')) {
            ++end;
        }
        double value = 0;
        const auto result = std::from_chars(text.data() + i, text.data() + end, value);
        if (result.ec == std::errc::result_out_of_range && result.ptr == text.data() + end &&
            Magnitude(text.data() + i, text.data() + end) > 0) {
            AText.append(text.substr(kept, i - kept));
            AText += '"' + marker + (c == '-' ? "-inf" : "+inf") + '"';
            kept = end;
            found = true;
        }
        i = end;
    }
    // Adds what follows the last replaced number; without one this is the whole text.
    AText.append(text.substr(kept));
    return found;
}

// Goes through the tree and turns each marked string back into the infinity it stands for. The
// recursion is bounded because ParseJson has refused anything nested past MaxDepth.
void UnmarkInfinities(TJson &AValue, const std::string &APlus, const std::string &AMinus)
{
    if (AValue.is_string()) {
        const std::string &text = AValue.get_ref<const std::string &>();
        if (text == APlus || text == AMinus) {
            AValue = text == APlus ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
        }
    } else if (AValue.is_structured()) {
        for (TJson &item : AValue) {
            UnmarkInfinities(item, APlus, AMinus);
        }
    }
}

[[noreturn]] void RaiseNotAnObject()
{
    throw ECustomException(QStringLiteral("The file does not contain a JSON object"));
}

[[noreturn]] void RaiseConversion(const TJson &AValue, const char *AWanted)
{
    throw EConvertError(QStringLiteral("Conversion from %1 to %2 is not supported")
                            .arg(QLatin1String(AValue.type_name()), QLatin1String(AWanted)));
}

[[noreturn]] void RaiseInvalidCast()
{
    throw EInvalidCast(QStringLiteral("Invalid class typecast"));
}

// The JSON text of any member; a string's own text.
std::string ValueText(const TJson &AValue)
{
    return AValue.is_string() ? AValue.get_ref<const std::string &>() : AValue.dump();
}

bool IsTextType(TFieldType AType)
{
    switch (AType) {
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedWideChar:
    case TFieldType::ftWideMemo:
        return true;
    default:
        return false;
    }
}

// The field type a column's "type" names (compared ignoring case); false for none.
bool FieldTypeOfName(const QString &AName, int ASize, TFieldType &AType, int &AFieldSize)
{
    struct TName {
        const char *Name;
        TFieldType Type;
    };
    // Names are compared whole, so their order doesn't matter. All the integer names lead to
    // ftLargeint, since a SQLite integer may take 64 bits whatever the column was called.
    static constexpr TName Names[] = {
        {"Currency", TFieldType::ftCurrency}, {"Float", TFieldType::ftFloat},
        {"Single", TFieldType::ftFloat},      {"Integer", TFieldType::ftLargeint},
        {"Smallint", TFieldType::ftLargeint}, {"Word", TFieldType::ftLargeint},
        {"AutoInc", TFieldType::ftLargeint},  {"LongWord", TFieldType::ftLargeint},
        {"ShortInt", TFieldType::ftLargeint}, {"Byte", TFieldType::ftLargeint},
        {"Largeint", TFieldType::ftLargeint}, {"Int64", TFieldType::ftLargeint},
        {"Time", TFieldType::ftTime},         {"Date", TFieldType::ftDate},
        {"DateTime", TFieldType::ftDateTime}, {"Boolean", TFieldType::ftBoolean},
        {"Blob", TFieldType::ftBlob},         {"Graphic", TFieldType::ftGraphic},
        {"GUID", TFieldType::ftGuid},
    };
    static constexpr const char *TextNames[] = {"String",    "WideString",    "Memo", "WideMemo",
                                                "FixedChar", "FixedWideChar", "text"};
    // Stays 0 for every type but a text with a usable size.
    AFieldSize = 0;
    for (const char *name : TextNames) {
        if (AName.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            // A size beyond any sensible column is taken for no size: a memo.
            if (ASize > 0 && ASize <= JsonDataSet::MaxStringSize) {
                AType = TFieldType::ftWideString;
                AFieldSize = ASize;
            } else {
                AType = TFieldType::ftWideMemo;
            }
            return true;
        }
    }
    for (const TName &name : Names) {
        if (AName.compare(QLatin1String(name.Name), Qt::CaseInsensitive) == 0) {
            AType = name.Type;
            return true;
        }
    }
    return false;
}

// The fields of "columns" by position when the dataset brought its own fields.
std::vector<TField *> ColumnFields(TDataSet *ADataSet, const TJson *AColumns)
{
    std::vector<TField *> fields;
    // Without a list the result is empty, and ReadStoredEntries then refuses any entry, as no
    // column number is below 0.
    if (!AColumns) {
        return fields;
    }
    for (const TJson &column : *AColumns) {
        TField *field = nullptr;
        if (column.is_object() && column.contains("name") && column["name"].is_string()) {
            field = ADataSet->FindField(Text(column["name"].get_ref<const std::string &>()));
        }
        // Pushed even when no field was found, so that an index here remains the position in
        // "columns" that the "stored" entries use.
        fields.push_back(field);
    }
    return fields;
}

std::int64_t NumberAsInt64(const TJson &AValue)
{
    if (AValue.is_number_integer()) {
        // The parser keeps non-negative integers as unsigned, and one above 9223372036854775807
        // would turn negative when read as signed.
        if (AValue.is_number_unsigned() &&
            AValue.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            throw ERangeError();
        }
        return AValue.get<std::int64_t>();
    }
    if (AValue.is_number_float()) {
        const double value = AValue.get<double>();
        // A double is accepted only if it is whole: 3.0 gives 3, 3.5 raises. The upper bound is
        // excluded because 2^63 is one more than the largest 64-bit integer, while -2^63 is
        // exactly the smallest. An infinity fails the bounds.
        if (std::trunc(value) == value && value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
            return std::int64_t(value);
        }
    }
    RaiseInvalidCast();
}

double NumberAsDouble(const TJson &AValue)
{
    if (!AValue.is_number()) {
        RaiseInvalidCast();
    }
    return AValue.get<double>();
}

TDateTime TextAsDateTime(const QString &AText)
{
    TDateTime value = 0;
    if (DateTime::TryISOTextToDateTime(AText, value)) {
        return value;
    }
    value = TextToDateTime(AText, SQLiteStorageSettings()->NumTimeType);
    // 0 is taken for a failed conversion, but it is also the value of 1899-12-30, the day a
    // TDateTime counts from. Text beginning with that date may therefore be 0.
    if (value == 0 && !AText.startsWith(QLatin1String("1899-12-30"))) {
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(AText));
    }
    return value;
}

// The bytes a typed BLOB field gets; false for none (the field stays null).
bool PlainBlobBytes(const TJson &AValue, const TJsonbConverter &AConverter, QByteArray &ABytes)
{
    ABytes.clear();
    if (AValue.is_string()) {
        const std::string &text = AValue.get_ref<const std::string &>();
        // An empty string gives empty bytes, not null.
        if (text.empty()) {
            return true;
        }
        if (!JsonDataSet::DecodeBase64(text, ABytes)) {
            // Text that is not Base64 is kept as its bytes, never dropped.
            ABytes = QByteArray(text.data(), qsizetype(text.size()));
        }
        return true;
    }
    const std::string text = AValue.dump();
    if ((AValue.is_object() || AValue.is_array()) && AConverter) {
        ABytes = AConverter(Text(text));
    }
    // Numbers and booleans, and containers the converter gave nothing for, are kept as their JSON
    // text: 12 becomes the two bytes "12".
    if (ABytes.isEmpty()) {
        ABytes = QByteArray(text.data(), qsizetype(text.size()));
    }
    return true;
}

// Writes a value by the type of the field, for datasets that keep no stored values. A JSON value
// that doesn't fit raises instead of being bent to fit. Null members don't reach this method, as
// TRowReader::Read leaves them out.
void AssignTyped(TField *AField, const TJson &AValue, const TJsonbConverter &AConverter)
{
    const TFieldType type = AField->DataType();
    if (IsTextType(type) || type == TFieldType::ftGuid) {
        // Values that aren't strings are written as their JSON text, so true becomes "true" in a
        // text field.
        AField->SetAsString(Text(ValueText(AValue)));
        return;
    }
    switch (type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLongWord:
    case TFieldType::ftShortint:
    case TFieldType::ftByte: {
        const std::int64_t value = NumberAsInt64(AValue);
        // SetAsInteger is given an int, so the 64-bit value is tested before it is narrowed;
        // 3000000000 raises ERangeError.
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
            throw ERangeError();
        }
        AField->SetAsInteger(int(value));
        return;
    }
    case TFieldType::ftLargeint:
        AField->SetAsLargeInt(NumberAsInt64(AValue));
        return;
    case TFieldType::ftBoolean:
        // Only true and false are accepted; the numbers 1 and 0 raise.
        if (!AValue.is_boolean()) {
            RaiseInvalidCast();
        }
        AField->SetAsBoolean(AValue.get<bool>());
        return;
    case TFieldType::ftFloat:
    case TFieldType::ftSingle:
        AField->SetAsFloat(NumberAsDouble(AValue));
        return;
    // 1.23456 becomes 12345.6, is rounded to 12346 and is stored as 1.2346.
    case TFieldType::ftCurrency:
        // Four decimals, a half to the even neighbour.
        AField->SetAsFloat(std::nearbyint(NumberAsDouble(AValue) * 10000.0) / 10000.0);
        return;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        AField->SetAsDateTime(TextAsDateTime(Text(ValueText(AValue))));
        return;
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic: {
        QByteArray bytes;
        if (PlainBlobBytes(AValue, AConverter, bytes)) {
            AField->SetAsBytes(bytes);
        }
        return;
    }
    // A field of any other type is left as the new row has it.
    default:
        return;
    }
}

// Reads the rows into ADataSet: stored values where the dataset keeps them, else typed.
class TRowReader {
public:
    // FStoredSet is nullptr for a dataset that is no TDLDataSet, and Assign then writes typed
    // values. The fields have to exist by now, as the map of names is filled once, here.
    TRowReader(TDataSet &ADataSet, const TJsonbConverter &AConverter, std::vector<TField *> AColumnFields)
        : FDataSet(ADataSet), FStoredSet(qobject_cast<TDLDataSet *>(&ADataSet)), FConverter(AConverter),
          FColumnFields(std::move(AColumnFields))
    {
        const TFields &fields = ADataSet.Fields();
        for (int i = 0; i < fields.Count(); ++i) {
            TField *field = fields.Field(i);
            // Members naming a calculated or read-only field find nothing in the map and are
            // ignored. Of several fields with one name the first is kept, because emplace doesn't
            // replace.
            if (field->FieldKind() == TFieldKind::fkData && !field->ReadOnly()) {
                FByName.emplace(Utf8(field->FieldName()), field);
            }
        }
    }

    // Appends one row for each object in ARows. AEntries must be sorted by row, as
    // ReadStoredEntries leaves them, since one iterator moves through them alongside the rows.
    void Read(const TJson &ARows, std::vector<TStoredEntry> AEntries)
    {
        auto entry = AEntries.begin();
        std::int64_t index = 0;
        for (const TJson &row : ARows) {
            if (!row.is_object()) {
                throw EInvalidCast(QStringLiteral("Invalid class typecast"));
            }
            TNewRowScope appended(FDataSet, TNewRowScope::TPlace::Append);
            for (auto member = row.begin(); member != row.end(); ++member) {
                const auto found = FByName.find(member.key());
                // A null member isn't written, so its field keeps what the appended row started
                // with.
                if (found != FByName.end() && !member.value().is_null()) {
                    Assign(found->second, member.value());
                }
            }
            while (entry != AEntries.end() && entry->Row < index) {
                ++entry;
            }
            // The entries of a row come after its members and before the post, so an entry
            // replaces the value its member gave.
            for (; entry != AEntries.end() && entry->Row == index; ++entry) {
                TField *field =
                    size_t(entry->Column) < FColumnFields.size() ? FColumnFields[size_t(entry->Column)] : nullptr;
                // Only a dataset that keeps stored forms takes them.
                if (field && FStored && !field->ReadOnly()) {
                    FStoredSet->SetStoredValue(field, entry->Value);
                }
            }
            appended.Post();
            ++index;
        }
    }

private:
    void Assign(TField *AField, const TJson &AValue)
    {
        if (FStored && FStoredSet) {
            const Variant value = JsonDataSet::MemberValue(AValue, IsBlobType(AField->DataType()), FConverter);
            // The first refusal settles it for the rest of the load: this value and all later ones
            // are written by field type.
            if (FStoredSet->SetStoredValue(AField, value)) {
                return;
            }
            FStored = false;
        }
        AssignTyped(AField, AValue, FConverter);
    }

    TDataSet &FDataSet;
    TDLDataSet *FStoredSet;
    const TJsonbConverter &FConverter;
    // Goes by position in "columns", with nullptr where no field belongs to the element.
    std::vector<TField *> FColumnFields;
    std::unordered_map<std::string, TField *> FByName;
    // Until a write says otherwise, the dataset is taken to keep stored values.
    bool FStored = true;
};

} // namespace

namespace JsonDataSetDocument {

[[noreturn]] void RaiseTooDeep()
{
    throw ECustomException(JsonDataSet::TooDeepMessage());
}

// The document as a tree, refused past the nesting limit before anything that
// deep is built (its recursive uses would exhaust the stack).
TJson ParseJson(const char *ABegin, const char *AEnd)
{
    const TJson::parser_callback_t depth = [](int ADepth, TJson::parse_event_t AEvent, TJson &) {
        // ADepth counts the containers around the one that starts.
        if ((AEvent == TJson::parse_event_t::object_start || AEvent == TJson::parse_event_t::array_start) &&
            ADepth >= JsonDataSet::MaxDepth) {
            RaiseTooDeep();
        }
        // Keeps the element; the callback is there to count the depth, not to filter.
        return true;
    };
    // The last argument turns parse errors into a discarded tree instead of an exception.
    // RaiseTooDeep still throws through the parser.
    TJson tree = TJson::parse(ABegin, AEnd, depth, false);
    std::string marked;
    char marker = 0;
    // The search for oversized numbers is made only after a failed parse, so ordinary documents
    // are parsed once. If it finds none, the text is malformed for another reason and the
    // discarded tree is answered.
    if (!tree.is_discarded() || !MarkInfinities(ABegin, AEnd, marked, marker)) {
        return tree;
    }
    // The parser refuses a number past a double's range: such numbers come in as marked strings.
    tree = TJson::parse(marked.data(), marked.data() + marked.size(), depth, false);
    if (!tree.is_discarded()) {
        UnmarkInfinities(tree, std::string(1, marker) + "+inf", std::string(1, marker) + "-inf");
    }
    return tree;
}

bool IsBlobType(TFieldType AType)
{
    return AType == TFieldType::ftBlob || AType == TFieldType::ftGraphic;
}

// "columns" into fields; answers the field of each element, nullptr where one was skipped.
std::vector<TField *> CreateFields(TDataSet *ADataSet, const TJson &AColumns)
{
    // Tested before the dataset is touched, so a refused list leaves its fields in place.
    if (AColumns.size() > size_t(JsonDataSet::MaxColumns)) {
        throw ECustomException(QStringLiteral("Too many columns: %1").arg(AColumns.size()));
    }
    ADataSet->Close();
    ADataSet->FieldDefs().Clear();
    ADataSet->Fields().Clear();
    std::vector<TField *> fields;
    for (const TJson &column : AColumns) {
        // An element lacking one of the three members is skipped, but its place is held so that
        // later positions don't shift. A member that is there with the wrong type raises instead.
        if (!column.is_object() || !column.contains("name") || !column.contains("type") || !column.contains("size")) {
            fields.push_back(nullptr);
            continue;
        }
        const TJson &name = column["name"];
        const TJson &type = column["type"];
        const TJson &size = column["size"];
        if (!name.is_string()) {
            RaiseConversion(name, "string");
        }
        if (!type.is_string()) {
            RaiseConversion(type, "string");
        }
        if (!size.is_number_integer()) {
            RaiseConversion(size, "integer");
        }
        const QString typeName = Text(type.get_ref<const std::string &>());
        const std::int64_t sizeValue = size.get<std::int64_t>();
        TFieldType fieldType = TFieldType::ftUnknown;
        int fieldSize = 0;
        // A size of zero or less, or one past an int, becomes 0. For a text column that means a
        // memo: "String" with size -1 is made as ftWideMemo.
        const int declaredSize = sizeValue > 0 && sizeValue <= std::numeric_limits<int>::max() ? int(sizeValue) : 0;
        if (!FieldTypeOfName(typeName, declaredSize, fieldType, fieldSize)) {
            throw ECustomException(QStringLiteral("Unsupported data type ") + typeName);
        }
        fields.push_back(CreateDataSetField(ADataSet, Text(name.get_ref<const std::string &>()), fieldType, fieldSize));
    }
    return fields;
}

// Checks all entries and answers them sorted by row. AColumnCount is the length of the "columns"
// list, and a column number has to be below it.
std::vector<TStoredEntry> ReadStoredEntries(const TJson &AEntries, size_t AColumnCount)
{
    std::vector<TStoredEntry> entries;
    if (!AEntries.is_array()) {
        throw ECustomException(QStringLiteral("Invalid \"stored\" member: not an array"));
    }
    entries.reserve(AEntries.size());
    for (size_t i = 0; i < AEntries.size(); ++i) {
        const TJson &entry = AEntries[i];
        TStoredEntry stored;
        // The order of the tests matters: each one makes the next access valid. The types are
        // checked before the values are read, and the sign before the column is compared as
        // unsigned.
        const bool valid =
            entry.is_array() && entry.size() == 4 && entry[0].is_number_integer() && entry[1].is_number_integer() &&
            entry[2].is_string() && entry[0].get<std::int64_t>() >= 0 && entry[1].get<std::int64_t>() >= 0 &&
            entry[1].get<std::uint64_t>() < AColumnCount &&
            JsonDataSet::StoredEntryValue(entry[2].get_ref<const std::string &>(), entry[3], stored.Value);
        if (!valid) {
            // The message counts entries from 1.
            throw ECustomException(QStringLiteral("Invalid entry %1 of the \"stored\" member").arg(i + 1));
        }
        stored.Row = entry[0].get<std::int64_t>();
        stored.Column = int(entry[1].get<std::int64_t>());
        entries.push_back(std::move(stored));
    }
    // TRowReader needs the entries in row order. The sort is stable, so of two entries for one
    // cell the later one in the document is applied last and stays.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TStoredEntry &A, const TStoredEntry &B) { return A.Row < B.Row; });
    return entries;
}

} // namespace JsonDataSetDocument

// Loads a whole document into the dataset: parse, make or match the fields, create the table where
// the dataset can, open, check the "stored" entries, append the rows and go to the first one.
void LoadJsonDataSet(TDataSet *ADataSet, QIODevice &AStream, const TJsonbConverter &AConverter)
{
    // Reads from the start of the stream, wherever it stood before.
    AStream.seek(0);
    const QByteArray bytes = AStream.readAll();
    const TJson document = ParseJson(bytes.constData(), bytes.constData() + bytes.size());
    if (document.is_discarded() || !document.is_object()) {
        RaiseNotAnObject();
    }
    const auto columns = document.find("columns");
    // "columns" that is missing or no array counts as no list; the dataset's own fields are then
    // used alone.
    const TJson *columnList = columns != document.end() && columns->is_array() ? &*columns : nullptr;
    try {
        std::vector<TField *> columnFields;
        // Fields are made from the document only for a dataset without any. One that has fields
        // keeps them, and "columns" serves just to tell which field a column number means.
        if (ADataSet->Fields().Count() == 0 && columnList) {
            columnFields = CreateFields(ADataSet, *columnList);
        } else {
            columnFields = ColumnFields(ADataSet, columnList);
        }
        const int createTable = ADataSet->metaObject()->indexOfMethod("CreateTable()");
        // The table has to exist before the dataset is opened, and its shape depends on the
        // fields, so the call stands between the two.
        if (createTable >= 0) {
            ADataSet->metaObject()->method(createTable).invoke(ADataSet);
        }
        ADataSet->Open();
        const auto rows = document.find("rows");
        if (rows != document.end() && rows->is_array()) {
            std::vector<TStoredEntry> entries;
            const auto stored = document.find(JsonDataSet::StoredMember);
            if (stored != document.end()) {
                // All entries are checked before the first row is appended, so a bad one stops the
                // load with no rows added. The count is taken here because columnFields is moved
                // into the reader below.
                entries = ReadStoredEntries(*stored, columnFields.size());
            }
            TDisabledControlsScope controls(*ADataSet);
            TRowReader reader(*ADataSet, AConverter, std::move(columnFields));
            reader.Read(*rows, std::move(entries));
        }
        ADataSet->First();
    } catch (...) {
        // An error while a row is being filled can leave the dataset in an edit state. Cancelling
        // drops that unfinished row; the rows already posted stay, and the caller gets the error.
        if (DataSetStates::IsEditMode(ADataSet->State())) {
            ADataSet->Cancel();
        }
        throw;
    }
}
