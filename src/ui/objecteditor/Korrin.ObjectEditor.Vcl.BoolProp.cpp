// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.BoolProp.h"

#include "ui/controls/Korrin.ToggleSwitch.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

// Accepts bool properties and builds their row: a toggle switch is created on the row widget,
// placed in the row, registered with the controller and tied to the property by a TPropertyHelper.
bool TVclBooleanPropertyEditor::HandlesProperty(const QMetaProperty &AProperty, TProperty *) const
{
    return AProperty.metaType() == QMetaType::fromType<bool>();
}

void TVclBooleanPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &APropertyName,
                                                  TProperty *ADescription, QObject *ARow,
                                                  TObjectEditorHelper *AController) const
{
    auto *toggle = new TKorrinToggleSwitch(VclObjectEditor::RowWidget(ARow));
    toggle->setObjectName(QStringLiteral("tgl") + APropertyName);
    toggle->SetCaption(ADescription->GetValue(QStringLiteral("Caption")));
    toggle->setEnabled(!ADescription->ReadOnly());
    VclObjectEditor::AddToRow(ARow, toggle);
    AController->Add(toggle, &VclObjectEditor::CheckButton);
    // Naming OnChange makes the binding two-way: TPropertyHelper::AttachSource then also binds
    // Checked back to the property.
    new TPropertyHelper(AController, APropertyName, toggle, QStringLiteral("Checked"), QStringLiteral("OnChange"));
}
