// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as the program makes it: every binding and bar resolves, the
// tree follows the open databases, the tab areas host views, and a user's flow
// by menu commands survives a restart.
#include "shell/window/Tessaly.MainView.h"

#include "shell/MainViewModelTestTools.h"
#include "shell/MainWindowFixture.h"
#include "shell/window/Tessaly.MainServices.h"
#include "shell/window/Tessaly.MainViewFactory.h"
#include "shell/window/Tessaly.MainViewModel.h"
#include "shell/window/Tessaly.PickAlias.h"
#include "shell/window/Tessaly.SelectAttachedDatabase.h"
#include "shell/settings/Tessaly.Settings.h"
#include "schema/Tessaly.MetadataList.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Tessaly.SecretStore.h"
#include "support/TestPaths.h"
#include "ui/ModalScript.h"
#include "support/PixelSamples.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/actions/Korrin.UI.TreeViewAdapter.h"
#include "ui/actions/Korrin.UI.ViewModel.h"
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.FormPlacement.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"
#include "ui/skins/LookAndFeel.h"
#include "ui/skins/Tessaly.Skins.h"

#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QThread>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

using MainViewModelTests::CreateDatabase;
using MainViewModelTests::Pump;

namespace {

// A schema tree of the open databases and their tables, enough for the window
// to show what is open; the program's own tree model is richer.
class TTestSchemaTree : public TTreeViewAdapter {
public:
    // Subscribes to the list. The handler is a pair of object and method, so the destructor has to
    // pass an equal pair to take this same subscription back.
    explicit TTestSchemaTree(TMetadataList *AList) : FList(AList)
    {
        FList->AddObserver(TKorrinCollectionNotifyEvent(this, &TTestSchemaTree::ListChanged));
    }
    // The list may be destroyed before the adapter. FList is then null and there is nothing left
    // to unsubscribe from.
    ~TTestSchemaTree() override
    {
        if (FList) {
            FList->RemoveObserver(TKorrinCollectionNotifyEvent(this, &TTestSchemaTree::ListChanged));
        }
    }
    // The list itself is the root, so GetItem and GetItemCount take either null or the list to
    // mean the top level.
    QObject *GetRoot() const override { return FList.data(); }
    // The root is fixed by the constructor; a call to change it is ignored.
    void SetRoot(QObject *) override {}
    QString GetText(QObject *AItem) const override { return GetName(AItem); }
    // A database gives its alias and a table its name. Anything else, null included, fails both
    // casts and gives an empty string.
    QString GetName(QObject *AItem) const override
    {
        if (auto *metadata = qobject_cast<TDLSQLiteMetadata *>(AItem)) {
            return metadata->AliasName();
        }
        auto *table = qobject_cast<TBaseTableInfo *>(AItem);
        return table != nullptr ? table->Name() : QString();
    }
    QString GetIconName(QObject *AItem) const override
    {
        return qobject_cast<TDLSQLiteMetadata *>(AItem) != nullptr ? QStringLiteral("pngDatabase")
                                                                   : QStringLiteral("pngTable");
    }
    // The tree has two levels: databases under the root, tables under a database. A table as the
    // parent fails the cast and yields null, which makes it a leaf.
    QObject *GetItem(QObject *AParent, int AIndex) const override
    {
        if (AParent == nullptr || AParent == FList) {
            return FList->Items(AIndex);
        }
        auto *metadata = qobject_cast<TDLSQLiteMetadata *>(AParent);
        return metadata != nullptr ? metadata->GetTables().Items(AIndex) : nullptr;
    }
    // Has to choose its level by the same conditions as GetItem, so that each index below the
    // count returned here leads to an item of that same level.
    int GetItemCount(QObject *AParent) const override
    {
        if (AParent == nullptr || AParent == FList) {
            return FList->Count();
        }
        auto *metadata = qobject_cast<TDLSQLiteMetadata *>(AParent);
        return metadata != nullptr ? metadata->GetTables().Count() : 0;
    }

private:
    // Passes the item and the action on unchanged to the tree's own observers, so a change in the
    // list reaches the window as a change of one top-level node.
    void ListChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
    {
        NotifyObservers(AItem, AAction);
    }

    // A guarded pointer that does not own the list; it turns null when the list is destroyed, and
    // the destructor relies on that.
    QPointer<TMetadataList> FList;
};

class TTestSchemaTreeFactory : public ISchemaTreeFactory {
public:
    // Makes a fresh adapter on each call, and the caller owns it. The adapter only observes the
    // list it is given.
    std::unique_ptr<QObject> CreateTreeAdapter(TMetadataList *AMetadataList) override
    {
        return std::make_unique<TTestSchemaTree>(AMetadataList);
    }
};

class TSchemaTreeService : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TTestSchemaTreeFactory>(); }
    // Ties the concrete factory to the interface it is asked for by. The class named here has to
    // be the one that CreateService makes.
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TTestSchemaTreeFactory, ISchemaTreeFactory>(QStringLiteral("TTestSchemaTreeFactory"));
    }
};

// A tree of plain objects: each object's children are its nodes' children.
class TObjectTree : public TTreeViewAdapter {
public:
    // Owns every object made by Add, directly or through its parent, so the whole model is freed
    // together with this member and callers delete nothing.
    QObject Root;
    // A null parent puts the object at the top level. Siblings keep the order in which they were
    // added, and that order is also their index in the tree.
    QObject *Add(QObject *AParent, const QString &AName)
    {
        auto *object = new QObject(AParent != nullptr ? AParent : &Root);
        object->setObjectName(AName);
        return object;
    }
    // The interface wants a mutable pointer from a const method, hence the cast.
    QObject *GetRoot() const override { return const_cast<QObject *>(&Root); }
    void SetRoot(QObject *) override {}
    QString GetText(QObject *AItem) const override { return AItem->objectName(); }
    QString GetName(QObject *AItem) const override { return AItem->objectName(); }
    QString GetIconName(QObject *) const override { return QString(); }
    // An index out of range gives null, because value() returns a default for it instead of
    // failing.
    QObject *GetItem(QObject *AParent, int AIndex) const override
    {
        return (AParent != nullptr ? AParent : GetRoot())->children().value(AIndex);
    }
    int GetItemCount(QObject *AParent) const override
    {
        return int((AParent != nullptr ? AParent : GetRoot())->children().size());
    }
};

// Counts the panel's announcements by name.
class TAnnouncements : public QObject {
public:
    // Keeps each name as often as it is announced, so counting a name tells how many times its
    // property was reported.
    QStringList Names;
    void Changed(QObject *, const QString &AName) { Names.append(AName); }
};

// A view model with a plain view, to see where the window puts tabs.
class TTabViewModel : public TViewModel {
    Q_OBJECT
public:
    using TViewModel::TViewModel;
};

// Unlike views of TTabViewModel, the views of this class are expected to share one top-level tab
// that holds a page control of its own.
class TTessalySQLViewModel : public TViewModel {
    Q_OBJECT
public:
    using TViewModel::TViewModel;
};

