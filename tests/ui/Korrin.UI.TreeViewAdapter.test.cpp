// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/actions/Korrin.UI.TreeViewAdapter.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A tree of named QObjects: the children of a node are its QObject children.
class TObjectTreeAdapter : public TTreeViewAdapter {
    Q_OBJECT
public:
    QObject *GetRoot() const override { return FRoot; }
    void SetRoot(QObject *AValue) override
    {
        // The root is stored before observers are told, so one that reads the tree at once sees
        // the new root.
        FRoot = AValue;
        NotifyObservers(AValue, TKorrinCollectionNotification::vnListModified);
    }
    // Upper case keeps the text different from the name, so a test can tell GetText from GetName.
    QString GetText(QObject *AItem) const override { return AItem->objectName().toUpper(); }
    QString GetName(QObject *AItem) const override { return AItem->objectName(); }
    QString GetIconName(QObject *) const override { return QStringLiteral("pngTable"); }
    QObject *GetItem(QObject *AParent, int AIndex) const override
    {
        // A null parent means the root, which must be set by then. value() gives null for an index
        // out of range, and children come in the order they were created.
        return (AParent != nullptr ? AParent : FRoot)->children().value(AIndex);
    }
    int GetItemCount(QObject *AParent) const override
    {
        return int((AParent != nullptr ? AParent : FRoot)->children().size());
    }
    void Rename(QObject *AItem, const QString &AName)
    {
        // The name changes before the two events, so their handlers read the new one. The text
        // event goes out before the paint event.
        AItem->setObjectName(AName);
        DoTextChange(AItem);
        DoPaintNow(AItem);
    }

private:
    QObject *FRoot = nullptr;
};

// Writes all kinds of events into one list, so a test can check their order across kinds as well
// as their number.
class TTreeWatcher : public QObject {
    Q_OBJECT
public:
    void Structure(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction)
    {
        // Gives "name:number", with nil for a null item and the notification as its enum value.
        Log.append(QStringLiteral("%1:%2")
                       .arg(AItem != nullptr ? AItem->objectName() : QStringLiteral("nil"))
                       .arg(int(AAction)));
        Sender = ASender;
    }
    void Property(QObject *, const QString &AName) { Log.append(AName); }
    Q_INVOKABLE void TextChanged(QObject *ASender, QObject *AItem)
    {
        Log.append(QStringLiteral("text ") + AItem->objectName());
        Sender = ASender;
    }
    void PaintNow(QObject *, QObject *AItem) { Log.append(QStringLiteral("paint ") + AItem->objectName()); }
    QStringList Log;
    // Set by Structure and TextChanged only. The other two handlers leave it as it was.
    QObject *Sender = nullptr;
};

QObject *Node(QObject *AParent, const char *AName)
{
    // The parent owns the node, so a test only has to keep the root alive.
    auto *node = new QObject(AParent);
    node->setObjectName(QString::fromLatin1(AName));
    return node;
}

// Walks the tree through the interface only, as a tree control does.
QStringList Walk(const ITreeViewAdapter &AAdapter, QObject *AParent = nullptr, int ADepth = 0)
{
    QStringList lines;
    // The first call passes a null parent and so lists the top level. Each level below is indented
    // by one more space.
    for (int i = 0; i < AAdapter.GetItemCount(AParent); ++i) {
        QObject *item = AAdapter.GetItem(AParent, i);
        lines.append(QString(ADepth, QLatin1Char(' ')) + AAdapter.GetText(item));
        lines += Walk(AAdapter, item, ADepth + 1);
    }
    return lines;
}

} // namespace

TEST(TTreeViewAdapter, AControlWalksTheTreeThroughTheInterface)
{
    QObject root;
    QObject *tables = Node(&root, "tables");
    Node(tables, "a");
    Node(tables, "b");
    Node(&root, "views");
    TObjectTreeAdapter adapter;
    TTreeWatcher watcher;
    // Registered before SetRoot, whose notification would otherwise be missed.
    adapter.AddObserver(TKorrinCollectionNotifyEvent(&watcher, &TTreeWatcher::Structure));
    adapter.SetRoot(&root);
    const ITreeViewAdapter &tree = adapter;
    EXPECT_EQ(Walk(tree), (QStringList{"TABLES", " A", " B", "VIEWS"}));
    EXPECT_EQ(tree.GetName(tables), QStringLiteral("tables"));
    // The root has no object name, so nothing stands before the colon. 4 is the value of
    // vnListModified.
    EXPECT_EQ(watcher.Log, QStringList{QStringLiteral(":4")});
    EXPECT_EQ(watcher.Sender, &adapter);
}

