// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/actions/Korrin.UI.Actions.h"

#include "UiTestObjects.h"
#include "support/QtPrinters.h"
#include "ui/binding/Reflection.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Tests the action model: which change notices it sends, how its tooltip is composed, and how a
// list adds, finds and owns actions. TNoticeLog observes actions and records the names and senders
// of their notices in order, so the tests compare whole sequences, including the notices that must
// not come. The switch that explains commands is shared by the process, and tests that change it
// hold a TExplainScope.
class TNoticeLog : public QObject {
public:
    // Both lists grow together, so the same index in Names and Senders describes one notice.
    void Changed(QObject *ASender, const QString &AName)
    {
        Names.append(AName);
        Senders.append(ASender);
    }
    QStringList Names;
    QList<QObject *> Senders;
};

// Keeps the process-wide switch as the test found it.
class TExplainScope {
public:
    // The old value is read in the initialiser, before the body overwrites it.
    explicit TExplainScope(bool AValue) : FOld(ExplainCommands()) { SetExplainCommands(AValue); }
    // Runs on every way out of the scope, so a failed check cannot leave the switch changed for
    // later tests.
    ~TExplainScope() { SetExplainCommands(FOld); }

private:
    bool FOld;
};

// Finds the method by name in the model's meta-object, so the name has to be one that the
// meta-object lists.
TKorrinNotifyEvent Handler(TUiTestViewModel *AModel, const char *AName)
{
    return TKorrinNotifyEvent(AModel, Reflection::FindMethod(AModel->metaObject(), QString::fromLatin1(AName)));
}

} // namespace

TEST(TKorrinAction, DefaultCaptionSetsTheCaptionAndTheToolTip)
{
    TKorrinAction action;
    TNoticeLog log;
    action.AddObserver(TPropertyChangedEvent(&log, &TNoticeLog::Changed));
    action.SetDefaultCaption(QStringLiteral("Save"));
    EXPECT_EQ(log.Names, (QStringList{"DefaultCaption", "Caption", "ToolTip"}));
    EXPECT_EQ(action.Caption(), QStringLiteral("Save"));
    log.Names.clear();
    // Setting a value that is already there must be silent, for the default caption and for the
    // caption itself.
    action.SetDefaultCaption(QStringLiteral("Save"));
    action.SetCaption(QStringLiteral("Save"));
    EXPECT_TRUE(log.Names.isEmpty());
    // Differs from the old caption in case alone and still counts as a change. Caption, hint and
    // description each bring a ToolTip notice after their own, because the tooltip is derived from
    // them.
    action.SetCaption(QStringLiteral("save"));
    action.SetHint(QStringLiteral("h"));
    action.SetDescription(QStringLiteral("d"));
    action.SetEnabled(false);
    action.SetVisible(false);
    action.SetImageName(QStringLiteral("pngFileSave"));
    action.SetShortcut(ShortCut::Make('S', ShortCut::scCtrl));
    action.SetName(QStringLiteral("acSave"));
    EXPECT_EQ(log.Names, (QStringList{"Caption", "ToolTip", "Hint", "ToolTip", "Description", "ToolTip", "Enabled",
                                      "Visible", "ImageName", "Shortcut", "Name"}));
}

TEST(TKorrinAction, ToolTipIsTheHintOrCaptionWithTheDescriptionExplained)
{
    // The first line is the hint, or the caption when the hint is empty. The description follows
    // on a new line while Explain is on, and stands alone without a leading break when there is no
    // first line.
    struct TCase {
        bool Explain;
        QString Caption, Hint, Description, ToolTip;
    };
    const TCase cases[] = {
        {true, "Save", "", "", "Save"},
        {true, "Save", "Save the file", "", "Save the file"},
        {true, "Save", "", "Writes the database", "Save\nWrites the database"},
        {true, "Save", "Save it", "Writes", "Save it\nWrites"},
        {true, "", "", "Writes the database", "Writes the database"},
        // A description written with CR LF breaks once per line, never twice.
        {true, "Vacuum", "", "Rebuild the file\r\nin order.", "Vacuum\nRebuild the file\nin order."},
        {false, "Save", "", "Writes the database", "Save"},
        {false, "", "", "Writes the database", ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.ToolTip.toStdString());
        const TExplainScope explain(c.Explain);
        TKorrinAction action;
        action.SetCaption(c.Caption);
        action.SetHint(c.Hint);
        action.SetDescription(c.Description);
        EXPECT_EQ(action.ToolTip(), c.ToolTip);
    }
}

