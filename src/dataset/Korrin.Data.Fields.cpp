// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.Fields.h"

#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.RecData.h"
#include "system/NumberFormat.h"
#include "system/UnhandledErrors.h"

#include <QLocale>

#include <algorithm>

namespace {

// Both null tests of the blob classes: the dataset answers without copying the value.
bool BlobIsNull(TField *AField)
{
    // A field that belongs to no dataset has no record to ask, so it counts as null.
    TDataSet *dataSet = AField->DataSet();
    if (!dataSet) {
        return true;
    }
    return dataSet->FieldIsNull(AField);
}

// The cleared value of a data field is null, not an empty value.
void ClearToNull(TField *AField)
{
    // For a field of any other kind Clear does nothing.
    if (AField->FieldKind() == TFieldKind::fkData || AField->FieldKind() == TFieldKind::fkInternalCalc) {
        AField->SetData(nullptr);
    }
}

// The buffer a text field of a TDLDataSet reads; nullptr for other datasets.
TDLRecData *TextBuffer(TField *AField)
{
    return GetActiveRecData(AField->DataSet());
}

// A QString result cannot tell null from empty, so a field without data reads as an empty text
// here; BufferVariant keeps the two apart.
QString BufferText(TDLRecData *ABuffer, TField *AField)
{
    return ABuffer->GetHasData(AField) ? ABuffer->GetAsString(AField) : QString();
}

// Null comes from the has-data flag alone and not from the length of the text, so an empty text
// saved by StoreText comes back as an empty value.
Variant BufferVariant(TDLRecData *ABuffer, TField *AField)
{
    return ABuffer->GetHasData(AField) ? Variant(ABuffer->GetAsString(AField)) : Variant::Null();
}

// Stores the whole text as UTF-16, an empty text as an empty value, in the buffer
// of a TDLDataSet; false for other datasets, whose fields store the base's way.
bool StoreText(TField *AField, const QString &AValue)
{
    // A dataset of another class, no dataset at all or a TDLDataSet without an active buffer ends
    // in false before anything is written, and the caller then runs the setter of its base class.
    auto *dataSet = qobject_cast<TDLDataSet *>(AField->DataSet());
    TDLRecData *buffer = dataSet ? dataSet->GetActiveRecData() : nullptr;
    if (!buffer) {
        return false;
    }
    // Comes before the first write, so that if it throws, the buffer still holds the old value.
    dataSet->CheckEditState();
    buffer->SetAsString(AField, AValue);
    // This flag is what makes an empty AValue a value: BufferText and BufferVariant look at it
    // before they read the text.
    buffer->SetHasData(AField, true);
    buffer->SetModified(AField, true);
    // While rows are being appended no field event goes out; the value and its flags are set
    // either way.
    if (!dataSet->AppendingRows()) {
        dataSet->DataEvent(TDataEvent::deFieldChange, AField);
    }
    return true;
}

// The size follows the value held now: the larger of the base size and the raw size, plus two, the
// bytes of one UTF-16 unit. With a base size of 21, a raw size of 40 gives 42 and a raw size of 10
// gives 23. Without a buffer the base size is returned with nothing added.
int TextDataSize(TField *AField, int ABaseSize)
{
    TDLRecData *buffer = TextBuffer(AField);
    if (!buffer) {
        return ABaseSize;
    }
    return std::max<int>(ABaseSize, int(buffer->GetRawData(AField).size())) + 2;
}

// Built anew on each call, so a change of the default locale shows in the next text.
TFormatSettings UserFormat()
{
    return TFormatSettings::FromLocale(QLocale());
}

// The user's locale gives no currency decimals of its own: two, as nearly every currency has.
constexpr int UserCurrencyDecimals = 2;

// The text of a float or currency field; ACurrency selects the currency forms.
QString NumberText(TFloatField *AField, bool ADisplayText, bool ACurrency, int AScale)
{
    // Tested before the value is read, so that a null field shows as empty text and not as a
    // number.
    if (AField->IsNull()) {
        return QString();
    }
    const double value = AField->AsFloat();
    // The edit text falls back on the display format when no edit format is set; the display text
    // looks at the display format only. A format found here wins over both the currency form and
    // the scale.
    const QString format =
        (ADisplayText || AField->EditFormat().isEmpty()) ? AField->DisplayFormat() : AField->EditFormat();
    if (!format.isEmpty()) {
        return NumberFormat::FormatFloat(format, value, UserFormat());
    }
    if (ACurrency) {
        // A scale of 0 is a real choice and shows no decimals; only a negative one, such as the
        // initial -1, selects the default of two.
        const int decimals = AScale >= 0 ? AScale : UserCurrencyDecimals;
        if (ADisplayText) {
            // Only the display text carries the currency symbol; the text for editing is a plain
            // fixed-point number.
            return QLocale().toCurrencyString(value, QLocale().currencySymbol(), decimals);
        }
        return NumberFormat::FloatToStrF(value, TFloatFormat::ffFixed, AField->Precision(), decimals, UserFormat());
    }
    // An unset scale of -1 goes in as 0, so no negative digit count is passed on.
    return NumberFormat::FloatToStrF(value, TFloatFormat::ffGeneral, AField->Precision(), std::max(AScale, 0),
                                     UserFormat());
}

// The scale changes how values are shown and not the values themselves, so an open dataset is told
// of a layout change and no field is marked as modified.
void ScaleChanged(TField *AField)
{
    if (AField->DataSet() && AField->DataSet()->Active()) {
        AField->DataSet()->DataEvent(TDataEvent::deLayoutChange);
    }
}

} // namespace

