// SPDX-License-Identifier: GPL-3.0-or-later
// The numeric editor and its calculator: the guards against values a double
// cannot hold and results a field cannot take, rounding half to even into
// integer cells, NULL kept at 0, read-only cells, numbers shown in the user's
// format, and the form driven with its drop-down calculator.
#include "editing/Tessaly.CalcView.h"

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
#include "dataset/Korrin.Data.MemDataSet.h"
#include "ui/dialogs/ScriptedDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using enum TCalcKey;

// Restores the default locale at the end of a scope.
class TLocaleScope {
public:
    explicit TLocaleScope(const QLocale &ALocale) { QLocale::setDefault(ALocale); }
    ~TLocaleScope() { QLocale::setDefault(FSaved); }

private:
    // Default construction copies the default locale in force, and members are initialised before
    // the constructor body runs, so this holds the old locale and not ALocale.
    QLocale FSaved;
};

// Each test gets its own table t in a temporary folder, with FData open on it in id order. The
// rows sit on the edges the editor must respect: 2^53 - 1 (row 1), 2^53 (row 2) and -2^53 (row 3)
// around the limit of exact integers in a double, NULLs in row 4, and an ordinary 7 and 2.25 in
// row 5.
class TCalcViewTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        FDialogs.Register();
        // The SQLite library has to be loaded before the database is created. A failed assertion
        // here ends SetUp, and the test body is then skipped.
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("calc.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        FDatabase.Execute(QStringLiteral("create table t(id integer primary key, n integer, r real);"
                                         "insert into t values (1, 9007199254740991, 1.5), (2, 9007199254740992, "
                                         "null), (3, -9007199254740992, 0), (4, null, null), (5, 7, 2.25)"));
        FData.SetDatabase(&FDatabase);
        FData.SetSQLStr(QStringLiteral("select * from t order by id"));
        FData.Open();
    }
    void TearDown() override
    {
        // The dataset reads through FDatabase, so it is closed first.
        FData.Close();
        FDatabase.Close();
        TObjectEditorFixture::TearDown();
    }
    // Moves the cursor of the shared FData and returns the column's field. A later call with
    // another id changes the current record for anything built on an earlier field, so a
    // controller should be finished with before the next row is asked for.
    TField *Row(int AId, const char *AColumn)
    {
        EXPECT_TRUE(FData.Locate(QStringLiteral("id"), Variant(AId), {}));
        return FData.FieldByName(QString::fromLatin1(AColumn));
    }
    // Asks the database itself, past FData, so an edit that has not been posted does not show. The
    // typeof prefix tells an integer:2 from a real:2.0, which a bare value would hide.
    QString Stored(const char *AColumn, int AId)
    {
        return FDatabase.QuerySingleValue(
            QStringLiteral("select typeof(%1) || ':' || %1 from t where id = %2").arg(QLatin1String(AColumn)).arg(AId));
    }

    // Declared before the database and the dataset, so it is destroyed after both and the folder
    // outlives the file they use.
    TempFolder FFolder;
    TScriptedDialogs FDialogs;
    TDLSQLiteDatabase FDatabase;
    TDLSQLDataSet FData;
};

} // namespace

