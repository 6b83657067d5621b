// SPDX-License-Identifier: GPL-3.0-or-later
// The work the window does on its own, worked against as a user meets it in
// the real main window: the count of a result the user stopped, the automatic
// refresh of the SQL tab's result while the user types, and the checks for
// other programs' changes while the window is left alone or the file is locked.
#include "UserWindowTest.h"

#include "browser/Korrin.OperationProgress.h"
#include "browser/Tessaly.SQLView.h"
#include "browser/Tessaly.SQLViewFactory.h"
#include "editing/Tessaly.SQLViewModel.h"
#include "shell/tools/Tessaly.LogViewModel.h"
#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "system/MainThreadBusy.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.SynMemo.h"

#include <QTest>
#include <QTimer>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

using namespace BrowserTests;

// Reads of a file by anyone, as the kernel reports them.
class TFileReads {
public:
    explicit TFileReads(const QString &AFileName)
    {
        FHandle = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FHandle >= 0) {
            inotify_add_watch(FHandle, AFileName.toLocal8Bit().constData(), IN_ACCESS);
        }
    }
    ~TFileReads()
    {
        if (FHandle >= 0) {
            close(FHandle);
        }
    }
    TFileReads(const TFileReads &) = delete;
    TFileReads &operator=(const TFileReads &) = delete;
    bool Watching() const { return FHandle >= 0; }
    // The reads reported since the last call.
    int Take()
    {
        int reads = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t length = 0;
        while ((length = read(FHandle, buffer, sizeof buffer)) > 0) {
            for (char *at = buffer; at < buffer + length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                reads += (event->mask & IN_ACCESS) != 0 ? 1 : 0;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return reads;
    }

private:
    int FHandle = -1;
};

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
        // The scripts typed are not to be kept: the window closes without asking about them.
        for (ISQLTabViewModel *tab : FModel ? FModel->SQLTabs() : QList<ISQLTabViewModel *>()) {
            if (auto *sql = dynamic_cast<TTessalySQLViewModel *>(tab)) {
                sql->SetSaved(true);
            }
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
    "with recursive c(x) as (select 1 union all select x + 1 from c where x < 3000) insert into t select x from c;"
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
    // Another program writes at once, without waiting for a lock, while the window goes on.
    const TTestDatabase other(*SQLite3DriverList().SQLite3Driver(), file);
    for (int i = 0; i < 3; ++i) {
        Pump();
        ASSERT_EQ(other.Exec(QStringLiteral("insert into w values (%1)").arg(i)), QString()) << "write " << i;
    }
    EXPECT_EQ(Value(file, QStringLiteral("select count(*) from w")), QStringLiteral("3"));
}

// Regression: while the result re-ran by itself after the user's INSERT, the
// keys the user typed (Ctrl+A, a new script, F5) were refused by the busy
// window and lost without a sign.
TEST_F(TBackgroundWorkInMainWindowTest, KeysTypedDuringAnAutomaticRefreshArrive)
{
    const QString file = OpenWithDatabase(QStringLiteral("create table t(a integer);"
                                                         "insert into t values (1), (2), (3);"));
    ASSERT_NE(FView, nullptr);
    UserInput::Type(Window(), QStringLiteral("select count(*) from t p, t q where p.a <> q.a;"));
    UserInput::Key(Window(), Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return !FTab->Running() && FTab->DataSet()->Active(); }));
    // The INSERT makes the result's query long: its re-run is still reading when the keys come.
    TypeScript(QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c where x < 20000) "
                              "insert into t select x from c;"));
    const QString typed = QStringLiteral("create table s2(a); insert into s2 values (42);");
    const TKeysWhen keys(
        // Busy, and not with a run of the user's: the result's re-run.
        [&] { return !FTab->Running() && TMainThreadBusy::Instance().IsBusy(); },
        [&] {
            QWindow *window = Window()->windowHandle();
            QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
            for (const QChar c : typed) {
                const Qt::Key key =
                    c.isLetter() && c.unicode() < 128 ? Qt::Key(c.toUpper().unicode()) : Qt::Key(c.unicode());
                QTest::sendKeyEvent(QTest::Click, window, key, QString(c), Qt::NoModifier);
            }
            QTest::keyClick(window, Qt::Key_F5);
        });
    UserInput::Key(Window(), Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return keys.Sent(); })) << "the result did not re-run by itself";
    EXPECT_TRUE(WaitFor([&] { return Value(file, QStringLiteral("select a from s2")) == QStringLiteral("42"); }))
        << Value(file, QStringLiteral("select a from s2")).toStdString();
    EXPECT_EQ(FView->SynMemo()->text(), typed);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Regression: the window's own checks for other programs' changes ran ten
