// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.FieldListProp.h"

#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/dialogs/Korrin.Dialogs.GenericTextInput.h"
#include "ui/dialogs/Korrin.ObjectEditor.Vcl.SelectFields.h"
#include "ui/objecteditor/Korrin.ObjectEditor.FieldListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.StringProp.h"

#include "dataset/Korrin.Data.Identifier.h"

#include "system/UnhandledErrors.h"

namespace FieldLists {

// Shows a list of names as one line of quoted text and lets a button change it.
// TFieldListPropertyHelper holds the names in FList; the property is bound to List and the edit to
// Value, which is computed from the same names by JoinNames and read back by SplitNames. Both
// setters and both dialogs end in SetList, the one place that changes FList and fires OnChange.
QString JoinNames(const QStringList &ANames)
{
    QStringList quoted;
    quoted.reserve(ANames.size());
    for (const QString &name : ANames) {
        // Always quoted from the raw name: a name that merely looks quoted keeps its brackets.
        quoted.append(QuoteIdentifierAlways(name));
    }
    return quoted.join(QStringLiteral(", "));
}

QStringList SplitNames(const QString &AText)
{
    // Blank text, spaces included, means no names, so the splitter is not asked about it.
    QStringList names;
    if (!AText.trimmed().isEmpty()) {
        SplitIdentifierList(AText, names, QLatin1Char(','));
    }
    return names;
}

} // namespace FieldLists

bool TVclFieldListPropertyEditor::HandlesProperty(const QMetaProperty &, TProperty *ADescription) const
{
    return qobject_cast<TFieldListProperty *>(ADescription) != nullptr;
}

void TVclFieldListPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &APropertyName,
                                                    TProperty *ADescription, QObject *ARow,
                                                    TObjectEditorHelper *AController) const
{
    auto *edit = new TKorrinEdit(VclObjectEditor::RowWidget(ARow));
    edit->setObjectName(QStringLiteral("ed") + APropertyName);
    edit->SetReadOnly(true);
    VclObjectEditor::AddToRow(ARow, edit);
    AController->Add(edit, &VclObjectEditor::CenterEdit);
    TKorrinButton *button = VclStringEditors::AddBrowseButton(APropertyName, ARow, AController);
    // The edit is read-only in any case, so hiding the button leaves no way to change the names
    // from this row.
    button->setVisible(!ADescription->ReadOnly());
    auto *helper = new TFieldListPropertyHelper(AController, APropertyName, edit, ADescription->Label(),
                                                ADescription->OnGetItems());
    button->SetOnClick(TKorrinNotifyEvent(helper, &TFieldListPropertyHelper::ButtonClick));
}

TFieldListPropertyHelper::TFieldListPropertyHelper(TObjectEditorHelper *AController, const QString &APropertyName,
                                                   QObject *AEdit, const QString &ALabel,
                                                   const TGetItemsEvent &AOnGetItems)
    : TPropertyEditorHelper(AController), FEdit(AEdit), FCaption(ALabel), FOnGetItems(AOnGetItems)
{
    SetPropertyName(APropertyName);
}

void TFieldListPropertyHelper::SetList(const QStringList &AValue)
{
    // The property and List are bound in both directions, so a change comes back here; the
    // comparison ends that round. Order counts: the same names in another order are a change.
    if (FList == AValue) {
        return;
    }
    FList = AValue;
    FOnChange(this);
}

QString TFieldListPropertyHelper::Value() const
{
    return FieldLists::JoinNames(FList);
}

void TFieldListPropertyHelper::SetValue(const QString &AValue)
{
    // Writing back the text already shown stops here without splitting. Text that only looks
    // different is caught one step later: with the names a and b, typing a,b without quotes
    // differs from Value, but splits into the same list, and SetList returns without firing.
    if (AValue != Value()) {
        SetList(FieldLists::SplitNames(AValue));
    }
}

void TFieldListPropertyHelper::ButtonClick(QObject *)
{
    // Whatever the item callback, the dialogs or the change event throw is reported here with the
    // property name and does not leave the click handler.
    try {
        if (FOnGetItems.IsAssigned()) {
            QStringList names;
            FOnGetItems(this, Source(), names);
            // With nothing on offer the click ends without a dialog; it does not fall back to the
            // text input, which is for properties that have no OnGetItems.
            if (names.isEmpty()) {
                return;
            }
            // The dialog works on a copy, so cancelling leaves FList as it was.
            QStringList selected = FList;
            if (SelectFields(names, names, selected, QStringLiteral("Select ") + FCaption)) {
                SetList(selected);
            }
            return;
        }
        QString value = Value();
        if (ShowTextInput(FCaption, FCaption, QStringList(), value)) {
            SetValue(value);
        }
    } catch (...) {
        HandleApplicationException(QStringLiteral("choosing ") + PropertyName());
    }
}

void TFieldListPropertyHelper::AttachSource()
{
    if (Source() == nullptr) {
        return;
    }
    PropertyBinding().Add(Source(), PropertyName(), this, QStringLiteral("List"));
    PropertyBinding().Add(this, QStringLiteral("List"), Source(), PropertyName(), QStringLiteral("OnChange"));
    if (FEdit) {
        PropertyBinding().Add(this, QStringLiteral("Value"), FEdit, QStringLiteral("Text"));
        PropertyBinding().Add(FEdit, QStringLiteral("Text"), this, QStringLiteral("Value"), QStringLiteral("OnChange"));
    }
}

void TFieldListPropertyHelper::DetachSource()
{
    // Each of the four bindings AttachSource can add has this helper at one end, which is why the
    // call names the helper and not the edit.
    PropertyBinding().RemoveBindingsForObject(this);
}
