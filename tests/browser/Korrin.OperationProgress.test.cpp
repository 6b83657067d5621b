// SPDX-License-Identifier: GPL-3.0-or-later
// The progress panel on a hand-turned tick counter (when it shows, how often
// it repaints and pumps, how a Stop carries over), then stopping a long SQL
// tab run through it, and the Data tab's panel in the real main window.
#include "browser/Korrin.OperationProgress.h"
#include "BrowserWindowTest.h"

#include "editing/Tessaly.SQLViewModel.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "system/MainThreadBusy.h"
#include "support/PaintCounter.h"
#include "support/PixelSamples.h"
#include "ui/Screenshots.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

using BrowserTests::Pump;

namespace {

// Counts the pumps of the loop: one posted event is delivered per pump, and
// each delivery posts the next.
class TPumpCounter : public QObject {
public:
    TPumpCounter() { Post(); }
    int Pumps = 0;

protected:
    bool event(QEvent *AEvent) override
    {
        if (AEvent->type() != QEvent::User) {
            return QObject::event(AEvent);
        }
        ++Pumps;
        Post();
        return true;
    }

private:
    void Post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }
};

// Records the panel's text when Stop is pressed.
class TStopWatcher : public QObject {
public:
    explicit TStopWatcher(TKorrinOperationProgress &APanel) : FPanel(APanel) {}
    void Cancelled(QObject *)
    {
        ++Stops;
        TextAtStop = FPanel.Label()->text();
        SinceStop.start();
    }
    int Stops = 0;
    QString TextAtStop;
    QElapsedTimer SinceStop;

private:
    TKorrinOperationProgress &FPanel;
};

// A click as the window system delivers it: to the native window first.
// Regression: the busy state refused it there, so a real click never reached Stop.
void Click(QWidget *AWidget)
{
    QWidget *window = AWidget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, AWidget->mapTo(window, AWidget->rect().center()));
}

void PostKey(QWidget *AWidget, Qt::Key AKey, const QString &AText = {})
{
    QCoreApplication::postEvent(AWidget, new QKeyEvent(QEvent::KeyPress, AKey, Qt::NoModifier, AText));
    QCoreApplication::postEvent(AWidget, new QKeyEvent(QEvent::KeyRelease, AKey, Qt::NoModifier, AText));
}

// A window with an editor and a button bar holding the panel, as a tab's sheet.
class TProgressWindow {
public:
    TProgressWindow()
    {
        auto *layout = new QVBoxLayout(&Window);
        Editor = new QLineEdit(&Window);
        layout->addWidget(Editor);
        auto *bar = new QWidget(&Window);
        auto *barLayout = new QHBoxLayout(bar);
        barLayout->addStretch();
        Panel = new TKorrinOperationProgress(bar);
        barLayout->addWidget(Panel);
        layout->addWidget(bar);
        Window.resize(600, 200);
        Window.show();
        Window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
        Editor->setFocus();
        Pump();
    }
    QWidget Window;
    QLineEdit *Editor = nullptr;
    TKorrinOperationProgress *Panel = nullptr;
};

class TOperationProgressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FWindow.Panel->SetTickCounter([this] { return FTick; });
    }
    TKorrinOperationProgress &Panel() { return *FWindow.Panel; }
    // One operation from AStart to AEnd, reporting every 10 ms; true when the panel showed.
    bool Operation(quint32 AStart, quint32 AEnd, const QString &AText = QStringLiteral("Working"))
    {
        bool shown = false;
        FTick = AStart;
        const TMainThreadBusy::TOperation operation(&Panel(), AText);
        for (FTick = AStart; FTick - AStart <= AEnd - AStart; FTick += 10) {
            TMainThreadBusy::Instance().PumpEvents();
            shown = shown || Panel().isVisible();
        }
        FTick = AEnd;
        return shown;
    }

    TProgressWindow FWindow;
    quint32 FTick = 0;
};

} // namespace

