// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/grid/DBGridDelegates.h"

#include "ui/grid/DBGridCells.h"
#include "ui/grid/DBGridModel.h"
#include "ui/grid/Korrin.DBGrid.DX.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include "GridTestData.h"
#include "ImageSamples.h"
#include "InputEvents.h"
#include "Screenshots.h"
#include "support/PixelSamples.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QDateEdit>
#include <QHeaderView>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using GridCells::TCellEditor;

// The width is kept per font: a larger font never gets the width measured for the smaller.
TEST(TKorrinCellDelegate, EditButtonWidthFollowsTheFont)
{
    TKorrinCellDelegate delegate;
    QFont font = QApplication::font();
    // Going back to 9 after 24 also catches a cache that would answer with the width measured
    // last. The expected value comes from the static calculation, which is given the metrics
    // directly.
    for (const int points : {9, 24, 9}) {
        SCOPED_TRACE(points);
        font.setPointSize(points);
        const QFontMetrics metrics(font);
        EXPECT_EQ(delegate.CachedEditButtonWidth(font, metrics), TKorrinCellDelegate::EditButtonWidth(metrics));
    }
    font.setPointSize(9);
    QFont larger = font;
    larger.setPointSize(24);
    // Makes sure the two sizes really give different widths; if they were equal, the loop above
    // would pass even with one width shared by all fonts.
    EXPECT_LT(delegate.CachedEditButtonWidth(font, QFontMetrics(font)),
              delegate.CachedEditButtonWidth(larger, QFontMetrics(larger)));
}

TEST(TThumbnailCache, DecodesAPictureOnceAndForgetsTheLeastRecentlyUsed)
{
    // Room for two pictures, so the third key used below pushes one out.
    TThumbnailCache cache(2);
    const QByteArray red = ImageSamples::Saved(ImageSamples::Filled(300, 150, Qt::red), "PNG");
    int asked = 0;
    // The cache gets a function instead of the bytes, and the counter shows how often it had to
    // fetch them.
    auto bytes = [&] {
        ++asked;
        return red;
    };
    const QImage first = cache.Get(1, TImageFormat::ifPNG, bytes);
    // The source is 300 by 150, so the longer side is scaled to ThumbnailSize and the other to
    // half of it.
    EXPECT_EQ(first.size(), QSize(TThumbnailCache::ThumbnailSize, TThumbnailCache::ThumbnailSize / 2));
    for (int i = 0; i < 10; ++i) {
        cache.Get(1, TImageFormat::ifPNG, bytes);
    }
    EXPECT_EQ(cache.Decodes(), 1);
    EXPECT_EQ(asked, 1);
    // A picture that does not decode is remembered as such, not decoded on every paint.
    EXPECT_TRUE(cache.Get(2, TImageFormat::ifPNG, [] { return QByteArray("\x89PNG\r\n\x1A\n broken"); }).isNull());
    // The bytes offered now are good, yet the result stays null: the failure is kept under key 2
    // and the function is not consulted. The failed attempt counts as a decode, which makes two.
    EXPECT_TRUE(cache.Get(2, TImageFormat::ifPNG, bytes).isNull());
    EXPECT_EQ(cache.Decodes(), 2);
    // Using 1 again leaves 2 as the least recently used, so that adding 3 removes 2.
    cache.Get(1, TImageFormat::ifPNG, bytes);
    cache.Get(3, TImageFormat::ifPNG, bytes);
    EXPECT_EQ(cache.Count(), 2);
    // 2 was used least recently and went; 1 is still there.
    cache.Get(1, TImageFormat::ifPNG, bytes);
    // Three decodes so far, one each for keys 1, 2 and 3; a fourth here would mean that 1 had been
    // dropped.
    EXPECT_EQ(cache.Decodes(), 3);
    cache.Get(2, TImageFormat::ifPNG, bytes);
    // Key 2 has to be decoded anew, and this time the bytes are a valid picture.
    EXPECT_EQ(cache.Decodes(), 4);
}

