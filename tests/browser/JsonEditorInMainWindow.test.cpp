// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON editor opened by a user from the Data tab's popup menu, in the real
// main window: a value is shown byte for byte and only what is typed changes
// (a byte of no valid UTF-8, a NUL, a number past a double's digits); a value
// whose one line is too long to type in at speed shows read-only, cut into
// display lines, judged and copied as the value, and Format or Load make it
// editable. The table is read back with SQL after each OK.
#include "editing/Tessaly.JsonView.h"
#include "UserWindowTest.h"

#include "editing/Tessaly.CellEditors.h"
#include "ui/Screenshots.h"
#include "ui/controls/Korrin.DBNavigator.h"

#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QTest>
#include <QToolButton>

using BrowserTests::Pump;

namespace {

// Lowers the editors' long-line limit while it lives, so a small value shows the behaviour.
class TLongLineLimit {
public:
    explicit TLongLineLimit(qsizetype ABytes) : FSaved(TCutLines::Limit()) { TCutLines::SetLimit(ABytes); }
    ~TLongLineLimit() { TCutLines::SetLimit(FSaved); }
    TLongLineLimit(const TLongLineLimit &) = delete;
    TLongLineLimit &operator=(const TLongLineLimit &) = delete;

private:
    qsizetype FSaved;
};

bool IsJsonEditor(const QWidget &AWindow)
{
    return qobject_cast<const TfrmJsonView *>(&AWindow) != nullptr;
}

// The UTF-8 bytes of the clipboard's text, as another program receives them.
QByteArray ClipboardBytes()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    return mime ? mime->data(QStringLiteral("text/plain;charset=utf-8")) : QByteArray();
}

class TJsonEditorInMainWindowTest : public BrowserTests::TUserWindowTest {
protected:
    void SetUp() override
    {
        TUserWindowTest::SetUp();
        CellEditors::RegisterServices();
    }
    // A table doc(id, body) of these TEXT values, given as bytes.
    QString MakeDocs(const QList<QByteArray> &ABodies)
    {
        QString script = QStringLiteral("create table doc(id integer primary key, body text);");
        for (int i = 0; i < ABodies.size(); ++i) {
            script += QStringLiteral("insert into doc values (%1, cast(x'%2' as text));")
                          .arg(i + 1)
                          .arg(QString::fromLatin1(ABodies[i].toHex()));
        }
        return MakeFile(QStringLiteral("docs.db"), script);
    }
    QString StoredHex(const QString &AFileName, int AId)
    {
        return Value(AFileName,
                     QStringLiteral("select typeof(body) || ' ' || hex(body) from doc where id = %1").arg(AId));
    }
    static QString TextHex(const QByteArray &ABytes)
    {
        return QStringLiteral("text ") + QString::fromLatin1(ABytes.toHex().toUpper());
    }
    // Opens the JSON editor on row ARow's body through the grid's popup menu; AStep answers it.
    void EditBody(TKorrinDBGrid &AGrid, int ARow, UserInput::TAnswers::TStep AStep)
    {
        UserInput::TAnswers answers(IsJsonEditor);
        answers.Then(std::move(AStep));
        ClickCell(AGrid, ARow, QStringLiteral("body"));
        const int column = ColumnOf(AGrid, QStringLiteral("body"));
        UserInput::ChooseFromPopup(AGrid.View()->viewport(), CellPoint(AGrid, ARow, column),
                                   QStringLiteral("JSON Editor"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return answers.StepsLeft() == 0 && QApplication::activeModalWidget() == nullptr; }, 30000));
        Pump();
    }
    // Posts the row through the navigator's button, as a user does.
    void PostRow()
    {
        TKorrinDBNavigator *navigator = nullptr;
        for (TKorrinDBNavigator *candidate : Window()->findChildren<TKorrinDBNavigator *>()) {
            if (candidate->DataSource() != nullptr && candidate->DataSource()->DataSet() == DataTab()->DataSet()) {
                navigator = candidate;
            }
        }
        ASSERT_NE(navigator, nullptr);
        QToolButton *post = navigator->Button(TNavigatorButton::nbPost);
        ASSERT_TRUE(post->isEnabled());
        UserInput::Click(post);
        Pump();
    }
};

} // namespace

