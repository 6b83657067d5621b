// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/JsonDataSetDocument.h"

#include "dataset/DataSetBuilding.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.StorageSettings.h"
#include "system/DateTime.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Rtti.h"
#include "system/Utf8Bytes.h"

#include <QIODevice>
#include <QMetaMethod>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

using JsonDataSet::TJson;

namespace {

[[noreturn]] void RaiseNotAnObject()
{
    throw ECustomException(QStringLiteral("The file does not contain a JSON object"));
}

[[noreturn]] void RaiseConversion(const TJson &AValue, const char *AWanted)
{
    throw EConvertError(QStringLiteral("Conversion from %1 to %2 is not supported")
                            .arg(QLatin1String(AValue.type_name()), QLatin1String(AWanted)));
}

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
        return true;
    };
    return TJson::parse(ABegin, AEnd, depth, false);
}

[[noreturn]] void RaiseInvalidCast()
{
    throw EInvalidCast(QStringLiteral("Invalid class typecast"));
}

// A leading U+FEFF is part of a value, not a byte-order mark to drop.
QString Text(const std::string &AUtf8)
{
    return Utf8Bytes::Decode(AUtf8.data(), qsizetype(AUtf8.size()));
}

std::string Utf8(const QString &AText)
{
    const QByteArray bytes = AText.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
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

bool IsBlobType(TFieldType AType)
{
    return AType == TFieldType::ftBlob || AType == TFieldType::ftGraphic;
}

// The field type a column's "type" names (compared ignoring case); false for none.
bool FieldTypeOfName(const QString &AName, int ASize, TFieldType &AType, int &AFieldSize)
{
    struct TName {
        const char *Name;
        TFieldType Type;
    };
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

// "columns" into fields; answers the field of each element, nullptr where one was skipped.
std::vector<TField *> CreateFields(TDataSet *ADataSet, const TJson &AColumns)
{
    if (AColumns.size() > size_t(JsonDataSet::MaxColumns)) {
        throw ECustomException(QStringLiteral("Too many columns: %1").arg(AColumns.size()));
    }
    ADataSet->Close();
    ADataSet->FieldDefs().Clear();
    ADataSet->Fields().Clear();
    std::vector<TField *> fields;
    for (const TJson &column : AColumns) {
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
        const int declaredSize = sizeValue > 0 && sizeValue <= std::numeric_limits<int>::max() ? int(sizeValue) : 0;
        if (!FieldTypeOfName(typeName, declaredSize, fieldType, fieldSize)) {
            throw ECustomException(QStringLiteral("Unsupported data type ") + typeName);
        }
        fields.push_back(CreateDataSetField(ADataSet, Text(name.get_ref<const std::string &>()), fieldType, fieldSize));
    }
    return fields;
}

// The fields of "columns" by position when the dataset brought its own fields.
std::vector<TField *> ColumnFields(TDataSet *ADataSet, const TJson *AColumns)
{
    std::vector<TField *> fields;
    if (!AColumns) {
        return fields;
    }
    for (const TJson &column : *AColumns) {
        TField *field = nullptr;
        if (column.is_object() && column.contains("name") && column["name"].is_string()) {
            field = ADataSet->FindField(Text(column["name"].get_ref<const std::string &>()));
        }
        fields.push_back(field);
    }
    return fields;
}

std::int64_t NumberAsInt64(const TJson &AValue)
{
    if (AValue.is_number_integer()) {
        if (AValue.is_number_unsigned() &&
            AValue.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            throw ERangeError();
        }
        return AValue.get<std::int64_t>();
    }
    if (AValue.is_number_float()) {
        const double value = AValue.get<double>();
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
    if (ABytes.isEmpty()) {
        ABytes = QByteArray(text.data(), qsizetype(text.size()));
    }
    return true;
}

void AssignTyped(TField *AField, const TJson &AValue, const TJsonbConverter &AConverter)
{
    const TFieldType type = AField->DataType();
    if (IsTextType(type) || type == TFieldType::ftGuid) {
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
        if (!AValue.is_boolean()) {
            RaiseInvalidCast();
        }
        AField->SetAsBoolean(AValue.get<bool>());
        return;
    case TFieldType::ftFloat:
    case TFieldType::ftSingle:
        AField->SetAsFloat(NumberAsDouble(AValue));
        return;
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
    default:
        return;
    }
}

// One "stored" entry, checked.
struct TStoredEntry {
    std::int64_t Row = 0;
    int Column = 0;
    Variant Value;
};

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
        const bool valid =
            entry.is_array() && entry.size() == 4 && entry[0].is_number_integer() && entry[1].is_number_integer() &&
            entry[2].is_string() && entry[0].get<std::int64_t>() >= 0 && entry[1].get<std::int64_t>() >= 0 &&
            entry[1].get<std::uint64_t>() < AColumnCount &&
            JsonDataSet::StoredEntryValue(entry[2].get_ref<const std::string &>(), entry[3], stored.Value);
        if (!valid) {
            throw ECustomException(QStringLiteral("Invalid entry %1 of the \"stored\" member").arg(i + 1));
        }
        stored.Row = entry[0].get<std::int64_t>();
        stored.Column = int(entry[1].get<std::int64_t>());
        entries.push_back(std::move(stored));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TStoredEntry &A, const TStoredEntry &B) { return A.Row < B.Row; });
    return entries;
}

