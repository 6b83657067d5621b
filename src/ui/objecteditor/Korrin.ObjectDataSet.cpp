// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectDataSet.h"

#include "ui/binding/PropertyValues.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Bytes.h"

#include "system/Korrin.System.JSON.Serialization.h"
#include "system/Korrin.System.Rtti.h"

namespace {

using Rtti::TPropertyKind;

// Presents a sequence of objects as dataset rows, with one field for each supported property and
// an optional row number. Opening or refreshing converts the objects into stored rows; posting
// converts the active row back into the edited object or a new item. Derived classes supply the
// items through GetItem, GetItemCount and the insert and delete methods, and item and row
// positions must stay the same throughout. An edit holds on to its object rather than its
// position, so that changes to the list in the meantime cannot redirect the post. BrowsingAgain
// runs after a post or cancel, for refreshes that had to wait.
const QString RecNoName = QStringLiteral("RecNo");

// Character properties share the string kind, so this test tells them apart: their field is one
// character wide and they are written back as a single QChar.
bool IsCharProperty(const QMetaProperty &AProperty)
{
    const int id = AProperty.metaType().id();
    return id == QMetaType::QChar || id == QMetaType::Char;
}

// The kind's name as the error prints it: events are method pointers.
QString UnsupportedKindName(const QMetaProperty &AProperty)
{
    const QString name = Rtti::KindName(AProperty);
    if (name.startsWith(QLatin1Char('T')) && name.endsWith(QStringLiteral("Event"))) {
        return QStringLiteral("tkMethod");
    }
    return name;
}

[[noreturn]] void UnsupportedProperty(const QMetaProperty &AProperty)
{
    throw EDatabaseError(QStringLiteral("TDLObjectDataSet: Unsupported property type ") +
                         QString::fromLatin1(AProperty.name()) + QStringLiteral(": ") + UnsupportedKindName(AProperty));
}

// The field a property becomes; ftUnknown for none (a single-precision float).
TFieldType FieldTypeOf(const QMetaProperty &AProperty, int AMaxStringSize, int &ASize)
{
    ASize = 0;
    const auto textField = [&] {
        // A limit of 0 means unlimited text and gives a memo field; a limit of 50 gives a string
        // field of size 50.
        ASize = AMaxStringSize;
        return AMaxStringSize == 0 ? TFieldType::ftWideMemo : TFieldType::ftWideString;
    };
    switch (Rtti::PropertyKind(AProperty)) {
    case TPropertyKind::pkInteger:
        return TFieldType::ftInteger;
    case TPropertyKind::pkInt64:
        return TFieldType::ftLargeint;
    case TPropertyKind::pkBoolean:
        return TFieldType::ftBoolean;
    case TPropertyKind::pkFloat:
        return AProperty.metaType().id() == QMetaType::Double ? TFieldType::ftFloat : TFieldType::ftUnknown;
    case TPropertyKind::pkString:
        if (IsCharProperty(AProperty)) {
            ASize = 1;
            return TFieldType::ftWideString;
        }
        return textField();
    case TPropertyKind::pkEnumeration:
    case TPropertyKind::pkSet:
    case TPropertyKind::pkObject:
    case TPropertyKind::pkStringList:
        return textField();
    case TPropertyKind::pkVariant:
    case TPropertyKind::pkOther:
        // These kinds leave the switch and throw, so a single such property keeps the field
        // definitions from being built.
        break;
    }
    UnsupportedProperty(AProperty);
}

// Runs AProc for every field of ADataSet named after a published property of AObject, in field order.
template <class F> void ForEachPropertyField(TDataSet &ADataSet, const QObject *AObject, F &&AProc)
{
    const QMetaObject *meta = AObject->metaObject();
    for (int i = 0; i < ADataSet.FieldCount(); ++i) {
        TField *field = ADataSet.Fields().Field(i);
        const int index = meta->indexOfProperty(field->FieldName().toLatin1().constData());
        // An unknown name gives -1, and the properties of QObject itself, such as objectName, come
        // before the class's own. Both fall below this bound, so they are skipped.
        if (index >= QObject::staticMetaObject.propertyCount()) {
            AProc(field, meta->property(index));
        }
    }
}

} // namespace

TFieldTypes TDLObjectDataSetData::SupportedTypes() const
{
    using enum TFieldType;
    return MakeFieldTypes({ftString, ftInteger, ftBoolean, ftFloat, ftCurrency, ftDate, ftTime, ftDateTime, ftMemo,
                           ftWideString, ftLargeint, ftGuid, ftWideMemo});
}

