// SPDX-License-Identifier: GPL-3.0-or-later
// The Data tab's grid and the foreign-key picker over real files: which editor
// a cell's edit button opens by the column's kind, which cells offer one, the
// foreign keys found in the child's own schema, and the picker opening at the
// current value of a parent in an attached schema whose name main also uses.
#include "browser/Tessaly.DBGrid.h"
#include "BrowserTesting.h"

#include "browser/Tessaly.TableValueSelector.h"
#include "dataset/Fields.h"
#include "sqlite/Korrin.SQLite3.Query.h"
#include "sqlite/Korrin.SQLite3.Table.h"
#include "ui/ModalScript.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/Screenshots.h"
#include "ui/grid/DBGridDelegates.h"
#include "ui/grid/DBGridModel.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QTableView>

using BrowserTests::Pump;
using TKind = TSQLiteDBGrid::TCellEditKind;

namespace {

// Builds a real PNG in memory, so the picture column is filled with bytes that decode as an image
// and the test needs no image file. A 4 by 4 red square is enough, since only the kind of the
// content matters.
QByteArray PngBytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    // The buffer writes straight into bytes through the pointer, so bytes has to be declared first
    // and outlive it. It must be open for writing before save, which puts the encoded data there.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Shared ground for the grid and picker tests: one database, query, data source and grid, wired
// together by ShowQuery. A test calls OpenDatabase first, because ShowQuery opens its SQL on that
// connection at once.
class TSQLiteDBGridTest : public BrowserTests::TBrowserTest {
protected:
    void SetUp() override
    {
        // The base fixture comes up first and goes down last; the service registered here lives
        // strictly between the two.
        TBrowserTest::SetUp();
        RegisterUxGuideService();
    }
    void TearDown() override
    {
        // Unhooks the grid while the query and source are still alive, so nothing it shows depends
        // on them during the rest of the teardown.
        FGrid.SetDataSource(nullptr);
        DoneUxGuideService();
        TBrowserTest::TearDown();
    }
    // Runs the script into a new file and leaves the connection open on it. Objects a test adds
    // later, such as rows with binary values or an attached schema, go through FDatabase.Execute.
    void OpenDatabase(const QString &AScript)
    {
        const QString fileName = MakeFile(QStringLiteral("grid.db"), AScript);
        FDatabase.SetFileName(fileName);
        FDatabase.Open();
    }
    // The grid over ASQL, shown, with edit buttons.
    void ShowQuery(const QString &ASQL)
    {
        // The query is opened before the source is given to the grid, so the grid meets a dataset
        // whose fields already exist. Pump comes after show, so that pending events are handled
        // before a test reads cells or pixels.
        FQuery.SetDatabase(&FDatabase);
        FQuery.SetSQL(ASQL);
        FQuery.Open();
        FSource.SetDataSet(&FQuery);
        FGrid.resize(900, 200);
        FGrid.SetShowEditButtons(true);
        FGrid.SetDataSource(&FSource);
        FGrid.show();
        Pump();
    }
    TField *Field(const char *AName) { return FQuery.FieldByName(QString::fromLatin1(AName)); }
    // EditKindOf also reports a storage value through its second argument; these tests compare
    // just the kind, so that value is dropped.
    TKind KindOf(const char *AName)
    {
        int storage = 0;
        return FGrid.EditKindOf(Field(AName), storage);
    }

    // Members are destroyed in reverse order: the grid goes first, then the source, the query and
    // last the database, so each one outlives those that point at it. Keep this order when adding
    // members.
    TDLSQLiteDatabase FDatabase;
    TDLQuery FQuery;
    TDataSource FSource;
    TSQLiteDBGrid FGrid;
};

// Adds nothing to the fixture; it gives the picker tests a suite name of their own, so they can be
// filtered apart from the grid tests.
class TTableValueSelectorTest : public TSQLiteDBGridTest {};

} // namespace

