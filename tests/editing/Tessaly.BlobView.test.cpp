// SPDX-License-Identifier: GPL-3.0-or-later
// The hex editor over real SQLite cells: bytes written back exactly, nothing
// written when nothing changed, no bytes written as NULL, read-only cells,
// files loaded, saved and dropped, the clipboard, the scroll bar's steps and
// what the form looks like.
#include "editing/Tessaly.BlobView.h"

#include "support/PixelSamples.h"
#include "support/QtPrinters.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "ui/InputEvents.h"
#include "ui/ModalScript.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/Screenshots.h"
#include "ui/skins/Korrin.UI.ColorTools.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "dataset/DataParams.h"
#include "ui/dialogs/ScriptedDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Makes test bytes whose value tells their offset: byte i holds i modulo 256, so offset 255 holds
// FF and offset 256 starts again at 00. A shifted or cut copy therefore compares unequal.
QByteArray Counting(int ASize)
{
    QByteArray bytes(ASize, '\0');
    for (int i = 0; i < ASize; ++i) {
        bytes[i] = static_cast<char>(i & 0xFF);
    }
    return bytes;
}

// Gives the tests one table with three kinds of cell: row 1 holds nine bytes, row 2 NULL and row 3
// 16000 bytes. A test moves FData to a row, builds a controller or form on Data(), and reads the
// outcome back with Stored(), which asks the database and not the dataset.
class TBlobViewTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        FDialogs.Register();
        // The SQLite library has to be loaded before the database is created below. If loading
        // fails, the assertion leaves SetUp and the test body is not run.
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("hex.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        FDatabase.Execute(QStringLiteral("create table t(id integer primary key, data blob)"));
        TParams params;
        // The length is spelled out because the second byte position follows a zero byte: taken as
        // a C string, the literal would end at once. The escape \xFF stops before S, which is no
        // hex digit.
        params.Add(QString(), TFieldType::ftBlob, Variant(QByteArray("\x00\x01\xFFSQLite", 9)));
        params.Add(QString(), TFieldType::ftBlob, Variant(Counting(16000)));
        FDatabase.Execute(QStringLiteral("insert into t values (1, ?), (2, null), (3, ?)"), &params);
        FData.SetDatabase(&FDatabase);
        FData.SetSQLStr(QStringLiteral("select * from t order by id"));
        FData.Open();
    }
    void TearDown() override
    {
        // The dataset closes before the database it reads from. Objects waiting on deleteLater are
        // then destroyed here, while the fixture still exists, as no event loop is running to do
        // it.
        FData.Close();
        FDatabase.Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TObjectEditorFixture::TearDown();
    }
    TField *Data() { return FData.FieldByName(QStringLiteral("data")); }
    // Puts the storage type before the hex digits, because hex() gives an empty string for NULL as
    // well as for an empty blob. NULL reads "null:", an empty blob would read "blob:", and the
    // bytes 00 02 read "blob:0002".
    QString Stored(int AId)
    {
        return FDatabase.QuerySingleValue(
            QStringLiteral("select typeof(data) || ':' || hex(data) from t where id = %1").arg(AId));
    }
    // The file is flushed and closed when the local QFile goes out of scope, so callers can use it
    // at once. A failed open ends this helper but not the calling test.
    void WriteFile(const QString &AFileName, const QByteArray &ABytes)
    {
        QFile file(AFileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ABytes);
    }

    // Members are destroyed in reverse order, so the dataset goes before its database, and the
    // folder holding the database file goes last.
    TempFolder FFolder;
    TScriptedDialogs FDialogs;
    TDLSQLiteDatabase FDatabase;
    TDLSQLDataSet FData;
};

} // namespace