// The classes are handed over as metaobjects. Their default constructors are marked Q_INVOKABLE,
// without which QMetaObject::newInstance could not create them, so a class added here needs the
// same mark.
void DLFieldClasses::RegisterDLFieldClasses()
{
    SetDefaultFieldClass(TFieldType::ftString, &TDLStringField::staticMetaObject);
    SetDefaultFieldClass(TFieldType::ftWideString, &TDLWideStringField::staticMetaObject);
    SetDefaultFieldClass(TFieldType::ftFloat, &TDLFloatField::staticMetaObject);
    SetDefaultFieldClass(TFieldType::ftCurrency, &TDLCurrencyField::staticMetaObject);
    for (TFieldType type : {TFieldType::ftBlob, TFieldType::ftFmtMemo, TFieldType::ftParadoxOle, TFieldType::ftDBaseOle,
                            TFieldType::ftTypedBinary, TFieldType::ftOraBlob}) {
        SetDefaultFieldClass(type, &TDLBlobField::staticMetaObject);
    }
    SetDefaultFieldClass(TFieldType::ftGraphic, &TDLGraphicField::staticMetaObject);
    SetDefaultFieldClass(TFieldType::ftMemo, &TDLMemoField::staticMetaObject);
    SetDefaultFieldClass(TFieldType::ftWideMemo, &TDLWideMemoField::staticMetaObject);
    // Mapped to the wide memo class and not to the blob class, so its content is read as UTF-16
    // text.
    SetDefaultFieldClass(TFieldType::ftOraClob, &TDLWideMemoField::staticMetaObject);
}

// ---------------------------------------------------------------------------
// Blob and memo fields

TDLBlobField::TDLBlobField() : TBlobField() {}

bool TDLBlobField::GetIsNull()
{
    return BlobIsNull(this);
}

void TDLBlobField::Clear()
{
    ClearToNull(this);
}

// Takes the bytes as UTF-16 units in the machine's own byte order: 6 bytes give 3 characters, and
// an odd last byte is left out, since 7 / 2 is 3. The QString constructor copies the characters,
// so the result outlives the local array.
QString TDLBlobField::GetAsWideString()
{
    const QByteArray bytes = GetAsBytes();
    return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
}

Variant TDLBlobField::GetAsVariant()
{
    return IsNull() ? Variant::Null() : Variant(GetAsBytes());
}

// All behaviour comes from TDLBlobField; only the data type differs.
TDLGraphicField::TDLGraphicField() : TDLBlobField()
{
    SetDataType(TFieldType::ftGraphic);
}

TDLMemoField::TDLMemoField() : TMemoField() {}

