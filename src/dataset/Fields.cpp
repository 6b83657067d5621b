// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Fields.h"

#include <QIODevice>
#include <QtEndian>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

template <typename T> T ReadNumber(const TValueBuffer &ABuffer)
{
    T value{};
    if (ABuffer.size() >= qsizetype(sizeof(T))) {
        value = qFromLittleEndian<T>(ABuffer.constData());
    }
    return value;
}

template <typename T> TValueBuffer NumberBuffer(T AValue)
{
    TValueBuffer buffer(sizeof(T), '\0');
    qToLittleEndian<T>(AValue, buffer.data());
    return buffer;
}

double ReadDouble(const TValueBuffer &ABuffer)
{
    return std::bit_cast<double>(ReadNumber<quint64>(ABuffer));
}

TValueBuffer DoubleBuffer(double AValue)
{
    return NumberBuffer<quint64>(std::bit_cast<quint64>(AValue));
}

[[noreturn]] void InvalidInteger(const QString &AText)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(AText));
}

[[noreturn]] void InvalidFloat(const QString &AText)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(AText));
}

qint64 TextToInt64(const QString &AText)
{
    bool ok = false;
    const qint64 value = AText.trimmed().toLongLong(&ok);
    if (!ok) {
        InvalidInteger(AText);
    }
    return value;
}

double TextToFloat(const QString &AText)
{
    bool ok = false;
    const double value = AText.trimmed().toDouble(&ok);
    if (!ok) {
        InvalidFloat(AText);
    }
    return value;
}

// The shortest text that reads back as the same double (no exponent for everyday values).
QString FloatToText(double AValue, int APrecision)
{
    return QString::number(AValue, 'g', APrecision);
}

std::array<const QMetaObject *, FieldTypes::FieldTypeCount> BuiltInFieldClasses()
{
    std::array<const QMetaObject *, FieldTypes::FieldTypeCount> table{};
    auto set = [&table](TFieldType AType, const QMetaObject *AClass) { table[std::size_t(AType)] = AClass; };
    set(TFieldType::ftString, &TStringField::staticMetaObject);
    set(TFieldType::ftInteger, &TIntegerField::staticMetaObject);
    set(TFieldType::ftBoolean, &TBooleanField::staticMetaObject);
    set(TFieldType::ftFloat, &TFloatField::staticMetaObject);
    set(TFieldType::ftCurrency, &TCurrencyField::staticMetaObject);
    set(TFieldType::ftDate, &TDateField::staticMetaObject);
    set(TFieldType::ftTime, &TTimeField::staticMetaObject);
    set(TFieldType::ftDateTime, &TDateTimeField::staticMetaObject);
    set(TFieldType::ftBlob, &TBlobField::staticMetaObject);
    set(TFieldType::ftMemo, &TMemoField::staticMetaObject);
    set(TFieldType::ftGraphic, &TGraphicField::staticMetaObject);
    set(TFieldType::ftWideString, &TWideStringField::staticMetaObject);
    set(TFieldType::ftLargeint, &TLargeintField::staticMetaObject);
    set(TFieldType::ftGuid, &TGuidField::staticMetaObject);
    set(TFieldType::ftWideMemo, &TWideMemoField::staticMetaObject);
    return table;
}

std::array<const QMetaObject *, FieldTypes::FieldTypeCount> &FieldClassTable()
{
    static std::array<const QMetaObject *, FieldTypes::FieldTypeCount> table = BuiltInFieldClasses();
    return table;
}

} // namespace

const QMetaObject *DefaultFieldClass(TFieldType AType)
{
    const auto index = std::size_t(AType);
    return index < FieldClassTable().size() ? FieldClassTable()[index] : nullptr;
}

void SetDefaultFieldClass(TFieldType AType, const QMetaObject *AClass)
{
    const auto index = std::size_t(AType);
    KorrinAssert(index < FieldClassTable().size(), QStringLiteral("SetDefaultFieldClass: no such field type"));
    FieldClassTable()[index] = AClass;
}

void ResetDefaultFieldClasses()
{
    FieldClassTable() = BuiltInFieldClasses();
}

// ---------------------------------------------------------------------------
// TField

