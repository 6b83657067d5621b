// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/Korrin.Dialogs.h"

#include "ui/objecteditor/Korrin.ObjectEditor.StringProp.h"

namespace {

// Asks for one text value by letting the general object editor edit a temporary TInputQuery.
// InputQuery puts the caller's value into that object and the look of the question into a context,
// from which the editor gets its view model and the starting value. The text goes back to the
// caller only when EditObject returns true.
QString Flag(bool AValue)
{
    return AValue ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

// An equal value raises no notification, so listeners hear of real changes only.
void TInputQuery::SetValue(const QString &AValue)
{
    if (FValue != AValue) {
        FValue = AValue;
        NotifyPropertyChanged(QStringLiteral("Value"));
    }
}

std::unique_ptr<TObjectViewModel> TInputQueryContext::CreateViewModel(const QMetaObject *AClass)
{
    // Compares the addresses of the meta objects, so a class derived from TInputQuery gets no view
    // model either.
    if (AClass != &TInputQuery::staticMetaObject) {
        return nullptr;
    }
    auto viewModel = std::make_unique<TInputQueryViewModel>();
    viewModel->SetShowApplyButton(false);
    viewModel->SetTitle(Caption);
    // For a multi-line question the options read "Syntax=Text,AlignToClient=True", which is how
    // the row comes to fill the window.
    TProperty *value = viewModel->Add<TStringProperty>(QStringLiteral("Value"),
                                                       QStringLiteral("Syntax=Text,AlignToClient=") + Flag(Multiline));
    value->SetValue(QStringLiteral("Label"), Prompt);
    value->SetValue(QStringLiteral("ShowGutter"), Flag(ShowGutter));
    value->SetValue(QStringLiteral("MultiLine"), Flag(Multiline));
    return viewModel;
}

void TInputQueryContext::SetDefault(QObject *AObject)
{
    if (auto *query = qobject_cast<TInputQuery *>(AObject)) {
        query->SetValue(DefaultValue);
    }
}

bool TInputQueryDialog::InputQuery(const QString &ACaption, const QString &APrompt, QString &AValue,
                                   const QString &ADefaultValue, bool AAcceptSameValue, bool AShowGutter,
                                   bool AMultiline)
{
    TInputQuery query;
    // The query carries the caller's value, while SetDefault supplies DefaultValue; the two may
    // differ.
    query.SetValue(AValue);
    auto context = std::make_shared<TInputQueryContext>();
    context->DefaultValue = ADefaultValue;
    context->Caption = ACaption;
    context->Prompt = APrompt;
    context->SetAcceptSameValue(AAcceptSameValue);
    context->ShowGutter = AShowGutter;
    context->Multiline = AMultiline;
    if (!ObjectEditorClass().EditObject(&query, context)) {
        return false;
    }
    AValue = query.Value();
    return true;
}

bool InputQuery(const QString &ACaption, const QString &APrompt, QString &AValue, const QString &ADefaultValue,
                bool AAcceptSameValue, bool AShowGutter, bool AMultiline)
{
    return GetService<IInputQueryDialog>()->InputQuery(ACaption, APrompt, AValue, ADefaultValue, AAcceptSameValue,
                                                       AShowGutter, AMultiline);
}

bool InputQueryWithDefault(const QString &ACaption, const QString &APrompt, const QString &ADefault, bool AShowGutter,
                           bool AMultiline, QString &AValue)
{
    // Assigned before asking, so after Cancel AValue holds ADefault and not what the caller had in
    // it.
    AValue = ADefault;
    return InputQuery(ACaption, APrompt, AValue, ADefault, false, AShowGutter, AMultiline);
}
