// SPDX-License-Identifier: GPL-3.0-or-later
// The text editor opened by a user on a cell whose value holds one very long
// line: it shows the value read-only with the line cut into display lines and
// says so, a key in it stays a key, and neither opening, typing, copying,
// saving to a file nor OK changes a byte of the value; a line at the limit
// still opens for editing, and a long line pasted into it shows cut and is
// written whole.
#include "editing/Tessaly.MemoView.h"
#include "UserWindowTest.h"

#include "editing/Tessaly.CellEditors.h"
#include "ui/Screenshots.h"
#include "ui/grid/DBGridDelegates.h"

#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QMimeData>
#include <QTest>

using BrowserTests::Pump;

namespace {

// Lowers the editor's long-line limit while it lives, so a small value shows the behaviour.
class TLongLineLimit {
public:
    explicit TLongLineLimit(qsizetype ABytes) : FSaved(TCutLines::Limit()) { TCutLines::SetLimit(ABytes); }
    ~TLongLineLimit() { TCutLines::SetLimit(FSaved); }
    TLongLineLimit(const TLongLineLimit &) = delete;
    TLongLineLimit &operator=(const TLongLineLimit &) = delete;

private:
    qsizetype FSaved;
};

class TTextEditorInMainWindowTest : public BrowserTests::TUserWindowTest {
protected:
    void SetUp() override
    {
        TUserWindowTest::SetUp();
        CellEditors::RegisterServices();
    }
    // Makes row ARow's body cell current and clicks its edit button, through the window.
    void ClickEditButton(TKorrinDBGrid &AGrid, int ARow)
    {
        // As wide as a user leaves it, so the button shows.
        AGrid.View()->horizontalHeader()->resizeSection(ColumnOf(AGrid, QStringLiteral("body")), 300);
        Pump();
        ClickCell(AGrid, ARow, QStringLiteral("body"));
        const QModelIndex index = AGrid.View()->model()->index(ARow, ColumnOf(AGrid, QStringLiteral("body")));
        const QRect button =
            TKorrinCellDelegate::EditButtonRect(AGrid.View()->visualRect(index), AGrid.View()->fontMetrics());
        UserInput::Click(AGrid.View()->viewport(), button.center());
    }
};

// The UTF-8 bytes of the clipboard's text, as another program receives them.
QByteArray ClipboardBytes()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    return mime ? mime->data(QStringLiteral("text/plain;charset=utf-8")) : QByteArray();
}

bool IsTextEditor(const QWidget &AWindow)
{
    return qobject_cast<const TfrmMemoView *>(&AWindow) != nullptr;
}

// A line of minified JSON with letters of two and three bytes, about ABytes long.
QByteArray JsonLine(qsizetype ABytes)
{
    const QByteArray item = QStringLiteral("{\"k\":\"caf\u00e9\",\"v\":\"\u20ac12\",\"b\":\"aGVsbG8=\"},").toUtf8();
    QByteArray line = "[";
    while (line.size() < ABytes) {
        line += item;
    }
    return line + "{}]";
}

} // namespace