TField::TField(QObject *AOwner) : QObject(AOwner) {}

TField::~TField()
{
    if (FDataSet) {
        FDataSet->Fields().Remove(this);
    }
}

void TField::SetDataSet(TDataSet *AValue)
{
    if (AValue == FDataSet) {
        return;
    }
    if (FDataSet) {
        FDataSet->CheckInactive();
    }
    if (AValue) {
        AValue->CheckInactive();
        if (AValue->FindField(FFieldName)) {
            DatabaseError(QStringLiteral("Duplicate field name '%1'").arg(FFieldName), AValue);
        }
    }
    if (FDataSet) {
        FDataSet->Fields().Remove(this);
    }
    FDataSet = AValue;
    if (AValue) {
        AValue->Fields().Add(this);
    }
}

void TField::SetFieldName(const QString &AValue)
{
    if (FDataSet && AValue.compare(FFieldName, Qt::CaseInsensitive) != 0 && FDataSet->FindField(AValue)) {
        DatabaseError(QStringLiteral("Duplicate field name '%1'").arg(AValue), FDataSet);
    }
    FFieldName = AValue;
}

int TField::Index() const
{
    return FDataSet ? FDataSet->Fields().IndexOf(this) : -1;
}

bool TField::CanModify() const
{
    return !FReadOnly && FFieldKind != TFieldKind::fkLookup && FFieldKind != TFieldKind::fkCalculated && FDataSet &&
           FDataSet->CanModify();
}

bool TField::GetData(TValueBuffer &ABuffer)
{
    if (!FDataSet) {
        DatabaseError(QStringLiteral("Field '%1' has no dataset").arg(DisplayName()));
    }
    return FDataSet->GetFieldData(this, ABuffer);
}

void TField::SetData(const TValueBuffer *ABuffer)
{
    if (!FDataSet) {
        DatabaseError(QStringLiteral("Field '%1' has no dataset").arg(DisplayName()));
    }
    FDataSet->SetFieldData(this, ABuffer);
}

bool TField::ReadBuffer(TValueBuffer &ABuffer)
{
    ABuffer = TValueBuffer(GetDataSize(), '\0');
    return GetData(ABuffer);
}

bool TField::GetIsNull()
{
    if (!FDataSet) {
        return true;
    }
    return FDataSet->FieldIsNull(this);
}

void TField::AccessError(const QString &ATypeName) const
{
    DatabaseError(QStringLiteral("Cannot access field '%1' as type %2").arg(DisplayName(), ATypeName));
}

QString TField::GetAsString()
{
    AccessError(QStringLiteral("String"));
}

void TField::SetAsString(const QString &)
{
    AccessError(QStringLiteral("String"));
}

std::int32_t TField::GetAsInteger()
{
    AccessError(QStringLiteral("Integer"));
}

void TField::SetAsInteger(std::int32_t)
{
    AccessError(QStringLiteral("Integer"));
}

std::int64_t TField::GetAsLargeInt()
{
    AccessError(QStringLiteral("LargeInt"));
}

void TField::SetAsLargeInt(std::int64_t)
{
    AccessError(QStringLiteral("LargeInt"));
}

double TField::GetAsFloat()
{
    AccessError(QStringLiteral("Float"));
}

void TField::SetAsFloat(double)
{
    AccessError(QStringLiteral("Float"));
}

bool TField::GetAsBoolean()
{
    AccessError(QStringLiteral("Boolean"));
}

void TField::SetAsBoolean(bool)
{
    AccessError(QStringLiteral("Boolean"));
}

TDateTime TField::GetAsDateTime()
{
    AccessError(QStringLiteral("DateTime"));
}

void TField::SetAsDateTime(TDateTime)
{
    AccessError(QStringLiteral("DateTime"));
}

QByteArray TField::GetAsBytes()
{
    TValueBuffer buffer;
    if (!ReadBuffer(buffer)) {
        return QByteArray();
    }
    return buffer;
}

void TField::SetAsBytes(const QByteArray &AValue)
{
    SetData(&AValue);
}

Variant TField::GetAsVariant()
{
    AccessError(QStringLiteral("Variant"));
}

