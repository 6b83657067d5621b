// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL dataset's values as SQLite stores them: reading and writing stored
// values, telling values whose kind does not fit the declared type, rendering
// them as text, SQL literal, variant or bytes, the filter language's LIKE asked
// of SQLite, and the field types the connection cannot store.
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include "sqlite/Korrin.SQLite3.DataSetData.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteFieldDefs.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Bytes.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.Literals.h"
#include "dataset/Korrin.Data.StorageSettings.h"

#include "system/Guid.h"
#include "system/NumberFormat.h"
#include "system/Utf8Bytes.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

// GetActualDisplayValue asks this before NumberDisplayText, which reads everything that is not a
// double through AsInt64 or AsDouble; another kind of value must not get that far.
bool IsNumberVariant(const Variant &AValue)
{
    return AValue.Type() == TVarType::vtInt64 || AValue.Type() == TVarType::vtInt32 ||
           AValue.Type() == TVarType::vtDouble;
}

// An Int64 a double cannot hold exactly keeps its integer text.
bool ExactAsDouble(const Variant &AValue)
{
    if (AValue.Type() != TVarType::vtInt64) {
        return true;
    }
    const std::int64_t value = AValue.AsInt64();
    const double converted = double(value);
    // The range is tested before the cast back, since casting a double outside the Int64 range is
    // undefined. 9223372036854775807 becomes 9223372036854775808.0 and fails the upper bound;
    // 9007199254740993 becomes 9007199254740992.0, passes the range and fails the comparison.
    return converted >= -9223372036854775808.0 && converted < 9223372036854775808.0 && std::int64_t(converted) == value;
}