TBaseObjectDataSet::TBaseObjectDataSet(QObject *AOwner) : TDLDataSet(AOwner) {}

TBaseObjectDataSet::~TBaseObjectDataSet() = default;

// The limit is used when field definitions are built; definitions that already exist keep their
// sizes until they are cleared.
void TBaseObjectDataSet::SetMaxStringSize(int AValue)
{
    CheckInactive();
    FMaxStringSize = AValue;
}

void TBaseObjectDataSet::SetShowRecNo(bool AValue)
{
    CheckInactive();
    FShowRecNo = AValue;
}

// The base has no storage for items, so changing or reading one throws, while GetItemCount answers
// 0 and makes it behave as an empty list.
void TBaseObjectDataSet::AddItem(QObject *)
{
    throw EDatabaseError(QStringLiteral("Unassigned Items property of TDLObjectDataSet"));
}

void TBaseObjectDataSet::InsertItem(int, QObject *)
{
    throw EDatabaseError(QStringLiteral("Unassigned Items property of TDLObjectDataSet"));
}

void TBaseObjectDataSet::DeleteItem(int)
{
    throw EDatabaseError(QStringLiteral("Unassigned Items property of TDLObjectDataSet"));
}

QObject *TBaseObjectDataSet::GetItem(int)
{
    throw EDatabaseError(QStringLiteral("Unassigned Items property of TDLObjectDataSet"));
}

int TBaseObjectDataSet::GetItemCount()
{
    return 0;
}

bool TBaseObjectDataSet::ContainsItem(QObject *AItem)
{
    return IndexOfItem(AItem) >= 0;
}

// Compares pointers, not contents, and takes time proportional to the number of items. Null is
// never found.
int TBaseObjectDataSet::IndexOfItem(QObject *AItem)
{
    if (AItem == nullptr) {
        return -1;
    }
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        if (GetItem(i) == AItem) {
            return i;
        }
    }
    return -1;
}

std::unique_ptr<QObject> TBaseObjectDataSet::NewItem() const
{
    const QMetaObject *itemClass = ItemClass();
    if (itemClass == nullptr) {
        throw EDatabaseError(QStringLiteral("Unassigned object class"));
    }
    // Qt can create the object only through a constructor marked Q_INVOKABLE and answers null
    // otherwise, which becomes an error here. The caller owns the result.
    std::unique_ptr<QObject> item(itemClass->newInstance());
    if (!item) {
        throw EDatabaseError(QStringLiteral("Cannot create an item of class ") +
                             QString::fromLatin1(itemClass->className()));
    }
    return item;
}

// ---------------------------------------------------------------------------
// Fields

void TBaseObjectDataSet::InternalInitFieldDefs()
{
    // Definitions that are already there are kept; adding to them would double the fields.
    if (FieldDefs().Count() > 0) {
        return;
    }
    const QMetaObject *itemClass = ItemClass();
    if (itemClass == nullptr) {
        throw EDatabaseError(QStringLiteral("Unassigned object class"));
    }
    if (FShowRecNo) {
        FieldDefs().Add(RecNoName, TFieldType::ftInteger);
    }
    for (const QMetaProperty &property : Rtti::PublishedProperties(itemClass)) {
        int size = 0;
        const TFieldType type = FieldTypeOf(property, FMaxStringSize, size);
        // A single-precision float has no field type here and is left out without an error, unlike
        // the kinds that throw.
        if (type != TFieldType::ftUnknown) {
            FieldDefs().Add(QString::fromLatin1(property.name()), type, size);
        }
    }
}

std::unique_ptr<TDLDataSetData> TBaseObjectDataSet::CreateRecordStore()
{
    return std::make_unique<TDLObjectDataSetData>(this);
}

