// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.Data.ExportToJSON.h"

#include "sqlite/Korrin.SQLite3.Json.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.FieldLiterals.h"
#include "dataset/Korrin.Data.StorageSettings.h"
#include "system/Korrin.System.Exceptions.h"

#include <QIODevice>

#include <nlohmann/json.hpp>

using TJson = nlohmann::ordered_json;

namespace {

std::string Utf8(const QString &AText)
{
    const QByteArray bytes = AText.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// Object, array, number or Boolean JSON (what may be embedded); false for anything else.
bool ParseEmbeddable(const std::string &AText, TJson &AValue)
{
    AValue = TJson::parse(AText, nullptr, false);
    return !AValue.is_discarded() &&
           (AValue.is_object() || AValue.is_array() || AValue.is_number() || AValue.is_boolean());
}

bool LooksLikeJsonContainer(const QString &AText)
{
    const QString trimmed = AText.trimmed();
    return trimmed.size() >= 2 && ((trimmed.startsWith(QLatin1Char('{')) && trimmed.endsWith(QLatin1Char('}'))) ||
                                   (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))));
}

// Each line after the first moves right by AIndent spaces (a nested value's dump).
std::string Reindent(const std::string &AText, int AIndent)
{
    std::string out;
    out.reserve(AText.size() + 64);
    const std::string pad(size_t(AIndent), ' ');
    for (const char c : AText) {
        out += c;
        if (c == '\n') {
            out += pad;
        }
    }
    return out;
}

} // namespace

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
    out.reserve(base64.size() + base64.size() / 38 + 2);
    for (qsizetype i = 0; i < base64.size(); i += 76) {
        if (i > 0) {
            out += QLatin1String("\r\n");
        }
        out += QStringView(base64).mid(i, 76);
    }
    return out;
}

void TJSONExporter::Write(QIODevice &AStream, const std::string &AText)
{
    if (!AText.empty() && AStream.write(AText.data(), qint64(AText.size())) != qint64(AText.size())) {
        throw EInOutError(QStringLiteral("Write error: %1").arg(AStream.errorString()));
    }
}

void TJSONExporter::BeginExport(QIODevice &AStream)
{
    TDataSetExporter::BeginExport(AStream);
    FExported.clear();
    FRowsWritten = 0;
    FStarted = false;
    for (const QString &name : FFieldNames) {
        TField *field = FDataSet->FieldByName(name);
        const TFieldType type = field->DataType();
        if (JsonTypeName(type).isEmpty() ||
            ((type == TFieldType::ftBlob || type == TFieldType::ftGraphic) && !FIncludeBlobs)) {
            continue;
        }
        FExported.append(field);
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
        Write(AStream, "{\n  \"columns\": " + Reindent(columns.dump(2), 2) + ",\n  \"rows\": [");
    } else {
        Write(AStream, "{\"columns\":" + columns.dump(-1, ' ', true) + ",\"rows\":[");
    }
    FStarted = true;
}

TJson TJSONExporter::BytesValue(TField *AField, const QByteArray &ABytes) const
{
    QString text;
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
    if (TrySuspiciousValueAsVariant(AField, stored)) {
        switch (stored.Type()) {
        case TVarType::vtBytes:
            return BytesValue(AField, stored.AsBytes());
        case TVarType::vtBoolean:
        case TVarType::vtInt32:
        case TVarType::vtInt64:
            return stored.AsInt64();
        case TVarType::vtDouble:
        case TVarType::vtCurrency:
            return stored.AsDouble();
        default:
            return Utf8(stored.AsString());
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
            dataSet->RequestFullData(AField);
        }
        return BytesValue(AField, AField->AsBytes());
    }
    // The text types and GUIDs: JSON objects and arrays held as text are embedded when asked.
    const QString text = AField->AsString();
    TJson embedded;
    if (FJsonValues == TKorrinJsonValueFormat::jvfEmbedded && LooksLikeJsonContainer(text) &&
        ParseEmbeddable(Utf8(text), embedded) && (embedded.is_object() || embedded.is_array())) {
        return embedded;
    }
    return Utf8(text);
}

void TJSONExporter::WriteRecord(QIODevice &AStream, std::int64_t)
{
    TJson row = TJson::object();
    for (TField *field : FExported) {
        if (!field->IsNull()) {
            row[Utf8(field->FieldName())] = FieldValue(field);
        }
    }
    if (FIndented) {
        Write(AStream, (FRowsWritten == 0 ? "\n    " : ",\n    ") + Reindent(row.dump(2), 4));
    } else {
        Write(AStream, (FRowsWritten == 0 ? "" : ",") + row.dump(-1, ' ', true));
    }
    ++FRowsWritten;
}

void TJSONExporter::EndExport(QIODevice &AStream)
{
    if (FStarted) {
        if (FIndented) {
            Write(AStream, FRowsWritten == 0 ? "]\n}" : "\n  ]\n}");
        } else {
            Write(AStream, "]}");
        }
    }
    FStarted = false;
    FExported.clear();
    TDataSetExporter::EndExport(AStream);
}