// times a second with nothing changing, each asking the file for its
// versions, and every one of their statements filled the SQL log.
TEST_F(TBackgroundWorkInMainWindowTest, AWindowLeftAloneReadsTheFileSeldomAndLogsOnlyTheUsersStatements)
{
    const QString file = MakeFile(QStringLiteral("idle.db"), QStringLiteral("create table t(a integer, b text);"
                                                                            "insert into t values (1, 'one');"));
    OpenWindow(1000, 700);
    ShowTableData(file, {"idle", "Tables", "t"});
    ASSERT_FALSE(HasFatalFailure());
    auto *log = FindViewModel<TTessalyLogViewModel>();
    ASSERT_NE(log, nullptr);
    // The SQL tab shows a result of its own, watched for changes too.
    FTab = dynamic_cast<TTessalySQLViewModel *>(FModel->SQLTabs().value(0));
    ASSERT_NE(FTab, nullptr);
    FModel->ViewModels()->SetSelected(FTab);
    Pump();
    FView = qobject_cast<QWidget *>(FTab->ViewContainer())->findChild<TTessalySQLView *>();
    ASSERT_NE(FView, nullptr);
    UserInput::Click(FView->SynMemo());
    UserInput::Type(Window(), QStringLiteral("select * from t;"));
    UserInput::Key(Window(), Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return !FTab->Running() && FTab->DataSet()->Active(); }));
    Advance(1000);
    const auto logged = [&] {
        QStringList texts;
        TDataSet *rows = log->DataSet();
        log->Flush();
        rows->First();
        while (!rows->Eof()) {
            texts << rows->FieldByName(QStringLiteral("SQL"))->AsString();
            rows->Next();
        }
        return texts;
    };
    const int before = int(logged().size());
    TFileReads reads(file);
    ASSERT_TRUE(reads.Watching());
    reads.Take();
    // What is measured is what the window does while nobody touches it: its
    // checks run every 100 ms, some twenty-five of them here.
    QTest::qWait(2500);
    const int idleReads = reads.Take();
    EXPECT_LT(idleReads, 20) << "the file was read at every check";
    const QStringList after = logged();
    EXPECT_EQ(after.size(), before) << after.mid(before).join(u'\n').toStdString();
    // The user's statement is there, as the program ran it.
    EXPECT_FALSE(after.filter(QStringLiteral("from t;")).isEmpty()) << after.join(u'\n').toStdString();

    // Another program's commit is still seen, and shown.
    TTestDatabase other(*SQLite3DriverList().SQLite3Driver(), file);
    ASSERT_EQ(other.Exec(QStringLiteral("insert into t values (2, 'two')")), QString());
    EXPECT_TRUE(WaitFor([&] { return FTab->DataSet()->Active() && FTab->DataSet()->RecordCount() == 2; }));
}

// Regression: with another program holding the file's lock, a click on the
// Data tab brought up "database is locked" for the program's own check of the
// schema version, twice; the check is tried again once the file is free.
TEST_F(TBackgroundWorkInMainWindowTest, ALockedFileDelaysTheDataTabWithoutAnErrorBox)
{
    const QString file = MakeFile(QStringLiteral("locked.db"), QStringLiteral("create table t(a integer);"
                                                                              "insert into t values (1);"
                                                                              "create table u(b text);"
                                                                              "insert into u values ('u');"));
    OpenWindow(1000, 700);
    ShowTableData(file, {"locked", "Tables", "t"});
    ASSERT_FALSE(HasFatalFailure());
    TTestDatabase other(*SQLite3DriverList().SQLite3Driver(), file);
    ASSERT_EQ(other.Exec(QStringLiteral("begin exclusive; insert into u values ('outside');")), QString());
    UserInput::TAnswers errors;
    errors.Press(Qt::Key_Return).Press(Qt::Key_Return);
    ClickNode({"locked", "Tables", "u"});
    // The lock is held for a while, as another program's long write holds it:
    // the tab's reload tries again every 50 ms meanwhile.
    QTest::qWait(1500);
    EXPECT_EQ(errors.StepsLeft(), 2) << errors.Texts().join(u'|').toStdString();
    ASSERT_EQ(other.Exec(QStringLiteral("commit")), QString());
    EXPECT_TRUE(WaitFor([&] {
        TDataSet *rows = DataTab()->DataSet();
        return rows->Active() && rows->FindField(QStringLiteral("b")) != nullptr && rows->RecordCount() == 2;
    }));
    EXPECT_EQ(errors.StepsLeft(), 2) << errors.Texts().join(u'|').toStdString();
    EXPECT_EQ(Value(file, QStringLiteral("select count(*) from u")), QStringLiteral("2"));
}
