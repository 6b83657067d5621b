// SPDX-License-Identifier: GPL-3.0-or-later
// The file and copy events of the views, bound by name through the action
// binding: every bound method runs, in binding order, with the arguments.
#include "editing/Tessaly.ActionHandlers.h"

#include "support/QtPrinters.h"
#include "ui/ObjectEditorFixture.h"

#include <gtest/gtest.h>

namespace {

// Plays the event's owner. The names given to the binding match the two Q_PROPERTY names, and the
// test fires an event by calling the public field, so the setters must store into that same field.
class TSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(TFileEvent OnDropFile READ OnDropFile WRITE SetOnDropFile)
    Q_PROPERTY(TCopyObjectsEvent OnCopyObjects READ OnCopyObjects WRITE SetOnCopyObjects)
public:
    TFileEvent OnDropFile() const { return FOnDropFile; }
    void SetOnDropFile(const TFileEvent &AValue) { FOnDropFile = AValue; }
    TCopyObjectsEvent OnCopyObjects() const { return FOnCopyObjects; }
    void SetOnCopyObjects(const TCopyObjectsEvent &AValue) { FOnCopyObjects = AValue; }

    TFileEvent FOnDropFile;
    TCopyObjectsEvent FOnCopyObjects;
};

// Plays the bound listener: the binding gets its method names as text, which is why both are
// Q_INVOKABLE. Targets write into one shared list held by reference, so the order of calls can be
// checked; that list must outlive them.
class TTarget : public QObject {
    Q_OBJECT
public:
    explicit TTarget(const QString &AName, QStringList &ALog) : FName(AName), FLog(ALog) {}
    Q_INVOKABLE void DropFile(QObject *, const QString &AFileName) { FLog << FName + QLatin1Char(' ') + AFileName; }
    Q_INVOKABLE void CopyObjects(QObject *, const QList<QObject *> &ASelection, QObject *ASource, QObject *ATarget)
    {
        // The last arg call fills %3 and %4 together, giving for example "second copies 2 from
        // main to other".
        FLog << QStringLiteral("%1 copies %2 from %3 to %4")
                    .arg(FName)
                    .arg(ASelection.size())
                    .arg(ASource->objectName(), ATarget->objectName());
    }

private:
    QString FName;
    QStringList &FLog;
};

class TActionHandlersTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        // Must run before a test binds one of these two event types, and after the base SetUp.
        ActionHandlers::RegisterActionHandlers(ActionBinding());
    }
};

} // namespace

TEST_F(TActionHandlersTest, DispatchesFileAndCopyEventsToEveryBoundMethod)
{
    QStringList log;
    TSource source;
    TTarget first(QStringLiteral("first"), log);
    TTarget second(QStringLiteral("second"), log);
    ActionBinding().Add(&source, QStringLiteral("OnDropFile"), &first, QStringLiteral("DropFile"));
    ActionBinding().Add(&source, QStringLiteral("OnDropFile"), &second, QStringLiteral("DropFile"));
    source.FOnDropFile(&source, QStringLiteral("/tmp/script.sql"));
    // Comparing whole lists checks the order too: first was bound before second, and one call of
    // the event reaches both.
    EXPECT_EQ(log, QStringList({"first /tmp/script.sql", "second /tmp/script.sql"}));

    log.clear();
    QObject from;
    from.setObjectName(QStringLiteral("main"));
    QObject to;
    to.setObjectName(QStringLiteral("other"));
    ActionBinding().Add(&source, QStringLiteral("OnCopyObjects"), &second, QStringLiteral("CopyObjects"));
    source.FOnCopyObjects(&source, QList<QObject *>({&from, &to}), &from, &to);
    EXPECT_EQ(log, QStringList({"second copies 2 from main to other"}));

    log.clear();
    // Remove takes the same four values as Add and drops that one pair; the binding of second to
    // the same event must survive.
    ActionBinding().Remove(&source, QStringLiteral("OnDropFile"), &first, QStringLiteral("DropFile"));
    source.FOnDropFile(&source, QStringLiteral("/tmp/b.sql"));
    EXPECT_EQ(log, QStringList({"second /tmp/b.sql"}));
}

#include "Tessaly.ActionHandlers.test.moc"