// Reads the rows into ADataSet: stored values where the dataset keeps them, else typed.
class TRowReader {
public:
    TRowReader(TDataSet &ADataSet, const TJsonbConverter &AConverter, std::vector<TField *> AColumnFields)
        : FDataSet(ADataSet), FStoredSet(qobject_cast<TDLDataSet *>(&ADataSet)), FConverter(AConverter),
          FColumnFields(std::move(AColumnFields))
    {
        const TFields &fields = ADataSet.Fields();
        for (int i = 0; i < fields.Count(); ++i) {
            TField *field = fields.Field(i);
            if (field->FieldKind() == TFieldKind::fkData && !field->ReadOnly()) {
                FByName.emplace(Utf8(field->FieldName()), field);
            }
        }
    }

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
                if (found != FByName.end() && !member.value().is_null()) {
                    Assign(found->second, member.value());
                }
            }
            while (entry != AEntries.end() && entry->Row < index) {
                ++entry;
            }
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
    std::vector<TField *> FColumnFields;
    std::unordered_map<std::string, TField *> FByName;
    // Until a write says otherwise, the dataset is taken to keep stored values.
    bool FStored = true;
};

} // namespace

namespace JsonDataSet {

QString TooDeepMessage()
{
    return QStringLiteral("The JSON document is nested deeper than %1 levels").arg(MaxDepth);
}

bool IsBase64Text(const std::string &AText)
{
    size_t padding = 0;
    for (const char c : AText) {
        const bool letter =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=') {
            ++padding;
        } else if (letter) {
            if (padding > 0) {
                return false;
            }
        } else if (c != '\r' && c != '\n') {
            return false;
        }
    }
    return padding <= 2;
}

bool DecodeBase64(const std::string &AText, QByteArray &ABytes)
{
    ABytes.clear();
    if (!IsBase64Text(AText)) {
        return false;
    }
    QByteArray clean;
    clean.reserve(qsizetype(AText.size()));
    for (const char c : AText) {
        if (c != '\r' && c != '\n') {
            clean.append(c);
        }
    }
    if (clean.size() % 4 != 0) {
        return false;
    }
    auto decoded = QByteArray::fromBase64Encoding(clean, QByteArray::AbortOnBase64DecodingErrors);
    // Only what a standard encoder writes: text that merely looks like Base64 stays text.
    if (!decoded || decoded.decoded.toBase64() != clean) {
        return false;
    }
    ABytes = std::move(decoded.decoded);
    return true;
}