void TField::SetAsVariant(const Variant &)
{
    AccessError(QStringLiteral("Variant"));
}

void TField::GetText(QString &AText, bool ADisplayText)
{
    (void)ADisplayText;
    AText = GetAsString();
}

QString TField::Text()
{
    QString text;
    if (OnGetText) {
        OnGetText(this, text, false);
    } else {
        GetText(text, false);
    }
    return text;
}

QString TField::DisplayText()
{
    QString text;
    if (OnGetText) {
        OnGetText(this, text, true);
    } else {
        GetText(text, true);
    }
    return text;
}

void TField::SetText(const QString &AValue)
{
    if (OnSetText) {
        OnSetText(this, AValue);
    } else {
        SetAsString(AValue);
    }
}

Variant TField::ValueInState(TDataSetState AState)
{
    if (!FDataSet) {
        return Variant::Null();
    }
    const TDataSetState old = FDataSet->SetTempState(AState);
    try {
        const Variant value = GetAsVariant();
        FDataSet->RestoreState(old);
        return value;
    } catch (...) {
        FDataSet->RestoreState(old);
        throw;
    }
}

Variant TField::OldValue()
{
    return ValueInState(TDataSetState::dsOldValue);
}

Variant TField::NewValue()
{
    return ValueInState(TDataSetState::dsNewValue);
}

void TField::Change()
{
    if (OnChange) {
        OnChange(this);
    }
}

// ---------------------------------------------------------------------------
// Text fields

TStringField::TStringField(QObject *AOwner) : TField(AOwner)
{
    SetDataType(TFieldType::ftString);
    SetSize(20);
}

QString TStringField::GetAsString()
{
    TValueBuffer buffer;
    if (!ReadBuffer(buffer)) {
        return QString();
    }
    return QString::fromUtf8(buffer.constData(), qsizetype(qstrnlen(buffer.constData(), buffer.size())));
}

void TStringField::SetAsString(const QString &AValue)
{
    QByteArray bytes = AValue.toUtf8();
    if (Size() > 0 && bytes.size() > Size()) {
        bytes.truncate(Size());
    }
    bytes.append('\0');
    SetData(&bytes);
}

std::int32_t TStringField::GetAsInteger()
{
    const qint64 value = GetAsLargeInt();
    if (value < INT32_MIN || value > INT32_MAX) {
        InvalidInteger(GetAsString());
    }
    return std::int32_t(value);
}

std::int64_t TStringField::GetAsLargeInt()
{
    return TextToInt64(GetAsString());
}

double TStringField::GetAsFloat()
{
    return TextToFloat(GetAsString());
}

void TStringField::SetAsFloat(double AValue)
{
    SetAsString(FloatToText(AValue, 15));
}

bool TStringField::GetAsBoolean()
{
    const QString text = GetAsString();
    return !text.isEmpty() && QStringLiteral("YyTt").contains(text[0]);
}

void TStringField::SetAsBoolean(bool AValue)
{
    SetAsString(AValue ? QStringLiteral("T") : QStringLiteral("F"));
}

TDateTime TStringField::GetAsDateTime()
{
    return Variant(GetAsString()).AsDateTime();
}

void TStringField::SetAsDateTime(TDateTime AValue)
{
    SetAsString(Variant::FromDateTime(AValue).AsString());
}

Variant TStringField::GetAsVariant()
{
    if (IsNull()) {
        return Variant::Null();
    }
    return Variant(GetAsString());
}

void TStringField::SetAsVariant(const Variant &AValue)
{
    if (AValue.IsNoValue()) {
        Clear();
    } else {
        SetAsString(AValue.AsString());
    }
}

TWideStringField::TWideStringField(QObject *AOwner) : TStringField(AOwner)
{
    SetDataType(TFieldType::ftWideString);
}

QString TWideStringField::GetAsString()
{
    TValueBuffer buffer;
    if (!ReadBuffer(buffer)) {
        return QString();
    }
    const auto *chars = reinterpret_cast<const char16_t *>(buffer.constData());
    const qsizetype capacity = buffer.size() / 2;
    qsizetype length = 0;
    while (length < capacity && chars[length] != 0) {
        ++length;
    }
    return QString::fromUtf16(chars, length);
}

