// SPDX-License-Identifier: GPL-3.0-or-later
// Properties chosen in a drop-down list: enumerations by their ordinal, and
// any property whose pick-list description asks for a drop-down, by its
// text. The description's OnGetItems refills the list each time it drops
// down. Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

class TKorrinComboBox;

class TVclComboPropertyEditor : public TVclPropertyEditor {
public:
    QString ClassName() const override { return QStringLiteral("TVclComboPropertyEditor"); }
    bool HandlesProperty(const QMetaProperty &AProperty, TProperty *ADescription) const override;
    void AddPropertyEditor(const QMetaObject *AClass, const QString &APropertyName, TProperty *ADescription,
                           QObject *ARow, TObjectEditorHelper *AController) const override;
};

// The row controller: the combo box's items on drop-down, and the text the
// property gives a fixed list. Only the user's changes go back to the
// property: a value a fixed list lacks is shown as no selection, never
// written back as an empty text. Owned by the sheet controller.
class TComboPropertyHelper : public TPropertyEditorHelper {
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    TComboPropertyHelper(TObjectEditorHelper *AController, const QString &APropertyName, TKorrinComboBox *ACombo,
                         bool AEnumeration, const TGetItemsEvent &AOnGetItems);

    // The text last set, or the one the user chose.
    QString Text() const { return FText; }
    // An editable list takes the text; a fixed list is refilled first and
    // selects the text's item (none when it is not one).
    void SetText(const QString &AValue);
    // Refills the items through OnGetItems, when there is one.
    void RefillItems();
    void ComboDropDown(QObject *Sender);
    // The user changed the combo box's text: a change the property follows.
    void ComboChange(QObject *Sender);
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

protected:
    void AttachSource() override;
    void DetachSource() override;

private:
    QPointer<TKorrinComboBox> FCombo;
    bool FEnumeration;
    TGetItemsEvent FOnGetItems;
    QString FText;
    bool FSetting = false;
    TKorrinNotifyEvent FOnChange;
};
