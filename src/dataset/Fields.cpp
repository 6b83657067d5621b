// SPDX-License-Identifier: GPL-3.0-or-later
// Fields and field definitions: the field base with its typed-access defaults,
// the field list, the field definitions and the default field class per type.
#include "dataset/Fields.h"

#include <array>

namespace {

// Builds a table indexed by the number of the type. Types not set below, such as ftSmallint, stay
// null, which field creation reports as an unknown type unless the dataset supplies a class
// itself.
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

// The table is built on first use, so it is ready even when code running during static
// initialization asks for it. Callers get the one shared table and can change it.
std::array<const QMetaObject *, FieldTypes::FieldTypeCount> &FieldClassTable()
{
    static std::array<const QMetaObject *, FieldTypes::FieldTypeCount> table = BuiltInFieldClasses();
    return table;
}

} // namespace

const QMetaObject *DefaultFieldClass(TFieldType AType)
{
    const auto index = std::size_t(AType);
    // A negative value turns into a huge index when cast to size_t, so this single comparison
    // covers both ends of the range.
    return index < FieldClassTable().size() ? FieldClassTable()[index] : nullptr;
}

// Replaces the entry for the whole process until ResetDefaultFieldClasses rebuilds the table. A
// null class makes DefaultFieldClass answer as it does for a type without one.
void SetDefaultFieldClass(TFieldType AType, const QMetaObject *AClass)
{
    const auto index = std::size_t(AType);
    Assertions::Assert(index < FieldClassTable().size(), QStringLiteral("SetDefaultFieldClass: no such field type"));
    FieldClassTable()[index] = AClass;
}

void ResetDefaultFieldClasses()
{
    FieldClassTable() = BuiltInFieldClasses();
}

// ---------------------------------------------------------------------------
// TField

TField::TField() : QObject() {}

TField::~TField() = default;

void TField::SetFieldName(const QString &AValue)
{
    // A change of case alone is let through, because the search ignores case and would find this
    // very field. A field without a dataset is not checked here; TFields::Add does that when it
    // joins one.
    if (FDataSet && AValue.compare(FFieldName, Qt::CaseInsensitive) != 0 && FDataSet->FindField(AValue)) {
        DataSetErrors::DatabaseError(QStringLiteral("Duplicate field name '%1'").arg(AValue), FDataSet);
    }
    FFieldName = AValue;
}

int TField::Index() const
{
    return FDataSet ? FDataSet->Fields().IndexOf(this) : -1;
}

// Lookup and calculated fields are ruled out whatever the read-only flag says, and so is a field
// without a dataset.
bool TField::CanModify() const
{
    return !FReadOnly && FFieldKind != TFieldKind::fkLookup && FFieldKind != TFieldKind::fkCalculated && FDataSet &&
           FDataSet->CanModify();
}

// The result tells whether there is a value; the typed getters take false as null.
bool TField::GetData(TValueBuffer &ABuffer)
{
    if (!FDataSet) {
        DataSetErrors::DatabaseError(QStringLiteral("Field '%1' has no dataset").arg(DisplayName()));
    }
    return FDataSet->GetFieldData(this, ABuffer);
}

void TField::SetData(const TValueBuffer *ABuffer)
{
    if (!FDataSet) {
        DataSetErrors::DatabaseError(QStringLiteral("Field '%1' has no dataset").arg(DisplayName()));
    }
    FDataSet->SetFieldData(this, ABuffer);
}

bool TField::ReadBuffer(TValueBuffer &ABuffer)
{
    // An unshared buffer large enough already is reused as it is.
    ABuffer.resize(GetDataSize());
    // Clears what an earlier read left in a reused buffer, so bytes the dataset does not write
    // read as zero.
    ABuffer.fill('\0');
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
    DataSetErrors::DatabaseError(QStringLiteral("Cannot access field '%1' as type %2").arg(DisplayName(), ATypeName));
}

// This and the typed accessors below raise an error by default. A field class overrides those its
// type supports, so a conversion it leaves out is reported instead of giving a made-up value.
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

// Returns the field buffer as it is, with terminators and padding, at the full GetDataSize length.
// Blob fields override this, since their content does not come through that buffer.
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

// A handler takes the place of GetText altogether and starts from an empty string. The false flag
// asks for the text to edit; DisplayText passes true for the text to show.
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

// A handler has to store the value itself, because SetAsString is not called when one is set.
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
    // The scope must live until GetAsVariant is done, since the state decides which version of the
    // row is read. The result is built before the scope ends.
    TTempStateScope state(*FDataSet, AState);
    return GetAsVariant();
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
// TFields

TFields::~TFields()
{
    Clear();
}

int TFields::IndexOf(const TField *AField) const
{
    for (std::size_t i = 0; i < FList.size(); ++i) {
        if (FList[i].get() == AField) {
            return int(i);
        }
    }
    return -1;
}

