// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.Data.ExportToTSV.h"

#include "sqlite/Korrin.SQLite3.Json.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.FieldLiterals.h"

namespace {

// Writes dataset rows as tab-separated lines, putting a marker where a value would break the
// layout or has no text form. WriteRecord tries the number paths first and falls back to
// FieldText, whose result passes through WriteValue for the tab and line break check. A marker
// also raises a flag; WriteHeader clears the flags and EndExport turns them into log lines, so the
// header has to come before the rows.
bool HoldsTabOrLineBreak(const QString &AText)
{
    for (const QChar c : AText) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            return true;
        }
    }
    return false;
}

} // namespace

void TTSVExporter::WriteValue(QIODevice &AStream, const QString &AText)
{
    if (HoldsTabOrLineBreak(AText)) {
        WriteText(AStream, QString::fromLatin1(InvalidDataMarker));
        FHasTabsOrCRLF = true;
    } else {
        WriteText(AStream, AText);
    }
}

void TTSVExporter::WriteHeader(QIODevice &AStream)
{
    // Cleared ahead of the names, because a field name with a tab goes through WriteValue too and
    // may raise the flag again.
    FHasTabsOrCRLF = false;
    FHasBlobs = false;
    if (FWriteEncodingPreamble) {
        WritePreamble(AStream);
    }
    for (qsizetype i = 0; i < FFieldNames.size(); ++i) {
        if (i > 0) {
            WriteChar(AStream, QLatin1Char('\t'));
        }
        WriteValue(AStream, FFieldNames.at(i));
    }
    WriteText(AStream, QStringLiteral("\r\n"));
}

QString TTSVExporter::FieldText(TField *AField)
{
    QString text;
    if (IsTextWritableType(AField->DataType())) {
        QByteArray bytes;
        if (SuspiciousBytes(AField, bytes)) {
            // Bytes that have a JSONB text form are written as that text and leave FHasBlobs
            // alone; other bytes become the marker.
            if (BytesJsonbText(AField, bytes, text)) {
                return text;
            }
            FHasBlobs = true;
            return QString::fromLatin1(BlobDataMarker);
        }
        if (SuspiciousText(AField, text)) {
            return text;
        }
        return FieldString(AField);
    }
    if (FieldIsNull(AField)) {
        return text;
    }
    // Has to come before FieldJsonbText, which reads the value to decide between JSON text and the
    // marker.
    if (auto *dataSet = qobject_cast<TDLDataSet *>(AField->DataSet())) {
        dataSet->RequestFullData(AField);
    }
    if (FieldJsonbText(AField, text)) {
        return text;
    }
    FHasBlobs = true;
    return QString::fromLatin1(BlobDataMarker);
}

bool TTSVExporter::WritePlainNumber(QIODevice &AStream, TField *AField)
{
    // A number field given a type the format does not write as text keeps FieldText's marker.
    if (!IsPlainNumberField(AField) || !IsTextWritableType(AField->DataType())) {
        return false;
    }
    QByteArray bytes;
    QString text;
    if (SuspiciousBytes(AField, bytes) || SuspiciousText(AField, text)) {
        return false;
    }
    // Null is the empty text: nothing between the tabs.
    return FieldIsNull(AField) || WriteNumber(AStream, AField, false);
}

void TTSVExporter::WriteRecord(QIODevice &AStream, std::int64_t)
{
    const QList<TField *> &fields = ExportFields();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            WriteChar(AStream, QLatin1Char('\t'));
        }
        // Both number writers append nothing when they return false, so the next one starts on a
        // clean cell. An infinity fails in both and ends up in FieldText.
        if (!WritePlainNumber(AStream, fields.at(i)) && !WriteStoredReal(AStream, fields.at(i), false)) {
            WriteValue(AStream, FieldText(fields.at(i)));
        }
    }
    WriteText(AStream, QStringLiteral("\r\n"));
}

void TTSVExporter::EndExport(QIODevice &AStream)
{
    TTextExporter::EndExport(AStream);
    if (!FErrorLog) {
        return;
    }
    if (FHasTabsOrCRLF) {
        FErrorLog->append(
            QStringLiteral("Columns containing TAB, CR or LF characters have been saved as [INVALID_DATA]"));
    }
    if (FHasBlobs) {
        FErrorLog->append(QStringLiteral("Columns containing BLOB data have been saved as [BLOB_DATA]"));
    }
}