TEST_F(TSQLiteDBGridTest, EditButtonsOpenTheEditorOfTheColumnsKind)
{
    // One column for each case to tell apart. Two blobs, raw and jraw, share a declared type with
    // pic, and doc and zip are text like name, so for these the stored value has to decide the
    // editor and not the declaration.
    OpenDatabase(QStringLiteral(
        "create table parent(id integer primary key, name text);"
        "create table pair(a integer, b integer, primary key(a, b));"
        "create table kinds(id integer primary key, name text, doc text, amount real, pic blob, raw blob,"
        " jraw blob, parent_id integer references parent(id), pa integer, pb integer, happened date,"
        " zip text, foreign key(pa, pb) references pair(a, b));"
        "insert into parent values (1, 'one'), (2, 'two');"
        "insert into pair values (1, 1);"));
    // The image goes in as a hex literal, x'...', because the statement is plain text. The cast
    // stores JSON text with blob storage, which tests that JSON is recognised in a blob too.
    FDatabase.Execute(QStringLiteral("insert into kinds values (1, 'plain', '{\"a\": [1, 2]}', 2.5, x'%1', x'0102ff', "
                                     "cast('{\"b\": 1}' as blob), 1, 1, 1, '2024-01-02', ' 10115 ')")
                          .arg(QString::fromLatin1(PngBytes().toHex())));
    ShowQuery(QStringLiteral("select * from kinds"));
    // A query over one table is expected to be editable. Were it read-only, the editor checks
    // below would fail for a reason unrelated to the column kinds, so the test stops here.
    ASSERT_TRUE(FQuery.CanModify());
    const struct {
        const char *Column;
        TKind Kind;
    } cases[] = {
        {"name", TKind::ckText},
        {"doc", TKind::ckJson},
        {"amount", TKind::ckNumber},
        {"pic", TKind::ckImage},
        {"raw", TKind::ckHex},
        {"jraw", TKind::ckJson},
        {"parent_id", TKind::ckForeignKey},
        // A column of a foreign key of two columns is edited as the number it is.
        {"pa", TKind::ckNumber},
        {"happened", TKind::ckNone},
        // A JSON scalar (a zip code) opened the JSON editor, which then refused plain text.
        {"zip", TKind::ckText},
    };
    for (const auto &item : cases) {
        EXPECT_EQ(KindOf(item.Column), item.Kind) << item.Column;
    }
    // The lookup is checked apart from the kind, since the picker needs the parent's table and
    // column, and these must come from the declared reference.
    const TForeignKeyData *key = FGrid.SingleColumnForeignKey(Field("parent_id"));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->ParentTable, QStringLiteral("parent"));
    EXPECT_EQ(key->ParentColumns, QStringList{QStringLiteral("id")});
    EXPECT_EQ(FGrid.SingleColumnForeignKey(Field("pa")), nullptr);
    EXPECT_FALSE(FGrid.HasCellEditor(Field("happened")));
    EXPECT_TRUE(FGrid.HasCellEditor(Field("parent_id")));

    // The buttons show on the current row's cells that have an editor, and not at all when switched off.
    FQuery.First();
    // Makes row 0 current, as the button depends on the current row. The column number is asked of
    // the grid's model by field, so the test does not rely on a fixed column order.
    FGrid.View()->setCurrentIndex(FGrid.View()->model()->index(0, FGrid.Model()->ColumnOfField(Field("name"))));
    Pump();
    QAbstractItemModel *model = FGrid.View()->model();
    const int name = FGrid.Model()->ColumnOfField(Field("name"));
    const int happened = FGrid.Model()->ColumnOfField(Field("happened"));
    EXPECT_TRUE(model->index(0, name).data(GridCells::crEditButton).toBool());
    EXPECT_FALSE(model->index(0, happened).data(GridCells::crEditButton).toBool());
    const QImage shot = Screenshots::Save(*FGrid.View()->viewport(), QStringLiteral("data-grid-edit-buttons"));
    const QRect cell = FGrid.View()->visualRect(model->index(0, name));
    // The rectangle comes from the delegate's own function with the view's font metrics, so the
    // pixel check follows the button if its size or place changes.
    const QRect button = TKorrinCellDelegate::EditButtonRect(cell, FGrid.View()->fontMetrics());
    // The button's face differs from the cell's ground beside it.
    EXPECT_NE(shot.pixelColor(button.center()), shot.pixelColor(cell.left() + 2, cell.bottom() - 2));
    // Same cell and same current row as before, so the switch alone accounts for the button being
    // gone.
    FGrid.SetShowEditButtons(false);
    EXPECT_FALSE(model->index(0, name).data(GridCells::crEditButton).toBool());
}

