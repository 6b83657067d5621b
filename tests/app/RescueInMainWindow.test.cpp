// SPDX-License-Identifier: GPL-3.0-or-later
// Repair and recovery through the real main window, offscreen, with every
// library of the program registered and the program's own dialogs: the
// command chosen from the Database menu, the form's controls clicked where
// the user's mouse lands, and every question answered by a key press; the
// file is read with SQL afterwards.
#include "app/ProgramViews.h"

#include "maintenance/Tessaly.Repair.h"
#include "shell/MainWindowFixture.h"
#include "shell/settings/Tessaly.Settings.ViewModel.h"
#include "shell/window/Tessaly.MainView.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/UnhandledErrors.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/forms/Korrin.MessageDlg.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using MainWindowTesting::Pump;

class TRescueInMainWindow : public TMainWindowFixture {
protected:
    void SetUp() override
    {
        // Registered first, the program's own dialogs answer before the scripted ones.
        RegisterDialogServices();
        TMainWindowFixture::SetUp();
        FPreviousHandler =
            UnhandledErrors::SetApplicationExceptionHandler([this](const std::exception_ptr &) { ++FErrors; });
    }
    void TearDown() override
    {
        TMainWindowFixture::TearDown();
        FreeSQLite3DriverList();
    }
    void RegisterServices() override
    {
        SettingsViewModels::RegisterViewModels();
        ProgramViews::Register();
    }
    void DoneServices() override
    {
        UnhandledErrors::SetApplicationExceptionHandler(std::move(FPreviousHandler));
        ProgramViews::Unregister();
    }
    void Settle()
    {
        for (int step = 0; step < 10; ++step) {
            FClock->Advance(50);
            FScheduler.WaitIdle();
            Pump();
        }
    }
    void ClickMenu(const QString &AMenu, const QString &AItem)
    {
        auto *bar = Window()->findChild<QMenuBar *>();
        ASSERT_NE(bar, nullptr);
        QAction *title = nullptr;
        for (QAction *action : bar->actions()) {
            if (action->text().remove(u'&') == AMenu) {
                title = action;
            }
        }
        ASSERT_NE(title, nullptr) << AMenu.toStdString();
        QTest::mouseClick(Window()->windowHandle(), Qt::LeftButton, {},
                          bar->mapTo(Window(), bar->actionGeometry(title).center()));
        QMenu *menu = title->menu();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible() && menu->windowHandle() != nullptr; }, 5000));
        QAction *item = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->isVisible() && action->text().remove(u'&') == AItem) {
                item = action;
            }
        }
        ASSERT_NE(item, nullptr) << AItem.toStdString();
        ASSERT_TRUE(item->isEnabled()) << AItem.toStdString();
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(item).center());
        Settle();
    }
    // A click where the user's mouse lands on AWidget, left of its middle (a radio button's mark).
    static void Click(QWidget *AWidget, bool AAtLeft = false)
    {
        ASSERT_NE(AWidget, nullptr);
        QWidget *window = AWidget->window();
        const QPoint point = AAtLeft ? QPoint(6, AWidget->height() / 2) : AWidget->rect().center();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, AWidget->mapTo(window, point));
    }
    // Runs AAction; the repair or recovery form it brings up is worked by AForm,
    // every other modal window answered by Return pressed in it, its text kept in ATexts.
    static void DriveDialogs(const std::function<void()> &AAction, const std::function<void(TfrmRepair &)> &AForm,
                             QStringList &ATexts)
    {
        QList<QPointer<QWidget>> seen;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible() || modal->windowHandle() == nullptr || seen.contains(modal)) {
                return;
            }
            seen.append(modal);
            if (auto *form = qobject_cast<TfrmRepair *>(modal)) {
                // Out of the timer's call: the form's Start asks questions of its own.
                QTimer::singleShot(0, form, [form, &AForm] { AForm(*form); });
                return;
            }
            if (auto *option = qobject_cast<TfrmOptionDialog *>(modal)) {
                ATexts << option->PromptLabel()->Caption();
            } else if (auto *message = qobject_cast<TMessageForm *>(modal)) {
                ATexts << message->findChild<TKorrinLabel *>(QStringLiteral("Message"))->Caption();
            } else {
                ATexts << QString::fromLatin1(modal->metaObject()->className());
            }
            QTest::keyClick(modal->windowHandle(), Qt::Key_Return);
        });
        timer.start();
        AAction();
    }
    // In place: the same file chosen, Start clicked, the log kept, the form closed.
    static std::function<void(TfrmRepair &)> InPlace(QStringList &ALog)
    {
        return [&ALog](TfrmRepair &AForm) {
            Click(AForm.findChild<QWidget *>(QStringLiteral("rbSameDatabase")), true);
            Click(AForm.findChild<QWidget *>(QStringLiteral("btnStart")));
            ALog = AForm.LogLines();
            Click(AForm.findChild<QWidget *>(QStringLiteral("btnClose")));
        };
    }
    // A value read from AFileName by a connection of its own.
    static QString Value(const QString &AFileName, const QString &ASQL)
    {
        TDLSQLiteDatabase database;
        database.SetFileName(AFileName);
        database.SetConnected(true);
        return database.QuerySingleValue(ASQL);
    }

    int FErrors = 0;
    TApplicationExceptionHandler FPreviousHandler;
};

} // namespace

