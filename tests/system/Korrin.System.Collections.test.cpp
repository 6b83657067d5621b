// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.Collections.h"

#include "KernelTestObjects.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using enum TKorrinCollectionNotification;

// The expected sequences below are spelled with these words, so a changed word must be changed
// there too.
QString Name(TKorrinCollectionNotification AAction)
{
    switch (AAction) {
    case vnAdded:
        return QStringLiteral("added");
    case vnRemoved:
        return QStringLiteral("removed");
    case vnExtracted:
        return QStringLiteral("extracted");
    case vnModified:
        return QStringLiteral("modified");
    case vnListModified:
        return QStringLiteral("listmodified");
    case vnBeginUpdate:
        return QStringLiteral("begin");
    case vnEndUpdate:
        return QStringLiteral("end");
    }
    // Only a value that has no case above gets here; its notice would be logged as an empty word
    // and so match no expected sequence.
    return {};
}

// Records every notice as "action" or "action:item name".
class TRecorder : public QObject {
public:
    // The notice is turned into text at once. An owning list may free the item right after the
    // call, so the log keeps no pointer to it.
    void Notify(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
    {
        QString line = Name(AAction);
        // The cast gives null for a null item and for an object of another class; then the action
        // word stands alone, as in "begin". An item without a name still gets its colon, as in
        // "added:".
        if (auto *item = qobject_cast<TTestItem *>(AItem)) {
            line += QLatin1Char(':') + item->Name();
        }
        Log.append(line);
    }
    QStringList Log;
};

// The item has no parent, so it belongs to the caller until an owning list or a smart pointer
// takes it over.
TTestItem *NewItem(const QString &AName)
{
    auto *item = new TTestItem;
    item->SetName(AName);
    return item;
}

// The list owns the three items, so A, B and C dangle once their item has been removed or deleted.
// Members are destroyed in reverse order: Recorder goes before List, which relies on the list
// dropping destroyed observers, as DestroyedObserverIsDropped checks.
struct Fixture {
    TTestItemList List;
    TRecorder Recorder;
    TTestItem *A = NewItem(QStringLiteral("a"));
    TTestItem *B = NewItem(QStringLiteral("b"));
    TTestItem *C = NewItem(QStringLiteral("c"));

    Fixture()
    {
        List.Add(A);
        List.Add(B);
        List.Add(C);
        // Observing starts after the three adds, so the log is still empty when a test begins its
        // own action.
        List.AddObserver(TKorrinCollectionNotifyEvent(&Recorder, &TRecorder::Notify));
    }
};

} // namespace