// A real grid on screen whose link opener is replaced by two recorders, so that clicks can be
// checked without starting a browser or showing a question.
class TGridCellsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FGrid.CellDelegate()->LinkOpener().Open = [this](const QUrl &AUrl) {
            FOpened.push_back(AUrl);
            return true;
        };
        // Answers no to each question, so an address that needs confirming ends up in FAsked and
        // not in FOpened.
        FGrid.CellDelegate()->LinkOpener().Confirm = [this](const QUrl &AUrl) {
            FAsked.push_back(AUrl);
            return false;
        };
    }
    // Events are processed after show so that the cells have their final places before a test
    // measures, clicks or paints them.
    void Show(TDataSet &ADataSet)
    {
        FSource.SetDataSet(&ADataSet);
        FGrid.SetDataSource(&FSource);
        FGrid.resize(700, 300);
        FGrid.show();
        QApplication::processEvents();
    }
    // The model hands out its choice of editor as an integer under the crEditor role; this turns
    // it back into the enumerator.
    TCellEditor Editor(int ARow, int AColumn) const
    {
        return TCellEditor(FGrid.Model()->index(ARow, AColumn).data(GridCells::crEditor).toInt());
    }
    // A point in viewport coordinates, AX pixels from the cell's left edge and halfway down. The
    // default of 6 falls on the start of a link's text.
    QPoint CellPoint(int ARow, int AColumn, int AX = 6) const
    {
        const QRect cell = FGrid.View()->visualRect(FGrid.Model()->index(ARow, AColumn));
        return QPoint(cell.left() + AX, cell.center().y());
    }
    // AAt is in viewport coordinates while the image shows the whole grid, so both widgets are
    // passed along to find the matching pixel.
    QColor Sample(const QImage &AImage, const QPoint &AAt) const
    {
        return PixelSamples::At(AImage, *FGrid.View()->viewport(), FGrid, AAt);
    }

    std::vector<QUrl> FOpened;
    std::vector<QUrl> FAsked;
    // Declared before the grid and therefore destroyed after it, so the grid does not outlive its
    // source.
    TDataSource FSource;
    TKorrinDBGridDX FGrid;
};