// The cells' text stands where the alignment settings put it: a text and a number
// in wide columns of a row that a three-line value makes tall.
TEST_F(TSQLiteDBGridTest, CellTextStandsWhereTheAlignmentPutsIt)
{
    using THorz = TSQLiteDBGrid::TKorrinHorzAlignment;
    using TVert = TSQLiteDBGrid::TKorrinVertAlignment;
    OpenDatabase(QStringLiteral("create table t(\"a wide header over one letter\" text,"
                                " \"a wide header over one digit\" integer, tall text);"
                                "insert into t values ('x', 7, 'one' || char(10) || 'two' || char(10) || 'three');"));
    // Set before the query is shown, so that rows are laid out to fit the three-line value in the
    // column named tall.
    FGrid.SetCellAutoHeight(true);
    ShowQuery(QStringLiteral("select * from t"));
    // ShowQuery has just switched the buttons on. A button drawn in the current cell would count
    // as ink and shift the measured box, so they go off again before any measuring.
    FGrid.SetShowEditButtons(false);
    QTableView *view = FGrid.View();
    // The box of the pixels that stand out from the cell's ground, in the cell's own coordinates.
    const auto inkBox = [&](int AColumn) {
        // The grab is in device pixels while visualRect is in logical ones. At a ratio of 2, a
        // cell at x 100 starts at image pixel 200, hence the multiplication here and the division
        // in the result.
        const QImage image = view->viewport()->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QRect cell = view->visualRect(view->model()->index(0, AColumn));
        const QRect pixels(cell.topLeft() * ratio, cell.size() * ratio);
        // The background is sampled one logical pixel inside the corner, away from the cell's
        // outer edge, and taken from the cell itself, so a selected or tinted cell is compared
        // with its own colour.
        const QColor ground = image.pixelColor(pixels.topLeft() + QPoint(int(ratio), int(ratio)));
        QRect box;
        // Leaves out a margin along the cell's edges, so that grid lines or a focus frame there
        // are not taken for text.
        for (int y = pixels.top() + 2; y < pixels.bottom() - 1; ++y) {
            for (int x = pixels.left() + 2; x < pixels.right() - 1; ++x) {
                // Lightness runs from 0 to 255; a difference above 80 keeps solid strokes and
                // ignores faint antialiasing. Uniting with the still empty box yields the single
                // pixel, so the box grows from the first hit, and stays empty if nothing is drawn.
                if (std::abs(image.pixelColor(x, y).lightness() - ground.lightness()) > 80) {
                    box |= QRect(x, y, 1, 1);
                }
            }
        }
        return QRect((box.topLeft() - pixels.topLeft()) / ratio, box.size() / ratio);
    };
    // The default row is the one where the two columns part: text goes to the start and the number
    // to the end, both centred vertically. Explicit settings move both columns alike.
    const struct {
        THorz Horz;
        TVert Vert;
        // -1 start, 0 middle, 1 end, of the text and of the number column.
        int TextX, NumberX, Y;
    } cases[] = {
        {THorz::taDefault, TVert::taVDefault, -1, 1, 0},
        {THorz::taLeftJustify, TVert::taTopJustify, -1, -1, -1},
        {THorz::taRightJustify, TVert::taBottomJustify, 1, 1, 1},
        {THorz::taCenter, TVert::taVCenter, 0, 0, 0},
    };
    for (const auto &c : cases) {
        // Names the failing case by two digits in one number: the horizontal setting's value times
        // ten plus the vertical one's.
        SCOPED_TRACE(int(c.Horz) * 10 + int(c.Vert));
        FGrid.SetHorzAlignment(c.Horz);
        FGrid.SetVertAlignment(c.Vert);
        Pump();
        const QRect cell = view->visualRect(view->model()->index(0, 0));
        // Both size checks guard the measurement: in a cell barely larger than its text, start,
        // middle and end would all fall within the tolerance and count as the middle.
        ASSERT_GT(cell.height(), 3 * view->fontMetrics().height()) << "the row is tall";
        ASSERT_GT(cell.width(), 6 * view->fontMetrics().horizontalAdvance(u'x')) << "the column is wide";
        Screenshots::Save(*view->viewport(),
                          QStringLiteral("data-grid-alignment-%1-%2").arg(int(c.Horz)).arg(int(c.Vert)));
        // Compares the free space on both sides of the ink. In a cell 200 wide, ink from 4 with
        // length 8 leaves 4 and 188, giving -1; from 96 it leaves 96 and 96, giving 0. Up to 12
        // pixels of difference still count as the middle, which absorbs padding and glyph shape.
        const auto place = [](int AFrom, int ALength, int AWhole) {
            const int before = AFrom;
            const int after = AWhole - (AFrom + ALength);
            return std::abs(before - after) <= 12 ? 0 : before < after ? -1 : 1;
        };
        for (const auto &[column, expected] : {std::pair{0, c.TextX}, std::pair{1, c.NumberX}}) {
            SCOPED_TRACE(column);
            const QRect ink = inkBox(column);
            ASSERT_FALSE(ink.isEmpty());
            EXPECT_EQ(place(ink.left(), ink.width(), cell.width()), expected) << ink.left() << "+" << ink.width();
            EXPECT_EQ(place(ink.top(), ink.height(), cell.height()), c.Y) << ink.top() << "+" << ink.height();
        }
    }
}

