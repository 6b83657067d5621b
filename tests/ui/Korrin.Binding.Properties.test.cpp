// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/binding/Korrin.Binding.Properties.h"

#include "UiTestObjects.h"
#include "support/QtPrinters.h"
#include "ui/binding/Korrin.Binding.Exceptions.h"
#include "ui/binding/Reflection.h"

#include "system/Korrin.System.Logging.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Exercises the property binding engine, which copies a source property to a target when a binding
// is added and again whenever the source reports a change, either by its own property notice or
// through a named change event. Persist ties a property to a Name=value line of the settings
// instead, with Store as the settings the test can inspect. The tests cover order, two-way pairs,
// errors, removal and the end of bindings when objects die. The log sink here collects messages
// for the test on dropped values.
class TLogSink : public ILogger {
public:
    void Log(const QString &AMsg, const QString &) override { Lines.append(AMsg); }
    void CheckStartupTime(qint64) override {}
    QStringList Lines;
};

// Logging on into a sink of the test's own, for the life of the scope.
class TLogScope {
public:
    TLogScope() : Sink(std::make_shared<TLogSink>())
    {
        TLogging::SetActive(false, true);
        TLogging::RegisterLogger(Sink);
    }
    // Undoes the constructor in reverse order, so later tests neither log nor reach this sink.
    ~TLogScope()
    {
        TLogging::UnregisterLogger(Sink);
        TLogging::SetActive(false, false);
    }
    // Shared with the logging while registered; tests read the collected messages through it.
    std::shared_ptr<TLogSink> Sink;
};

class TPropertyBindingTest : public TBindingTest {
protected:
    // Asks for the engine on each call, so a test that shuts the engine down and starts it again
    // gets the new one.
    TPropertyBinding &Engine() { return PropertyBinding(); }

    void UseStore(const QStringList &ALines)
    {
        Store.Lines = ALines;
        // The factory is given the address of Store, so what the engine writes shows up in
        // Store.Lines. The engine loads the lines once, so this must come before the first Persist
        // that is to find them.
        RegisterServiceFactory(std::make_unique<TUiTestStoredPropertiesFactory>(&Store));
    }

    TUiTestStoredProperties Store;
};

} // namespace

TEST_F(TPropertyBindingTest, CopiesAtOnceAndWheneverTheSourceNotifies)
{
    TUiTestViewModel model;
    TUiTestPanel panel;
    model.SetText(QStringLiteral("Save"));
    // No change event is named, so later updates rest on the model's own property notice.
    Engine().Add(&model, QStringLiteral("Text"), &panel, QStringLiteral("Caption"));
    EXPECT_EQ(panel.Caption(), QStringLiteral("Save"));
    model.SetText(QStringLiteral("Save As"));
    EXPECT_EQ(panel.Caption(), QStringLiteral("Save As"));
}

TEST_F(TPropertyBindingTest, APropertyNoticeUpdatesOnlyThatPropertysBindings)
{
    TUiTestViewModel model;
    TUiTestPanel panel;
    TUiTestPanel other;
    Engine().Add(&model, QStringLiteral("Count"), &panel, QStringLiteral("Height"));
    Engine().Add(&model, QStringLiteral("Text"), &other, QStringLiteral("Caption"));
    // Adding a binding copies at once and may already have called the setters, so the counts start
    // again here.
    panel.SetterCalls = other.SetterCalls = 0;
    model.SetCount(4);
    EXPECT_EQ(panel.SetterCalls, 1);
    EXPECT_EQ(other.SetterCalls, 0);
}

TEST_F(TPropertyBindingTest, AChangeEventUpdatesEveryBindingOfItsSource)
{
    TUiTestPanel panel;
    TUiTestViewModel model;
    Engine().Add(&panel, QStringLiteral("Height"), &model, QStringLiteral("Count"), QStringLiteral("OnChange"));
    // The different case still names the same event, so event names are matched
    // case-insensitively.
    Engine().Add(&panel, QStringLiteral("Caption"), &model, QStringLiteral("Text"), QStringLiteral("onchange"));
    // One hook serves both bindings.
    const TKorrinNotifyEvent hook = panel.OnChange();
    // The handler belongs to the engine and not to a single binding, which is why a second Add on
    // the same event is not refused as a foreign handler.
    EXPECT_EQ(hook.Object(), &Engine());
    EXPECT_EQ(hook.MethodName(), QStringLiteral("ComponentChange"));

    // The event does not say which property changed, so the engine goes through the bindings of
    // the panel, and those with an unchanged value come out equal.
    panel.SetHeight(80);
    EXPECT_EQ(model.Count(), 80);
    panel.SetCaption(QStringLiteral("Hello"));
    EXPECT_EQ(model.Text(), QStringLiteral("Hello"));
}

