// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/tools/Tessaly.ViewTools.h"

#include "ui/actions/Korrin.UI.DX.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"
#include "ui/grid/Korrin.DBGrid.DX.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Services.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

TEST(ViewTools, ShortenFileNameKeepsTheFileNameAndAsManyFoldersAsFit)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    // Limits are sums of the widths of the pieces expected to remain, measured with the font given
    // to the helper, so they hold whatever font the system substitutes. In the first case the room
    // is exactly "C:/", ".../", "2024/" and "shop.db", so "Projects/" no longer fits.
    const auto width = [&metrics](const char *AText) { return metrics.horizontalAdvance(QString::fromLatin1(AText)); };
    const struct {
        const char *Path;
        int MaxWidth;
        const char *Expected;
    } cases[] = {
        // The drive stays, then as many folders from the end as fit.
        {"C:/Data/Projects/2024/shop.db", width("shop.db") + width(".../") + width("C:/") + width("2024/"),
         "C:/.../2024/shop.db"},
        {"/Data/Projects/2024/shop.db", width("shop.db") + width(".../") + width("2024/") + width("Projects/"),
         ".../Projects/2024/shop.db"},
        // A path from the root has no drive: a bare ellipsis when no folder fits.
        {"/home/ann/shop.db", width("shop.db") + width(".../") + 1, ".../shop.db"},
        {"C:/Data/shop.db", width("shop.db") + width(".../") + width("C:/"), ".../shop.db"},
        // The file name alone is too wide: only the file name.
        {"/home/ann/a-very-long-database-name.db", width("a-very-long-database-name.db"),
         "a-very-long-database-name.db"},
        // No separator at all: the name itself, however wide.
        {"a-very-long-database-name.db", 10, "a-very-long-database-name.db"},
        // What fits is left alone.
        {"/home/ann/shop.db", width("/home/ann/shop.db"), "/home/ann/shop.db"},
        {"", 0, ""},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Path);
        const QString shortened = ViewTools::ShortenFileName(QString::fromLatin1(item.Path), item.MaxWidth, font);
        EXPECT_EQ(shortened, QString::fromLatin1(item.Expected));
    }
}

TEST(ViewTools, SetMarginsRefusesNegativeValues)
{
    QWidget control;
    ViewTools::SetMargins(&control, 1, 2, 3, 4);
    EXPECT_EQ(UxGuide::ControlMargins(&control), QMargins(1, 2, 3, 4));
    // The refused call passes 0 for the first margin, which was 1: if values were applied before
    // the check, the next line would see the change.
    EXPECT_THROW(ViewTools::SetMargins(&control, 0, -1, 0, 0), ERangeError);
    EXPECT_EQ(UxGuide::ControlMargins(&control), QMargins(1, 2, 3, 4));
}

TEST(ViewTools, FindBarManagerLooksInTheViewsWindowThenTheMainWindow)
{
    RegisterUxGuideService();
    TViewForm main;
    TViewForm other;
    GetUxGuide()->SetMainForm(&main);
    // The main form's manager is made first, so the nullptr expected below for a view in the other
    // window shows that a window without bars does not fall back to the main one.
    TBarManager *mainBars = BarBuilder::BarManagerOf(&main);
    auto *view = new QWidget(&other);
    auto *inner = new QWidget(view);
    // Has no form above it, so the search can only end at the main form.
    QWidget loose;
    EXPECT_EQ(ViewTools::FindBarManager(inner), nullptr); // its window has none
    TBarManager *otherBars = BarBuilder::BarManagerOf(&other);
    EXPECT_EQ(ViewTools::FindBarManager(inner), otherBars);
    EXPECT_EQ(ViewTools::FindBarManager(&other), otherBars);
    EXPECT_EQ(ViewTools::FindBarManager(&loose), mainBars);
    EXPECT_EQ(ViewTools::FindBarManager(nullptr), mainBars);
    // The main form is a local of this test, so the service must let go of it before it is
    // destroyed; the same step shows that the lookup copes with no main form.
    GetUxGuide()->SetMainForm(nullptr);
    EXPECT_EQ(ViewTools::FindBarManager(nullptr), nullptr);
    DoneUxGuideService();
    ClearServiceFactories();
}