// Runs Apply with new bytes and a modified flag. The second case sets the flag with unchanged
// bytes and still expects no write, so the flag alone must not cause one; the last expects an
// emptied value to be stored as NULL.
TEST_F(TBlobViewTest, WritesOnlyChangedBytesAndNoBytesAsNull)
{
    const QByteArray source("\x00\x01\xFFSQLite", 9);
    const struct {
        const char *Name;
        QByteArray Bytes;
        bool Modified;
        bool Written;
        QString Stored;
    } cases[] = {
        {"untouched", source, false, false, QStringLiteral("blob:0001FF53514C697465")},
        {"edited back to the same bytes", source, true, false, QStringLiteral("blob:0001FF53514C697465")},
        {"changed", QByteArray("\x00\x02", 2), true, true, QStringLiteral("blob:0002")},
        {"all bytes deleted", QByteArray(), true, true, QStringLiteral("null:")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(FData.Locate(QStringLiteral("id"), Variant(1), {}));
        TBlobViewController controller(Data());
        EXPECT_EQ(controller.Caption(), QStringLiteral("Hex Editor: data"));
        EXPECT_EQ(controller.SourceData(), source);
        EXPECT_EQ(controller.Apply(c.Bytes, c.Modified), c.Written);
        // Apply puts the change in the row but does not post it: the dataset is left in edit
        // state, and the Post below is needed before Stored() can see the new value.
        EXPECT_EQ(FData.State(), c.Written ? TDataSetState::dsEdit : TDataSetState::dsBrowse);
        if (c.Written) {
            FData.Post();
        }
        EXPECT_EQ(Stored(1), c.Stored);
        // Restores the starting bytes for the next case. The update goes round the dataset, so
        // Refresh is needed to make FData read them again.
        FDatabase.Execute(QStringLiteral("update t set data = x'0001FF53514C697465' where id = 1"));
        FData.Refresh();
    }
}

// Starts on the NULL cell. The script step has to be queued before EditBlob, since that call
// returns only after the modal form has closed.
TEST_F(TBlobViewTest, EditsThroughTheModalFormAndCancelWritesNothing)
{
    ASSERT_TRUE(FData.Locate(QStringLiteral("id"), Variant(2), {}));
    TModalScript script;
    script.Then([](QWidget &AWindow) {
        auto *form = qobject_cast<TfrmBlobView *>(&AWindow);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Hex Editor: data"));
        EXPECT_EQ(form->StatusBar()->PanelText(3), QStringLiteral("0 bytes"));
        TKorrinHexEditor *hex = form->HexEditor();
        // The keys trace as follows: CAFE gives the bytes CA FE, Home returns to offset 0, and
        // Insert switches to insert mode. Typing 00 then makes 00 CA FE with the caret after the
        // first byte, and Delete removes CA, leaving 00 FE.
        InputEvents::KeyClicks(hex, QStringLiteral("CAFE"));
        InputEvents::KeyClick(hex, Qt::Key_Home);
        InputEvents::KeyClick(hex, Qt::Key_Insert);
        EXPECT_EQ(form->StatusBar()->PanelText(4), QStringLiteral("INS"));
        InputEvents::KeyClicks(hex, QStringLiteral("00"));
        InputEvents::KeyClick(hex, Qt::Key_Delete);
        EXPECT_EQ(form->StatusBar()->PanelText(0), QStringLiteral(" Modified"));
        EXPECT_EQ(form->StatusBar()->PanelText(3), QStringLiteral("2 bytes"));
        EXPECT_EQ(form->StatusBar()->PanelText(1), QStringLiteral("1: 0"));
        form->Button(QStringLiteral("btnOK"))->click();
    });
    TfrmBlobView::EditBlob(Data());
    // Shows that the form did open and the step ran; otherwise the checks inside the lambda would
    // have been skipped without a failure.
    EXPECT_EQ(script.StepsLeft(), 0);
    ASSERT_EQ(FData.State(), TDataSetState::dsEdit) << "the row waits for the grid to post it";
    FData.Post();
    EXPECT_EQ(Stored(2), QStringLiteral("blob:00FE")) << "a null cell takes the typed bytes";

    script.Then([](QWidget &AWindow) {
        auto *form = qobject_cast<TfrmBlobView *>(&AWindow);
        InputEvents::KeyClicks(form->HexEditor(), QStringLiteral("11"));
        InputEvents::KeyClick(form->HexEditor(), Qt::Key_Escape);
    });
    TfrmBlobView::EditBlob(Data());
    // Escape must drop the typed 11 without even starting an edit, so there is nothing to post and
    // the cell keeps the bytes of the first round.
    EXPECT_EQ(FData.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Stored(2), QStringLiteral("blob:00FE"));
}

TEST_F(TBlobViewTest, AReadOnlyCellOpensReadOnlyAndStillSavesAndCopies)
{
    // Set before the controller and form are made, so that both start out on a read-only field.
    // The dataset still stands on row 1, where Open left it.
    FData.SetReadOnly(true);
    TBlobViewController controller(Data());
    EXPECT_TRUE(controller.ReadOnly());
    TfrmBlobView form(nullptr, controller);
    form.show();
    for (const char *name : {"btnLoad", "btnClear", "btnPaste"}) {
        EXPECT_FALSE(form.Button(QString::fromLatin1(name))->isEnabled()) << name;
    }
    EXPECT_TRUE(form.Button(QStringLiteral("btnSave"))->isEnabled());
    EXPECT_FALSE(form.FileDragDrop()->AcceptDrag());
    // Called directly because click() does nothing on a disabled button: the handler itself must
    // refuse to clear a read-only value, and so must the editor when keys are typed.
    form.ClearClick(nullptr);
    InputEvents::KeyClicks(form.HexEditor(), QStringLiteral("77"));
    EXPECT_EQ(form.HexEditor()->AsBytes(), controller.SourceData());

    const QString original = FFolder.FilePath(QStringLiteral("original.bin"));
    const QString saved = FFolder.FilePath(QStringLiteral("saved.bin"));
    WriteFile(original, QByteArray("\x00\x01\xFFSQLite", 9));
    FDialogs.AnswerFile(saved);
    form.Button(QStringLiteral("btnSave"))->click();
    ASSERT_EQ(FDialogs.Questions().size(), 1);
    EXPECT_TRUE(FDialogs.Questions().first().IsSaveDialog);
    // cmp exits with 0 only when the two files are identical byte for byte. A cmp that cannot be
    // started gives a negative result and fails the check as well.
    EXPECT_EQ(QProcess::execute(QStringLiteral("cmp"), {original, saved}), 0);

    EXPECT_FALSE(form.Button(QStringLiteral("btnCopy"))->isEnabled()) << "nothing selected";
    // The end offset is not included: 3 to 9 takes the six bytes after 00 01 FF, which spell
    // SQLite. The buttons follow the selection at the next Tick, so it is called by hand here.
    form.HexEditor()->Select(3, 9);
    form.Tick();
    ASSERT_TRUE(form.Button(QStringLiteral("btnCopy"))->isEnabled());
    form.Button(QStringLiteral("btnCopy"))->click();
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    // One copy offers two forms: hex digits as text for other programs, and the raw bytes under
    // the editor's own type.
    EXPECT_EQ(copied->text(), QStringLiteral("53 51 4C 69 74 65"));
    EXPECT_EQ(copied->data(QString::fromLatin1(HexBytesMimeType)), QByteArray("SQLite"));
}

TEST_F(TBlobViewTest, LoadsPastesAndTakesOneDroppedFile)
{
    const QString first = FFolder.FilePath(QStringLiteral("one.bin"));
    const QString second = FFolder.FilePath(QStringLiteral("two.bin"));
    WriteFile(first, QByteArray("\x01\x02\x03", 3));
    WriteFile(second, Counting(300));
    TBlobViewController controller(Data());
    TfrmBlobView form(nullptr, controller);
    form.show();
    ASSERT_TRUE(form.FileDragDrop()->AcceptDrag());
    // Imitates a drag from a file manager by sending the enter event and then the drop to the
    // editor's viewport. sendEvent delivers before it returns, so the mime data can live on the
    // stack.
    const auto drop = [&](const QStringList &AFiles) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &file : AFiles) {
            urls << QUrl::fromLocalFile(file);
        }
        data.setUrls(urls);
        QWidget *target = form.HexEditor()->viewport();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
    };
    // The refused drop comes first, while the editor is still unmodified, so that a partial load
    // of either file would show in the bytes or in the flag.
    drop({first, second});
    EXPECT_EQ(form.HexEditor()->AsBytes(), controller.SourceData()) << "two files change nothing";
    EXPECT_FALSE(form.HexEditor()->Modified());
    drop({first});
    EXPECT_EQ(form.HexEditor()->AsBytes(), QByteArray("\x01\x02\x03", 3));
    EXPECT_EQ(form.StatusBar()->PanelText(0), QStringLiteral(" Modified"));

    FDialogs.AnswerFile(second);
    form.Button(QStringLiteral("btnLoad"))->click();
    EXPECT_EQ(form.HexEditor()->AsBytes(), Counting(300));
    EXPECT_EQ(form.StatusBar()->PanelText(3), QStringLiteral("300 bytes"));

    // Plain text of hex digits pastes as the bytes it spells.
    form.HexEditor()->Select(0, 298);
    QGuiApplication::clipboard()->setText(QStringLiteral("de ad"));
    form.Tick();
    ASSERT_TRUE(form.Button(QStringLiteral("btnPaste"))->isEnabled());
    form.Button(QStringLiteral("btnPaste"))->click();
    // The selection covered offsets 0 to 297 of 300 bytes, so the paste replaces those and keeps
    // the last two. Offset 298 holds 298 - 256 = 42, which is 2A, and offset 299 holds 2B.
    EXPECT_EQ(form.HexEditor()->AsBytes(), QByteArray("\xDE\xAD\x2A\x2B", 4));
    form.Button(QStringLiteral("btnClear"))->click();
    EXPECT_EQ(form.HexEditor()->Size(), 0);
}

