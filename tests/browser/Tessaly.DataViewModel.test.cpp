// SPDX-License-Identifier: GPL-3.0-or-later
// The Data tab's model over a real database: it follows the selected object,
// reloads after schema, data and setting changes keeping the current row, and
// a reload asked for while another window is active waits for the main one.
#include "browser/Tessaly.DataViewModel.h"
#include "BrowserTesting.h"

#include "ui/grid/DBGridModel.h"
#include "ui/grid/Korrin.DBGrid.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QLineEdit>

using BrowserTests::Pump;

namespace {

class TDataViewModelTest : public BrowserTests::TBrowserTest {
protected:
    void SetUp() override
    {
        TBrowserTest::SetUp();
        FSettings.SetAutoRefreshData(true);
        FMetadata = Open(QStringLiteral("db"), QStringLiteral("create table t(id integer primary key, name text);"
                                                              "with recursive c(x) as (select 1 union all select x + 1 "
                                                              "from c where x < 20) insert into t(name) select 'n' "
                                                              "|| x from c;"
                                                              "create view v as select name from t where id > 15;"));
        ASSERT_NE(FMetadata, nullptr);
        FTab = std::make_unique<TTessalyDataViewModel>(&FScheduler);
        FTab->SetMainWindowActiveProbe([this] { return FMainActive; });
        FTab->SetSettings(&FSettings);
        FTab->SetMetadataList(FList.get());
    }
    void TearDown() override
    {
        FTab.reset();
        TBrowserTest::TearDown();
    }
    TMetadataBaseItem *Object(const char *AName) const
    {
        TMetadataBaseItem *object = nullptr;
        EXPECT_TRUE(FMetadata->FindObject(QString::fromUtf8(AName), object)) << AName;
        return object;
    }
    QString Current(const char *AField) const
    {
        TField *field = FTab->DataSet()->FindField(QString::fromUtf8(AField));
        return field != nullptr ? field->AsString() : QStringLiteral("(no field)");
    }
    // The tick's change check, then the reload it asked for.
    void Tick()
    {
        Advance(TTessalyDataViewModel::TickMs);
        Pump();
    }

    TDLSQLiteMetadata *FMetadata = nullptr;
    std::unique_ptr<TTessalyDataViewModel> FTab;
    bool FMainActive = true;
};

} // namespace

TEST_F(TDataViewModelTest, FollowsTheSelectedObjectAndKeepsTheRowAcrossReloads)
{
    TDLTable *dataSet = FTab->DataSet();
    FList->SetCurrentItem(Object("t"));
    EXPECT_EQ(FTab->CurrentObject(), Object("t"));
    Pump();
    ASSERT_TRUE(dataSet->Active());
    EXPECT_EQ(Current("name"), QStringLiteral("n1"));
    ASSERT_TRUE(dataSet->Locate(QStringLiteral("id"), Variant(12), {}));

    // Data: refreshed where it stands, the new row there.
    FMetadata->Database()->Execute(QStringLiteral("insert into t(name) values ('new')"));
    Tick();
    EXPECT_EQ(Current("id"), QStringLiteral("12"));
    EXPECT_TRUE(dataSet->Locate(QStringLiteral("name"), Variant(QStringLiteral("new")), {}));
    ASSERT_TRUE(dataSet->Locate(QStringLiteral("id"), Variant(12), {}));

    // Schema: the refresh replaces the object; the tab finds it by name and rebuilds its fields.
    FMetadata->Database()->Execute(QStringLiteral("alter table t add column extra"));
    FMetadata->Refresh();
    EXPECT_EQ(FTab->CurrentObject(), Object("t"));
    Tick();
    EXPECT_NE(dataSet->FindField(QStringLiteral("extra")), nullptr);
    EXPECT_EQ(Current("id"), QStringLiteral("12"));

    // A setting: the record-number column joins without a schema change.
    const int fields = dataSet->FieldCount();
    FSettings.SetShowRecordNumbers(true);
    Pump();
    EXPECT_EQ(dataSet->FieldCount(), fields + 1);
    EXPECT_EQ(Current("id"), QStringLiteral("12"));

    // Another object.
    FList->SetCurrentItem(Object("v"));
    Pump();
    EXPECT_EQ(dataSet->TableName(), QStringLiteral("[v]"));
    EXPECT_EQ(Current("name"), QStringLiteral("n16"));
}

