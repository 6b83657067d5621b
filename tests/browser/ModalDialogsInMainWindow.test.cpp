// SPDX-License-Identifier: GPL-3.0-or-later
// Modal dialogs in the real main window take the user's answer, whatever work
// brought them up: the keys and clicks reach them through their own window,
// as a user's do, and the program goes on once they are answered.
#include "UserWindowTest.h"

#include "editing/Tessaly.GenerateRandomData.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.ProgressBar.h"

#include <QLabel>

namespace {

using namespace BrowserTests;

bool IsRandomDataForm(const QWidget &AWindow)
{
    return qobject_cast<const TfrmGenerateRandomData *>(&AWindow) != nullptr;
}

class TModalDialogsWindowTest : public TUserWindowTest {
protected:
    void SetUp() override
    {
        TUserWindowTest::SetUp();
        GenerateRandomData::RegisterServices();
    }
    // The random-data form on the Data tab's table, opened from the grid's popup,
    // AStep run in it by the user.
    void GenerateRandomData(const std::function<void(TfrmGenerateRandomData &)> &AStep)
    {
        TKorrinDBGrid *grid = DataGrid();
        ASSERT_NE(grid, nullptr);
        UserInput::TAnswers form(IsRandomDataForm);
        form.Then([&AStep](QWidget &AForm) { AStep(*qobject_cast<TfrmGenerateRandomData *>(&AForm)); });
        UserInput::ChooseFromPopup(grid->View()->viewport(), grid->View()->viewport()->rect().center(),
                                   QStringLiteral("Generate Random Data"));
        EXPECT_EQ(form.StepsLeft(), 0) << "the form did not come up";
    }
    // Types ACount into the form's count box and clicks Start, as a user does.
    static void Start(TfrmGenerateRandomData &AForm, int ACount)
    {
        UserInput::Click(AForm.CountEdit());
        UserInput::Key(&AForm, Qt::Key_A, Qt::ControlModifier);
        UserInput::Type(&AForm, QString::number(ACount));
        UserInput::Click(AForm.StartButton());
    }
};

} // namespace

// The Error box of a generation whose rows could not be committed came up
// while the run still held the busy state, and took no key and no click.
TEST_F(TModalDialogsWindowTest, TheErrorOfAFailedGenerationTakesTheUsersAnswer)
{
    struct TCase {
        const char *Name;
        const char *Schema;
        const char *Table;
    };
    const TCase cases[] = {
        {"a deferred foreign key the rows break, checked at the commit",
         "create table p(id integer primary key);"
         "create table c(id integer primary key, pid integer not null references p(id) deferrable initially deferred);",
         "c"},
        {"a unique boolean whose conflict rolls the transaction back",
         "create table f(id integer primary key, flag boolean unique on conflict rollback);", "f"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = MakeFile(QStringLiteral("%1.db").arg(QLatin1String(c.Table)), QLatin1String(c.Schema));
        OpenWindow(1000, 700);
        ShowTableData(file, {QLatin1String(c.Table), "Tables", QLatin1String(c.Table)});
        ASSERT_FALSE(HasFatalFailure());
        QString result;
        UserInput::TAnswers error;
        error.Press(Qt::Key_Return);
        GenerateRandomData([&](TfrmGenerateRandomData &AForm) {
            Start(AForm, 20);
            result = AForm.ProgressLabel()->text();
            EXPECT_EQ(Value(file, QStringLiteral("select count(*) from %1").arg(QLatin1String(c.Table))),
                      QStringLiteral("0"));
            // Escape closes the form once the run is over.
            UserInput::Key(&AForm, Qt::Key_Escape);
        });
        EXPECT_EQ(error.StepsLeft(), 0) << "no Error box";
        // However many rows went in before the failure, none is kept.
        EXPECT_TRUE(error.Texts().value(0).contains(QStringLiteral("is in the table")))
            << error.Texts().join(u'|').toStdString();
        EXPECT_TRUE(result.contains(QStringLiteral("none of")) && result.contains(QStringLiteral("is in the table")))
            << result.toStdString();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // The window goes on taking input: the tree takes a click and the key to the next node.
        ClickNode({QLatin1String(c.Table), "Tables", QLatin1String(c.Table)});
        EXPECT_EQ(Value(file, QStringLiteral("select count(*) from %1").arg(QLatin1String(c.Table))),
                  QStringLiteral("0"));
        CloseWindow();
    }
}

// A long result line ("the table refused ..." with the library's message) ran
// past the form's right edge.
TEST_F(TModalDialogsWindowTest, ThePartialResultOfAGenerationIsReadWhole)
{
    const QString file =
        MakeFile(QStringLiteral("u.db"),
                 QStringLiteral("create table u(id integer primary key, flag boolean not null unique);"));
    OpenWindow(1000, 700);
    ShowTableData(file, {"u", "Tables", "u"});
    ASSERT_FALSE(HasFatalFailure());
    QString result;
    double shown = -1;
    GenerateRandomData([&](TfrmGenerateRandomData &AForm) {
        Start(AForm, 10);
        QLabel *label = AForm.ProgressLabel();
        result = label->text();
        shown = AForm.ProgressBar()->Position();
        const QRect inForm(label->mapTo(&AForm, QPoint(0, 0)), label->size());
        EXPECT_LE(inForm.right(), AForm.width()) << "the line runs past the form's edge";
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the wrapped lines are cut";
        AForm.grab().save(ScreenshotPath(QStringLiteral("random_data_partial_result")));
        UserInput::Key(&AForm, Qt::Key_Escape);
    });
    EXPECT_TRUE(result.startsWith(QStringLiteral("Generated "))) << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("UNIQUE constraint failed"))) << result.toStdString();
    const int rows = Value(file, QStringLiteral("select count(*) from u")).toInt();
    EXPECT_GE(rows, 1);
    EXPECT_LE(rows, 2) << "a boolean takes two values";
    EXPECT_TRUE(result.startsWith(QStringLiteral("Generated %1 of 10 rows").arg(rows))) << result.toStdString();
    EXPECT_EQ(shown, rows) << "the bar stands at the rows kept";
}
