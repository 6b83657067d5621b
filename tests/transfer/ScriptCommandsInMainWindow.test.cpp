// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL script commands in the real main window, offscreen: the selected
// table of one database exports as a script file, and the script runs into
// another database, with the file dialogs and the question answered by the
// scripted dialog services.
#include "transfer/Tessaly.DataMigration.h"

#include "browser/Tessaly.SchemaBrowser.h"
#include "shell/Tessaly.MainView.h"
#include "shell/Tessaly.MainViewFactory.h"
#include "shell/Tessaly.MainViewModel.h"
#include "shell/Tessaly.Settings.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Tessaly.DbCache.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Services.h"
#include "system/Tessaly.Folders.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"
#include "ui/objecteditor/ObjectEditorStartup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTreeWidget>

namespace {

void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

class TScriptCommandsInMainWindow : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        InitTessalyFolders();
        Settings::RegisterClasses();
        DbCache::RegisterClasses();
        InitObjectEditor();
        TViewFactory::InitViewFactories();
        RegisterMainViewFactory();
        TTessalyMainViewPanel::RegisterPopupServices();
        SchemaBrowser::SetScheduler(&FScheduler);
        SchemaBrowser::RegisterServices();
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        DataMigration::ClearRegisteredServices();
        DataMigration::RegisterServices();
        FDialogs.Register();
        FSettings.SetSQLiteLibrary(QString::fromUtf8(TestPaths::BundledSQLite()));
        FSettings.SetCheckUpdateDays(0);
        FSettings.SetRememberOpenDatabases(false);
    }
    void TearDown() override
    {
        if (FForm) {
            qobject_cast<QWidget *>(FForm.data())->close();
            Pump();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::unique_ptr<QObject>(FModel.data()).reset();
        std::unique_ptr<QObject>(FForm.data()).reset();
        TViewFactoryVcl::ResetMainForm();
        Pump();
        SchemaBrowser::SetScheduler(nullptr);
        TViewFactory::DoneViewFactories();
        DataMigration::ClearRegisteredServices();
        TObjectEditorFixture::TearDown();
    }
    TDLSQLiteMetadata *Open(const QString &AAlias, const QString &AScript)
    {
        const QString fileName = FFolder.FilePath(AAlias + QStringLiteral(".db"));
        {
            TDLSQLiteDatabase database;
            database.SetFileName(fileName);
            database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
            database.Execute(AScript);
        }
        return FModel->OpenDatabaseFile(fileName, AAlias, {}, false);
    }
    // Lets the scheduled action update run, as the window's idle time would.
    void Settle()
    {
        for (int step = 0; step < 10; ++step) {
            FClock->Advance(50);
            FScheduler.WaitIdle();
            Pump();
        }
    }
    void Trigger(const char *AAction)
    {
        Settle();
        TBarAction *action =
            BarBuilder::ActionListOf(qobject_cast<QWidget *>(FForm.data()))->FindAction(QString::fromLatin1(AAction));
        ASSERT_NE(action, nullptr) << AAction;
        ASSERT_TRUE(action->isEnabled()) << AAction;
        action->trigger();
        Pump();
    }

    TempFolder FFolder;
    TTessalySettings FSettings;
    TScriptedDialogs FDialogs;
    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    TKorrinRepeatScheduler FScheduler{FClock};
    QPointer<TTessalyMainViewModel> FModel;
    QPointer<QObject> FForm;
};

} // namespace

TEST_F(TScriptCommandsInMainWindow, ExportsTheSelectedTableAsAScriptAndRunsItIntoAnotherDatabase)
{
    FModel = new TTessalyMainViewModel(&FSettings, nullptr, &FScheduler);
    FForm = TViewFactory::CreateView(FModel).release();
    auto *window = qobject_cast<QWidget *>(FForm.data());
    window->resize(900, 600);
    window->show();
    Pump();

    TDLSQLiteMetadata *source =
        Open(QStringLiteral("src"), QStringLiteral("create table [odd */ name](a, b blob);"
                                                   "insert into [odd */ name](rowid, a, b) values (7, 'x;y', x'00ff'),"
                                                   " (9, null, 2.5);"));
    TDLSQLiteMetadata *target = Open(QStringLiteral("dst"), QStringLiteral("create table kept(a);"));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    TMetadataBaseItem *table = source->FindTable(QStringLiteral("main"), QStringLiteral("odd */ name"));
    ASSERT_NE(table, nullptr);
    // The table clicked in the schema tree, which hands the window's selection to the model.
    Settle();
    QTreeWidget *tree = FForm->findChild<TTessalyMainViewPanel *>()->TreeView();
    const QList<QTreeWidgetItem *> nodes =
        tree->findItems(QStringLiteral("odd */ name"), Qt::MatchStartsWith | Qt::MatchRecursive);
    ASSERT_FALSE(nodes.isEmpty());
    tree->setCurrentItem(nodes.first());
    Settle();

    const QString script = FFolder.FilePath(QStringLiteral("export.sql"));
    FDialogs.AnswerFile(script);
    Trigger("acExportSQLScript");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("/* Table structure [odd * / name] */")) << text.toStdString();
    EXPECT_TRUE(text.contains("VALUES(7, 'x;y', X'00FF');")) << text.toStdString();

    FModel->MetadataList()->SetCurrentItem(target);
    Pump();
    FDialogs.AnswerFile(script);
    FDialogs.AnswerOption(0);
    Trigger("acRunSQLScript");
    QStringList rows;
    target->Database()->GetValues(
        QStringLiteral("select rowid || ':' || quote(a) || ':' || quote(b) from [odd */ name] order by rowid"), rows);
    EXPECT_EQ(rows, QStringList({QStringLiteral("7:'x;y':X'00FF'"), QStringLiteral("9:NULL:2.5")}));
    EXPECT_FALSE(target->Database()->InTransaction());
    // The tree shows the new table under the database it ran into.
    Settle();
    EXPECT_EQ(tree->findItems(QStringLiteral("odd */ name"), Qt::MatchStartsWith | Qt::MatchRecursive).size(), 2);

    const QString folder = QString::fromUtf8(TestPaths::BinaryDir()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QImage shot = window->grab().toImage();
    shot.save(folder + QStringLiteral("/ScriptCommandsInMainWindow.png"));
    ASSERT_FALSE(shot.isNull());
    // The window is painted: its frame and its client area differ somewhere.
    EXPECT_NE(shot.pixel(5, shot.height() - 5), shot.pixel(shot.width() / 2, shot.height() / 2));
}
