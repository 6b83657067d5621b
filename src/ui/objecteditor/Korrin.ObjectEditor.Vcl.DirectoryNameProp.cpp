// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.DirectoryNameProp.h"

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/objecteditor/Korrin.ObjectEditor.DirectoryNameProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.StringProp.h"

#include "system/PropertyTypes.h"

#include <QFileDialog>

// Edits properties of type TDirectoryName as text with a browse button beside it.
// AddPropertyEditor takes its edit from the string editor, then gives the button a
// TDirectoryNameHelper that knows this edit and the dialog title. A click writes the chosen folder
// into the edit only; the helper itself never touches the property.
bool TVclDirectoryNamePropertyEditor::HandlesProperty(const QMetaProperty &AProperty, TProperty *) const
{
    return AProperty.metaType() == QMetaType::fromType<TDirectoryName>();
}

void TVclDirectoryNamePropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &APropertyName,
                                                        TProperty *ADescription, QObject *ARow,
                                                        TObjectEditorHelper *AController) const
{
    TKorrinEdit *edit = TVclStringPropertyEditor::AddEdit(APropertyName, ADescription, ARow, AController);
    TKorrinButton *button = VclStringEditors::AddBrowseButton(APropertyName, ARow, AController);
    button->setEnabled(!ADescription->ReadOnly());
    // A description of another class makes the cast null, and the dialog then gets an empty title.
    const auto *description = qobject_cast<TDirectoryNameProperty *>(ADescription);
    auto *helper =
        new TDirectoryNameHelper(AController, edit, description != nullptr ? description->Title() : QString());
    button->SetOnClick(TKorrinNotifyEvent(helper, &TDirectoryNameHelper::ButtonClick));
}

TDirectoryNameHelper::TDirectoryNameHelper(QObject *AOwner, TKorrinEdit *AEdit, const QString &ATitle)
    : QObject(AOwner), FEdit(AEdit), FTitle(ATitle)
{
}

void TDirectoryNameHelper::ButtonClick(QObject *)
{
    if (!FEdit) {
        return;
    }
    const QString chosen =
        QFileDialog::getExistingDirectory(FEdit->window(), FTitle, FEdit->Text(), QFileDialog::ShowDirsOnly);
    // Cancelling returns an empty string, which must not wipe the text. The dialog runs its own
    // event loop, so the edit can be destroyed meanwhile and is tested again.
    if (!chosen.isEmpty() && FEdit) {
        FEdit->SetText(chosen);
    }
}