TEST_F(TBlobViewTest, TheScrollBarStepsByATenthOfTheRows)
{
    ASSERT_TRUE(FData.Locate(QStringLiteral("id"), Variant(3), {}));
    TBlobViewController controller(Data());
    TfrmBlobView form(nullptr, controller);
    form.show();
    // The count of visible rows depends on the window's real size, so the scroll bar is checked
    // only once the window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TKorrinHexEditor *hex = form.HexEditor();
    ASSERT_EQ(hex->RowCount(), 1001) << "16000 bytes: 1000 full rows and one for the caret";
    EXPECT_TRUE(form.ScrollBar()->isVisible());
    // A tenth of 1001 rows, rounded down, is 100; the page step further down therefore moves the
    // top row from 500 to 600.
    EXPECT_EQ(form.ScrollBar()->pageStep(), 100);
    EXPECT_EQ(form.ScrollBar()->singleStep(), 3);
    // The bar's value is the top row, so its largest value is the one that puts the last row at
    // the bottom of the view.
    EXPECT_EQ(form.ScrollBar()->maximum(), hex->RowCount() - hex->VisibleRowCount());
    form.ScrollBar()->setValue(500);
    EXPECT_EQ(hex->TopRow(), 500);
    form.ScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(hex->TopRow(), 600);
    // The control scrolled by itself: the bar follows on the next look.
    InputEvents::KeyClick(hex, Qt::Key_End, Qt::ControlModifier);
    form.Tick();
    EXPECT_EQ(form.ScrollBar()->value(), form.ScrollBar()->maximum());

    ASSERT_TRUE(FData.Locate(QStringLiteral("id"), Variant(1), {}));
    TBlobViewController small(Data());
    TfrmBlobView smallForm(nullptr, small);
    smallForm.show();
    EXPECT_FALSE(smallForm.ScrollBar()->isVisible()) << "a value smaller than a screen of rows";
}