// A TEXT whose bytes are no valid UTF-8 came back from an edit with '?' for
// them, and one holding a NUL opened cut at the NUL.
TEST_F(TJsonEditorInMainWindowTest, OnlyWhatTheUserTypesChanges)
{
    const QByteArray invalid = "{\"k\":\"a\xFF"
                               "b\",\"n\":9007199254740993}";
    const QByteArray withNul("{\"a\":\"x\0y\",\"b\":[1,2]}", 22);
    const QString fileName = MakeDocs({invalid, withNul});
    ASSERT_EQ(StoredHex(fileName, 1), TextHex(invalid));
    ASSERT_EQ(StoredHex(fileName, 2), TextHex(withNul));
    OpenWindow(1100, 700);
    ShowTableData(fileName, {"docs", "Tables", "doc"});
    ASSERT_FALSE(HasFatalFailure());
    TKorrinDBGrid *grid = DataGrid();
    ASSERT_NE(grid, nullptr);

    EditBody(*grid, 0, [&](QWidget &AWindow) {
        auto &form = static_cast<TfrmJsonView &>(AWindow);
        EXPECT_FALSE(form.CutLines());
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.Memo()->hasFocus(); }, 5000));
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_Space);
        Pump();
        Screenshots::Save(form, QStringLiteral("json-editor-invalid-utf8"));
        UserInput::ClickButton(AWindow, QStringLiteral("OK"));
    });
    PostRow();
    EXPECT_EQ(StoredHex(fileName, 1), TextHex(invalid + " "));

    // The NUL's value shows whole: judged as the library judges it, saved to a file whole.
    const QString verdict =
        Value(fileName, QStringLiteral("select json_valid(body, 1) from doc where id = 2")) == QStringLiteral("1")
            ? QStringLiteral("Valid JSON")
            : QStringLiteral("Not valid JSON");
    const QString savedFile = FFolder.FilePath(QStringLiteral("nul.json"));
    EditBody(*grid, 1, [&](QWidget &AWindow) {
        auto &form = static_cast<TfrmJsonView &>(AWindow);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.Memo()->hasFocus(); }, 5000));
        EXPECT_EQ(form.StatusBar()->PanelText(4), verdict);
        FDialogs.AnswerFile(savedFile);
        UserInput::ClickButton(AWindow, QStringLiteral("Save"));
        Pump();
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_Escape);
    });
    QFile saved(savedFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().toHex(), withNul.toHex());
    EXPECT_EQ(StoredHex(fileName, 2), TextHex(withNul));
}

