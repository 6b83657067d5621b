// SPDX-License-Identifier: GPL-3.0-or-later
// BLOB cells in the Data tab of the real main window, worked with keys and
// clicks: a tiny BLOB that happens to pass as the JSONB of a scalar reads as a
// BLOB in the grid and in the rows copied as text, never as null, true or
// false.
#include "UserWindowTest.h"

#include "browser/Tessaly.DBGrid.h"
#include "ui/Screenshots.h"
#include "ui/grid/DBGridModel.h"

#include <QClipboard>
#include <QMimeData>

namespace {

using namespace BrowserTests;

class TBlobCellsInMainWindowTest : public TUserWindowTest {};

} // namespace

// The Data tab drew x'00', x'01' and x'02' as null, true and false (read as
// JSONB) and the copied rows wrote x'00' as null: a NULL to whoever read them.
TEST_F(TBlobCellsInMainWindowTest, TinyBlobsReadAsBlobsInTheGridAndInCopiedRows)
{
    FSettings.SetShowJsonbAsText(true);
    FSettings.SetFormatJsonbText(false);
    const QString file =
        MakeFile(QStringLiteral("tiny.db"), QStringLiteral("create table t(id integer primary key, data blob);"
                                                           "insert into t values (1, x'00'), (2, x'01'), (3, x'02'),"
                                                           " (4, x'ff'), (5, null), (6, jsonb('[1,2]'))"));
    OpenWindow(900, 640);
    ShowTableData(file, {"tiny", "Tables", "t"});
    ASSERT_FALSE(HasFatalFailure());
    TKorrinDBGrid *grid = DataGrid();
    ASSERT_NE(grid, nullptr);
    const int data = ColumnOf(*grid, QStringLiteral("data"));
    ASSERT_GE(data, 0);
    ClickCell(*grid, 0, QStringLiteral("data"));
    const QString plainBlob = grid->CellText(3, data);
    const QString null = grid->CellText(4, data);
    EXPECT_NE(plainBlob, null);
    for (int row = 0; row < 3; ++row) {
        const QString shown = grid->CellText(row, data);
        EXPECT_EQ(shown, plainBlob) << "row " << row << " shows " << shown.toStdString();
    }
    EXPECT_EQ(grid->CellText(5, data), QStringLiteral("[1,2]")) << "JSONB of an array still reads as JSON";
    Screenshots::Save(*grid, QStringLiteral("data-tab-tiny-blobs"));

    // The first four rows, selected with the keyboard and copied as text.
    QGuiApplication::clipboard()->clear();
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_Down, Qt::ShiftModifier);
    Key(Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QGuiApplication::clipboard()->text().split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 5) << QGuiApplication::clipboard()->text().toStdString();
    // The data column is the last.
    const QString plainValue = lines[4].section(u'\t', -1);
    EXPECT_FALSE(plainValue.isEmpty());
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(lines[row].section(u'\t', -1), plainValue) << lines[row].toStdString();
    }
}
