// SPDX-License-Identifier: GPL-3.0-or-later
// The observable object list behind every collection of model objects:
// owns its items by default, tells observers of each change, batches changes
// between BeginUpdate and EndUpdate, forwards the property changes of owned
// observable items as vnModified, and copies deeply when it owns its items.
// TKorrinObjectList<T> adds typed access over one item class.
#pragma once

#include "system/Korrin.System.Cloneable.h"
#include "system/Korrin.System.Collections.Common.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.ObjectList.h"

#include <QList>
#include <QObject>

#include <functional>
#include <type_traits>

// Raised for an index outside the list.
class EListError : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "EListError"; }
};

// Batches and notices, as an observer sees them:
//   outside a batch every notice is delivered as it happens;
//   BeginUpdate at depth 0 delivers vnBeginUpdate and opens the batch;
//   inside, vnAdded/vnRemoved/vnExtracted are still delivered, vnModified and
//   vnListModified are only counted;
//   the EndUpdate that closes the outermost batch delivers one vnListModified
//   when anything was counted, then vnEndUpdate.
// Owned by whoever created it; main thread only.
class TKorrinObjectListBase : public QObject, public IObjectList, public ICopyProperties {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TKorrinObjectListBase(QObject *AParent = nullptr);
    explicit TKorrinObjectListBase(bool AOwnsObjects, QObject *AParent = nullptr);
    // Frees owned items without notices.
    ~TKorrinObjectListBase() override;

    bool OwnsObjects() const { return FOwnsObjects; }
    // An owning list's items forward their changes through it; giving up the
    // ownership keeps that, with the list's life watched from then on.
    void SetOwnsObjects(bool AValue);
    const QMetaObject *ItemClass() const override { return FItemClass; }
    virtual void SetItemClass(const QMetaObject *AValue);

    int Count() const override
    {
        Materialize();
        return static_cast<int>(FItems.size());
    }
    bool IsEmpty() const
    {
        Materialize();
        return FItems.isEmpty();
    }
    QObject *Item(int AIndex) const override;
    // Replaces the slot: vnRemoved for the old item (freed afterwards when
    // owning), then vnAdded for the new one. The same item again changes nothing.
    void SetItem(int AIndex, QObject *AItem) override;
    int IndexOf(const QObject *AItem) const
    {
        Materialize();
        return static_cast<int>(FItems.indexOf(AItem));
    }
    bool Contains(const QObject *AItem) const
    {
        Materialize();
        return FItems.contains(AItem);
    }

    // Appends, then vnAdded; answers the index. An owning list takes the item over.
    int Add(QObject *AItem) override;
    void Insert(int AIndex, QObject *AItem);
    // vnExtracted, then takes the item out without freeing it; nil (and no
    // notice) when the item is not in the list.
    QObject *Extract(QObject *AItem);
    // vnRemoved, then removes the first occurrence (freed when owning); answers
    // its former index, or -1 (and no notice) when it is not in the list.
    int Remove(QObject *AItem);
    // vnRemoved, removal (freed when owning), then vnListModified.
    void Delete(int AIndex) override;
    // Deletes from the last item to the first inside one batch.
    void Clear() override;
    // Swaps two items, then vnListModified.
    void Exchange(int AIndex1, int AIndex2);
    // Reorders without notices, as the list's own order of business.
    void Sort(const std::function<bool(const QObject *, const QObject *)> &ALess);
    // Sort for a list whose items before the last ACount are in order already:
    // those ACount go to their places, after the items they equal; no notices.
    void PlaceLast(int ACount, const std::function<bool(const QObject *, const QObject *)> &ALess);

    void BeginUpdate();
    // An EndUpdate without a BeginUpdate is ignored.
    void EndUpdate();
    bool IsUpdating() const { return FUpdateLock > 0; }

    void AddObserver(const TKorrinCollectionNotifyEvent &AEvent);
    void RemoveObserver(const TKorrinCollectionNotifyEvent &AEvent);

