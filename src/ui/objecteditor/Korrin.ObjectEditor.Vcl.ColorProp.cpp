// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.ColorProp.h"

#include "ui/controls/Korrin.ColorBox.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

// Accepts TColor properties and builds their row: a colour box placed in the row, registered for
// centring as an edit and tied to the property through its Selected value.
bool TVclColorPropertyEditor::HandlesProperty(const QMetaProperty &AProperty, TProperty *) const
{
    return AProperty.metaType() == QMetaType::fromType<TColor>();
}

void TVclColorPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &APropertyName,
                                                TProperty *ADescription, QObject *ARow,
                                                TObjectEditorHelper *AController) const
{
    auto *box = new TKorrinColorBox(VclObjectEditor::RowWidget(ARow));
    box->setObjectName(QStringLiteral("cb") + APropertyName);
    box->setEnabled(!ADescription->ReadOnly());
    VclObjectEditor::AddToRow(ARow, box);
    AController->Add(box, &VclObjectEditor::CenterEdit);
    // OnChange is named so that a colour the user picks is written back to the source; without it
    // the box would just show the property.
    new TPropertyHelper(AController, APropertyName, box, QStringLiteral("Selected"), QStringLiteral("OnChange"));
}
