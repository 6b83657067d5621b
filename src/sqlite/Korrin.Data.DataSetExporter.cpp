// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.Data.DataSetExporter.h"

#include "sqlite/Korrin.SQLite3.DataSetData.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Bytes.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.FieldLiterals.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "system/Korrin.System.Exceptions.h"

#include <QBuffer>
#include <QSaveFile>

#include <algorithm>

// Walks the rows of a dataset and hands each one to a format's WriteRecord, after BeginExport and
// WriteHeader and before EndExport. ResolveReaders works out once which fields can be read
// straight from the slots of a stored row, and TakeRow fetches that row into FRow for one record
// at a time. The reading helpers ask Reader for a field's slot and go through the field or the
// dataset when there is none. The rows come from a statement of the SQL dataset or from a walk
// over record numbers, bookmarks or the whole dataset.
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

// The flag is set after the loop, so a name that raises an error leaves the list unresolved and
// the next call starts over. Export clears the flag, as the names or the fields may have changed
// since the last run.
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

void TDataSetExporter::ResolveReaders()
{
    FReaders.clear();
    FReaderHint = 0;
    FRow = nullptr;
    FSQLData = FReadRowSlots ? qobject_cast<TDLSQLDataSet *>(FDataSet) : nullptr;
    // Without a store the readers stay empty, and each value is read through its field.
    const TDLDataSetData *store = FSQLData ? FSQLData->RecordStore() : nullptr;
    FReaderStore = store;
    if (!store) {
        FSQLData = nullptr;
        return;
    }
    for (TField *field : ExportFields()) {
        TColumnReader reader;
        reader.Field = field;
        // Only a data field of this dataset that the store keeps; the row-number field reads otherwise.
        if (field->DataSet() == FSQLData && field->FieldKind() == TFieldKind::fkData && !IsRecNoField(field) &&
            store->GetFieldIndex(field->FieldName()) >= 0) {
            // The slot stays -1 for other fields. Reader then returns nullptr for them, and one
            // such field is enough to keep ReadRowsDirectly from being used.
            reader.Slot = store->SlotOfField(field);
        }
        reader.Declared = !FSQLData->GetDeclaredType(field).isEmpty();
        const TFieldType type = field->DataType();
        reader.TextType = type == TFieldType::ftString || type == TFieldType::ftMemo ||
                          type == TFieldType::ftWideString || type == TFieldType::ftWideMemo;
        // The exact class is compared, not the base: a derived class could override IsNull or
        // AsString, and a plain read of the slot would then miss its rule.
        reader.StoredText = typeid(*field) == typeid(TDLWideStringField) || typeid(*field) == typeid(TWideMemoField);
        FReaders.push_back(reader);
    }
}

void TDataSetExporter::TakeRow()
{
    FRow = nullptr;
    // Slot numbers hold for the store they were resolved against. If the dataset has another store
    // by now, or the row belongs to another one, FRow stays nullptr and the fields are read
    // instead.
    if (!FSQLData || FSQLData->RecordStore() != FReaderStore) {
        return;
    }
    auto *row = dynamic_cast<TDLSQLiteRecData *>(FSQLData->GetActiveRecData());
    if (row && row->DataSetData() == FReaderStore) {
        FRow = row;
    }
}

const TDataSetExporter::TColumnReader *TDataSetExporter::Reader(const TField *AField) const
{
    if (!FRow) {
        return nullptr;
    }
    // The formats ask for the fields in export order: this reader or the next is nearly always the one.
    const std::size_t count = FReaders.size();
    // Searches in a circle from the last hit: with four readers and the hint at 2 the order is 2,
    // 3, 0, 1. Several questions about one field hit at once, and the next field takes one step
    // more.
    for (std::size_t i = 0, at = FReaderHint; i < count; ++i, ++at) {
        if (at >= count) {
            at = 0;
        }
        const TColumnReader &reader = FReaders[at];
        if (reader.Field == AField) {
            FReaderHint = at;
            // A row with fewer slots than the reader expects also sends the caller to the field.
            return reader.Slot >= 0 && reader.Slot < FRow->FieldCount() ? &reader : nullptr;
        }
    }
    return nullptr;
}

