// SPDX-License-Identifier: GPL-3.0-or-later
// Fields and field definitions of datasets: TField with typed access (As...,
// IsNull, Clear, Text, DisplayText) and one class per supported field type,
// TFieldDef/TFieldDefs describing a dataset's columns, TFields holding its
// fields, and the table of default field classes per field type that datasets
// create their fields from. A field reads and writes its value through its
// dataset in the field-buffer form that GetDataSize documents.
#pragma once

#include "dataset/DataSet.h"
#include "dataset/FieldTypes.h"
#include "dataset/Variant.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

enum class TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

// Attributes of a field definition.
enum class TFieldAttribute {
    faHiddenCol = 1,
    faReadonly = 2,
    faRequired = 4,
    faLink = 8,
    faUnNamed = 16,
    faFixed = 32
};
using TFieldAttributes = int;

using TFieldNotifyEvent = std::function<void(TField *)>;
using TFieldGetTextEvent = std::function<void(TField *, QString &, bool)>;
using TFieldSetTextEvent = std::function<void(TField *, const QString &)>;

// One column of a dataset as its fields see it. Created by its dataset (default
// fields) or by code before the dataset opens (persistent fields), and handed to
// the dataset's field list, its one owner: a field is never a QObject child.
// Main thread (the dataset's thread).
//
// Field-buffer forms (what GetData fills and SetData takes), by type:
//   ftString, ftMemo      UTF-8 text, zero-terminated; GetDataSize = Size + 1
//   ftWideString          UTF-16 text, zero-terminated; (Size + 1) * 2
//                         (a text is never cut to Size: GetData grows the buffer
//                         for a longer value, SetData takes any length)
//   ftInteger             32-bit integer
//   ftLargeint            64-bit integer
//   ftBoolean             16-bit, 0 or 1
//   ftFloat               double
//   ftCurrency            64-bit integer scaled by 10000
//   ftDate, ftTime, ftDateTime   the TDateTime double
//   ftGuid                braced GUID text, 8-bit, zero-terminated (39 bytes)
//   blobs                 no buffer: read and written through CreateBlobStream
// all numbers little-endian as in memory.
class TField : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ FieldName WRITE SetFieldName)
    Q_PROPERTY(QString DisplayLabel READ DisplayLabel WRITE SetDisplayLabel)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
    Q_PROPERTY(bool Required READ Required WRITE SetRequired)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)