// The display text of a number in its field's own form: a date or time, a currency
// with its scale, a float with its precision or format; none where the number
// shows as it is stored (or its form fails on it).
std::optional<QString> NumberDisplayText(TField *AField, const Variant &AValue)
{
    const TFieldType type = AField->DataType();
    try {
        if (type == TFieldType::ftDate || type == TFieldType::ftTime || type == TFieldType::ftDateTime) {
            // What the number means as a time comes from the storage settings, not from the field,
            // so a change of that setting changes the text of the same stored number.
            const TNumTimeType form = SQLiteStorageSettings()->NumTimeType;
            const TDateTime when = AValue.Type() == TVarType::vtDouble ? NumericToDateTime(form, AValue.AsDouble())
                                                                       : Int64ToDateTime(form, AValue.AsInt64());
            return type == TFieldType::ftDate   ? FormatISODate(when)
                   : type == TFieldType::ftTime ? FormatISOTime(when)
                                                : FormatISODateTime(when);
        }
        if (type == TFieldType::ftCurrency) {
            // With no text from here the caller falls back to the variant's own text, which keeps
            // every digit of a large integer.
            if (!ExactAsDouble(AValue)) {
                return std::nullopt;
            }
            const auto *currency = qobject_cast<TDLCurrencyField *>(AField);
            // A scale of 0 is a real scale and is kept; only a negative one, or a field that is no
            // TDLCurrencyField, gives 2. A precision of 0 does count as unset and becomes 15
            // below.
            const int scale = currency && currency->Scale() >= 0 ? currency->Scale() : 2;
            const int precision = static_cast<TFloatField *>(AField)->Precision();
            return NumberFormat::FloatToStrF(AValue.AsDouble(), TFloatFormat::ffFixed, precision > 0 ? precision : 15,
                                             scale, TFormatSettings::FromLocale(QLocale()));
        }
        const auto *floatField = qobject_cast<TFloatField *>(AField);
        // This comes before the display format is looked at, so a float field without a positive
        // precision shows its number as stored even when it has a format.
        if (!floatField || floatField->Precision() <= 0) {
            return std::nullopt;
        }
        // An Int64 in a float field takes a display format if there is one, but is not put through
        // the general float form, which could round it to the field's precision.
        const bool intWithoutFormat = AValue.Type() == TVarType::vtInt64 && floatField->DisplayFormat().isEmpty();
        if (!ExactAsDouble(AValue) || intWithoutFormat) {
            return std::nullopt;
        }
        return floatField->DisplayFormat().isEmpty()
                   ? NumberFormat::FloatToStrF(AValue.AsDouble(), TFloatFormat::ffGeneral, floatField->Precision(), 0)
                   : NumberFormat::FormatFloat(floatField->DisplayFormat(), AValue.AsDouble());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

// Null both when there is no active record and when the record is of another class; callers have
// to test for it.
TDLSQLiteRecData *TDLSQLDataSet::ActiveSQLiteRow()
{
    return dynamic_cast<TDLSQLiteRecData *>(GetActiveRecData());
}

bool TDLSQLDataSet::GetFieldData(TField *AField, TValueBuffer &ABuffer)
{
    TDLRecData *row = GetActiveRecData();
    return row && row->GetField(AField, ABuffer);
}

void TDLSQLDataSet::SetFieldData(TField *AField, const TValueBuffer *ABuffer)
{
    // The state is checked before the row is touched, so a refused edit leaves the value as it was
    // and sends no change event.
    CheckEditState();
    if (TDLRecData *row = GetActiveRecData()) {
        row->SetField(AField, ABuffer);
    }
    DataEvent(TDataEvent::deFieldChange, AField);
}

Variant TDLSQLDataSet::GetActualValue(TField *AField)
{
    // A value left out of the row is asked for first; read the other way round, the row could give
    // only part of it.
    ReadWholeValue(AField);
    if (TDLSQLiteRecData *row = ActiveSQLiteRow()) {
        return row->GetActualValue(AField);
    }
    return AField->AsVariant();
}

Variant TDLSQLDataSet::GetActualOldValue(TField *AField)
{
    // A row probed or under a filter test is a stored row: its values are the old ones.
    if (!ReadsCurrentRecord()) {
        const TDLSQLiteRecData *row = ActiveSQLiteRow();
        return row ? row->GetActualValue(AField) : Variant::Null();
    }
    // A row being inserted has no old values, and a position outside the store has no row to read
    // them from.
    if (!RecordStore() || State() == TDataSetState::dsInsert || CurRec() < 0 || CurRec() >= UnfilteredCount()) {
        return Variant::Null();
    }
    TDLRecData *stored = RecordStore()->GetItems(CurRec());
    if (!stored) {
        return Variant::Null();
    }
    // The old value is read from a private copy of the stored row, freed on return. Unlike
    // GetActualValue, this does not ask for a value left out of the row to be loaded.
    const std::unique_ptr<TDLRecData> fresh = NewRecData();
    fresh->Assign(stored);
    const auto *row = dynamic_cast<TDLSQLiteRecData *>(fresh.get());
    return row ? row->GetActualValue(AField) : Variant::Null();
}

// The result tells whether there was a row at all: true with a null value is a stored null, false
// with a null value means nothing was read.
bool TDLSQLDataSet::StoredValue(TField *AField, Variant &AValue)
{
    ReadWholeValue(AField);
    TDLSQLiteRecData *row = ActiveSQLiteRow();
    AValue = row ? row->GetActualValue(AField) : Variant::Null();
    return row != nullptr;
}

bool TDLSQLDataSet::StoredOldValue(TField *AField, Variant &AValue)
{
    // These conditions mirror the ones in GetActualOldValue, which answers null both for a missing
    // row and for a stored null. Change the two together, or callers can no longer tell these
    // cases apart.
    const bool stored = !ReadsCurrentRecord() ? ActiveSQLiteRow() != nullptr
                                              : State() != TDataSetState::dsInsert && RecordStore() && CurRec() >= 0 &&
                                                    CurRec() < UnfilteredCount() && ActiveSQLiteRow();
    AValue = stored ? GetActualOldValue(AField) : Variant::Null();
    return stored;
}

bool TDLSQLDataSet::SetStoredValue(TField *AField, const Variant &AValue)
{
    // Without a SQLite row the answer is false before the edit state is checked and before any
    // event is sent, so the caller can take another way to write.
    TDLSQLiteRecData *row = ActiveSQLiteRow();
    if (!row) {
        return false;
    }
    CheckEditState();
    row->StoreValue(AField, AValue);
    DataEvent(TDataEvent::deFieldChange, AField);
    return true;
}

QString TDLSQLDataSet::GetActualDisplayValue(TField *AField)
{
    const Variant value = GetActualValue(AField);
    if (value.IsNoValue() || value.Type() == TVarType::vtArray) {
        return QString();
    }
    // A number its field shows in a form of its own is formatted once, in that form.
    if (IsNumberVariant(value)) {
        if (std::optional<QString> shown = NumberDisplayText(AField, value)) {
            return *std::move(shown);
        }
    }
    QString text;
    // A value that has no text form shows as empty text; the exception does not reach whoever
    // paints or exports the field.
    try {
        text = value.AsString();
    } catch (const std::exception &) {
        return QString();
    }
    try {
        // Only a blob of exactly 16 bytes is shown as a GUID. A GUID stored as text, or a blob of
        // another length, keeps the text made above.
        if (AField->DataType() == TFieldType::ftGuid && value.Type() == TVarType::vtBytes &&
            value.AsBytes().size() == 16) {
            text = Guid::GuidToString(BytesToGUID(value.AsBytes()));
        }
    } catch (const std::exception &) {
        // The text so far stands.
    }
    return text;
}

bool TDLSQLDataSet::TryGetFieldAsStoredText(TField *AField, QString &AText)
{
    if (AField) {
        ReadWholeValue(AField);
    }
    TDLSQLiteRecData *row = AField ? ActiveSQLiteRow() : nullptr;
    // False for no field, no row or a blob, and AText is then left alone. A stored null gives true
    // with empty text, so the text alone does not tell null from an empty string.
    if (!row || row->GetStorageClass(AField) == SQLiteStorageClass::scBlob) {
        return false;
    }
    const Variant value = row->GetActualValue(AField);
    // A REAL as the shortest text that reads back to it, never rounded to fewer digits.
    AText = value.IsNoValue()                    ? QString()
            : value.Type() == TVarType::vtDouble ? NumberFormat::ExactFloatText(value.AsDouble())
                                                 : value.AsString();
    return true;
}

int TDLSQLDataSet::FieldStorageClass(TField *AField)
{
    const TDLSQLiteRecData *row = AField ? ActiveSQLiteRow() : nullptr;
    // No field and no row also answer scNull, so this class does not prove that a null is stored.
    return row ? row->GetStorageClass(AField) : SQLiteStorageClass::scNull;
}

bool TDLSQLDataSet::TryGetFieldStoredBytes(TField *AField, QByteArray &ABytes, int &AStorageClass)
{
    TDLSQLiteRecData *row = AField ? ActiveSQLiteRow() : nullptr;
    if (!row) {
        return false;
    }
    // A value left out of the row is read from its table as it is stored, once, and
    // the row stays as it was: a large text takes no wide copy of itself.
    if (FDatabase && !HasFullData(AField) && ReadsStoredRow(AField) &&
        FDatabase->ReadStoredBytes(this, AField, ABytes, AStorageClass)) {
        return true;
    }
    // Reached when the value is already whole, cannot be found by its stored key, or the direct
    // read failed. From here on the value is completed in the row itself.
    ReadWholeValue(AField);
    row = ActiveSQLiteRow();
    AStorageClass = row->GetStorageClass(AField);
    const Variant value = row->GetActualValue(AField);
    switch (AStorageClass) {
    // Numbers are given as the bytes of their text, not in binary: the integer 42 becomes the two
    // bytes "42". Text is encoded as UTF-8, and a blob is passed on unchanged.
    case SQLiteStorageClass::scText:
        ABytes = Utf8Bytes::Encode(value.AsString());
        break;
    case SQLiteStorageClass::scBlob:
        ABytes = row->GetRawData(AField);
        break;
    case SQLiteStorageClass::scFloat:
        ABytes = NumberFormat::ExactFloatText(value.AsDouble()).toLatin1();
        break;
    case SQLiteStorageClass::scInteger:
        ABytes = QByteArray::number(value.AsInt64());
        break;
    // A null succeeds with empty bytes, as empty text and an empty blob do; AStorageClass is what
    // tells them apart.
    default:
        ABytes.clear();
        break;
    }
    return true;
}

void TDLSQLDataSet::SetFieldAsStoredText(TField *AField, const QString &AValue)
{
    TDLSQLiteRecData *row = ActiveSQLiteRow();
    if (!row) {
        AField->SetAsString(AValue);
        return;
    }
    CheckEditState();
    // The class is set to text whatever type the column declares, so "12" written here into an
    // integer column is held in the row as text.
    row->SetStorageClass(AField, SQLiteStorageClass::scText);
    row->SetRawData(AField, TextToBytesRaw(AValue));
    row->SetHasData(AField, true);
    // Marked whole, so that RequestFullData returns at once instead of loading the table's old
    // value over the new text.
    row->SetFullData(AField, true);
    // ReadsStoredRow relies on this mark: during an edit, a modified value is no longer looked up
    // in the table.
    row->SetModified(AField, true);
    DataEvent(TDataEvent::deFieldChange, AField);
}

QString TDLSQLDataSet::GetDeclaredType(TField *AField) const
{
    if (!AField) {
        return QString();
    }
    const QString &name = AField->FieldName();
    for (const TDeclaredType &known : FDeclaredTypes) {
        // Both the field and its name must match, so a field that was renamed is looked up again
        // and does not get the type of its former column.
        if (known.Field == AField && known.Name == name) {
            return known.Type;
        }
    }
    const auto *def = dynamic_cast<const TSQLiteFieldDef *>(FieldDefs().Find(name));
    const QString type = def ? def->FullSQLType() : QString();
    // A field without a definition is remembered too, with an empty type, so the search in the
    // definitions is not repeated for it.
    FDeclaredTypes.push_back({AField, name, type});
    return type;
}

bool TDLSQLDataSet::IsSuspiciousValue(TField *AField)
{
    TDLSQLiteRecData *row = ActiveSQLiteRow();
    // Without a declared type there is nothing for the value to disagree with, so it is never
    // suspicious; RenderFromStorageClass treats that case by itself.
    return row && !GetDeclaredType(AField).isEmpty() && row->IsSuspicious(AField);
}

bool TDLSQLDataSet::HasWholeValue(TField *AField)
{
    if (HasFullData(AField)) {
        return true;
    }
    // A partial value is loaded only when the origin's key fields are known. This can therefore
    // change the row, not just test it.
    return !OriginKeyFieldNames().isEmpty() && RequestFullData(AField);
}

bool TDLSQLDataSet::RenderFromStorageClass(TField *AField)
{
    TDLSQLiteRecData *row = ActiveSQLiteRow();
    if (!row) {
        return false;
    }
    // The stored class decides the rendering in two cases: the value does not fit its declared
    // type, or no type is declared and the value is an integer, a float or a blob. Text and null
    // without a declared type stay with the field's ordinary rendering.
    bool byClass = IsSuspiciousValue(AField);
    if (!byClass && GetDeclaredType(AField).isEmpty()) {
        const int storageClass = row->GetStorageClass(AField);
        byClass = storageClass == SQLiteStorageClass::scInteger || storageClass == SQLiteStorageClass::scFloat ||
                  storageClass == SQLiteStorageClass::scBlob;
    }
    // The whole value is asked for last, so nothing is loaded for a value the field renders
    // itself. A value that stays partial is refused, and no truncated text or literal is made from
    // it.
    return byClass && HasWholeValue(AField);
}

bool TDLSQLDataSet::SuspiciousValueAsText(TField *AField, QString &AText)
{
    if (!RenderFromStorageClass(AField)) {
        return false;
    }
    AText = GetActualDisplayValue(AField);
    return true;
}

bool TDLSQLDataSet::SuspiciousValueAsSQL(TField *AField, QString &ALiteral)
{
    if (!RenderFromStorageClass(AField)) {
        return false;
    }
    TDLSQLiteRecData *row = ActiveSQLiteRow();
    const Variant value = row->GetActualValue(AField);
    // The literal follows the stored class, not the declared type: an integer 12 is written bare,
    // a text 12 as a quoted literal.
    switch (row->GetStorageClass(AField)) {
    case SQLiteStorageClass::scInteger:
        ALiteral = QString::number(value.AsInt64());
        return true;
    case SQLiteStorageClass::scFloat:
        // SQL has no literal for NaN, so it is written as null.
        ALiteral = std::isnan(value.AsDouble()) ? QStringLiteral("null") : FloatToJsonText(value.AsDouble());
        return true;
    case SQLiteStorageClass::scText:
        ALiteral = Literals::QuoteTextLiteral(value.AsString());
        return true;
    case SQLiteStorageClass::scBlob:
        ALiteral = BytesToBlobLiteral(value.AsBytes());
        return true;
    default:
        return false;
    }
}

bool TDLSQLDataSet::SuspiciousValueAsVariant(TField *AField, Variant &AValue)
{
    AValue = Variant::Null();
    if (!RenderFromStorageClass(AField)) {
        return false;
    }
    // The row needs no test here, since RenderFromStorageClass is true only when there is one.
    AValue = ActiveSQLiteRow()->GetActualValue(AField);
    return true;
}

bool TDLSQLDataSet::SuspiciousValueAsBytes(TField *AField, QByteArray &ABytes)
{
    TDLSQLiteRecData *row = ActiveSQLiteRow();
    // The class is tested before RenderFromStorageClass, which may load the value, so a value that
    // is no blob costs no read.
    if (!row || row->GetStorageClass(AField) != SQLiteStorageClass::scBlob || !RenderFromStorageClass(AField)) {
        return false;
    }
    ABytes = row->GetRawData(AField);
    return true;
}

QString TDLSQLDataSet::GetGUIDFieldAsString(TField *AField, bool AQuote)
{
    TDLSQLiteRecData *row = AField->DataType() == TFieldType::ftGuid ? ActiveSQLiteRow() : nullptr;
    // Text is returned as it is stored, not brought into a standard GUID form, so a comparison
    // with it still matches the column. A 16-byte blob becomes a literal whatever AQuote says;
    // everything else is left to the base class.
    if (row && row->GetHasData(AField)) {
        const int storageClass = row->GetStorageClass(AField);
        if (storageClass == SQLiteStorageClass::scText) {
            const QString text = row->GetActualValue(AField).AsString();
            return AQuote ? Literals::QuoteTextLiteral(text) : text;
        }
        if (storageClass == SQLiteStorageClass::scBlob && row->GetRawData(AField).size() == 16) {
            return GuidToLiteral(BytesToGUID(row->GetRawData(AField)));
        }
    }
    return TDLDataSet::GetGUIDFieldAsString(AField, AQuote);
}

bool TDLSQLDataSet::ReadsStoredRow(TField *AField)
{
    // Found by the row's stored key: while browsing or reading old values, or while
    // editing a value not changed yet (the edit keeps the key's old values).
    const TDLRecData *row = GetActiveRecData();
    // Other states, inserting among them, answer no. The row is needed only for the edit case,
    // where the modified mark decides.
    return State() == TDataSetState::dsBrowse || State() == TDataSetState::dsOldValue ||
           (State() == TDataSetState::dsEdit && row && !row->GetModified(AField));
}

bool TDLSQLDataSet::RequestFullData(TField *AField)
{
    if (HasFullData(AField)) {
        return true;
    }
    if (FDatabase && ReadsStoredRow(AField)) {
        FDatabase->LoadField(this, AField);
    }
    // Whether the load worked is read from the row's state afterwards, so a field that could not
    // be loaded answers false.
    return HasFullData(AField);
}

TFieldType TDLSQLDataSet::DataTypeToSupportedDataType(TFieldType AType) const
{
    const TFieldType type = TDLDataSet::DataTypeToSupportedDataType(AType);
    // The base class maps the type first, and the connection judges the result. An unsupported
    // ftWideMemo becomes ftString, while any other unsupported type becomes ftUnknown. Without a
    // connection the base answer stands.
    if (!FDatabase || FDatabase->SupportsDataType(type)) {
        return type;
    }
    return type == TFieldType::ftWideString || type == TFieldType::ftWideMemo ? TFieldType::ftString
                                                                              : TFieldType::ftUnknown;
}

// ---------------------------------------------------------------------------
// LIKE through SQLite, so that dataset filters and SQL agree

void TDLSQLDataSet::CustomLike(const Variant &AValue, const Variant &APattern, bool &AResult)
{
    // No match is the answer whenever SQLite cannot be asked: no connection, no loaded driver, or
    // a statement that fails to prepare or step.
    AResult = false;
    TSQLite3Driver *driver = FDatabase ? FDatabase->SQLite3Driver() : nullptr;
    if (!driver || !driver->DriverLoaded() || !FDatabase->Handle()) {
        return;
    }
    // The statement is kept between calls, as a filter asks once for each row tested. It belongs
    // to one handle of one driver, so after a reconnect it has to go before a new one is prepared.
    if (FLikeStmt && (FLikeStmtDB != FDatabase->Handle() || FLikeStmtDriver != driver)) {
        FinalizeLikeStatement();
    }
    if (!FLikeStmt) {
        static const QString sql = QStringLiteral("select ?1 like ?2");
        sqlite3_stmt *stmt = nullptr;
        if (driver->sqlite3_prepare16_v2(FDatabase->Handle(), sql.utf16(), -1, &stmt, nullptr) != SQLITE_OK) {
            if (stmt) {
                driver->sqlite3_finalize(stmt);
            }
            return;
        }
        FLikeStmt = stmt;
        FLikeStmtDB = FDatabase->Handle();
        FLikeStmtDriver = driver;
    }
    // Nulls are bound as empty text, unlike in SQL, where a null on either side makes LIKE null:
    // here a null value matches the pattern "%".
    const QString value = AValue.IsNoValue() ? QString() : AValue.AsString();
    const QString pattern = APattern.IsNoValue() ? QString() : APattern.AsString();
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the statement, which outlives this call,
    // holds no pointer into these local strings.
    driver->sqlite3_bind_text16(FLikeStmt, 1, value.utf16(), -1, SQLITE_TRANSIENT);
    driver->sqlite3_bind_text16(FLikeStmt, 2, pattern.utf16(), -1, SQLITE_TRANSIENT);
    AResult = driver->sqlite3_step(FLikeStmt) == SQLITE_ROW &&
              driver->sqlite3_column_type(FLikeStmt, 0) == SQLITE_INTEGER &&
              driver->sqlite3_column_int64(FLikeStmt, 0) == 1;
    // Without the reset the next call's binds would be refused, because SQLite does not bind to a
    // statement that has been stepped and not reset.
    driver->sqlite3_reset(FLikeStmt);
}

// A statement of a handle that was closed since is finalized only when the
// library keeps such a handle until its statements go (sqlite3_close_v2, which
// the connection closes with); otherwise it is forgotten, as the handle is gone.
void TDLSQLDataSet::FinalizeLikeStatement()
{
    // With the driver unloaded its functions cannot be called, so the statement is only forgotten.
    if (FLikeStmt && FLikeStmtDriver && FLikeStmtDriver->DriverLoaded()) {
        const bool sameHandle = FDatabase && FDatabase->Handle() == FLikeStmtDB;
        if (sameHandle || FLikeStmtDriver->sqlite3_close_v2) {
            FLikeStmtDriver->sqlite3_finalize(FLikeStmt);
        }
    }
    // Cleared in every case, also when nothing was finalized, so that the next CustomLike prepares
    // a new statement.
    FLikeStmt = nullptr;
    FLikeStmtDB = nullptr;
    FLikeStmtDriver = nullptr;
}
