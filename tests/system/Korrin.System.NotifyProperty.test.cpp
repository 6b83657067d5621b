// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.NotifyProperty.h"

#include "KernelTestObjects.h"
#include "system/Trackable.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks how a subject tells its observers that a property changed, above all when observers or
// the subject go away in the middle of a notice, and how validity checks report bad objects. An
// observer is registered as an object together with a method, and a setter on the subject then
// calls the registered methods in order. The helper classes write each call into a log owned by
// the test, so order and omissions can be compared as text. That log must outlive the observers,
// which keep only a pointer to it.
class TWatcher : public QObject {
public:
    explicit TWatcher(QString ATag, QStringList *ALog) : FTag(std::move(ATag)), FLog(ALog) {}
    void Changed(QObject *, const QString &AName) { FLog->append(FTag + QLatin1Char(':') + AName); }
    void Other(QObject *, const QString &AName) { FLog->append(FTag + QStringLiteral("/other:") + AName); }
    // Run by Act in the middle of a notice; the tests use it to remove, re-add or destroy objects
    // while the subject is still walking its observers.
    std::function<void()> OnChanged;
    // How many watch this object's destruction (subjects among them).
    int DestroyWatchers() const { return receivers(SIGNAL(destroyed(QObject *))); }
    // Writes nothing to the log, so the log shows only the other observers. The callback may
    // destroy the subject, so the sender must not be used after it.
    void Act(QObject *, const QString &)
    {
        if (OnChanged) {
            OnChanged();
        }
    }

private:
    QString FTag;
    QStringList *FLog;
};

// An observer that is no QObject and so has no destroyed signal; a subject has to learn of its end
// through Trackable.
class TPlainWatcher : public Trackable {
public:
    explicit TPlainWatcher(QStringList *ALog) : FLog(ALog) {}
    void Changed(QObject *, const QString &AName) { FLog->append(QStringLiteral("plain:") + AName); }

private:
    QStringList *FLog;
};

// Counts calls of the two-argument form, to see that it is skipped without observers.
class TCountingItem : public TTestItem {
public:
    using TNotifyPropertyChanged::NotifyPropertyChanged;
    // Counts the call, then passes it on, so observers are still told. The override would hide the
    // inherited overloads of the same name, hence the using declaration above it.
    void NotifyPropertyChanged(QObject *ASender, const QString &AName) override
    {
        ++Calls;
        TTestItem::NotifyPropertyChanged(ASender, AName);
    }
    void Echo(QObject *, const QString &)
    {
        ++Calls;
        if (Echoes) {
            ++*Echoes;
        }
    }
    int Calls = 0;
    // Points to a counter outside the item, because Calls can no longer be read once the item is
    // destroyed.
    int *Echoes = nullptr;
};

} // namespace

TEST(TNotifyPropertyChanged, ObserversInOrderOnceEach)
{
    QStringList log;
    TTestItem item;
    TWatcher first(QStringLiteral("1"), &log);
    TWatcher second(QStringLiteral("2"), &log);
    item.AddObserver(TPropertyChangedEvent(&first, &TWatcher::Changed));
    item.AddObserver(TPropertyChangedEvent(&second, &TWatcher::Changed));
    // Repeats the first registration and must change nothing. The next line adds the same object
    // with another method, which counts on its own: four calls, three observers.
    item.AddObserver(TPropertyChangedEvent(&first, &TWatcher::Changed));
    item.AddObserver(TPropertyChangedEvent(&first, &TWatcher::Other));
    EXPECT_EQ(item.ObserverCount(), 3);
    item.SetName(QStringLiteral("x"));
    EXPECT_EQ(log, (QStringList{"1:Name", "2:Name", "1/other:Name"}));

    log.clear();
    // Removal matches object and method together, so the other method of the same watcher is still
    // called.
    item.RemoveObserver(TPropertyChangedEvent(&first, &TWatcher::Changed));
    item.SetCount(4);
    EXPECT_EQ(log, (QStringList{"2:Count", "1/other:Count"}));
}

TEST(TNotifyPropertyChanged, NoObserversSkipsTheTwoArgumentForm)
{
    TCountingItem item;
    item.SetName(QStringLiteral("x"));
    EXPECT_EQ(item.Calls, 0);
    QStringList log;
    TWatcher watcher(QStringLiteral("w"), &log);
    item.AddObserver(TPropertyChangedEvent(&watcher, &TWatcher::Changed));
    item.SetName(QStringLiteral("y"));
    // One call for two changes: the first happened without observers and skipped this form.
    EXPECT_EQ(item.Calls, 1);
}

