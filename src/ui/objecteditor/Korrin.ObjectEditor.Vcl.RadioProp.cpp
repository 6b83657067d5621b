// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.RadioProp.h"

#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/binding/Reflection.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/controls/Korrin.RadioButton.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/objecteditor/Korrin.ObjectEditor.PickListProp.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/UnhandledErrors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shows a pick-list property as a column of radio buttons. The editor accepts only pick lists of
// the radio-group type, puts a panel in the row and hands it to a TRadioGroupHelper, which builds
// the buttons and keeps the chosen text in FValue. On attaching to a source the helper first shows
// the property's current value and then adds one binding in each direction, so that a click
// reaches the property through ButtonClick and FOnChange. A refresh copies the new items, rebuilds
// the buttons and puts the former value back.
void RefreshPanel(QObject *AControl)
{
    auto *panel = static_cast<QWidget *>(AControl);
    const auto guide = GetUxGuide();
    panel->setFixedHeight(guide->GetCommandButtonHeight() + guide->GetSpacingSmallestSpaceBetweenControlsVert());
    for (TKorrinButton *button : panel->findChildren<TKorrinButton *>()) {
        button->setFixedSize(guide->GetCommandButtonWidth(), guide->GetCommandButtonHeight());
    }
}

} // namespace

bool TVclRadioPropertyEditor::HandlesProperty(const QMetaProperty &, TProperty *ADescription) const
{
    // The cast also gives null for a null description, so a property without one is refused here.
    const auto *pickList = qobject_cast<TPickListProperty *>(ADescription);
    return pickList != nullptr && pickList->EditorType() == TPickListProperty::plRadioGroup;
}

int TVclRadioPropertyEditor::GetHeightUnits(TProperty *ADescription) const
{
    const auto *pickList = qobject_cast<TPickListProperty *>(ADescription);
    if (pickList == nullptr) {
        return 1;
    }
    // An empty list still counts as one unit: no items and no refresh handler give 1, five items
    // with a handler give 5 + 2 = 7.
    return std::max(1, int(pickList->Items().size())) + (pickList->OnRefreshItems().IsAssigned() ? 2 : 0);
}

void TVclRadioPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &APropertyName,
                                                TProperty *ADescription, QObject *ARow,
                                                TObjectEditorHelper *AController) const
{
    auto *description = qobject_cast<TPickListProperty *>(ADescription);
    Assertions::Assert(description != nullptr, APropertyName + QStringLiteral(" is not described by a pick list"));
    const QMetaProperty property = Reflection::FindProperty(AController->SourceClass(), APropertyName);
    // Qt reports a flag type as an enum type too. Flags are excluded here, so they are bound
    // through Value as text and not through Index.
    const bool enumeration = property.isEnumType() && !property.isFlagType();
    if (enumeration) {
        PickLists::CheckEnumerationItems(property, description->Items());
    }
    auto *panel = new TKorrinPanel(VclObjectEditor::RowWidget(ARow));
    panel->setObjectName(QStringLiteral("rg") + APropertyName);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    VclObjectEditor::AddToRow(ARow, panel);
    new TRadioGroupHelper(AController, APropertyName, panel, description, enumeration, ARow);
}

TRadioGroupHelper::TRadioGroupHelper(TObjectEditorHelper *AController, const QString &APropertyName, QWidget *APanel,
                                     TPickListProperty *ADescription, bool AEnumeration, QObject *ARow)
    : TPropertyEditorHelper(AController), FPanel(APanel), FDescription(ADescription), FRow(ARow),
      FItems(ADescription->Items()), FEnumeration(AEnumeration), FReadOnly(ADescription->ReadOnly())
{
    SetPropertyName(APropertyName);
    // The radio buttons have a panel of their own, so a rebuild can append new ones to its layout
    // without ending up below the refresh panel.
    auto *buttons = new TKorrinPanel(APanel);
    buttons->setObjectName(QStringLiteral("pnlButtons"));
    auto *buttonsLayout = new QVBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(0);
    // The cast is unchecked: the caller must have given APanel a box layout before, as
    // AddPropertyEditor does.
    static_cast<QBoxLayout *>(APanel->layout())->addWidget(buttons);
    FButtonPanel = buttons;
    // Needs FButtonPanel and its layout, so it cannot run earlier.
    BuildButtons();
    if (ADescription->OnRefreshItems().IsAssigned()) {
        auto *bottom = new TKorrinPanel(APanel);
        bottom->setObjectName(QStringLiteral("pnlRefresh"));
        auto *bottomLayout = new QHBoxLayout(bottom);
        bottomLayout->setContentsMargins(0, 0, 0, 0);
        auto *refresh = new TKorrinButton(bottom);
        refresh->setObjectName(QStringLiteral("btnRefresh"));
        const QString caption = ADescription->GetValue(QStringLiteral("RefreshCaption"));
        refresh->SetCaption(caption.isEmpty() ? QStringLiteral("Refresh") : caption);
        refresh->setEnabled(!FReadOnly);
        refresh->SetOnClick(TKorrinNotifyEvent(this, &TRadioGroupHelper::RefreshClick));
        bottomLayout->addWidget(refresh);
        bottomLayout->addStretch(1);
        static_cast<QBoxLayout *>(APanel->layout())->addWidget(bottom);
        AController->Add(bottom, &RefreshPanel);
    }
}

