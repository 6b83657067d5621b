// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/forms/Korrin.UI.FormPlacement.h"

#include "support/QtPrinters.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include "system/Korrin.UI.FormPlacement.Intf.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace WindowPlacement;

namespace {

// The settings' placement lines, counting reads and writes.
class TPlacementStore : public IPlacementSettings {
public:
    // Reads is bumped inside a const method, so it has to be mutable. The tests use the count to
    // prove when the store is consulted, not just what it returns.
    QStringList Placements() const override
    {
        ++Reads;
        return Lines;
    }
    void SetPlacements(const QStringList &AValue) override
    {
        ++Writes;
        Lines = AValue;
    }
    // Returns the text after the first line that starts with the key and an equals sign, compared
    // case-sensitively. An absent key gives an empty string, just as a line with nothing after the
    // sign would, so callers can't tell the two apart.
    QString Value(const QString &AKey) const
    {
        for (const QString &line : Lines) {
            if (line.startsWith(AKey + QLatin1Char('='))) {
                return line.mid(AKey.size() + 1);
            }
        }
        return {};
    }
    QStringList Lines;
    mutable int Reads = 0;
    int Writes = 0;
};

class TPlacementStoreFactory : public TServiceFactory {
public:
    explicit TPlacementStoreFactory(TPlacementStore *AStore) : FStore(AStore) {}
    // The reference doesn't own the store: it belongs to the fixture, which has to outlive any
    // service made from it.
    TInterfaceRef CreateService() const override { return NonOwningServiceRef(FStore); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TPlacementStore, IPlacementSettings>(QStringLiteral("TPlacementStore"));
    }

private:
    TPlacementStore *FStore;
};

// Forms on the screens there are (the offscreen platform's or a real X
// server's); where a test needs a panel, the primary monitor gets one.
class FormPlacementTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterServiceFactory(std::make_unique<TPlacementStoreFactory>(&FStore)); }
    // Runs while FStore is still alive, so the factory holding a pointer to it is gone before the
    // store is destroyed. Resetting the monitor source keeps a panel set up by one test from
    // reaching the next.
    void TearDown() override
    {
        FormPlacement::SetMonitorSource(nullptr);
        DoneUxGuideService();
        ClearServiceFactories();
    }

    // The primary screen with a panel APanel pixels high along its top edge.
    static TMonitor WithPanel(int APanel)
    {
        const QRect bounds = QGuiApplication::primaryScreen()->geometry();
        // The bounds and panel height are captured by value because the source is called after
        // this function has returned. Only the top edge moves: on an 800 by 600 screen at the
        // origin, a panel of 100 leaves a work area from y 100, 500 high.
        FormPlacement::SetMonitorSource([bounds, APanel] {
            return QList<TMonitor>{{bounds, bounds.adjusted(0, APanel, 0, 0)}};
        });
        return FormPlacement::Monitors().first();
    }

    // Builds the stored text with PlacementToText itself, so the tests depend on the conversion
    // working both ways and not on how the text is laid out.
    static QString Stored(int AShowCmd, const QRect &ABounds)
    {
        TWindowPlacement placement;
        placement.ShowCmd = AShowCmd;
        placement.SetNormalRect(ABounds);
        return PlacementToText(placement);
    }

    TPlacementStore FStore;
};

// A form whose minimum client size follows the layout metrics.
class TMetricForm : public TKorrinForm {
public:
    // Asks the guide for its units on each call and keeps no copy, so a change of metrics shows as
    // soon as the form queries its minimum again. 5 units give 200 by 100.
    QSize GetMinimumClientSize() const override
    {
        const int units = GetUxGuide()->GetHorzBaseUnits();
        return QSize(units * 40, units * 20);
    }
};

} // namespace

