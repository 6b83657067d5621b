// SPDX-License-Identifier: GPL-3.0-or-later
// The work the window does on its own, worked against as a user meets it in
// the real main window: the count of a result the user stopped.
#include "UserWindowTest.h"

#include "browser/Korrin.OperationProgress.h"
#include "browser/Tessaly.SQLView.h"
#include "browser/Tessaly.SQLViewFactory.h"
#include "editing/Tessaly.SQLViewModel.h"
#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.SynMemo.h"

#include <QTest>
#include <QTimer>

namespace {

using namespace BrowserTests;

class TBackgroundWorkInMainWindowTest : public TUserWindowTest {
protected:
    void SetUp() override
    {
        TUserWindowTest::SetUp();
        SQLViewModel::RegisterServices();
        SQLViews::RegisterServices();
        FSettings.SetAutoSaveFiles(false);
        // The result refreshes itself by the settings the program serves.
        RegisterServiceFactory(std::make_unique<TSettingsService>(&FSettings));
    }
    void TearDown() override
    {
        // The window asks about unsaved scripts as it closes: discard them.
        for (int i = 0; i < 4; ++i) {
            FDialogs.AnswerOption(1);
        }
        TUserWindowTest::TearDown();
    }
    // The window with AScript's database open and current, its SQL tab in front.
    QString OpenWithDatabase(const QString &AScript)
    {
        const QString file = MakeFile(QStringLiteral("work.db"), AScript);
        OpenWindow(1000, 700);
        FDialogs.AnswerFile(file);
        Trigger("acFileOpen");
        EXPECT_FALSE(FModel->SQLTabs().isEmpty());
        FTab = FModel->SQLTabs().isEmpty() ? nullptr : dynamic_cast<TTessalySQLViewModel *>(FModel->SQLTabs().first());
        if (FTab == nullptr) {
            return file;
        }
        FModel->ViewModels()->SetSelected(FTab);
        Pump();
        FView = qobject_cast<QWidget *>(FTab->ViewContainer())->findChild<TTessalySQLView *>();
        EXPECT_NE(FView, nullptr);
        UserInput::Click(FView->SynMemo());
        return file;
    }
    // Ctrl+A and AText typed over it in the editor, as the user replaces a script.
    void TypeScript(const QString &AText)
    {
        UserInput::Key(Window(), Qt::Key_A, Qt::ControlModifier);
        UserInput::Type(Window(), AText);
    }
    bool WaitFor(const std::function<bool()> &ACondition, int ATimeout = 60000)
    {
        return QTest::qWaitFor(
            [&] {
                Advance(100);
                return ACondition();
            },
            ATimeout);
    }
    TDLSQLiteDatabase *Database() const { return FModel->MetadataList()->CurrentMetadata()->Database(); }

    TTessalySQLViewModel *FTab = nullptr;
    TTessalySQLView *FView = nullptr;
};

// Presses keys in the window once ACondition holds, from inside whatever work
// pumps the loop then, as a user's keys arrive while the window is busy.
class TKeysWhen {
public:
    TKeysWhen(std::function<bool()> ACondition, std::function<void()> AKeys)
        : FCondition(std::move(ACondition)), FKeys(std::move(AKeys))
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (!FSent && FCondition()) {
                FSent = true;
                FTimer.stop();
                FKeys();
            }
        });
        FTimer.start();
    }
    bool Sent() const { return FSent; }

private:
    std::function<bool()> FCondition;
    std::function<void()> FKeys;
    QTimer FTimer;
    bool FSent = false;
};

const char *const PairsOfRows =
    "create table t(a integer);"
    "with recursive c(x) as (select 1 union all select x + 1 from c where x < 20000) insert into t select x from c;"
    "create table w(x);";

} // namespace

// Regression: Stop ended the statement, but the count of its rows, started on
// a worker for the rows it had not read, went on reading the file for tens of
// seconds, and another program's write failed "database is locked" meanwhile.
TEST_F(TBackgroundWorkInMainWindowTest, AfterStopAnotherProgramWritesAtOnce)
{
    const QString file = OpenWithDatabase(QLatin1String(PairsOfRows));
    ASSERT_NE(FView, nullptr);
    UserInput::Type(Window(), QStringLiteral("select count(*) from t p, t q where p.a <> q.a;"));
    const TKeysWhen escape([&] { return FTab->Running() && FView->Progress()->isVisible(); },
                           [&] { QTest::keyClick(Window()->windowHandle(), Qt::Key_Escape); });
    UserInput::Key(Window(), Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return escape.Sent() && !FTab->Running(); }));
    EXPECT_TRUE(FTab->QueryStatus().startsWith(QStringLiteral("Query aborted"))) << FTab->QueryStatus().toStdString();
    // Another program writes, without waiting for a lock, while the window goes on.
    const TTestDatabase other(*SQLite3DriverList().SQLite3Driver(), file);
    for (int i = 0; i < 20; ++i) {
        Advance(100);
        ASSERT_EQ(other.Exec(QStringLiteral("insert into w values (%1)").arg(i)), QString()) << "write " << i;
    }
    EXPECT_EQ(Value(file, QStringLiteral("select count(*) from w")), QStringLiteral("20"));
}