TEST_F(TPropertyBindingTest, AmongBindingsOfOneSourceTheNewestIsUpdatedFirst)
{
    struct TOrder : QObject {
        void Changed(QObject *ASender) { Names.append(ASender->objectName()); }
        QStringList Names;
    } order;
    TUiTestViewModel model;
    TUiTestPanel older;
    TUiTestPanel newer;
    older.setObjectName(QStringLiteral("older"));
    newer.setObjectName(QStringLiteral("newer"));
    for (TUiTestPanel *panel : {&older, &newer}) {
        // The panels are targets here, so their OnChange is free for the test and records the
        // moment each one receives its caption.
        panel->SetOnChange(TKorrinNotifyEvent(&order, &TOrder::Changed));
        Engine().Add(&model, QStringLiteral("Text"), panel, QStringLiteral("Caption"));
    }
    // Drops what the first copies may have logged while the bindings were added.
    order.Names.clear();
    model.SetText(QStringLiteral("Save"));
    EXPECT_EQ(order.Names, (QStringList{QStringLiteral("newer"), QStringLiteral("older")}));
}

TEST_F(TPropertyBindingTest, ATwoWayPairSettlesAfterOneRound)
{
    TUiTestViewModel model;
    TUiTestPanel panel;
    Engine().Add(&model, QStringLiteral("Selected"), &panel, QStringLiteral("Selected"));
    Engine().Add(&panel, QStringLiteral("Selected"), &model, QStringLiteral("Selected"),
                 QStringLiteral("OnSelectedChange"));
    panel.SetterCalls = 0;
    model.Writes.clear();

    model.SetSelected(true);
    // The model's change reached the panel once; the panel's change event
    // brought the same value back, and the model assigned nothing.
    EXPECT_TRUE(panel.Selected());
    EXPECT_EQ(panel.SetterCalls, 1);

    // This direct call is the second setter call. The model takes over false and notifies, but the
    // panel already holds it, so the count stays at 2.
    panel.SetSelected(false);
    EXPECT_FALSE(model.Selected());
    EXPECT_EQ(panel.SetterCalls, 2);
}

TEST_F(TPropertyBindingTest, ATwoWayPairOfNotANumberSettlesToo)
{
    // Regression: NaN differs from itself, so each side wrote it back to the
    // other until the stack ran out.
    TUiTestViewModel model;
    TUiTestPanel panel;
    Engine().Add(&model, QStringLiteral("Ratio"), &panel, QStringLiteral("Zoom"));
    Engine().Add(&panel, QStringLiteral("Zoom"), &model, QStringLiteral("Ratio"), QStringLiteral("OnChange"));
    panel.SetterCalls = 0;
    // The one counted setter call is this one. NaN reaches Ratio, the model's notice leads back to
    // Zoom, and there two NaN values must count as equal for the round to end.
    panel.SetZoom(std::numeric_limits<double>::quiet_NaN());
    // A comparison with EXPECT_EQ would fail even on success, as NaN is unequal to itself.
    EXPECT_TRUE(std::isnan(model.Ratio()));
    EXPECT_EQ(panel.SetterCalls, 1);
}