// A minimal view for any view model class. It offers no container of its own and puts an empty
// widget into the sheet it is handed, which is enough to see where the sheet stands.
template <class VM> class TLabelViewFactory : public TViewFactory {
public:
    TViewModelClass ViewModelClass() const override { return &VM::staticMetaObject; }
    std::unique_ptr<QObject> CreateViewContainer(TViewModel *) const override { return nullptr; }
    void BindViewModelToView(TViewModel *, TViewModel *, QObject *AView) const override
    {
        auto *sheet = qobject_cast<QWidget *>(AView);
        // A fatal assertion returns from the enclosing function only, and that function must
        // return void; here it keeps a null sheet from being used as a parent below.
        ASSERT_NE(sheet, nullptr);
        (void)new QWidget(sheet);
    }
};

QString ScreenshotPath(const QString &AName)
{
    const QString folder = QString::fromUtf8(TestPaths::BinaryDir()) + QStringLiteral("/screenshots");
    // Creates the folder with its parents and also succeeds when it already exists, so the order
    // in which tests run does not matter.
    QDir().mkpath(folder);
    // A second run at another scale names its files after it.
    const QString suffix = qEnvironmentVariable("TESSALY_SCREENSHOT_SUFFIX");
    // With the variable unset the suffix is empty and the file is simply the name plus .png.
    return folder + QLatin1Char('/') + AName + suffix + QStringLiteral(".png");
}

class TMainWindowTest : public TMainWindowFixture {
protected:
    void SetUp() override
    {
        TMainWindowFixture::SetUp();
        FSettings.SetRememberEncryptionKeys(false);
        // Keys go to a file in the test's own folder. The default store is shared state outside
        // the fixture, so DoneServices resets it to null.
        SecretStores::SetDefault(std::make_unique<TFileSecretStore>(FFolder.FilePath(QStringLiteral("keys.json"))));
    }
    // Supplies the tree of databases and tables whose top-level texts TopNodes reads.
    void RegisterServices() override { RegisterServiceFactory(std::make_unique<TSchemaTreeService>()); }
    void DoneServices() override { SecretStores::SetDefault(nullptr); }
    // The window's delayed work runs on real time, as in the program.
    TKorrinRepeatScheduler *ModelScheduler() override { return nullptr; }

    // Makes the window as start-up does and shows it.
    void OpenWindow() { TMainWindowFixture::OpenWindow(1000, 700); }
    // Makes the window as the program's start does: the SQLite library and the
    // databases come with its work after the first paint.
    void OpenStartWindow(QObject *AWatch = nullptr)
    {
        // Creates the window without showing it, so the steps below can still take effect before
        // the first paint.
        CreateWindow(TTessalyMainViewModel::TLibraryLoad::WithStartWork);
        // Has to come before show(): without the deferral the window does its start work during
        // the show itself.
        Panel()->SetDeferStartWork(true);
        if (AWatch != nullptr) {
            // Installed before the show so that the first paint cannot be missed. The caller owns
            // the watch and keeps it alive while the window can still send it events.
            Window()->installEventFilter(AWatch);
        }
        Window()->resize(1000, 700);
        // Returns with the start work still to come. Callers wait for StartWorkDone before they
        // look at the databases or the library.
        Window()->show();
    }
    void Trigger(const char *AAction)
    {
        TBarAction *action = Action(AAction);
        ASSERT_NE(action, nullptr) << AAction;
        // Triggering a disabled QAction silently does nothing, so without this check a test would
        // go on as if the command had run. A failure leaves only this helper, not the test that
        // called it.
        ASSERT_TRUE(action->isEnabled()) << AAction;
        action->trigger();
        Pump();
    }
    // A database "kept" that a window left open at its close, remembered for the next start.
    void RememberAnOpenDatabase()
    {
        // Set before the window closes, because it is the close that leaves the open database in
        // the settings for the next start.
        FSettings.SetRememberOpenDatabases(true);
        const QString kept = FFolder.FilePath(QStringLiteral("kept.db"));
        CreateDatabase(kept);
        OpenWindow();
        FModel->OpenDatabaseFile(kept, QStringLiteral("kept"), {}, false);
        Pump();
        CloseWindow();
    }
    // Lists the texts in display order, so comparisons against it check the order of the databases
    // as well as their names.
    QStringList TopNodes() const
    {
        QStringList texts;
        QTreeWidget *tree = Panel()->TreeView();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            texts.append(tree->topLevelItem(i)->text(0));
        }
        return texts;
    }
};

} // namespace

TEST_F(TMainWindowTest, EveryPartOfTheWindowIsBuiltAndBound)
{
    OpenWindow();
    ASSERT_NE(Panel(), nullptr);
    EXPECT_EQ(TTessalyMainViewPanel::MainPanel(), Panel());
    EXPECT_EQ(TViewFactoryVcl::MainForm(), Window());
    EXPECT_EQ(Window()->windowTitle(), FModel->Title());
    ASSERT_NE(Window()->menuBar(), nullptr);
    EXPECT_EQ(Window()->menuBar()->objectName(), QStringLiteral("bar_MainMenu"));
    EXPECT_FALSE(Window()->menuBar()->actions().isEmpty());
    EXPECT_FALSE(Panel()->TreePopupMenu()->isEmpty());
    EXPECT_FALSE(Panel()->TextPopupMenu()->isEmpty());
    EXPECT_NE(Panel()->StylesCombo(), nullptr);
    EXPECT_EQ(Panel()->StylesCombo()->count(), 3);
    // The header sits on a row of its own, below the toolbars.
    ASSERT_NE(Panel()->HeaderPanel(), nullptr);
    EXPECT_TRUE(Window()->toolBarBreak(Panel()->HeaderPanel()));
    EXPECT_TRUE(Panel()->HeaderPanel()->isVisible());

    // Model to panel, panel to model.
    FModel->SetQueryStatus(QStringLiteral("Busy here"));
    EXPECT_EQ(Panel()->QueryStatus(), QStringLiteral("Busy here"));
    FModel->SetDatabaseDescription(QStringLiteral("Database: one"));
    EXPECT_EQ(Panel()->DatabaseLabelCaption(), QStringLiteral("Database: one"));
    ASSERT_NE(FModel->TreeViewAdapter(), nullptr);
    EXPECT_EQ(Panel()->TreeViewAdapter(), FModel->TreeViewAdapter());
    // Finds the property by name on whichever object is given, so the converter is looked up for
    // the real pair of types on the model and the panel.
    const auto property = [](const QObject *AObject) {
        return AObject->metaObject()->property(AObject->metaObject()->indexOfProperty("TreeViewAdapter"));
    };
    EXPECT_EQ(PropertyConverters::FindPropertyConverter(property(FModel.get()), property(Panel()))->ClassName(),
              QStringLiteral("TPropertyConverterInterface"));
    // The flag travels from the model to the panel's DisableUI, which in turn disables the tree;
    // clearing it has to undo both.
    FModel->SetDesignModified(true);
    EXPECT_TRUE(Panel()->DisableUI());
    EXPECT_FALSE(Panel()->TreeView()->isEnabled());
    FModel->SetDesignModified(false);
    EXPECT_TRUE(Panel()->TreeView()->isEnabled());
    // Cell selection is one value in the settings and the model.
    FModel->SetCellSelect(!FSettings.CellSelect());
    EXPECT_EQ(FSettings.CellSelect(), FModel->CellSelect());
    FSettings.SetCellSelect(!FModel->CellSelect());
    EXPECT_EQ(FSettings.CellSelect(), FModel->CellSelect());

    // Progress shows by repainting; the panels come back after a quiet second.
    QThread::msleep(120);
    Panel()->DoProgress(QStringLiteral("Copying"), 5, 20);
    // 5 of 20 is a quarter, shown with two decimals as 25.00%.
    EXPECT_EQ(Panel()->ProgressText(), QStringLiteral("Copying 5 of 20, 25.00%"));
    EXPECT_EQ(Window()->statusBar()->currentMessage(), QStringLiteral("Copying 5 of 20, 25.00%"));
    // Comes within 100 ms of the previous call, so the text stays at 5 and the 30.00% for this
    // step does not appear.
    Panel()->DoProgress(QStringLiteral("Copying"), 6, 20);
    EXPECT_EQ(Panel()->ProgressText(), QStringLiteral("Copying 5 of 20, 25.00%")) << "at most one per 100 ms";
    // With a total of 0 there is nothing to divide by: the text is only caption and count. It also
    // shows at once, though the last text is less than 100 ms old.
    Panel()->DoProgress(QStringLiteral("Counting"), 7, 0);
    EXPECT_EQ(Panel()->ProgressText(), QStringLiteral("Counting 7"));
}