TEST_F(TGridCellsFixture, NullBlobPictureAndLinkCells)
{
    TGridMemDataSet data;
    data.Open();
    data.AppendRow(1, QStringLiteral("https://example.com/page"));
    data.AppendRow(2, QStringLiteral("file:///etc/passwd"));
    data.AppendRow(3, QStringLiteral("plain text"));
    data.AppendRow(4, QStringLiteral("~12"));
    const QByteArray red = ImageSamples::Saved(ImageSamples::Filled(40, 40, Qt::red), "PNG");
    QByteArray tooLarge = red;
    // Still begins with the valid PNG but is one byte over the largest size allowed, so its size
    // alone keeps it from being shown as a picture.
    tooLarge.append(QByteArray(SQLiteDatabase::MaxBlobSize() + 1 - red.size(), '\0'));
    const std::vector<QByteArray> blobs = {red, QByteArray(64, '\x7f'), QByteArray(), tooLarge};
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        data.SetRecNo(int(i) + 1);
        // The empty entry is skipped, which leaves the BLOB of the third row null.
        if (!blobs[i].isEmpty()) {
            data.Edit();
            data.Data->SetAsBytes(blobs[i]);
            data.Post();
        }
    }
    data.First();
    FGrid.SetShowHyperlinks(true);
    Show(data);
    // The wide column leaves space to the right of the link's text for the click at 215 below, and
    // the taller first row gives the picture room.
    FGrid.View()->setColumnWidth(1, 220);
    FGrid.View()->verticalHeader()->resizeSection(0, 44);

    // The four rows hold a picture, bytes of no known format, null and a picture over the size
    // limit. The last is labelled like the second.
    EXPECT_EQ(Editor(0, 2), TCellEditor::cePicture);
    EXPECT_EQ(Editor(1, 2), TCellEditor::ceBlobLabel);
    EXPECT_EQ(Editor(2, 2), TCellEditor::ceNullLabel);
    EXPECT_EQ(Editor(3, 2), TCellEditor::ceBlobLabel);
    EXPECT_EQ(Editor(0, 1), TCellEditor::ceLink);
    // A file address counts as a link too; the difference from a web address is made at the click.
    EXPECT_EQ(Editor(1, 1), TCellEditor::ceLink);
    EXPECT_EQ(Editor(2, 1), TCellEditor::ceText);
    EXPECT_EQ(Editor(0, 0), TCellEditor::ceNumeric);
    EXPECT_EQ(FGrid.CellText(2, 2), QStringLiteral("(null)"));
    EXPECT_EQ(FGrid.CellText(3, 2), QStringLiteral("(blob)"));

    const QImage image = Screenshots::Save(FGrid, QStringLiteral("DataGridCells"));
    // Together with the screenshot the grid is painted at least three times, so a decode per
    // painting would show in the count.
    FGrid.grab();
    FGrid.grab();
    // The picture was decoded once, however often it was painted.
    EXPECT_EQ(FGrid.CellDelegate()->Thumbnails().Decodes(), 1);
    const QRect picture = FGrid.View()->visualRect(FGrid.Model()->index(0, 2));
    EXPECT_EQ(Sample(image, picture.center()), QColor(Qt::red));
    // The suspicious value is drawn on its mark.
    const QRect suspicious = FGrid.View()->visualRect(FGrid.Model()->index(3, 1));
    // A point near the top right corner, clear of the short text at the left, so the background is
    // sampled and not a letter.
    EXPECT_EQ(Sample(image, QPoint(suspicious.right() - 3, suspicious.top() + 2)),
              FGrid.Model()->index(3, 1).data(Qt::BackgroundRole).value<QColor>());

    // BLOB cells get no editor: nothing can overwrite them with the text that stands for them.
    QStyleOptionViewItem option;
    EXPECT_EQ(FGrid.CellDelegate()->createEditor(FGrid.View()->viewport(), option, FGrid.Model()->index(0, 2)),
              nullptr);

    // A left click on a web link opens it; any other scheme asks first and here is refused.
    InputEvents::MouseClick(FGrid.View()->viewport(), Qt::LeftButton, CellPoint(0, 1));
    // Stops the test here if nothing was opened, since the next line reads the first element.
    ASSERT_EQ(FOpened.size(), 1u);
    EXPECT_EQ(FOpened[0], QUrl(QStringLiteral("https://example.com/page")));
    // The right click on the same link must open nothing; the count checked below is still one
    // after it and after the refused file address.
    InputEvents::MouseClick(FGrid.View()->viewport(), Qt::RightButton, CellPoint(0, 1));
    InputEvents::MouseClick(FGrid.View()->viewport(), Qt::LeftButton, CellPoint(1, 1));
    EXPECT_EQ(FOpened.size(), 1u);
    ASSERT_EQ(FAsked.size(), 1u);
    EXPECT_EQ(FAsked[0], QUrl(QStringLiteral("file:///etc/passwd")));
    // Beside the link's text nothing opens.
    InputEvents::MouseClick(FGrid.View()->viewport(), Qt::LeftButton, CellPoint(0, 1, 215));
    EXPECT_EQ(FOpened.size(), 1u);

    // Both switches act on the grid already shown: the picture falls back to the blob label and
    // the link to plain text, with no need to open the data again.
    FGrid.SetShowImages(false);
    EXPECT_EQ(Editor(0, 2), TCellEditor::ceBlobLabel);
    FGrid.SetShowHyperlinks(false);
    EXPECT_EQ(Editor(0, 1), TCellEditor::ceText);
}

