// SPDX-License-Identifier: GPL-3.0-or-later
// Every command of the main window's menus and toolbars, with the libraries of
// the program registered as start-up registers them: a command the window offers
// enabled must change something the user can see (the tree, the tabs, the data,
// a question, a dialog, a message, the clipboard, a link opened, the fonts); a
// command whose feature is not built stays disabled.
#include "app/ProgramViews.h"

#include "browser/Tessaly.DDLView.h"
#include "browser/Tessaly.SQLView.h"
#include "editing/Tessaly.SQLViewModel.h"
#include "ui/controls/Korrin.SynMemo.h"

#include "shell/update/Korrin.VersionCheck.h"
#include "shell/update/Korrin.WebUpdate.h"
#include "shell/MainViewModelTestTools.h"
#include "shell/MainWindowFixture.h"
#include "shell/window/Tessaly.MainView.h"
#include "shell/window/Tessaly.MainViewModel.h"
#include "shell/window/Tessaly.PickAlias.h"
#include "shell/window/Tessaly.SelectAttachedDatabase.h"
#include "shell/settings/Tessaly.Settings.ViewModel.h"
#include "shell/settings/Tessaly.Settings.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/Korrin.System.Async.h"
#include "system/UnhandledErrors.h"
#include "ui/Korrin.Localization.h"
#include "ui/ModalScript.h"
#include "ui/Screenshots.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"
#include "ui/grid/Korrin.DBGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSet>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace {

using MainWindowTesting::Pump;

// Closes every modal window that comes up, counting them: a dialog shown is
// something the user sees.
class TModalCloser {
public:
    TModalCloser()
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal != nullptr && modal->isVisible() && modal != FLast) {
                FLast = modal;
                ++Shown;
                modal->close();
            } else if (modal == nullptr) {
                FLast = nullptr;
            }
        });
        FTimer.start();
    }
    int Shown = 0;

private:
    QTimer FTimer;
    QPointer<QWidget> FLast;
};

// The window as the user sees it, written out line by line.
QString Sight(QWidget *AWindow, TTessalyMainViewModel *AModel)
{
    QStringList lines;
    if (AWindow == nullptr || !AWindow->isVisible()) {
        return QStringLiteral("no window");
    }
    lines << QStringLiteral("title ") + AWindow->windowTitle();
    auto *panel = AWindow->findChild<TTessalyMainViewPanel *>();
    if (QTreeWidget *tree = panel ? panel->TreeView() : nullptr) {
        lines << QStringLiteral("tree %1 wide, font %2")
                     .arg(tree->isVisible() ? tree->width() : 0)
                     .arg(tree->font().pointSizeF());
        const std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *AItem, int ADepth) {
            lines << QString(ADepth * 2, QLatin1Char(' ')) + AItem->text(0) +
                         (AItem->isExpanded() ? QStringLiteral(" +") : QString()) +
                         (AItem == tree->currentItem() ? QStringLiteral(" <") : QString()) +
                         (AItem->isSelected() ? QStringLiteral(" *") : QString());
            for (int i = 0; i < AItem->childCount(); ++i) {
                walk(AItem->child(i), ADepth + 1);
            }
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            walk(tree->topLevelItem(i), 0);
        }
    }
    for (TKorrinPageControl *pages : AWindow->findChildren<TKorrinPageControl *>()) {
        QStringList captions;
        for (int i = 0; i < pages->count(); ++i) {
            captions << pages->tabText(i);
        }
        lines
            << QStringLiteral("pages %1, in front %2").arg(captions.join(u','), QString::number(pages->currentIndex()));
    }
    for (TKorrinDBGrid *grid : AWindow->findChildren<TKorrinDBGrid *>()) {
        TDataSet *dataSet = grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
        QString data = QStringLiteral("no data");
        if (dataSet != nullptr && dataSet->Active()) {
            data = QStringLiteral("%1 rows, row %2, %3 fields, state %4")
                       .arg(dataSet->RecordCount())
                       .arg(dataSet->RecNo())
                       .arg(dataSet->Fields().Count())
                       .arg(int(dataSet->State()));
            for (int i = 0; i < dataSet->Fields().Count(); ++i) {
                data += QLatin1Char(' ') + dataSet->Fields().Field(i)->AsString();
            }
        }
        lines << QStringLiteral("grid %1 visible %2, font %3, selecting %4, %5")
                     .arg(grid->objectName())
                     .arg(grid->isVisible())
                     .arg(grid->font().pointSizeF())
                     .arg(grid->CellSelect())
                     .arg(data);
    }
    for (int i = 0; i < AModel->MetadataList()->Count(); ++i) {
        TDLSQLiteMetadata *metadata = AModel->MetadataList()->Items(i);
        TDLSQLiteDatabase *database = metadata->Database();
        if (database == nullptr || !database->Connected()) {
            lines << metadata->AliasName() + QStringLiteral(" closed");
            continue;
        }
        lines << QStringLiteral("%1: %2 changes, schema %3, transaction %4, %5 savepoints, schemas %6")
                     .arg(metadata->AliasName())
                     .arg(database->GetTotalChanges())
                     .arg(database->GetSchemaVersionSignature())
                     .arg(database->InTransaction())
                     .arg(database->SavepointCount())
                     .arg(database->GetDatabases().join(u','));
    }
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    lines << QStringLiteral("clipboard ") +
                 (clipboard ? clipboard->formats().join(u',') + clipboard->text() : QString());
    QStringList bars;
    for (TBar *bar : AWindow->findChildren<TBar *>()) {
        bars << bar->objectName() + (bar->isVisible() ? QStringLiteral(" shown") : QStringLiteral(" hidden"));
    }
    lines << QStringLiteral("bars ") + bars.join(u',');
    for (const QPointer<TBarAction> &action : BarBuilder::ActionListOf(AWindow)->Actions()) {
        if (action) {
            lines << QStringLiteral("command %1 \"%2\"").arg(action->objectName(), action->text());
        }
    }
    QWidget *focus = QApplication::focusWidget();
    lines << QStringLiteral("focus ") +
                 (focus ? QString::fromLatin1(focus->metaObject()->className()) + QLatin1Char(' ') + focus->objectName()
                        : QStringLiteral("none"));
    QStringList windows;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window != AWindow) {
            windows << QString::fromLatin1(window->metaObject()->className()) + QLatin1Char(' ') +
                           window->objectName() + QLatin1Char(' ') + window->windowTitle();
        }
    }
    lines << QStringLiteral("other windows ") + windows.join(u',');
    return lines.join(u'\n');
}