TEST_F(TMainWindowTest, TabsOfViewModelsComeAndGoWithTheList)
{
    // Registered before the view models are added, since adding one to the list is what makes the
    // window build its view.
    TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TLabelViewFactory<TTabViewModel>>());
    TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TLabelViewFactory<TTessalySQLViewModel>>());
    OpenWindow();
    TKorrinPageControl *tabs = Panel()->PageControl();
    // Later counts are relative to this one, so tabs the window opens by itself do not matter.
    const int before = tabs->count();
    TViewModelList *list = FModel->ViewModels();
    auto *sqlOne = new TTessalySQLViewModel();
    auto *sqlTwo = new TTessalySQLViewModel();
    auto *data = new TTabViewModel();
    list->Add(sqlOne);
    list->Add(sqlTwo);
    list->Add(data);
    // Three view models make two tabs: sqlOne and sqlTwo share the SQL tab and data gets its own.
    ASSERT_EQ(tabs->count(), before + 2) << "one top-level SQL tab and one more";
    // New tabs are appended, so the index equal to the old count is the first tab added, the one
    // for SQL.
    auto *sql = qobject_cast<TKorrinTabSheet *>(tabs->widget(before));
    ASSERT_NE(sql, nullptr);
    EXPECT_EQ(sql->Caption(), QStringLiteral("SQL"));
    auto *nested = sql->findChild<TKorrinPageControl *>();
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->count(), 2);
    // Another letter case finds the same tab.
    EXPECT_EQ(Panel()->CreateViewSubContainer(QStringLiteral("sql"))->PageControl(), nested);
    // The call above added a sheet to the existing page control, which makes three, where a second
    // SQL tab would have left it at two.
    EXPECT_EQ(nested->count(), 3);

    list->Remove(sqlOne);
    Pump();
    // Three sheets less the one of sqlOne leave two: that of sqlTwo and the one made by hand
    // above, which belongs to no view model.
    EXPECT_EQ(nested->count(), 2);
    list->Remove(sqlTwo);
    list->Remove(data);
    Pump();
    EXPECT_EQ(tabs->count(), before + 1) << "the SQL tab stays when empty";

    // While a design is edited only tabs tagged 1 can be chosen.
    TKorrinTabSheet *free = Panel()->CreateViewContainer();
    TKorrinTabSheet *tagged = Panel()->CreateViewContainer();
    // The mark is an ordinary Qt property set on the sheet; the sheet called free stays without
    // it.
    tagged->setProperty("Tag", 1);
    // The tagged tab is made current first, so the current tab is one that may stay enabled.
    tabs->setCurrentWidget(tagged);
    Panel()->SetDisableUI(true);
    EXPECT_FALSE(tabs->tabBar()->isTabEnabled(tabs->indexOf(free)));
    EXPECT_TRUE(tabs->tabBar()->isTabEnabled(tabs->indexOf(tagged)));
    Panel()->SetDisableUI(false);
    EXPECT_TRUE(tabs->tabBar()->isTabEnabled(tabs->indexOf(free)));
}