TEST_F(TBlobViewTest, ALargeValueIsReadWholeOrRefused)
{
    // Above the grid's BLOB size the row holds no bytes until the editor asks for them.
    FDatabase.Execute(QStringLiteral("insert into t values (4, zeroblob(200000)), (5, zeroblob(200001))"));
    // The new rows were inserted directly through the database, so the dataset is reopened to see
    // them.
    FData.Close();
    FData.Open();
    ASSERT_TRUE(FData.Locate(QStringLiteral("id"), Variant(4), {}));
    EXPECT_EQ(TBlobViewController(Data()).SourceData(), QByteArray(200000, '\0'));

    ASSERT_TRUE(FData.Locate(QStringLiteral("id"), Variant(5), {}));
    // Deletes the row behind the dataset's back: FData still stands on row 5, but its bytes can no
    // longer be fetched. Building the controller must then throw, because opening on an empty
    // value would let the user overwrite data that was not read.
    FDatabase.Execute(QStringLiteral("delete from t where id = 5"));
    try {
        TBlobViewController controller(Data());
        // Reached only if the constructor did not throw; the size in the message tells how much it
        // took for the value.
        ADD_FAILURE() << "opened on " << controller.SourceData().size() << " bytes";
    } catch (const ECustomException &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Could not load data for field data"));
    }
}