// The dataset's own rule (TDLSQLDataSet::RenderFromStorageClass) read from the slot.
bool TDataSetExporter::RenderByClass(const TColumnReader &AReader) const
{
    using namespace SQLiteStorageClass;
    const int slot = AReader.Slot;
    // In a column with a declared type a value counts when the row finds it suspicious for the
    // field. Without a declared type, INTEGER, REAL and BLOB values count, but text and NULL do
    // not.
    bool byClass = AReader.Declared && FRow->IsSuspiciousAt(slot, AReader.Field);
    if (!byClass && !AReader.Declared) {
        const int storageClass = FRow->StorageClassAt(slot);
        byClass = storageClass == scInteger || storageClass == scFloat || storageClass == scBlob;
    }
    if (!byClass) {
        return false;
    }
    // A NULL or a value held whole can be shown from the row as it is. For one held in part the
    // dataset decides whether the whole value is to be had.
    if (!FRow->HasDataAt(slot) || FRow->FullDataAt(slot)) {
        return true;
    }
    return FSQLData->HasWholeValue(const_cast<TField *>(AReader.Field));
}

bool TDataSetExporter::ByStorageClass(TField *AField) const
{
    // The answer is kept for one field of one record, so a format that calls SuspiciousBytes and
    // then SuspiciousText probes once. Export also clears FProbedField before each record, because
    // FRecNo starts at 0 again in the next export.
    if (AField != FProbedField || FRecNo != FProbedRecNo) {
        const TColumnReader *reader = Reader(AField);
        FProbedByClass = reader ? RenderByClass(*reader) : HasSuspiciousValue(AField);
        FProbedField = AField;
        FProbedRecNo = FRecNo;
    }
    return FProbedByClass;
}

bool TDataSetExporter::SuspiciousText(TField *AField, QString &AText) const
{
    AText.clear();
    if (!ByStorageClass(AField)) {
        return false;
    }
    const TColumnReader *reader = Reader(AField);
    if (!reader || !reader->TextType) {
        return TrySuspiciousValueAsText(AField, AText);
    }
    // What the dataset's display text of a stored value is for a text type.
    const Variant value = FRow->ActualValueAt(reader->Slot);
    if (!value.IsNoValue()) {
        try {
            AText = value.AsString();
        } catch (const std::exception &) {
            // A value that cannot be turned into text is shown as empty; the result is still true,
            // so the caller does not go on to read the field.
            AText.clear();
        }
    }
    return true;
}

bool TDataSetExporter::SuspiciousBytes(TField *AField, QByteArray &ABytes) const
{
    ABytes.clear();
    if (!ByStorageClass(AField)) {
        return false;
    }
    const TColumnReader *reader = Reader(AField);
    if (!reader) {
        return TrySuspiciousValueAsBytes(AField, ABytes);
    }
    // False here means "not bytes", though the value may still be one shown by its storage class.
    // Callers therefore ask SuspiciousText or SuspiciousReal as well.
    if (FRow->StorageClassAt(reader->Slot) != SQLiteStorageClass::scBlob) {
        return false;
    }
    ABytes = FRow->RawDataAt(reader->Slot);
    return true;
}

bool TDataSetExporter::SuspiciousVariant(TField *AField, Variant &AValue) const
{
    if (!ByStorageClass(AField)) {
        AValue = Variant::Null();
        return false;
    }
    if (const TColumnReader *reader = Reader(AField)) {
        AValue = FRow->ActualValueAt(reader->Slot);
        return true;
    }
    return TrySuspiciousValueAsVariant(AField, AValue);
}

bool TDataSetExporter::SuspiciousReal(TField *AField, double &AValue) const
{
    // Most values are no REAL: the slot's class says so before any value is made.
    if (const TColumnReader *reader = Reader(AField)) {
        if (FRow->StorageClassAt(reader->Slot) != SQLiteStorageClass::scFloat || !ByStorageClass(AField)) {
            return false;
        }
        AValue = BytesToDouble(FRow->RawDataAt(reader->Slot));
        return true;
    }
    Variant stored;
    if (!SuspiciousVariant(AField, stored) || stored.Type() != TVarType::vtDouble) {
        return false;
    }
    AValue = stored.AsDouble();
    return true;
}

bool TDataSetExporter::FieldIsNull(TField *AField) const
{
    const TColumnReader *reader = Reader(AField);
    // Classes other than the two plain text ones are asked themselves, since their IsNull may
    // follow a rule of its own.
    return reader && reader->StoredText ? !FRow->HasDataAt(reader->Slot) : AField->IsNull();
}