void TWideStringField::SetAsString(const QString &AValue)
{
    QString text = AValue;
    if (Size() > 0 && text.size() > Size()) {
        text.truncate(Size());
    }
    TValueBuffer bytes(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    bytes.append(2, '\0');
    SetData(&bytes);
}

TGuidField::TGuidField(QObject *AOwner) : TStringField(AOwner)
{
    SetDataType(TFieldType::ftGuid);
    SetSize(38);
}

void TGuidField::SetAsString(const QString &AValue)
{
    if (AValue.isEmpty()) {
        Clear();
        return;
    }
    TGUID guid;
    if (!Guid::TryStringToGuid(AValue, guid)) {
        throw EConvertError(QStringLiteral("'%1' is not a valid GUID value").arg(AValue));
    }
    TStringField::SetAsString(Guid::GuidToString(guid));
}

TGUID TGuidField::AsGuid()
{
    TGUID guid;
    return Guid::TryStringToGuid(GetAsString(), guid) ? guid : TGUID();
}

void TGuidField::SetAsGuid(const TGUID &AValue)
{
    TStringField::SetAsString(Guid::GuidToString(AValue));
}

// ---------------------------------------------------------------------------
// Numeric fields

TNumericField::TNumericField(QObject *AOwner) : TField(AOwner) {}

void TNumericField::RangeError(double AValue, double AMin, double AMax) const
{
    DatabaseError(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                      .arg(QString::number(AValue, 'g', 17), DisplayName(), QString::number(AMin, 'g', 17),
                           QString::number(AMax, 'g', 17)));
}

TLargeintField::TLargeintField(QObject *AOwner) : TNumericField(AOwner)
{
    SetDataType(TFieldType::ftLargeint);
}

QString TLargeintField::GetAsString()
{
    return IsNull() ? QString() : QString::number(GetAsLargeInt());
}

void TLargeintField::SetAsString(const QString &AValue)
{
    if (AValue.isEmpty()) {
        Clear();
    } else {
        SetAsLargeInt(TextToInt64(AValue));
    }
}

std::int32_t TLargeintField::GetAsInteger()
{
    const qint64 value = GetAsLargeInt();
    if (value < INT32_MIN || value > INT32_MAX) {
        throw EIntOverflow();
    }
    return std::int32_t(value);
}

std::int64_t TLargeintField::GetAsLargeInt()
{
    TValueBuffer buffer;
    return ReadBuffer(buffer) ? ReadNumber<qint64>(buffer) : 0;
}

void TLargeintField::SetAsLargeInt(std::int64_t AValue)
{
    const TValueBuffer buffer = NumberBuffer<qint64>(AValue);
    SetData(&buffer);
}

void TLargeintField::SetAsFloat(double AValue)
{
    const double rounded = std::round(AValue);
    // 2^63 itself does not fit; every double below it converts exactly.
    if (!(rounded >= double(MinValue()) && rounded < 9223372036854775808.0 && rounded <= double(MaxValue()))) {
        RangeError(AValue, double(MinValue()), double(MaxValue()));
    }
    SetAsLargeInt(std::int64_t(rounded));
}

Variant TLargeintField::GetAsVariant()
{
    if (IsNull()) {
        return Variant::Null();
    }
    return Variant(static_cast<long long>(GetAsLargeInt()));
}

void TLargeintField::SetAsVariant(const Variant &AValue)
{
    if (AValue.IsNoValue()) {
        Clear();
    } else if (AValue.Type() == TVarType::vtDouble || AValue.Type() == TVarType::vtCurrency) {
        SetAsFloat(AValue.AsDouble());
    } else {
        SetAsLargeInt(AValue.AsInt64());
    }
}

TIntegerField::TIntegerField(QObject *AOwner) : TLargeintField(AOwner)
{
    SetDataType(TFieldType::ftInteger);
}

std::int64_t TIntegerField::GetAsLargeInt()
{
    TValueBuffer buffer;
    return ReadBuffer(buffer) ? ReadNumber<qint32>(buffer) : 0;
}

void TIntegerField::SetAsLargeInt(std::int64_t AValue)
{
    if (AValue < MinValue() || AValue > MaxValue()) {
        DatabaseError(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                          .arg(AValue)
                          .arg(DisplayName())
                          .arg(MinValue())
                          .arg(MaxValue()));
    }
    const TValueBuffer buffer = NumberBuffer<qint32>(qint32(AValue));
    SetData(&buffer);
}

TFloatField::TFloatField(QObject *AOwner) : TNumericField(AOwner)
{
    SetDataType(TFieldType::ftFloat);
}

QString TFloatField::GetAsString()
{
    return IsNull() ? QString() : FloatToText(GetAsFloat(), FPrecision);
}

void TFloatField::SetAsString(const QString &AValue)
{
    if (AValue.isEmpty()) {
        Clear();
    } else {
        SetAsFloat(TextToFloat(AValue));
    }
}

std::int32_t TFloatField::GetAsInteger()
{
    return Variant(GetAsFloat()).AsInteger();
}

std::int64_t TFloatField::GetAsLargeInt()
{
    return Variant(GetAsFloat()).AsInt64();
}

double TFloatField::GetAsFloat()
{
    TValueBuffer buffer;
    return ReadBuffer(buffer) ? ReadDouble(buffer) : 0.0;
}

void TFloatField::SetAsFloat(double AValue)
{
    const TValueBuffer buffer = DoubleBuffer(AValue);
    SetData(&buffer);
}

Variant TFloatField::GetAsVariant()
{
    if (IsNull()) {
        return Variant::Null();
    }
    return Variant(GetAsFloat());
}

void TFloatField::SetAsVariant(const Variant &AValue)
{
    if (AValue.IsNoValue()) {
        Clear();
    } else {
        SetAsFloat(AValue.AsDouble());
    }
}

TCurrencyField::TCurrencyField(QObject *AOwner) : TFloatField(AOwner)
{
    SetDataType(TFieldType::ftCurrency);
    SetCurrency(true);
}

double TCurrencyField::GetAsFloat()
{
    TValueBuffer buffer;
    return ReadBuffer(buffer) ? double(ReadNumber<qint64>(buffer)) / 10000.0 : 0.0;
}

void TCurrencyField::SetAsFloat(double AValue)
{
    const double scaled = std::round(AValue * 10000.0);
    if (!(scaled >= -9223372036854775807.0 && scaled < 9223372036854775807.0)) {
        RangeError(AValue, -922337203685477.5807, 922337203685477.5807);
    }
    const TValueBuffer buffer = NumberBuffer<qint64>(qint64(scaled));
    SetData(&buffer);
}

Variant TCurrencyField::GetAsVariant()
{
    TValueBuffer buffer;
    if (!ReadBuffer(buffer)) {
        return Variant::Null();
    }
    return Variant::FromCurrency(ReadNumber<qint64>(buffer));
}

// ---------------------------------------------------------------------------
// Boolean and date-time fields

TBooleanField::TBooleanField(QObject *AOwner) : TField(AOwner)
{
    SetDataType(TFieldType::ftBoolean);
}

QString TBooleanField::GetAsString()
{
    if (IsNull()) {
        return QString();
    }
    return GetAsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
}

void TBooleanField::SetAsString(const QString &AValue)
{
    const QString text = AValue.trimmed();
    if (text.isEmpty()) {
        Clear();
    } else if (QStringLiteral("True").startsWith(text, Qt::CaseInsensitive)) {
        SetAsBoolean(true);
    } else if (QStringLiteral("False").startsWith(text, Qt::CaseInsensitive)) {
        SetAsBoolean(false);
    } else {
        DatabaseError(QStringLiteral("'%1' is not a valid boolean value for field '%2'").arg(AValue, DisplayName()));
    }
}

bool TBooleanField::GetAsBoolean()
{
    TValueBuffer buffer;
    return ReadBuffer(buffer) && ReadNumber<quint16>(buffer) != 0;
}

void TBooleanField::SetAsBoolean(bool AValue)
{
    const TValueBuffer buffer = NumberBuffer<quint16>(AValue ? 1 : 0);
    SetData(&buffer);
}

Variant TBooleanField::GetAsVariant()
{
    if (IsNull()) {
        return Variant::Null();
    }
    return Variant(GetAsBoolean());
}

void TBooleanField::SetAsVariant(const Variant &AValue)
{
    if (AValue.IsNoValue()) {
        Clear();
    } else {
        SetAsBoolean(AValue.AsBoolean());
    }
}

TDateTimeField::TDateTimeField(QObject *AOwner) : TField(AOwner)
{
    SetDataType(TFieldType::ftDateTime);
}

QString TDateTimeField::GetAsString()
{
    if (IsNull()) {
        return QString();
    }
    return Variant::FromDateTime(GetAsDateTime()).AsString();
}

void TDateTimeField::SetAsString(const QString &AValue)
{
    if (AValue.trimmed().isEmpty()) {
        Clear();
        return;
    }
    TDateTime value = 0;
    try {
        value = Variant(AValue).AsDateTime();
    } catch (const EVariantError &) {
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(AValue));
    }
    SetAsDateTime(value);
}