TEST(TKorrinObjectList, NotificationSequences)
{
    struct Case {
        const char *name;
        std::function<void(Fixture &)> action;
        QStringList expected;
    };
    // Similar actions differ in their notices: Delete by index adds "listmodified" after
    // "removed:b", while Remove by pointer sends "removed:b" alone and returns the old index, 1.
    // Clear works from the last item to the first.
    const Case cases[] = {
        {"add", [](Fixture &f) { f.List.Add(NewItem("d")); }, {"added:d"}},
        {"insert", [](Fixture &f) { f.List.Insert(0, NewItem("d")); }, {"added:d"}},
        {"delete", [](Fixture &f) { f.List.Delete(1); }, {"removed:b", "listmodified"}},
        {"remove", [](Fixture &f) { EXPECT_EQ(f.List.Remove(f.B), 1); }, {"removed:b"}},
        {"extract",
         [](Fixture &f) {
             // Extract gives ownership back to the caller, so the item needs a new owner here or
             // it would leak.
             std::unique_ptr<TTestItem> taken(f.List.Extract(f.B));
             EXPECT_EQ(taken.get(), f.B);
         },
         {"extracted:b"}},
        {"clear of 3",
         [](Fixture &f) { f.List.Clear(); },
         {"begin", "removed:c", "removed:b", "removed:a", "listmodified", "end"}},
        {"clear of 0",
         [](Fixture &f) {
             // The first Clear gets rid of the fixture's items and its notices are wiped. The
             // second then shows that clearing an empty list still opens and closes a batch, but
             // reports no modification.
             f.List.Clear();
             f.Recorder.Log.clear();
             f.List.Clear();
         },
         {"begin", "end"}},
        {"modified outside a batch", [](Fixture &f) { f.B->SetCount(5); }, {"modified:b"}},
        {"modified inside a batch",
         [](Fixture &f) {
             // Within a batch the item's change is not sent as "modified:b"; it is held back and
             // comes out as one "listmodified" just before "end".
             f.List.BeginUpdate();
             f.B->SetCount(5);
             f.List.EndUpdate();
         },
         {"begin", "listmodified", "end"}},
        {"empty batch",
         [](Fixture &f) {
             f.List.BeginUpdate();
             f.List.EndUpdate();
         },
         {"begin", "end"}},
        {"nested batches",
         [](Fixture &f) {
             // Only the outermost pair sends "begin" and "end". Adding d and deleting a are
             // reported at once, but the "listmodified" of Delete and the change of C are merged
             // into a single one, sent when the outer batch closes.
             f.List.BeginUpdate();
             f.List.Add(NewItem("d"));
             f.List.BeginUpdate();
             f.List.Delete(0);
             // Delete(0) freed this item, so the pointer is cleared.
             f.A = nullptr;
             f.List.EndUpdate();
             f.C->SetCount(1);
             f.List.EndUpdate();
         },
         {"begin", "added:d", "removed:a", "listmodified", "end"}},
        {"unbalanced end", [](Fixture &f) { f.List.EndUpdate(); }, {}},
        {"exchange", [](Fixture &f) { f.List.Exchange(0, 2); }, {"listmodified"}},
        {"write a slot",
         [](Fixture &f) {
             // The old item is reported before the new one, and no "listmodified" follows.
             f.List.SetItems(1, NewItem("d"));
             f.B = nullptr;
         },
         {"removed:b", "added:d"}},
        {"write a slot with its own item", [](Fixture &f) { f.List.SetItems(1, f.B); }, {}},
        // Removing or extracting what is not in the list must neither notify nor free anything.
        {"remove a stranger",
         [](Fixture &f) {
             // The stranger lives on the stack, so a list that freed it would corrupt memory.
             TTestItem stranger;
             EXPECT_EQ(f.List.Remove(&stranger), -1);
         },
         {}},
        {"extract a stranger",
         [](Fixture &f) {
             TTestItem stranger;
             EXPECT_EQ(f.List.Extract(&stranger), nullptr);
         },
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh list for each case: many of them free items or change the order, which the next
        // case must not see.
        Fixture f;
        c.action(f);
        EXPECT_EQ(f.Recorder.Log, c.expected);
    }
}

TEST(TKorrinObjectList, OwningListFreesWhatItDrops)
{
    TTestItemList list;
    // A QPointer turns null when its object is destroyed, so the test can ask whether an item was
    // freed without touching its memory.
    QPointer<TTestItem> removed = NewItem("r");
    QPointer<TTestItem> deleted = NewItem("d");
    QPointer<TTestItem> extracted = NewItem("e");
    QPointer<TTestItem> replaced = NewItem("x");
    QPointer<TTestItem> kept = NewItem("k");
    for (TTestItem *item : {removed.data(), deleted.data(), extracted.data(), replaced.data(), kept.data()}) {
        list.Add(item);
    }
    list.Remove(removed);
    // The index is looked up now, because the earlier Remove has moved the items behind it.
    list.Delete(list.IndexOf(deleted));
    std::unique_ptr<TTestItem> taken(list.Extract(extracted));
    list.SetItems(list.IndexOf(replaced), NewItem("y"));
    EXPECT_TRUE(removed.isNull());
    EXPECT_TRUE(deleted.isNull());
    EXPECT_FALSE(extracted.isNull());
    EXPECT_TRUE(replaced.isNull());
    // An extracted item is no longer watched by the list.
    TRecorder recorder;
    list.AddObserver(TKorrinCollectionNotifyEvent(&recorder, &TRecorder::Notify));
    // Were the list still connected to the item, this would log "modified:e".
    taken->SetCount(3);
    EXPECT_TRUE(recorder.Log.isEmpty());
    {
        TTestItemList scoped;
        // Extract takes the item out of the first list without freeing it, so the scoped list is
        // its sole owner and must free it at the end of the block.
        scoped.Add(kept.data() == nullptr ? nullptr : list.Extract(kept));
    }
    EXPECT_TRUE(kept.isNull());
}

// An owning list does not watch its own life from its items; one that gives
// up ownership must, or an item that outlives it calls a dead list.
TEST(TKorrinObjectList, ListGivingUpOwnershipForwardsUntilItGoes)
{
    std::unique_ptr<TTestItem> item(NewItem("a"));
    TRecorder recorder;
    {
        TTestItemList list;
        list.AddObserver(TKorrinCollectionNotifyEvent(&recorder, &TRecorder::Notify));
        // From here both the list and the smart pointer would free the item. SetOwnsObjects(false)
        // has to come before the block ends, or it would be freed twice.
        list.Add(item.get());
        list.SetOwnsObjects(false);
        item->SetCount(1);
    }
    // The list is gone by now, so this change must reach nobody: the log ends with the change made
    // while the list lived.
    item->SetCount(2);
    EXPECT_EQ(recorder.Log, (QStringList{"added:a", "modified:a"}));
    EXPECT_EQ(item->ObserverCount(), 0);
}

TEST(TKorrinObjectList, NonOwningListNeitherFreesNorWatches)
{
    // An item on the stack must not be freed by the list, so Delete may only take it out.
    TTestItem item;
    TKorrinObjectList<TTestItem> list(false);
    TRecorder recorder;
    list.AddObserver(TKorrinCollectionNotifyEvent(&recorder, &TRecorder::Notify));
    list.Add(&item);
    item.SetCount(2);
    list.Delete(0);
    // SetCount left no line between the two, since a list created without ownership does not
    // listen to its items. The item has no name, hence the bare colons.
    EXPECT_EQ(recorder.Log, (QStringList{"added:", "removed:", "listmodified"}));
}

TEST(TKorrinObjectList, ObserversAreKeptOnceAndRemovedEverywhere)
{
    Fixture f;
    // The fixture has registered this same object and method already; a second entry would log
    // "added:d" twice.
    f.List.AddObserver(TKorrinCollectionNotifyEvent(&f.Recorder, &TRecorder::Notify));
    f.List.Add(NewItem("d"));
    EXPECT_EQ(f.Recorder.Log, QStringList{"added:d"});
    // One removal is enough although AddObserver was called twice, so adding e leaves the log as
    // it was.
    f.List.RemoveObserver(TKorrinCollectionNotifyEvent(&f.Recorder, &TRecorder::Notify));
    f.List.Add(NewItem("e"));
    EXPECT_EQ(f.Recorder.Log, QStringList{"added:d"});
}

TEST(TKorrinObjectList, CopyFromClonesOwnedAndSharesUnowned)
{
    RegisterKernelTestClasses();
    Fixture f;
    f.B->SetCount(7);
    TTestItemList copy;
    copy.CopyFrom(f.List);
    ASSERT_EQ(copy.Count(), 3);
    EXPECT_NE(copy.Items(1), f.B);
    EXPECT_EQ(copy.Items(1)->Name(), QStringLiteral("b"));
    EXPECT_EQ(copy.Items(1)->Count(), 7);
    // Renaming the copy must leave the original alone, which shows that the item was cloned and
    // not shared.
    copy.Items(1)->SetName(QStringLiteral("changed"));
    EXPECT_EQ(f.B->Name(), QStringLiteral("b"));

    TKorrinObjectList<TTestItem> shared(false);
    shared.Add(f.A);
    TTestItemList sharing;
    TRecorder recorder;
    sharing.AddObserver(TKorrinCollectionNotifyEvent(&recorder, &TRecorder::Notify));
    sharing.Add(NewItem("old"));
    recorder.Log.clear();
    // The source does not own its item, so the same pointer is passed on and the target gives up
    // ownership as well. Otherwise both f.List and this list would free f.A.
    sharing.CopyFrom(shared);
    EXPECT_FALSE(sharing.OwnsObjects());
    ASSERT_EQ(sharing.Count(), 1);
    EXPECT_EQ(sharing.Items(0), f.A);
    EXPECT_EQ(recorder.Log, (QStringList{"begin", "removed:old", "added:a", "listmodified", "end"}));
}

TEST(TKorrinObjectList, ItemClassAcceptsOnlyDescendants)
{
    TTestItemList list;
    EXPECT_EQ(list.ItemClass(), &TTestItem::staticMetaObject);
    // An unrelated class is refused silently: no exception, and the previous class stays in force.
    list.SetItemClass(&TTestOther::staticMetaObject);
    EXPECT_EQ(list.ItemClass(), &TTestItem::staticMetaObject);
    list.SetItemClass(&TTestDerivedItem::staticMetaObject);
    EXPECT_EQ(list.ItemClass(), &TTestDerivedItem::staticMetaObject);
    TKorrinObjectListBase base;
    EXPECT_EQ(base.ItemClass(), &QObject::staticMetaObject);
}

TEST(TKorrinObjectList, BadIndexRaises)
{
    Fixture f;
    try {
        // Three items have the indexes 0 to 2, so 3 is the first one out of range.
        f.List.Delete(3);
        FAIL() << "no error";
    } catch (const EListError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (3)"));
    }
    EXPECT_THROW(f.List.Items(-1), EListError);
    // With three items, 5 is beyond even the position for appending.
    EXPECT_THROW(f.List.Insert(5, nullptr), EListError);
    // The index is checked before anything is announced, so a failed call leaves no notice.
    EXPECT_TRUE(f.Recorder.Log.isEmpty());
}

TEST(TKorrinObjectList, ObserverRemovedDuringNoticeIsNotCalled)
{
    Fixture f;
    TRecorder second;
    struct TRemover : QObject {
        TKorrinObjectListBase *List = nullptr;
        TRecorder *Victim = nullptr;
        void Notify(QObject *, QObject *, TKorrinCollectionNotification)
        {
            List->RemoveObserver(TKorrinCollectionNotifyEvent(Victim, &TRecorder::Notify));
        }
    } remover;
    remover.List = &f.List;
    remover.Victim = &second;
    // The remover is registered ahead of its victim, so it takes the victim out while the same
    // notice is still being passed along. The list must check each observer again before calling
    // it.
    f.List.AddObserver(TKorrinCollectionNotifyEvent(&remover, &TRemover::Notify));
    f.List.AddObserver(TKorrinCollectionNotifyEvent(&second, &TRecorder::Notify));
    f.List.Add(NewItem("d"));
    EXPECT_EQ(f.Recorder.Log, QStringList{"added:d"});
    EXPECT_TRUE(second.Log.isEmpty());
}

TEST(TKorrinObjectList, DestroyedObserverIsDropped)
{
    Fixture f;
    auto gone = std::make_unique<TRecorder>();
    f.List.AddObserver(TKorrinCollectionNotifyEvent(gone.get(), &TRecorder::Notify));
    // The observer goes without calling RemoveObserver, so the list has to notice that by itself;
    // the next Add would otherwise call into freed memory.
    gone.reset();
    f.List.Add(NewItem("d"));
    EXPECT_EQ(f.Recorder.Log, QStringList{"added:d"});
}