// Ignores case and returns the first match in list order, or null. The list keeps ownership of the
// field.
TField *TFields::FindField(const QString &AFieldName) const
{
    for (const std::unique_ptr<TField> &field : FList) {
        if (field->FieldName().compare(AFieldName, Qt::CaseInsensitive) == 0) {
            return field.get();
        }
    }
    return nullptr;
}

TField *TFields::FieldByName(const QString &AFieldName) const
{
    TField *field = FindField(AFieldName);
    if (!field) {
        DataSetErrors::DatabaseError(QStringLiteral("Field '%1' not found").arg(AFieldName), FDataSet);
    }
    return field;
}

// Works from the last field to the first. Each one leaves the list and loses its dataset before it
// is destroyed, so a search of the list cannot meet a field that is going away.
void TFields::Clear()
{
    while (!FList.empty()) {
        std::unique_ptr<TField> field = std::move(FList.back());
        FList.pop_back();
        field->FDataSet = nullptr;
    }
}

// All checks come before the first change, so a refused field leaves the list as it was and is
// destroyed with the parameter. On success the list owns the field and the returned pointer only
// refers to it.
TField *TFields::Add(std::unique_ptr<TField> AField)
{
    Assertions::Assert(AField && !AField->FDataSet,
                       QStringLiteral("TFields::Add: the field belongs to a dataset already"));
    FDataSet->CheckInactive();
    if (FindField(AField->FieldName())) {
        DataSetErrors::DatabaseError(QStringLiteral("Duplicate field name '%1'").arg(AField->FieldName()), FDataSet);
    }
    AField->FDataSet = FDataSet;
    FList.push_back(std::move(AField));
    return FList.back().get();
}

// Destroys the field when it returns, so AField must not be used afterwards. The checks run before
// the list is touched.
void TFields::Remove(TField *AField)
{
    const int index = IndexOf(AField);
    Assertions::Assert(index >= 0, QStringLiteral("TFields::Remove: not a field of this dataset"));
    FDataSet->CheckInactive();
    const std::unique_ptr<TField> field = std::move(FList[std::size_t(index)]);
    FList.erase(FList.begin() + index);
    field->FDataSet = nullptr;
}

// ---------------------------------------------------------------------------
// TFieldDef(s)

TField *TFieldDef::CreateField(TDataSet *ADataSet) const
{
    // Asks the dataset and not DefaultFieldClass, which lets a dataset use classes of its own.
    const QMetaObject *fieldClass = ADataSet->GetFieldClass(FDataType);
    if (!fieldClass) {
        DataSetErrors::DatabaseError(QStringLiteral("Field '%1' is of an unknown type").arg(FName), ADataSet);
    }
    auto field = std::unique_ptr<TField>(qobject_cast<TField *>(fieldClass->newInstance()));
    if (!field) {
        Assertions::Assert(false, QStringLiteral("Field class %1 cannot be created").arg(fieldClass->className()));
    }
    field->SetFieldName(FName);
    // String fields take the size even when it is 0, replacing the 20 from their constructor.
    // Other types keep their default unless a size above 0 is given.
    if (FSize > 0 || field->DataType() == TFieldType::ftString || field->DataType() == TFieldType::ftWideString) {
        field->SetSize(FSize);
    }
    field->SetRequired(Required());
    field->SetReadOnly((FAttributes & int(TFieldAttribute::faReadonly)) != 0);
    field->SetVisible((FAttributes & int(TFieldAttribute::faHiddenCol)) == 0);
    // The cast also matches classes derived from TFloatField, such as TCurrencyField. For other
    // fields the precision is ignored.
    if (auto *floatField = qobject_cast<TFloatField *>(field.get()); floatField && FPrecision > 0) {
        floatField->SetPrecision(FPrecision);
    }
    // Comes last so that the field joins the dataset fully set up. A duplicate name is found here,
    // because SetFieldName cannot check it while the field has no dataset.
    return ADataSet->Fields().Add(std::move(field));
}

TFieldDef *TFieldDefs::AddFieldDef()
{
    FItems.push_back(CreateItem());
    TFieldDef *def = FItems.back().get();
    // Numbers start at 1: the size already includes the new item, so the first definition gets 1.
    def->FFieldNo = int(FItems.size());
    return def;
}

void TFieldDefs::Add(const QString &AName, TFieldType ADataType, int ASize, bool ARequired)
{
    // Checked before AddFieldDef, which appends at once and would leave an unnamed definition
    // behind if the error came later.
    if (Find(AName)) {
        DataSetErrors::DatabaseError(QStringLiteral("Duplicate field name '%1'").arg(AName), FDataSet);
    }
    TFieldDef *def = AddFieldDef();
    def->SetName(AName);
    def->SetDataType(ADataType);
    def->SetSize(ASize);
    def->SetRequired(ARequired);
}

// Returns null when the name is missing, unlike TFields::FieldByName, which raises an error.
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
