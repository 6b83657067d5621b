// SPDX-License-Identifier: GPL-3.0-or-later
// Copying a table from one open database into another through the real main
// window, offscreen, with every library of the program registered and the
// program's own dialogs: the table clicked in the schema tree and copied with
// its popup menu, the other database's popup menu pasting into it, the
// question answered by a key press, and the destination shown and refreshed
// from the Database menu afterwards.
#include "app/ProgramViews.h"

#include "shell/MainWindowFixture.h"
#include "shell/settings/Tessaly.Settings.ViewModel.h"
#include "shell/window/Tessaly.MainView.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/UnhandledErrors.h"
#include "ui/Screenshots.h"
#include "ui/controls/Korrin.ClipObjects.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/forms/Korrin.MessageDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

using MainWindowTesting::Pump;

class TPasteObjectsInMainWindow : public TMainWindowFixture {
protected:
    void SetUp() override
    {
        // Registered first, the program's own dialogs answer before the scripted ones.
        RegisterDialogServices();
        TMainWindowFixture::SetUp();
        FSettings.SetGroupObjectsByType(true);
        FPreviousHandler =
            UnhandledErrors::SetApplicationExceptionHandler([this](const std::exception_ptr &) { ++FErrors; });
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
        ProgramViews::Register();
    }
    void DoneServices() override
    {
        UnhandledErrors::SetApplicationExceptionHandler(std::move(FPreviousHandler));
        ProgramViews::Unregister();
    }

    // A database made by AScript in the test's folder, opened in the window under AAlias.
    TDLSQLiteMetadata *Open(const QString &AAlias, const QString &AScript)
    {
        const QString fileName = FFolder.FilePath(AAlias + QStringLiteral(".db"));
        MakeDatabase(fileName, AScript);
        return FModel->OpenDatabaseFile(fileName, AAlias, {}, false);
    }
    // Lets the scheduled action updates run, as the window's idle time would.
    void Settle()
    {
        for (int step = 0; step < 10; ++step) {
            FClock->Advance(50);
            FScheduler.WaitIdle();
            Pump();
        }
    }
    QTreeWidget *Tree() const { return Panel()->TreeView(); }
    // The node reached through the texts of APath from the top (counts left out).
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
    // The tree's texts, one line a node, indented by depth: what a failure shows.
    QString TreeText() const
    {
        QString text;
        const std::function<void(QTreeWidgetItem *, int)> add = [&](QTreeWidgetItem *AItem, int ADepth) {
            text += QString(2 * ADepth, u' ') + AItem->text(0) + u'\n';
            for (int i = 0; i < AItem->childCount(); ++i) {
                add(AItem->child(i), ADepth + 1);
            }
        };
        for (int i = 0; i < Tree()->topLevelItemCount(); ++i) {
            add(Tree()->topLevelItem(i), 0);
        }
        return text;
    }
    // A click on the tree node at APath, where the user's mouse would land on the window.
    void ClickNode(const QStringList &APath)
    {
        QTreeWidgetItem *node = Node(APath);
        ASSERT_NE(node, nullptr) << APath.join(u'/').toStdString() << "\n" << TreeText().toStdString();
        Tree()->scrollToItem(node);
        const QPoint point = Tree()->viewport()->mapTo(Window(), Tree()->visualItemRect(node).center());
        QTest::mouseClick(Window()->windowHandle(), Qt::LeftButton, {}, point);
        Settle();
        ASSERT_EQ(Tree()->currentItem(), node);
    }
    // A right click on the tree node at APath, then a click on AItem of the popup menu that comes up.
    void ChooseFromPopup(const QStringList &APath, const QString &AItem)
    {
        QTreeWidgetItem *node = Node(APath);
        ASSERT_NE(node, nullptr) << APath.join(u'/').toStdString() << "\n" << TreeText().toStdString();
        Tree()->scrollToItem(node);
        const QPoint point = Tree()->viewport()->mapTo(Window(), Tree()->visualItemRect(node).center());
        QTest::mouseClick(Window()->windowHandle(), Qt::RightButton, {}, point);
        QMenu *menu = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&menu] {
                menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                return menu != nullptr && menu->isVisible() && menu->windowHandle() != nullptr;
            },
            5000));
        ASSERT_EQ(Tree()->currentItem(), node);
        // The commands follow the new selection once the window's idle time has come.
        Settle();
        ASSERT_TRUE(menu->isVisible());
        ClickMenuItem(*menu, AItem);
    }
    void ClickMenuItem(QMenu &AMenu, const QString &AItem)
    {
        QAction *item = nullptr;
        for (QAction *action : AMenu.actions()) {
            if (action->isVisible() && action->text().remove(u'&') == AItem) {
                item = action;
            }
        }
        ASSERT_NE(item, nullptr) << AItem.toStdString();
        ASSERT_TRUE(item->isEnabled()) << AItem.toStdString();
        QTest::mouseClick(AMenu.windowHandle(), Qt::LeftButton, {}, AMenu.actionGeometry(item).center());
        Settle();
    }
    // Clicks the menu bar's AMenu, then its item AItem in the menu that drops down.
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
        ClickMenuItem(*menu, AItem);
    }
    // Runs AAction and answers each dialog it brings up with Return pressed in
    // that dialog's window; their texts land in ATexts.
    static void AnswerDialogs(const std::function<void()> &AAction, QStringList &ATexts)
    {
        QPointer<QWidget> answered;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible() || modal == answered || modal->windowHandle() == nullptr) {
                return;
            }
            answered = modal;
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
    static QStringList Values(TDLSQLiteDatabase *ADatabase, const QString &ASQL)
    {
        QStringList values;
        ADatabase->QueryValueList(ASQL, values);
        return values;
    }

    int FErrors = 0;
    TApplicationExceptionHandler FPreviousHandler;
};

} // namespace

