// SPDX-License-Identifier: GPL-3.0-or-later
// The import from an ODBC data source in the real main window, offscreen:
// the tree's popup command opens the connection editor (answered by typing a
// connection string to a SQLite file through the SQLite ODBC driver), the
// tables are chosen through the scripted dialog services and arrive in the
// current database.
#include "transfer/Korrin.ADO.ConnectionEditor.h"
#include "transfer/OdbcImportService.h"
#include "transfer/Tessaly.DataMigration.h"

#include "OdbcTestSources.h"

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
#include "ui/ModalScript.h"
#include "ui/Screenshots.h"
#include "support/SQLiteTestDatabase.h"
#include "system/Korrin.KeyValueSettings.Intf.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QTreeWidget>

namespace {

class TMemorySettings : public IKeyValueSettings {
public:
    QString GetValues(const QString &AKey) const override { return FValues.value(AKey); }
    void SetValues(const QString &AKey, const QString &AValue) override { FValues.insert(AKey, AValue); }
    QHash<QString, QString> FValues;
};

class TSettingsFactory : public TServiceFactory {
public:
    explicit TSettingsFactory(std::shared_ptr<TMemorySettings> ASettings) : FSettings(std::move(ASettings)) {}
    TInterfaceRef CreateService() const override { return FSettings; }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TMemorySettings, IKeyValueSettings>(QStringLiteral("TMemorySettings"));
    }

private:
    std::shared_ptr<TMemorySettings> FSettings;
};

void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

class TImportFromOdbcInMainWindow : public TObjectEditorFixture {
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
        RegisterServiceFactory(std::make_unique<TSettingsFactory>(FStore));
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
    std::shared_ptr<TMemorySettings> FStore = std::make_shared<TMemorySettings>();
    TScriptedDialogs FDialogs;
    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    TKorrinRepeatScheduler FScheduler{FClock};
    QPointer<TTessalyMainViewModel> FModel;
    QPointer<QObject> FForm;
};

} // namespace

TEST_F(TImportFromOdbcInMainWindow, TheTreeCommandImportsTheChosenTablesOfADataSource)
{
    const QString driver = OdbcTestSources::DriverPath(QStringLiteral("libsqlite3odbc.so"));
    if (driver.isEmpty()) {
        GTEST_SKIP() << "the SQLite ODBC driver (libsqlite3odbc.so) is not installed";
    }
    const QString sourceFile = FFolder.FilePath(QStringLiteral("source.db"));
    {
        TTestDatabase source(*SQLite3DriverList().SQLite3Driver(), sourceFile);
        ASSERT_EQ(source.Exec(QStringLiteral("create table \"pairs\"\"]\"(x integer not null, y integer not null, "
                                             "primary key (y, x)); insert into \"pairs\"\"]\" values(1, 2), (3, 4);"
                                             "create table other(a); insert into other values('not chosen');")),
                  QString());
    }
    FModel = new TTessalyMainViewModel(&FSettings, nullptr, &FScheduler);
    FForm = TViewFactory::CreateView(FModel).release();
    auto *window = qobject_cast<QWidget *>(FForm.data());
    window->resize(900, 600);
    window->show();
    Pump();
    TDLSQLiteMetadata *target = Open(QStringLiteral("dst"), QStringLiteral("create table kept(a);"));
    ASSERT_NE(target, nullptr);
    // The last data source comes back without the password it was given with.
    FStore->SetValues(QString::fromLatin1(OdbcImportService::ConnectionStringKey),
                      QStringLiteral("Driver=%1;Database=elsewhere.db;").arg(driver));

    const QString typed = QStringLiteral("Driver=%1;Database=%2;Uid=me;PWD={se;cret};").arg(driver, sourceFile);
    QString shown;
    QImage shot;
    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        auto *editor = qobject_cast<TfrmConnEdit *>(&ADialog);
        ASSERT_NE(editor, nullptr);
        shown = editor->FConnectionStringEdit->Text();
        editor->FConnectionStringEdit->SetText(typed);
        shot = Screenshots::Save(ADialog, QStringLiteral("OdbcConnectionEditor"));
        editor->FOKButton->click();
    });
    FDialogs.AnswerSelectFields({QStringLiteral("pairs\"]")});
    Trigger("acImportODBC");
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(shown, QStringLiteral("Driver=%1;Database=elsewhere.db;").arg(driver));
    EXPECT_EQ(FStore->GetValues(QString::fromLatin1(OdbcImportService::ConnectionStringKey)),
              QStringLiteral("Driver=%1;Database=%2;Uid=me;").arg(driver, sourceFile));

    QStringList rows;
    target->Database()->GetValues(QStringLiteral("select quote(x) || '|' || quote(y) from \"pairs\"\"]\" order by x"),
                                  rows);
    EXPECT_EQ(rows, QStringList({QStringLiteral("1|2"), QStringLiteral("3|4")}));
    rows.clear();
    target->Database()->GetValues(QStringLiteral("select name from sqlite_master where type = 'table' order by name"),
                                  rows);
    EXPECT_EQ(rows, QStringList({QStringLiteral("kept"), QStringLiteral("pairs\"]")}));
    // The tree shows the imported table under the database.
    Settle();
    QTreeWidget *tree = FForm->findChild<TTessalyMainViewPanel *>()->TreeView();
    EXPECT_EQ(tree->findItems(QStringLiteral("pairs\"]"), Qt::MatchStartsWith | Qt::MatchRecursive).size(), 1);

    // The editor as shown: a group box frame around the two choices, OK at the bottom right.
    ASSERT_FALSE(shot.isNull());
    const QColor background = shot.pixelColor(2, shot.height() / 2);
    EXPECT_NE(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor()) << "painted";
    bool framed = false;
    for (int y = 0; y < shot.height() * 2 / 3 && !framed; ++y) {
        framed = shot.pixelColor(shot.width() / 2, y) != background;
    }
    EXPECT_TRUE(framed);
}