TEST_F(TMainWindowTest, DroppedFilesOpenOncePerFileInOrder)
{
    const QString one = FFolder.FilePath(QStringLiteral("one.db"));
    const QString two = FFolder.FilePath(QStringLiteral("two.db"));
    CreateDatabase(one);
    CreateDatabase(two);
    OpenWindow();
    // Qt's drag events hold only a pointer to the data, so it has to outlive both events below.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(one), QUrl::fromLocalFile(two)});
    // In a scroll area the viewport receives the drag events, not the tree itself, and the event
    // positions are in its coordinates.
    QWidget *viewport = Panel()->TreeView()->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    // In a real drag Qt delivers the drop only where the enter or move was accepted. sendEvent
    // bypasses that rule, so acceptance is checked separately.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    Pump();
    // Each file appears once, under its base name and in the order of the URLs.
    EXPECT_EQ(TopNodes(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
}

// Creates a database through the File menu, attaches another, closes the
// window answering its question, and finds both again at the next start.
TEST_F(TMainWindowTest, AUsersFlowSurvivesARestart)
{
    FSettings.SetRememberOpenDatabases(true);
    const QString first = FFolder.FilePath(QStringLiteral("first.db"));
    const QString second = FFolder.FilePath(QStringLiteral("second.db"));
    CreateDatabase(second);
    OpenWindow();

    // The answer is queued before the command, because the dialog opens inside the trigger and
    // there is no chance to answer it afterwards.
    FDialogs.AnswerFile(first);
    Trigger("acFileNew");
    ASSERT_EQ(TopNodes(), QStringList{QStringLiteral("first")});
    FDialogs.AnswerFile(second);
    Trigger("acFileAttach");
    // Valid only while this window has the database open; after the restart the test fetches a new
    // pointer instead of using this one.
    TDLSQLiteDatabase *database = FModel->CurrentMetadata()->Database();
    ASSERT_EQ(SelectAttachedDatabase::AttachedAliases(*database), QStringList{QStringLiteral("second")});
    database->Execute(QStringLiteral("create table notes(a)"));
    Pump();
    QTreeWidgetItem *node = Panel()->TreeView()->topLevelItem(0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Panel()->CurrentItem(), FModel->MetadataList()->CurrentItem());
    // The header follows at the model's next action update.
    QLabel *label = Window()->findChild<QLabel *>(QStringLiteral("DatabaseLabel"));
    EXPECT_TRUE(QTest::qWaitFor([label] { return !label->text().isEmpty(); }, 5000));
    EXPECT_EQ(label->text(), QStringLiteral("Database: first"));

    // A transaction is open: the first answer keeps the window, the second commits and closes.
    database->BeginTransaction();
    database->Execute(QStringLiteral("insert into notes values (1)"));
    FDialogs.Cancel(TScriptedDialogs::TKind::dkOption);
    Window()->close();
    Pump();
    ASSERT_TRUE(Window()->isVisible()) << "cancelled";
    // Option 0 is Commit. The row inserted above can be found after the restart only if this
    // answer was carried out.
    FDialogs.AnswerOption(0);
    Window()->close();
    Pump();
    // Deferred deletions are not certain to run in an ordinary pump of events, so they are sent
    // explicitly before the model is checked for being gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(FModel.isNull()) << "the window's close frees its view model";
    // Deletes the form if it still exists; when the guarded pointer is already null this does
    // nothing.
    std::unique_ptr<QObject>(FForm.data()).reset();
    // Drops the old window as the main form before a new one is made, so no reference to the freed
    // one is left there.
    TViewFactoryVcl::ResetMainForm();

    OpenWindow();
    Panel()->HostForm()->activateWindow();
    EXPECT_EQ(TopNodes(), QStringList{QStringLiteral("first")});
    ASSERT_NE(FModel->CurrentMetadata(), nullptr);
    TDLSQLiteDatabase *again = FModel->CurrentMetadata()->Database();
    EXPECT_EQ(SelectAttachedDatabase::AttachedAliases(*again), QStringList{QStringLiteral("second")});
    // Exactly one row: the insert was neither rolled back nor repeated on the way through the
    // restart.
    EXPECT_EQ(again->GetRecordCount(QStringLiteral("select * from notes")), 1) << "the answer committed";
    EXPECT_TRUE(Panel()->TreeView()->topLevelItem(0)->isExpanded());
}

namespace {

// Notes whether the window painted while its list of databases was still empty.
class TFirstPaintWatch : public QObject {
public:
    // The model may be null when the watch is made before the window. PaintedEmpty then stays
    // false and only the library's state is noted.
    explicit TFirstPaintWatch(TTessalyMainViewModel *AModel) : FModel(AModel) {}
    bool PaintedEmpty = false;
    // Empty until the first paint and then fixed, which tells "no paint yet" apart from "painted
    // without the library".
    std::optional<bool> LibraryAtFirstPaint;

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        // Only the first paint counts here; later ones find the value set and leave it alone.
        if (AEvent->type() == QEvent::Paint && !LibraryAtFirstPaint) {
            LibraryAtFirstPaint = SQLite3DriverList().SQLite3Driver()->DriverLoaded();
        }
        if (AEvent->type() == QEvent::Paint && FModel && FModel->MetadataList()->Count() == 0) {
            PaintedEmpty = true;
        }
        // Never consumes the event, so the window goes on to paint as if nobody were watching.
        return false;
    }

private:
    QPointer<TTessalyMainViewModel> FModel;
};

} // namespace

// At the program's start the window reopened the remembered databases before
// its first paint: with many tables it stayed blank for seconds.
TEST_F(TMainWindowTest, AtTheStartTheWindowPaintsBeforeItReopensDatabases)
{
    FSettings.SetRememberOpenDatabases(true);
    const QString kept = FFolder.FilePath(QStringLiteral("kept.db"));
    CreateDatabase(kept);
    OpenWindow();
    EXPECT_TRUE(Panel()->StartWorkDone()) << "a window of its own does its work at its show";
    FModel->OpenDatabaseFile(kept, QStringLiteral("kept"), {}, false);
    Pump();
    CloseWindow();
    // The close wrote the open database to the settings; the second window below depends on this
    // one entry.
    ASSERT_EQ(FSettings.DbCache()->Count(), 1);

    CreateWindow();
    Panel()->SetDeferStartWork(true);
    // Made after the window, since it needs the model that comes with it, and installed before the
    // show so that it sees the first paint.
    TFirstPaintWatch watch(FModel);
    Window()->installEventFilter(&watch);
    Window()->resize(1000, 700);
    Window()->show();
    // show() only queues the paint and no events have been pumped since, so the deferred work has
    // had no chance to run.
    EXPECT_EQ(FModel->MetadataList()->Count(), 0) << "nothing reopened at the show";
    ASSERT_TRUE(QTest::qWaitFor([this] { return Panel()->StartWorkDone(); }, 10000));
    EXPECT_TRUE(watch.PaintedEmpty) << "the first paint came before the databases";
    EXPECT_EQ(TopNodes(), QStringList{QStringLiteral("kept")});
    Window()->removeEventFilter(&watch);
    CloseWindow();

    // Closed before its first paint, a window still keeps what it had to reopen.
    CreateWindow();
    Panel()->SetDeferStartWork(true);
    Window()->show();
    Window()->close();
    Pump();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(FSettings.DbCache()->Count(), 1);
    EXPECT_EQ(FSettings.DbCache()->Items(0)->AliasName(), QStringLiteral("kept"));
}

// The program's start loaded the SQLite library before the window's first paint.
TEST_F(TMainWindowTest, AtTheStartTheWindowPaintsBeforeTheLibraryLoads)
{
    RememberAnOpenDatabase();
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    // The first window of this test left the library loaded and the driver outlives the window, so
    // it has to be unloaded for the next start to have something to load.
    driver.sqlite3drv_unload_library();

    // The window and its model do not exist yet, so the watch gets no model and is used only for
    // the library's state.
    TFirstPaintWatch watch(nullptr);
    OpenStartWindow(&watch);
    EXPECT_FALSE(driver.DriverLoaded()) << "not loaded at the show";
    EXPECT_EQ(FModel->DriverDescription(), QStringLiteral("SQLite library: loading..."));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Panel()->StartWorkDone(); }, 10000));
    // Fails both when the library was loaded at the first paint and when no paint was seen, as an
    // empty optional equals neither true nor false.
    EXPECT_EQ(watch.LibraryAtFirstPaint, std::optional<bool>(false)) << "the first paint came before the library";
    // Loading happened between the first paint and StartWorkDone, so both ends of the order are
    // pinned.
    EXPECT_TRUE(driver.DriverLoaded());
    EXPECT_EQ(driver.DLLFileName(), QString::fromUtf8(TestPaths::BundledSQLite()));
    EXPECT_TRUE(FModel->DriverDescription().startsWith(QStringLiteral("SQLite library: libsqlite3")))
        << FModel->DriverDescription().toStdString();
    EXPECT_EQ(TopNodes(), QStringList{QStringLiteral("kept")});
    Window()->removeEventFilter(&watch);
}