// A number too wide for its column reads the same in a row of two lines as in a
// row of one: elided, never cut at the left into another number.
TEST_F(TGridCellsFixture, ANumberTooWideIsElidedInTallRowsToo)
{
    TGridMemDataSet data;
    data.Open();
    data.AppendRow(9999963, QStringLiteral("one line"));
    data.AppendRow(9999963, QStringLiteral("two lines"));
    data.First();
    Show(data);
    const int textWidth = FGrid.View()->fontMetrics().horizontalAdvance(QStringLiteral("9999963"));
    // Two thirds of the measured width, so the number cannot fit whatever font the platform
    // supplies.
    FGrid.View()->setColumnWidth(0, textWidth * 2 / 3);
    const int oneLine = FGrid.View()->verticalHeader()->sectionSize(0);
    // Both rows hold the same number in the same column width; only the height differs, so a
    // difference in the drawing must come from it.
    FGrid.View()->verticalHeader()->resizeSection(1, 3 * oneLine);
    const QImage image = Screenshots::Save(FGrid, QStringLiteral("DataGridNarrowNumbers"));
    // Which pixel columns of a cell hold ink: the shape of the text drawn, wherever its line stands.
    const auto inked = [&](int ARow) {
        const QRect cell = FGrid.View()->visualRect(FGrid.Model()->index(ARow, 0));
        // The pixel just inside the cell's top left corner is taken as the background, and every
        // other colour counts as ink.
        const QColor paper = Sample(image, QPoint(cell.left() + 1, cell.top() + 1));
        QString columns;
        for (int x = cell.left() + 1; x < cell.right() - 1; ++x) {
            bool ink = false;
            // Stops at the first ink found, as one pixel is enough to mark the column. The bounds
            // leave out the cell's edges, so grid lines are not taken for text.
            for (int y = cell.top() + 1; y < cell.bottom() - 1 && !ink; ++y) {
                ink = Sample(image, QPoint(x, y)) != paper;
            }
            columns += ink ? u'#' : u'.';
        }
        return columns.toStdString();
    };
    // Without ink in the first row, two empty cells would compare equal and the next check would
    // prove nothing.
    EXPECT_NE(inked(0).find('#'), std::string::npos);
    EXPECT_EQ(inked(1), inked(0));
}

// Fault pinned: the owner's BLOB text was asked with the current row's value for every row.
TEST_F(TGridCellsFixture, OwnerTextOfEachRowComesFromThatRow)
{
    TGridMemDataSet data;
    data.Open();
    for (int i = 0; i < 3; ++i) {
        data.AppendRow(i + 1, QString());
        data.Edit();
        // The rows get 10, 20 and 30 bytes, so a text built from the wrong row is seen at once by
        // its number.
        data.Data->SetAsBytes(QByteArray(10 * (i + 1), 'b'));
        data.Post();
    }
    data.First();
    struct TOwner : QObject {
        void BlobText(QObject *, TField *, const Variant &AValue, bool, QString &AText, bool &AHandled)
        {
            // Built from the value passed in, not from the field, because the grid also asks for
            // rows other than the current one.
            AText = QStringLiteral("%1 bytes").arg(AValue.AsBytes().size());
            AHandled = true;
        }
    } owner;
    FGrid.SetOnGetBlobDisplayText(TKorrinGetBlobDisplayTextEvent(&owner, &TOwner::BlobText));
    Show(data);
    // The first record is current here, yet the cell of the third row must report its own 30
    // bytes.
    EXPECT_EQ(FGrid.CellText(0, 2), QStringLiteral("10 bytes"));
    EXPECT_EQ(FGrid.CellText(2, 2), QStringLiteral("30 bytes"));
    EXPECT_EQ(Editor(2, 2), TCellEditor::ceReadOnlyText);
    data.Last();
    // BlobCellText takes a field and no row, so it speaks for the current record, which is now the
    // last one.
    EXPECT_EQ(FGrid.BlobCellText(data.Data), QStringLiteral("30 bytes"));
    // With no handler the standard label comes back, and the text supplied before is not kept.
    FGrid.SetOnGetBlobDisplayText({});
    EXPECT_EQ(FGrid.BlobCellText(data.Data), QStringLiteral("(blob)"));
    EXPECT_EQ(FGrid.BlobCellText(data.Name), QString());
}

// SQLite keeps whatever it is given: the grid decides per cell.
class TGridCellsOverSQLite : public SQLiteLibraryTest {
protected:
    // The grid and the source let go first, then the data set is freed before the database it
    // reads from. Members would otherwise live on past the base class's TearDown, so they are
    // released here ahead of it.
    void TearDown() override
    {
        FGrid.SetDataSource(nullptr);
        FSource.SetDataSet(nullptr);
        FDataSet.reset();
        FDatabase.reset();
        SQLiteLibraryTest::TearDown();
    }

    TempFolder FFolder;
    std::unique_ptr<TDLSQLiteDatabase> FDatabase;
    std::unique_ptr<TDLSQLDataSet> FDataSet;
    TDataSource FSource;
    TKorrinDBGridDX FGrid;
};