TEST(TCalculator, CalculatesAsAPocketCalculator)
{
    // The rows pin the order of evaluation and the odd key presses. Operators work left to right,
    // as in 2 * 3 + 4 = 10; a second operator replaces the first, so 2 + * 3 gives 6; a percentage
    // is taken of the left operand, so 200 + 10 % adds 20 and makes 220; a second decimal point is
    // ignored, so 1.5.2 reads 1.52. After an error, digits do nothing until ckClear.
    const struct {
        std::vector<TCalcKey> Keys;
        const char *Display;
    } cases[] = {
        {{ck1, ck2, ckAdd, ck3, ckEquals}, "15"},
        {{ck2, ckMultiply, ck3, ckAdd, ck4, ckEquals}, "10"},
        {{ck7, ckDivide, ck0, ckEquals}, "Error"},
        {{ck7, ckDivide, ck0, ckEquals, ck5}, "Error"},
        {{ck7, ckDivide, ck0, ckEquals, ckClear, ck5}, "5"},
        {{ck5, ckSign}, "-5"},
        {{ck1, ckPoint, ck5, ckPoint, ck2}, "1.52"},
        {{ck1, ck2, ck3, ckBack}, "12"},
        {{ck2, ck0, ck0, ckAdd, ck1, ck0, ckPercent, ckEquals}, "220"},
        {{ck1, ck6, ckSqrt}, "4"},
        {{ck4, ckReciprocal}, "0.25"},
        {{ck9, ckSign, ckSqrt}, "Error"},
        {{ck0, ckPoint, ck1, ckAdd, ck0, ckPoint, ck2, ckEquals}, "0.30000000000000004"},
        {{ck2, ckAdd, ckMultiply, ck3, ckEquals}, "6"},
        {{ckPoint, ck5}, "0.5"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.Display);
        // A new calculator for each row, because an error or a pending operator would carry over
        // into the next one.
        TCalculator calculator;
        calculator.SetValue(0);
        for (TCalcKey key : row.Keys) {
            calculator.Press(key);
        }
        EXPECT_EQ(calculator.Display(QLocale::c()), QString::fromLatin1(row.Display));
        // The error state and a NaN value go together in both directions, so a caller may test
        // either.
        EXPECT_EQ(calculator.Error(), std::isnan(calculator.Value()));
    }
    TCalculator calculator;
    // A value set from outside serves as the left operand, just as if it had been typed: 2.5 * 2 =
    // 5.
    calculator.SetValue(2.5);
    calculator.Press(ckMultiply);
    calculator.Press(ck2);
    calculator.Press(ckEquals);
    EXPECT_EQ(calculator.Value(), 5.0);
}

TEST(TCalculator, ShowsAndReadsNumbersInTheUserFormat)
{
    for (const char *name : {"C", "de_DE"}) {
        SCOPED_TRACE(name);
        const bool german = QLatin1String(name) == QLatin1String("de_DE");
        // Must come before the locale below, which picks up the default when it is constructed,
        // and it lasts until the end of the loop pass, so the edit is also created under it.
        const TLocaleScope scope{QLocale(QString::fromLatin1(name))};
        const QLocale locale;
        EXPECT_EQ(CalcEdits::FormatNumber(1234567.25, locale),
                  german ? QStringLiteral("1234567,25") : QStringLiteral("1234567.25"))
            << "never grouped";
        double value = 0;
        // A decimal point is read under both locales, although German uses the point for grouping.
        // The comma on the next check is a decimal sign under German alone, and C refuses it.
        EXPECT_TRUE(CalcEdits::ParseNumber(QStringLiteral("2.5"), locale, value));
        EXPECT_EQ(value, 2.5);
        EXPECT_EQ(CalcEdits::ParseNumber(QStringLiteral("1,5"), locale, value), german);
        EXPECT_FALSE(CalcEdits::ParseNumber(QStringLiteral("INF"), locale, value));
        TCalculator calculator;
        calculator.SetValue(0.5);
        EXPECT_EQ(calculator.Display(locale), german ? QStringLiteral("0,5") : QStringLiteral("0.5"));

        TKorrinCalcEdit edit;
        edit.SetValue(-3.75);
        EXPECT_EQ(edit.Text(), german ? QStringLiteral("-3,75") : QStringLiteral("-3.75"));
        EXPECT_EQ(edit.Value(), -3.75);
        edit.SetText(QStringLiteral("nonsense"));
        // Text that is no number gives NaN, not 0 and not the earlier -3.75, so a caller can tell
        // bad input from a real zero.
        EXPECT_TRUE(std::isnan(edit.Value()));
    }
}