// The entries of the main menu, the toolbars and the popup menus, each once: its path and the entry.
QList<std::pair<QString, QPointer<QAction>>> Entries(QWidget *AWindow)
{
    QList<std::pair<QString, QPointer<QAction>>> entries;
    QSet<QAction *> seen;
    const std::function<void(const QString &, QList<QAction *>)> walk = [&](const QString &APath,
                                                                            QList<QAction *> AActions) {
        for (QAction *action : AActions) {
            // Separators, and the header's labels and boxes, are no commands.
            if (action->isSeparator() || qobject_cast<QWidgetAction *>(action) != nullptr || seen.contains(action)) {
                continue;
            }
            seen.insert(action);
            const QString path = APath + QStringLiteral(" > ") + action->text();
            if (QMenu *menu = action->menu()) {
                walk(path, menu->actions());
            } else {
                entries.append({path, action});
            }
        }
    };
    walk(QStringLiteral("menu"), AWindow->findChild<QMenuBar *>()->actions());
    for (TBar *bar : AWindow->findChildren<TBar *>()) {
        walk(QStringLiteral("toolbar ") + bar->objectName(), bar->actions());
    }
    auto *panel = AWindow->findChild<TTessalyMainViewPanel *>();
    for (QMenu *popup : {panel->TreePopupMenu(), panel->TextPopupMenu(), panel->MainDataPopupMenu(),
                         panel->DataPopupMenu(), panel->SQLTabPopupMenu(), panel->LogTabPopupMenu()}) {
        // A popup's entries take their states as it opens.
        Q_EMIT popup->aboutToShow();
        walk(QStringLiteral("popup ") + popup->objectName(), popup->actions());
        Q_EMIT popup->aboutToHide();
    }
    return entries;
}