TEST_F(FormPlacementTest, AFormNamedViewFormKeepsNoPlacement)
{
    for (const char *name : {"ViewForm", "VIEWFORM", "viewform"}) {
        SCOPED_TRACE(name);
        // A valid line is stored under the very name the form gets, so an untouched store shows
        // that the name was refused and not merely that nothing was found. Reads is reset for each
        // spelling, while Writes runs on and has to stay 0 over all three.
        FStore.Lines = {QString::fromLatin1(name) + QLatin1Char('=') + Stored(swNormal, QRect(50, 60, 300, 200))};
        FStore.Reads = 0;
        TKorrinForm form;
        form.setObjectName(QString::fromLatin1(name));
        form.SetPersistPlacement(true);
        EXPECT_TRUE(form.PlacementKey().isEmpty());
        form.show();
        form.close();
        EXPECT_EQ(FStore.Reads, 0);
        EXPECT_EQ(FStore.Writes, 0);
        EXPECT_FALSE(form.PlacementApplied());
    }
    // An explicit key gives it one.
    TViewForm view;
    view.PersistPlacementAs(QStringLiteral("TSomeViewModel"));
    EXPECT_EQ(view.PlacementKey(), QStringLiteral("TSomeViewModel"));
}

TEST_F(FormPlacementTest, RestoresOnShowingAndSavesOnClosing)
{
    FStore.Lines = {QStringLiteral("Other=x"),
                    QStringLiteral("TTestForm=") + Stored(swNormal, QRect(50, 60, 300, 200))};
    TKorrinForm form;
    form.resize(500, 400);
    // Persistence is switched on before the form has a name, so there is nothing to look up yet.
    // Naming the form supplies the key and triggers the single read, ahead of show().
    form.SetPersistPlacement(true);
    EXPECT_EQ(FStore.Reads, 0) << "no key yet";
    form.SetName(QStringLiteral("TTestForm"));
    EXPECT_EQ(FStore.Reads, 1);
    EXPECT_TRUE(form.PlacementApplied());
    form.show();
    EXPECT_EQ(form.geometry(), QRect(50, 60, 300, 200));
    EXPECT_EQ(FStore.Reads, 1) << "the store is read once";

    form.setGeometry(100, 110, 320, 240);
    form.close();
    EXPECT_EQ(FStore.Writes, 1);
    // The saved line is parsed back and compared as a rectangle. It holds the geometry set after
    // the restore, not the 300 by 200 that was read.
    EXPECT_EQ(TextToPlacement(FStore.Value(QStringLiteral("TTestForm"))).NormalRect(), QRect(100, 110, 320, 240));
    EXPECT_EQ(FStore.Lines.first(), QStringLiteral("Other=x")) << "other lines stay";

    // Showing again applies the text read at first, not the one saved since.
    form.show();
    EXPECT_EQ(form.geometry(), QRect(50, 60, 300, 200));
    form.close();
}