TEST(TNotifyPropertyChanged, DestroyedObserversAreDropped)
{
    QStringList log;
    TTestItem item;
    auto watcher = std::make_unique<TWatcher>(QStringLiteral("q"), &log);
    auto plain = std::make_unique<TPlainWatcher>(&log);
    item.AddObserver(TPropertyChangedEvent(watcher.get(), &TWatcher::Changed));
    // The same object is registered with two methods, so its destruction has to remove both
    // entries.
    item.AddObserver(TPropertyChangedEvent(watcher.get(), &TWatcher::Other));
    item.AddObserver(TPropertyChangedEvent(plain.get(), &TPlainWatcher::Changed));
    watcher.reset();
    plain.reset();
    // The entries are gone as soon as the observers are, without waiting for another notice.
    EXPECT_EQ(item.ObserverCount(), 0);
    item.SetName(QStringLiteral("x"));
    EXPECT_TRUE(log.isEmpty());
}

TEST(TNotifyPropertyChanged, SubjectDyingFirstLeavesObserversClean)
{
    QStringList log;
    int echoes = 0;
    TWatcher watcher(QStringLiteral("w"), &log);
    // Taken as a baseline, so that the test does not depend on how many receivers a new object
    // has.
    const int watchersBefore = watcher.DestroyWatchers();
    // Both observers outlive the subject: a listener the dead subject left on the
    // plain one would run when it goes (the address sanitizer build sees that).
    TPlainWatcher plain(&log);
    {
        TCountingItem item;
        item.Echoes = &echoes;
        item.AddObserver(TPropertyChangedEvent(&watcher, &TWatcher::Changed));
        item.AddObserver(TPropertyChangedEvent(&plain, &TPlainWatcher::Changed));
        // A subject observing itself must not be called back from its own destruction.
        item.AddObserver(TPropertyChangedEvent(&item, &TCountingItem::Echo));
        // Without this check, the comparison after the block would also pass if the subject had
        // never connected to its observer.
        EXPECT_GT(watcher.DestroyWatchers(), watchersBefore) << "the subject watches its observer's end";
    }
    EXPECT_EQ(watcher.DestroyWatchers(), watchersBefore) << "the dead subject still watches its observer";
    EXPECT_EQ(echoes, 0);
    EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char(' ')).toStdString();
}

TEST(TNotifyPropertyChanged, ObserverRemovedOrDestroyedDuringNoticeIsNotCalled)
{
    QStringList log;
    TTestItem item;
    TWatcher actor(QStringLiteral("a"), &log);
    auto victim = std::make_unique<TWatcher>(QStringLiteral("v"), &log);
    TWatcher last(QStringLiteral("l"), &log);
    // The order matters: the actor is called first and changes the list while the victim is still
    // ahead in the same walk. The last observer shows that the walk goes on after the gap.
    item.AddObserver(TPropertyChangedEvent(&actor, &TWatcher::Act));
    item.AddObserver(TPropertyChangedEvent(victim.get(), &TWatcher::Changed));
    item.AddObserver(TPropertyChangedEvent(&last, &TWatcher::Changed));

    actor.OnChanged = [&] { item.RemoveObserver(TPropertyChangedEvent(victim.get(), &TWatcher::Changed)); };
    item.SetName(QStringLiteral("x"));
    EXPECT_EQ(log, QStringList{"l:Name"});

    log.clear();
    // Adding the victim again puts it behind the last observer, so this time the walk passes "l"
    // first and would reach the destroyed victim at its end.
    item.AddObserver(TPropertyChangedEvent(victim.get(), &TWatcher::Changed));
    actor.OnChanged = [&] { victim.reset(); };
    item.SetName(QStringLiteral("y"));
    EXPECT_EQ(log, QStringList{"l:Name"});
}

TEST(TNotifyPropertyChanged, SubjectDestroyedDuringNoticeStopsTheWalk)
{
    QStringList log;
    auto item = std::make_unique<TTestItem>();
    TWatcher actor(QStringLiteral("a"), &log);
    TWatcher after(QStringLiteral("b"), &log);
    item->AddObserver(TPropertyChangedEvent(&actor, &TWatcher::Act));
    item->AddObserver(TPropertyChangedEvent(&after, &TWatcher::Changed));
    // Destroys the subject from within its own SetName. After that neither the walk nor the setter
    // may touch the subject, and the second observer must not be called.
    actor.OnChanged = [&] { item.reset(); };
    item->SetName(QStringLiteral("x"));
    EXPECT_TRUE(log.isEmpty());
}