// A one-line JSON text of a megabyte took the editor seconds a key (End 69 s,
// a character 50 s): every change laid out and coloured the whole line.
TEST_F(TJsonEditorInMainWindowTest, AVeryLongLineShowsCutAndFormatOrLoadMakeItEditable)
{
    const TLongLineLimit limit(16 * 1024);
    QByteArray minified = "[";
    while (minified.size() < 200 * 1024) {
        minified += QStringLiteral("{\"k\":\"caf\u00e9\",\"v\":\"\u20ac12\",\"n\":[1,2.5,null]},").toUtf8();
    }
    minified += "{}]";
    const QByteArray shortOne = "{\"a\":1}";
    const QString fileName = MakeDocs({minified, shortOne});
    FSettings.SetShowEditButtons(true);
    OpenWindow(1100, 700);
    ShowTableData(fileName, {"docs", "Tables", "doc"});
    ASSERT_FALSE(HasFatalFailure());
    TKorrinDBGrid *grid = DataGrid();
    ASSERT_NE(grid, nullptr);

    QGuiApplication::clipboard()->clear();
    EditBody(*grid, 0, [&](QWidget &AWindow) {
        auto &form = static_cast<TfrmJsonView &>(AWindow);
        EXPECT_TRUE(form.CutLines());
        EXPECT_EQ(form.windowTitle(), QStringLiteral("JSON Editor: body (read-only: long lines shown cut)"));
        EXPECT_TRUE(form.Memo()->isReadOnly());
        EXPECT_GT(form.Memo()->lines(), 1000) << "the long line is shown in display lines";
        // Judged as the value, not as its display lines (which cut its strings).
        EXPECT_EQ(form.StatusBar()->PanelText(4), QStringLiteral("Valid JSON"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.Memo()->hasFocus(); }, 5000));
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_X);
        Pump();
        EXPECT_EQ(form.StatusBar()->PanelText(1), QStringLiteral("1: %1").arg(QString::fromUtf8(minified).size() + 1));
        EXPECT_EQ(form.StatusBar()->PanelText(0), QString()) << "nothing typed into it";
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_C, Qt::ControlModifier);
        Pump();
        EXPECT_TRUE(ClipboardBytes() == minified) << "a copy is the value, without the display's breaks";
        Screenshots::Save(form, QStringLiteral("json-editor-long-line"));
        UserInput::ClickButton(AWindow, QStringLiteral("Format"));
        Pump();
        EXPECT_FALSE(form.CutLines()) << "formatted, its lines are short";
        EXPECT_FALSE(form.Memo()->isReadOnly());
        EXPECT_EQ(form.StatusBar()->PanelText(0), QStringLiteral("Modified"));
        Screenshots::Save(form, QStringLiteral("json-editor-long-line-formatted"));
        UserInput::ClickButton(AWindow, QStringLiteral("OK"));
    });
    PostRow();
    EXPECT_EQ(Value(fileName, QStringLiteral("select json(body) = json(cast(x'%1' as text)) from doc where id = 1")
                                  .arg(QString::fromLatin1(minified.toHex()))),
              QStringLiteral("1"));
    EXPECT_EQ(Value(fileName, QStringLiteral("select instr(body, char(10)) > 0 and instr(body, char(13)) = 0 "
                                             "from doc where id = 1")),
              QStringLiteral("1"))
        << "written with the value's line ends";

    // A long line loaded from a file shows cut, and OK writes the file's text.
    const QString loadFile = FFolder.FilePath(QStringLiteral("minified.json"));
    {
        QFile file(loadFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(minified);
    }
    EditBody(*grid, 1, [&](QWidget &AWindow) {
        auto &form = static_cast<TfrmJsonView &>(AWindow);
        EXPECT_FALSE(form.CutLines());
        FDialogs.AnswerFile(loadFile);
        UserInput::ClickButton(AWindow, QStringLiteral("Load"));
        Pump();
        EXPECT_TRUE(form.CutLines());
        EXPECT_EQ(form.StatusBar()->PanelText(0), QStringLiteral("Modified"));
        UserInput::ClickButton(AWindow, QStringLiteral("OK"));
    });
    PostRow();
    EXPECT_EQ(StoredHex(fileName, 2), TextHex(minified));
}

// A long line pasted into the editor made every later key cost seconds.
TEST_F(TJsonEditorInMainWindowTest, ALongLinePastedShowsCutAndIsWrittenWhole)
{
    const TLongLineLimit limit(16 * 1024);
    const QByteArray shortOne = "[1,2]";
    const QString fileName = MakeDocs({shortOne});
    OpenWindow(1100, 700);
    ShowTableData(fileName, {"docs", "Tables", "doc"});
    ASSERT_FALSE(HasFatalFailure());
    TKorrinDBGrid *grid = DataGrid();
    ASSERT_NE(grid, nullptr);
    QByteArray pasted;
    while (pasted.size() < 40 * 1024) {
        pasted += "3,\"\u00e9\",";
    }
    pasted += "4";
    QGuiApplication::clipboard()->setText(QString::fromUtf8(pasted));

    EditBody(*grid, 0, [&](QWidget &AWindow) {
        auto &form = static_cast<TfrmJsonView &>(AWindow);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.Memo()->hasFocus(); }, 5000));
        // After "[1,".
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(AWindow.windowHandle(), Qt::Key_Right);
        }
        QTest::keyClick(AWindow.windowHandle(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.CutLines(); }, 5000));
        EXPECT_EQ(form.StatusBar()->PanelText(0), QStringLiteral("Modified"));
        UserInput::ClickButton(AWindow, QStringLiteral("OK"));
    });
    PostRow();
    EXPECT_EQ(StoredHex(fileName, 1), TextHex("[1," + pasted + "2]"));
}