class TMainWindowCommandsTest : public TMainWindowFixture {
protected:
    void SetUp() override
    {
        TMainWindowFixture::SetUp();
        FSettings.SetAutoSaveFiles(false);
        FPreviousHandler =
            UnhandledErrors::SetApplicationExceptionHandler([this](const std::exception_ptr &) { ++FErrors; });
        WebUpdate::UserInterface().OpenUrl = [this](const QUrl &AUrl) {
            FUrls.append(AUrl.toString());
            return true;
        };
        WebUpdate::UserInterface().Message = [this](const QString &AText, TMsgDlgType) { FUrls.append(AText); };
    }
    void TearDown() override
    {
        TMainWindowFixture::TearDown();
        // The start-up tests of this program choose the driver's class: none stays loaded.
        FreeSQLite3DriverList();
    }
    void RegisterServices() override
    {
        SettingsViewModels::RegisterViewModels();
        // The update check asks a closed local port instead of the maker's site.
        VersionCheck::SetUpdateSite(QStringLiteral("https://127.0.0.1:9"));
        RegisterUpdateCheckService();
        ProgramViews::Register();
    }
    void DoneServices() override
    {
        WebUpdate::ResetUserInterface();
        UnhandledErrors::SetApplicationExceptionHandler(std::move(FPreviousHandler));
        ProgramViews::Unregister();
    }

    enum class TState { NoDatabase, TreeFocused, GridFocused };

    // A fresh window in AState: no database, or a database of two tables and a
    // view opened from the File menu with a table selected and its rows in the Data tab.
    void OpenWindow(TState AState)
    {
        // Every window starts on the Data tab, the second after the Database tab: the tab a command
        // brought to the front is remembered.
        FSettings.SetValues(QStringLiteral("SelectedTab"), QStringLiteral("1"));
        TMainWindowFixture::OpenWindow(1000, 700);
        if (AState == TState::NoDatabase) {
            return;
        }
        // The same file each time, made afresh: the recent-files list stays one entry.
        const QString fileName = FFolder.FilePath(QStringLiteral("shop.db"));
        QFile::remove(fileName);
        MakeDatabase(fileName, QStringLiteral("create table orders(id integer primary key, item text);"
                                              "insert into orders(item) values ('tea'), ('cake');"
                                              "create table parts(name text);"
                                              "create view cheap as select item from orders;"));
        FDialogs.AnswerFile(fileName);
        Action("acFileOpen")->trigger();
        Pump();
        QTreeWidget *tree = Panel()->TreeView();
        QTreeWidgetItem *orders = nullptr;
        const std::function<void(QTreeWidgetItem *)> find = [&](QTreeWidgetItem *AItem) {
            if (AItem->text(0).startsWith(QStringLiteral("orders"))) {
                orders = AItem;
            }
            for (int i = 0; i < AItem->childCount() && orders == nullptr; ++i) {
                find(AItem->child(i));
            }
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            find(tree->topLevelItem(i));
        }
        ASSERT_NE(orders, nullptr) << Sight(Window(), FModel).toStdString() << "\n" << FErrors << " errors";
        tree->setFocus();
        tree->setCurrentItem(orders);
        Pump();
        TKorrinDBGrid *grid = Window()->findChild<TKorrinDBGrid *>(QStringLiteral("DataGrid"));
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [grid] {
                Pump();
                return grid->DataSource()->DataSet()->Active();
            },
            5000));
        if (AState == TState::GridFocused) {
            grid->View()->setFocus();
            grid->View()->setCurrentIndex(grid->View()->model()->index(0, 1));
        }
        Pump();
        FModel->UpdateActions();
    }
    void CloseWindow() override
    {
        // The question at the close about an open transaction is answered: roll back.
        for (int i = 0; FForm && FModel && i < FModel->MetadataList()->Count(); ++i) {
            TDLSQLiteDatabase *database = FModel->MetadataList()->Items(i)->Database();
            if (database != nullptr && database->Connected() && database->InTransaction()) {
                FDialogs.AnswerOption(1);
                break;
            }
        }
        TMainWindowFixture::CloseWindow();
    }
    // The questions asked, the dialogs shown, the errors and messages told, the links opened.
    QString Told(const TModalCloser &ACloser) const
    {
        return QStringLiteral("%1 questions, %2 dialogs, %3 errors, %4")
            .arg(FDialogs.Questions().size())
            .arg(ACloser.Shown)
            .arg(FErrors)
            .arg(FUrls.join(u','));
    }

    TApplicationExceptionHandler FPreviousHandler;
    int FErrors = 0;
    QStringList FUrls;
};

} // namespace