public:
    Q_INVOKABLE TField();
    ~TField() override;

    // The dataset whose field list owns the field; nullptr before it joins one.
    TDataSet *DataSet() const { return FDataSet; }
    const QString &FieldName() const { return FFieldName; }
    void SetFieldName(const QString &AValue);
    const QString &DisplayLabel() const { return FDisplayLabel; }
    void SetDisplayLabel(const QString &AValue) { FDisplayLabel = AValue; }
    // The label, or the name when there is no label.
    QString DisplayName() const { return FDisplayLabel.isEmpty() ? FFieldName : FDisplayLabel; }
    TFieldType DataType() const { return FDataType; }
    TFieldKind FieldKind() const { return FFieldKind; }
    void SetFieldKind(TFieldKind AValue) { FFieldKind = AValue; }
    int FieldNo() const { return FFieldNo; }
    void SetFieldNo(int AValue) { FFieldNo = AValue; }
    // Position in the dataset's fields; -1 without a dataset.
    int Index() const;
    int Size() const { return FSize; }
    virtual void SetSize(int AValue) { FSize = AValue; }
    bool Required() const { return FRequired; }
    void SetRequired(bool AValue) { FRequired = AValue; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue) { FReadOnly = AValue; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool AValue) { FVisible = AValue; }
    const QString &Origin() const { return FOrigin; }
    void SetOrigin(const QString &AValue) { FOrigin = AValue; }
    bool Calculated() const { return FFieldKind == TFieldKind::fkCalculated; }
    virtual bool IsBlob() const { return false; }
    bool CanModify() const;

    virtual int GetDataSize() const { return 0; }
    // Reads the value in the field-buffer form; false when the field is null.
    bool GetData(TValueBuffer &ABuffer);
    // Writes the value; nullptr makes the field null.
    void SetData(const TValueBuffer *ABuffer);

    virtual bool GetIsNull();
    bool IsNull() { return GetIsNull(); }
    virtual void Clear() { SetData(nullptr); }

    // Typed access; a field that cannot give or take a type raises "Cannot access field '%s' as type %s".
    virtual QString GetAsString();
    virtual void SetAsString(const QString &AValue);
    virtual QString GetAsWideString() { return GetAsString(); }
    virtual void SetAsWideString(const QString &AValue) { SetAsString(AValue); }
    virtual std::int32_t GetAsInteger();
    virtual void SetAsInteger(std::int32_t AValue);
    virtual std::int64_t GetAsLargeInt();
    virtual void SetAsLargeInt(std::int64_t AValue);
    virtual double GetAsFloat();
    virtual void SetAsFloat(double AValue);
    // Currency as a double; the stored form is exact to four decimals.
    virtual double GetAsCurrency() { return GetAsFloat(); }
    virtual void SetAsCurrency(double AValue) { SetAsFloat(AValue); }
    virtual bool GetAsBoolean();
    virtual void SetAsBoolean(bool AValue);
    virtual TDateTime GetAsDateTime();
    virtual void SetAsDateTime(TDateTime AValue);
    virtual QByteArray GetAsBytes();
    virtual void SetAsBytes(const QByteArray &AValue);
    virtual Variant GetAsVariant();
    virtual void SetAsVariant(const Variant &AValue);

    QString AsString() { return GetAsString(); }
    QString AsWideString() { return GetAsWideString(); }
    std::int32_t AsInteger() { return GetAsInteger(); }
    std::int64_t AsLargeInt() { return GetAsLargeInt(); }
    double AsFloat() { return GetAsFloat(); }
    double AsCurrency() { return GetAsCurrency(); }
    bool AsBoolean() { return GetAsBoolean(); }
    TDateTime AsDateTime() { return GetAsDateTime(); }
    QByteArray AsBytes() { return GetAsBytes(); }
    Variant AsVariant() { return GetAsVariant(); }
    Variant Value() { return GetAsVariant(); }
    void SetValue(const Variant &AValue) { SetAsVariant(AValue); }

    // The text for editing and for display; OnGetText may supply either.
    QString Text();
    QString DisplayText();
    void SetText(const QString &AValue);
    // The value as stored before the current edit, and the value being written.
    Variant OldValue();
    Variant NewValue();

    TFieldNotifyEvent OnChange;
    TFieldGetTextEvent OnGetText;
    TFieldSetTextEvent OnSetText;

protected:
    virtual void GetText(QString &AText, bool ADisplayText);
    // Raised by typed access a class does not support.
    [[noreturn]] void AccessError(const QString &ATypeName) const;
    void SetDataType(TFieldType AValue) { FDataType = AValue; }
    // Runs OnChange; the dataset calls it when the field's data changed.
    virtual void Change();
    // Reads the value into a buffer of GetDataSize bytes; false when null.
    bool ReadBuffer(TValueBuffer &ABuffer);

private:
    friend class TDataSet;
    friend class TFields;

    Variant ValueInState(TDataSetState AState);

    TDataSet *FDataSet = nullptr;
    QString FFieldName;
    QString FDisplayLabel;
    QString FOrigin;
    TFieldType FDataType = TFieldType::ftUnknown;
    TFieldKind FFieldKind = TFieldKind::fkData;
    int FFieldNo = 0;
    int FSize = 0;
    bool FRequired = false;
    bool FReadOnly = false;
    bool FVisible = true;
};