TEST_F(TOperationProgressTest, ShowsAfterTheDelayOfOneBusyPeriod)
{
    struct TCase {
        const char *Name;
        std::vector<std::pair<quint32, quint32>> Operations;
        std::vector<bool> Shown;
    };
    const std::vector<TCase> cases = {
        {"one short operation", {{0, 150}}, {false}},
        {"two short ones close together are one busy period", {{0, 150}, {650, 800}}, {false, true}},
        {"two short ones far apart are not", {{0, 150}, {1300, 1450}}, {false, false}},
        {"one long enough", {{0, 210}}, {true}},
        // Tick differences are taken modulo the counter's range.
        {"across the counter's wrap", {{0xFFFFFF00u, 0x00000020u}}, {true}},
    };
    quint32 base = 0;
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        // Far after the case before, whose panel hid once its hold ran out.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Panel().isVisible(); }, 5000));
        base += 100000;
        for (size_t i = 0; i < test.Operations.size(); ++i) {
            const auto [start, end] = test.Operations[i];
            const quint32 offset = start > end ? 0 : base;
            EXPECT_EQ(Operation(start + offset, end + offset), test.Shown[i]) << "operation " << i;
        }
    }
}

TEST_F(TOperationProgressTest, RepaintsAtMostFourTimesASecondPumpsEvery30MsAndCountsSeconds)
{
    TPaintCounter paints(Panel().Label());
    const TPumpCounter pumps;
    int pumpsBeforeShown = 0;
    FTick = 1000;
    {
        const TMainThreadBusy::TOperation operation(&Panel(), QStringLiteral("Executing query..."));
        for (; FTick <= 1000 + 5200; FTick += 5) {
            TMainThreadBusy::Instance().PumpEvents();
            if (FTick == 1000 + 195) {
                EXPECT_FALSE(Panel().isVisible()) << "before the delay";
                pumpsBeforeShown = pumps.Pumps;
            }
            if (FTick == 1000 + 200) {
                EXPECT_TRUE(Panel().isVisible()) << "at the delay";
            }
            if (FTick == 1000 + 4200) {
                EXPECT_EQ(Panel().Label()->text(), QStringLiteral("Executing query...  4s"));
            }
        }
        EXPECT_EQ(Panel().Label()->text(), QStringLiteral("Executing query...  5s"));
    }
    // The window stays alive before the panel shows: a report lets the loop through once the operation
    // has run 30 ms, then one every 30 ms.
    EXPECT_GE(pumpsBeforeShown, 195 / TKorrinOperationProgress::PumpMs);
    EXPECT_LE(pumps.Pumps, 5200 / TKorrinOperationProgress::PumpMs + 2);
    EXPECT_GE(pumps.Pumps, 5200 / TKorrinOperationProgress::PumpMs - 1);
    // The label, though, from 200 ms to 5,200 ms: at most once every 250 ms.
    EXPECT_GE(paints.Paints, 3) << "the seconds appear";
    EXPECT_LE(paints.Paints, 5000 / TKorrinOperationProgress::RepaintMs + 2);
    // Not stopped: held a while after the end, then hidden.
    EXPECT_TRUE(Panel().isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Panel().isVisible(); }, 5000));
}

// Regression: every operation pumped at its first report, so a 3 ms open of the
// Data tab paid a whole pass of the event loop, paints included.
TEST_F(TOperationProgressTest, WorkShorterThanThePumpPeriodEndsWithoutAPass)
{
    struct TCase {
        quint32 Length;
        // Reports every 5 ms from the start to the end.
        int Pumps;
    };
    const quint32 period = TKorrinOperationProgress::PumpMs;
    for (const TCase test : {TCase{0, 0}, TCase{period - 5, 0}, TCase{period, 1}, TCase{3 * period, 3}}) {
        SCOPED_TRACE(test.Length);
        // Far from the operation before: a busy period of its own.
        FTick += 100000;
        const TPumpCounter pumps;
        // The counter's first event is delivered at the first pass, whoever runs it.
        const int passesBefore = pumps.Pumps;
        {
            const TMainThreadBusy::TOperation operation(&Panel(), QStringLiteral("Loading data..."));
            for (const quint32 start = FTick; FTick - start <= test.Length; FTick += 5) {
                TMainThreadBusy::Instance().PumpEvents();
            }
        }
        EXPECT_EQ(pumps.Pumps - passesBefore, test.Pumps);
    }
}