TEST(TTreeViewAdapter, ObserversAreCalledOncePerRegistration)
{
    TObjectTreeAdapter adapter;
    TTreeWatcher watcher;
    const TKorrinCollectionNotifyEvent event(&watcher, &TTreeWatcher::Structure);
    adapter.AddObserver(event);
    // Registering an equal event again is not merged: the one notification below is logged twice.
    adapter.AddObserver(event);
    adapter.NotifyObservers(nullptr, TKorrinCollectionNotification::vnAdded);
    EXPECT_EQ(watcher.Log.size(), 2);
    // Takes away one of the two registrations, so the next notification raises the log from 2 to
    // 3.
    adapter.RemoveObserver(event);
    adapter.NotifyObservers(nullptr, TKorrinCollectionNotification::vnRemoved);
    EXPECT_EQ(watcher.Log.size(), 3);

    // A destroyed observer is dropped, never called.
    auto gone = std::make_unique<TTreeWatcher>();
    adapter.AddObserver(TKorrinCollectionNotifyEvent(gone.get(), &TTreeWatcher::Structure));
    gone.reset();
    adapter.NotifyObservers(nullptr, TKorrinCollectionNotification::vnModified);
    // Only the one registration left for watcher adds an entry.
    EXPECT_EQ(watcher.Log.size(), 4);
}

TEST(TTreeViewAdapter, SelectionChangesNotifySelection)
{
    TObjectTreeAdapter adapter;
    TTreeWatcher watcher;
    // The adapter has two kinds of observers. The qualified name selects the property-change list,
    // while the plain AddObserver used above takes collection events.
    adapter.TNotifyPropertyChanged::AddObserver(TPropertyChangedEvent(&watcher, &TTreeWatcher::Property));
    QObject a;
    QObject b;
    adapter.Selection()->Add(&a);
    EXPECT_EQ(watcher.Log, QStringList{QStringLiteral("Selection")});
    // Holds the notifications back until EndUpdate. One entry from before the batch and two after
    // it make three.
    adapter.Selection()->BeginUpdate();
    adapter.Selection()->Add(&b);
    adapter.Selection()->EndUpdate();
    EXPECT_EQ(watcher.Log.size(), 3) << "the addition and the list change after the batch";
    watcher.Log.clear();
    adapter.Selection()->Delete(0);
    EXPECT_EQ(watcher.Log, (QStringList{"Selection", "Selection"})) << "removal, then the list change";
    // The selection only refers to its items. Here they are local objects, which it must not
    // delete.
    EXPECT_FALSE(adapter.Selection()->OwnsObjects());
}

TEST(TTreeViewAdapter, TextAndPaintEventsComeWithTheAdapterAsSender)
{
    TObjectTreeAdapter adapter;
    TTreeWatcher watcher;
    QObject item;
    adapter.SetOnTextChange(TTextChangeEvent(&watcher, &TTreeWatcher::TextChanged));
    // No paint handler is set yet, so this rename logs its text event alone.
    adapter.Rename(&item, QStringLiteral("nothing painted"));
    adapter.SetOnPaintNow(TTextChangeEvent(&watcher, &TTreeWatcher::PaintNow));
    adapter.Rename(&item, QStringLiteral("t1"));
    EXPECT_EQ(watcher.Log, (QStringList{"text nothing painted", "text t1", "paint t1"}));
    // The adapter is the sender, not the renamed item.
    EXPECT_EQ(watcher.Sender, &adapter);
    // The handler can also be read as a property, and the value taken from the variant compares
    // equal to the getter's.
    EXPECT_TRUE(adapter.property("OnTextChange").value<TTextChangeEvent>() == adapter.GetOnTextChange());
}

#include "Korrin.UI.TreeViewAdapter.test.moc"
