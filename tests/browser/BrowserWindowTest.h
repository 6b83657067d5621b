// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window with the schema browser's services, offscreen, over the
// program's settings: what the window tests of the browser share (opening the
// window, triggering its commands, finding tree nodes and the Data tab).
#pragma once

#include "browser/Tessaly.SchemaBrowser.h"
#include "BrowserTesting.h"

#include "browser/Tessaly.DataViewModel.h"
#include "shell/MainViewModelTestTools.h"
#include "shell/Tessaly.MainView.h"
#include "shell/Tessaly.MainViewFactory.h"
#include "shell/Tessaly.MainViewModel.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"
#include "ui/objecteditor/ObjectEditorStartup.h"

#include <QDir>
#include <QPointer>
#include <QTreeWidget>

namespace BrowserTests {

inline QString ScreenshotPath(const QString &AName)
{
    const QString folder = QString::fromUtf8(TestPaths::BinaryDir()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + AName + QStringLiteral(".png");
}

class TBrowserWindowTest : public TObjectEditorFixture {
protected:
    static void SetUpTestSuite() { PrepareSettings(); }
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        InitObjectEditor();
        TViewFactory::InitViewFactories();
        RegisterMainViewFactory();
        TTessalyMainViewPanel::RegisterPopupServices();
        SchemaBrowser::SetScheduler(&FScheduler);
        SchemaBrowser::RegisterServices();
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        FDialogs.Register();
        FSettings.SetSQLiteLibrary(QString::fromUtf8(TestPaths::BundledSQLite()));
        FSettings.SetCheckUpdateDays(0);
        FSettings.SetRememberOpenDatabases(false);
        FSettings.SetShowRecordCounts(true);
        FSettings.SetGroupObjectsByType(true);
        FSettings.SetShowObjectDetails(true);
        FSettings.SetAutoRefreshData(true);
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
        TObjectEditorFixture::TearDown();
    }
    void OpenWindow()
    {
        FModel = new TTessalyMainViewModel(&FSettings, nullptr, &FScheduler);
        FForm = TViewFactory::CreateView(FModel).release();
        auto *window = qobject_cast<QWidget *>(FForm.data());
        window->resize(900, 600);
        window->show();
        window->activateWindow();
        Pump();
    }
    TTessalyMainViewPanel *Panel() const { return FForm->findChild<TTessalyMainViewPanel *>(); }
    QTreeWidget *Tree() const { return Panel()->TreeView(); }
    void Trigger(const char *AAction)
    {
        TBarAction *action =
            BarBuilder::ActionListOf(qobject_cast<QWidget *>(FForm.data()))->FindAction(QString::fromLatin1(AAction));
        ASSERT_NE(action, nullptr) << AAction;
        action->trigger();
        Pump();
    }
    // The node under the top one reached through the texts of APath (counts left out).
    QTreeWidgetItem *Node(const QStringList &APath) const
    {
        QTreeWidgetItem *node = nullptr;
        for (const QString &text : APath) {
            QTreeWidgetItem *found = nullptr;
            const int count = node ? node->childCount() : Tree()->topLevelItemCount();
            for (int i = 0; i < count && found == nullptr; ++i) {
                QTreeWidgetItem *child = node ? node->child(i) : Tree()->topLevelItem(i);
                if (child->text(0) == text || child->text(0).startsWith(text + QStringLiteral(" ("))) {
                    found = child;
                }
            }
            if (found == nullptr) {
                return nullptr;
            }
            node = found;
        }
        return node;
    }
    void Advance(qint64 AMs) { BrowserTests::Advance(*FClock, FScheduler, AMs); }
    // A database file in the test's folder made by AScript.
    QString MakeFile(const QString &AName, const QString &AScript)
    {
        const QString fileName = FFolder.FilePath(AName);
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        database.Execute(AScript);
        return fileName;
    }
    // Makes the tree node of that name (with or without its count) current.
    void Select(const QString &AName)
    {
        for (QTreeWidgetItem *item : Tree()->findItems(AName, Qt::MatchStartsWith | Qt::MatchRecursive)) {
            if (item->text(0) == AName || item->text(0).startsWith(AName + QStringLiteral(" ("))) {
                Tree()->setCurrentItem(item);
            }
        }
        Pump();
    }
    TTessalyDataViewModel *DataTab() const
    {
        for (int i = 0; i < FModel->ViewModels()->Count(); ++i) {
            if (auto *tab = qobject_cast<TTessalyDataViewModel *>(FModel->ViewModels()->Items(i))) {
                return tab;
            }
        }
        return nullptr;
    }

    TempFolder FFolder;
    TTessalySettings FSettings;
    TScriptedDialogs FDialogs;
    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    TKorrinRepeatScheduler FScheduler{FClock};
    QPointer<TTessalyMainViewModel> FModel;
    QPointer<QObject> FForm;
};

} // namespace BrowserTests