// A library that did not load at the start left the window without a word, and
// the remembered databases, reopened without one, were forgotten at the close.
// The user is told in front of the window; the databases wait for a library
// chosen in the options and open with it.
TEST_F(TMainWindowTest, ALibraryThatDoesNotLoadAtTheStartIsToldAndAnotherCanBePicked)
{
    RememberAnOpenDatabase();
    const QString broken = FFolder.FilePath(QStringLiteral("libsqlite3-broken.so"));
    {
        // The inner block closes the file, and so writes its content out, before a start tries to
        // load it.
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a library");
    }
    const QString bundled = QString::fromUtf8(TestPaths::BundledSQLite());
    FSettings.SetSQLiteLibrary(broken);
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();

    // The order of the passes matters. The first closes the window while its database is still
    // waiting, and the second can reopen that database only if the close kept it in the settings.
    for (const bool pickAnother : {false, true}) {
        SCOPED_TRACE(pickAnother ? "another library picked" : "closed while waiting");
        // Questions add up over both passes, so each one compares with the count it started from.
        const qsizetype asked = FDialogs.Questions().size();
        // Queued before the start, since the message comes up during the start work while the test
        // is waiting.
        FDialogs.AnswerOption(0);
        OpenStartWindow();
        ASSERT_TRUE(QTest::qWaitFor([this] { return Panel()->StartWorkDone(); }, 10000));
        ASSERT_EQ(FDialogs.Questions().size(), asked + 1);
        const QString prompt = FDialogs.Questions().last().Prompt;
        EXPECT_TRUE(prompt.startsWith(QStringLiteral("The SQLite library cannot be loaded."))) << prompt.toStdString();
        EXPECT_TRUE(prompt.contains(broken)) << prompt.toStdString();
        EXPECT_TRUE(Window()->isVisible()) << "the window stays";
        EXPECT_FALSE(driver.DriverLoaded());
        EXPECT_TRUE(TopNodes().isEmpty());
        EXPECT_EQ(FModel->DriverDescription(), QStringLiteral("SQLite library: <none>"));
        if (!pickAnother) {
            CloseWindow();
            ASSERT_EQ(FSettings.DbCache()->Count(), 1) << "nothing remembered is forgotten";
            EXPECT_EQ(FSettings.DbCache()->Items(0)->AliasName(), QStringLiteral("kept"));
            continue;
        }
        // As the options dialog sets it.
        FSettings.SetSQLiteLibrary(bundled);
        Pump();
        EXPECT_TRUE(driver.DriverLoaded());
        EXPECT_EQ(FModel->SQLiteLibrary(), bundled);
        EXPECT_EQ(TopNodes(), QStringList{QStringLiteral("kept")}) << "the remembered database opens with it";
        QLabel *label = Window()->findChild<QLabel *>(QStringLiteral("DriverLabel"));
        ASSERT_NE(label, nullptr);
        // The label follows the model with a delay, hence the wait of up to five seconds instead
        // of a direct comparison.
        EXPECT_TRUE(QTest::qWaitFor([label] { return label->text().contains(QStringLiteral("libsqlite3")); }, 5000))
            << label->text().toStdString();
        Window()->grab().save(ScreenshotPath(QStringLiteral("MainWindowLibraryPickedAfterTheStart")));
    }
}

// Close Database rolled an open transaction back with no word to the user.
// Every command that ends a connection asks Commit, Rollback or Cancel first;
// Cancel keeps the database, its transaction and its rows.
TEST_F(TMainWindowTest, EveryCommandThatEndsAConnectionAsksAboutItsTransaction)
{
    const QString shop = FFolder.FilePath(QStringLiteral("shop.db"));
    const QString extra = FFolder.FilePath(QStringLiteral("extra.db"));
    CreateDatabase(shop);
    CreateDatabase(extra);
    OpenWindow();
    // Opens the shop database through the menu and returns its connection, or null when no
    // database is current, which the assertion in the loop catches.
    const auto open = [this, &shop]() -> TDLSQLiteDatabase * {
        FDialogs.AnswerFile(shop);
        Trigger("acFileOpen");
        return FModel->CurrentMetadata() != nullptr ? FModel->CurrentMetadata()->Database() : nullptr;
    };
    // Reads the file through a separate connection, which sees committed rows only. Reader is
    // local, so its connection ends with each call.
    const auto rows = [&shop] {
        TDLSQLiteDatabase reader;
        reader.SetFileName(shop);
        reader.Open();
        return reader.GetRecordCount(QStringLiteral("select * from t"));
    };
    // Closes tells whether the command takes the database out of the tree. Detach ends only the
    // attached one, so its main connection stays open and has to be closed later.
    const struct {
        const char *Action;
        int Answer; // 0 commit, 1 rollback
        bool Closes;
    } cases[] = {{"acFileClose", 1, true}, {"acFileCloseAll", 0, true}, {"acFileDetach", 0, false}};
    // Rows that should be in the file, carried over the cases because they share one file: 0 after
    // the rollback, 1 after Close All, 2 after the detach.
    int committed = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Action);
        TDLSQLiteDatabase *database = open();
        ASSERT_NE(database, nullptr);
        const bool detach = !c.Closes;
        if (detach) {
            FDialogs.AnswerFile(extra);
            Trigger("acFileAttach");
        }
        database->BeginTransaction();
        database->Execute(QStringLiteral("insert into t values (1)"));
        // Brings the enabled state of the commands up to date now, because Trigger fails on a
        // disabled one and the periodic update may not have run yet.
        FModel->UpdateActions();

        // The detach dialog picks the one attached database each time it comes up.
        TModalScript script;
        const auto pickAttached = [](QWidget &ASheet) {
            auto *combo = ASheet.findChild<TKorrinComboBox *>(QStringLiteral("cbAlias"));
            combo->setCurrentIndex(0);
            // Lets the new selection take effect in the dialog before the OK button is clicked.
            QCoreApplication::processEvents();
            ASheet.findChild<TKorrinButton *>(QStringLiteral("btnOK"))->click();
        };
        if (detach) {
            // Two entries, because the command runs twice, once cancelled and once answered, and
            // each run shows the dialog again.
            script.Then(pickAttached).Then(pickAttached);
        }
        const qsizetype asked = FDialogs.Questions().size();
        FDialogs.Cancel(TScriptedDialogs::TKind::dkOption);
        Trigger(c.Action);
        ASSERT_EQ(FDialogs.Questions().size(), asked + 1);
        EXPECT_EQ(FDialogs.Questions().last().Prompt, QStringLiteral("Commit or rollback active transactions?"));
        ASSERT_EQ(TopNodes(), QStringList{QStringLiteral("shop")}) << "cancelled: still open";
        EXPECT_TRUE(database->InTransaction());
        // A connection sees its own uncommitted row, so the count is one above what the file
        // holds: 1, 1 and 2 over the three cases.
        EXPECT_EQ(database->GetRecordCount(QStringLiteral("select * from t")), committed + 1);
        if (detach) {
            EXPECT_EQ(SelectAttachedDatabase::AttachedAliases(*database), QStringList{QStringLiteral("extra")});
        }

        // The same command once more on the same transaction, this time with an answer that ends
        // it.
        FDialogs.AnswerOption(c.Answer);
        Trigger(c.Action);
        committed += c.Answer == 0 ? 1 : 0;
        EXPECT_EQ(TopNodes().isEmpty(), c.Closes);
        if (detach) {
            EXPECT_FALSE(database->InTransaction());
            EXPECT_TRUE(SelectAttachedDatabase::AttachedAliases(*database).isEmpty());
            // The transaction has ended, so this close has nothing to ask and needs no queued
            // answer.
            Trigger("acFileClose");
        }
        EXPECT_EQ(rows(), committed) << (c.Answer == 0 ? "committed" : "rolled back");
    }
}