TEST_F(TOperationProgressTest, StopHoldsForTheOperationAndCarriesOverToTheNextOnes)
{
    TStopWatcher watcher(Panel());
    Panel().SetOnCancelled(TKorrinNotifyEvent(&watcher, &TStopWatcher::Cancelled));
    FTick = 10000;
    {
        const TMainThreadBusy::TOperation operation(&Panel(), QStringLiteral("Working"));
        FTick += 300;
        TMainThreadBusy::Instance().PumpEvents();
        ASSERT_TRUE(Panel().isVisible());
        Panel().StopButton()->click();
        EXPECT_EQ(watcher.TextAtStop, QStringLiteral("Stopping..."));
        EXPECT_TRUE(Panel().Cancelled());
        EXPECT_TRUE(TMainThreadBusy::Instance().StopRequested());
        FTick += 300;
        TMainThreadBusy::Instance().PumpEvents();
        EXPECT_TRUE(Panel().Cancelled()) << "for the rest of the operation";
        EXPECT_EQ(Panel().Label()->text(), QStringLiteral("Stopping..."));
        Panel().Stop();
        EXPECT_EQ(watcher.Stops, 1);
    }
    EXPECT_FALSE(Panel().isVisible()) << "a stopped operation hides at once";
    // Stop at 10,300: what begins before 11,800 begins stopped, after it not, however
    // closely the operations in between followed one another. Regression: a chain of
    // operations each begun within a second of the last stayed stopped for good.
    struct TCase {
        quint32 Begin;
        quint32 End;
        bool Cancelled;
    };
    for (const TCase test : {TCase{10900, 11000, true}, TCase{11700, 11750, true}, TCase{12500, 12600, false},
                             TCase{13300, 13400, false}}) {
        SCOPED_TRACE(test.Begin);
        FTick = test.Begin;
        const TMainThreadBusy::TOperation operation(&Panel(), QStringLiteral("Working"));
        EXPECT_EQ(Panel().Cancelled(), test.Cancelled);
        FTick = test.End;
    }
}

