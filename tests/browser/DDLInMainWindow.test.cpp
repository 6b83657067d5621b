// SPDX-License-Identifier: GPL-3.0-or-later
// The DDL tab in the real main window: the tree's selection shows its text,
// the View command brings the tab to the front and the "Format SQL" switch
// reformats it and is remembered for the next window.
#include "BrowserWindowTest.h"

#include "browser/Tessaly.DDLView.h"
#include "browser/Tessaly.DDLViewModel.h"

#include "ui/Screenshots.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.SynMemo.h"
#include "ui/controls/Korrin.ToggleSwitch.h"

#include <QTest>

namespace {

using BrowserTests::Pump;

class TDDLInMainWindowTest : public BrowserTests::TBrowserWindowTest {
protected:
    void SetUp() override
    {
        TBrowserWindowTest::SetUp();
        ServeSettingsAsKeyValues();
    }
    TTessalyDDLViewModel *DDLTab() const { return FindViewModel<TTessalyDDLViewModel>(); }
    TTessalyDDLView *View() const { return FForm->findChild<TTessalyDDLView *>(); }
};

TEST_F(TDDLInMainWindowTest, TheSelectedObjectsTextShowsAndTheSwitchFormatsItAcrossWindows)
{
    const QString file = MakeFile(QStringLiteral("ddl.db"),
                                  QStringLiteral("CREATE TABLE t ( id INTEGER PRIMARY KEY, -- the key\n a TEXT);"
                                                 "CREATE VIEW v AS SELECT a FROM t;"));
    FSettings.SetValues(QLatin1String(TTessalyDDLView::FormatSQLKey), QString());
    OpenWindow();
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    TTessalyDDLViewModel *tab = DDLTab();
    ASSERT_NE(tab, nullptr);
    // The tab's view is built when the tab first comes in front.
    Trigger("acViewDDLTab");
    TTessalyDDLView *view = View();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parentWidget()->property("Tag").toInt(), 1);
    EXPECT_EQ(FModel->ViewModels()->Selected(), tab);
    EXPECT_TRUE(view->isVisible());
    Select(QStringLiteral("t"));
    const QString raw = QStringLiteral("CREATE TABLE t ( id INTEGER PRIMARY KEY, -- the key\n a TEXT);\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return view->Text() == raw;
    })) << view->Text().toStdString();
    EXPECT_FALSE(view->ShowFormatted());
    Screenshots::Save(*qobject_cast<QWidget *>(FForm.data()), QStringLiteral("browser_ddl_tab_raw"));
    TKorrinToggleSwitch *toggle = view->FormatSwitch();
    // Left of the thumb's off place: the track's ground, which turns to the selection's hue.
    const QPoint trackPoint(toggle->TrackRect().right() - toggle->TrackRect().height() / 4,
                            toggle->TrackRect().center().y());
    const QRgb offTrack = toggle->grab().toImage().pixel(trackPoint);

    // A click on the switch, as the user makes it.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->TrackRect().center());
    Pump();
    EXPECT_TRUE(tab->ShowFormatted());
    EXPECT_NE(view->Text(), raw);
    EXPECT_TRUE(view->Text().startsWith(QStringLiteral("CREATE TABLE")));
    EXPECT_FALSE(view->Text().contains(QStringLiteral("the key")));
    EXPECT_EQ(FSettings.GetValues(QLatin1String(TTessalyDDLView::FormatSQLKey)), QStringLiteral("True"));
    EXPECT_TRUE(view->SynMemo()->isReadOnly());

    Screenshots::Save(*qobject_cast<QWidget *>(FForm.data()), QStringLiteral("browser_ddl_tab"));
    EXPECT_NE(toggle->grab().toImage().pixel(trackPoint), offTrack);

    Select(QStringLiteral("v"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return view->Text().startsWith(QStringLiteral("CREATE VIEW"));
    })) << view->Text().toStdString();

    // The next window starts formatted.
    qobject_cast<QWidget *>(FForm.data())->close();
    Pump();
    std::unique_ptr<QObject>(FModel.data()).reset();
    std::unique_ptr<QObject>(FForm.data()).reset();
    TViewFactoryVcl::ResetMainForm();
    Pump();
    OpenWindow();
    ASSERT_NE(View(), nullptr);
    EXPECT_TRUE(View()->ShowFormatted());
    EXPECT_TRUE(DDLTab()->ShowFormatted());
}

} // namespace