// Switching the SQLite library dropped a database in memory and temporary
// tables without a word: it names them and asks first.
TEST_F(TMainWindowTest, SwitchingTheLibraryNamesWhatWouldBeLostAndAsks)
{
    // A copy under another path counts as a different library, although its content is the same.
    const QString other = FFolder.FilePath(QStringLiteral("libsqlite3-other.so"));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(TestPaths::BundledSQLite()), other));
    const QString shop = FFolder.FilePath(QStringLiteral("shop.db"));
    CreateDatabase(shop);
    OpenWindow();
    // A database in memory has no file to reopen from, so its table would be gone after a switch.
    Trigger("acFileNewMemory");
    FModel->CurrentMetadata()->Database()->Execute(QStringLiteral("create table kept(a)"));
    FDialogs.AnswerFile(shop);
    Trigger("acFileOpen");
    // Temporary tables belong to the connection and are not in the file, so reopening shop would
    // not bring scratch back.
    FModel->CurrentMetadata()->Database()->Execute(QStringLiteral("create temp table scratch(a)"));
    ASSERT_EQ(TopNodes(), (QStringList{QStringLiteral("memory"), QStringLiteral("shop")}));

    // In this question option 1 declines the switch and option 0 goes ahead, unlike the
    // transaction question, where 0 commits and 1 rolls back.
    FDialogs.AnswerOption(1);
    FSettings.SetSQLiteLibrary(other);
    Pump();
    ASSERT_FALSE(FDialogs.Questions().isEmpty());
    const QString prompt = FDialogs.Questions().last().Prompt;
    EXPECT_TRUE(prompt.contains(QStringLiteral("memory: the database in memory"))) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(QStringLiteral("shop: temporary table scratch"))) << prompt.toStdString();
    EXPECT_EQ(FModel->SQLiteLibrary(), QString::fromUtf8(TestPaths::BundledSQLite())) << "cancelled";
    // After a refusal the setting is put back too, so it never names a library that is not in use.
    EXPECT_EQ(FSettings.SQLiteLibrary(), FModel->SQLiteLibrary());
    // Zero rows is the good result: the table was created empty, and a query on a lost table would
    // not give a count at all.
    EXPECT_EQ(FModel->MetadataList()
                  ->FindAlias(QStringLiteral("memory"))
                  ->Database()
                  ->GetRecordCount(QStringLiteral("select * from kept")),
              0)
        << "the table in memory is still there";

    // An open transaction is asked about as closing asks; Cancel keeps it and the library.
    TDLSQLiteDatabase *database = FModel->MetadataList()->FindAlias(QStringLiteral("shop"))->Database();
    database->BeginTransaction();
    database->Execute(QStringLiteral("insert into t values (1)"));
    // Two questions come in this order: going ahead despite the losses, then the open transaction,
    // where Cancel stops the switch.
    FDialogs.AnswerOption(0);
    FDialogs.Cancel(TScriptedDialogs::TKind::dkOption);
    FSettings.SetSQLiteLibrary(other);
    Pump();
    EXPECT_EQ(FDialogs.Questions().last().Prompt, QStringLiteral("Commit or rollback active transactions?"));
    EXPECT_EQ(FModel->SQLiteLibrary(), QString::fromUtf8(TestPaths::BundledSQLite())) << "cancelled";
    EXPECT_TRUE(database->InTransaction());

    // One answer agrees to the losses, the next commits the transaction; only then can the library
    // change.
    FDialogs.AnswerOption(0);
    FDialogs.AnswerOption(0);
    FSettings.SetSQLiteLibrary(other);
    Pump();
    // No answer is left over, which proves that both questions were asked.
    EXPECT_EQ(FDialogs.PendingAnswers(), 0);
    EXPECT_EQ(FModel->SQLiteLibrary(), other);
    // Both databases are listed again in their old order, the one in memory under its old name.
    EXPECT_EQ(TopNodes(), (QStringList{QStringLiteral("memory"), QStringLiteral("shop")}));
    TDLSQLiteDatabase reader;
    reader.SetFileName(shop);
    reader.Open();
    EXPECT_EQ(reader.GetRecordCount(QStringLiteral("select * from t")), 1) << "committed";
}

