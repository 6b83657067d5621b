// SPDX-License-Identifier: GPL-3.0-or-later
// TDLSQLiteRecData, the row buffer of every dataset opened on a SQLite
// connection: the generic buffer plus the storage class SQLite gave each value.
// SQLite types values per row, so a row keeps the bytes as SQLite returned them
// and converts to the field's type only when a field reads them; the connection's
// row loader fills it, the SQL datasets and the row statements read it.
#pragma once

#include "dataset/Korrin.Data.RecData.h"
#include "dataset/Variant.h"

#include <QStringConverter>

#include <optional>

// SQLite's own storage-class codes (sqlite3_column_type).
namespace SQLiteStorageClass {
inline constexpr int scInteger = 1;
inline constexpr int scFloat = 2;
inline constexpr int scText = 3;
inline constexpr int scBlob = 4;
inline constexpr int scNull = 5;
} // namespace SQLiteStorageClass

// The class a value written through a field of AType is stored as, when no
// storage setting decides otherwise.
int StorageClassForFieldType(TFieldType AType);

// Raw bytes by storage class: integer the 8-byte value, float the 8-byte double,
// text UTF-16 code units, blob the bytes as stored, null nothing (has-data clear).
// Reading converts to the field-buffer forms of TField (Fields.h) and never
// raises for bad stored data: unparsable numbers and dates read 0, GUIDs the
// zero GUID, Booleans false. Memo fields read UTF-8 through their blob streams
// (wide memos UTF-16), whatever class the value has. Same owner and thread as
// the base buffer.
class TDLSQLiteRecData : public TDLRecData {
public:
    TDLSQLiteRecData(TDLDataSetData *AStore, TBookmarkDataClass ABookmarkClass);

    static std::unique_ptr<TDLRecData> Create(TDLDataSetData *AStore, TBookmarkDataClass ABookmarkClass);

    // The encoding native text is converted to and from; none keeps UTF-16.
    const std::optional<QStringConverter::Encoding> &Encoding() const { return FEncoding; }
    void SetEncoding(std::optional<QStringConverter::Encoding> AValue) { FEncoding = AValue; }
    // ERangeError for a field the row has no slot for. The class sits in the
    // slot's tag, where 0 (a fresh slot) stands for null.
    int GetStorageClass(const TField *AField) const;
    void SetStorageClass(const TField *AField, int AValue);
    // A loader's value by slot (see TDLRecData::LoadAt) with its storage class.
    void LoadValueAt(int ASlot, int AStorageClass, const char *AData, qsizetype ASize, std::uint8_t AFlags)
    {
        LoadAt(ASlot, AData, ASize, AFlags);
        SetSlotTag(ASlot, std::uint8_t(AStorageClass));
    }
    // The same with an array of the value's own, kept without a copy.
    void LoadSharedValueAt(int ASlot, int AStorageClass, const QByteArray &AData, std::uint8_t AFlags)
    {
        LoadSharedAt(ASlot, AData, AFlags);
        SetSlotTag(ASlot, std::uint8_t(AStorageClass));
    }
    // The stored value: an Int64, a Double, a String or Bytes; Null for null.
    Variant GetActualValue(const TField *AField) const;
    // Whether the kind of the stored value does not fit the field's type.
    bool IsSuspicious(const TField *AField) const;
    // The same three by AField's slot looked up once (see TDLRecData::HasDataAt).
    int StorageClassAt(int ASlot) const { return SlotTag(ASlot) ? SlotTag(ASlot) : SQLiteStorageClass::scNull; }
    Variant ActualValueAt(int ASlot) const;
    bool IsSuspiciousAt(int ASlot, const TField *AField) const;
    // The stored value as text (numbers in the invariant form); empty for null.
    QString StoredTextAt(int ASlot) const;
    // Stores AValue (Int64, Double, String or Bytes; Null clears) with its class, as a
    // field write does.
    void StoreValue(const TField *AField, const Variant &AValue);

    void SetIndex(std::int64_t AValue) override;
    // Both raise EInvalidCast for a source that is not a SQLite row.
    void Assign(const TDLRecData *ASource) override;
    void CopyFieldFlags(const TDLRecData *ASource, const TField *AField, const TField *ASourceField) override;
    // Memo fields raise EDatabaseError: their values are read through blob streams.
    bool GetField(const TField *AField, TValueBuffer &ABuffer) override;
    void SetField(const TField *AField, const TValueBuffer *ABuffer) override;
    QByteArray GetBlobData(const TField *AField) override;
    void SetBlobData(const TField *AField, const QByteArray &ABytes) override;
    QByteArray GetNativeData(const TField *AField) override;
    void SetNativeData(const TField *AField, const QByteArray &ABytes) override;
    // The text fields' forms: the stored value as text, and a text stored as text.
    QString GetAsString(const TField *AField) const override;
    void SetAsString(const TField *AField, const QString &AValue) override;

private:
    QString StoredText(const TField *AField) const { return StoredTextAt(SlotOf(AField)); }
    std::int64_t StoredInt64(const TField *AField) const;

    std::optional<QStringConverter::Encoding> FEncoding;
};
