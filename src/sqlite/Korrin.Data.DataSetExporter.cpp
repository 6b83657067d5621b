// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.Data.DataSetExporter.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.FieldLiterals.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "system/Korrin.System.Exceptions.h"

#include <QBuffer>
#include <QSaveFile>

bool TDataSetExporter::IsTextWritableType(TFieldType AType)
{
    switch (AType) {
    case TFieldType::ftString:
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftAutoInc:
    case TFieldType::ftMemo:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftLargeint:
    case TFieldType::ftGuid:
    case TFieldType::ftTimeStamp:
    case TFieldType::ftFixedWideChar:
    case TFieldType::ftWideMemo:
        return true;
    default:
        return false;
    }
}

const QList<TField *> &TDataSetExporter::ExportFields()
{
    if (!FFieldsResolved) {
        FExportFields.clear();
        for (const QString &name : FFieldNames) {
            FExportFields.append(FDataSet->FieldByName(name));
        }
        FFieldsResolved = true;
    }
    return FExportFields;
}

bool TDataSetExporter::ByStorageClass(TField *AField) const
{
    if (AField != FProbedField || FRecNo != FProbedRecNo) {
        FProbedByClass = HasSuspiciousValue(AField);
        FProbedField = AField;
        FProbedRecNo = FRecNo;
    }
    return FProbedByClass;
}

bool TDataSetExporter::SuspiciousText(TField *AField, QString &AText) const
{
    AText.clear();
    return ByStorageClass(AField) && TrySuspiciousValueAsText(AField, AText);
}

bool TDataSetExporter::SuspiciousBytes(TField *AField, QByteArray &ABytes) const
{
    ABytes.clear();
    return ByStorageClass(AField) && TrySuspiciousValueAsBytes(AField, ABytes);
}

bool TDataSetExporter::SuspiciousVariant(TField *AField, Variant &AValue) const
{
    if (!ByStorageClass(AField)) {
        AValue = Variant::Null();
        return false;
    }
    return TrySuspiciousValueAsVariant(AField, AValue);
}

void TDataSetExporter::FirstRow()
{
    FCurrent = 0;
    if (!FRecordNumbers.isEmpty()) {
        FDataSet->MoveBy(FRecordNumbers.first() - FDataSet->RecNo());
    } else if (!FBookmarks.isEmpty()) {
        FDataSet->GotoBookmark(FBookmarks.first());
    } else {
        FDataSet->First();
    }
}

void TDataSetExporter::NextRow()
{
    if (!FRecordNumbers.isEmpty()) {
        if (++FCurrent < FRecordNumbers.size()) {
            const int distance = FRecordNumbers.at(FCurrent) - FDataSet->RecNo();
            if (distance == 1) {
                FDataSet->Next();
            } else {
                FDataSet->MoveBy(distance);
            }
        }
    } else if (!FBookmarks.isEmpty()) {
        if (++FCurrent < FBookmarks.size()) {
            FDataSet->GotoBookmark(FBookmarks.at(FCurrent));
        }
    } else {
        FDataSet->Next();
    }
}

bool TDataSetExporter::AtEnd() const
{
    if (!FRecordNumbers.isEmpty()) {
        return FCurrent >= FRecordNumbers.size();
    }
    if (!FBookmarks.isEmpty()) {
        return FCurrent >= FBookmarks.size();
    }
    return FDataSet->Eof();
}

void TDataSetExporter::Export(QIODevice &AStream)
{
    if (!FDataSet) {
        return;
    }
    if (FFieldNames.isEmpty()) {
        const TFields &fields = FDataSet->Fields();
        for (int i = 0; i < fields.Count(); ++i) {
            TField *field = fields.Field(i);
            if (field->FieldKind() == TFieldKind::fkData && field->Visible()) {
                FFieldNames.append(field->FieldName());
            }
        }
    }
    FFieldsResolved = false;
    FProbedField = nullptr;
    BeginExport(AStream);
    // EndExport runs however the walk ends; its own failure does not hide the walk's.
    std::exception_ptr failure;
    try {
        WriteHeader(AStream);
        TDisabledControlsScope controls(*FDataSet);
        FRecNo = 0;
        FirstRow();
        auto *whole = qobject_cast<TDLDataSet *>(FDataSet);
        while (!AtEnd()) {
            if (whole) {
                LoadWholeValues(*whole);
            }
            FProbedField = nullptr;
            WriteRecord(AStream, FRecNo);
            NextRow();
            ++FRecNo;
            if (FRecNo % ProgressInterval == 0 && OnProgress) {
                OnProgress(this, FRecNo);
            }
        }
        if (OnProgress) {
            OnProgress(this, FRecNo);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            EndExport(AStream);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    EndExport(AStream);
}

void TDataSetExporter::LoadWholeValues(TDLDataSet &ADataSet)
{
    for (TField *field : ExportFields()) {
        if (!ADataSet.HasFullData(field)) {
            ADataSet.RequestFullData(field);
        }
    }
}

void TDataSetExporter::Export(const QString &AFileName)
{
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly)) {
        throw EInOutError(QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, file.errorString()));
    }
    Export(static_cast<QIODevice &>(file));
    if (!file.commit()) {
        throw EInOutError(QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, file.errorString()));
    }
}

void TDataSetExporter::Export(QByteArray &ABytes)
{
    ABytes.clear();
    QBuffer buffer(&ABytes);
    buffer.open(QIODevice::WriteOnly);
    Export(static_cast<QIODevice &>(buffer));
}