TEST_F(TRescueInMainWindow, InPlaceRepairAndRecoverKeepTheRowsTheUserCommitsAtStart)
{
    // Regression: the copy was read before the question about the open
    // transaction, which came at the swap: the rows committed then went into
    // the original the copy replaced, and survived only in its .bak.
    struct TCase {
        const char *Name;
        const char *Item;
        const char *Success;
    };
    const TCase cases[] = {{"repair", "Repair Database...", "Repair successful!"},
                           {"recover", "Recover Database...", "Recovery successful!"}};
    OpenWindow(1000, 700);
    const QString fileName = FFolder.FilePath(QStringLiteral("shop.db"));
    MakeDatabase(fileName, QStringLiteral("create table items(a); insert into items values (1);"));
    ASSERT_NE(FModel->OpenDatabaseFile(fileName, QStringLiteral("shop"), {}, false), nullptr);
    Settle();
    int added = 1;
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        QFile::remove(fileName + QStringLiteral(".bak"));
        TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
        database->Execute(QStringLiteral("begin; insert into items values (%1)").arg(++added));
        QStringList texts;
        QStringList log;
        DriveDialogs([&] { ClickMenu(QStringLiteral("Database"), QString::fromLatin1(test.Item)); }, InPlace(log),
                     texts);
        EXPECT_TRUE(texts.contains(QStringLiteral("Commit or rollback active transactions?")))
            << texts.join(u'\n').toStdString();
        EXPECT_TRUE(log.contains(QString::fromLatin1(test.Success))) << log.join(u'\n').toStdString();
        EXPECT_TRUE(QFileInfo::exists(fileName + QStringLiteral(".bak")));
        // The file swapped in holds every committed row; the window reads it again.
        EXPECT_EQ(Value(fileName, QStringLiteral("select count(*) from items")), QString::number(added));
        ASSERT_NE(FModel->MetadataList()->CurrentMetadata(), nullptr);
        database = FModel->MetadataList()->CurrentMetadata()->Database();
        EXPECT_FALSE(database->InTransaction());
        EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from items")), QString::number(added));
    }
    EXPECT_EQ(FErrors, 0);
}

TEST_F(TRescueInMainWindow, AFileThatFailsToOpenAsDamagedIsOfferedARecoveryInItsPlace)
{
    // The header's text encoding damaged (UTF-16 on a UTF-8 file): SQL cannot
    // read the schema, the recovery brings every row back.
    OpenWindow(1000, 700);
    const QString fileName = FFolder.FilePath(QStringLiteral("damaged.db"));
    MakeDatabase(fileName, QStringLiteral("create table items(a, b); with recursive n(i) as (select 1 union all "
                                          "select i + 1 from n where i < 50) insert into items select i, 'row ' || i "
                                          "from n;"));
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(59));
        ASSERT_EQ(file.write(QByteArray(1, '\x02')), 1);
    }
    QStringList texts;
    QStringList log;
    DriveDialogs([&] { EXPECT_EQ(FModel->OpenDatabase(fileName, QStringLiteral("damaged"), false), nullptr); },
                 InPlace(log), texts);
    ASSERT_EQ(texts.size(), 1) << texts.join(u'\n').toStdString();
    EXPECT_TRUE(texts[0].contains(fileName)) << texts[0].toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("Recover it now?"))) << texts[0].toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Recovery successful!"))) << log.join(u'\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(fileName + QStringLiteral(".bak")));
    EXPECT_EQ(Value(fileName, QStringLiteral("select count(*) || ' ' || sum(a) || ' ' || max(b) from items")),
              QStringLiteral("50 1275 row 9"));
    EXPECT_EQ(FModel->MetadataList()->Count(), 0) << "nothing half-open is left in the list";
    EXPECT_EQ(FErrors, 0);
}
