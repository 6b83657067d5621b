// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.CheckListProp.h"

#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/binding/Reflection.h"
#include "ui/controls/Korrin.CheckBox.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/objecteditor/Korrin.ObjectEditor.CheckListProp.h"

#include "system/Korrin.System.Exceptions.h"

#include <QVBoxLayout>

#include <algorithm>

// Edits a flag property as a column of check boxes whose states form one integer mask.
// AddPropertyEditor checks the description, builds a box per item and hands the boxes to a
// TCheckListPropertyHelper, which stands between them and the property: a click fires its
// OnChange, the binding carries Value to the source, and a change in the source comes back through
// SetValue.
bool TVclCheckListPropertyEditor::HandlesProperty(const QMetaProperty &AProperty, TProperty *) const
{
    return AProperty.isFlagType();
}

// Five items give 5 units; an empty list, or a description that is not a list, still gives 1.
int TVclCheckListPropertyEditor::GetHeightUnits(TProperty *ADescription) const
{
    const auto *list = qobject_cast<TBaseListProperty *>(ADescription);
    return list != nullptr ? std::max(1, int(list->Items().size())) : 1;
}

void TVclCheckListPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &APropertyName,
                                                    TProperty *ADescription, QObject *ARow,
                                                    TObjectEditorHelper *AController) const
{
    auto *description = qobject_cast<TCheckListProperty *>(ADescription);
    // Both checks come before any widget is created. Item order matters, because an item's
    // position becomes its bit in Value.
    Assertions::Assert(description != nullptr, APropertyName + QStringLiteral(" is not described by a check list"));
    CheckLists::CheckSetItems(Reflection::FindProperty(AController->SourceClass(), APropertyName),
                              description->Items());
    auto *panel = new TKorrinPanel(VclObjectEditor::RowWidget(ARow));
    panel->setObjectName(QStringLiteral("pnl") + APropertyName);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QList<TKorrinCheckBox *> boxes;
    for (const QString &item : description->Items()) {
        auto *box = new TKorrinCheckBox(panel);
        box->SetCaption(item);
        // A read-only row shows the set without letting it change.
        box->setEnabled(!description->ReadOnly());
        layout->addWidget(box);
        AController->Add(box, &VclObjectEditor::CheckButton);
        boxes.append(box);
    }
    VclObjectEditor::AddToRow(ARow, panel);
    new TCheckListPropertyHelper(AController, APropertyName, boxes);
}

TCheckListPropertyHelper::TCheckListPropertyHelper(TObjectEditorHelper *AController, const QString &APropertyName,
                                                   const QList<TKorrinCheckBox *> &ABoxes)
    : TPropertyEditorHelper(AController)
{
    SetPropertyName(APropertyName);
    for (TKorrinCheckBox *box : ABoxes) {
        FBoxes.append(box);
        box->SetOnClick(TKorrinNotifyEvent(this, &TCheckListPropertyHelper::BoxClick));
    }
}

// Boxes 0 and 2 checked give 1 | 4 = 5. The shift is unsigned so that bit 31 can be set without
// signed overflow.
int TCheckListPropertyHelper::Value() const
{
    quint32 value = 0;
    for (int i = 0; i < FBoxes.size(); ++i) {
        // A destroyed box leaves a null entry in place, so the others keep their bit numbers.
        if (FBoxes[i] && FBoxes[i]->Checked()) {
            value |= 1u << i;
        }
    }
    return int(value);
}

// A mask of 5 on three boxes checks 0 and 2 and clears 1; bits beyond the last box are dropped, so
// 9 reads back as 1.
void TCheckListPropertyHelper::SetValue(int AValue)
{
    for (int i = 0; i < FBoxes.size(); ++i) {
        if (FBoxes[i]) {
            FBoxes[i]->SetChecked((quint32(AValue) & (1u << i)) != 0);
        }
    }
}

void TCheckListPropertyHelper::BoxClick(QObject *)
{
    FOnChange(this);
}

void TCheckListPropertyHelper::AttachSource()
{
    if (Source() == nullptr) {
        return;
    }
    PropertyBinding().Add(Source(), PropertyName(), this, QStringLiteral("Value"));
    PropertyBinding().Add(this, QStringLiteral("Value"), Source(), PropertyName(), QStringLiteral("OnChange"));
}

void TCheckListPropertyHelper::DetachSource()
{
    // Both bindings have this helper at one end, so one call removes them.
    PropertyBinding().RemoveBindingsForObject(this);
}