TEST_F(TCalcViewTest, RefusesIntegersADoubleCannotHold)
{
    EXPECT_FALSE(TfrmCalcView::CanEdit(nullptr));
    EXPECT_TRUE(TfrmCalcView::CanEdit(Row(1, "n"))) << "2^53 - 1";
    // From 2^53 on, neighbouring integers share a double: 2^53 + 1 rounds to 2^53. A cell holding
    // 2^53 could therefore not be told from a rounded one, and the limit is 2^53 - 1 in both
    // directions.
    EXPECT_FALSE(TfrmCalcView::CanEdit(Row(2, "n"))) << "2^53";
    EXPECT_FALSE(TfrmCalcView::CanEdit(Row(3, "n"))) << "-2^53";
    EXPECT_TRUE(TfrmCalcView::CanEdit(Row(4, "n"))) << "NULL";
    EXPECT_TRUE(TfrmCalcView::IsNumericField(Row(1, "r")));
    EXPECT_FALSE(TfrmCalcView::IsNumericField(nullptr));

    // The answer is queued first, because the message is raised inside EditNumber and has to find
    // it there.
    FDialogs.AnswerOption(0);
    TfrmCalcView::EditNumber(Row(2, "n"));
    ASSERT_EQ(FDialogs.Questions().size(), 1);
    EXPECT_EQ(FDialogs.Questions().first().Prompt, CalcView::CannotHoldText());
    // A refusal must leave the dataset out of edit mode, or a later Post could write the row.
    EXPECT_EQ(FData.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Stored("n", 2), QStringLiteral("integer:9007199254740992"));
}

// A NUMERIC column's 2^53 + 1 opened as 2^53, an INTEGER column's REAL 2.5 as 2
// (and OK wrote 2), and a REAL column's text 'abc' as 0.
TEST_F(TCalcViewTest, StartsFromTheStoredValueAndRefusesWhatItCannotHold)
{
    // SQLite's column affinity converts a value only when nothing is lost, so these cells keep
    // types their columns do not declare: 2.5 stays REAL in the INTEGER column, 'abc' stays text
    // in the REAL one, and x'01' stays a BLOB. The values of d in rows 1 and 2 are 2^53 + 1 and
    // its negative, stored as exact integers that a double would round.
    FDatabase.Execute(QStringLiteral("create table s(id integer primary key, d decimal(20, 0), n integer, r real);"
                                     "insert into s values (1, 9007199254740993, 2.5, 'abc'),"
                                     " (2, -9007199254740993, x'01', 1e300), (3, 42, 7, 0.1)"));
    // A second dataset, since FData stays open on t.
    TDLSQLDataSet data;
    data.SetDatabase(&FDatabase);
    data.SetSQLStr(QStringLiteral("select * from s order by id"));
    data.Open();
    const struct {
        int Id;
        const char *Column;
        const char *Refusal; // the start of the message, or nullptr when it opens
        double Start;
    } cases[] = {
        {1, "d", "The calculator works in floating point", 0},
        {2, "d", "The calculator works in floating point", 0},
        {1, "n", nullptr, 2.5},
        {2, "n", "This cell holds a BLOB, not a number", 0},
        {1, "r", "This cell holds text, not a number", 0},
        {2, "r", nullptr, 1e300},
        {3, "d", nullptr, 42},
        {3, "r", nullptr, 0.1},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(std::to_string(item.Id) + item.Column);
        ASSERT_TRUE(data.Locate(QStringLiteral("id"), Variant(item.Id), {}));
        TField *field = data.FieldByName(QString::fromLatin1(item.Column));
        // Being numeric depends on the column and not on the cell, so even the cells holding text
        // or a BLOB pass here and are turned away by StartRefusal.
        EXPECT_TRUE(TfrmCalcView::IsNumericField(field));
        const QString refusal = TCalcViewController::StartRefusal(field);
        EXPECT_EQ(TfrmCalcView::CanEdit(field), item.Refusal == nullptr);
        if (item.Refusal) {
            EXPECT_TRUE(refusal.startsWith(QLatin1String(item.Refusal))) << refusal.toStdString();
            continue;
        }
        TCalcViewController controller(field);
        EXPECT_EQ(controller.StartValue(), item.Start);
        // For the 2.5 in the INTEGER column this matters most: rounding before comparing with the
        // start would give 2 and overwrite the cell, so the unchanged value has to be recognised
        // unrounded.
        EXPECT_FALSE(controller.Apply(controller.StartValue())) << "OK without a change writes nothing";
        EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
    }
    // The refusal is all EditNumber does.
    ASSERT_TRUE(data.Locate(QStringLiteral("id"), Variant(1), {}));
    // Queued after the loop, and the count of one question below shows that neither StartRefusal
    // nor CanEdit opened a dialog along the way.
    FDialogs.AnswerOption(0);
    TfrmCalcView::EditNumber(data.FieldByName(QStringLiteral("r")));
    ASSERT_EQ(FDialogs.Questions().size(), 1);
    EXPECT_TRUE(FDialogs.Questions().first().Prompt.startsWith(QLatin1String("This cell holds text")));
    EXPECT_EQ(FDatabase.QuerySingleValue(QStringLiteral("select typeof(r) || ':' || r from s where id = 1")),
              QStringLiteral("text:abc"));
    // The form shows the stored REAL of an INTEGER column.
    TCalcViewController half(data.FieldByName(QStringLiteral("n")));
    // The cursor is still on row 1, whose n holds 2.5. The controller is declared before the form
    // and so outlives it.
    TfrmCalcView form(nullptr, half);
    EXPECT_EQ(form.Edit()->Value(), 2.5);
}