bool TDLMemoField::GetIsNull()
{
    return BlobIsNull(this);
}

void TDLMemoField::Clear()
{
    ClearToNull(this);
}

Variant TDLMemoField::GetAsVariant()
{
    return IsNull() ? Variant::Null() : TMemoField::GetAsVariant();
}

// Display and edit text are the same whole memo text, so the flag plays no part.
void TDLMemoField::GetText(QString &AText, bool ADisplayText)
{
    (void)ADisplayText;
    AText = GetAsString();
}

TDLWideMemoField::TDLWideMemoField() : TWideMemoField() {}

bool TDLWideMemoField::GetIsNull()
{
    return BlobIsNull(this);
}

void TDLWideMemoField::Clear()
{
    ClearToNull(this);
}

// Reads the bytes as TDLBlobField does. The class derives from TWideMemoField, so it cannot
// inherit that override and needs its own.
QString TDLWideMemoField::GetAsWideString()
{
    const QByteArray bytes = GetAsBytes();
    return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
}

// The variant carries text, where that of TDLBlobField carries the raw bytes.
Variant TDLWideMemoField::GetAsVariant()
{
    return IsNull() ? Variant::Null() : Variant(GetAsWideString());
}

void TDLWideMemoField::GetText(QString &AText, bool ADisplayText)
{
    (void)ADisplayText;
    AText = GetAsWideString();
}

// ---------------------------------------------------------------------------
// Text fields

TDLStringField::TDLStringField() : TStringField() {}

int TDLStringField::GetDataSize() const
{
    // The cast is needed because the helper takes a non-const field; it only asks for sizes.
    return TextDataSize(const_cast<TDLStringField *>(this), TStringField::GetDataSize());
}

QString TDLStringField::GetAsString()
{
    TDLRecData *buffer = TextBuffer(this);
    return buffer ? BufferText(buffer, this) : TStringField::GetAsString();
}

// The base setter runs only when StoreText has stored nothing, so a value is not written twice.
void TDLStringField::SetAsString(const QString &AValue)
{
    if (!StoreText(this, AValue)) {
        TStringField::SetAsString(AValue);
    }
}

Variant TDLStringField::GetAsVariant()
{
    TDLRecData *buffer = TextBuffer(this);
    return buffer ? BufferVariant(buffer, this) : TStringField::GetAsVariant();
}

TDLWideStringField::TDLWideStringField() : TWideStringField() {}

int TDLWideStringField::GetDataSize() const
{
    return TextDataSize(const_cast<TDLWideStringField *>(this), TWideStringField::GetDataSize());
}

QString TDLWideStringField::GetAsString()
{
    TDLRecData *buffer = TextBuffer(this);
    return buffer ? BufferText(buffer, this) : TWideStringField::GetAsString();
}

// SetAsWideString ends here too, so both setters store in the same way.
void TDLWideStringField::SetAsString(const QString &AValue)
{
    if (!StoreText(this, AValue)) {
        TWideStringField::SetAsString(AValue);
    }
}

Variant TDLWideStringField::GetAsVariant()
{
    TDLRecData *buffer = TextBuffer(this);
    return buffer ? BufferVariant(buffer, this) : TWideStringField::GetAsVariant();
}

// ---------------------------------------------------------------------------
// Numeric fields

TDLFloatField::TDLFloatField() : TFloatField() {}

// With a precision of 15, a value of 20 becomes 15 and -3 becomes 0, so the unset state of -1
// cannot be reached again through this setter. std::clamp requires that the precision is not below
// 0.
void TDLFloatField::SetScale(int AValue)
{
    const int scale = std::clamp(AValue, 0, Precision());
    if (scale != FScale) {
        FScale = scale;
        ScaleChanged(this);
    }
}

void TDLFloatField::GetText(QString &AText, bool ADisplayText)
{
    // The field's own currency flag picks the form, so a float field can show as money too.
    AText = NumberText(this, ADisplayText, Currency(), FScale);
}

TDLCurrencyField::TDLCurrencyField() : TCurrencyField() {}

