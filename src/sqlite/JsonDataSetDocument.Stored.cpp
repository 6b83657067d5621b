// SPDX-License-Identifier: GPL-3.0-or-later
// How a member and a "stored" entry stand for a stored value: the rules the
// exporter writes by and both readers read by.
#include "sqlite/JsonDataSetDocument.h"
#include "sqlite/JsonDataSetDocument.Private.h"

#include "system/Utf8Bytes.h"

#include <cmath>
#include <limits>

using JsonDataSet::TJson;
using namespace JsonDataSetDocument;

namespace JsonDataSet {

QString TooDeepMessage()
{
    return QStringLiteral("The JSON document is nested deeper than %1 levels").arg(MaxDepth);
}

// Checks the alphabet and the padding but not the length. Line breaks may stand anywhere, and '='
// at most twice and only after the last letter, so "QQ=A" is refused.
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

// ABytes is cleared first, so it is empty whenever the answer is false. Line breaks are taken out
// before the length is tested, since wrapped Base64 counts only its letters and padding in fours.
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
        // Encoding the result again shows whether the text was canonical. "QR==" carries the same
        // byte as "QQ==" but has stray bits set at its end, so it isn't taken as Base64.
        return false;
    }
    ABytes = std::move(decoded.decoded);
    return true;
}

// Gives the stored value a member stands for without any type from a "stored" entry, so the JSON
// form alone and whether the column is a blob decide.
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
        // The parser keeps non-negative integers as unsigned. Up to 9223372036854775807 they
        // become integers; above that a signed integer can't hold them and a double is used.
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
        // The empty string is an empty blob in a blob column and an empty text elsewhere.
        if (ABlobColumn && (text.empty() || DecodeBase64(text, bytes))) {
            return Variant(bytes);
        }
        return Variant(Text(text));
    }
    default: {
        const std::string text = AMember.dump();
        // An object or array in a blob column goes through the converter, if there is one. An
        // empty answer from it means no conversion, and the JSON text is stored instead.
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

// Reads the class and the value of one entry. AStored is written only when the answer is true; an
// unknown class or a value that doesn't fit its class answers false.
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
        // An integer token is accepted too, and the class makes it a double: 2 becomes 2.0.
        if (AValue.is_number()) {
            AStored = Variant(AValue.get<double>());
            return true;
        }
        // JSON has no number for an infinity, so StoredEntryText writes it as one of these two
        // strings.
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
        // Text that can't be written as a JSON string comes as an object holding its bytes in
        // Base64. For a value that is no object, end() stands in for a failed search, so the next
        // test covers both cases.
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

// Writes what StoredEntryValue reads back: row, column, class and value. The integer 42 in row 3
// and column 1 gives [3,1,"integer",42].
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
        // Text holding bytes that are no valid UTF-8 is written as Base64 of those bytes, because
        // a JSON string couldn't carry them.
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