TEST_P(TGridCellsOverSQLite, BlobInATextColumnAndBooleansThatHoldText)
{
    FDatabase = std::make_unique<TDLSQLiteDatabase>();
    FDatabase->SetFileName(FFolder.FilePath(QStringLiteral("cells.db")));
    FDatabase->CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    // The columns are numbered from 0 for id to 5 for d. SQLite accepts bytes in the text column,
    // 'yes' in the boolean one and 'soon' in the date one, which gives the first row a blob under
    // note and the second two values that do not match their column's type.
    FDatabase->Execute(QStringLiteral("create table c(id integer primary key, note text, flag boolean not null, "
                                      "maybe boolean, pic blob, d date);"
                                      "insert into c values (1, x'00ff', 1, null, null, '2024-03-05'), "
                                      "(2, 'text', 'yes', 0, x'0102', 'soon');"));
    FDataSet = std::make_unique<TDLSQLDataSet>();
    FDataSet->SetDatabase(FDatabase.get());
    FDataSet->SetSQLStr(QStringLiteral("select * from c"));
    FDataSet->Open();
    FSource.SetDataSet(FDataSet.get());
    FGrid.SetDataSource(&FSource);
    FGrid.resize(600, 200);
    FGrid.show();
    QApplication::processEvents();
    auto editor = [&](int ARow, int AColumn) {
        return TCellEditor(FGrid.Model()->index(ARow, AColumn).data(GridCells::crEditor).toInt());
    };

    EXPECT_EQ(FGrid.CellText(0, 1), QStringLiteral("(blob)"));
    EXPECT_EQ(editor(0, 1), TCellEditor::ceBlobLabel);
    EXPECT_EQ(editor(1, 1), TCellEditor::ceText);
    QStyleOptionViewItem option;
    EXPECT_EQ(FGrid.CellDelegate()->createEditor(FGrid.View()->viewport(), option, FGrid.Model()->index(0, 1)),
              nullptr);
    // A boolean holding text is shown as the text, read-only.
    EXPECT_EQ(FGrid.CellText(1, 2), QStringLiteral("yes"));
    EXPECT_EQ(editor(1, 2), TCellEditor::ceReadOnlyText);
    // Created without a parent, so the unique_ptr is the sole owner of the editor.
    const std::unique_ptr<QWidget> readOnly(
        FGrid.CellDelegate()->createEditor(nullptr, option, FGrid.Model()->index(1, 2)));
    ASSERT_NE(qobject_cast<QLineEdit *>(readOnly.get()), nullptr);
    EXPECT_TRUE(qobject_cast<QLineEdit *>(readOnly.get())->isReadOnly());
    EXPECT_EQ(editor(0, 3), TCellEditor::ceNullableCheckBox);
    EXPECT_EQ(editor(1, 4), TCellEditor::ceBlobLabel);
    EXPECT_EQ(editor(0, 4), TCellEditor::ceNullLabel);

    // A date is edited in a date editor and written back as it was; a stored text that is no date as text.
    EXPECT_EQ(editor(0, 5), TCellEditor::ceDate);
    // The row is focused before its editor is used, since the change is meant for that row's
    // record.
    FGrid.FocusRow(0);
    const QModelIndex date = FGrid.Model()->index(0, 5);
    const std::unique_ptr<QWidget> dateEditor(FGrid.CellDelegate()->createEditor(nullptr, option, date));
    ASSERT_NE(qobject_cast<QDateEdit *>(dateEditor.get()), nullptr);
    FGrid.CellDelegate()->setEditorData(dateEditor.get(), date);
    EXPECT_EQ(qobject_cast<QDateEdit *>(dateEditor.get())->date(), QDate(2024, 3, 5));
    qobject_cast<QDateEdit *>(dateEditor.get())->setDate(QDate(2025, 1, 2));
    FGrid.CellDelegate()->setModelData(dateEditor.get(), FGrid.Model(), date);
    // Asks the database instead of the grid, so the new date must have reached the table, and in
    // the same year-month-day form as before.
    EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select d from c where id = 1")),
              QStringLiteral("2025-01-02"));
    // Fault pinned: the editor of a stored text that is no date started from the field's
    // reading of it (1899-12-30), and closing it wrote that over the stored value.
    FGrid.FocusRow(1);
    const QModelIndex soon = FGrid.Model()->index(1, 5);
    EXPECT_EQ(editor(1, 5), TCellEditor::ceText);
    // The edit role supplies the stored text itself, which is what the line editor is then filled
    // with.
    EXPECT_EQ(soon.data(Qt::EditRole).toString(), QStringLiteral("soon"));
    const std::unique_ptr<QWidget> textEditor(FGrid.CellDelegate()->createEditor(nullptr, option, soon));
    ASSERT_NE(qobject_cast<QLineEdit *>(textEditor.get()), nullptr);
    FGrid.CellDelegate()->setEditorData(textEditor.get(), soon);
    FGrid.CellDelegate()->setModelData(textEditor.get(), FGrid.Model(), soon);
    EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select d from c where id = 2")), QStringLiteral("soon"));
}