TEST(TKorrinAction, SwitchingExplainCommandsTellsEveryLiveActionOnce)
{
    // Starts from off, so that switching on below is a real change. Being declared first it is
    // destroyed last, so the old value returns when the observed actions and the log are gone.
    const TExplainScope explain(false);
    // Other actions may be alive in the process, so the counts below are relative to this one.
    const int before = Actions::LiveActionCount();
    TNoticeLog log;
    auto list = std::make_unique<TKorrinActionList>();
    list->Add(QStringLiteral("acOne"), QStringLiteral("One"), QString());
    list->Add(QStringLiteral("acTwo"), QStringLiteral("Two"), QString());
    TKorrinAction loose;
    for (TKorrinAction *action : {list->Items(0), list->Items(1), &loose}) {
        action->AddObserver(TPropertyChangedEvent(&log, &TNoticeLog::Changed));
    }
    EXPECT_EQ(Actions::LiveActionCount(), before + 3);

    SetExplainCommands(true);
    EXPECT_EQ(log.Names, (QStringList{"ToolTip", "ToolTip", "ToolTip"}));
    // The actions are told in the order in which they were created.
    EXPECT_EQ(log.Senders, (QList<QObject *>{list->Items(0), list->Items(1), &loose}));
    // The switch is already on, so no action hears of it again.
    SetExplainCommands(true);
    EXPECT_EQ(log.Names.size(), 3);

    // The list takes its two actions with it, which leaves the loose one in the count.
    list.reset();
    EXPECT_EQ(Actions::LiveActionCount(), before + 1);
}

TEST(TKorrinAction, AnotherHandlerChangesOnExecute)
{
    TUiTestViewModel first;
    TUiTestViewModel second;
    TKorrinAction action;
    TNoticeLog log;
    action.AddObserver(TPropertyChangedEvent(&log, &TNoticeLog::Changed));
    action.SetOnExecute(Handler(&first, "ButtonClick"));
    // The same object and method again is no change: four assignments give three notices.
    action.SetOnExecute(Handler(&first, "ButtonClick"));
    action.SetOnExecute(Handler(&first, "OtherClick"));
    // Regression: the same method of another object counted as no change, so
    // the action went on calling the first object.
    action.SetOnExecute(Handler(&second, "OtherClick"));
    EXPECT_EQ(log.Names, (QStringList{"OnExecute", "OnExecute", "OnExecute"}));
    action.Execute();
    EXPECT_TRUE(first.Calls.isEmpty());
    EXPECT_EQ(second.Calls, QStringList{QStringLiteral("OtherClick")});
    // OtherClick leaves LastSender untouched, unlike ButtonClick, which records the action in the
    // list test below.
    EXPECT_EQ(second.LastSender, nullptr);
}

TEST(TKorrinActionList, AddsActionsAndFindsThemByExactName)
{
    TUiTestViewModel model;
    TKorrinActionList list;
    TKorrinAction *save = list.Add(QStringLiteral("acSave"), QStringLiteral("Save"), QStringLiteral("pngFileSave"),
                                   ShortCut::Make('S', ShortCut::scCtrl));
    // This overload takes a handler before the shortcut. Function keys have consecutive codes, so
    // vkF1 + 4 is F5.
    TKorrinAction *run = list.Add(QStringLiteral("acRun"), QStringLiteral("Run"), QString(),
                                  Handler(&model, "ButtonClick"), ShortCut::Make(ShortCut::vkF1 + 4));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(save->Caption(), QStringLiteral("Save"));
    EXPECT_EQ(save->ImageName(), QStringLiteral("pngFileSave"));
    EXPECT_EQ(ShortCut::ToKeySequence(save->Shortcut()), QKeySequence(QStringLiteral("Ctrl+S")));
    EXPECT_FALSE(save->OnExecute().IsAssigned());
    EXPECT_EQ(list.GetItemByName(QStringLiteral("acRun")), run);
    // Lookup in the model list respects case, so a differently cased name finds nothing.
    EXPECT_EQ(list.GetItemByName(QStringLiteral("acrun")), nullptr);
    run->Execute();
    EXPECT_EQ(model.LastSender, run);
}
