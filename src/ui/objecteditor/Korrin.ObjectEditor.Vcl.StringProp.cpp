// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.StringProp.h"

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/objecteditor/Korrin.ObjectEditor.StringProp.h"

#include "system/PropertyTypes.h"

// Edits string and identifier properties in a one-line edit. AddPropertyEditor passes straight on
// to the static AddEdit, which creates the edit in the row, registers CenterEdit to size it and
// ties its Text to the property through a TPropertyHelper. AddBrowseButton is a separate step for
// rows that need a button as well.
bool TVclStringPropertyEditor::HandlesProperty(const QMetaProperty &AProperty, TProperty *ADescription) const
{
    const QMetaType type = AProperty.metaType();
    if (type != QMetaType::fromType<QString>() && type != QMetaType::fromType<TIdentString>()) {
        return false;
    }
    const auto *description = qobject_cast<TStringProperty *>(ADescription);
    // A secret is accepted even when it is multi-line, because this edit can mask it. Without a
    // string description the property counts as single-line.
    return description == nullptr || !description->MultiLine() || description->Secret();
}

void TVclStringPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &APropertyName,
                                                 TProperty *ADescription, QObject *ARow,
                                                 TObjectEditorHelper *AController) const
{
    AddEdit(APropertyName, ADescription, ARow, AController);
}

TKorrinEdit *TVclStringPropertyEditor::AddEdit(const QString &APropertyName, TProperty *ADescription, QObject *ARow,
                                               TObjectEditorHelper *AController)
{
    auto *edit = new TKorrinEdit(VclObjectEditor::RowWidget(ARow));
    edit->setObjectName(QStringLiteral("ed") + APropertyName);
    edit->SetReadOnly(ADescription->ReadOnly());
    if (ADescription->Secret()) {
        edit->setEchoMode(QLineEdit::Password);
    }
    VclObjectEditor::AddToRow(ARow, edit);
    AController->Add(edit, &VclObjectEditor::CenterEdit);
    new TPropertyHelper(AController, APropertyName, edit, QStringLiteral("Text"), QStringLiteral("OnChange"));
    return edit;
}

namespace VclStringEditors {

TKorrinButton *AddBrowseButton(const QString &APropertyName, QObject *ARow, TObjectEditorHelper *AController)
{
    auto *button = new TKorrinButton(VclObjectEditor::RowWidget(ARow));
    button->setObjectName(QStringLiteral("btn") + APropertyName);
    button->SetCommandButton(false);
    button->SetCaption(QStringLiteral("..."));
    // The row's layout places controls in the order they are added, so the edit has to be there
    // first for the button to stand on its right.
    VclObjectEditor::AddToRow(ARow, button, 0);
    AController->Add(button, &VclObjectEditor::BrowseButton);
    return button;
}

} // namespace VclStringEditors