class TStringField : public TField {
    Q_OBJECT
public:
    Q_INVOKABLE TStringField();
    int GetDataSize() const override { return Size() + 1; }
    QString GetAsString() override;
    void SetAsString(const QString &AValue) override;
    std::int32_t GetAsInteger() override;
    void SetAsInteger(std::int32_t AValue) override { SetAsString(QString::number(AValue)); }
    std::int64_t GetAsLargeInt() override;
    void SetAsLargeInt(std::int64_t AValue) override { SetAsString(QString::number(AValue)); }
    double GetAsFloat() override;
    void SetAsFloat(double AValue) override;
    bool GetAsBoolean() override;
    void SetAsBoolean(bool AValue) override;
    TDateTime GetAsDateTime() override;
    void SetAsDateTime(TDateTime AValue) override;
    Variant GetAsVariant() override;
    void SetAsVariant(const Variant &AValue) override;
};

class TWideStringField : public TStringField {
    Q_OBJECT
public:
    Q_INVOKABLE TWideStringField();
    int GetDataSize() const override { return (Size() + 1) * 2; }
    QString GetAsString() override;
    void SetAsString(const QString &AValue) override;
};

class TGuidField : public TStringField {
    Q_OBJECT
public:
    Q_INVOKABLE TGuidField();
    int GetDataSize() const override { return 39; }
    void SetAsString(const QString &AValue) override;
    TGUID AsGuid();
    void SetAsGuid(const TGUID &AValue);
};

// Base of the numeric fields: display and edit formats.
class TNumericField : public TField {
    Q_OBJECT
public:
    Q_INVOKABLE TNumericField();
    const QString &DisplayFormat() const { return FDisplayFormat; }
    void SetDisplayFormat(const QString &AValue) { FDisplayFormat = AValue; }
    const QString &EditFormat() const { return FEditFormat; }
    void SetEditFormat(const QString &AValue) { FEditFormat = AValue; }

protected:
    // Raises the range error of a value outside [AMin, AMax].
    void RangeError(double AValue, double AMin, double AMax) const;

private:
    QString FDisplayFormat;
    QString FEditFormat;
};

class TLargeintField : public TNumericField {
    Q_OBJECT
public:
    Q_INVOKABLE TLargeintField();
    int GetDataSize() const override { return 8; }
    QString GetAsString() override;
    void SetAsString(const QString &AValue) override;
    std::int32_t GetAsInteger() override;
    void SetAsInteger(std::int32_t AValue) override { SetAsLargeInt(AValue); }
    std::int64_t GetAsLargeInt() override;
    void SetAsLargeInt(std::int64_t AValue) override;
    double GetAsFloat() override { return double(GetAsLargeInt()); }
    void SetAsFloat(double AValue) override;
    Variant GetAsVariant() override;
    void SetAsVariant(const Variant &AValue) override;

protected:
    // The stored form: 4 bytes for ftInteger, 8 for ftLargeint.
    virtual std::int64_t MinValue() const { return INT64_MIN; }
    virtual std::int64_t MaxValue() const { return INT64_MAX; }
};

class TIntegerField : public TLargeintField {
    Q_OBJECT
public:
    Q_INVOKABLE TIntegerField();
    int GetDataSize() const override { return 4; }
    std::int64_t GetAsLargeInt() override;
    void SetAsLargeInt(std::int64_t AValue) override;

protected:
    std::int64_t MinValue() const override { return INT32_MIN; }
    std::int64_t MaxValue() const override { return INT32_MAX; }
};

class TFloatField : public TNumericField {
    Q_OBJECT
public:
    Q_INVOKABLE TFloatField();
    int GetDataSize() const override { return 8; }
    int Precision() const { return FPrecision; }
    void SetPrecision(int AValue) { FPrecision = AValue < 2 ? 2 : AValue; }
    bool Currency() const { return FCurrency; }
    void SetCurrency(bool AValue) { FCurrency = AValue; }
    QString GetAsString() override;
    void SetAsString(const QString &AValue) override;
    std::int32_t GetAsInteger() override;
    void SetAsInteger(std::int32_t AValue) override { SetAsFloat(AValue); }
    std::int64_t GetAsLargeInt() override;
    void SetAsLargeInt(std::int64_t AValue) override { SetAsFloat(double(AValue)); }
    double GetAsFloat() override;
    void SetAsFloat(double AValue) override;
    Variant GetAsVariant() override;
    void SetAsVariant(const Variant &AValue) override;

private:
    int FPrecision = 15;
    bool FCurrency = false;
};