TEST_F(TPropertyBindingTest, BindingFailuresSayWhat)
{
    TUiTestViewModel model;
    TUiTestPanel panel;
    TUiTestPanel foreign;
    // Occupies OnClick before any binding, for the case in which the engine must refuse to replace
    // a handler it does not own.
    panel.SetOnClick(TKorrinNotifyEvent(&foreign, &TUiTestPanel::OwnClick));
    struct TCase {
        const char *Name;
        std::function<void()> Bind;
        QString Error;
    };
    const TCase cases[] = {
        {"missing source property",
         [&] { Engine().Add(&model, QStringLiteral("Missing"), &panel, QStringLiteral("Caption")); },
         QStringLiteral("EBindingException: Property Missing does not exist in class TUiTestViewModel")},
        {"missing target property",
         [&] { Engine().Add(&model, QStringLiteral("Text"), &panel, QStringLiteral("Width")); },
         QStringLiteral("EBindingException: Property Width does not exist in class TUiTestPanel")},
        {"change event not published",
         [&] {
             Engine().Add(&panel, QStringLiteral("Caption"), &model, QStringLiteral("Text"), QStringLiteral("OnExit"));
         },
         QStringLiteral("EBindingException: TUiTestPanel.OnExit is not published")},
        {"change event of another type",
         [&] {
             Engine().Add(&panel, QStringLiteral("Caption"), &model, QStringLiteral("Text"), QStringLiteral("OnClose"));
         },
         QStringLiteral("EBindingException: TUiTestPanel.OnClose is not TNotifyEvent")},
        {"change event with a foreign handler",
         [&] {
             Engine().Add(&panel, QStringLiteral("Caption"), &model, QStringLiteral("Text"), QStringLiteral("OnClick"));
         },
         QStringLiteral("EBindingException: Change event handler already assigned")},
        {"persisting a missing property",
         [&] { Engine().Persist(&panel, QStringLiteral("Width"), QStringLiteral("Key")); },
         QStringLiteral("EBindingException: Property Width does not exist in class TUiTestPanel")},
        {"removing from an unhooked event",
         [&] {
             Engine().Remove(&panel, QStringLiteral("Caption"), &model, QStringLiteral("Text"),
                             QStringLiteral("OnChange"));
         },
         QStringLiteral("EBindingException: Change event handler unassigned")},
    };
    // The cases share one panel and run in order. The last one needs OnChange to be still
    // unassigned, so no earlier case may hook it.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(BindError(c.Bind), c.Error);
    }
    // The failed change events left no binding behind, and the foreign handler in place.
    EXPECT_TRUE(Engine().BindInfos().Filter(&panel, QString()).isEmpty());
    // The click still arrives at the foreign panel, so the refused Add did not take the event
    // over.
    panel.Click();
    EXPECT_EQ(foreign.OwnClicks, 1);
}

TEST_F(TPropertyBindingTest, RemovingTheLastBindingUnhooksOnlyTheEnginesOwnHandler)
{
    TUiTestViewModel model;
    TUiTestPanel panel;
    Engine().Add(&panel, QStringLiteral("Caption"), &model, QStringLiteral("Text"), QStringLiteral("OnChange"));
    Engine().Add(&panel, QStringLiteral("Height"), &model, QStringLiteral("Count"), QStringLiteral("OnChange"));
    // Property names are matched without regard to case too: "text" removes the binding added as
    // "Text".
    Engine().Remove(&panel, QStringLiteral("Caption"), &model, QStringLiteral("text"), QStringLiteral("OnChange"));
    EXPECT_TRUE(panel.OnChange().IsAssigned()) << "one binding of the source is left";
    // The event still fires and is still hooked for Height, but the Caption binding is gone, so
    // Text stays empty.
    panel.SetCaption(QStringLiteral("gone"));
    EXPECT_TRUE(model.Text().isEmpty());

    // Replaces the engine's hook behind its back. Removing the last binding must then report the
    // other handler instead of clearing it.
    panel.SetOnChange(TKorrinNotifyEvent(&panel, &TUiTestPanel::OwnClick));
    EXPECT_EQ(BindError([&] {
                  Engine().Remove(&panel, QStringLiteral("Height"), &model, QStringLiteral("Count"),
                                  QStringLiteral("OnChange"));
              }),
              QStringLiteral("EBindingException: Change event handler assigned to a different object"));

    // Add refuses an event that holds a foreign handler, so the event is emptied before the clean
    // round of adding and removing.
    panel.SetOnChange(TKorrinNotifyEvent());
    Engine().Add(&panel, QStringLiteral("Height"), &model, QStringLiteral("Count"), QStringLiteral("OnChange"));
    Engine().Remove(&panel, QStringLiteral("Height"), &model, QStringLiteral("Count"), QStringLiteral("OnChange"));
    EXPECT_FALSE(panel.OnChange().IsAssigned());
}

TEST_F(TPropertyBindingTest, BindingsEndWithEitherSide)
{
    TUiTestViewModel model;
    auto panel = std::make_unique<TUiTestPanel>();
    auto source = std::make_unique<TUiTestViewModel>();
    // The model is the source of this binding and the target of the next, so destroying the other
    // object ends one binding by its target and one by its source.
    Engine().Add(&model, QStringLiteral("Count"), panel.get(), QStringLiteral("Height"));
    Engine().Add(source.get(), QStringLiteral("Count"), &model, QStringLiteral("Big"));
    EXPECT_EQ(Engine().BindInfos().Count(), 2);

    panel.reset();
    EXPECT_EQ(Engine().BindInfos().Count(), 1);
    // The target of Count is already destroyed; the change must not reach it.
    model.SetCount(9);
    source.reset();
    EXPECT_EQ(Engine().BindInfos().Count(), 0);
    EXPECT_EQ(model.Big(), 0);
}