// With a precision of 15, a value of 20 becomes 15 while -1 stays -1, so unlike the float field
// this one can go back to the unset state.
void TDLCurrencyField::SetScale(int AValue)
{
    const int scale = std::min(AValue, Precision());
    if (scale != FScale) {
        FScale = scale;
        ScaleChanged(this);
    }
}

void TDLCurrencyField::GetText(QString &AText, bool ADisplayText)
{
    AText = NumberText(this, ADisplayText, Currency(), FScale);
}

// ---------------------------------------------------------------------------
// TDLBlobStream

TDLBlobStream::TDLBlobStream(TField *AField, TBlobStreamMode AMode)
    : FField(AField), FDataSet(qobject_cast<TDLDataSet *>(AField->DataSet())), FBuffer(nullptr), FMode(AMode)
{
    if (!FDataSet) {
        throw ECustomException(QStringLiteral("Internal error: blob stream over a dataset that is no TDLDataSet"));
    }
    // Fetched once and kept, so the stream stays with this record if another becomes active. The
    // destructor still uses the buffer, the field and the dataset, so all three must outlive a
    // changed stream. Without a buffer the stream opens empty and stores nothing.
    FBuffer = FDataSet->GetActiveRecData();
    QByteArray content;
    if (FBuffer) {
        // Reading skips these tests. They run before the value is touched, so a refused stream
        // leaves the record as it was.
        if (AMode != TBlobStreamMode::bmRead) {
            if (AField->ReadOnly()) {
                throw ECustomException(QStringLiteral("Field is ReadOnly ") + AField->DisplayName());
            }
            if (FDataSet->State() != TDataSetState::dsEdit && FDataSet->State() != TDataSetState::dsInsert &&
                !FDataSet->AppendingRows()) {
                throw ECustomException(QStringLiteral("Not editing "));
            }
        }
        // A bmWrite stream starts from nothing, so the old bytes are not fetched. In the other
        // modes ReadWholeValue runs first, because the stream sees only what the buffer returns at
        // this moment.
        if (AMode != TBlobStreamMode::bmWrite) {
            FDataSet->ReadWholeValue(AField);
            content = FBuffer->GetBlobData(AField);
        }
    }
    // Has to come before open, since QBuffer ignores setData while it is open.
    setData(content);
    open(AMode == TBlobStreamMode::bmRead ? QIODevice::ReadOnly : QIODevice::ReadWrite);
    // Truncating at once marks the stream as changed, so a bmWrite stream that is destroyed
    // without a single write still leaves an empty value and not the old one.
    if (FBuffer && AMode == TBlobStreamMode::bmWrite) {
        Truncate();
    }
}

TDLBlobStream::~TDLBlobStream()
{
    if (!FModified || !FBuffer) {
        return;
    }
    // Errors here have no caller to reach: a destructor cannot throw.
    try {
        FBuffer->SetModified(FField, true);
        // Written bytes reach the record only here; until now they were in the stream's own array.
        // The has-data flag is set even for zero bytes, which keeps an emptied blob from being
        // null.
        FBuffer->SetBlobData(FField, data());
        FBuffer->SetHasData(FField, true);
        FBuffer->SetModified(FField, true);
        if (!FDataSet->AppendingRows()) {
            FDataSet->DataEvent(TDataEvent::deFieldChange, FField);
        }
    } catch (...) {
        HandleApplicationException(QStringLiteral("the blob stream of field ") + FField->FieldName());
    }
}

// Unlike a write, this empties the value in the record buffer at once, without waiting for the
// destructor.
void TDLBlobStream::Truncate()
{
    buffer().clear();
    // Clearing the array does not move the stream position; left where it was, the next write
    // would start beyond the end of the data.
    seek(0);
    FModified = true;
    if (FBuffer) {
        FBuffer->SetBlobData(FField, QByteArray());
        FBuffer->SetHasData(FField, true);
    }
}

// QIODevice::write ends in this override, so a change is noted whichever way the caller writes.
// The flag goes up before the write, so a failed write counts as a change too.
qint64 TDLBlobStream::writeData(const char *AData, qint64 ALength)
{
    FModified = true;
    return QBuffer::writeData(AData, ALength);
}
