// SPDX-License-Identifier: GPL-3.0-or-later
// File-name properties: the string editor's edit and a "..." button that
// runs the open-dialog service, set up from the description. Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"

class TKorrinEdit;
class TFileNameProperty;

class TVclFileNamePropertyEditor : public TVclPropertyEditor {
public:
    QString ClassName() const override { return QStringLiteral("TVclFileNamePropertyEditor"); }
    bool HandlesProperty(const QMetaProperty &AProperty, TProperty *ADescription) const override;
    void AddPropertyEditor(const QMetaObject *AClass, const QString &APropertyName, TProperty *ADescription,
                           QObject *ARow, TObjectEditorHelper *AController) const override;
};

// The browse button's handler. Owned by the sheet controller.
class TFileNameHelper : public QObject {
    Q_OBJECT
public:
    TFileNameHelper(QObject *AOwner, TKorrinEdit *AEdit, TFileNameProperty *ADescription);

    void ButtonClick(QObject *Sender);

private:
    QPointer<TKorrinEdit> FEdit;
    QPointer<TFileNameProperty> FDescription;
};
