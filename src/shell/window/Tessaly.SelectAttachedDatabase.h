// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing an attached database to detach: a one-row property sheet whose
// drop-down list offers the connection's schemas other than main and temp.
// Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.Base.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

#include "system/Korrin.System.NotifyProperty.h"

#include <QStringList>

class TDLSQLiteDatabase;

// The edited choice.
class TSelectAttachedDatabase : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(QString Alias READ Alias WRITE SetAlias)
public:
    Q_INVOKABLE explicit TSelectAttachedDatabase(QObject *AParent = nullptr) : TNotifyPropertyChanged(AParent) {}

    QString Alias() const { return FAlias; }
    void SetAlias(const QString &AValue);

private:
    QString FAlias;
};

// The sheet: "Select Attached Database", OK and Cancel, the alias drop-down
// list; its items are the choices it was given.
class TSelectAttachedDatabaseViewModel : public TObjectViewModelOf<TSelectAttachedDatabase> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSelectAttachedDatabaseViewModel(QObject *AParent = nullptr);

    const QStringList &Choices() const { return FChoices; }
    void SetChoices(const QStringList &AValue);

private:
    void GetAliasItems(QObject *ASender, QObject *ASource, QStringList &AItems);

    QStringList FChoices;
};

class TSelectAttachedDatabaseContext : public TObjectEditorContext {
public:
    explicit TSelectAttachedDatabaseContext(const QStringList &AAliases = {}) : FAliases(AAliases) {}

    const QStringList &Aliases() const { return FAliases; }
    void SetAliases(const QStringList &AValue) { FAliases = AValue; }

    // For TSelectAttachedDatabase the sheet offering the aliases; nil for any other class.
    std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *AClass) override;

private:
    QStringList FAliases;
};

namespace SelectAttachedDatabase {

// The schemas of the connection that can be detached, in the connection's order.
QStringList AttachedAliases(TDLSQLiteDatabase &ADatabase);
// Shows the sheet over AAliases; true with the chosen alias in AAlias when
// the user confirmed a choice.
bool Select(const QStringList &AAliases, QString &AAlias);
// Asks which attached database to detach and detaches it; false when the
// user chose none. A failed detach raises.
bool DetachDatabase(TDLSQLiteDatabase &ADatabase);
// Registers the view model with the object editor; at start-up.
void RegisterViewModels();

} // namespace SelectAttachedDatabase