namespace {

class TProgressSQLRunTest : public BrowserTests::TBrowserTest {
protected:
    void SetUp() override
    {
        TBrowserTest::SetUp();
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("run.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        FDatabase.Execute(QStringLiteral("create table t(a)"));
        FMetadata.SetDatabase(&FDatabase);
        FModel = std::make_unique<TTessalySQLViewModel>();
        FModel->SetMetadata(&FMetadata);
        FModel->SetOperationProgress(FWindow.Panel);
    }
    void TearDown() override
    {
        FModel.reset();
        TBrowserTest::TearDown();
    }

    TempFolder FFolder;
    TDLSQLiteDatabase FDatabase;
    TDLSQLiteMetadata FMetadata;
    std::unique_ptr<TTessalySQLViewModel> FModel;
    TProgressWindow FWindow;
};

} // namespace

// A count to 200,000,000 runs for many seconds: what the user posts while it
// runs reaches the panel only, and its Stop ends the run at once.
TEST_F(TProgressSQLRunTest, StopOrEscapeEndsALongRunAndOnlyTheyGetThrough)
{
    const QString count = QStringLiteral("insert into t select x from (with recursive c(x) as (select 1 union all "
                                         "select x + 1 from c where x < 200000000) select x from c);\n"
                                         "insert into t values ('after');");
    // Each too short for a progress callback: the script is one operation all the same.
    constexpr int ShortStatements = 200000;
    QString script = QStringLiteral("begin;\n");
    for (int i = 0; i < ShortStatements; ++i) {
        script += QStringLiteral("insert into t values (%1);\n").arg(i);
    }
    const auto click = [](TProgressWindow &AWindow) { Click(AWindow.Panel->StopButton()); };
    struct TCase {
        const char *Name;
        const QString &Script;
        std::function<void(TProgressWindow &)> PostStop;
        // Rows left: none for the count, some but not all for the script.
        bool SomeRows;
    };
    const std::vector<TCase> cases = {
        {"a click on Stop", count, click, false},
        {"Escape in the window", count,
         [](TProgressWindow &AWindow) { QTest::keyClick(AWindow.Window.windowHandle(), Qt::Key_Escape); }, false},
        {"a click on Stop during many short statements", script, click, true},
    };
    TKorrinOperationProgress &panel = *FWindow.Panel;
    TStopWatcher watcher(panel);
    panel.SetOnCancelled(TKorrinNotifyEvent(&watcher, &TStopWatcher::Cancelled));
    // Owned by the panel's clock, which outlives this body.
    const auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    const auto pumped = std::make_shared<bool>(false);
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        // Far from the Stop of the case before.
        QTest::qWait(TKorrinOperationProgress::StopCarryMs + 100);
        ASSERT_FALSE(panel.isVisible());
        watcher.Stops = 0;
        FWindow.Editor->clear();
        FWindow.Editor->setFocus();
        Pump();
        bool aliveBeforeThePanel = false;
        bool deferredRan = false;
        bool deferredRanDuringRun = false;
        // Until the run's first pump the panel's clock stops at the time that pump is
        // due: however slow the machine, the panel can show only if the run pumps then.
        *pumped = false;
        const auto begun = std::make_shared<std::optional<quint32>>();
        panel.SetTickCounter([clock, pumped, begun, &panel] {
            const quint32 now = quint32(clock->elapsed());
            if (*pumped || !panel.Active()) {
                return now;
            }
            if (!*begun) {
                *begun = now;
            }
            return std::min(now, **begun + quint32(TKorrinOperationProgress::PumpMs));
        });
        QMetaObject::invokeMethod(
            &FWindow.Window,
            [&] {
                *pumped = true;
                aliveBeforeThePanel = FModel->Running() && !panel.isVisible();
                TMainThreadBusy::Instance().Defer([&] {
                    deferredRan = true;
                    deferredRanDuringRun = FModel->Running();
                });
            },
            Qt::QueuedConnection);
        PostKey(FWindow.Editor, Qt::Key_X, QStringLiteral("x"));
        // The user stops what the panel shows running: once it shows and the statements step.
        bool stepping = false;
        FDatabase.BeforePrepare = [&](TDLSQLiteDatabase *, const QString &ASQL) {
            stepping = stepping || ASQL.startsWith(QStringLiteral("insert"));
        };
        QTimer user;
        user.setInterval(5);
        QObject::connect(&user, &QTimer::timeout, &user, [&] {
            if (stepping && panel.isVisible()) {
                user.stop();
                // Typing and clicking elsewhere in the window reach nothing.
                QTest::keyClick(FWindow.Window.windowHandle(), Qt::Key_Y);
                Click(FWindow.Editor);
                test.PostStop(FWindow);
            }
        });
        user.start();
        // Should the panel's Stop not reach the statement, the test fails instead of counting on.
        QTimer::singleShot(15000, FModel.get(), [this] { FModel->QueryAborted(nullptr); });
        FDatabase.Execute(QStringLiteral("delete from t"));
        FModel->SetSelectedSQL(test.Script);
        FModel->ExecuteSQL();
        user.stop();
        FDatabase.BeforePrepare = nullptr;
        EXPECT_TRUE(aliveBeforeThePanel);
        ASSERT_EQ(watcher.Stops, 1);
        EXPECT_EQ(watcher.TextAtStop, QStringLiteral("Stopping..."));
        // Well before the run's own end or the safety stop above, however loaded the machine.
        EXPECT_LT(watcher.SinceStop.elapsed(), 8000) << "stopped at once";
        EXPECT_TRUE(FModel->QueryStatus().startsWith(QStringLiteral("Query aborted after ")))
            << FModel->QueryStatus().toStdString();
        const int rows = FDatabase.QuerySingleValue(QStringLiteral("select count(*) from t")).toInt();
        if (test.SomeRows) {
            EXPECT_GT(rows, 0);
            EXPECT_LT(rows, ShortStatements);
            // Stopped inside its transaction, which stays open for the user.
            EXPECT_TRUE(FDatabase.InTransaction());
            FDatabase.Execute(QStringLiteral("rollback"));
        } else {
            EXPECT_EQ(rows, 0);
        }
        EXPECT_FALSE(panel.isVisible()) << "a stopped run hides its panel at once";
        EXPECT_FALSE(deferredRan);
        EXPECT_TRUE(QTest::qWaitFor([&] { return deferredRan; }, 5000));
        EXPECT_FALSE(deferredRanDuringRun);
        Pump();
        EXPECT_EQ(FWindow.Editor->text(), QString()) << "keys typed during the run are refused";
    }
}

