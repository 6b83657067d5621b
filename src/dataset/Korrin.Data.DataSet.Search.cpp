// SPDX-License-Identifier: GPL-3.0-or-later
// TDLDataSet: field data, search by key values, cursor restoration and copying.
#include "dataset/Korrin.Data.DataSet.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"
#include "system/Guid.h"

#include <QtEndian>

#include <memory>

namespace {

// A copy's source goes back to the row it was on. Going back can fail (a pending
// edit that does not post, a row the posted edit took out of the filter): a saved
// row that is gone costs nothing, the rows were copied all the same.
class TSourceRowScope : public TDataSetExitScope {
public:
    // The bookmark is taken on construction, so the scope must be set up before the source is
    // moved.
    explicit TSourceRowScope(TDataSet &ASource) : FSource(ASource), FBookmark(ASource.Bookmark()) {}
    // A destructor is noexcept by default, and an error leaving it would end the program; this
    // lets an error from going back reach the caller.
    ~TSourceRowScope() noexcept(false)
    {
        Restore([this] {
            try {
                // Only a bookmark that no longer leads to a row is ignored; other errors go on to
                // Restore.
                FSource.GotoBookmark(FBookmark);
            } catch (const EBookmarkError &) {
            }
        });
    }

private:
    TDataSet &FSource;
    const TBookmark FBookmark;
};

// Every text type the type mappings give a column, not only the 8-bit one.
bool IsTextFieldType(TFieldType AType)
{
    switch (AType) {
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftFixedWideChar:
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
    case TFieldType::ftFmtMemo:
        return true;
    default:
        return false;
    }
}

// Takes off spaces only: tabs, line breaks and leading spaces belong to the value and stay.
QString TrimRight(const QString &AText)
{
    qsizetype end = AText.size();
    while (end > 0 && AText.at(end - 1) == u' ') {
        --end;
    }
    return AText.left(end);
}

// AValue as a value of kind AType; false when it does not convert.
bool TryConvert(const Variant &AValue, TVarType AType, Variant &AResult)
{
    // Conversion errors are turned into false here, so that one row whose value does not convert
    // is a mismatch and does not end the search.
    try {
        switch (AType) {
        case TVarType::vtBoolean:
            AResult = Variant(AValue.AsBoolean());
            return true;
        case TVarType::vtInt32:
            AResult = Variant(AValue.AsInteger());
            return true;
        case TVarType::vtInt64:
            AResult = Variant(static_cast<long long>(AValue.AsInt64()));
            return true;
        case TVarType::vtDouble:
            AResult = Variant(AValue.AsDouble());
            return true;
        case TVarType::vtCurrency:
            AResult = Variant::FromCurrency(AValue.AsCurrency());
            return true;
        case TVarType::vtDateTime:
            AResult = Variant::FromDateTime(AValue.AsDateTime());
            return true;
        case TVarType::vtString:
            AResult = Variant(AValue.AsString());
            return true;
        case TVarType::vtBytes:
            AResult = Variant(AValue.AsBytes());
            return true;
        case TVarType::vtGuid:
            AResult = Variant(AValue.AsGuid());
            return true;
        default:
            // A kind not listed above is passed on unchanged and counts as converted.
            AResult = AValue;
            return true;
        }
    } catch (const std::exception &) {
        return false;
    }
}

// One field to match and its key value, already prepared by LocateFields: a text trimmed and, if
// case is ignored, in capitals, an Int32 widened to Int64. Text says whether the field is of a
// text type, which decides how the two are compared. The field is not owned.
struct TKey {
    TField *Field;
    Variant Value;
    bool Text;
};

// Compares a field's value in the row being probed with a prepared key. A null matches only a
// null. Otherwise the value is converted to the key's kind and compared as text, as a blob or by
// the Variant rules, depending on the field's type.
bool FieldMatches(const TKey &AKey, TLocateOptions AOptions)
{
    const Variant fieldValue = AKey.Field->AsVariant();
    if (fieldValue.IsNoValue() || AKey.Value.IsNoValue()) {
        return fieldValue.IsNoValue() && AKey.Value.IsNoValue();
    }
    Variant converted;
    // The field's value is converted to the kind of the key, not the other way round: an integer
    // field holding 12 is compared as "12" if the key was given as text.
    if (!TryConvert(fieldValue, AKey.Value.Type(), converted)) {
        return false;
    }
    if (AKey.Text) {
        // The key had the same trimming and capitals in LocateFields. Both sides must be treated
        // alike, or a stored "abc  " would not match the key "abc".
        QString text = TrimRight(converted.AsString());
        if (AOptions & int(TLocateOption::loCaseInsensitive)) {
            text = text.toUpper();
        }
        const QString key = AKey.Value.AsString();
        // A partial key applies to text fields only. An empty key is the start of any text, so
        // with loPartialKey it matches every row whose value is not null.
        return (AOptions & int(TLocateOption::loPartialKey)) ? text.startsWith(key) : text == key;
    }
    const TFieldType type = AKey.Field->DataType();
    if (type == TFieldType::ftBlob || type == TFieldType::ftGraphic) {
        // Uses the value as read, not the converted one: a blob matches only a key of the same
        // kind.
        return fieldValue.Type() == AKey.Value.Type() && fieldValue == AKey.Value;
    }
    try {
        return VariantOps::Equals(AKey.Value, converted);
    } catch (const std::exception &) {
        // Two values that cannot be compared count as different.
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Field data

const QMetaObject *TDLDataSet::GetFieldClass(TFieldType AFieldType) const
{
    // Before there is a row store, the base set of types decides.
    const TFieldTypes supported = FRecs ? FRecs->SupportedTypes() : TDLDataSetData::BaseSupportedTypes();
    if (!supported.test(std::size_t(AFieldType))) {
        return nullptr;
    }
    // A row keeps each text whole: its text fields read and write it so, a declared
    // length no limit and a NUL no end, whatever classes the process registered.
    switch (AFieldType) {
    case TFieldType::ftString:
        return &TDLStringField::staticMetaObject;
    case TFieldType::ftWideString:
        return &TDLWideStringField::staticMetaObject;
    default:
        return TDataSet::GetFieldClass(AFieldType);
    }
}

TFieldType TDLDataSet::DataTypeToSupportedDataType(TFieldType AType) const
{
    return TDLDataSetData::MapToSupportedDataType(TDLDataSetData::BaseSupportedTypes(), AType);
}

// Fills ABuffer in the layout SetFieldData takes back: a Boolean as a 16-bit little-endian word, a
// GUID as its text with a terminating zero, any other type as the row itself gives it. False means
// there is no row or no value.
bool TDLDataSet::GetFieldData(TField *AField, TValueBuffer &ABuffer)
{
    TDLRecData *row = GetActiveRecData();
    if (!row) {
        return false;
    }
    switch (AField->DataType()) {
    case TFieldType::ftBoolean: {
        if (!row->GetHasData(AField)) {
            return false;
        }
        // True becomes the bytes 01 00 and false 00 00.
        ABuffer = TValueBuffer(2, '\0');
        qToLittleEndian<quint16>(row->GetAsBoolean(AField) ? 1 : 0, ABuffer.data());
        return true;
    }
    case TFieldType::ftGuid: {
        if (!row->GetHasData(AField)) {
            return false;
        }
        ABuffer = Guid::GuidToString(Guid::BytesToGuid(row->GetRawData(AField))).toLatin1();
        ABuffer.append('\0');
        return true;
    }
    default:
        return row->GetField(AField, ABuffer);
    }
}

void TDLDataSet::SetFieldData(TField *AField, const TValueBuffer *ABuffer)
{
    // The state is checked first, so a dataset that is not being edited is refused before the row
    // is touched.
    CheckEditState();
    TDLRecData *row = GetActiveRecData();
    if (row) {
        if (!ABuffer) {
            row->SetField(AField, nullptr);
        } else if (AField->DataType() == TFieldType::ftBoolean) {
            // The size is tested before two bytes are read; a shorter buffer counts as false, and
            // any word other than 0 as true.
            row->SetAsBoolean(AField, ABuffer->size() >= 2 && qFromLittleEndian<quint16>(ABuffer->constData()) != 0);
            // SetAsBoolean here, and SetRawData for a GUID, are followed by the two flags, which
            // mark the field as holding a value and as changed.
            row->SetHasData(AField, true);
            row->SetModified(AField, true);
        } else if (AField->DataType() == TFieldType::ftGuid) {
            const QString text =
                QString::fromLatin1(ABuffer->constData(), qstrnlen(ABuffer->constData(), ABuffer->size()));
            TGUID guid;
            // The text is parsed before anything is written, so an invalid GUID leaves the row as
            // it was.
            if (!Guid::TryStringToGuid(text, guid)) {
                throw EConvertError(QStringLiteral("'%1' is not a valid GUID value").arg(text));
            }
            row->SetRawData(AField, Guid::GuidToBytes(guid));
            row->SetHasData(AField, true);
            row->SetModified(AField, true);
        } else {
            row->SetField(AField, ABuffer);
        }
    }
    // No field event is sent while FAppendingRow is set; the values go into the row silently.
    if (!FAppendingRow) {
        DataEvent(TDataEvent::deFieldChange, AField);
    }
}

bool TDLDataSet::FieldIsNull(TField *AField)
{
    TDLRecData *row = GetActiveRecData();
    // With no active row the field counts as null.
    return !row || !row->GetHasData(AField);
}

std::unique_ptr<QIODevice> TDLDataSet::CreateBlobStream(TField *AField, TBlobStreamMode AMode)
{
    if (!AField->IsBlob()) {
        throw ECustomException(QStringLiteral("Not a blob field"));
    }
    return std::make_unique<TDLBlobStream>(AField, AMode);
}

bool TDLDataSet::ReadBlobBytes(TField *AField, QByteArray &ABytes)
{
    // What a read stream holds, without making one for every value read.
    if (!AField->IsBlob()) {
        throw ECustomException(QStringLiteral("Not a blob field"));
    }
    // Completes a value that was read only in part, or raises, before the bytes are taken.
    ReadWholeValue(AField);
    TDLRecData *row = GetActiveRecData();
    // Without a row the result is an empty array, and the method still returns true.
    ABytes = row ? row->GetBlobData(AField) : QByteArray();
    return true;
}

bool TDLDataSet::GetRawFieldData(TField *AField, QByteArray &ABytes)
{
    TDLRecData *row = GetActiveRecData();
    if (!row) {
        // Clears the caller's array so that bytes from an earlier row are not taken for this
        // one's.
        ABytes.clear();
        return false;
    }
    ABytes = row->GetRawData(AField);
    // The bytes are handed over in either case; only this result tells a null from an empty value.
    return row->GetHasData(AField);
}

void TDLDataSet::SetRawFieldData(TField *AField, const QByteArray &ABytes, bool ANotNull)
{
    CheckEditState();
    if (TDLRecData *row = GetActiveRecData()) {
        row->SetRawData(AField, ABytes);
        row->SetHasData(AField, ANotNull);
        row->SetModified(AField, true);
    }
    // Sent whether or not a row is being appended, unlike the event in SetFieldData.
    DataEvent(TDataEvent::deFieldChange, AField);
}

// Works like GetRawFieldData but takes the bytes in the row's native form: the result, not the
// array, says whether there is a value.
bool TDLDataSet::GetNativeFieldData(TField *AField, QByteArray &ABytes)
{
    TDLRecData *row = GetActiveRecData();
    if (!row) {
        ABytes.clear();
        return false;
    }
    ABytes = row->GetNativeData(AField);
    return row->GetHasData(AField);
}

void TDLDataSet::SetNativeFieldData(TField *AField, const QByteArray &ABytes, bool ANotNull)
{
    CheckEditState();
    if (TDLRecData *row = GetActiveRecData()) {
        row->SetNativeData(AField, ABytes);
        row->SetHasData(AField, ANotNull);
    }
    DataEvent(TDataEvent::deFieldChange, AField);
}

bool TDLDataSet::HasFullData(TField *AField)
{
    // A null value is whole: there is nothing to fetch (a never written field has no full-data bit).
    TDLRecData *row = GetActiveRecData();
    return row && (!row->GetHasData(AField) || row->GetFullData(AField));
}

void TDLDataSet::ReadWholeValue(TField *AField)
{
    // Without a row there is nothing to complete (a null value is whole).
    if (FPreviewReads > 0 || !GetActiveRecData() || HasFullData(AField)) {
        // While FPreviewReads is above 0 a value read in part is accepted as it is, and nothing
        // more is requested.
        return;
    }
    // A value read in part would be edited, copied or shown as if it were whole.
    if (!RequestFullData(AField)) {
        throw ECustomException(QStringLiteral("Could not load data for field [%1]").arg(AField->FieldName()));
    }
}

void TDLDataSet::DiscardData(TField *AField)
{
    if (TDLRecData *row = GetActiveRecData()) {
        row->DiscardData(AField);
    }
}

// Affects the active row only, since each field goes through the overload above.
void TDLDataSet::DiscardData(const QList<TFieldType> &ATypes)
{
    for (int i = 0; i < Fields().Count(); ++i) {
        if (ATypes.contains(Fields().Field(i)->DataType())) {
            DiscardData(Fields().Field(i));
        }
    }
}

// Rebuilds the field definitions from the visible fields of the list, creating neither fields nor
// rows. The list must come from another dataset, because this one's own fields are destroyed
// before the list is read.
void TDLDataSet::AssignFields(const QList<TField *> &AFields)
{
    Close();
    DestroyFields();
    FieldDefs().Clear();
    for (TField *field : AFields) {
        if (!field->Visible()) {
            continue;
        }
        // A type this dataset does not support is replaced by the one it maps to, and the test for
        // a size then looks at the replaced type.
        const TFieldType type = DataTypeToSupportedDataType(field->DataType());
        const bool sized = type == TFieldType::ftString || type == TFieldType::ftWideString ||
                           type == TFieldType::ftGuid || type == TFieldType::ftWideMemo;
        // Types without a declared length get size 0, whatever the source field reports.
        FieldDefs().Add(field->FieldName(), type, sized ? field->Size() : 0, false);
    }
}

// ---------------------------------------------------------------------------
// Search

int TDLDataSet::LocateRecord(const QString &AKeyFields, const TVariantDynArray &AKeyValues, TLocateOptions AOptions,
                             int AMaxRows)
{
    std::vector<TField *> fields;
    GetFieldList(fields, AKeyFields);
    return LocateFields(fields, AKeyValues, AOptions, AMaxRows);
}

// Returns the position of the first match among all rows, filtered out ones included in the count,
// or -1. The keys are prepared once, then the current row is tried, then the rows from the first
// one on. The cursor is not moved to the match; that is left to the caller.
int TDLDataSet::LocateFields(const std::vector<TField *> &AFields, const TVariantDynArray &AKeyValues,
                             TLocateOptions AOptions, int AMaxRows)
{
    const std::vector<TField *> &fields = AFields;
    // A number of values that differs from the number of fields is no error, just no match.
    if (qsizetype(fields.size()) != AKeyValues.size() || !FRecs) {
        return -1;
    }
    std::vector<TKey> keys;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        TKey key{fields[i], AKeyValues[qsizetype(i)], IsTextFieldType(fields[i]->DataType())};
        if (key.Text && !key.Value.IsNoValue()) {
            QString text = key.Value.AsString();
            if (AOptions & int(TLocateOption::loCaseInsensitive)) {
                text = text.toUpper();
            }
            // The key of a text field always becomes text, so a number given for such a field is
            // compared by its digits.
            key.Value = Variant(TrimRight(text));
        }
        if (key.Value.Type() == TVarType::vtInt32) {
            // The field's value is converted to the key's kind, so an Int32 key would force a
            // 64-bit value into 32 bits. Widened, the key 5 is compared with a stored 4294967301
            // at full width and does not match it.
            key.Value = Variant(static_cast<long long>(key.Value.AsInteger()));
        }
        keys.push_back(key);
    }
    const auto matches = [&](TDLRecData *ARow) {
        // FieldMatches reads through the fields, so the tested row has to stand in as the active
        // one while the keys are compared.
        TProbeScope probe(*this, ARow);
        for (const TKey &key : keys) {
            // All keys must match, and the first that does not ends the test. With no keys at all
            // any row matches.
            if (!FieldMatches(key, AOptions)) {
                return false;
            }
        }
        return true;
    };

    // The current row first (unless the dataset stands past its end), then from the first row.
    if (HasActiveRecord() && !Eof()) {
        UpdateCursorPos();
        TDLRecData *current = FCurRec >= 0 ? FRecs->GetItems(FCurRec) : nullptr;
        if (current && matches(current)) {
            // The current row is returned without a filter test and does not count towards
            // AMaxRows.
            return FCurRec;
        }
    }
    int tested = 0;
    // While the row count is not known, the loop runs until the store has no row at the position;
    // the count is asked again on each pass.
    for (int position = 0; !ValidRecordCount() || position < UnfilteredCount(); ++position) {
        TDLRecData *row = FRecs->GetItems(position);
        if (!row) {
            break;
        }
        if (!FilterRecord(row)) {
            // Rows the filter rejects do not use up AMaxRows, which counts only rows compared with
            // the keys.
            continue;
        }
        // The limit is tested before the row is compared: with AMaxRows 2 the third passing row
        // ends the search. A limit of 0 means none.
        if (AMaxRows > 0 && tested >= AMaxRows) {
            break;
        }
        ++tested;
        if (matches(row)) {
            return position;
        }
    }
    return -1;
}

bool TDLDataSet::Locate(const QString &AKeyFields, const Variant &AKeyValues, TLocateOptions AOptions)
{
    // The 0 searches without a row limit.
    return LocateWithin(AKeyFields, AKeyValues, 0, AOptions);
}

// Moves the cursor only when a row is found; after a miss it is not sent to another row.
bool TDLDataSet::LocateWithin(const QString &AKeyFields, const Variant &AKeyValues, int AMaxRows,
                              TLocateOptions AOptions)
{
    CheckBrowseMode();
    TDisabledControlsScope controls(*this);
    const int position = LocateRecord(AKeyFields, VariantToArray(AKeyValues), AOptions, AMaxRows);
    if (position >= 0) {
        MoveToPosition(position);
    }
    return position >= 0;
}

// Finds the row and reads it through a probe, without moving to it. One result field gives its
// plain value, several give a list in the order of AResultFields. Null comes back for a miss, and
// also for a single field that is null in the row found.
Variant TDLDataSet::Lookup(const QString &AKeyFields, const Variant &AKeyValues, const QString &AResultFields)
{
    CheckBrowseMode();
    std::vector<TField *> resultFields;
    GetFieldList(resultFields, AResultFields);
    // No options are passed, so texts must match in full and with the same case, apart from
    // trailing spaces.
    const int position = LocateRecord(AKeyFields, VariantToArray(AKeyValues), 0, 0);
    if (position < 0 || resultFields.empty()) {
        return Variant::Null();
    }
    TProbeScope probe(*this, FRecs->GetItems(position));
    if (resultFields.size() == 1) {
        return resultFields.front()->AsVariant();
    }
    QList<Variant> values;
    for (TField *field : resultFields) {
        values.append(field->AsVariant());
    }
    return Variant(values);
}

bool TDLDataSet::LocatePostedKey()
{
    if (FKeyFieldNames.isEmpty() || FPostedKeyValues.isEmpty()) {
        return false;
    }
    // The search is limited to PostedRowSearchRows rows, so false can also mean that the row lies
    // further on.
    const int position = LocateRecord(FKeyFieldNames, FPostedKeyValues, 0, PostedRowSearchRows);
    // When the cursor is already on the row there is no move, but the result is still true.
    if (position >= 0 && position != FCurRec) {
        MoveToPosition(position);
    }
    return position >= 0;
}

// Brings the cursor back in two steps: first by record number, if asked for, then by key. The
// number gives a starting place that is kept when the key finds nothing.
void TDLDataSet::RestoreCursor(const QString &AKeyFields, const TVariantDynArray &AKeyValues, bool AUseRecNo,
                               int ARecNo)
{
    if (AUseRecNo && ARecNo > 1 && PrepareForRecNo(ARecNo)) {
        // LocateFields tries the current row first, so when the number leads to the right row the
        // key search ends there at once.
        SetRecNo(ARecNo);
        UpdateCursorPos();
    }
    std::vector<TField *> fields;
    TVariantDynArray values;
    int position = 1;
    // NextIdentifierInList moves position on through the list, which starts at 1. A name whose
    // field is gone is skipped together with its value, so the pairs stay aligned: for "Id;Name"
    // without a Name field, the search uses the Id value alone.
    for (qsizetype i = 0; position <= AKeyFields.size() && i < AKeyValues.size(); ++i) {
        if (TField *field = FindField(NextIdentifierInList(AKeyFields, position, QLatin1Char(';')))) {
            fields.push_back(field);
            values.append(AKeyValues[i]);
        }
    }
    // An empty key matches any row, so searching with it could move the cursor for no reason.
    if (fields.empty()) {
        return;
    }
    try {
        const int found = LocateFields(fields, values, 0, PostedRowSearchRows);
        if (found >= 0) {
            MoveToPosition(found);
        }
    } catch (const EDatabaseError &) {
        // The row is gone or its key changed: the position stays where the number put it.
    }
}

// ---------------------------------------------------------------------------
// Copying

void TDLDataSet::CopyRecord(TDataSet *ASource)
{
    if (!ASource->Active()) {
        throw ECustomException(QStringLiteral("Source dataset closed"));
    }
    // Fields are matched by name, and a source field with no counterpart here is skipped, so the
    // target's other fields keep what Append gave them.
    Append();
    // A row copied in part must not stay pending: closing the dataset would post it.
    try {
        auto *source = qobject_cast<TDLDataSet *>(ASource);
        // A source of another dataset class has no row of this kind, and its values are then
        // copied as Variants.
        TDLRecData *sourceRow = source ? source->GetActiveRecData() : nullptr;
        TDLRecData *targetRow = GetActiveRecData();
        for (int i = 0; i < ASource->Fields().Count(); ++i) {
            TField *sourceField = ASource->Fields().Field(i);
            TField *field = FindField(sourceField->FieldName());
            if (!field) {
                continue;
            }
            // Bytes move unconverted only between fields of one type: the same bytes
            // mean something else in a field of another type.
            if (source && sourceRow && targetRow && field->DataType() == sourceField->DataType()) {
                // A value loaded only in part must be completed first, or the piece would be
                // stored here as the whole value.
                if (!source->RequestFullData(sourceField)) {
                    throw ECustomException(
                        QStringLiteral("Could not load data for field [%1]").arg(sourceField->FieldName()));
                }
                targetRow->CopyFieldFlags(sourceRow, field, sourceField);
                // The copy above writes to the row directly, past the field, so the change is
                // announced here.
                DataEvent(TDataEvent::deFieldChange, field);
                continue;
            }
            if (source && !source->RequestFullData(sourceField)) {
                throw ECustomException(
                    QStringLiteral("Could not load data for field [%1]").arg(sourceField->FieldName()));
            }
            // Fields of different types, or a source of another class, go through a Variant, which
            // converts the value; a failed conversion ends in the catch below.
            field->SetAsVariant(sourceField->AsVariant());
        }
        Post();
    } catch (...) {
        // Drops the appended row and passes the error on; a failure of Post comes here as well.
        Cancel();
        throw;
    }
}

void TDLDataSet::CopyRecs(TDataSet *ASource, const TCopyProgressEvent &AOnProgress)
{
    if (!ASource->Active()) {
        throw ECustomException(QStringLiteral("Source dataset closed"));
    }
    {
        // The scopes live in a block of their own so that they end before the First() below. They
        // end in reverse order: the source goes back to its row, then its controls are released,
        // then the bulk copy ends.
        TBulkCopyScope bulkCopy(*this);
        Open();
        TDisabledControlsScope sourceControls(*ASource);
        // Set up before First() moves the source, as it remembers the row the source stands on
        // now.
        TSourceRowScope sourceRow(*ASource);
        std::int64_t count = 0;
        ASource->First();
        while (!ASource->Eof()) {
            CopyRecord(ASource);
            ++count;
            // The progress event comes after every 500th row: 1200 rows raise it at 500 and 1000,
            // and fewer than 500 not at all.
            if (count % 500 == 0 && AOnProgress) {
                bool cancel = false;
                AOnProgress(this, cancel, count);
                if (cancel) {
                    // Stopping keeps the rows copied so far, as each was posted on its own.
                    break;
                }
            }
            ASource->Next();
        }
    }
    if (Active()) {
        First();
    }
}

// ---------------------------------------------------------------------------
// Value hooks

QString TDLDataSet::GetGUIDFieldAsString(TField *AField, bool AQuote)
{
    const QString text = AField->AsString();
    return AQuote ? Literals::QuoteTextLiteral(text) : text;
}

// Takes on no field: it empties the output, so that nothing from an earlier call remains in it,
// and returns false. The hooks below that have an output do the same, with an empty text, an empty
// array or a Null.
bool TDLDataSet::SuspiciousValueAsText(TField *AField, QString &AText)
{
    (void)AField;
    AText.clear();
    return false;
}

bool TDLDataSet::SuspiciousValueAsSQL(TField *AField, QString &ALiteral)
{
    (void)AField;
    ALiteral.clear();
    return false;
}

bool TDLDataSet::SuspiciousValueAsVariant(TField *AField, Variant &AValue)
{
    (void)AField;
    AValue = Variant::Null();
    return false;
}

bool TDLDataSet::SuspiciousValueAsBytes(TField *AField, QByteArray &ABytes)
{
    (void)AField;
    ABytes.clear();
    return false;
}

bool TDLDataSet::RenderFromStorageClass(TField *AField)
{
    (void)AField;
    return false;
}

bool TDLDataSet::StoredValue(TField *AField, Variant &AValue)
{
    (void)AField;
    AValue = Variant::Null();
    return false;
}

bool TDLDataSet::StoredOldValue(TField *AField, Variant &AValue)
{
    (void)AField;
    AValue = Variant::Null();
    return false;
}

// Stores nothing and says so with false.
bool TDLDataSet::SetStoredValue(TField *AField, const Variant &AValue)
{
    (void)AField;
    (void)AValue;
    return false;
}