TDateTime TDateTimeField::GetAsDateTime()
{
    TValueBuffer buffer;
    return ReadBuffer(buffer) ? ReadDouble(buffer) : 0.0;
}

void TDateTimeField::SetAsDateTime(TDateTime AValue)
{
    const TValueBuffer buffer = DoubleBuffer(AValue);
    SetData(&buffer);
}

Variant TDateTimeField::GetAsVariant()
{
    if (IsNull()) {
        return Variant::Null();
    }
    return Variant::FromDateTime(GetAsDateTime());
}

void TDateTimeField::SetAsVariant(const Variant &AValue)
{
    if (AValue.IsNoValue()) {
        Clear();
    } else {
        SetAsDateTime(AValue.AsDateTime());
    }
}

TDateField::TDateField(QObject *AOwner) : TDateTimeField(AOwner)
{
    SetDataType(TFieldType::ftDate);
}

TTimeField::TTimeField(QObject *AOwner) : TDateTimeField(AOwner)
{
    SetDataType(TFieldType::ftTime);
}

// ---------------------------------------------------------------------------
// Blob fields

TBlobField::TBlobField(QObject *AOwner) : TField(AOwner)
{
    SetDataType(TFieldType::ftBlob);
}

bool TBlobField::GetIsNull()
{
    return !DataSet() || DataSet()->FieldIsNull(this);
}