TEST_F(TBlobViewTest, LooksLikeAHexEditor)
{
    ASSERT_TRUE(FData.Locate(QStringLiteral("id"), Variant(3), {}));
    TBlobViewController controller(Data());
    TfrmBlobView form(nullptr, controller);
    form.resize(900, 420);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // At 16 bytes a row, offsets 18 to 21 are the third to sixth bytes of the second row.
    form.HexEditor()->Select(18, 22);
    const QImage image = Screenshots::Save(form, QStringLiteral("editing_hex_editor"));
    EXPECT_EQ(form.StatusBar()->PanelText(2), QStringLiteral("data"));
    EXPECT_EQ(form.StatusBar()->PanelText(3), QStringLiteral("16000 bytes"));

    TKorrinHexEditor *hex = form.HexEditor();
    const QRect rows = PixelSamples::InImage(image, *hex->viewport(), form, hex->viewport()->rect());
    const QColor ground = PixelSamples::Ground(image, rows);
    // The background colour is sampled first, since the ink is found by comparing the pixels with
    // it.
    EXPECT_GE(ColorTools::ContrastRatio(PixelSamples::Ink(image, rows, ground), ground), 4.5);
    // A selected digit of the second row shows the selection colour.
    const int charWidth = QFontMetrics(hex->font()).horizontalAdvance('0');
    const int lineHeight = QFontMetrics(hex->font()).height();
    // Aims at byte 3 of the second row, offset 19, inside the selection. A byte takes three
    // character widths, two digits and a blank, hence 3 * 3 after DigitsStart; the extra pixel
    // steps just inside the cell.
    const QPoint selected =
        hex->viewport()->mapTo(&form, QPoint((TKorrinHexEditor::DigitsStart + 3 * 3) * charWidth + 1, lineHeight + 1));
    EXPECT_EQ(image.pixelColor(selected), hex->Colors().SelBackgroundFocused);
    const QRect scroll = PixelSamples::InImage(image, *form.ScrollBar(), form, form.ScrollBar()->rect());
    EXPECT_TRUE(scroll.isValid());
    QWidget *ok = form.Button(QStringLiteral("btnOK"));
    // Both left edges are mapped to the form, since positions within different parents cannot be
    // compared. The OK button must not start to the left of the scroll bar.
    EXPECT_GE(ok->mapTo(&form, QPoint(0, 0)).x(), form.ScrollBar()->mapTo(&form, QPoint(0, 0)).x());
}