class TCurrencyField : public TFloatField {
    Q_OBJECT
public:
    Q_INVOKABLE TCurrencyField();
    double GetAsFloat() override;
    void SetAsFloat(double AValue) override;
    Variant GetAsVariant() override;
};

class TBooleanField : public TField {
    Q_OBJECT
public:
    Q_INVOKABLE TBooleanField();
    int GetDataSize() const override { return 2; }
    QString GetAsString() override;
    void SetAsString(const QString &AValue) override;
    bool GetAsBoolean() override;
    void SetAsBoolean(bool AValue) override;
    std::int32_t GetAsInteger() override { return GetAsBoolean() ? 1 : 0; }
    void SetAsInteger(std::int32_t AValue) override { SetAsBoolean(AValue != 0); }
    Variant GetAsVariant() override;
    void SetAsVariant(const Variant &AValue) override;
};

class TDateTimeField : public TField {
    Q_OBJECT
public:
    Q_INVOKABLE TDateTimeField();
    int GetDataSize() const override { return 8; }
    QString GetAsString() override;
    void SetAsString(const QString &AValue) override;
    double GetAsFloat() override { return GetAsDateTime(); }
    void SetAsFloat(double AValue) override { SetAsDateTime(AValue); }
    TDateTime GetAsDateTime() override;
    void SetAsDateTime(TDateTime AValue) override;
    Variant GetAsVariant() override;
    void SetAsVariant(const Variant &AValue) override;
};

class TDateField : public TDateTimeField {
    Q_OBJECT
public:
    Q_INVOKABLE TDateField();
};

class TTimeField : public TDateTimeField {
    Q_OBJECT
public:
    Q_INVOKABLE TTimeField();
};

// Binary values of any size, read and written whole through the dataset's blob stream.
class TBlobField : public TField {
    Q_OBJECT
public:
    Q_INVOKABLE TBlobField();
    bool IsBlob() const override { return true; }
    bool GetIsNull() override;
    int BlobSize();
    QString GetAsString() override;
    void SetAsString(const QString &AValue) override;
    QByteArray GetAsBytes() override;
    void SetAsBytes(const QByteArray &AValue) override;
    Variant GetAsVariant() override;
    void SetAsVariant(const Variant &AValue) override;

protected:
    // How text is kept in the bytes: UTF-8 for blobs and memos, UTF-16 for wide memos.
    virtual QString BytesToString(const QByteArray &ABytes) const { return QString::fromUtf8(ABytes); }
    virtual QByteArray StringToBytes(const QString &AText) const { return AText.toUtf8(); }
};

class TMemoField : public TBlobField {
    Q_OBJECT
public:
    Q_INVOKABLE TMemoField();
    Variant GetAsVariant() override;
};

class TWideMemoField : public TMemoField {
    Q_OBJECT
public:
    Q_INVOKABLE TWideMemoField();

protected:
    QString BytesToString(const QByteArray &ABytes) const override;
    QByteArray StringToBytes(const QString &AText) const override;
};

class TGraphicField : public TBlobField {
    Q_OBJECT
public:
    Q_INVOKABLE TGraphicField();
};

// The fields of one dataset, in order. Owned by the dataset; the one owner of
// its fields, which it frees when they leave it or it is destroyed.
class TFields {
public:
    explicit TFields(TDataSet *ADataSet) : FDataSet(ADataSet) {}
    TFields(const TFields &) = delete;
    TFields &operator=(const TFields &) = delete;
    ~TFields();

