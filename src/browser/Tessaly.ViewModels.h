// SPDX-License-Identifier: GPL-3.0-or-later
// The property sheets and list columns of everything a designer edits: the
// table, the view and the virtual table, and the rows of their lists (columns,
// primary-key and index columns, indexes, triggers, foreign keys, UNIQUE and
// CHECK constraints). The object editor builds a sheet or a list from the one
// registered for the edited class; the pick lists hold only their fixed items,
// the editing contexts add what depends on the database. Main thread.
#pragma once

#include "schema/Korrin.SQLite3.Metadata.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

// Base of the designers' sheets; adds nothing.
template <class TSource> class TSQLiteViewModel : public TObjectViewModelOf<TSource> {
public:
    using TObjectViewModelOf<TSource>::TObjectViewModelOf;
};

class TSQLiteTableInfoViewModel : public TSQLiteViewModel<TSQLiteTableInfo> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteTableInfoViewModel(QObject *AParent = nullptr);
};

class TSQLiteViewInfoViewModel : public TSQLiteViewModel<TSQLiteViewInfo> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteViewInfoViewModel(QObject *AParent = nullptr);
};

class TSQLiteVirtualTableInfoViewModel : public TSQLiteViewModel<TSQLiteVirtualTableInfo> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteVirtualTableInfoViewModel(QObject *AParent = nullptr);
};

class TSQLiteFieldInfoViewModel : public TSQLiteViewModel<TSQLiteFieldInfo> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteFieldInfoViewModel(QObject *AParent = nullptr);
};

class TSQLiteIndexFieldInfoViewModel : public TSQLiteViewModel<TSQLiteIndexFieldInfo> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteIndexFieldInfoViewModel(QObject *AParent = nullptr);
};

// The index-column rows and Autoincrement.
class TSQLitePrimaryKeyFieldInfoViewModel : public TSQLiteIndexFieldInfoViewModel {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLitePrimaryKeyFieldInfoViewModel(QObject *AParent = nullptr);
    const QMetaObject *SourceClassType() const override { return &TSQLitePrimaryKeyFieldInfo::staticMetaObject; }
};

class TSQLiteIndexInfoViewModel : public TSQLiteViewModel<TSQLiteIndexInfo> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteIndexInfoViewModel(QObject *AParent = nullptr);
};

class TSQLiteTriggerInfoViewModel : public TSQLiteViewModel<TSQLiteTriggerInfo> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteTriggerInfoViewModel(QObject *AParent = nullptr);
};

class TSQLiteForeignKeyInfoViewModel : public TSQLiteViewModel<TSQLiteForeignKeyInfo> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteForeignKeyInfoViewModel(QObject *AParent = nullptr);
};

class TSQLiteUniqueConstraintInfoViewModel : public TSQLiteViewModel<TSQLiteUniqueConstraintInfo> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteUniqueConstraintInfoViewModel(QObject *AParent = nullptr);
};

class TSQLiteCheckConstraintInfoViewModel : public TSQLiteViewModel<TSQLiteCheckConstraintInfo> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteCheckConstraintInfoViewModel(QObject *AParent = nullptr);
};

namespace DesignViewModels {

// Whether the optional constraint-name rows are added; on at start. Read when
// a view model is made: the design view changes it and builds its sheet again.
bool ShowConstraintNames();
void SetShowConstraintNames(bool AValue);

// The eleven classes, in the order the object editor looks them up, and the
// constraint-name rows switched on (start-up and fixtures).
void RegisterViewModels();

} // namespace DesignViewModels