// A table of 2,000 rows with an integer key on a connection.
class TResultStatusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(SQLiteLibraryCases().front().Path)));
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("rows.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        // Row 2000 gets the name N2000 and grp 2. The names are padded to four digits, so their
        // text order equals the order of the keys.
        FDatabase.Execute(QStringLiteral("create table t(id integer primary key, name text, grp integer);"
                                         "with recursive n(i) as (select 1 union all select i + 1 from n where i < "
                                         "2000) insert into t select i, printf('N%04d', i), i % 3 from n"));
    }
    // Returns a closed dataset, so a test can attach it to a source before opening it. The fixture
    // owns it through a pointer, so the reference stays valid when later calls grow the list.
    TDLSQLDataSet &DataSet(const QString &ASQL, bool AKeyset)
    {
        FDataSets.push_back(std::make_unique<TDLSQLDataSet>());
        TDLSQLDataSet &dataSet = *FDataSets.back();
        dataSet.SetDatabase(&FDatabase);
        dataSet.SetKeysetPaging(AKeyset);
        dataSet.SetBackgroundRecordCounting(false);
        dataSet.SetSQLStr(ASQL);
        return dataSet;
    }

    // Declaration order matters: members are destroyed in reverse, so the datasets go before their
    // database and the database before the folder holding its file.
    TempFolder FFolder;
    TDLSQLiteDatabase FDatabase;
    std::vector<std::unique_ptr<TDLSQLDataSet>> FDataSets;
};

TEST_F(TResultStatusTest, LabelTellsEditabilityAndScrollingWithTheirReasons)
{
    const QString editable =
        QStringLiteral("The rows in this result can be changed, and the changes are written back to the table.");
    const QString fast =
        QStringLiteral("This result has an ordering key, so dragging the scrollbar seeks straight to a row.");
    // Only the beginning of the sentence, hence the search with contains below.
    const QString slow = QStringLiteral("This result has no ordering key the grid can seek on");

    QLabel label;
    TDLSQLDataSet &table = DataSet(QStringLiteral("select * from t"), true);
    table.Open();
    ASSERT_TRUE(table.CanModify()) << table.CannotModifyReason().toStdString();
    ASSERT_EQ(table.ScrollStrategy(), TDLScrollStrategy::ssKeyset);
    ViewTools::UpdateResultStatusLabel(&label, &table);
    EXPECT_EQ(label.text(), QStringLiteral("editable · fast scrolling"));
    const QString tableHint = GetControlHint(&label);
    EXPECT_TRUE(tableHint.startsWith(editable + QStringLiteral("\n\n") + fast)) << tableHint.toStdString();
    EXPECT_TRUE(tableHint.endsWith(table.ScrollStrategyDescription())) << tableHint.toStdString();

    TDLSQLDataSet &grouped = DataSet(QStringLiteral("select grp, count(*) as n from t group by grp"), false);
    grouped.Open();
    ASSERT_FALSE(grouped.CanModify());
    ASSERT_EQ(grouped.ScrollStrategy(), TDLScrollStrategy::ssSequential);
    ViewTools::UpdateResultStatusLabel(&label, &grouped);
    EXPECT_EQ(label.text(), QStringLiteral("read-only · sequential scrolling"));
    const QString groupedHint = GetControlHint(&label);
    EXPECT_FALSE(groupedHint.contains(editable));
    EXPECT_TRUE(groupedHint.contains(slow)) << groupedHint.toStdString();
    // A read-only dataset may give no reason; the hint's opening is checked only when there is
    // one.
    if (!grouped.CannotModifyReason().isEmpty()) {
        EXPECT_TRUE(groupedHint.startsWith(grouped.CannotModifyReason() + QStringLiteral("\n\n")))
            << groupedHint.toStdString();
    }

    // The label still shows the grouped result here, so the empty text and hint prove that a
    // closed dataset clears both.
    grouped.Close();
    ViewTools::UpdateResultStatusLabel(&label, &grouped);
    EXPECT_EQ(label.text(), QString());
    EXPECT_EQ(GetControlHint(&label), QString());
    ViewTools::UpdateResultStatusLabel(&label, nullptr);
    EXPECT_EQ(label.text(), QString());
    ViewTools::UpdateResultStatusLabel(nullptr, &table); // nothing to update
}

TEST_F(TResultStatusTest, GridOrderReachesTheSQLDataSetAndClearsTheSelection)
{
    TDLSQLDataSet &table = DataSet(QStringLiteral("select * from t"), true);
    // The grid is declared after its source and so destroyed before it, while the dataset belongs
    // to the fixture and outlives both.
    TDataSource source;
    source.SetDataSet(&table);
    TKorrinDBGridDX grid;
    grid.SetDataSource(&source);
    grid.resize(400, 300);
    table.Open();
    // Lets events queued by opening the dataset run before the grid is sorted and a row selected.
    QCoreApplication::processEvents();
    grid.SortByField(QStringLiteral("name"), true, false);
    grid.View()->selectRow(1);
    ASSERT_EQ(grid.GetSelectedCount(), 1);
    ViewTools::ApplyGridOrderToDataSet(&grid);
    EXPECT_EQ(table.OrderClause(), grid.OrderClause());
    EXPECT_TRUE(table.OrderClause().endsWith(QStringLiteral("DESC")));
    // Reads the dataset's current record, not the grid: N2000 is the highest name, so the
    // descending order took effect in the query and the cursor stands on its first row.
    EXPECT_EQ(table.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("N2000"));
    EXPECT_EQ(grid.GetSelectedCount(), 0);
    ViewTools::ApplyGridOrderToDataSet(nullptr);
}

} // namespace