QByteArray TBlobField::GetAsBytes()
{
    if (!DataSet()) {
        return QByteArray();
    }
    std::unique_ptr<QIODevice> stream = DataSet()->CreateBlobStream(this, TBlobStreamMode::bmRead);
    return stream ? stream->readAll() : QByteArray();
}

void TBlobField::SetAsBytes(const QByteArray &AValue)
{
    if (!DataSet()) {
        DatabaseError(QStringLiteral("Field '%1' has no dataset").arg(DisplayName()));
    }
    std::unique_ptr<QIODevice> stream = DataSet()->CreateBlobStream(this, TBlobStreamMode::bmWrite);
    if (!stream) {
        AccessError(QStringLiteral("Bytes"));
    }
    stream->write(AValue);
}

int TBlobField::BlobSize()
{
    return int(GetAsBytes().size());
}

QString TBlobField::GetAsString()
{
    return BytesToString(GetAsBytes());
}

void TBlobField::SetAsString(const QString &AValue)
{
    SetAsBytes(StringToBytes(AValue));
}

Variant TBlobField::GetAsVariant()
{
    if (IsNull()) {
        return Variant::Null();
    }
    return Variant(GetAsBytes());
}

void TBlobField::SetAsVariant(const Variant &AValue)
{
    if (AValue.IsNoValue()) {
        Clear();
    } else if (AValue.Type() == TVarType::vtBytes) {
        SetAsBytes(AValue.AsBytes());
    } else {
        SetAsString(AValue.AsString());
    }
}

TMemoField::TMemoField(QObject *AOwner) : TBlobField(AOwner)
{
    SetDataType(TFieldType::ftMemo);
}

Variant TMemoField::GetAsVariant()
{
    if (IsNull()) {
        return Variant::Null();
    }
    return Variant(GetAsString());
}