// Covers a join whose columns would each have an editor in a query over their own table: a text, a
// number and a foreign key.
TEST_F(TSQLiteDBGridTest, AResultOfSeveralTablesOffersNoEditor)
{
    OpenDatabase(QStringLiteral("create table t(id integer primary key, name text, n real);"
                                "create table u(id integer primary key, t_id integer references t(id));"
                                "insert into t values (1, 'a', 1.5); insert into u values (1, 1);"));
    ShowQuery(QStringLiteral("select t.id, t.name, t.n, u.t_id from t join u on u.t_id = t.id"));
    ASSERT_FALSE(FQuery.CanModify()) << FQuery.CannotModifyReason().toStdString();
    for (const char *column : {"id", "name", "n", "t_id"}) {
        EXPECT_FALSE(FGrid.HasCellEditor(Field(column))) << column;
    }
}

// An SQL tab's query names its columns freely: the lookup follows the table column behind a
// result column, not its name. An aliased key column once got no lookup.
TEST_F(TSQLiteDBGridTest, TheLookupFollowsTheTableColumnBehindAResultColumn)
{
    OpenDatabase(QStringLiteral("create table parent(id integer primary key, name text);"
                                "create table child(id integer primary key, note text,"
                                " parent_id integer references parent(id));"
                                "create view child_view as select * from child;"
                                "create table \"x]y\"(id integer primary key);"
                                "create table \"order\"(\"a\"\"b\" integer references \"x]y\"(id));"
                                "insert into \"x]y\" values (1); insert into \"order\" values (1);"
                                "insert into parent values (1, 'one'), (2, 'two');"
                                "insert into child values (1, 'n', 2);"));
    // Swapped aliases are the sharpest pair: with parent_id as id and id as parent_id, the lookup
    // belongs to the column called id. Expressions get none, and neither do joins, views, or
    // statements with a subselect anywhere, even where the column asked about is a plain one.
    const struct {
        const char *SQL;
        const char *Field;
        bool Lookup;
    } cases[] = {
        {"select * from child", "parent_id", true},
        {"select parent_id as pid, note from child", "pid", true},
        {"select parent_id as id, id as parent_id from child", "id", true},
        {"select parent_id as id, id as parent_id from child", "parent_id", false},
        {"select id + 0 as parent_id, note from child", "parent_id", false},
        {"select c.parent_id from child c", "parent_id", true},
        {"select * from child where parent_id in (select id from parent)", "parent_id", false},
        {"select note as parent_id, parent_id as x from child", "x", true},
        {"select note as parent_id, parent_id as x from child", "parent_id", false},
        {"select * from (select * from child)", "parent_id", false},
        {"with c as (select * from child) select * from c", "parent_id", false},
        {"select * from child_view", "parent_id", false},
        {"select (select id from parent where id = child.parent_id) as parent_id, id from child", "parent_id", false},
        {"select coalesce(parent_id, 0) as parent_id, id from child", "parent_id", false},
        {"select \"parent_id\" from child", "parent_id", true},
        {"select PARENT_ID from main.CHILD", "PARENT_ID", true},
        {"select (select parent_id from child) as parent_id, id from child", "parent_id", false},
        {"select parent_id, (select max(id) from parent) as id from child", "parent_id", false},
        {"select note as parent_id from child", "parent_id", false},
        {"select \"a\"\"b\" as k, rowid from \"order\"", "k", true},
        {"select child.parent_id, p.name from child, parent p where p.id = child.parent_id", "parent_id", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.SQL);
        // The fixture's query is reused for each statement, so the grid lets go of it and it is
        // closed before ShowQuery sets new SQL and reopens it.
        FGrid.SetDataSource(nullptr);
        FQuery.Close();
        ShowQuery(QString::fromUtf8(c.SQL));
        TField *field = Field(c.Field);
        ASSERT_NE(field, nullptr);
        const TForeignKeyData *key = FGrid.SingleColumnForeignKey(field);
        EXPECT_EQ(key != nullptr, c.Lookup);
        // The lookup and the offered editor must agree in both directions. A column without a
        // lookup may still have another editor, such as text, so the kind is compared as well as
        // the presence.
        EXPECT_EQ(FGrid.HasCellEditor(field) && KindOf(c.Field) == TKind::ckForeignKey, c.Lookup);
    }
}