TEST_F(TPasteObjectsInMainWindow, APastedTableShowsInTheOtherDatabaseWhichRefreshesAfterwards)
{
    // Regression: the copy attached its source to the destination behind its
    // connection's back; the destination's tree then kept its old tables,
    // "Detach Database" offered the source, and every refresh failed on a
    // schema the connection no longer had.
    QGuiApplication::clipboard()->clear();
    OpenWindow(1100, 700);
    TDLSQLiteMetadata *source =
        Open(QStringLiteral("p_a"), QStringLiteral("create table pt(id integer primary key, v);"
                                                   "insert into pt values (1, 'one'), (2, x'00ff');"));
    TDLSQLiteMetadata *target = Open(QStringLiteral("p_b"), QStringLiteral("create table kept(a);"));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    TDLSQLiteDatabase *database = target->Database();
    Settle();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Node({"p_b", "Tables", "kept"}) != nullptr;
        },
        20000))
        << TreeText().toStdString();

    ChooseFromPopup({"p_a", "Tables", "pt"}, QStringLiteral("Copy"));
    const std::unique_ptr<TClipObjects> copied = TClipObjects::FromClipboard();
    ASSERT_NE(copied, nullptr) << "nothing copied";
    EXPECT_EQ(copied->DatabaseAlias(), QStringLiteral("p_a"));
    EXPECT_EQ(copied->Items(), QStringList({QStringLiteral("pt")}));
    EXPECT_EQ(Values(database, QStringLiteral("select count(*) from sqlite_master where name = 'pt'")),
              QStringList({QStringLiteral("0")}));

    QStringList texts;
    AnswerDialogs([&] { ChooseFromPopup({"p_b"}, QStringLiteral("Paste")); }, texts);
    EXPECT_EQ(texts, QStringList({QStringLiteral("Copy selected objects from [p_a] to [p_b]?")}));
    EXPECT_EQ(Values(database, QStringLiteral("select id || ':' || quote(v) from pt order by id")),
              QStringList({QStringLiteral("1:'one'"), QStringLiteral("2:X'00FF'")}));
    EXPECT_EQ(Values(database, QStringLiteral("select count(*) from kept")), QStringList({QStringLiteral("0")}));
    // The connection lists only its own schemas again, and offers nothing to detach.
    EXPECT_FALSE(database->GetDatabases().join(u'\n').contains(QLatin1String("tessaly_transfer_source")))
        << database->GetDatabases().join(u'\n').toStdString();
    EXPECT_EQ(Values(database, QStringLiteral("select name from pragma_database_list order by seq")),
              QStringList({QStringLiteral("main")}));
    Settle();
    EXPECT_FALSE(Action("acFileDetach")->isEnabled());
    // The tree shows what the destination now holds.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return Node({"p_b", "Tables", "pt"}) != nullptr;
        },
        20000))
        << TreeText().toStdString();
    EXPECT_NE(Node({"p_b", "Tables", "kept"}), nullptr);

    // A table made behind the model's back shows after Database ▸ Refresh.
    database->Execute(QStringLiteral("create table later(x)"));
    ClickNode({"p_b"});
    texts.clear();
    AnswerDialogs([&] { ClickMenu(QStringLiteral("Database"), QStringLiteral("Refresh")); }, texts);
    EXPECT_EQ(texts, QStringList()) << "a message was shown";
    EXPECT_EQ(FErrors, 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return Node({"p_b", "Tables", "later"}) != nullptr;
        },
        20000))
        << TreeText().toStdString();
    EXPECT_NE(Node({"p_b", "Tables", "pt"}), nullptr);
    EXPECT_EQ(Values(database, QStringLiteral("select count(*) from pt")), QStringList({QStringLiteral("2")}));

    // The pasted table's row is drawn: its text inks the tree beside the background.
    Node({"p_b", "Tables"})->setExpanded(true);
    Pump();
    Screenshots::Save(*Window(), QStringLiteral("PasteObjectsInMainWindow"));
    const QImage tree = Tree()->grab().toImage();
    const QRect row = Tree()->visualItemRect(Node({"p_b", "Tables", "pt"}));
    const QPoint offset = Tree()->viewport()->mapTo(Tree(), QPoint(0, 0));
    const qreal ratio = tree.devicePixelRatio();
    const QColor ground = tree.pixelColor((offset + QPoint(Tree()->viewport()->width() - 4, row.center().y())) * ratio);
    int inked = 0;
    for (int x = row.left(); x < row.left() + 120 && x < Tree()->viewport()->width(); ++x) {
        inked += tree.pixelColor((offset + QPoint(x, row.center().y())) * ratio) != ground ? 1 : 0;
    }
    EXPECT_GT(inked, 5);
}