    TDataSet *DataSet() const { return FDataSet; }
    int Count() const { return int(FList.size()); }
    TField *Field(int AIndex) const { return FList.at(AIndex).get(); }
    TField *operator[](int AIndex) const { return Field(AIndex); }
    int IndexOf(const TField *AField) const;
    // Finds a field by name, ignoring case; nullptr when none has it.
    TField *FindField(const QString &AFieldName) const;
    TField *FieldByName(const QString &AFieldName) const;
    // Makes AField the dataset's last field and takes it over; the dataset must be
    // closed (or opening) and have no field of that name.
    TField *Add(std::unique_ptr<TField> AField);
    template <class T> T *Add(std::unique_ptr<T> AField)
    {
        T *field = AField.get();
        Add(std::unique_ptr<TField>(std::move(AField)));
        return field;
    }
    // Frees AField, one of these fields; the dataset must be closed.
    void Remove(TField *AField);
    // Frees every field.
    void Clear();

private:
    TDataSet *FDataSet;
    std::vector<std::unique_ptr<TField>> FList;
};

// The description of one column: what a default field is created from. Subclassed
// by datasets that keep more per column (their TFieldDefs creates the items).
class TFieldDef {
public:
    TFieldDef() = default;
    virtual ~TFieldDef() = default;

    const QString &Name() const { return FName; }
    void SetName(const QString &AValue) { FName = AValue; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType AValue) { FDataType = AValue; }
    int Size() const { return FSize; }
    void SetSize(int AValue) { FSize = AValue; }
    int Precision() const { return FPrecision; }
    void SetPrecision(int AValue) { FPrecision = AValue; }
    bool Required() const { return FRequired || (FAttributes & int(TFieldAttribute::faRequired)); }
    void SetRequired(bool AValue) { FRequired = AValue; }
    TFieldAttributes Attributes() const { return FAttributes; }
    void SetAttributes(TFieldAttributes AValue) { FAttributes = AValue; }
    // 1-based position among the definitions.
    int FieldNo() const { return FFieldNo; }
    // Creates the dataset's default field for this column; raises for a type the
    // dataset has no field class for.
    TField *CreateField(TDataSet *ADataSet) const;

private:
    friend class TFieldDefs;

    QString FName;
    TFieldType FDataType = TFieldType::ftUnknown;
    int FSize = 0;
    int FPrecision = 0;
    bool FRequired = false;
    TFieldAttributes FAttributes = 0;
    int FFieldNo = 0;
};

class TFieldDefs {
public:
    explicit TFieldDefs(TDataSet *ADataSet) : FDataSet(ADataSet) {}
    TFieldDefs(const TFieldDefs &) = delete;
    TFieldDefs &operator=(const TFieldDefs &) = delete;
    virtual ~TFieldDefs() = default;

    TDataSet *DataSet() const { return FDataSet; }
    int Count() const { return int(FItems.size()); }
    TFieldDef *Item(int AIndex) const { return FItems.at(AIndex).get(); }
    TFieldDef *AddFieldDef();
    void Add(const QString &AName, TFieldType ADataType, int ASize = 0, bool ARequired = false);
    // By name, ignoring case; nullptr when missing.
    TFieldDef *Find(const QString &AName) const;
    int IndexOf(const QString &AName) const;
    void Clear() { FItems.clear(); }

protected:
    virtual std::unique_ptr<TFieldDef> CreateItem() const { return std::make_unique<TFieldDef>(); }

private:
    TDataSet *FDataSet;
    std::vector<std::unique_ptr<TFieldDef>> FItems;
};

// The class a dataset creates for a default field of AType; nullptr when no class
// serves the type. The built-in table can be replaced per type at start-up.
const QMetaObject *DefaultFieldClass(TFieldType AType);
void SetDefaultFieldClass(TFieldType AType, const QMetaObject *AClass);
// Puts back the built-in table (for tests and teardown).
void ResetDefaultFieldClasses();
