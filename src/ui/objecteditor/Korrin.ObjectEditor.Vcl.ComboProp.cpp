// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.ComboProp.h"

#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/binding/Reflection.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/objecteditor/Korrin.ObjectEditor.PickListProp.h"

#include <QMetaEnum>

namespace {

// Offers a property's values in a combo box and keeps the two in step in one of two ways. An
// enumeration is bound directly to the box's ItemIndex, so item order must follow the enumerators;
// any other property goes through the Text of TComboPropertyHelper, which refills the items on
// demand and forwards the user's choice. FSetting marks changes made by the helper itself, so that
// ComboChange passes on just the user's.
bool IsEnumeration(const QMetaProperty &AProperty)
{
    return AProperty.isEnumType() && !AProperty.isFlagType();
}

} // namespace

bool TVclComboPropertyEditor::HandlesProperty(const QMetaProperty &AProperty, TProperty *ADescription) const
{
    // An enumeration is accepted whatever its description; other types need a pick list with a
    // drop-down editor type.
    if (IsEnumeration(AProperty)) {
        return true;
    }
    const auto *pickList = qobject_cast<TPickListProperty *>(ADescription);
    return pickList != nullptr && (pickList->EditorType() == TPickListProperty::plDropDown ||
                                   pickList->EditorType() == TPickListProperty::plDropDownList);
}

void TVclComboPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &APropertyName,
                                                TProperty *ADescription, QObject *ARow,
                                                TObjectEditorHelper *AController) const
{
    const QMetaProperty property = Reflection::FindProperty(AController->SourceClass(), APropertyName);
    const auto *pickList = qobject_cast<TPickListProperty *>(ADescription);
    const bool enumeration = IsEnumeration(property);
    QStringList items;
    if (pickList != nullptr) {
        items = pickList->Items();
    } else if (enumeration) {
        // A plain description of an enumeration offers its value names.
        const QMetaEnum values = property.enumerator();
        for (int i = 0; i < values.keyCount(); ++i) {
            items.append(QString::fromLatin1(values.key(i)));
        }
    }
    if (enumeration) {
        // Checked against the names before the display texts replace them, since the texts need
        // not match the enumerators.
        PickLists::CheckEnumerationItems(property, items);
        // Bound by ordinal: the user reads the texts given for the values, not their names.
        if (pickList != nullptr && pickList->DisplayValues().size() == items.size()) {
            // Reached when the counts agree; two texts for three values would leave a value
            // without an item, so the names stay.
            items = pickList->DisplayValues();
        }
    }
    auto *combo = new TKorrinComboBox(VclObjectEditor::RowWidget(ARow));
    combo->setObjectName(QStringLiteral("cb") + APropertyName);
    // An enumeration has to stay a fixed list, because free text has no ordinal to bind.
    const bool fixed = enumeration || pickList == nullptr || pickList->EditorType() != TPickListProperty::plDropDown;
    combo->SetStyle(fixed ? TComboBoxStyle::csDropDownList : TComboBoxStyle::csDropDown);
    combo->SetDropDownCount(20);
    combo->SetAutoComplete(true);
    combo->SetItems(items);
    combo->setEnabled(!ADescription->ReadOnly());
    VclObjectEditor::AddToRow(ARow, combo);
    AController->Add(combo, &VclObjectEditor::CenterEdit);
    new TComboPropertyHelper(AController, APropertyName, combo, enumeration, ADescription->OnGetItems());
}

TComboPropertyHelper::TComboPropertyHelper(TObjectEditorHelper *AController, const QString &APropertyName,
                                           TKorrinComboBox *ACombo, bool AEnumeration,
                                           const TGetItemsEvent &AOnGetItems)
    : TPropertyEditorHelper(AController), FCombo(ACombo), FEnumeration(AEnumeration), FOnGetItems(AOnGetItems)
{
    SetPropertyName(APropertyName);
    // The enumeration binding listens to the box's own OnChange, so the helper leaves that event
    // alone.
    if (!FEnumeration) {
        ACombo->SetOnChange(TKorrinNotifyEvent(this, &TComboPropertyHelper::ComboChange));
    }
    if (FOnGetItems.IsAssigned()) {
        ACombo->SetOnDropDown(TKorrinNotifyEvent(this, &TComboPropertyHelper::ComboDropDown));
    }
}

void TComboPropertyHelper::SetText(const QString &AValue)
{
    if (!FCombo) {
        return;
    }
    FText = AValue;
    // The old flag is restored rather than cleared, because RefillItems sets and restores it
    // within this call.
    const bool setting = FSetting;
    FSetting = true;
    if (FCombo->Style() == TComboBoxStyle::csDropDown) {
        FCombo->SetText(AValue);
    } else {
        // The value may be among items not yet loaded, so the list is refilled before the search.
        // indexOf gives -1 for a text still absent, which selects nothing while FText keeps it.
        RefillItems();
        FCombo->SetItemIndex(int(FCombo->Items().indexOf(AValue)));
    }
    FSetting = setting;
}

void TComboPropertyHelper::RefillItems()
{
    if (!FCombo || !FOnGetItems.IsAssigned()) {
        return;
    }
    QStringList items = FCombo->Items();
    FOnGetItems(this, Source(), items);
    if (items != FCombo->Items()) {
        const bool setting = FSetting;
        // Keeps changes the box reports during SetItems from being passed on to the property.
        FSetting = true;
        FCombo->SetItems(items);
        FSetting = setting;
    }
}

void TComboPropertyHelper::ComboChange(QObject *)
{
    if (!FSetting && FCombo) {
        FText = FCombo->Text();
        FOnChange(this);
    }
}

void TComboPropertyHelper::ComboDropDown(QObject *)
{
    RefillItems();
}

void TComboPropertyHelper::AttachSource()
{
    if (Source() == nullptr || !FCombo) {
        return;
    }
    if (FEnumeration) {
        PropertyBinding().Add(Source(), PropertyName(), FCombo, QStringLiteral("ItemIndex"));
        PropertyBinding().Add(FCombo, QStringLiteral("ItemIndex"), Source(), PropertyName(),
                              QStringLiteral("OnChange"));
        return;
    }
    PropertyBinding().Add(Source(), PropertyName(), this, QStringLiteral("Text"));
    PropertyBinding().Add(this, QStringLiteral("Text"), Source(), PropertyName(), QStringLiteral("OnChange"));
}

void TComboPropertyHelper::DetachSource()
{
    // The combo is the bound object for an enumeration and the helper for the text case, so both
    // are cleared.
    PropertyBinding().RemoveBindingsForObject(this);
    if (FCombo) {
        PropertyBinding().RemoveBindingsForObject(FCombo);
    }
}