Variant MemberValue(const TJson &AMember, bool ABlobColumn, const TJsonbConverter &AConverter)
{
    switch (AMember.type()) {
    case TJson::value_t::null:
    case TJson::value_t::discarded:
        return Variant::Null();
    case TJson::value_t::boolean:
        return Variant(std::int64_t(AMember.get<bool>() ? 1 : 0));
    case TJson::value_t::number_integer:
        return Variant(AMember.get<std::int64_t>());
    case TJson::value_t::number_unsigned: {
        const std::uint64_t value = AMember.get<std::uint64_t>();
        if (value <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            return Variant(std::int64_t(value));
        }
        return Variant(double(value));
    }
    case TJson::value_t::number_float:
        return Variant(AMember.get<double>());
    case TJson::value_t::string: {
        const std::string &text = AMember.get_ref<const std::string &>();
        QByteArray bytes;
        if (ABlobColumn && (text.empty() || DecodeBase64(text, bytes))) {
            return Variant(bytes);
        }
        return Variant(Text(text));
    }
    default: {
        const std::string text = AMember.dump();
        if (ABlobColumn && AConverter) {
            const QByteArray jsonb = AConverter(Text(text));
            if (!jsonb.isEmpty()) {
                return Variant(jsonb);
            }
        }
        return Variant(Text(text));
    }
    }
}

bool StoredEntryValue(const std::string &AClass, const TJson &AValue, Variant &AStored)
{
    if (AClass == IntegerClass) {
        if (!AValue.is_number_integer() ||
            (AValue.is_number_unsigned() &&
             AValue.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))) {
            return false;
        }
        AStored = Variant(AValue.get<std::int64_t>());
        return true;
    }
    if (AClass == RealClass) {
        if (AValue.is_number()) {
            AStored = Variant(AValue.get<double>());
            return true;
        }
        if (AValue == "Infinity" || AValue == "-Infinity") {
            const double infinity = std::numeric_limits<double>::infinity();
            AStored = Variant(AValue == "Infinity" ? infinity : -infinity);
            return true;
        }
        return false;
    }
    if (AClass == TextClass) {
        if (AValue.is_string()) {
            AStored = Variant(Text(AValue.get_ref<const std::string &>()));
            return true;
        }
        const auto bytes = AValue.is_object() ? AValue.find(TextBytesMember) : AValue.end();
        QByteArray decoded;
        if (bytes == AValue.end() || !bytes->is_string() ||
            (!bytes->get_ref<const std::string &>().empty() &&
             !DecodeBase64(bytes->get_ref<const std::string &>(), decoded))) {
            return false;
        }
        AStored = Variant(Utf8Bytes::Decode(decoded));
        return true;
    }
    if (AClass == BlobClass) {
        QByteArray bytes;
        if (!AValue.is_string() || (!AValue.get_ref<const std::string &>().empty() &&
                                    !DecodeBase64(AValue.get_ref<const std::string &>(), bytes))) {
            return false;
        }
        AStored = Variant(bytes);
        return true;
    }
    return false;
}

std::string StoredEntryText(std::int64_t ARow, int AColumn, const Variant &AStored)
{
    std::string text = "[" + std::to_string(ARow) + "," + std::to_string(AColumn) + ",";
    switch (AStored.Type()) {
    case TVarType::vtInt32:
    case TVarType::vtInt64:
        text += "\"integer\"," + std::to_string(AStored.AsInt64());
        break;
    case TVarType::vtDouble: {
        const double value = AStored.AsDouble();
        text += "\"real\",";
        if (std::isinf(value)) {
            text += value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
        } else {
            text += TJson(value).dump();
        }
        break;
    }
    case TVarType::vtBytes:
        text += "\"blob\",\"" + AStored.AsBytes().toBase64().toStdString() + "\"";
        break;
    default: {
        const QString stored = AStored.AsString();
        if (Utf8Bytes::HasKeptBytes(stored)) {
            text += "\"text\",{\"" + std::string(TextBytesMember) + "\":\"" +
                    Utf8Bytes::Encode(stored).toBase64().toStdString() + "\"}";
        } else {
            text += "\"text\"," + TJson(Utf8(stored)).dump(-1, ' ', true);
        }
        break;
    }
    }
    return text + "]";
}

} // namespace JsonDataSet