TEST_F(TPropertyBindingTest, AnObjectLastCopiedIntoATargetIsClearedWhenDestroyed)
{
    TUiTestViewModel model;
    TUiTestViewModel target;
    auto peer = std::make_unique<TUiTestViewModel>();
    model.SetPeer(peer.get());
    Engine().Add(&model, QStringLiteral("Peer"), &target, QStringLiteral("Peer"));
    ASSERT_EQ(target.Peer(), peer.get());
    // The peer is neither source nor target, only the value copied. The engine has to watch it as
    // well, or the target would keep a dangling pointer.
    peer.reset();
    EXPECT_EQ(target.Peer(), nullptr);
}

TEST_F(TPropertyBindingTest, AConversionErrorReachesTheCodeThatChangedTheSource)
{
    TUiTestViewModel model;
    TUiTestPanel panel;
    // A convertible text, so that Add succeeds and the failure comes from a later change.
    model.SetText(QStringLiteral("10"));
    Engine().Add(&model, QStringLiteral("Text"), &panel, QStringLiteral("Height"));
    // The notice is handled inside the setter, so the exception passes through SetText to its
    // caller.
    EXPECT_THROW(model.SetText(QStringLiteral("tall")), EConvertError);
    // The failed copy did not end the binding: the next valid text arrives as 30.
    model.SetText(QStringLiteral("30"));
    EXPECT_EQ(panel.Height(), 30);
}

TEST_F(TPropertyBindingTest, ABindingWhoseFirstCopyFailsStillEndsWithItsObjects)
{
    // Regression: the objects were watched only after the first copy, so a
    // failing copy left a binding that outlived its target.
    TUiTestViewModel model;
    model.SetText(QStringLiteral("tall"));
    auto panel = std::make_unique<TUiTestPanel>();
    // Add throws, but the binding is already registered, so it still has to end with the panel.
    EXPECT_THROW(Engine().Add(&model, QStringLiteral("Text"), panel.get(), QStringLiteral("Height")), EConvertError);
    panel.reset();
    EXPECT_EQ(Engine().BindInfos().Count(), 0);
    // With a binding left over, this convertible text would be written to the destroyed panel.
    model.SetText(QStringLiteral("12"));
}

TEST_F(TPropertyBindingTest, PersistedValuesAreRestoredAndKeptInTheSettings)
{
    // "Other=1" belongs to no binding and must survive every rewrite in its place.
    UseStore({QStringLiteral("Other=1"), QStringLiteral("DbPropertiesGridHeight=120")});
    TUiTestPanel panel;
    Engine().Persist(&panel, QStringLiteral("Height"), QStringLiteral("DbPropertiesGridHeight"),
                     QStringLiteral("OnChange"));
    EXPECT_EQ(panel.Height(), 120);

    // The change event rewrites the existing line, so 120 becomes 144 without a second line for
    // the key.
    panel.SetHeight(144);
    EXPECT_EQ(Store.Lines, (QStringList{"Other=1", "DbPropertiesGridHeight=144"}));
    EXPECT_EQ(Engine().PersistedProperties(), Store.Lines);

    // A value whose text is empty takes its line away.
    TUiTestViewModel model;
    model.SetText(QStringLiteral("remembered"));
    Engine().Persist(&model, QStringLiteral("Text"), QStringLiteral("LastText"));
    model.SetText(QStringLiteral("kept"));
    EXPECT_TRUE(Store.Lines.contains(QStringLiteral("LastText=kept")));
    model.SetText(QString());
    EXPECT_EQ(Store.Lines, (QStringList{"Other=1", "DbPropertiesGridHeight=144"}));
}