// Follows a foreign key from the grid into the picker and back. The names contain brackets, a
// quote and a space, so any step that quotes an identifier wrongly fails here.
TEST_F(TTableValueSelectorTest, PicksFromTheParentInTheChildsOwnSchema)
{
    // main holds a parent of the same name with other rows: the child's key means the attached one.
    OpenDatabase(QStringLiteral("create table \"x]y\"(id integer primary key, name text);"
                                "insert into \"x]y\" values (1, 'main one'), (250, 'main 250');"));
    // The recursion stops once i reaches 300, giving keys 1 to 300 with names 'aux 1' to 'aux
    // 300'. The prefix differs from main's rows, so a picker reading the wrong schema is caught by
    // the name, although key 250 exists in both.
    const QString other =
        MakeFile(QStringLiteral("other.db"),
                 QStringLiteral("create table \"x]y\"(id integer primary key, name text);"
                                "with recursive n(i) as (select 1 union all select i + 1 from n where i < 300)"
                                " insert into \"x]y\" select i, 'aux ' || i from n;"
                                "create table \"a\"\"b\"(id integer primary key, ref integer references \"x]y\"(id));"
                                "insert into \"a\"\"b\" values (1, 250);"));
    // The file path is bound as a parameter and so needs no escaping; the schema name is an
    // identifier and has to be quoted in the statement.
    FDatabase.Execute(QStringLiteral("attach database ? as \"o[r]der\""), {Variant(other)});
    ShowQuery(QStringLiteral("select * from \"o[r]der\".\"a\"\"b\""));
    Pump();
    const TForeignKeyData *key = FGrid.SingleColumnForeignKey(Field("ref"));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->ParentTable, QStringLiteral("x]y"));

    {
        TfrmTableValueSelector form(nullptr);
        // The key gives the parent table's bare name, which main has too, so the schema is passed
        // separately to settle which table is meant.
        form.Open(&FDatabase, QStringLiteral("o[r]der"), key->ParentTable, QStringLiteral("id"), Variant(250));
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Select foreign key \"o[r]der\".\"x]y\".id"));
        EXPECT_EQ(form.SelectedValue(), Variant(qint64(250)));
        EXPECT_EQ(form.Query()->FieldByName(QStringLiteral("name"))->AsVariant().AsString(), QStringLiteral("aux 250"));
        // The row number shows that the picker does not start at key 1: with 249 smaller keys
        // present, only RowsBefore rows are loaded ahead of the current one.
        EXPECT_EQ(form.Query()->RecNo(), TfrmTableValueSelector::RowsBefore + 1);
        form.show();
        Pump();
        Screenshots::Save(form, QStringLiteral("foreign-key-picker"));
        // Sorted by a header: every row in that order, the value's row current again.
        form.Grid()->SortByField(QStringLiteral("name"), true, false);
        // Sorting reloads the rows, yet the selection must survive it. The count of 300 then shows
        // that the whole parent is loaded, as a window around the value would not hold the right
        // rows for another order.
        EXPECT_EQ(form.SelectedValue(), Variant(qint64(250)));
        EXPECT_EQ(form.Query()->RecordCount(), 300);
        form.Query()->First();
        // Names compare as text, so 'aux 99' is greater than 'aux 300'. It comes first here
        // because this sort is descending.
        EXPECT_EQ(form.SelectedValue(), Variant(qint64(99))) << "'aux 99' sorts last";
        // Back to the key's order around the value: the 98 rows below it, then it.
        form.Grid()->ClearSorting();
        // Clearing the sort keeps the row the user had moved to, 99, and not the value the form
        // was opened with. Fewer rows lie below it than the window allows, so all 98 are loaded
        // and it is number 99.
        EXPECT_EQ(form.SelectedValue(), Variant(qint64(99)));
        EXPECT_EQ(form.Query()->RecNo(), 99);
        // A value below every row opens at the first row; a NULL value too.
        form.Open(&FDatabase, QStringLiteral("o[r]der"), key->ParentTable, QStringLiteral("id"), Variant(-5));
        EXPECT_EQ(form.SelectedValue(), Variant(qint64(1)));
        form.Open(&FDatabase, QStringLiteral("o[r]der"), key->ParentTable, QStringLiteral("id"), Variant::Null());
        EXPECT_EQ(form.SelectedValue(), Variant(qint64(1)));
    }

    // The cell's lookup: the next row picked and OK puts its key into the cell, unposted.
    FQuery.First();
    // The steps must be queued before EditField, which runs the dialog modally and returns after
    // it closes. Each Then serves one dialog, and StepsLeft at 0 proves that the dialogs really
    // opened.
    TModalScript script;
    script.Then([](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmTableValueSelector *>(&ADialog);
        ASSERT_NE(form, nullptr);
        form->Query()->Next();
        form->OKButton()->click();
    });
    FGrid.EditField(Field("ref"));
    EXPECT_EQ(script.StepsLeft(), 0);
    // The picker started at 250 and moved one row, so 251 is expected. The dataset stays in edit
    // state, leaving it to the user to post or cancel.
    EXPECT_EQ(FQuery.State(), TDataSetState::dsEdit);
    EXPECT_EQ(Field("ref")->AsVariant().AsInt64(), 251);
    // Drops the unposted 251, so the following lookups start again from the stored 250 and in
    // browse state.
    FQuery.Cancel();

    // The row that already holds the value, and Cancel, change nothing.
    script.Then([](QWidget &ADialog) { qobject_cast<TfrmTableValueSelector *>(&ADialog)->OKButton()->click(); });
    FGrid.EditField(Field("ref"));
    script.Then([](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmTableValueSelector *>(&ADialog);
        form->Query()->Next();
        form->CancelButton()->click();
    });
    // Here another row was current when Cancel was clicked, so the unchanged 250 shows that the
    // choice is discarded; in the lookup before it, OK was clicked on the value already held.
    FGrid.EditField(Field("ref"));
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(FQuery.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Field("ref")->AsVariant().AsInt64(), 250);
}

// The declared reference alone is enough for the cell to offer a lookup; that the parent table
// does not exist comes out when the picker is opened.
TEST_F(TTableValueSelectorTest, AMissingParentTableIsAnErrorAndChangesNothing)
{
    // With enforcement on, SQLite would refuse to insert a child row whose parent table does not
    // exist, so it is switched off to get the row in.
    OpenDatabase(QStringLiteral("pragma foreign_keys = off;"
                                "create table child(id integer primary key, ref integer references gone(id));"
                                "insert into child values (1, 7);"));
    ShowQuery(QStringLiteral("select * from child"));
    EXPECT_THROW(FGrid.EditField(Field("ref")), std::exception);
    // The error has to leave the dataset out of edit state, or the failed lookup would leave
    // behind a pending change the user never made.
    EXPECT_EQ(FQuery.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Field("ref")->AsVariant().AsInt64(), 7);
}
