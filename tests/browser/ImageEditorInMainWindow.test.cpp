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
        TBrowserWindowTest::SetUp();
        CellEditors::RegisterServices();
    }
    TBarAction *Action(const char *AName) const
    {
        return BarBuilder::ActionListOf(qobject_cast<QWidget *>(FForm.data()))->FindAction(QString::fromLatin1(AName));
    }
};

} // namespace

TEST_F(TImageEditorWindowTest, APictureCellOpensInTheImageEditorFromTheGrid)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("pictures.db"));
    const QByteArray first = Png(40, 30, Qt::red);
    {
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        database.Execute(QStringLiteral("create table pictures(id integer primary key, img blob)"));
        database.Execute(
            QStringLiteral("insert into pictures values (1, x'%1')").arg(QString::fromLatin1(first.toHex())));
    }
    OpenWindow();
    EXPECT_FALSE(FModel->UnavailableActions().contains(QStringLiteral("acImageEditor")));
    FDialogs.AnswerFile(fileName);
    Trigger("acFileOpen");
    QTreeWidgetItem *pictures = Node({"pictures", "Tables", "pictures"});
    ASSERT_NE(pictures, nullptr);
    Tree()->setCurrentItem(pictures);
    Pump();
    TTessalyDataViewModel *tab = DataTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->DataSet()->Active());
    auto *window = qobject_cast<QWidget *>(FForm.data());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    TKorrinDBGrid *grid = nullptr;
    for (TKorrinDBGrid *candidate : window->findChildren<TKorrinDBGrid *>()) {
        if (candidate->DataSource() != nullptr && candidate->DataSource()->DataSet() == tab->DataSet()) {
            grid = candidate;
        }
    }
    ASSERT_NE(grid, nullptr);
    QAbstractItemModel *model = grid->View()->model();
    int column = -1;
    for (int i = 0; i < model->columnCount(); ++i) {
        if (model->headerData(i, Qt::Horizontal).toString() == QStringLiteral("img")) {
            column = i;
        }
    }
    ASSERT_GE(column, 0);
    grid->View()->setFocus();
    grid->View()->setCurrentIndex(model->index(0, column));
    Pump();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action("acImageEditor")->isEnabled(); }, 5000));

    const QByteArray second = Png(64, 16, Qt::blue);
    const QString picture = FFolder.WriteFile(QStringLiteral("second.png"), second);
    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmImageView *>(&ADialog);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Image Editor: img"));
        EXPECT_EQ(form->Picture().Data(), first);
        EXPECT_EQ(form->StatusBar()->PanelText(2), QStringLiteral("40x30"));
        FDialogs.AnswerFile(picture);
        form->Button(QStringLiteral("btnLoad"))->click();
        EXPECT_EQ(form->StatusBar()->PanelText(2), QStringLiteral("64x16"));
        form->Button(QStringLiteral("btnOK"))->click();
    });
    Trigger("acImageEditor");
    EXPECT_EQ(script.StepsLeft(), 0);
    tab->DataSet()->Post();

    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select typeof(img) || ' ' || hex(img) from pictures")),
              QStringLiteral("blob ") + QString::fromLatin1(second.toHex().toUpper()));
}
