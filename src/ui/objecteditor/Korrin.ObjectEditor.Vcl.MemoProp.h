// SPDX-License-Identifier: GPL-3.0-or-later
// String-list properties and multi-line strings: a memo, or, with the
// Syntax setting, a code editor (SQLite highlighting for "SQL", a gutter
// with line numbers unless ShowGutter is "False"). The editor follows the
// editor settings of the user interface and the colour sets. Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"

class TSynMemoDX;

class TVclMemoPropertyEditor : public TVclPropertyEditor {
public:
    QString ClassName() const override { return QStringLiteral("TVclMemoPropertyEditor"); }
    bool HandlesProperty(const QMetaProperty &AProperty, TProperty *ADescription) const override;
    void AddPropertyEditor(const QMetaObject *AClass, const QString &APropertyName, TProperty *ADescription,
                           QObject *ARow, TObjectEditorHelper *AController) const override;
    int GetHeightUnits(TProperty *) const override { return 10; }
};

// The memo's bindings: the property both ways, the editor settings one way,
// the colour sets' changes. Owned by the sheet controller.
class TMemoPropertyHelper : public TPropertyEditorHelper {
    Q_OBJECT
public:
    TMemoPropertyHelper(TObjectEditorHelper *AController, const QString &APropertyName, TSynMemoDX *AMemo,
                        bool AHighlighted);

    TSynMemoDX *Memo() const { return FMemo; }
    // The colour sets changed: the editor takes their colours again.
    Q_INVOKABLE void HighlightersChange(QObject *Sender);

protected:
    void AttachSource() override;
    void DetachSource() override;

private:
    QPointer<TSynMemoDX> FMemo;
    bool FHighlighted;
};
