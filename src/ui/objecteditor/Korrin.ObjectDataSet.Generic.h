// SPDX-License-Identifier: GPL-3.0-or-later
// TDLObjectDataSet binds the object dataset to an observable object list:
// its rows are the list's items, adding, inserting and deleting rows change
// the list, and the rows follow what others do to the list and its items.
// The object-list editor's grid and the program's lists of model objects
// use it. Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectDataSet.h"

#include "system/Korrin.System.Collections.h"

#include <QMetaObject>
#include <QPointer>

// Owned by its creator; the list is not owned. Main thread.
//
// Following the list (ListChanged):
//   locked        the dataset itself changes the list: notices are ignored.
//   in a batch    BeginUpdate disables the controls until its EndUpdate;
//                 adds and removes inside it refresh nothing (EndUpdate's
//                 vnListModified refreshes once).
//   browsing      an item's change rewrites its row; anything else every row.
//   editing       the refresh waits (FRefreshPending) and runs once the
//                 dataset browses again (BrowsingAgain).
class TDLObjectDataSet : public TBaseObjectDataSet {
    Q_OBJECT

public:
    Q_INVOKABLE explicit TDLObjectDataSet(QObject *AOwner = nullptr);
    ~TDLObjectDataSet() override;

    TKorrinObjectListBase *List() const { return FItems.data(); }
    // The same list again does nothing; the dataset must be closed.
    void SetList(TKorrinObjectListBase *AValue);

    QObject *Current() override;
    const QMetaObject *ItemClass() const override;
    void SetItemClass(const QMetaObject *) override {}
    void AddItem(QObject *AItem) override;
    void InsertItem(int AIndex, QObject *AItem) override;
    void DeleteItem(int AIndex) override;
    QObject *GetItem(int AIndex) override;
    int GetItemCount() override;
    void SetItems(QObject *AValue) override;
    QObject *Items() const override { return FItems.data(); }
    void Exchange(int ARecNo1, int ARecNo2) override;
    // Exchanges each listed row (0-based, ascending) with its neighbour above
    // (AUp) or below, as one change: the list is locked, the stored rows are
    // swapped and renumbered, no row is converted again.
    void MoveRows(const std::vector<int> &ARows, bool AUp);

    int UpdateDepth() const { return FUpdateDepth; }
    bool RefreshPending() const { return FRefreshPending; }

protected:
    void InternalOpen() override;
    bool ContainsItem(QObject *AItem) override;
    void BrowsingAgain() override;

private:
    class TLock;

    TKorrinObjectListBase &CheckItems() const;
    void ListChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);
    void ListDestroyed();
    void ItemPropertyChanged(QObject *ASender, const QString &APropertyName);
    void ObserveItem(QObject *AItem, bool AObserve);
    void UnwindUpdates();
    void SwapStoredRows(int APosition1, int APosition2);

    QPointer<TKorrinObjectListBase> FItems;
    QMetaObject::Connection FDestroyedConnection;
    bool FLocked = false;
    bool FRefreshPending = false;
    int FUpdateDepth = 0;
};