// An observer taken out and put back during a notice is a new registration: it
// waits for the next notice. A subject destroyed in a nested notice ends the
// outer walk too.
TEST(TNotifyPropertyChanged, ReAddedObserverWaitsAndNestedDestructionEndsEveryWalk)
{
    QStringList log;
    TWatcher actor(QStringLiteral("a"), &log);
    TWatcher other(QStringLiteral("o"), &log);
    {
        TTestItem item;
        item.AddObserver(TPropertyChangedEvent(&actor, &TWatcher::Act));
        item.AddObserver(TPropertyChangedEvent(&other, &TWatcher::Changed));
        actor.OnChanged = [&] {
            item.RemoveObserver(TPropertyChangedEvent(&other, &TWatcher::Changed));
            item.AddObserver(TPropertyChangedEvent(&other, &TWatcher::Changed));
        };
        item.SetName(QStringLiteral("x"));
        EXPECT_TRUE(log.isEmpty()) << log.join(u' ').toStdString();
        // With the actor idle the new registration stays in place, and the second notice reaches
        // it.
        actor.OnChanged = nullptr;
        item.SetName(QStringLiteral("y"));
        EXPECT_EQ(log, QStringList{"o:Name"});
    }

    log.clear();
    auto item = std::make_unique<TTestItem>();
    item->AddObserver(TPropertyChangedEvent(&actor, &TWatcher::Act));
    item->AddObserver(TPropertyChangedEvent(&other, &TWatcher::Changed));
    int depth = 0;
    // Act runs twice: the outer change calls it at depth 1, which sets the name again, and that
    // inner notice calls it at depth 2, which destroys the item. Both walks must then stop before
    // they reach the second observer, so the log stays empty.
    actor.OnChanged = [&] {
        if (++depth == 1) {
            item->SetName(QStringLiteral("inner"));
        } else {
            item.reset();
        }
    };
    item->SetName(QStringLiteral("outer"));
    EXPECT_EQ(depth, 2);
    EXPECT_TRUE(log.isEmpty()) << log.join(u' ').toStdString();
}

TEST(TValidObject, CheckValidMessages)
{
    // Makes the signature setter public, so that the test can damage a live object instead of
    // reading freed memory.
    class TProbe : public TValidObject {
    public:
        using TValidObject::SetSignatureForTest;
    };
    QString message;
    TProbe probe;
    EXPECT_TRUE(probe.CheckValid(QStringLiteral("ctx"), QStringLiteral("M"), message));
    EXPECT_TRUE(message.isEmpty());
    // Each damaged signature has its own error number, while the context and the method are
    // appended in the same way. IsValidObject must refuse the same object.
    const struct {
        QString signature;
        const char *expected;
    } cases[] = {
        {QStringLiteral("1234"), "Error 100226. Accessing uninitialized object. [ctx] [M]"},
        {QString(), "Error 100225. Accessing uninitialized object. [ctx] [M]"},
    };
    for (const auto &c : cases) {
        probe.SetSignatureForTest(c.signature);
        EXPECT_FALSE(probe.CheckValid(QStringLiteral("ctx"), QStringLiteral("M"), message));
        EXPECT_EQ(message, QString::fromLatin1(c.expected));
        EXPECT_FALSE(IsValidObject(&probe, QStringLiteral("ctx"), QStringLiteral("M")));
    }
    // The static form takes the object as an argument, so a null pointer can be reported with a
    // number of its own.
    EXPECT_FALSE(TValidObject::CheckValid(nullptr, QStringLiteral("ctx"), QStringLiteral("M"), message));
    EXPECT_EQ(message, QStringLiteral("Error 100223. Accessing nil object. [ctx] [M]"));
    // Unlike CheckValid, IsValidObject accepts null, and also a QObject that is no TValidObject. A
    // true result therefore does not mean that the pointer can be used.
    EXPECT_TRUE(IsValidObject(nullptr, QString(), QString()));
    QObject plain;
    EXPECT_TRUE(IsValidObject(&plain, QString(), QString()));
}
