// SPDX-License-Identifier: GPL-3.0-or-later
// Set properties: one check box per element, the row controller's Value
// the bit mask of the checked boxes (box i is bit i). Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"

#include <QList>
#include <QPointer>

class TKorrinCheckBox;

class TVclCheckListPropertyEditor : public TVclPropertyEditor {
public:
    QString ClassName() const override { return QStringLiteral("TVclCheckListPropertyEditor"); }
    bool HandlesProperty(const QMetaProperty &AProperty, TProperty *ADescription) const override;
    // The description's items must be the set's elements (assertion).
    void AddPropertyEditor(const QMetaObject *AClass, const QString &APropertyName, TProperty *ADescription,
                           QObject *ARow, TObjectEditorHelper *AController) const override;
    bool RequiresSeparators() const override { return true; }
    // One text box per element.
    int GetHeightUnits(TProperty *ADescription) const override;
};

// The check boxes' bits, bound both ways to the set property. Owned by the sheet controller.
class TCheckListPropertyHelper : public TPropertyEditorHelper {
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE SetValue)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    TCheckListPropertyHelper(TObjectEditorHelper *AController, const QString &APropertyName,
                             const QList<TKorrinCheckBox *> &ABoxes);

    int Value() const;
    // Checks box i when bit i is set, unchecks it otherwise.
    void SetValue(int AValue);
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

    void BoxClick(QObject *Sender);

protected:
    void AttachSource() override;
    void DetachSource() override;

private:
    QList<QPointer<TKorrinCheckBox>> FBoxes;
    TKorrinNotifyEvent FOnChange;
};
