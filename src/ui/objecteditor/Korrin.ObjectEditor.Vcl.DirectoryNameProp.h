// SPDX-License-Identifier: GPL-3.0-or-later
// Folder-name properties: the string editor's edit and a "..." button that
// opens the folder browser at the folder in the edit. Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"

class TKorrinEdit;

class TVclDirectoryNamePropertyEditor : public TVclPropertyEditor {
public:
    QString ClassName() const override { return QStringLiteral("TVclDirectoryNamePropertyEditor"); }
    bool HandlesProperty(const QMetaProperty &AProperty, TProperty *ADescription) const override;
    void AddPropertyEditor(const QMetaObject *AClass, const QString &APropertyName, TProperty *ADescription,
                           QObject *ARow, TObjectEditorHelper *AController) const override;
};

// The browse button's handler. Owned by the sheet controller.
class TDirectoryNameHelper : public QObject {
    Q_OBJECT
public:
    TDirectoryNameHelper(QObject *AOwner, TKorrinEdit *AEdit, const QString &ATitle);

    void ButtonClick(QObject *Sender);

private:
    QPointer<TKorrinEdit> FEdit;
    QString FTitle;
};
