// SPDX-License-Identifier: GPL-3.0-or-later
// String and identifier properties: a one-line edit, masked for a secret
// (the Secret setting) so that a key or password is never shown in clear.
// Also the edit the folder- and file-name editors put beside their browse
// button. Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"

class TKorrinButton;
class TKorrinEdit;

class TVclStringPropertyEditor : public TVclPropertyEditor {
public:
    QString ClassName() const override { return QStringLiteral("TVclStringPropertyEditor"); }
    // QString and TIdentString, unless a multi-line description (that is the memo's).
    bool HandlesProperty(const QMetaProperty &AProperty, TProperty *ADescription) const override;
    void AddPropertyEditor(const QMetaObject *AClass, const QString &APropertyName, TProperty *ADescription,
                           QObject *ARow, TObjectEditorHelper *AController) const override;

    // The row's edit, bound both ways to the property.
    static TKorrinEdit *AddEdit(const QString &APropertyName, TProperty *ADescription, QObject *ARow,
                                TObjectEditorHelper *AController);
};

namespace VclStringEditors {

// The square "..." button right of the row's edit.
TKorrinButton *AddBrowseButton(const QString &APropertyName, QObject *ARow, TObjectEditorHelper *AController);

} // namespace VclStringEditors