TEST_F(TMainWindowCommandsTest, EveryEnabledCommandChangesWhatTheUserSees)
{
    QGuiApplication::clipboard()->clear();
    const struct {
        TState State;
        const char *Name;
    } states[] = {{TState::NoDatabase, "no database"},
                  {TState::TreeFocused, "a table selected in the tree"},
                  {TState::GridFocused, "the Data tab's grid focused"}};
    QStringList dead;
    for (const auto &state : states) {
        SCOPED_TRACE(state.Name);
        OpenWindow(state.State);
        ASSERT_FALSE(HasFatalFailure());
        // Each state starts alike: the entries it offers enabled are each tried in a window of their own.
        QStringList paths;
        for (const auto &entry : Entries(Window())) {
            if (entry.second->isEnabled() && entry.second->isVisible()) {
                paths << entry.first;
            }
        }
        CloseWindow();
        for (const QString &path : paths) {
            OpenWindow(state.State);
            ASSERT_FALSE(HasFatalFailure());
            QAction *entry = nullptr;
            for (const auto &candidate : Entries(Window())) {
                if (candidate.first == path) {
                    entry = candidate.second;
                }
            }
            ASSERT_NE(entry, nullptr) << path.toStdString();
            ASSERT_TRUE(entry->isEnabled()) << path.toStdString();
            TModalCloser closer;
            const QString before = Sight(Window(), FModel) + QLatin1Char('\n') + Told(closer);
            entry->trigger();
            Pump();
            EXPECT_TRUE(QTest::qWaitFor(
                [] {
                    Pump();
                    return !VersionCheck::Running();
                },
                10000));
            Pump();
            const QString after = Sight(Window(), FModel) + QLatin1Char('\n') + Told(closer);
            if (before == after) {
                dead << QStringLiteral("%1 (%2)").arg(path, QString::fromLatin1(state.Name));
            }
            QGuiApplication::clipboard()->clear();
            CloseWindow();
        }
    }
    EXPECT_TRUE(dead.isEmpty()) << "enabled, yet nothing changed:\n" << dead.join(u'\n').toStdString();
}

namespace {

// The same window with the program's own dialogs in place of scripted answers.
class TMainWindowRealDialogsTest : public TMainWindowCommandsTest {
protected:
    void SetUp() override
    {
        // Registered first, they answer before the scripted ones.
        RegisterDialogServices();
        TMainWindowCommandsTest::SetUp();
    }
};

} // namespace

// A warning of several paragraphs came out as a box the width of its button and
// five lines high, its text cut off. It takes the size of its text.
TEST_F(TMainWindowRealDialogsTest, AWarningOfSeveralParagraphsShowsWhole)
{
    OpenWindow(TState::NoDatabase);
    TModalScript script;
    QString prompt;
    script.Then([&prompt](QWidget &ADialog) {
        auto *dialog = qobject_cast<TfrmOptionDialog *>(&ADialog);
        ASSERT_NE(dialog, nullptr);
        TKorrinLabel *label = dialog->PromptLabel();
        prompt = label->Caption();
        const QSize needed = label->TextSize(label->contentsRect().width());
        EXPECT_GE(label->contentsRect().height(), needed.height()) << "no line cut off";
        EXPECT_GE(label->visibleRegion().boundingRect().height(), label->height()) << "seen without scrolling";
        EXPECT_GE(label->contentsRect().width(), needed.width());
        const QRect screen = dialog->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(dialog->frameGeometry())) << "within the screen";
        dialog->Buttons().first()->click();
    });
    Action("acFileOpenDemo")->trigger();
    Pump();
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_TRUE(prompt.contains(QStringLiteral("\r\n\r\n"))) << prompt.toStdString();
}