TWideMemoField::TWideMemoField(QObject *AOwner) : TMemoField(AOwner)
{
    SetDataType(TFieldType::ftWideMemo);
}

QString TWideMemoField::BytesToString(const QByteArray &ABytes) const
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(ABytes.constData()), ABytes.size() / 2);
}

QByteArray TWideMemoField::StringToBytes(const QString &AText) const
{
    return QByteArray(reinterpret_cast<const char *>(AText.utf16()), AText.size() * 2);
}

TGraphicField::TGraphicField(QObject *AOwner) : TBlobField(AOwner)
{
    SetDataType(TFieldType::ftGraphic);
}

// ---------------------------------------------------------------------------
// TFields

TFields::~TFields()
{
    Clear();
}

int TFields::IndexOf(const TField *AField) const
{
    for (std::size_t i = 0; i < FList.size(); ++i) {
        if (FList[i] == AField) {
            return int(i);
        }
    }
    return -1;
}

TField *TFields::FindField(const QString &AFieldName) const
{
    for (TField *field : FList) {
        if (field->FieldName().compare(AFieldName, Qt::CaseInsensitive) == 0) {
            return field;
        }
    }
    return nullptr;
}

TField *TFields::FieldByName(const QString &AFieldName) const
{
    TField *field = FindField(AFieldName);
    if (!field) {
        DatabaseError(QStringLiteral("Field '%1' not found").arg(AFieldName), FDataSet);
    }
    return field;
}

void TFields::Clear()
{
    while (!FList.empty()) {
        TField *field = FList.back();
        FList.pop_back();
        field->FDataSet = nullptr;
        delete field;
    }
}

void TFields::Add(TField *AField)
{
    FList.push_back(AField);
}

void TFields::Remove(TField *AField)
{
    const int index = IndexOf(AField);
    if (index >= 0) {
        FList.erase(FList.begin() + index);
    }
}

// ---------------------------------------------------------------------------
// TFieldDef(s)

TField *TFieldDef::CreateField(TDataSet *ADataSet) const
{
    const QMetaObject *fieldClass = ADataSet->GetFieldClass(FDataType);
    if (!fieldClass) {
        DatabaseError(QStringLiteral("Field '%1' is of an unknown type").arg(FName), ADataSet);
    }
    auto field = std::unique_ptr<TField>(qobject_cast<TField *>(fieldClass->newInstance()));
    KorrinAssert(field != nullptr, QStringLiteral("Field class %1 cannot be created").arg(fieldClass->className()));
    field->SetFieldName(FName);
    if (FSize > 0 || field->DataType() == TFieldType::ftString || field->DataType() == TFieldType::ftWideString) {
        field->SetSize(FSize);
    }
    field->SetRequired(Required());
    field->SetReadOnly((FAttributes & int(TFieldAttribute::faReadonly)) != 0);
    field->SetVisible((FAttributes & int(TFieldAttribute::faHiddenCol)) == 0);
    if (auto *floatField = qobject_cast<TFloatField *>(field.get()); floatField && FPrecision > 0) {
        floatField->SetPrecision(FPrecision);
    }
    field->SetDataSet(ADataSet);
    return field.release();
}

TFieldDef *TFieldDefs::AddFieldDef()
{
    FItems.push_back(CreateItem());
    TFieldDef *def = FItems.back().get();
    def->FFieldNo = int(FItems.size());
    return def;
}

void TFieldDefs::Add(const QString &AName, TFieldType ADataType, int ASize, bool ARequired)
{
    if (Find(AName)) {
        DatabaseError(QStringLiteral("Duplicate field name '%1'").arg(AName), FDataSet);
    }
    TFieldDef *def = AddFieldDef();
    def->SetName(AName);
    def->SetDataType(ADataType);
    def->SetSize(ASize);
    def->SetRequired(ARequired);
}

TFieldDef *TFieldDefs::Find(const QString &AName) const
{
    const int index = IndexOf(AName);
    return index >= 0 ? FItems[std::size_t(index)].get() : nullptr;
}

int TFieldDefs::IndexOf(const QString &AName) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i]->Name().compare(AName, Qt::CaseInsensitive) == 0) {
            return int(i);
        }
    }
    return -1;
}
