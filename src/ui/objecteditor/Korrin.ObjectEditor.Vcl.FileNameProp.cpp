// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.FileNameProp.h"

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"
#include "ui/objecteditor/Korrin.ObjectEditor.FileNameProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.StringProp.h"

#include "system/PropertyTypes.h"
#include "system/UnhandledErrors.h"

// Edits properties of type TFileName as text with a button that runs the open-dialog service.
// AddPropertyEditor takes the edit from the string editor and hands it, with the description, to a
// TFileNameHelper. On a click the helper copies the description's settings to the dialog, starts
// it at the edit's text and writes an accepted name back to the edit.
bool TVclFileNamePropertyEditor::HandlesProperty(const QMetaProperty &AProperty, TProperty *) const
{
    return AProperty.metaType() == QMetaType::fromType<TFileName>();
}

void TVclFileNamePropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &APropertyName,
                                                   TProperty *ADescription, QObject *ARow,
                                                   TObjectEditorHelper *AController) const
{
    TKorrinEdit *edit = TVclStringPropertyEditor::AddEdit(APropertyName, ADescription, ARow, AController);
    TKorrinButton *button = VclStringEditors::AddBrowseButton(APropertyName, ARow, AController);
    button->setEnabled(!ADescription->ReadOnly());
    auto *helper = new TFileNameHelper(AController, edit, qobject_cast<TFileNameProperty *>(ADescription));
    button->SetOnClick(TKorrinNotifyEvent(helper, &TFileNameHelper::ButtonClick));
}

TFileNameHelper::TFileNameHelper(QObject *AOwner, TKorrinEdit *AEdit, TFileNameProperty *ADescription)
    : QObject(AOwner), FEdit(AEdit), FDescription(ADescription)
{
}

void TFileNameHelper::ButtonClick(QObject *)
{
    if (!FEdit) {
        return;
    }
    try {
        const std::shared_ptr<IOpenDialog> dialog = GetOpenDialog();
        // The description is null when it is of another class or has been destroyed; the dialog
        // then keeps the settings it came with.
        if (FDescription) {
            dialog->SetIsSaveDialog(FDescription->IsSaveDialog());
            dialog->SetDefaultExt(FDescription->DefaultExt());
            dialog->SetFilter(FDescription->Filter());
            dialog->SetInitialDir(FDescription->InitialDir());
            dialog->SetOptions(FDescription->Options());
            dialog->SetOptionsEx(FDescription->OptionsEx());
            dialog->SetTitle(FDescription->Title());
        }
        dialog->SetFileName(FEdit->Text());
        if (dialog->Execute()) {
            // Only a save dialog that prompts before overwriting has put the question to the user,
            // so only its answer counts as confirmed. The name is recorded before the text
            // changes, so code reacting to the new text already finds it.
            if (FDescription && FDescription->IsSaveDialog() &&
                FDescription->Options().testFlag(OpenDialogs::ofOverwritePrompt)) {
                FDescription->SetConfirmedFileName(dialog->GetFileName());
            }
            FEdit->SetText(dialog->GetFileName());
        }
    } catch (...) {
        // Failures of the dialog service and of the text change are reported here and go no
        // further.
        HandleApplicationException(QStringLiteral("choosing a file"));
    }
}