// Without a view model for the item class the fields stay as they are, and the dataset may even be
// open. Otherwise it must be closed, because its fields are rebuilt.
void TBaseObjectDataSet::ApplyViewModel(const TObjectEditorContextRef &AContext)
{
    std::unique_ptr<TObjectViewModel> viewModel = TObjectEditor::CreateViewModel(ItemClass(), AContext);
    if (!viewModel) {
        return;
    }
    CheckInactive();
    DestroyFields();
    // The definitions must be emptied first, or InternalInitFieldDefs would return at once and the
    // fields would be made from the old ones.
    FieldDefs().Clear();
    InternalInitFieldDefs();
    CreateFields();
    for (int i = 0; i < FieldCount(); ++i) {
        TField *field = Fields().Field(i);
        TProperty *description = viewModel->GetPropertyByName(field->FieldName());
        // A field the view model does not describe is hidden, and so is the row number even if it
        // is described.
        if (description == nullptr || field->FieldName() == RecNoName) {
            field->SetVisible(false);
            continue;
        }
        const QString title = description->GetValue(QStringLiteral("ColumnTitle"));
        if (!title.isEmpty()) {
            field->SetDisplayLabel(title);
        }
        field->SetVisible(description->IsNotFalse(QStringLiteral("ColumnVisible")));
    }
}

// ---------------------------------------------------------------------------
// Objects and rows

void TBaseObjectDataSet::ObjectToRecord(const QObject *AObject, TDLRecData *ARow)
{
    ForEachPropertyField(*this, AObject, [&](TField *AField, const QMetaProperty &AProperty) {
        const QVariant value = AProperty.read(AObject);
        QByteArray bytes;
        switch (Rtti::PropertyKind(AProperty)) {
        case TPropertyKind::pkInteger:
            bytes = Int32ToBytes(value.toInt());
            break;
        case TPropertyKind::pkInt64:
            bytes = Int64ToBytes(value.toLongLong());
            break;
        case TPropertyKind::pkBoolean:
            bytes = QByteArray(1, value.toBool() ? '\1' : '\0');
            break;
        case TPropertyKind::pkFloat:
            bytes = DoubleToBytes(value.toDouble());
            break;
        case TPropertyKind::pkString:
        case TPropertyKind::pkEnumeration:
        case TPropertyKind::pkSet:
            // Enumerations and sets are stored as text, like strings, which is the form
            // RecordToObject hands back to the property.
            bytes = TextToBytesRaw(PropertyValues::ValueToText(PropertyValues::GetPropValue(AObject, AProperty)));
            break;
        case TPropertyKind::pkStringList:
            bytes = TextToBytesRaw(PropertyValues::ListToText(value.toStringList()));
            break;
        case TPropertyKind::pkObject: {
            const QObject *object = Rtti::ReadObject(AProperty, AObject);
            // A nested object is stored as JSON text, and a null one as empty text.
            bytes = TextToBytesRaw(object ? ObjectToJSONString(object) : QString());
            break;
        }
        default:
            UnsupportedProperty(AProperty);
        }
        ARow->SetRawData(AField, bytes);
        // Marked even for an empty text, so the cell counts as holding a value rather than as
        // null.
        ARow->SetHasData(AField, true);
    });
}

void TBaseObjectDataSet::RecordToObject(TDLRecData *ARow, QObject *AObject)
{
    ForEachPropertyField(*this, AObject, [&](TField *AField, const QMetaProperty &AProperty) {
        const TPropertyKind kind = Rtti::PropertyKind(AProperty);
        // A read-only object property still goes on, because its object is filled in place and the
        // property itself is not assigned.
        if (!AProperty.isWritable() && kind != TPropertyKind::pkObject) {
            return;
        }
        const bool hasData = ARow->GetHasData(AField);
        const QByteArray &bytes = ARow->GetRawData(AField);
        // A cell without data reads as empty text here and as 0 or false in the cases below, so a
        // null cell resets such a property.
        const QString text = hasData ? BytesToText(bytes) : QString();
        switch (kind) {
        case TPropertyKind::pkInteger:
            PropertyValues::SetPropValue(AObject, AProperty, hasData ? BytesToInt32(bytes) : 0);
            break;
        case TPropertyKind::pkInt64:
            PropertyValues::SetPropValue(AObject, AProperty, qint64(hasData ? BytesToInt64(bytes) : 0));
            break;
        case TPropertyKind::pkBoolean:
            PropertyValues::SetPropValue(AObject, AProperty, hasData && !bytes.isEmpty() && bytes[0] != 0);
            break;
        case TPropertyKind::pkFloat:
            // Bytes of any other length than a double's 8 are taken as 0.0 instead of being
            // converted.
            PropertyValues::SetPropValue(AObject, AProperty, hasData && bytes.size() == 8 ? BytesToDouble(bytes) : 0.0);
            break;
        case TPropertyKind::pkString:
            if (IsCharProperty(AProperty)) {
                PropertyValues::SetPropValue(AObject, AProperty, text.isEmpty() ? QChar(0) : text[0]);
            } else {
                PropertyValues::SetPropValue(AObject, AProperty, text);
            }
            break;
        case TPropertyKind::pkEnumeration:
            // An emptied cell leaves the value as it was: an enumeration has no "none".
            if (!text.isEmpty()) {
                PropertyValues::SetPropValue(AObject, AProperty, text);
            }
            break;
        case TPropertyKind::pkSet:
            // A set, unlike an enumeration, can be empty, so an emptied cell clears it.
            PropertyValues::SetPropValue(AObject, AProperty, text.isEmpty() ? QStringLiteral("[]") : text);
            break;
        case TPropertyKind::pkStringList:
            PropertyValues::SetPropValue(AObject, AProperty, PropertyValues::TextToList(text));
            break;
        case TPropertyKind::pkObject:
            // Only an existing object is filled; a null one stays null, whatever text the cell
            // holds.
            if (QObject *object = Rtti::ReadObject(AProperty, AObject)) {
                JSONStringToObject(text, object);
            }
            break;
        default:
            UnsupportedProperty(AProperty);
        }
    });
}

