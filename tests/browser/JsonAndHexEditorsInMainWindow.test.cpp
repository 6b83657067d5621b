// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON and hex editors in the real main window, offscreen: a JSON text
// cell, a JSONB cell and a BLOB cell of the Data tab's grid open in their
// editors from the Edit commands, are edited there as a user would, and the
// table then holds exactly what was typed; a BLOB that is not JSON is told so.
#include "editing/Tessaly.BlobView.h"
#include "editing/Tessaly.CellEditors.h"
#include "editing/Tessaly.JsonView.h"
#include "BrowserWindowTest.h"

#include "dataset/Fields.h"
#include "support/QtPrinters.h"
#include "ui/InputEvents.h"
#include "ui/ModalScript.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/grid/Korrin.DBGrid.h"

#include <QTest>

using BrowserTests::Pump;

namespace {

class TJsonAndHexEditorsWindowTest : public BrowserTests::TBrowserWindowTest {
protected:
    void SetUp() override
    {
        TBrowserWindowTest::SetUp();
        CellEditors::RegisterServices();
    }
};

} // namespace

TEST_F(TJsonAndHexEditorsWindowTest, JsonAndByteCellsOpenInTheirEditorsFromTheGrid)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("docs.db"));
    MakeDatabase(fileName, QStringLiteral("create table docs(id integer primary key, doc text, data blob);"
                                          "insert into docs values (1, '{\"a\":1}', jsonb('[1]')), "
                                          "(2, null, x'DEADBEEF')"));
    OpenWindow();
    ShowTableData(fileName, {"docs", "Tables", "docs"});
    ASSERT_FALSE(HasFatalFailure());
    TTessalyDataViewModel *tab = DataTab();
    TKorrinDBGrid *grid = DataGrid();
    ASSERT_NE(grid, nullptr);
    TModalScript script;

    // JSON text: formatted, then a member typed before the closing brace.
    FocusCell(*grid, 0, QStringLiteral("doc"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action("acJsonEditor")->isEnabled(); }, 5000));
    script.Then([](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmJsonView *>(&ADialog);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("JSON Editor: doc"));
        form->Button(QStringLiteral("btnFormat"))->click();
        form->Memo()->setCursorPosition(1, 8);
        InputEvents::KeyClicks(form->Memo(), QStringLiteral(",\"b\":true"));
        form->Button(QStringLiteral("btnOK"))->click();
    });
    Trigger("acJsonEditor");
    EXPECT_EQ(script.StepsLeft(), 0);
    tab->DataSet()->Post();

    // JSONB: re-encoded by the library.
    FocusCell(*grid, 0, QStringLiteral("data"));
    script.Then([](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmJsonView *>(&ADialog);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->StatusBar()->PanelText(3), QStringLiteral("Stored as JSONB"));
        form->Memo()->SetText(QStringLiteral("[1, 2]"));
        form->Button(QStringLiteral("btnOK"))->click();
    });
    Trigger("acJsonEditor");
    EXPECT_EQ(script.StepsLeft(), 0);
    tab->DataSet()->Post();

    // A BLOB that is not JSON: the JSON editor says so; the hex editor takes it.
    FocusCell(*grid, 1, QStringLiteral("data"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action("acHexEditor")->isEnabled(); }, 5000));
    QString told;
    script.Then([&told](QWidget &ADialog) {
        if (auto *label = ADialog.findChild<TKorrinLabel *>(QStringLiteral("Message"))) {
            told = label->Caption();
        }
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&ADialog, &key);
    });
    Trigger("acJsonEditor");
    EXPECT_TRUE(told.startsWith(QLatin1String("This BLOB is not JSON"))) << told.toStdString();
    script.Then([](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmBlobView *>(&ADialog);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Hex Editor: data"));
        InputEvents::KeyClick(form->HexEditor(), Qt::Key_End, Qt::ControlModifier);
        InputEvents::KeyClicks(form->HexEditor(), QStringLiteral("0102"));
        InputEvents::KeyClick(form->HexEditor(), Qt::Key_Home, Qt::ControlModifier);
        InputEvents::KeyClick(form->HexEditor(), Qt::Key_Delete);
        form->Button(QStringLiteral("btnOK"))->click();
    });
    Trigger("acHexEditor");
    EXPECT_EQ(script.StepsLeft(), 0);
    tab->DataSet()->Post();

    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select doc from docs where id = 1")),
              QStringLiteral("{\n  \"a\": 1,\"b\":true\n}"));
    EXPECT_EQ(
        database->QuerySingleValue(QStringLiteral("select typeof(data) || ':' || json(data) from docs where id = 1")),
        QStringLiteral("blob:[1,2]"));
    EXPECT_EQ(
        database->QuerySingleValue(QStringLiteral("select typeof(data) || ':' || hex(data) from docs where id = 2")),
        QStringLiteral("blob:ADBEEF0102"));
}