TEST_F(TCalcViewTest, RoundsHalvesToEvenAndLeavesUnchangedValuesAlone)
{
    // Halves go to the even neighbour: 2.5 to 2, 3.5 to 4, -2.5 to -2. 7.4 rounds to the 7 already
    // stored, so nothing is written. A NULL cell starts at 0, so a result of 0 leaves it NULL
    // while 1 is written. The last row is the lowest integer the editor accepts.
    const struct {
        int Id;
        const char *Column;
        double Result;
        const char *Stored; // after posting; nullptr: nothing written
    } cases[] = {
        {5, "n", 2.5, "integer:2"},   {5, "n", 3.5, "integer:4"},
        {5, "n", -2.5, "integer:-2"}, {5, "n", 7.4, nullptr},
        {4, "n", 0, nullptr},         {4, "n", 1, "integer:1"},
        {5, "r", 2.25, nullptr},      {5, "r", 0.1, "real:0.1"},
        {4, "r", 0, nullptr},         {1, "n", -9007199254740991.0, "integer:-9007199254740991"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(std::to_string(row.Id) + row.Column + " = " + std::to_string(row.Result));
        // Kept so that the cell can be put back after the case has written to it.
        const QString before = Stored(row.Column, row.Id);
        TCalcViewController controller(Row(row.Id, row.Column));
        EXPECT_FALSE(controller.ReadOnly());
        EXPECT_TRUE(controller.Refusal(row.Result).isEmpty());
        EXPECT_EQ(controller.Apply(row.Result), row.Stored != nullptr);
        if (row.Stored == nullptr) {
            EXPECT_EQ(FData.State(), TDataSetState::dsBrowse);
            continue;
        }
        // Apply sets the field and leaves the dataset in edit mode; posting is up to the caller.
        EXPECT_EQ(FData.State(), TDataSetState::dsEdit);
        FData.Post();
        EXPECT_EQ(Stored(row.Column, row.Id), QString::fromLatin1(row.Stored));
        // Later cases reuse the row: 7.4 counts as unchanged only if n is 7 again after the three
        // cases before it. The number goes back as a double, and the INTEGER column turns 7.0 into
        // the integer 7.
        FDatabase.Execute(
            QStringLiteral("update t set %1 = ? where id = ?").arg(QLatin1String(row.Column)),
            {before.startsWith(QLatin1String("null")) ? Variant::Null() : Variant(before.section(u':', 1).toDouble()),
             Variant(row.Id)});
        // The update went past FData, which would otherwise still show the value it posted.
        FData.Refresh();
    }
}

TEST_F(TCalcViewTest, RefusesResultsTheFieldCannotTake)
{
    TCalcViewController large(Row(1, "n"));
    EXPECT_FALSE(large.Refusal(9007199254740992.0).isEmpty()) << "2^53 no longer exact";
    // 1e19 is beyond the largest 64-bit integer, about 9.22e18, and converting such a double to an
    // integer is undefined in C++. The range has to be checked while the result is still a double.
    EXPECT_FALSE(large.Refusal(1e19).isEmpty()) << "no overflow into 2^63";
    EXPECT_FALSE(large.Refusal(std::numeric_limits<double>::infinity()).isEmpty());
    EXPECT_FALSE(large.Refusal(std::nan("")).isEmpty());
    // Apply checks for itself, so a caller that skips Refusal gets an exception and not a damaged
    // value, and the dataset never enters edit mode.
    EXPECT_THROW(large.Apply(1e19), ECustomException);
    EXPECT_EQ(FData.State(), TDataSetState::dsBrowse);
    TCalcViewController real(Row(1, "r"));
    // A REAL field has no integer range to respect: any finite size such as 1e300 passes, while
    // infinity is still refused.
    EXPECT_TRUE(real.Refusal(1e300).isEmpty());
    EXPECT_FALSE(real.Refusal(std::numeric_limits<double>::infinity()).isEmpty());

    // A 32-bit integer field, built by hand in a memory dataset, shows that the limits follow the
    // field's type: 2147483647 fits, one more does not.
    TDLMemDataSet memory;
    auto field = std::make_unique<TIntegerField>();
    field->SetFieldName(QStringLiteral("i"));
    TField *integer = memory.Fields().Add(std::move(field));
    memory.Open();
    // Gives the field a current record to stand on; Cancel below drops it again.
    memory.Append();
    TCalcViewController small(integer);
    EXPECT_TRUE(small.Refusal(2147483647.0).isEmpty());
    EXPECT_FALSE(small.Refusal(2147483648.0).isEmpty());
    EXPECT_FALSE(small.Refusal(-2147483649.0).isEmpty());
    memory.Cancel();

    // The 64-bit type is cut down to plus or minus 2^53 - 1, because the result arrives as a
    // double. The smaller types keep their full range.
    const struct {
        TFieldType Type;
        std::int64_t Min;
        std::int64_t Max;
    } ranges[] = {
        {TFieldType::ftSmallint, -32768, 32767},   {TFieldType::ftWord, 0, 65535},
        {TFieldType::ftShortint, -128, 127},       {TFieldType::ftByte, 0, 255},
        {TFieldType::ftLongWord, 0, 4294967295LL}, {TFieldType::ftLargeint, -9007199254740991LL, 9007199254740991LL},
    };
    for (const auto &row : ranges) {
        std::int64_t least = 0;
        std::int64_t most = 0;
        TCalcViewController::IntegerRange(row.Type, least, most);
        EXPECT_EQ(least, row.Min);
        EXPECT_EQ(most, row.Max);
    }

    // The form stays open on a refused result and says why.
    TCalcViewController controller(Row(5, "n"));
    TfrmCalcView form(nullptr, controller);
    form.Edit()->SetText(QStringLiteral("1e19"));
    // Queued before the click, since the message appears while the click is still being handled.
    FDialogs.AnswerOption(0);
    form.OKButton()->click();
    ASSERT_EQ(FDialogs.Questions().size(), 1);
    EXPECT_TRUE(FDialogs.Questions().first().Prompt.contains(QStringLiteral("does not fit")));
    // mrNone means that OK did not end the form, so the user can correct the number.
    EXPECT_EQ(form.ModalResult(), mrNone);
}

TEST_F(TCalcViewTest, AReadOnlyCellOpensWithOKDisabledAndTheCalculatorClosed)
{
    // Set before the controller is built, so that the controller and the form both start from a
    // read-only dataset.
    FData.SetReadOnly(true);
    TCalcViewController controller(Row(5, "r"));
    EXPECT_TRUE(controller.ReadOnly());
    // Unlike a result out of range, a read-only cell makes Apply return false without throwing.
    EXPECT_FALSE(controller.Apply(9));
    TfrmCalcView form(nullptr, controller);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // On an editable cell the calculator drops down by itself once the form is up. Pending events
    // are run here so that such an opening would have happened before the checks below.
    QApplication::processEvents();
    EXPECT_FALSE(form.OKButton()->isEnabled());
    EXPECT_FALSE(form.Edit()->DroppedDown());
    // Asking for the calculator outright must fail too, or its result could reach the read-only
    // edit.
    form.Edit()->DropDown();
    EXPECT_FALSE(form.Edit()->DroppedDown());
    EXPECT_TRUE(form.Edit()->LineEdit()->isReadOnly());
}

TEST_F(TCalcViewTest, CalculatesInTheDropDownAndWritesTheResult)
{
    TModalScript script;
    // EditNumber does not return until its form closes, so the steps on the form are handed over
    // beforehand and run while it is open.
    script.Then([](QWidget &AWindow) {
        auto *form = qobject_cast<TfrmCalcView *>(&AWindow);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Numeric Editor: r"));
        // The drop-down opens on its own some time after the form appears, hence the wait of up to
        // five seconds.
        ASSERT_TRUE(QTest::qWaitFor([form] { return form->Edit()->DroppedDown(); }, 5000));
        TCalculatorPopup *popup = form->Edit()->Popup();
        EXPECT_EQ(popup->DisplayText(), QStringLiteral("2.25"));
        // The cell's 2.25 is the left operand and 4 the entry being typed, so the display shows 4
        // until Return works out 2.25 * 4 = 9.
        InputEvents::KeyClicks(popup, QStringLiteral("*4"));
        EXPECT_EQ(popup->DisplayText(), QStringLiteral("4"));
        const QImage calculator = Screenshots::Save(*popup, QStringLiteral("editing_numeric_calculator"));
        const QRect display =
            PixelSamples::InImage(calculator, *popup->findChild<QLabel *>(QStringLiteral("Display")), *popup,
                                  popup->findChild<QLabel *>(QStringLiteral("Display"))->rect());
        const QColor ground = PixelSamples::Ground(calculator, display);
        // 4.5 is the WCAG minimum contrast for normal text.
        EXPECT_GE(ColorTools::ContrastRatio(PixelSamples::Ink(calculator, display, ground), ground), 4.5);
        // Return does three things here: it finishes the calculation, closes the popup and puts
        // the result into the edit.
        InputEvents::KeyClick(popup, Qt::Key_Return);
        EXPECT_FALSE(form->Edit()->DroppedDown());
        EXPECT_EQ(form->Edit()->Text(), QStringLiteral("9"));

        const QImage image = Screenshots::Save(*form, QStringLiteral("editing_numeric_editor"));
        QLineEdit *line = form->Edit()->LineEdit();
        // The two halves of the line edit, inset by a few pixels to keep the frame out of the
        // samples.
        const QRect left =
            PixelSamples::InImage(image, *line, *form, QRect(4, 4, line->width() / 2 - 8, line->height() - 8));
        const QRect right = PixelSamples::InImage(
            image, *line, *form, QRect(line->width() / 2, 4, line->width() / 2 - 4, line->height() - 8));
        const QColor base = PixelSamples::Ground(image, right);
        EXPECT_GE(ColorTools::ContrastRatio(PixelSamples::Ink(image, right, base), base), 4.5)
            << "right-aligned digits";
        // Identical colours have a contrast of 1, so a value below 1.5 means that the left half is
        // empty and the digits stand on the right.
        EXPECT_LT(ColorTools::ContrastRatio(PixelSamples::Ink(image, left, base), base), 1.5);
        // Closes the form and lets EditNumber return to the test.
        form->OKButton()->click();
    });
    TfrmCalcView::EditNumber(Row(5, "r"));
    EXPECT_EQ(FData.State(), TDataSetState::dsEdit);
    FData.Post();
    EXPECT_EQ(Stored("r", 5), QStringLiteral("real:9.0"));
}