// Works on a copy: the item in the list is not touched. Without an active row the result is a
// fresh item with its default values. The caller owns it.
std::unique_ptr<QObject> TBaseObjectDataSet::ActiveRecordToObject()
{
    std::unique_ptr<QObject> item = NewItem();
    if (TDLRecData *row = GetActiveRecData()) {
        RecordToObject(row, item.get());
    }
    return item;
}

// APosition counts from 0 and must already exist in the store. The row is initialised first, so
// fields that no property fills do not keep old values.
void TBaseObjectDataSet::WriteRow(int APosition, QObject *AObject)
{
    TDLRecData *row = RecordStore()->GetItems(APosition);
    row->Init();
    ObjectToRecord(AObject, row);
    if (FShowRecNo) {
        if (TField *recNo = FindField(RecNoName)) {
            row->SetRawData(recNo, Int32ToBytes(APosition + 1));
            row->SetHasData(recNo, true);
        }
    }
    ++FRowsConverted;
}

void TBaseObjectDataSet::LoadRows()
{
    TDLDataSetData *store = RecordStore();
    store->Clear();
    const int count = GetItemCount();
    for (int i = 0; i < count; ++i) {
        // The empty row is appended before WriteRow, which looks it up by position. Row i thus
        // belongs to item i, a match the rest of the class relies on.
        store->Append(NewRecData());
        WriteRow(i, GetItem(i));
    }
}

// Numbers the stored rows from 1 without converting any object. After the second of four rows is
// deleted, the remaining ones read 1, 2, 3 again.
void TBaseObjectDataSet::NumberRows()
{
    TField *recNo = FShowRecNo ? FindField(RecNoName) : nullptr;
    if (recNo == nullptr || RecordStore() == nullptr) {
        return;
    }
    TDLDataSetData *store = RecordStore();
    for (int i = 0; i < store->GetCount(); ++i) {
        TDLRecData *row = store->GetItems(i);
        row->SetRawData(recNo, Int32ToBytes(i + 1));
        row->SetHasData(recNo, true);
    }
}

// ---------------------------------------------------------------------------
// Dataset steps

void TBaseObjectDataSet::InternalOpen()
{
    TDLDataSet::InternalOpen();
    LoadRows();
}

void TBaseObjectDataSet::InternalEdit()
{
    TDLDataSet::InternalEdit();
    const int position = CurRec();
    // The pointer becomes null if the object is destroyed during the edit. FEditingStarted keeps
    // the fact that there was one, so DoBeforePost can tell a lost item from an edit that began
    // without any.
    FEditingObject = position >= 0 && position < GetItemCount() ? GetItem(position) : nullptr;
    FEditingStarted = FEditingObject != nullptr;
}

void TBaseObjectDataSet::DoOnNewRecord()
{
    // A new row starts with the values a fresh item has.
    const std::unique_ptr<QObject> fresh = NewItem();
    // Filled before the base step, so values that step sets are not overwritten by the defaults.
    ObjectToRecord(fresh.get(), static_cast<TDLRecData *>(ActiveBuffer()));
    TDLDataSet::DoOnNewRecord();
}

