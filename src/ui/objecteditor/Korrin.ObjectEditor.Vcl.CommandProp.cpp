// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.CommandProp.h"

#include "ui/binding/PropertyValues.h"
#include "ui/binding/Reflection.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/objecteditor/Korrin.ObjectEditor.CommandProp.h"

#include "system/UnhandledErrors.h"

namespace {

// Shows a property in a read-only edit beside a button that runs the description's command. The
// row is chosen by the type of the description, not that of the property. TCommandHelper binds the
// edit one way and handles the click: it runs OnExecute on the current source, then reads the
// property back into the edit.
void CommandButton(QObject *AControl)
{
    auto *button = static_cast<QWidget *>(AControl);
    const auto guide = GetUxGuide();
    button->setFixedSize(guide->GetCommandButtonWidth(), guide->GetTextBoxHeight());
}

} // namespace

bool TVclCommandPropertyEditor::HandlesProperty(const QMetaProperty &, TProperty *ADescription) const
{
    return qobject_cast<TCommandProperty *>(ADescription) != nullptr;
}

void TVclCommandPropertyEditor::AddPropertyEditor(const QMetaObject *, const QString &APropertyName,
                                                  TProperty *ADescription, QObject *ARow,
                                                  TObjectEditorHelper *AController) const
{
    auto *description = qobject_cast<TCommandProperty *>(ADescription);
    auto *edit = new TKorrinEdit(VclObjectEditor::RowWidget(ARow));
    edit->setObjectName(QStringLiteral("ed") + APropertyName);
    edit->SetReadOnly(true);
    VclObjectEditor::AddToRow(ARow, edit);
    AController->Add(edit, &VclObjectEditor::CenterEdit);
    auto *button = new TKorrinButton(VclObjectEditor::RowWidget(ARow));
    button->setObjectName(QStringLiteral("btn") + APropertyName);
    const QString caption = ADescription->GetValue(QStringLiteral("ButtonCaption"));
    button->SetCaption(caption.isEmpty() ? QStringLiteral("...") : caption);
    VclObjectEditor::AddToRow(ARow, button, 0);
    AController->Add(button, &CommandButton);
    // The helper must exist before the click can be connected to it; its constructor takes the
    // edit as its bound control.
    auto *helper = new TCommandHelper(AController, APropertyName, edit, description);
    button->SetOnClick(TKorrinNotifyEvent(helper, &TCommandHelper::ButtonClick));
}

// The empty change event makes TPropertyHelper::AttachSource skip the edit-to-property binding.
TCommandHelper::TCommandHelper(TObjectEditorHelper *AController, const QString &APropertyName, TKorrinEdit *AEdit,
                               TCommandProperty *ADescription)
    : TPropertyHelper(AController, APropertyName, AEdit, QStringLiteral("Text"), QString()), FEdit(AEdit),
      FDescription(ADescription)
{
}

void TCommandHelper::ButtonClick(QObject *)
{
    // Without a description or an attached source there is nothing to run, so the click does
    // nothing.
    if (!FDescription || Source() == nullptr) {
        return;
    }
    try {
        // The command is arbitrary code, so FEdit and Source() are tested again once it returns.
        FDescription->OnExecute()(Source());
        // A working copy that does not announce its changes is read back here.
        if (FEdit && Source() != nullptr) {
            const QMetaProperty property = Reflection::FindProperty(Source()->metaObject(), PropertyName());
            FEdit->SetText(PropertyValues::ValueToText(property.read(Source())));
        }
    } catch (...) {
        // Reports a failure of the command or of the read-back, so that the exception does not
        // leave the click handler.
        HandleApplicationException(QStringLiteral("the command of ") + PropertyName());
    }
}
