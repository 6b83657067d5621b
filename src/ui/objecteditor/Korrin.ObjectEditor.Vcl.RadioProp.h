// SPDX-License-Identifier: GPL-3.0-or-later
// A value chosen among a few: one radio button per item of a pick-list
// description, optionally with a Refresh button that asks the description
// for new items. Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"

#include <QList>
#include <QStringList>

class TKorrinButton;
class TKorrinRadioButton;
class TPickListProperty;

class TVclRadioPropertyEditor : public TVclPropertyEditor {
public:
    QString ClassName() const override { return QStringLiteral("TVclRadioPropertyEditor"); }
    bool HandlesProperty(const QMetaProperty &AProperty, TProperty *ADescription) const override;
    void AddPropertyEditor(const QMetaObject *AClass, const QString &APropertyName, TProperty *ADescription,
                           QObject *ARow, TObjectEditorHelper *AController) const override;
    bool RequiresSeparators() const override { return true; }
    // One text box per item, two more with a Refresh button.
    int GetHeightUnits(TProperty *ADescription) const override;
};

// The buttons and the chosen item: Index for enumerations, Value for other
// properties. Only a click changes the property. Owned by the sheet controller.
class TRadioGroupHelper : public TPropertyEditorHelper {
    Q_OBJECT
    Q_PROPERTY(int Index READ Index WRITE SetIndex)
    Q_PROPERTY(QString Value READ Value WRITE SetValue)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    TRadioGroupHelper(TObjectEditorHelper *AController, const QString &APropertyName, QWidget *APanel,
                      TPickListProperty *ADescription, bool AEnumeration, QObject *ARow);

    // The checked button's index, -1 when none.
    int Index() const;
    // Clamped to the buttons; checks that one (nothing without buttons).
    void SetIndex(int AValue);
    // The value last set, or the item the user chose: a value that is not an
    // item is shown on the first button but kept until the user chooses.
    QString Value() const { return FValue; }
    // Checks the value's button: the first when it is not an item.
    void SetValue(const QString &AValue);
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

    const QList<QPointer<TKorrinRadioButton>> &Buttons() const { return FButtons; }
    void ButtonClick(QObject *Sender);
    // Asks the description for new items and keeps the value.
    void RefreshClick(QObject *Sender);

protected:
    void AttachSource() override;
    void DetachSource() override;

private:
    void BuildButtons();
    void CheckButton(int AIndex);

    QPointer<QWidget> FPanel;
    QPointer<QWidget> FButtonPanel;
    QPointer<TPickListProperty> FDescription;
    QPointer<QObject> FRow;
    QStringList FItems;
    QString FValue;
    QList<QPointer<TKorrinRadioButton>> FButtons;
    bool FEnumeration;
    bool FReadOnly;
    bool FRebuilding = false;
    TKorrinNotifyEvent FOnChange;
};
