// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing a new alias for an open database: a one-row property sheet that
// refuses a blank alias and one another database already uses. Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.Base.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

#include "system/Korrin.System.NotifyProperty.h"

#include <QStringList>

// The edited alias.
class TPickAlias : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(QString Alias READ Alias WRITE SetAlias)
public:
    Q_INVOKABLE explicit TPickAlias(QObject *AParent = nullptr) : TNotifyPropertyChanged(AParent) {}

    QString Alias() const { return FAlias; }
    void SetAlias(const QString &AValue);

private:
    QString FAlias;
};

// The sheet: "Select Alias", OK and Cancel, one edit.
class TPickAliasViewModel : public TObjectViewModelOf<TPickAlias> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TPickAliasViewModel(QObject *AParent = nullptr);
};

class TPickAliasContext : public TObjectEditorContext {
public:
    // AAliases: the aliases in use, ADefaultAlias among them the one being changed.
    TPickAliasContext(const QStringList &AAliases, const QString &ADefaultAlias)
        : FAliases(AAliases), FDefaultAlias(ADefaultAlias)
    {
    }

    const QStringList &Aliases() const { return FAliases; }
    const QString &DefaultAlias() const { return FDefaultAlias; }

    std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *AClass) override;
    // A fresh working copy starts with the alias being changed.
    void SetDefault(QObject *AObject) override;
    int GetValidatorRows() override { return 1; }
    // "Alias already exists" for an alias in use other than the one being
    // changed (letter case ignored), "Alias is blank" for blanks only.
    void Validate(QObject *AObject, QStringList &AErrors) override;

private:
    QStringList FAliases;
    QString FDefaultAlias;
};

namespace PickAlias {

// Shows the sheet with ACurrentAlias; OK needs no change. True with the
// alias entered in AResult when the user confirmed.
bool Pick(const QStringList &AAliasesInUse, const QString &ACurrentAlias, QString &AResult);
// Registers the view model with the object editor; at start-up.
void RegisterViewModels();

} // namespace PickAlias