TEST_F(TTextEditorInMainWindowTest, AValueWithAVeryLongLineOpensReadOnlyCutIntoDisplayLinesAndKeepsEveryByte)
{
    const TLongLineLimit limit(16 * 1024);
    const QByteArray longValue = "head\n" + JsonLine(200 * 1024) + "\ntail";
    // A line exactly at the limit is still one the editor types in at speed.
    const QByteArray atLimit = "x" + QByteArray(16 * 1024 - 1, 'y');
    const QString fileName = FFolder.FilePath(QStringLiteral("docs.db"));
    {
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        database.Execute(QStringLiteral("create table doc(id integer primary key, body text)"));
        database.Execute(QStringLiteral("insert into doc values (1, ?), (2, ?)"),
                         {Variant(QString::fromUtf8(longValue)), Variant(QString::fromUtf8(atLimit))});
    }
    const auto storedHex = [&](int AId) {
        return Value(fileName,
                     QStringLiteral("select typeof(body) || ' ' || hex(body) from doc where id = %1").arg(AId));
    };
    const QString longHex = storedHex(1);
    ASSERT_EQ(longHex, QStringLiteral("text ") + QString::fromLatin1(longValue.toHex().toUpper()));
    FSettings.SetShowEditButtons(true);
    OpenWindow(1100, 700);
    ShowTableData(fileName, {"docs", "Tables", "doc"});
    ASSERT_FALSE(HasFatalFailure());
    TKorrinDBGrid *grid = DataGrid();
    ASSERT_NE(grid, nullptr);

    const QString savedFile = FFolder.FilePath(QStringLiteral("saved.txt"));
    UserInput::TAnswers answers(IsTextEditor);
    answers.Then([&](QWidget &AWindow) {
        auto &form = static_cast<TfrmMemoView &>(AWindow);
        EXPECT_TRUE(form.CutLines());
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Text Editor: body (read-only: long lines shown cut)"));
        EXPECT_EQ(form.StatusBar()->PanelText(0), QStringLiteral(" Read-only"));
        EXPECT_TRUE(form.StatusBar()->Panel(0)->toolTip().contains(QStringLiteral("longer than 16384 bytes")));
        EXPECT_FALSE(form.WordWrap()) << "the display lines are the wrap";
        EXPECT_TRUE(form.Memo()->ReadOnly());
        EXPECT_TRUE(form.Button(QStringLiteral("btnLoad"))->isEnabled()) << "a way out of the cut view";
        EXPECT_TRUE(form.Button(QStringLiteral("btnClear"))->isEnabled());
        // The count and the caret are the value's, not the display's.
        EXPECT_EQ(form.StatusBar()->PanelText(3), QStringLiteral("%1 chars").arg(QString::fromUtf8(longValue).size()));
        EXPECT_GT(form.Memo()->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT), 1000L)
            << "the long line is shown in display lines";
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.Memo()->hasFocus(); }, 5000));
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_X);
        Pump();
        EXPECT_EQ(form.StatusBar()->PanelText(1), QStringLiteral("3: 5"));
        EXPECT_EQ(form.StatusBar()->PanelText(0), QStringLiteral(" Read-only")) << "nothing typed into it";
        Screenshots::Save(form, QStringLiteral("text-editor-long-line"));
        // The menu's Copy of a selection over display lines put a line feed in every 80 bytes.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(AWindow.windowHandle(), Qt::Key_Down, Qt::ShiftModifier);
        }
        UserInput::ChooseFromPopup(form.Memo()->viewport(), QPoint(20, 10), QStringLiteral("Copy"));
        const QByteArray copied = ClipboardBytes();
        EXPECT_GT(copied.size(), 200);
        EXPECT_TRUE(longValue.startsWith(copied)) << copied.left(300).toStdString();
        // Ctrl+C copied nothing.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_C, Qt::ControlModifier);
        Pump();
        EXPECT_TRUE(ClipboardBytes() == longValue) << "Ctrl+C copies the value";
        FDialogs.AnswerFile(savedFile);
        UserInput::ClickButton(AWindow, QStringLiteral("Save"));
        Pump();
        UserInput::ClickButton(AWindow, QStringLiteral("OK"));
    });
    ClickEditButton(*grid, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return answers.StepsLeft() == 0 && QApplication::activeModalWidget() == nullptr; }, 30000));
    Pump();
    QFile saved(savedFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == longValue) << "the file gets the value, not the display lines";
    EXPECT_EQ(DataTab()->DataSet()->State(), TDataSetState::dsBrowse) << "OK on an unchanged value writes nothing";
    EXPECT_EQ(storedHex(1), longHex);

    answers.Then([&](QWidget &AWindow) {
        auto &form = static_cast<TfrmMemoView &>(AWindow);
        EXPECT_FALSE(form.CutLines());
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Text Editor: body"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.Memo()->hasFocus(); }, 5000));
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_Delete);
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_Z);
        Pump();
        EXPECT_EQ(form.StatusBar()->PanelText(0), QStringLiteral(" Modified"));
        UserInput::ClickButton(AWindow, QStringLiteral("OK"));
    });
    ClickEditButton(*grid, 1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return answers.StepsLeft() == 0 && QApplication::activeModalWidget() == nullptr; }, 30000));
    Pump();
    DataTab()->DataSet()->Post();
    EXPECT_EQ(Value(fileName, QStringLiteral("select substr(body, 1, 3) || ' ' || length(body) from doc where id = 2")),
              QStringLiteral("zyy 16384"));
    EXPECT_EQ(storedHex(1), longHex) << "the other record keeps its value";
}

// A long line pasted into the editor made every later key cost half a second or more.
TEST_F(TTextEditorInMainWindowTest, ALongLinePastedShowsCutAndIsWrittenWhole)
{
    const TLongLineLimit limit(16 * 1024);
    const QString fileName = FFolder.FilePath(QStringLiteral("notes.db"));
    {
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        database.Execute(QStringLiteral("create table doc(id integer primary key, body text);"
                                        "insert into doc values (1, 'ab' || char(10) || 'cd')"));
    }
    FSettings.SetShowEditButtons(true);
    OpenWindow(1100, 700);
    ShowTableData(fileName, {"notes", "Tables", "doc"});
    ASSERT_FALSE(HasFatalFailure());
    TKorrinDBGrid *grid = DataGrid();
    ASSERT_NE(grid, nullptr);
    const QByteArray pasted = JsonLine(40 * 1024);
    QGuiApplication::clipboard()->setText(QString::fromUtf8(pasted));

    UserInput::TAnswers answers(IsTextEditor);
    answers.Then([&](QWidget &AWindow) {
        auto &form = static_cast<TfrmMemoView &>(AWindow);
        EXPECT_FALSE(form.CutLines());
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.Memo()->hasFocus(); }, 5000));
        // Between "a" and "b".
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_Right);
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.CutLines(); }, 5000));
        EXPECT_EQ(form.StatusBar()->PanelText(0), QStringLiteral(" Modified"));
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Text Editor: body (read-only: long lines shown cut)"));
        UserInput::ClickButton(AWindow, QStringLiteral("OK"));
    });
    ClickEditButton(*grid, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return answers.StepsLeft() == 0 && QApplication::activeModalWidget() == nullptr; }, 30000));
    Pump();
    DataTab()->DataSet()->Post();
    EXPECT_EQ(Value(fileName, QStringLiteral("select typeof(body) || ' ' || hex(body) from doc")),
              QStringLiteral("text ") + QString::fromLatin1(("a" + pasted + "b\ncd").toHex().toUpper()));
}