TEST_F(FormPlacementTest, StoredStatesReopen)
{
    FStore.Lines = {QStringLiteral("Big=") + Stored(swMaximized, QRect(40, 40, 300, 200)),
                    QStringLiteral("Small=") + Stored(swMinimized, QRect(40, 40, 300, 200)),
                    QStringLiteral("Damaged=2C0000"),
                    QStringLiteral("Outside=") + Stored(swNormal, QRect(2000, 100, 300, 200))};
    TKorrinForm big;
    // Passing the key directly takes the place of both SetPersistPlacement and SetName.
    big.PersistPlacementAs(QStringLiteral("Big"));
    big.show();
    EXPECT_TRUE(big.windowState() & Qt::WindowMaximized);
    // The stored bounds survive as the normal geometry, so leaving the maximised state would bring
    // the window back to 300 by 200.
    EXPECT_EQ(big.normalGeometry(), QRect(40, 40, 300, 200));
    big.close();
    EXPECT_EQ(TextToPlacement(FStore.Value(QStringLiteral("Big"))).ShowCmd, swMaximized);

    TKorrinForm small;
    small.PersistPlacementAs(QStringLiteral("Small"));
    small.show();
    EXPECT_FALSE(small.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) << "minimised reopens normal";
    EXPECT_EQ(small.geometry(), QRect(40, 40, 300, 200));

    TKorrinForm damaged;
    damaged.setGeometry(10, 20, 200, 100);
    // With poDesigned the form stays where setGeometry put it, so any use of the unreadable text
    // would show up as a different rectangle.
    damaged.SetPosition(TPosition::poDesigned);
    damaged.PersistPlacementAs(QStringLiteral("Damaged"));
    damaged.show();
    EXPECT_FALSE(damaged.PlacementApplied());
    EXPECT_EQ(damaged.geometry(), QRect(10, 20, 200, 100)) << "damaged text is ignored";

    // Bounds on no screen come back centred on the monitor there is, not on its work area.
    const QRect monitor = WithPanel(100).Bounds;
    TKorrinForm outside;
    outside.PersistPlacementAs(QStringLiteral("Outside"));
    outside.show();
    EXPECT_EQ(outside.geometry(), QRect(monitor.left() + (monitor.width() - 300) / 2,
                                        monitor.top() + (monitor.height() - 200) / 2, 300, 200));
}

TEST_F(FormPlacementTest, ScreenCentredFormsCentreOnTheMonitorNotItsWorkArea)
{
    const TMonitor monitor = WithPanel(100);
    TKorrinForm form;
    form.resize(300, 200);
    form.SetPosition(TPosition::poScreenCenter);
    form.show();
    // Centring on the work area would put the form 50 pixels lower, half the panel's height. The
    // next check needs a screen tall enough for the centred form to clear the panel.
    EXPECT_EQ(form.frameGeometry().center(), monitor.Bounds.center());
    EXPECT_TRUE(monitor.WorkArea.contains(form.frameGeometry()));
}

TEST_F(FormPlacementTest, FormsWithoutAStoredPlacementOpenCentredOnTheirOwner)
{
    TKorrinForm owner;
    owner.setGeometry(100, 100, 400, 400);
    owner.show();
    // The owner is also the Qt parent and deletes the form, so the test doesn't. The store is
    // empty here, which leaves the position setting to decide where the form opens.
    auto *form = new TKorrinForm(&owner);
    form->resize(200, 100);
    form->PersistPlacementAs(QStringLiteral("NeverStored"));
    EXPECT_EQ(form->Position(), TPosition::poOwnerFormCenter);
    form->show();
    EXPECT_EQ(form->frameGeometry().center(), owner.frameGeometry().center());
}

TEST_F(FormPlacementTest, FixedSizeDialogsKeepTheirSizeThroughFormPlacement)
{
    FStore.Lines = {QStringLiteral("Wizard=") + Stored(swNormal, QRect(30, 40, 600, 500))};
    QWidget fixed;
    fixed.setFixedSize(250, 150);
    // Used directly on a plain widget, the helper does nothing by itself on showing or closing in
    // this test: Restore and Save are called by hand.
    TFormPlacement placement(&fixed, QStringLiteral("Wizard"));
    placement.Restore();
    EXPECT_TRUE(placement.Applied());
    // The stored position is taken and the stored 600 by 500 is dropped, because a fixed-size
    // widget has equal minimum and maximum sizes.
    EXPECT_EQ(fixed.geometry(), QRect(30, 40, 250, 150));

    // Stored larger than any monitor: only the position is taken, so it is not centred either.
    FStore.Lines.append(QStringLiteral("Huge=") + Stored(swNormal, QRect(100, 100, 5000, 4000)));
    TFormPlacement huge(&fixed, QStringLiteral("Huge"));
    huge.Restore();
    EXPECT_EQ(fixed.geometry(), QRect(100, 100, 250, 150));

    QWidget sizeable;
    TFormPlacement second(&sizeable, QStringLiteral("Wizard"));
    second.Restore();
    EXPECT_EQ(sizeable.geometry(), QRect(30, 40, 600, 500));
    sizeable.move(70, 80);
    second.Save();
    // The position comes from the move and the size from the earlier restore, so Save records the
    // widget's present geometry and not the text it read.
    EXPECT_EQ(TextToPlacement(FStore.Value(QStringLiteral("Wizard"))).NormalRect(), QRect(70, 80, 600, 500));
}

