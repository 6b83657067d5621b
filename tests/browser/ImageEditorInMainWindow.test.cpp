// SPDX-License-Identifier: GPL-3.0-or-later
// The image editor in the real main window, offscreen: a picture cell of the
// Data tab's grid opens in it from the Edit command, a picture loaded from a
// file replaces it, and the table then holds that file's bytes exactly.
#include "editing/Tessaly.CellEditors.h"
#include "editing/Tessaly.ImageView.h"
#include "BrowserWindowTest.h"

#include "dataset/Fields.h"
#include "support/QtPrinters.h"
#include "ui/ModalScript.h"
#include "ui/grid/Korrin.DBGrid.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using BrowserTests::Pump;

namespace {

// Encodes a one-colour picture as PNG in memory: the buffer writes straight into the returned byte
// array, so no file is needed.
QByteArray Png(int AWidth, int AHeight, QColor AColor)
{
    QImage image(AWidth, AHeight, QImage::Format_RGB32);
    image.fill(AColor);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class TImageEditorWindowTest : public BrowserTests::TBrowserWindowTest {
protected:
    void SetUp() override
    {
        // The override replaces the base SetUp, so it has to be called by hand; both calls run
        // before a test opens its window.
        TBrowserWindowTest::SetUp();
        CellEditors::RegisterServices();
    }
};

} // namespace

TEST_F(TImageEditorWindowTest, APictureCellOpensInTheImageEditorFromTheGrid)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("pictures.db"));
    const QByteArray first = Png(40, 30, Qt::red);
    // An x'..' literal stores the PNG as a BLOB byte for byte, which lets the editor's data be
    // compared with it later.
    MakeDatabase(fileName, QStringLiteral("create table pictures(id integer primary key, img blob);"
                                          "insert into pictures values (1, x'%1')")
                               .arg(QString::fromLatin1(first.toHex())));
    OpenWindow();
    EXPECT_FALSE(FModel->UnavailableActions().contains(QStringLiteral("acImageEditor")));
    ShowTableData(fileName, {"pictures", "Tables", "pictures"});
    // A fatal assertion inside a helper leaves only that helper, so the test must stop itself
    // here.
    ASSERT_FALSE(HasFatalFailure());
    TTessalyDataViewModel *tab = DataTab();
    TKorrinDBGrid *grid = DataGrid();
    ASSERT_NE(grid, nullptr);
    FocusCell(*grid, 0, QStringLiteral("img"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action("acImageEditor")->isEnabled(); }, 5000));

    const QByteArray second = Png(64, 16, Qt::blue);
    const QString picture = FFolder.WriteFile(QStringLiteral("second.png"), second);
    TModalScript script;
    // Queued before the action is triggered, to answer the dialog while it is open.
    script.Then([&](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmImageView *>(&ADialog);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Image Editor: img"));
        EXPECT_EQ(form->Picture().Data(), first);
        EXPECT_EQ(form->StatusBar()->PanelText(2), QStringLiteral("40x30"));
        // The file answer has to be in place before the click that asks for it.
        FDialogs.AnswerFile(picture);
        form->Button(QStringLiteral("btnLoad"))->click();
        EXPECT_EQ(form->StatusBar()->PanelText(2), QStringLiteral("64x16"));
        form->Button(QStringLiteral("btnOK"))->click();
    });
    Trigger("acImageEditor");
    // Zero proves the dialog step ran; otherwise its expectations could be skipped unnoticed.
    EXPECT_EQ(script.StepsLeft(), 0);
    tab->DataSet()->Post();

    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    // hex() alone would not tell TEXT from BLOB, hence typeof; it gives upper-case digits, hence
    // toUpper, as in "blob 89504E47...".
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select typeof(img) || ' ' || hex(img) from pictures")),
              QStringLiteral("blob ") + QString::fromLatin1(second.toHex().toUpper()));
}