TEST_F(TPropertyBindingTest, PersistedValuesUseTheCLocaleAndNames)
{
    UseStore({});
    const QLocale old;
    // German writes a decimal comma, so Ratio would be stored as 0,75 if the engine followed the
    // default locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TUiTestViewModel model;
    Engine().Persist(&model, QStringLiteral("Ratio"), QStringLiteral("Ratio"));
    Engine().Persist(&model, QStringLiteral("Kind"), QStringLiteral("Kind"));
    Engine().Persist(&model, QStringLiteral("Options"), QStringLiteral("Options"));
    Engine().Persist(&model, QStringLiteral("Flag"), QStringLiteral("Flag"));
    model.SetRatio(0.75);
    model.SetKind(TUiTestViewModel::ukBeta);
    model.SetOptions(TUiTestViewModel::uoOne | TUiTestViewModel::uoTwo);
    model.SetFlag(true);
    // The default locale is process-wide and is put back before the checks and the tests that
    // follow.
    QLocale::setDefault(old);
    EXPECT_EQ(Store.Lines, (QStringList{"Ratio=0.75", "Kind=ukBeta", "Options=uoOne,uoTwo", "Flag=True"}));

    TUiTestViewModel restored;
    // The lines are loaded once per engine, so a restart makes the values come from the stored
    // text, as in a new session.
    DonePropertyBinding();
    InitPropertyBinding();
    Engine().Persist(&restored, QStringLiteral("Ratio"), QStringLiteral("Ratio"));
    Engine().Persist(&restored, QStringLiteral("Kind"), QStringLiteral("Kind"));
    Engine().Persist(&restored, QStringLiteral("Options"), QStringLiteral("Options"));
    Engine().Persist(&restored, QStringLiteral("Flag"), QStringLiteral("Flag"));
    EXPECT_EQ(restored.Ratio(), 0.75);
    EXPECT_EQ(restored.Kind(), TUiTestViewModel::ukBeta);
    EXPECT_EQ(restored.Options(), TUiTestViewModel::uoOne | TUiTestViewModel::uoTwo);
    EXPECT_TRUE(restored.Flag());
}

TEST_F(TPropertyBindingTest, AStoredValueThatDoesNotConvertIsDroppedWithALogLine)
{
    UseStore({QStringLiteral("DbPropertiesGridHeight=tall"), QStringLiteral("Kind=ukOmega")});
    // Must exist before Persist, which writes the log lines while it restores.
    const TLogScope log;
    TUiTestPanel panel;
    // Not the initial 0, so the check below can tell a height left alone from one that was reset.
    panel.SetHeight(50);
    TUiTestViewModel model;
    EXPECT_NO_THROW(Engine().Persist(&panel, QStringLiteral("Height"), QStringLiteral("DbPropertiesGridHeight")));
    EXPECT_NO_THROW(Engine().Persist(&model, QStringLiteral("Kind"), QStringLiteral("Kind")));
    EXPECT_EQ(panel.Height(), 50);
    EXPECT_EQ(model.Kind(), TUiTestViewModel::ukAlpha);
    // Both unusable lines are gone from the store as well, so they are not tried again at the next
    // start.
    EXPECT_TRUE(Store.Lines.isEmpty());
    // Stops the test if lines are missing, since the next check indexes the list.
    ASSERT_EQ(log.Sink->Lines.size(), 2);
    EXPECT_EQ(log.Sink->Lines[0], QStringLiteral("Persisted value DbPropertiesGridHeight=tall dropped "
                                                 "(TUiTestPanel.Height): 'tall' is not a valid integer value"));
    // The binding stays: the next change is stored.
    model.SetKind(TUiTestViewModel::ukGamma);
    EXPECT_EQ(Store.Lines, QStringList{QStringLiteral("Kind=ukGamma")});
}

TEST_F(TPropertyBindingTest, PersistedValuesLoadOnceTheSettingsServiceExists)
{
    TUiTestPanel panel;
    // No settings service is registered yet. Persist accepts this and leaves the height at 0, and
    // the engine does not count the settings as loaded.
    Engine().Persist(&panel, QStringLiteral("Height"), QStringLiteral("H"));
    EXPECT_EQ(panel.Height(), 0);
    UseStore({QStringLiteral("H=33")});
    TUiTestPanel later;
    // Keys are matched without regard to case: "h" finds the line "H=33".
    Engine().Persist(&later, QStringLiteral("Height"), QStringLiteral("h"));
    EXPECT_EQ(later.Height(), 33);
    // Loaded once: a later change of the store is not read again.
    Store.Lines = {QStringLiteral("H=44")};
    // Gets 33 and not 44, because the engine answers from the lines it already holds.
    TUiTestPanel third;
    Engine().Persist(&third, QStringLiteral("Height"), QStringLiteral("H"));
    EXPECT_EQ(third.Height(), 33);
}