TEST_F(FormPlacementTest, ShowingFitsTheFormIntoTheWorkArea)
{
    const TMonitor monitor = WithPanel(60);
    TKorrinForm form;
    // Starts out wrong on two sides: the right edge hangs 199 pixels over the monitor's, and the
    // top lies 10 pixels down, under the 60-pixel panel. Both have to be corrected by moving
    // alone, since the size is checked to be unchanged.
    form.setGeometry(monitor.Bounds.right() - 100, monitor.Bounds.top() + 10, 300, 300);
    form.show();
    EXPECT_TRUE(monitor.WorkArea.contains(form.frameGeometry())) << "moved inside the work area, below the panel";
    EXPECT_EQ(form.size(), QSize(300, 300));
    // Measured after showing, when the frame is known. Where the platform draws no frame this is
    // zero and the limit is the plain work area.
    const QSize frame = form.frameGeometry().size() - form.size();
    // Only the width is out of reach and gets cut. The height of 250 passes through unchanged,
    // which needs a work area at least that high plus the frame.
    form.SetMinimumClientSize(QSize(20000, 250));
    EXPECT_EQ(form.minimumSize(), QSize(monitor.WorkArea.width() - frame.width(), 250))
        << "never more than the work area, less the frame";
}

// Run by a test entry of its own under QT_SCALE_FACTOR: a window saved at a
// scale of 1 as big as the whole screen comes back at another scale with its
// frame, title bar included, on the screen's available part.
TEST_F(FormPlacementTest, ARestoredWindowFitsTheScreenAtAnotherScale)
{
    // An unset or unreadable variable converts to 0, so the first condition also covers a normal
    // run without scaling.
    const double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
    if (scale <= 0 || scale == 1) {
        GTEST_SKIP() << "needs QT_SCALE_FACTOR";
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    // The screen's own pixels, as a scale of 1 saw them.
    const QRect saved(screen->geometry().topLeft(), screen->geometry().size() * scale);
    FStore.Lines = {QStringLiteral("Main=") + Stored(swNormal, saved)};
    TKorrinForm form;
    form.PersistPlacementAs(QStringLiteral("Main"));
    EXPECT_TRUE(form.PlacementApplied());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // A window manager frames the window after it shows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return available.contains(form.frameGeometry()); }, 5000))
        << "frame " << testing::PrintToString(form.frameGeometry()) << " on " << testing::PrintToString(available);
    EXPECT_TRUE(available.contains(form.geometry()));
    // Without a lower bound, a window shrunk to almost nothing would pass the checks above.
    EXPECT_GT(form.width(), available.width() / 2) << "as large as the screen lets it be";
    form.close();
}

TEST_F(FormPlacementTest, MinimumClientSizeFollowsTheLayoutMetrics)
{
    // Replaces real text measuring with a formula, so the result doesn't hang on installed fonts.
    // Size 5 measures 5 x 52 - 26 = 234 and size 6 measures 286, from which the guide is expected
    // to arrive at 5 and 6 base units.
    RegisterUxGuideService([](const QFont &AFont) { return QSize(AFont.pointSize() * 52 - 26, 16); });
    QWidget mainForm;
    QFont font = mainForm.font();
    font.setPointSize(5);
    mainForm.setFont(font);
    GetUxGuide()->SetMainForm(&mainForm);

    TMetricForm form;
    form.show();
    EXPECT_EQ(form.minimumSize(), QSize(200, 100)) << "5 horizontal base units";
    font.setPointSize(6);
    // The form is neither reshown nor touched: the font change on the main form alone has to raise
    // its minimum to 6 x 40 by 6 x 20.
    mainForm.setFont(font);
    EXPECT_EQ(form.minimumSize(), QSize(240, 120)) << "the new base units reach the open form";
}

TEST_F(FormPlacementTest, ModalResultsEndTheModalLoop)
{
    TKorrinForm form;
    auto *ok = new TKorrinButton(&form);
    ok->SetCaption(QStringLiteral("OK"));
    ok->SetModalResult(mrOk);
    ok->SetDefault(true);
    auto *cancel = new TKorrinButton(&form);
    cancel->SetModalResult(mrCancel);
    cancel->SetCancel(true);
    form.setCentralWidget(new QWidget(&form));
    // Enter goes to the default button, whichever has the focus.
    ok->setFocusPolicy(Qt::NoFocus);
    cancel->setFocusPolicy(Qt::NoFocus);

    // ShowModal blocks until the form ends, so the click is queued beforehand and runs inside the
    // modal loop. The later calls follow the same pattern.
    QTimer::singleShot(0, ok, &QPushButton::click);
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_FALSE(form.isVisible());

    // Sends the key straight to the form, which makes the result independent of which widget or
    // window has the focus.
    const auto press = [&form](int AKey) {
        QKeyEvent event(QEvent::KeyPress, AKey, Qt::NoModifier);
        QApplication::sendEvent(&form, &event);
    };
    QTimer::singleShot(0, &form, [&] { press(Qt::Key_Escape); });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    QTimer::singleShot(0, &form, [&] { press(Qt::Key_Return); });
    EXPECT_EQ(form.ShowModal(), mrOk) << "Enter presses the default button";
    QTimer::singleShot(0, &form, &QWidget::close);
    EXPECT_EQ(form.ShowModal(), mrCancel) << "closed without a result";

    // A handler that refuses keeps the form open.
    int queries = 0;
    class TRefuser : public QObject {
    public:
        void Query(QObject *, bool &ACanClose)
        {
            // The first query makes the count 1 and is refused; the second makes it 2 and is
            // allowed.
            ++*Count;
            ACanClose = *Count > 1;
        }
        int *Count = nullptr;
    } refuser;
    refuser.Count = &queries;
    form.SetOnCloseQuery(TCloseQueryEvent(&refuser, &TRefuser::Query));
    QTimer::singleShot(0, ok, &QPushButton::click);
    // The second click ends the loop that the first one could not. Had the refusal been ignored,
    // ShowModal would have returned after one query and the count below would be 1.
    QTimer::singleShot(20, ok, &QPushButton::click);
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_EQ(queries, 2);
}

TEST(FormLayout, OuterSizesCountTheMargins)
{
    QWidget container;
    container.resize(200, 120);
    auto *inner = new QWidget(&container);
    inner->resize(150, 80);
    // The margins are left, top, right and bottom: the width grows by 3 + 5 to 158, the height by
    // 4 + 6 to 90.
    SetControlMargins(inner, 3, 4, 5, 6);
    EXPECT_EQ(ControlOuterWidth(inner), 158);
    EXPECT_EQ(ControlOuterHeight(inner), 90);
    // This is 120 - 80, the plain heights: the inner control's margins are not part of it, or the
    // result would be 30.
    EXPECT_EQ(ContainerHeightOverhead(&container, inner), 40);
    const QFontMetrics metrics(inner->font());
    // The width is the caption, the 13 passed in, one letter R as a gap, the 2 passed in, and the
    // 8 pixels of left and right margin set above.
    EXPECT_EQ(RadioButtonOptimalWidth(inner, QStringLiteral("Choice"), 13, 2),
              metrics.horizontalAdvance(QStringLiteral("Choice")) + 13 + metrics.horizontalAdvance(QLatin1Char('R')) +
                  2 + 8);
}
