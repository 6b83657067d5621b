// SPDX-License-Identifier: GPL-3.0-or-later
// The import from an ODBC data source in the real main window, offscreen:
// the tree's popup command opens the connection editor (answered by typing a
// connection string to a SQLite file through the SQLite ODBC driver), the
// tables are chosen through the scripted dialog services and arrive in the
// current database; a long import shows the window's progress panel, whose
// Stop rolls it back.
#include "transfer/Korrin.ADO.ConnectionEditor.h"
#include "transfer/OdbcImportService.h"
#include "transfer/Tessaly.DataMigration.h"

#include "OdbcTestSources.h"

#include "TransferWindowTesting.h"

#include "browser/Korrin.OperationProgress.h"
#include "support/SQLiteTestDatabase.h"
#include "ui/MessageAnswers.h"
#include "ui/ModalScript.h"
#include "ui/Screenshots.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

using MainWindowTesting::Pump;

// A click as the window system delivers it, when the loop next runs.
void PostClick(QWidget *AWidget)
{
    const QPointF at(AWidget->width() / 2.0, AWidget->height() / 2.0);
    const QPointF global = AWidget->mapToGlobal(at);
    QCoreApplication::postEvent(
        AWidget, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        AWidget, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

class TImportFromOdbcInMainWindow : public TTransferWindowTest {
protected:
    void SetUp() override
    {
        TTransferWindowTest::SetUp();
        FStore = ServeMemoryKeyValues();
    }

    std::shared_ptr<TMemoryKeyValues> FStore;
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
    OpenWindow();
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

TEST_F(TImportFromOdbcInMainWindow, StopDuringALongImportRollsItBack)
{
    const QString driver = OdbcTestSources::DriverPath(QStringLiteral("libsqlite3odbc.so"));
    if (driver.isEmpty()) {
        GTEST_SKIP() << "the SQLite ODBC driver (libsqlite3odbc.so) is not installed";
    }
    // Far more rows than the import reads before the panel shows and its Stop is clicked.
    const QString sourceFile = FFolder.FilePath(QStringLiteral("big.db"));
    {
        TTestDatabase source(*SQLite3DriverList().SQLite3Driver(), sourceFile);
        ASSERT_EQ(source.Exec(QStringLiteral("create table big(id integer primary key, name text);"
                                             "insert into big select value, 'row ' || value from "
                                             "(with recursive c(value) as (select 1 union all select value + 1 from c "
                                             "where value < 1500000) select value from c);")),
                  QString());
    }
    OpenWindow();
    QWidget *window = Window();
    TDLSQLiteMetadata *target = Open(QStringLiteral("dst"), QStringLiteral("create table kept(a); insert into kept "
                                                                           "values('before');"));
    ASSERT_NE(target, nullptr);
    auto *mainPanel = FForm->findChild<TTessalyMainViewPanel *>();

    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        auto *editor = qobject_cast<TfrmConnEdit *>(&ADialog);
        ASSERT_NE(editor, nullptr);
        editor->FConnectionStringEdit->SetText(QStringLiteral("Driver=%1;Database=%2;").arg(driver, sourceFile));
        editor->FOKButton->click();
    });
    FDialogs.AnswerSelectFields({QStringLiteral("big")});
    // Once the panel shows: what the status bar says, the window as it is, then Stop.
    QString statusLine;
    QImage shot;
    QRect panelRect;
    QColor panelBackground;
    bool clicked = false;
    QTimer watch;
    watch.setInterval(20);
    const auto shownPanel = [&]() -> TKorrinOperationProgress * {
        for (TKorrinOperationProgress *panel : window->findChildren<TKorrinOperationProgress *>()) {
            if (panel->isVisible()) {
                return panel;
            }
        }
        return nullptr;
    };
    QObject::connect(&watch, &QTimer::timeout, [&] {
        TKorrinOperationProgress *panel = shownPanel();
        if (clicked || panel == nullptr || !panel->Active()) {
            return;
        }
        clicked = true;
        statusLine = mainPanel->ProgressText();
        shot = Screenshots::Save(*window, QStringLiteral("OdbcImportProgress"));
        panelRect = QRect(panel->mapTo(window, QPoint(0, 0)), panel->size());
        panelBackground = panel->palette().color(QPalette::Window);
        PostClick(panel->StopButton());
    });
    watch.start();
    QString message;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (qobject_cast<TMessageForm *>(QApplication::activeModalWidget())) {
            answer.stop();
            MessageAnswers::AnswerNext(Qt::Key_Return, message);
        }
    });
    answer.start();
    Trigger("acImportODBC");
    watch.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !message.isEmpty(); }, 20000));
    EXPECT_TRUE(clicked);
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_TRUE(statusLine.startsWith(QStringLiteral("Importing [big]: rows "))) << qPrintable(statusLine);
    EXPECT_TRUE(statusLine.contains(QStringLiteral(" of 1500000, "))) << qPrintable(statusLine);
    EXPECT_TRUE(message.startsWith(QStringLiteral("The import was stopped."))) << qPrintable(message);
    EXPECT_TRUE(message.contains(QStringLiteral("the destination is as it was"))) << qPrintable(message);

    // As the message says: nothing of the import, the table that was there untouched.
    QStringList rows;
    target->Database()->GetValues(QStringLiteral("select name from sqlite_master order by name"), rows);
    EXPECT_EQ(rows, QStringList({QStringLiteral("kept")}));
    EXPECT_EQ(target->Database()->QuerySingleValue(QStringLiteral("select group_concat(a) from kept")),
              QStringLiteral("before"));
    EXPECT_FALSE(target->Database()->InTransaction());
    // The panel is gone; the status bar no longer speaks of the import.
    EXPECT_EQ(shownPanel(), nullptr);
    EXPECT_FALSE(mainPanel->ProgressText().startsWith(QStringLiteral("Importing")))
        << qPrintable(mainPanel->ProgressText());

    // The panel at the window's bottom-right corner: mostly its own
    // background left of its Stop button, the button's face on the right.
    ASSERT_FALSE(shot.isNull());
    const qreal scale = shot.devicePixelRatio();
    const QRect pixels(panelRect.topLeft() * scale, panelRect.size() * scale);
    ASSERT_TRUE(shot.rect().contains(pixels));
    EXPECT_GT(pixels.right(), shot.width() * 3 / 4);
    EXPECT_GT(pixels.bottom(), shot.height() * 3 / 4);
    int background = 0;
    const int labelRight = pixels.left() + pixels.width() - int(90 * scale);
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x < labelRight; ++x) {
            background += shot.pixelColor(x, y) == panelBackground;
        }
    }
    EXPECT_GT(background, (labelRight - pixels.left()) * pixels.height() / 2);
}