// A missing file or a second one named at start were ignored without a word.
TEST_F(TMainWindowTest, EachFileOfTheCommandLineOpensOrTheUserIsToldWhyNot)
{
    const QString one = FFolder.FilePath(QStringLiteral("one.db"));
    const QString two = FFolder.FilePath(QStringLiteral("two.db"));
    const QString missing = FFolder.FilePath(QStringLiteral("missing.db"));
    CreateDatabase(one);
    CreateDatabase(two);
    OpenWindow();
    // Answers the single message expected, the one about the missing file.
    FDialogs.AnswerOption(0);
    // The missing file stands between two good ones, so two opens only if the failure does not
    // stop the rest of the line.
    FModel->OpenCommandLine({QStringLiteral("-ns"), one, missing, two});
    Pump();
    EXPECT_EQ(TopNodes(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    // Exactly one message, so the leading switch was not taken for a file name either.
    ASSERT_EQ(FDialogs.Questions().size(), 1);
    EXPECT_EQ(FDialogs.Questions().first().Prompt, QStringLiteral("File not found:\r\n\r\n") + missing);
}

TEST_F(TMainWindowTest, WindowStateComesBackAsItWasLeft)
{
    // Both names are stored as hidden on purpose; the window has to show the header and the menu
    // all the same.
    FSettings.SetHiddenToolbars({QStringLiteral("HeaderPanel"), QStringLiteral("bar_MainMenu")});
    FSettings.SetValues(QStringLiteral("SelectedTab"), QStringLiteral("abc"));
    OpenWindow();
    EXPECT_TRUE(Panel()->HeaderPanel()->isVisible()) << "the header is never hidden";
    EXPECT_TRUE(Window()->menuBar()->isVisible());

    // The tree-panel command takes the user to the tree; on the tree in use it hides it, and brings it back.
    Panel()->PageControl()->setFocus();
    Panel()->ViewTreePanel(nullptr);
    EXPECT_GE(Panel()->TreeView()->width(), 200);
    EXPECT_TRUE(Panel()->TreeView()->hasFocus());
    // Taken while the tree is visible, to compare with the width after it was hidden and shown
    // again.
    const int width = Panel()->TreeView()->width();
    Panel()->ViewTreePanel(nullptr);
    EXPECT_FALSE(Panel()->TreeView()->isVisible());
    Panel()->ViewTreePanel(nullptr);
    EXPECT_TRUE(Panel()->TreeView()->isVisible());
    EXPECT_EQ(Panel()->TreeView()->width(), width);
    const QList<TBar *> bars = Window()->findChildren<TBar *>();
    TBar *toolbar = nullptr;
    for (TBar *bar : bars) {
        // Any bar but the header will do; the loop keeps the last one it finds.
        if (bar != Panel()->HeaderPanel()) {
            toolbar = bar;
        }
    }
    ASSERT_NE(toolbar, nullptr);
    const QString hidden = toolbar->objectName();
    toolbar->hide();
    CloseWindow();
    // Just the bar hidden here: the two names stored at the beginning are gone, because the close
    // writes what is really hidden.
    EXPECT_EQ(FSettings.HiddenToolbars(), QStringList{hidden});
    EXPECT_FALSE(FSettings.GetValues(QStringLiteral("TreeWidth")).isEmpty());
}

// A default window, and one restored from a larger screen or a lower place,
// stand inside the work area; run once more at 1.5 times the scale, where the
// window stood below the bottom of a 1600 by 1000 screen.
TEST_F(TMainWindowTest, ADefaultOrRestoredWindowFitsTheWorkArea)
{
    // The primary screen as it is (smaller under a larger scale), with a panel along its bottom.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Cuts 40 pixels off the bottom: a 1600 by 1000 screen leaves a work area of 1600 by 960.
    const QRect workArea = screen.adjusted(0, 0, 0, -40);
    FormPlacement::SetMonitorSource([screen, workArea] {
        return QList<WindowPlacement::TMonitor>{{screen, workArea}};
    });
    // The monitor source is shared by every window, so it is reset on each way out, including the
    // return of a failed assertion.
    const auto guard = qScopeGuard([] { FormPlacement::SetMonitorSource(nullptr); });
    WindowPlacement::TWindowPlacement tall;
    // Half again as large as the screen: 1600 by 1000 gives a window of 2400 by 1500, which has to
    // shrink as well as move.
    tall.SetNormalRect(QRect(screen.left() + 10, screen.top() + 10, screen.width() * 3 / 2, screen.height() * 3 / 2));
    WindowPlacement::TWindowPlacement low;
    // Fits by size but hangs too low. On a 1000 high screen it starts at 799 and is 500 high,
    // while the work area ends at 959, so moving it up is enough.
    low.SetNormalRect(QRect(screen.left() + 20, screen.bottom() - 200, screen.width() / 2, screen.height() / 2));
    const struct {
        const char *Name;
        QString Placement;
    } cases[] = {
        {"default", QString()},
        {"larger than the screen", WindowPlacement::PlacementToText(tall)},
        {"over the panel", WindowPlacement::PlacementToText(low)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The placement is stored under the class name of the view model. An empty list stands for
        // a first start with nothing saved.
        FSettings.SetPlacements(c.Placement.isEmpty()
                                    ? QStringList()
                                    : QStringList{QStringLiteral("TTessalyMainViewModel=") + c.Placement});
        CreateWindow();
        Window()->show();
        Pump();
        // The frame counts the title bar and borders, which must lie inside the work area too, not
        // just the content.
        const QRect frame = Window()->frameGeometry();
        EXPECT_TRUE(workArea.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " in "
            << workArea.width() << "x" << workArea.height();
        // Keeps the fit from being reached by squeezing the window below what its content needs.
        EXPECT_GE(frame.height(), Window()->minimumSizeHint().height()) << "its content still fits in it";
        CloseWindow();
    }
}

// The window in the light and dark skins with two databases open; run once
// more at 1.5 times the scale for the 144 DPI pictures. The dark skin had the
// toolbar's cue upside down: enabled icons at 1.4:1 against the bar, disabled
// ones at 6.7:1.
TEST_F(TMainWindowTest, ScreenshotsInBothSkins)
{
    // The painter manager is shared by the process, so the test creates it only when there is none
    // and at the end removes only what it created.
    const bool skins = LookAndFeel::PainterManagerExists();
    if (!skins) {
        LookAndFeel::CreatePainterManager();
        Skins::RegisterSkins();
    }
    const QString one = FFolder.FilePath(QStringLiteral("northwind.db"));
    const QString two = FFolder.FilePath(QStringLiteral("inventory.db"));
    CreateDatabase(one);
    CreateDatabase(two);
    OpenWindow();
    // Takes the picture in each skin and measures on the very image it saves, so the files show
    // what was checked.
    auto shoot = [this](const QString &AState) {
        for (const auto &[skin, name, dark] :
             {std::tuple{"DeepWhite", "light", false}, std::tuple{"DeepBlack", "dark", true}}) {
            SCOPED_TRACE(skin);
            Panel()->SetLookAndFeel(QString::fromLatin1(skin));
            Pump();
            const QImage image = Window()->grab().toImage();
            image.save(
                ScreenshotPath(QStringLiteral("shell_main_window_%1_%2").arg(AState, QString::fromLatin1(name))));
            // The tree's ground follows the skin.
            QTreeWidget *tree = Panel()->TreeView();
            // Twelve pixels in from the lower right corner, where the few nodes of the tree leave
            // the background free.
            const QPoint corner = tree->mapTo(Window(), QPoint(tree->width() - 12, tree->height() - 12));
            // Widget positions are logical and the image is in device pixels: at a ratio of 1.5
            // the point (100, 200) is pixel (150, 300).
            const QColor ground = image.pixelColor(corner * image.devicePixelRatio());
            // Lightness runs from 0 to 255, so 128 splits dark from light.
            EXPECT_EQ(ground.lightness() < 128, dark) << ground.name().toStdString();
            // Enabled icons read against the bar, disabled ones clearly less.
            if (AState != QLatin1String("empty")) {
                continue;
            }
            auto *bar = Window()->findChild<TBar *>(QStringLiteral("bar_miFile"));
            ASSERT_NE(bar, nullptr);
            // Finds the button by its caption, checks its enabled state and returns its rectangle
            // in window coordinates, as the image needs them.
            const auto button = [&](const QString &ACaption, bool AEnabled) {
                for (QAction *action : bar->actions()) {
                    if (action->text() == ACaption) {
                        EXPECT_EQ(action->isEnabled(), AEnabled) << ACaption.toStdString();
                        QWidget *widget = bar->widgetForAction(action);
                        return QRect(widget->mapTo(Window(), QPoint(0, 0)), widget->size());
                    }
                }
                // A non-fatal failure, because a fatal assertion cannot be used in a function that
                // returns a value; the empty rectangle only completes the return.
                ADD_FAILURE() << "no button " << ACaption.toStdString();
                return QRect();
            };
            const double enabled = PixelSamples::IconContrast(image, button(QStringLiteral("New Database"), true),
                                                              image.devicePixelRatio());
            const double disabled = PixelSamples::IconContrast(image, button(QStringLiteral("Close Database"), false),
                                                               image.devicePixelRatio());
            EXPECT_GE(enabled, 3.0);
            // A contrast of 1 means invisible, so 1 is subtracted to compare what really stands
            // out. With enabled icons at 3.0, disabled ones must stay below 1 + 2.0 * 0.6 = 2.2.
            EXPECT_LT(disabled - 1.0, (enabled - 1.0) * 0.6) << enabled << " enabled, " << disabled << " disabled";
        }
    };
    // Has to run before the databases open, as it expects Close Database to be disabled.
    shoot(QStringLiteral("empty"));
    // With an empty alias the node takes its name from the file, here northwind.
    FModel->OpenDatabaseFile(one, QString(), {}, false);
    FModel->OpenDatabaseFile(two, QString(), {}, false);
    Pump();
    ASSERT_EQ(TopNodes(), (QStringList{QStringLiteral("northwind"), QStringLiteral("inventory")}));
    shoot(QStringLiteral("two_databases"));

    // At 144 DPI the icons were drawn half again as large as the rows, and the
    // icons of adjacent rows ran into each other: each stays inside its row.
    QTreeWidget *tree = Panel()->TreeView();
    // Grabbed from the viewport, so the image shares its coordinates with visualItemRect below.
    const QImage image = tree->viewport()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    QTreeWidgetItem *first = tree->topLevelItem(0)->child(0);
    QTreeWidgetItem *second = tree->topLevelItem(0)->child(1);
    // Also covers the first child, as a second one cannot exist without it.
    ASSERT_NE(second, nullptr);
    const QRect upper = tree->visualItemRect(first);
    const QRect lower = tree->visualItemRect(second);
    // QRect's bottom() is the last row inside the rectangle, so the next one starts one below it.
    ASSERT_EQ(upper.bottom() + 1, lower.top()) << "adjacent rows";
    // The background is sampled near the right edge at the height of the first row, away from icon
    // and text.
    const QColor ground = image.pixelColor(QPoint(tree->viewport()->width() - 4, upper.center().y()) * ratio);
    const auto inkedRows = [&](const QRect &ARow) {
        // The rows of device pixels where the icon, left of the text, has ink.
        QList<int> rows;
        // Allows 8 pixels beyond the icon's nominal width for the space around it.
        const int iconRight = ARow.left() + tree->iconSize().width() + 8;
        // Half-open in device pixels, so adjacent rows never share a line: a row from 0 to 19 at a
        // ratio of 1.5 covers 0 to 29, and the next begins at 30.
        for (int y = int(ARow.top() * ratio); y < int((ARow.bottom() + 1) * ratio); ++y) {
            for (int x = int(ARow.left() * ratio); x < int(iconRight * ratio) && x < image.width(); ++x) {
                if (image.pixelColor(x, y) != ground) {
                    rows.append(y);
                    // One differing pixel is enough to count the line, which keeps each line in
                    // the list once and in rising order.
                    break;
                }
            }
        }
        return rows;
    };
    const QList<int> upperInk = inkedRows(upper);
    const QList<int> lowerInk = inkedRows(lower);
    ASSERT_FALSE(upperInk.isEmpty());
    ASSERT_FALSE(lowerInk.isEmpty());
    EXPECT_LE(tree->iconSize().height(), upper.height()) << "the icon fits its row";
    // A difference of 2 means at least one empty line between them: ink ending at 27 and starting
    // again at 29 leaves 28 free.
    EXPECT_GE(lowerInk.first() - upperInk.last(), 2) << "a gap between the icons of adjacent rows";
    // The window is closed before the skins are taken away, so nothing still paints with them.
    CloseWindow();
    if (!skins) {
        // The standard painter takes over first, so the painter in use is not one of the skins
        // removed next.
        LookAndFeel::ApplyPainter(LookAndFeel::StandardPainter());
        Skins::UnregisterSkins();
        LookAndFeel::FreePainterManager();
    }
}

TEST_F(TMainWindowTest, TheTreeFollowsItsModelNodeByNode)
{
    OpenWindow();
    TObjectTree model;
    QObject *shop = model.Add(nullptr, QStringLiteral("shop"));
    QObject *tables = model.Add(shop, QStringLiteral("Tables"));
    QObject *orders = model.Add(tables, QStringLiteral("orders"));
    model.Add(tables, QStringLiteral("items"));
    QObject *notes = model.Add(nullptr, QStringLiteral("notes"));
    TTessalyMainViewPanel *panel = Panel();
    // Replaces the adapter bound from the view model, so from here on the tree shows only this
    // test's objects.
    panel->SetTreeViewAdapter(&model);
    EXPECT_EQ(TopNodes(), (QStringList{QStringLiteral("shop"), QStringLiteral("notes")}));
    QTreeWidgetItem *shopNode = panel->TreeView()->topLevelItem(0);
    EXPECT_TRUE(shopNode->isExpanded()) << "top-level nodes open";
    shopNode->child(0)->setExpanded(true);
    panel->SetCurrentItem(orders);
    EXPECT_EQ(panel->TreeView()->currentItem()->text(0), QStringLiteral("orders"));

    // A rebuild keeps what was open and focused.
    model.NotifyObservers(nullptr, TKorrinCollectionNotification::vnListModified);
    shopNode = panel->TreeView()->topLevelItem(0);
    EXPECT_TRUE(shopNode->child(0)->isExpanded());
    ASSERT_NE(panel->TreeView()->currentItem(), nullptr);
    EXPECT_EQ(panel->TreeView()->currentItem()->text(0), QStringLiteral("orders"));
    EXPECT_EQ(panel->CurrentItem(), orders);

    // A change of one database brings its subtree up to date in place.
    model.Add(tables, QStringLiteral("prices"));
    // Naming shop limits the update to its subtree. The node pointer has to stay the same, which
    // the next check compares directly.
    model.NotifyObservers(shop, TKorrinCollectionNotification::vnModified);
    EXPECT_EQ(panel->TreeView()->topLevelItem(0), shopNode) << "updated, not rebuilt";
    // The two tables from the beginning and the new one, which comes last because it was added
    // last.
    EXPECT_EQ(shopNode->child(0)->childCount(), 3);
    EXPECT_EQ(shopNode->child(0)->child(2)->text(0), QStringLiteral("prices"));

    // Removing the current item leaves none, announced once each after the changes.
    TAnnouncements heard;
    panel->AddObserver(TPropertyChangedEvent(&heard, &TAnnouncements::Changed));
    panel->SetCurrentItem(notes);
    // The object called notes still exists in the model; the node goes because of the notification
    // alone. It is sent with no pump after the selection above, so both changes fall into a single
    // announcement.
    model.NotifyObservers(notes, TKorrinCollectionNotification::vnRemoved);
    Pump();
    EXPECT_EQ(panel->CurrentItem(), nullptr);
    EXPECT_EQ(TopNodes(), QStringList{QStringLiteral("shop")});
    EXPECT_EQ(heard.Names.count(QStringLiteral("CurrentItem")), 1) << heard.Names.join(u',').toStdString();
    EXPECT_EQ(heard.Names.count(QStringLiteral("Selection")), 1) << heard.Names.join(u',').toStdString();
    // The listener is a local object and the panel lives on after this test body, so the
    // subscription has to end here.
    panel->RemoveObserver(TPropertyChangedEvent(&heard, &TAnnouncements::Changed));
    // The panel must let go of the adapter before the local model is destroyed, or it would keep a
    // pointer to it.
    panel->SetTreeViewAdapter(nullptr);
}

#include "Tessaly.MainView.test.moc"