QString TDataSetExporter::FieldString(TField *AField) const
{
    // Both text classes read a whole stored text as its UTF-16 units; anything else goes through the field.
    if (const TColumnReader *reader = Reader(AField); reader && reader->StoredText) {
        const int slot = reader->Slot;
        if (!FRow->HasDataAt(slot)) {
            return QString();
        }
        // A text held only in part, or a value of another storage class in a text column, is left
        // to the field below.
        if (FRow->FullDataAt(slot) && FRow->StorageClassAt(slot) == SQLiteStorageClass::scText) {
            return BytesToText(FRow->RawDataAt(slot));
        }
    }
    return AField->AsString();
}

void TDataSetExporter::FirstRow()
{
    FCurrent = 0;
    // Record numbers take precedence over bookmarks, and without either the whole dataset is
    // walked. NextRow and AtEnd test in the same order and must be changed together with this.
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
            // The move is relative to the present record: for the numbers 3, 4, 9 it is Next and
            // then MoveBy(5). Unsorted numbers give a negative distance, and a repeated number
            // gives 0 and writes the record again.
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
        // With a selection the count decides, not Eof: the last selected record may stand anywhere
        // in the dataset.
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
    // Without a given list the visible data fields are taken, in field order. The names stay in
    // FFieldNames, so a later export by the same object uses them again.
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
    // This stands outside the try block: if BeginExport throws, EndExport is not called.
    BeginExport(AStream);
    // EndExport runs however the walk ends; its own failure does not hide the walk's.
    std::exception_ptr failure;
    try {
        WriteHeader(AStream);
        // The scope ends with the try block, so the controls are enabled again before EndExport,
        // after a failure too.
        TDisabledControlsScope controls(*FDataSet);
        FRecNo = 0;
        ResolveReaders();
        const auto rowWritten = [this] {
            FRow = nullptr;
            ++FRecNo;
            // For 700 rows the handler is called with 673 and, after the walk, with 700. The last
            // call comes even when no row was written.
            if (FRecNo % ProgressInterval == 0 && OnProgress) {
                OnProgress(this, FRecNo);
            }
        };
        // False must mean that no row was written yet, or the walk below would write rows twice.
        if (!ReadRowsDirectly(AStream, rowWritten)) {
            FirstRow();
            auto *whole = qobject_cast<TDLDataSet *>(FDataSet);
            while (!AtEnd()) {
                TakeRow();
                if (whole) {
                    LoadWholeValues(*whole);
                }
                FProbedField = nullptr;
                WriteRecord(AStream, FRecNo);
                // The row is let go before the dataset moves, so nothing can read the old record's
                // slots afterwards.
                FRow = nullptr;
                NextRow();
                rowWritten();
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
    // After a walk without failure an exception from EndExport does reach the caller; a format may
    // write its last bytes there.
    EndExport(AStream);
}

bool TDataSetExporter::ReadRowsDirectly(QIODevice &AStream, const std::function<void()> &ARowWritten)
{
    // All rows, and only fields the statement fills.
    if (!FSQLData || !FRecordNumbers.isEmpty() || !FBookmarks.isEmpty() ||
        std::any_of(FReaders.cbegin(), FReaders.cend(),
                    [](const TColumnReader &AReader) { return AReader.Slot < 0; })) {
        return false;
    }
    return FSQLData->ReadRowsDirectly([&] {
        TakeRow();
        FProbedField = nullptr;
        WriteRecord(AStream, FRecNo);
        ARowWritten();
    });
}

void TDataSetExporter::LoadWholeValues(TDLDataSet &ADataSet)
{
    for (TField *field : ExportFields()) {
        const TColumnReader *reader = Reader(field);
        const bool whole =
            reader ? !FRow->HasDataAt(reader->Slot) || FRow->FullDataAt(reader->Slot) : ADataSet.HasFullData(field);
        // NULL counts as whole, so it causes no request.
        if (!whole) {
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
    // An exception from here leaves the file uncommitted, and QSaveFile then discards what was
    // written and keeps the old file. Write errors that went unnoticed until then make commit
    // fail.
    Export(static_cast<QIODevice &>(file));
    if (!file.commit()) {
        throw EInOutError(QStringLiteral("Cannot create file \"%1\". %2").arg(AFileName, file.errorString()));
    }
}

void TDataSetExporter::Export(QByteArray &ABytes)
{
    // The buffer writes into ABytes from its start, so the tail of a longer old content would
    // remain without this. After a failed export ABytes holds what was written up to then.
    ABytes.clear();
    QBuffer buffer(&ABytes);
    buffer.open(QIODevice::WriteOnly);
    Export(static_cast<QIODevice &>(buffer));
}
