// SPDX-License-Identifier: GPL-3.0-or-later
// A list of names picked from the names OnGetItems offers (the columns of
// an index, the fields to search): a read-only edit showing the names
// quoted and joined, and a "..." button opening the field selection, or,
// without OnGetItems, a text input. Names split and join with the
// quote-aware identifier lists, so a name holding a comma or a quote comes
// back unchanged. Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

#include <QStringList>

class TVclFieldListPropertyEditor : public TVclPropertyEditor {
public:
    QString ClassName() const override { return QStringLiteral("TVclFieldListPropertyEditor"); }
    bool HandlesProperty(const QMetaProperty &AProperty, TProperty *ADescription) const override;
    void AddPropertyEditor(const QMetaObject *AClass, const QString &APropertyName, TProperty *ADescription,
                           QObject *ARow, TObjectEditorHelper *AController) const override;
};

// The names (List, bound to the property) and their text (Value, bound to
// the edit). Owned by the sheet controller.
class TFieldListPropertyHelper : public TPropertyEditorHelper {
    Q_OBJECT
    Q_PROPERTY(QStringList List READ List WRITE SetList)
    Q_PROPERTY(QString Value READ Value WRITE SetValue)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    TFieldListPropertyHelper(TObjectEditorHelper *AController, const QString &APropertyName, QObject *AEdit,
                             const QString &ALabel, const TGetItemsEvent &AOnGetItems);

    QStringList List() const { return FList; }
    void SetList(const QStringList &AValue);
    // The names, each between the configured identifier quotes, joined with ", ".
    QString Value() const;
    // A different text is split at the commas outside quotes into unquoted names.
    void SetValue(const QString &AValue);
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

    // The "..." button: the field selection over OnGetItems' names, else a text input.
    void ButtonClick(QObject *Sender);

protected:
    void AttachSource() override;
    void DetachSource() override;

private:
    QPointer<QObject> FEdit;
    QString FCaption;
    TGetItemsEvent FOnGetItems;
    QStringList FList;
    TKorrinNotifyEvent FOnChange;
};

namespace FieldLists {

// The text of a list of names, and the names of a text.
QString JoinNames(const QStringList &ANames);
QStringList SplitNames(const QString &AText);

} // namespace FieldLists