void LoadJsonDataSet(TDataSet *ADataSet, QIODevice &AStream, const TJsonbConverter &AConverter)
{
    AStream.seek(0);
    const QByteArray bytes = AStream.readAll();
    const TJson document = ParseJson(bytes.constData(), bytes.constData() + bytes.size());
    if (document.is_discarded() || !document.is_object()) {
        RaiseNotAnObject();
    }
    const auto columns = document.find("columns");
    const TJson *columnList = columns != document.end() && columns->is_array() ? &*columns : nullptr;
    try {
        std::vector<TField *> columnFields;
        if (ADataSet->Fields().Count() == 0 && columnList) {
            columnFields = CreateFields(ADataSet, *columnList);
        } else {
            columnFields = ColumnFields(ADataSet, columnList);
        }
        const int createTable = ADataSet->metaObject()->indexOfMethod("CreateTable()");
        if (createTable >= 0) {
            ADataSet->metaObject()->method(createTable).invoke(ADataSet);
        }
        ADataSet->Open();
        const auto rows = document.find("rows");
        if (rows != document.end() && rows->is_array()) {
            std::vector<TStoredEntry> entries;
            const auto stored = document.find(JsonDataSet::StoredMember);
            if (stored != document.end()) {
                entries = ReadStoredEntries(*stored, columnFields.size());
            }
            TDisabledControlsScope controls(*ADataSet);
            TRowReader reader(*ADataSet, AConverter, std::move(columnFields));
            reader.Read(*rows, std::move(entries));
        }
        ADataSet->First();
    } catch (...) {
        if (DataSetStates::IsEditMode(ADataSet->State())) {
            ADataSet->Cancel();
        }
        throw;
    }
}

// One pass over a document's bytes for TJsonDataSetRows. Every check that
// fails answers false: the tree reader then reads the document and reports.
class TJsonRowsReader {
public:
    TJsonRowsReader(TJsonDataSetRows &ARows, const QByteArray &ADocument, const TJsonbConverter &AConverter)
        : FRows(ARows), FBegin(ADocument.constData()), FP(ADocument.constData()),
          FEnd(ADocument.constData() + ADocument.size()), FConverter(AConverter)
    {
    }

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
        if (FP != FEnd || !rows) {
            return false;
        }
        return !stored || ApplyStored(stored, storedEnd);
    }