// Fault pinned: a null date's editor opened on today and a date-time's dropped the
// milliseconds, and closing either unchanged wrote that over the stored value.
TEST_P(TGridCellsOverSQLite, AnEditorClosedUnchangedWritesNothing)
{
    FDatabase = std::make_unique<TDLSQLiteDatabase>();
    FDatabase->SetFileName(FFolder.FilePath(QStringLiteral("unchanged.db")));
    FDatabase->CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    // Every column that allows null is null in one row and filled in the other, so each kind of
    // editor is opened both on a value and on nothing. The date-time carries milliseconds, which
    // an editor could lose.
    FDatabase->Execute(
        QStringLiteral("create table e(id integer primary key, note text, n integer, flag boolean not null, "
                       "maybe boolean, d date, dt datetime);"
                       "insert into e values (1, 'text', 5, 1, null, null, '2024-03-05 10:20:30.456'), "
                       "(2, null, null, 0, 1, '2024-03-05', null);"));
    // Joining a null with || gives null, and group_concat would then leave out the whole row.
    // quote turns null into the word NULL and puts text in quotes, so the first row begins
    // 'text'51NULLNULL and any change in a value is visible.
    const QString dump = QStringLiteral("select group_concat(quote(note) || quote(n) || quote(flag) || quote(maybe) || "
                                        "quote(d) || quote(dt), '|') from e");
    const QString stored = FDatabase->QuerySingleValue(dump);
    FDataSet = std::make_unique<TDLSQLDataSet>();
    FDataSet->SetDatabase(FDatabase.get());
    FDataSet->SetSQLStr(QStringLiteral("select * from e"));
    FDataSet->Open();
    int edits = 0;
    // Counts records entering edit mode, which also catches a write of the very same value;
    // comparing the stored contents could not show that.
    FDataSet->BeforeEdit = [&](TDataSet *) { ++edits; };
    FSource.SetDataSet(FDataSet.get());
    FGrid.SetDataSource(&FSource);
    FGrid.resize(700, 200);
    FGrid.show();
    QApplication::processEvents();
    QStyleOptionViewItem option;
    int editors = 0;
    for (int row = 0; row < 2; ++row) {
        FGrid.FocusRow(row);
        // Starts after the id column, whose editor is not part of this test.
        for (int column = 1; column < FGrid.Model()->columnCount(); ++column) {
            SCOPED_TRACE(testing::Message() << "row " << row << ", column " << column);
            const QModelIndex index = FGrid.Model()->index(row, column);
            const std::unique_ptr<QWidget> editor(FGrid.CellDelegate()->createEditor(nullptr, option, index));
            // A cell may have no editor at all; it is passed over and not counted.
            if (!editor) {
                continue;
            }
            ++editors;
            FGrid.CellDelegate()->setEditorData(editor.get(), index);
            FGrid.CellDelegate()->setModelData(editor.get(), FGrid.Model(), index);
            // The model, handed the text it holds, writes nothing either.
            EXPECT_TRUE(FGrid.Model()->setData(index, index.data(Qt::EditRole)));
            EXPECT_EQ(edits, 0);
            EXPECT_EQ(FDatabase->QuerySingleValue(dump).toStdString(), stored.toStdString());
        }
    }
    // Two rows of six columns make twelve cells, of which at least ten must have opened an editor;
    // otherwise the loop could pass by skipping them.
    EXPECT_GE(editors, 10) << "text, number, check box and date editors were all opened";
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TGridCellsOverSQLite);

} // namespace