void TBaseObjectDataSet::InternalPost()
{
    auto *active = static_cast<TDLRecData *>(ActiveBuffer());
    if (State() == TDataSetState::dsEdit) {
        QObject *object = FEditingObject.data();
        if (object == nullptr) {
            const int position = CurRec();
            // Reached when the edit began without an object; the item at the current position is
            // then used, if there is one.
            object = position >= 0 && position < GetItemCount() ? GetItem(position) : nullptr;
        }
        if (object != nullptr) {
            // Tried on a fresh item first: a value that does not convert leaves the real one untouched.
            RecordToObject(active, NewItem().get());
            RecordToObject(active, object);
            // Read back because a property setter may adjust what it is given; the row then shows
            // the value the object really holds.
            ObjectToRecord(object, active);
        }
        FEditingObject = nullptr;
        FEditingStarted = false;
        TDLDataSet::InternalPost();
        return;
    }
    // The item is built and filled before the list changes, so a value that fails to convert
    // leaves the list as it was and the item is freed.
    std::unique_ptr<QObject> item = NewItem();
    RecordToObject(active, item.get());
    ObjectToRecord(item.get(), active);
    const int position = CurRec();
    // A row flagged as standing at the end is appended; any other goes in at the current position.
    // With three items and position 1, the new item becomes item 1 and the later two move down.
    const bool append = active->BookmarkFlag() == TBookmarkFlag::bfEOF;
    if (!append && position >= 0 && position < GetItemCount()) {
        InsertItem(position, item.release());
    } else {
        AddItem(item.release());
    }
    TDLDataSet::InternalPost();
    // Rows behind an inserted one have moved, so their stored numbers are out of date.
    NumberRows();
}

void TBaseObjectDataSet::InternalDelete()
{
    // The position is taken before the base step removes the row, so the item and the row that go
    // are the same pair.
    const int position = CurRec();
    if (position >= 0 && position < GetItemCount()) {
        DeleteItem(position);
    }
    TDLDataSet::InternalDelete();
    NumberRows();
}

void TBaseObjectDataSet::InternalRefresh()
{
    CheckActive();
    LoadRows();
    const int count = RecordStore()->GetCount();
    // The cursor stays unless the rows ran out: at position 4 with three rows left it moves to 2,
    // and with none left to -1.
    SetCurRec(std::min(CurRec(), count - 1));
}

// Runs before InternalPost writes anything. Membership is checked as well as the pointer, because
// an item can leave the list and still be alive.
void TBaseObjectDataSet::DoBeforePost()
{
    TDLDataSet::DoBeforePost();
    if (State() == TDataSetState::dsEdit && FEditingStarted &&
        (FEditingObject.isNull() || !ContainsItem(FEditingObject.data()))) {
        // Another item may stand where the edited one stood: writing there would overwrite it.
        Cancel();
        throw EDatabaseError(QStringLiteral("The edited item was removed from the list; the edit was cancelled"));
    }
}

void TBaseObjectDataSet::DoAfterPost()
{
    TDLDataSet::DoAfterPost();
    BrowsingAgain();
}

// The edited object is forgotten first, so nothing that runs afterwards can take the cancelled
// edit for one under way.
void TBaseObjectDataSet::DoAfterCancel()
{
    FEditingObject = nullptr;
    FEditingStarted = false;
    TDLDataSet::DoAfterCancel();
    BrowsingAgain();
}

// ---------------------------------------------------------------------------
// Refreshing

void TBaseObjectDataSet::ReloadItems()
{
    if (!Active()) {
        return;
    }
    Cancel();
    RefreshAll();
}

// Does nothing while a row is edited or inserted, since reloading would replace the stored rows
// beneath it.
void TBaseObjectDataSet::RefreshAll()
{
    if (Active() && State() == TDataSetState::dsBrowse) {
        Refresh();
    }
}

void TBaseObjectDataSet::RefreshObject(QObject *AObject)
{
    if (!Active() || State() != TDataSetState::dsBrowse) {
        return;
    }
    const int position = IndexOfItem(AObject);
    // The store can hold fewer rows than the list has items, for instance inside a batch of
    // additions whose refresh is still to come; such an item has no row to rewrite yet.
    if (position < 0 || position >= RecordStore()->GetCount()) {
        return;
    }
    WriteRow(position, AObject);
    // The cursor visits the changed row so that the active buffer and the change event concern
    // that row, then returns. If row 5 changes while row 2 is current, the event is sent at 5 and
    // the user stays on 2.
    const int saved = CurRec();
    SetCurRec(position);
    ReadActive();
    DataEvent(TDataEvent::deRecordChange);
    SetCurRec(saved);
    // Read again, because the active buffer still holds the changed row after the cursor has moved
    // back.
    ReadActive();
}