TEST_F(TDataViewModelTest, AReloadAskedForWhileAnotherWindowIsActiveRunsLater)
{
    TDLTable *dataSet = FTab->DataSet();
    FList->SetCurrentItem(Object("t"));
    Pump();
    ASSERT_TRUE(dataSet->Active());
    FMainActive = false;
    FMetadata->Database()->Execute(QStringLiteral("insert into t(name) values ('meanwhile')"));
    FTab->SetShowImages(!FTab->ShowImages());
    Tick();
    EXPECT_TRUE(FTab->RefreshPending());
    EXPECT_FALSE(dataSet->Locate(QStringLiteral("name"), Variant(QStringLiteral("meanwhile")), {}));
    FMainActive = true;
    Tick();
    EXPECT_FALSE(FTab->RefreshPending());
    EXPECT_TRUE(dataSet->Locate(QStringLiteral("name"), Variant(QStringLiteral("meanwhile")), {}));
}

TEST_F(TDataViewModelTest, ASavedLayoutNamingADroppedColumnOpensWithAllColumns)
{
    FSettings.ColumnsCache()->SetColumns(QStringLiteral("db"), QStringLiteral("[t]"),
                                         {QStringLiteral("gone"), QStringLiteral("name")});
    FList->SetCurrentItem(Object("t"));
    Pump();
    ASSERT_TRUE(FTab->DataSet()->Active());
    EXPECT_NE(FTab->DataSet()->FindField(QStringLiteral("id")), nullptr);
    EXPECT_NE(FTab->DataSet()->FindField(QStringLiteral("name")), nullptr);
}

// The reload found the current row by its number: rows deleted or added before
// it left another row current.
TEST_F(TDataViewModelTest, AReloadFindsTheCurrentRowAgainAfterTheRowsBeforeItMoved)
{
    TDLTable *dataSet = FTab->DataSet();
    FList->SetCurrentItem(Object("t"));
    Pump();
    ASSERT_TRUE(dataSet->Active());
    ASSERT_TRUE(dataSet->Locate(QStringLiteral("id"), Variant(12), {}));
    ASSERT_EQ(dataSet->RecNo(), 12);

    FMetadata->Database()->Execute(
        QStringLiteral("delete from t where id < 9; insert into t(id, name) values (0, 'first'), (-1, 'before')"));
    Tick();
    EXPECT_EQ(Current("id"), QStringLiteral("12"));
    EXPECT_EQ(Current("name"), QStringLiteral("n12"));
    EXPECT_EQ(dataSet->RecNo(), 6);

    // And after rows before it came in numbers.
    FMetadata->Database()->Execute(QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c "
                                                  "where x < 500) insert into t(id, name) select -1 - x, 'm' || x "
                                                  "from c"));
    Tick();
    EXPECT_EQ(Current("id"), QStringLiteral("12"));
    EXPECT_EQ(dataSet->RecNo(), 506);

    // A schema change opens the table anew: the row is found by its key, not by its old number.
    FMetadata->Database()->Execute(QStringLiteral("delete from t where id < 0; alter table t add column extra"));
    FMetadata->Refresh();
    Tick();
    ASSERT_NE(dataSet->FindField(QStringLiteral("extra")), nullptr);
    EXPECT_EQ(Current("id"), QStringLiteral("12"));
    EXPECT_EQ(dataSet->RecNo(), 5);
}

// While the user types in a cell the tab does not reload under the editor; the
// change is taken once the editor has gone.
TEST_F(TDataViewModelTest, TheTabWaitsWhileACellEditorHasTheFocus)
{
    TDLTable *dataSet = FTab->DataSet();
    FList->SetCurrentItem(Object("t"));
    Pump();
    ASSERT_TRUE(dataSet->Active());
    TDataSource source;
    source.SetDataSet(dataSet);
    TKorrinDBGrid grid;
    grid.SetDataSource(&source);
    grid.resize(600, 300);
    grid.show();
    grid.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    grid.View()->setFocus();
    grid.View()->setCurrentIndex(grid.Model()->index(2, 1));
    grid.View()->edit(grid.View()->currentIndex());
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(dataSet->State(), TDataSetState::dsBrowse) << "an editor opened, nothing typed yet";

    FMetadata->Database()->Execute(QStringLiteral("insert into t(name) values ('meanwhile')"));
    Tick();
    Tick();
    EXPECT_FALSE(FTab->RefreshPending());
    EXPECT_EQ(QApplication::focusWidget(), editor) << "the editor stays where it was";
    EXPECT_EQ(dataSet->RecordCount(), 20) << "no reload under the editor";

    grid.View()->setFocus();
    ASSERT_NE(QApplication::focusWidget(), editor);
    Tick();
    Tick();
    EXPECT_EQ(dataSet->RecordCount(), 21);
    source.SetDataSet(nullptr);
}
