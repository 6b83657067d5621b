// SPDX-License-Identifier: GPL-3.0-or-later
// The Schema tab in the real main window: brought to the front by its tab, it
// shows the report of the database the tree selects, and of another one once
// the tree selects that.
#include "BrowserWindowTest.h"

#include "browser/Tessaly.SchemaView.h"
#include "browser/Tessaly.SchemaViewModel.h"

#include "ui/Screenshots.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.SynMemo.h"

#include <QStatusBar>
#include <QTest>

namespace {

using BrowserTests::Pump;

class TSchemaInMainWindowTest : public BrowserTests::TBrowserWindowTest {
protected:
};

TEST_F(TSchemaInMainWindowTest, ShowsTheReportOfTheSelectedDatabase)
{
    const QString first = MakeFile(QStringLiteral("shop.db"), QStringLiteral("CREATE TABLE items(id INTEGER PRIMARY "
                                                                             "KEY, name TEXT NOT NULL);"
                                                                             "CREATE VIEW names AS SELECT name FROM "
                                                                             "items;"));
    const QString second = MakeFile(QStringLiteral("depot.db"), QStringLiteral("CREATE TABLE crates(n INTEGER);"));
    OpenWindow();
    auto *tabs = FForm->findChild<TKorrinPageControl *>(QStringLiteral("PageControl"));
    ASSERT_NE(tabs, nullptr);
    int schemaTab = -1;
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == QStringLiteral("Schema")) {
            schemaTab = i;
        }
    }
    ASSERT_GE(schemaTab, 0);
    // Reachable while a design is edited before its view is built.
    EXPECT_EQ(tabs->widget(schemaTab)->property("Tag").toInt(), 1);
    FDialogs.AnswerFile(first);
    Trigger("acFileOpen");

    tabs->setCurrentIndex(schemaTab);
    Pump();
    auto *view = FForm->findChild<TTessalySchemaView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parentWidget(), tabs->widget(schemaTab));
    ASSERT_TRUE(view->isVisible());
    TDLSQLiteMetadata *shop = FModel->MetadataList()->CurrentMetadata();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return view->Text().startsWith(QStringLiteral("Database: [shop]"));
    })) << view->Text().toStdString();
    EXPECT_EQ(view->Text(), SchemaReports::SchemaReport(shop));
    EXPECT_TRUE(view->Text().contains(QStringLiteral("Table [items]")));
    EXPECT_TRUE(view->SynMemo()->isReadOnly());
    const QImage shot = Screenshots::Save(*qobject_cast<QWidget *>(FForm.data()), QStringLiteral("browser_schema_tab"));
    // The report's first line is painted: the editor's top line holds more than its ground.
    QWidget *viewport = view->SynMemo()->viewport();
    const QPoint origin = viewport->mapTo(qobject_cast<QWidget *>(FForm.data()), QPoint(0, 0));
    const qreal ratio = shot.devicePixelRatio();
    const QRgb ground =
        shot.pixel(qRound((origin.x() + viewport->width() - 4) * ratio), qRound((origin.y() + 4) * ratio));
    int inked = 0;
    for (int x = 0; x < viewport->width() / 2; ++x) {
        for (int y = 0; y < view->SynMemo()->fontMetrics().height(); ++y) {
            inked += shot.pixel(qRound((origin.x() + x) * ratio), qRound((origin.y() + y) * ratio)) != ground ? 1 : 0;
        }
    }
    EXPECT_GT(inked, 50);

    FDialogs.AnswerFile(second);
    Trigger("acFileOpen");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return view->Text().startsWith(QStringLiteral("Database: [depot]"));
    })) << view->Text().toStdString();
    EXPECT_TRUE(view->Text().contains(QStringLiteral("Table [crates]")));
}

// After a large open the status bar kept "Refreshing table schema 1358 of
// 10001, 13.58%" once the report was done: it says what is true when the work ends.
TEST_F(TSchemaInMainWindowTest, TheStatusBarSaysWhatIsTrueOnceALargeReportIsDone)
{
    QString script = QStringLiteral("BEGIN;");
    for (int i = 0; i < 3000; ++i) {
        script += QStringLiteral("CREATE TABLE t%1(id INTEGER PRIMARY KEY, name TEXT);").arg(i);
    }
    const QString file = MakeFile(QStringLiteral("large.db"), script + QStringLiteral("COMMIT;"));
    OpenWindow();
    auto *tabs = FForm->findChild<TKorrinPageControl *>(QStringLiteral("PageControl"));
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == QStringLiteral("Schema")) {
            tabs->setCurrentIndex(i);
        }
    }
    Pump();
    auto *view = FForm->findChild<TTessalySchemaView *>();
    ASSERT_NE(view, nullptr);
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return view->Text().contains(QStringLiteral("Table [t2999]"));
    })) << view->Text().left(200).toStdString();
    QStatusBar *bar = Panel()->StatusBar();
    // The report's last steps were shown while it ran; once done, none of them stays.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            Pump();
            return !bar->currentMessage().contains(QStringLiteral(" of "));
        },
        10000))
        << bar->currentMessage().toStdString();
    Screenshots::Save(*qobject_cast<QWidget *>(FForm.data()), QStringLiteral("browser_status_after_large_report"));
}

} // namespace