private:
    using TKind = TJsonDataSetRows::TKind;
    using TCell = TJsonDataSetRows::TCell;
    static constexpr std::int64_t ReserveAfterRows = 64;

    void SkipSpace()
    {
        while (FP < FEnd && (*FP == ' ' || *FP == '\n' || *FP == '\r' || *FP == '\t')) {
            ++FP;
        }
    }
    bool Consume(char AChar)
    {
        SkipSpace();
        if (FP < FEnd && *FP == AChar) {
            ++FP;
            return true;
        }
        return false;
    }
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
        const char *start = ++FP;
        while (FP < FEnd) {
            const auto c = static_cast<unsigned char>(*FP);
            if (c == '"') {
                AText = std::string_view(start, size_t(FP - start));
                ++FP;
                return true;
            }
            if (c == '\\' || c < 0x20 || c >= 0x80) {
                break;
            }
            ++FP;
        }
        FScratch.assign(start, FP);
        while (FP < FEnd) {
            const auto c = static_cast<unsigned char>(*FP);
            if (c == '"') {
                ++FP;
                AText = FScratch;
                return true;
            }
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
        return false;
    }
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
        if (*FP == '-') {
            ++FP;
        }
        if (FP >= FEnd) {
            return false;
        }
        if (*FP == '0') {
            ++FP;
        } else if (*FP >= '1' && *FP <= '9') {
            while (FP < FEnd && Digit(*FP)) {
                ++FP;
            }
        } else {
            return false;
        }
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
        if (error != std::errc() || end != FP) {
            return false;
        }
        SetReal(ACell, value);
        return true;
    }
    static void SetInteger(TCell &ACell, std::int64_t AValue) { ACell = TCell{AValue, 0, TKind::Integer, false}; }
    static void SetReal(TCell &ACell, double AValue)
    {
        ACell = TCell{std::bit_cast<std::int64_t>(AValue), 0, TKind::Real, false};
    }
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
        if ((*FP == '{' || *FP == '[') && ADepth >= JsonDataSet::MaxDepth) {
            RaiseTooDeep();
        }
        switch (*FP) {
        case '"': {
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
        if (columns.is_discarded() || !columns.is_array() || ADataSet.Fields().Count() != 0) {
            return false;
        }
        FColumnFields = CreateFields(&ADataSet, columns);
        const int createTable = ADataSet.metaObject()->indexOfMethod("CreateTable()");
        if (createTable >= 0) {
            ADataSet.metaObject()->method(createTable).invoke(&ADataSet);
        }
        ADataSet.Open();
        const TFields &fields = ADataSet.Fields();
        FRows.FColumnCount = fields.Count();
        for (int i = 0; i < fields.Count(); ++i) {
            TField *field = fields.Field(i);
            const bool writable = field->FieldKind() == TFieldKind::fkData && !field->ReadOnly();
            FNames.push_back(writable ? Utf8(field->FieldName()) : std::string());
            FWritable.push_back(writable);
            FBlob.push_back(IsBlobType(field->DataType()));
        }
        for (size_t i = 0; i < FNames.size(); ++i) {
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
                if (text.empty() || JsonDataSet::DecodeBase64(std::string(text), bytes)) {
                    return SetBytes(ACell, TKind::Blob, bytes.constData(), size_t(bytes.size()));
                }
            }
            return SetBytes(ACell, TKind::Text, text.data(), text.size());
        }
        case '{':
        case '[': {
            const char *start = FP;
            if (!SkipValue(ADepth)) {
                return false;
            }
            const TJson value = ParseJson(start, FP);
            return !value.is_discarded() && SetVariant(ACell, JsonDataSet::MemberValue(value, ABlob, FConverter));
        }
        case 't':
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
                const double perRow = double(FP - start) / double(ReserveAfterRows);
                const double cells = (double(FEnd - start) / perRow * 1.1 + 1) * double(columns);
                const double most = 4.0 * double(FEnd - FBegin) / double(sizeof(TCell));
                FRows.FCells.reserve(size_t(std::min(cells, most)));
            }
            ++FRows.FRows;
            FRows.FCells.resize(FRows.FCells.size() + columns);
            if (Consume('}')) {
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
                    if (!SkipValue(3)) {
                        return false;
                    }
                    continue;
                }
                guess = field + 1;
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
        const std::vector<TStoredEntry> stored = ReadStoredEntries(entries, FColumnFields.size());
        for (const TStoredEntry &entry : stored) {
            TField *field = FColumnFields[size_t(entry.Column)];
            if (!field || field->ReadOnly() || entry.Row >= FRows.FRows) {
                continue;
            }
            const int index = field->DataSet()->Fields().IndexOf(field);
            if (index >= 0 && !SetVariant(FRows.FCells[size_t(entry.Row * FRows.FColumnCount + index)], entry.Value)) {
                return false;
            }
        }
        return true;
    }

    TJsonDataSetRows &FRows;
    const char *FBegin;
    const char *FP;
    const char *FEnd;
    const TJsonbConverter &FConverter;
    std::string FScratch;
    std::vector<TField *> FColumnFields;
    std::vector<std::string> FNames;
    std::vector<bool> FWritable;
    std::vector<bool> FBlob;
    // The field is the first writable one of its name.
    std::vector<bool> FFirstOfName;
};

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

double TJsonDataSetRows::Real(const TCell &ACell) const
{
    return std::bit_cast<double>(ACell.Value);
}
