// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.Data.ExportToCSV.h"

#include "sqlite/Korrin.SQLite3.Json.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.FieldLiterals.h"
#include "dataset/Korrin.Data.Literals.h"

namespace {

// Writes a line of field names and then a line per record, with the delimiter between values and
// CR LF at the end. WriteField tries the readings in a fixed order: bytes shown by storage class,
// a stored REAL, other values shown by storage class, and last the field by its type. Text fields
// go through WriteTextValue and most other values through WriteOtherValue, which differ in how
// they treat the empty text; MustQuote decides the rest.
const QString BlobText = QStringLiteral("(BLOB)");

// A field of a type outside this list is left empty in each record, but its name and its delimiter
// are still written.
bool IsCSVType(TFieldType AType)
{
    switch (AType) {
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
        return true;
    default:
        return TDataSetExporter::IsTextWritableType(AType);
    }
}

} // namespace

bool TCSVExporter::MustQuote(const QString &AText) const
{
    // A reader takes U+FEFF at the start of a file for the byte-order mark and drops it.
    if (AText.startsWith(QChar(0xFEFF))) {
        return true;
    }
    // The delimiter can be changed, so the answer depends on it: with a semicolon 1;5 is quoted
    // and 1,5 is not. Spaces alone do not cause quotes.
    for (const QChar c : AText) {
        if (c == FDelimiter || c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
            c == QChar(0)) {
            return true;
        }
    }
    return false;
}

void TCSVExporter::WriteTextValue(QIODevice &AStream, const QString &AText)
{
    if (FAlwaysQuoteTextValues || AText.isEmpty() || MustQuote(AText)) {
        WriteQuoted(AStream, AText);
    } else {
        WriteText(AStream, AText);
    }
}

void TCSVExporter::WriteOtherValue(QIODevice &AStream, const QString &AText)
{
    if (MustQuote(AText)) {
        WriteQuoted(AStream, AText);
    } else {
        WriteText(AStream, AText);
    }
}

void TCSVExporter::WriteHeader(QIODevice &AStream)
{
    // The preamble must come before the first name, since a byte-order mark counts only at the
    // very start of a file.
    if (FWriteEncodingPreamble) {
        WritePreamble(AStream);
    }
    for (qsizetype i = 0; i < FFieldNames.size(); ++i) {
        if (i > 0) {
            WriteChar(AStream, FDelimiter);
        }
        WriteTextValue(AStream, FFieldNames.at(i));
    }
    WriteText(AStream, QStringLiteral("\r\n"));
}

void TCSVExporter::WriteField(QIODevice &AStream, TField *AField)
{
    const TFieldType type = AField->DataType();
    if (!IsCSVType(type) || FieldIsNull(AField)) {
        return;
    }
    QByteArray bytes;
    // Bytes come first because a BLOB can stand in a column of another type, where the switch on
    // the type below would read it as text or as a number.
    if (SuspiciousBytes(AField, bytes)) {
        if (FIncludeBlobs) {
            WriteText(AStream, BytesToBlobLiteral(bytes));
        } else {
            WriteOtherValue(AStream, BytesDisplayText(AField, bytes, BlobText));
        }
        return;
    }
    if (WriteStoredReal(AStream, AField, true)) {
        return;
    }
    QString text;
    if (SuspiciousText(AField, text)) {
        WriteOtherValue(AStream, text);
        return;
    }
    switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftWideString:
    case TFieldType::ftWideMemo:
        WriteTextValue(AStream, FieldString(AField));
        break;
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
        if (auto *dataSet = qobject_cast<TDLDataSet *>(AField->DataSet())) {
            // The value must be whole before AsBytes is called. NULL is asked for again after the
            // load.
            dataSet->RequestFullData(AField);
        }
        if (AField->IsNull()) {
            break;
        }
        if (FIncludeBlobs) {
            WriteText(AStream, BytesToBlobLiteral(AField->AsBytes()));
        } else {
            WriteOtherValue(AStream, BlobDisplayText(AField, BlobText));
        }
        break;
    case TFieldType::ftGuid:
        WriteOtherValue(AStream, GUIDFieldAsString(AField, false));
        break;
    default:
        if (!WriteNumber(AStream, AField, true)) {
            WriteOtherValue(AStream, AField->AsString());
        }
        break;
    }
}

void TCSVExporter::WriteRecord(QIODevice &AStream, std::int64_t)
{
    const QList<TField *> &fields = ExportFields();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        // The delimiter does not depend on what WriteField wrote, so 1, NULL and a give 1,,a and
        // the columns stay in line.
        if (i > 0) {
            WriteChar(AStream, FDelimiter);
        }
        WriteField(AStream, fields.at(i));
    }
    WriteText(AStream, QStringLiteral("\r\n"));
}