// Regression: after a Stop, F5 pressed again every 0.8 s ran nothing for good;
// a run begins stopped only while the Stop is younger than 1.5 s.
TEST_F(TProgressSQLRunTest, ARunAfterAStopRunsOnceTheStopIsOneAndAHalfSecondsOld)
{
    quint32 tick = 50000;
    FWindow.Panel->SetTickCounter([&] { return tick; });
    FWindow.Panel->Stop();
    const struct {
        quint32 SinceStop;
        bool Runs;
    } runs[] = {{800, false}, {1400, false}, {1600, true}, {2400, true}};
    for (const auto &run : runs) {
        SCOPED_TRACE(run.SinceStop);
        tick = 50000 + run.SinceStop;
        FModel->SetSelectedSQL(QStringLiteral("insert into t values (%1);").arg(run.SinceStop));
        FModel->ExecuteSQL();
        EXPECT_EQ(FModel->QueryStatus().startsWith(QStringLiteral("Query executed in ")), run.Runs)
            << FModel->QueryStatus().toStdString();
        EXPECT_EQ(FDatabase.QuerySingleValue(QStringLiteral("select count(*) from t where a = %1").arg(run.SinceStop)),
                  run.Runs ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

// Re-entry: a statement started on the running connection from inside its own
// progress callback is refused with a clear error, the running one goes on.
TEST_F(TProgressSQLRunTest, AStatementFromInsideTheRunningOnesCallbackIsRefused)
{
#ifndef QT_NO_DEBUG
    GTEST_SKIP() << "debug builds assert on the re-entry";
#endif
    QStringList refusals;
    int calls = 0;
    FDatabase.SetOnProgress([&](TDLSQLiteDatabase *ASender, bool &AContinue) {
        if (++calls == 1) {
            for (const auto &start : std::vector<std::function<void()>>{
                     [&] { ASender->Execute(QStringLiteral("select 1")); },
                     [&] { ASender->QuerySingleValue(QStringLiteral("select 2")); },
                     [&] { ASender->CheckValidSQL(QStringLiteral("select 3")); },
                 }) {
                try {
                    start();
                } catch (const EConnectionBusy &error) {
                    refusals << error.Message();
                } catch (const std::exception &error) {
                    refusals << QStringLiteral("wrong error: ") + QString::fromUtf8(error.what());
                }
            }
        }
        AContinue = true;
    });
    EXPECT_EQ(FDatabase.QuerySingleValue(QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 "
                                                        "from c where x < 100000) select count(*) from c")),
              QStringLiteral("100000"));
    FDatabase.SetOnProgress(nullptr);
    ASSERT_EQ(refusals.size(), 3) << refusals.join(u'\n').toStdString();
    for (const QString &refusal : refusals) {
        EXPECT_TRUE(refusal.contains(QStringLiteral("still running on this connection"))) << refusal.toStdString();
    }
}

namespace {

class TProgressInMainWindowTest : public BrowserTests::TBrowserWindowTest {};

} // namespace

TEST_F(TProgressInMainWindowTest, TheDataTabShowsItsPanelDuringALongLoadAndStops)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("slow.db"));
    {
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        database.Execute(QStringLiteral("create view slow as select count(*) as n from (with recursive c(x) as "
                                        "(select 1 union all select x + 1 from c where x < 200000000) select x "
                                        "from c)"));
    }
    // The view's count would keep a worker busy for the whole test.
    FSettings.SetShowRecordCounts(false);
    OpenWindow();
    auto *window = qobject_cast<QWidget *>(FForm.data());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    FDialogs.AnswerFile(fileName);
    Trigger("acFileOpen");
    QTreeWidgetItem *slow = Node({"slow", "Views", "slow"});
    ASSERT_NE(slow, nullptr);

    QImage shot;
    QRect panelRect;
    QColor background;
    QColor text;
    bool stopped = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        TKorrinOperationProgress *panel = window->findChild<TKorrinOperationProgress *>();
        if (stopped || panel == nullptr || !panel->isVisible()) {
            return;
        }
        stopped = true;
        shot = Screenshots::Save(*window, QStringLiteral("operation-progress-data-tab"));
        panelRect = QRect(panel->mapTo(window, QPoint(0, 0)), panel->size());
        background = panel->palette().color(QPalette::Window);
        text = panel->palette().color(QPalette::WindowText);
        Click(panel->StopButton());
    });
    watch.start();
    Tree()->setCurrentItem(slow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped && DataTab() && !DataTab()->DataSet()->IsLoading(); }, 20000));
    watch.stop();
    TKorrinOperationProgress *panel = window->findChild<TKorrinOperationProgress *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 5000));

    // The panel in the tab's bar: its own background
    // there, the text's dark pixels on its left, the button on its right.
    ASSERT_FALSE(shot.isNull());
    const qreal scale = shot.devicePixelRatio();
    const QRect pixels(panelRect.topLeft() * scale, panelRect.size() * scale);
    ASSERT_TRUE(shot.rect().contains(pixels)) << "the panel lies inside the window";
    const QRect label(pixels.topLeft(), QSize(pixels.width() - int(90 * scale), pixels.height()));
    EXPECT_EQ(PixelSamples::Ground(shot, label), background) << "the panel's own background";
    EXPECT_GT(PixelSamples::Inked(shot, label, text, background), 20) << "the status text";
    const QColor buttonCentre = shot.pixelColor(pixels.right() - int(40 * scale), pixels.top() + pixels.height() / 2);
    EXPECT_NE(buttonCentre, QColor(Qt::white)) << "the Stop button";
}
