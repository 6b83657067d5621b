// SPDX-License-Identifier: GPL-3.0-or-later
// A property changed by a command: a read-only edit showing it and a button
// (ButtonCaption, "..." without one) that runs the description's OnExecute
// on the working copy. Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"

class TKorrinEdit;
class TCommandProperty;

class TVclCommandPropertyEditor : public TVclPropertyEditor {
public:
    QString ClassName() const override { return QStringLiteral("TVclCommandPropertyEditor"); }
    bool HandlesProperty(const QMetaProperty &AProperty, TProperty *ADescription) const override;
    void AddPropertyEditor(const QMetaObject *AClass, const QString &APropertyName, TProperty *ADescription,
                           QObject *ARow, TObjectEditorHelper *AController) const override;
};

// The command button's handler and the edit's one-way binding. Owned by the sheet controller.
class TCommandHelper : public TPropertyHelper {
    Q_OBJECT
public:
    TCommandHelper(TObjectEditorHelper *AController, const QString &APropertyName, TKorrinEdit *AEdit,
                   TCommandProperty *ADescription);

    void ButtonClick(QObject *Sender);

private:
    QPointer<TKorrinEdit> FEdit;
    QPointer<TCommandProperty> FDescription;
};