// With a German language file loaded and German chosen, the menus, captions
// and OK and Cancel stayed English while one Options page title was
// translated, and Options had no Language row. The program's own texts come
// from the language files, and the language is chosen in Options.
TEST_F(TMainWindowCommandsTest, TheWindowSpeaksTheLanguageOfTheFilesAndOptionsChoosesIt)
{
    const bool ownLocalizer = Localizer() == nullptr;
    Localization::CreateLocalizer();
    ASSERT_NE(Localizer(), nullptr);
    const QString folder = FFolder.FilePath(QStringLiteral("languages"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile file(folder + QStringLiteral("/deutsch.lng"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Language=Deutsch\n"
                   "TextID=File\nText=Datei\n"
                   "TextID=Open Database\nText=Datenbank \xc3\xb6"
                   "ffnen\n"
                   "TextID=Tools\nText=Extras\n"
                   "TextID=Options\nText=Optionen\n"
                   "TextID=OK\nText=OK\n"
                   "TextID=Cancel\nText=Abbrechen\n"
                   "TextID=General\nText=Allgemein\n"
                   "TextID=Language\nText=Sprache\n"
                   "TextID=Ready\nText=Bereit\n");
    }
    Localizer()->LoadLanguages({folder});
    Localizer()->SetCurrentLanguage(QStringLiteral("Deutsch"));
    const auto restore = qScopeGuard([ownLocalizer] {
        Localizer()->SetCurrentLanguage(QStringLiteral("English"));
        if (ownLocalizer) {
            Localization::FreeLocalizer();
        }
    });
    FSettings.SetLanguage(QStringLiteral("English"));

    OpenWindow(TState::NoDatabase);
    QMenuBar *menus = Window()->findChild<QMenuBar *>();
    ASSERT_NE(menus, nullptr);
    QStringList titles;
    for (QAction *menu : menus->actions()) {
        titles << menu->text();
    }
    EXPECT_EQ(titles.value(0), QStringLiteral("Datei"));
    EXPECT_TRUE(titles.contains(QStringLiteral("Extras"))) << titles.join(u',').toStdString();
    QStringList file;
    for (QAction *entry : menus->actions().first()->menu()->actions()) {
        file << entry->text();
    }
    EXPECT_TRUE(file.contains(QStringLiteral("Datenbank \u00f6ffnen"))) << file.join(u',').toStdString();
    // A text no file names stands out, as the language files' rule has it.
    EXPECT_TRUE(file.contains(QStringLiteral("###EXIT###"))) << file.join(u',').toStdString();
    EXPECT_EQ(FModel->QueryStatus(), QStringLiteral("Bereit"));

    // Options: OK and Cancel in the language, and a Language row offering the files' languages.
    TModalScript script;
    QStringList buttons, languages;
    script.Then([&](QWidget &ADialog) {
        for (auto *button : ADialog.findChildren<TKorrinButton *>()) {
            buttons << button->Caption();
        }
        auto *combo = ADialog.findChild<QComboBox *>(QStringLiteral("cbLanguage"));
        ASSERT_NE(combo, nullptr);
        for (int i = 0; i < combo->count(); ++i) {
            languages << combo->itemText(i);
        }
        combo->setCurrentIndex(combo->findText(QStringLiteral("Deutsch")));
        QCoreApplication::processEvents();
        for (auto *button : ADialog.findChildren<TKorrinButton *>(QStringLiteral("btnOK"))) {
            button->click();
        }
    });
    Action("acToolsOptions")->trigger();
    Pump();
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_TRUE(buttons.contains(QStringLiteral("Abbrechen"))) << buttons.join(u',').toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("OK")));
    EXPECT_EQ(languages, (QStringList{QStringLiteral("Deutsch"), QStringLiteral("English")}));
    EXPECT_EQ(FSettings.Language(), QStringLiteral("Deutsch")) << "chosen for the next start";
}

// Increase Font Size changed the settings' fonts and nothing in the window:
// the grid, the tree and the header follow the application font.
TEST_F(TMainWindowCommandsTest, TheFontCommandsReachTheGridAndTheTree)
{
    OpenWindow(TState::GridFocused);
    ASSERT_FALSE(HasFatalFailure());
    auto *grid = Window()->findChild<TKorrinDBGrid *>(QStringLiteral("DataGrid"));
    QTreeWidget *tree = Window()->findChild<TTessalyMainViewPanel *>()->TreeView();
    const qreal gridBefore = grid->View()->font().pointSizeF();
    const qreal treeBefore = tree->font().pointSizeF();
    Action("acIncreaseFontSize")->trigger();
    Pump();
    EXPECT_EQ(grid->View()->font().pointSizeF(), gridBefore + 1);
    EXPECT_EQ(tree->font().pointSizeF(), treeBefore + 1);
    Action("acDecreaseFontSize")->trigger();
    Pump();
    EXPECT_EQ(grid->View()->font().pointSizeF(), gridBefore);
}

