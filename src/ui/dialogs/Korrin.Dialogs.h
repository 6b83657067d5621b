// SPDX-License-Identifier: GPL-3.0-or-later
// Asking for one text value in a property sheet: the missing-parameter
// prompt of the SQL editor, renames, "set cells to the same value". The
// sheet has one row (a one-line edit, or a code editor filling the window
// when multi-line), OK and Cancel; its window remembers its placement under
// "TInputQuery_Editor". Main thread.
#pragma once

#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Base.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

#include "system/Korrin.System.NotifyProperty.h"

// The edited value. Made for one question.
class TInputQuery : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(QString Value READ Value WRITE SetValue)
public:
    Q_INVOKABLE explicit TInputQuery(QObject *AParent = nullptr) : TNotifyPropertyChanged(AParent) {}

    QString Value() const { return FValue; }
    void SetValue(const QString &AValue);

private:
    QString FValue;
};

class TInputQueryViewModel : public TObjectViewModelOf<TInputQuery> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TInputQueryViewModel(QObject *AParent = nullptr) : TObjectViewModelOf(AParent) {}
};

// What the question looks like and what the working copy starts with.
class TInputQueryContext : public TObjectEditorContext {
public:
    QString DefaultValue;
    QString Caption;
    QString Prompt;
    bool ShowGutter = false;
    bool Multiline = false;

    // Nil for any class but TInputQuery: OK and Cancel, the title, one row.
    std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *AClass) override;
    // Every working copy starts with DefaultValue.
    void SetDefault(QObject *AObject) override;
};

// The service over the object editor.
class TInputQueryDialog : public IInputQueryDialog {
public:
    bool InputQuery(const QString &ACaption, const QString &APrompt, QString &AValue, const QString &ADefaultValue,
                    bool AAcceptSameValue, bool AShowGutter, bool AMultiline) override;
};

// Asks through the registered IInputQueryDialog: true with the entered text
// in AValue on OK; AValue stays otherwise.
bool InputQuery(const QString &ACaption, const QString &APrompt, QString &AValue, const QString &ADefaultValue,
                bool AAcceptSameValue = false, bool AShowGutter = false, bool AMultiline = false);
// AValue := ADefault, then InputQuery without accepting the same value.
bool InputQueryWithDefault(const QString &ACaption, const QString &APrompt, const QString &ADefault, bool AShowGutter,
                           bool AMultiline, QString &AValue);