    // Items made on first use: ALoad runs once, before the first read or change
    // of the list (an owner may share one loader among its lists, cancelling the
    // others' when it runs). Freeing the list does not run it.
    void SetPendingLoad(std::function<void()> ALoad) { FPendingLoad = std::move(ALoad); }
    void CancelPendingLoad() { FPendingLoad = nullptr; }
    bool IsLoadPending() const { return static_cast<bool>(FPendingLoad); }

    // Replaces the content with ASource's inside one batch and takes over its
    // ownership flag: an owning source gives independent clones, a non-owning
    // one shares its items.
    void CopyFrom(const TKorrinObjectListBase &ASource);
    // CopyFrom; ASource must be an object list.
    void CopyProperties(const QObject *ASource) override;

protected:
    virtual void DoNotify(QObject *AItem, TKorrinCollectionNotification AAction);
    virtual void ItemPropertyChanged(QObject *ASender, const QString &APropertyName);

    const QList<QObject *> &RawItems() const
    {
        Materialize();
        return FItems;
    }
    void Materialize() const
    {
        if (FPendingLoad) [[unlikely]] {
            RunPendingLoad();
        }
    }

private:
    void RunPendingLoad() const;
    void CheckIndex(int AIndex) const;
    void FreeItem(QObject *AItem);

    QList<QObject *> FItems;
    bool FOwnsObjects = true;
    const QMetaObject *FItemClass;
    TMethodEventList<QObject *, QObject *, TKorrinCollectionNotification> FObservers;
    int FUpdateLock = 0;
    int FUpdateCount = 0;
    mutable std::function<void()> FPendingLoad;
};

// Typed view over one item class. Instances share the base's meta-object, so
// a list that is stored by class name derives a Q_OBJECT class of its own.
template <class T> class TKorrinObjectList : public TKorrinObjectListBase {
    static_assert(std::is_base_of_v<QObject, T>, "object lists hold QObjects");

public:
    explicit TKorrinObjectList(QObject *AParent = nullptr) : TKorrinObjectListBase(AParent)
    {
        TKorrinObjectListBase::SetItemClass(&T::staticMetaObject);
    }
    explicit TKorrinObjectList(bool AOwnsObjects, QObject *AParent = nullptr)
        : TKorrinObjectListBase(AOwnsObjects, AParent)
    {
        TKorrinObjectListBase::SetItemClass(&T::staticMetaObject);
    }

    T *Items(int AIndex) const { return static_cast<T *>(Item(AIndex)); }
    void SetItems(int AIndex, T *AItem) { SetItem(AIndex, AItem); }
    T *First() const { return Items(0); }
    T *Last() const { return Items(Count() - 1); }
    int Add(T *AItem) { return TKorrinObjectListBase::Add(AItem); }
    void Insert(int AIndex, T *AItem) { TKorrinObjectListBase::Insert(AIndex, AItem); }
    T *Extract(T *AItem) { return static_cast<T *>(TKorrinObjectListBase::Extract(AItem)); }
    int Remove(T *AItem) { return TKorrinObjectListBase::Remove(AItem); }

    // Only T or a class derived from it; anything else leaves the item class as it is.
    void SetItemClass(const QMetaObject *AValue) override
    {
        if (AValue != nullptr && AValue->inherits(&T::staticMetaObject)) {
            TKorrinObjectListBase::SetItemClass(AValue);
        }
    }

    class const_iterator {
    public:
        explicit const_iterator(QList<QObject *>::const_iterator AIt) : FIt(AIt) {}
        T *operator*() const { return static_cast<T *>(*FIt); }
        const_iterator &operator++()
        {
            ++FIt;
            return *this;
        }
        bool operator!=(const const_iterator &AOther) const { return FIt != AOther.FIt; }

    private:
        QList<QObject *>::const_iterator FIt;
    };
    const_iterator begin() const { return const_iterator(RawItems().cbegin()); }
    const_iterator end() const { return const_iterator(RawItems().cend()); }
};