void TRadioGroupHelper::BuildButtons()
{
    // While this is set ButtonClick does nothing, so replacing the buttons can neither alter
    // FValue nor fire OnChange.
    FRebuilding = true;
    for (const QPointer<TKorrinRadioButton> &button : std::as_const(FButtons)) {
        // Deletes the button at the end of the pass, which also removes it from the layout. One
        // destroyed elsewhere has become a null QPointer, and nothing happens for it.
        std::unique_ptr<TKorrinRadioButton> doomed(button.data());
    }
    FButtons.clear();
    auto *layout = static_cast<QBoxLayout *>(FButtonPanel->layout());
    const int height = GetUxGuide()->GetTextBoxHeight();
    int widest = 0;
    for (int i = 0; i < FItems.size(); ++i) {
        auto *button = new TKorrinRadioButton(FButtonPanel);
        button->setObjectName(QStringLiteral("rb%1").arg(i));
        button->SetCaption(FDescription ? FDescription->GetDisplayValue(i) : FItems[i]);
        button->setEnabled(!FReadOnly);
        button->setFixedHeight(height);
        button->SetOnClick(TKorrinNotifyEvent(this, &TRadioGroupHelper::ButtonClick));
        layout->addWidget(button);
        widest = std::max(widest, button->fontMetrics().horizontalAdvance(button->Caption()));
        FButtons.append(button);
    }
    // The caption is not all a radio button draws, so one button height is added for the rest: a
    // widest text of 80 with a height of 22 gives 102.
    FPanel->setMinimumWidth(widest + height);
    FRebuilding = false;
}

int TRadioGroupHelper::Index() const
{
    for (int i = 0; i < FButtons.size(); ++i) {
        if (FButtons[i] && FButtons[i]->Checked()) {
            return i;
        }
    }
    return -1;
}

void TRadioGroupHelper::CheckButton(int AIndex)
{
    if (FButtons.isEmpty()) {
        return;
    }
    // With three buttons 7 becomes 2, and the -1 that indexOf gives for an unknown text becomes 0.
    // The empty case has to be gone by now, as clamp needs an upper bound that is not below the
    // lower.
    const int index = std::clamp(AIndex, 0, int(FButtons.size()) - 1);
    if (FButtons[index]) {
        FButtons[index]->SetChecked(true);
    }
}

void TRadioGroupHelper::SetIndex(int AValue)
{
    CheckButton(AValue);
    // Read back through Index(), so FValue gets the item really checked and not the one asked for.
    // If none is checked, value(-1) gives an empty string.
    FValue = FItems.value(Index());
}

void TRadioGroupHelper::SetValue(const QString &AValue)
{
    FValue = AValue;
    // With duplicate items the first match is checked.
    CheckButton(int(FItems.indexOf(AValue)));
}

void TRadioGroupHelper::ButtonClick(QObject *)
{
    if (!FRebuilding) {
        FValue = FItems.value(Index());
        FOnChange(this);
    }
}

void TRadioGroupHelper::RefreshClick(QObject *)
{
    if (!FDescription) {
        return;
    }
    try {
        // The selection is carried over as text because positions may shift: with B chosen in A,
        // B, a refresh to X, A, B checks index 2.
        const QString value = Value();
        FDescription->OnRefreshItems()(FDescription.data());
        FItems = FDescription->Items();
        BuildButtons();
        if (FRow) {
            // The two extra units stand for the refresh panel and must agree with GetHeightUnits.
            VclObjectEditor::SetRowHeightUnits(FRow, int(FItems.size()) + 2);
        }
        SetValue(value);
    } catch (...) {
        // Qt does not support exceptions leaving an event handler, so a failing refresh is
        // reported here.
        HandleApplicationException(QStringLiteral("refreshing ") + PropertyName());
    }
}

void TRadioGroupHelper::AttachSource()
{
    if (Source() == nullptr) {
        return;
    }
    // Shown at once, also when the text equals what no checked button reads (a value that is no item).
    const QVariant value = Reflection::FindProperty(Source()->metaObject(), PropertyName()).read(Source());
    if (FEnumeration) {
        SetIndex(value.toInt());
    } else {
        SetValue(value.toString());
    }
    // Must match the Q_PROPERTY names of this class, since the bindings refer to them by text.
    const QString bound = FEnumeration ? QStringLiteral("Index") : QStringLiteral("Value");
    PropertyBinding().Add(Source(), PropertyName(), this, bound);
    PropertyBinding().Add(this, bound, Source(), PropertyName(), QStringLiteral("OnChange"));
}

void TRadioGroupHelper::DetachSource()
{
    PropertyBinding().RemoveBindingsForObject(this);
}