// The start paints the tab in front without building the views of the others: every tab has its caption at
// once, and a tab's view is built, bound to its view model, when the tab first comes in front.
TEST_F(TMainWindowCommandsTest, ATabsViewIsBuiltWhenItsTabFirstComesInFront)
{
    OpenWindow(TState::TreeFocused);
    ASSERT_FALSE(HasFatalFailure());
    auto *panel = Window()->findChild<TTessalyMainViewPanel *>();
    auto *tabs = Window()->findChild<TKorrinPageControl *>(QStringLiteral("PageControl"));
    ASSERT_NE(tabs, nullptr);
    QStringList waiting;
    TViewModel *ddl = nullptr;
    TViewModel *sql = nullptr;
    for (int i = 0; i < FModel->ViewModels()->Count(); ++i) {
        TViewModel *model = FModel->ViewModels()->Items(i);
        const QString name = QString::fromLatin1(model->metaObject()->className());
        ddl = name == QLatin1String("TTessalyDDLViewModel") ? model : ddl;
        sql = name == QLatin1String("TTessalySQLViewModel") ? model : sql;
        auto *sheet = qobject_cast<TKorrinTabSheet *>(model->ViewContainer());
        ASSERT_NE(sheet, nullptr) << name.toStdString();
        EXPECT_FALSE(sheet->Caption().isEmpty()) << name.toStdString();
        EXPECT_EQ(sheet->Caption(), model->Title()) << name.toStdString();
        EXPECT_EQ(sheet->PageControl()->tabText(sheet->PageControl()->indexOf(sheet)), sheet->Caption());
        const bool built = !sheet->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
        EXPECT_NE(built, panel->PageDeferred(sheet)) << name.toStdString();
        if (!built) {
            waiting << name;
        }
    }
    // The Database tab was in front as the window was built, the Data tab when it was shown.
    EXPECT_EQ(waiting.join(u' ').toStdString(), "TTessalyDDLViewModel TTessalyDesignViewModel TTessalySQLViewModel "
                                                "TTessalySchemaViewModel TTessalyLogViewModel "
                                                "TTessalyExtensionsViewModel");
    ASSERT_NE(ddl, nullptr);
    ASSERT_NE(sql, nullptr);

    // Shown from the View menu: the DDL tab's view is built and shows the table selected in the tree.
    BarBuilder::ActionListOf(Window())->FindAction(QStringLiteral("acViewDDLTab"))->trigger();
    Pump();
    auto *ddlSheet = qobject_cast<QWidget *>(ddl->ViewContainer());
    auto *ddlView = ddlSheet->findChild<TTessalyDDLView *>();
    ASSERT_NE(ddlView, nullptr);
    EXPECT_FALSE(panel->PageDeferred(ddlSheet));
    EXPECT_TRUE(ddlView->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return ddlView->Text().startsWith(QStringLiteral("CREATE TABLE orders"));
    })) << ddlView->Text().toStdString();
    const QImage shot = Screenshots::Save(*Window(), QStringLiteral("app_ddl_tab_built_when_shown"));
    // The editor paints its text: its top line holds more than one colour.
    const QPoint origin = ddlView->SynMemo()->viewport()->mapTo(Window(), QPoint(4, 4));
    const qreal ratio = shot.devicePixelRatio();
    QSet<QRgb> colours;
    for (int x = 0; x < 200; ++x) {
        colours.insert(shot.pixel(QPoint(int((origin.x() + x) * ratio), int((origin.y() + 6) * ratio))));
    }
    EXPECT_GT(colours.size(), 1);

    // The SQL tab's view follows its model both ways once built, and the window's commands reach it.
    BarBuilder::ActionListOf(Window())->FindAction(QStringLiteral("acViewSQLTab"))->trigger();
    Pump();
    auto *sqlView = qobject_cast<QWidget *>(sql->ViewContainer())->findChild<TTessalySQLView *>();
    ASSERT_NE(sqlView, nullptr);
    EXPECT_TRUE(sqlView->isVisible());
    EXPECT_EQ(FModel->ViewModels()->Selected(), sql);
    auto *sqlTab = qobject_cast<TTessalySQLViewModel *>(sql);
    sqlTab->SetSQL(QStringLiteral("select count(*) from orders"));
    EXPECT_EQ(sqlView->SynMemo()->text(), QStringLiteral("select count(*) from orders"));
    sqlView->SynMemo()->setText(QStringLiteral("select item from orders"));
    EXPECT_EQ(sqlTab->SQL(), QStringLiteral("select item from orders"));
}
