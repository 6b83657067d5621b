// SPDX-License-Identifier: GPL-3.0-or-later
// The search of a grid's rows over a real SQLite table: the text tests (plain,
// whole words, case, regular expressions and their literal fall-back), the
// walk from the first row or the cursor in both directions, the field list,
// values left out of the row window, "Text not found", a stop from the
// progress panel, and the dialog with its fields row.
#include "editing/Korrin.DataSearch.h"
#include "editing/Korrin.DataSearchDialog.h"

#include "support/QtPrinters.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "ui/ModalScript.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/Screenshots.h"

#include "dataset/Fields.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "system/MainThreadBusy.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/grid/Korrin.DBGrid.DX.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// A progress panel whose user presses Stop at the first report.
class TStoppingProgress : public QWidget, public IOperationProgress {
public:
    using QWidget::QWidget;
    void BeginOperation() override { ++Begun; }
    void Report(const QString &AText) override
    {
        Text = AText;
        // The flag is raised inside the report, so the next poll of Cancelled() already sees the
        // stop.
        FCancelled = true;
    }
    void EndOperation() override {}
    bool Cancelled() const override { return FCancelled; }

    int Begun = 0;
    QString Text;

private:
    bool FCancelled = false;
};

class TDataSearchTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        FDialogs.Register();
        // The library has to be loaded before the database is created through it; a failed load
        // ends the setup here.
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("search.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        FDatabase.Execute(QStringLiteral("create table t(id integer primary key, name text, note text, code text)"));
        // The tests count on where these rows hold "apple" when case is ignored: 2:note, 3:note
        // (pineapple), 3:code and 5:name. The null note of row 4 makes the walk pass a null as
        // well.
        FDatabase.Execute(QStringLiteral("insert into t values"
                                         " (1, 'alpha', 'first row', 'A-1'),"
                                         " (2, 'beta', 'Apple pie', 'B-2'),"
                                         " (3, 'gamma', 'pineapple', 'apple'),"
                                         " (4, 'delta', null, 'D-4'),"
                                         " (5, 'apple', 'last', 'E-5')"));
        FData.SetDatabase(&FDatabase);
        FData.SetSQLStr(QStringLiteral("select * from t order by id"));
        FData.Open();
        FSource.SetDataSet(&FData);
        FGrid = std::make_unique<TKorrinDBGridDX>(&FHolder);
        FGrid->SetDataSource(&FSource);
        FHolder.resize(600, 300);
    }
    void TearDown() override
    {
        // Taken down from the user to the used: the grid, then its dataset, then the database.
        FGrid.reset();
        FData.Close();
        FDatabase.Close();
        // No event loop runs here, so objects waiting in deleteLater() are deleted by hand before
        // the base fixture is taken down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TObjectEditorFixture::TearDown();
    }
    TField *Field(const char *AName) { return FData.FieldByName(QString::fromLatin1(AName)); }
    void Find(const QString &AText, const QString &AFields = {})
    {
        // Only sets the options; Search, Next or Prev does the searching. With AFields left empty,
        // all fields are searched.
        FSearch.SearchOptions.gsSearchText = AText;
        FSearch.SearchOptions.gsFieldsText = AFields;
    }
    // Where the cursor and the grid are: "id:field".
    QString At() { return QStringLiteral("%1:%2").arg(Field("id")->AsString(), FGrid->SelectedField()->FieldName()); }
    // Runs ACall expecting the "Text not found" message, answered with OK.
    template <class F> QString NotFound(F ACall)
    {
        QString text;
        TModalScript script;
        // Queued before ACall, because the modal dialog blocks inside that call until this step
        // closes it.
        script.Then([&text](QWidget &ADialog) {
            text = ADialog.findChild<TKorrinLabel *>(QStringLiteral("Message"))->Caption();
            qobject_cast<TMessageForm *>(&ADialog)->SetModalResult(mrOk);
        });
        ACall();
        // A step left over means that no dialog came up.
        EXPECT_EQ(script.StepsLeft(), 0);
        return text;
    }
    void Next() { FSearch.SearchNext(&FData, FGrid.get(), FGrid->SelectedField()); }
    void Prev() { FSearch.SearchPrev(&FData, FGrid.get(), FGrid->SelectedField()); }

    TempFolder FFolder;
    TScriptedDialogs FDialogs;
    TDLSQLiteDatabase FDatabase;
    TDLSQLDataSet FData;
    TDataSource FSource;
    // Declared before FGrid, its child, so that it is destroyed after it. The other way round, the
    // holder would delete the grid and FGrid would then delete it again.
    QWidget FHolder;
    std::unique_ptr<TKorrinDBGridDX> FGrid;
    TDataSearch FSearch;
};

} // namespace

TEST_F(TDataSearchTest, TestsATextByTheOptions)
{
    struct TCase {
        const char *Pattern;
        bool Case, Whole, Regex;
        const char *Text;
        bool Matches;
    };
    // Whole words accepts "an apple." because a space and a full stop bound the word. As an
    // expression, a+b wants an a directly before the b, which "xa+by" lacks, so only the literal
    // test can match it.
    const TCase cases[] = {
        {"apple", false, false, false, "Pineapple pie", true},
        {"APPLE", false, false, false, "pineapple", true},
        {"APPLE", true, false, false, "pineapple", false},
        {"apple", false, true, false, "pineapple", false},
        {"apple", false, true, false, "an apple.", true},
        {"a.p+le", false, false, true, "APPLE", true}, // the case option holds for expressions too
        {"a.p+le", true, false, true, "APPLE", false},
        {"^b-\\d$", false, false, true, "B-2", true},
        {"x*", false, false, true, "abc", false},   // only an empty match: none
        {"a+b", false, false, true, "xa+by", true}, // the pattern held literally
        {"a(b", false, false, true, "a(b", true},   // an invalid pattern: the literal text only
        {"a(b", false, false, true, "ab", false},
        {"", false, false, false, "anything", false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.Pattern) + " in " + c.Text);
        // One FSearch serves all the cases, so TextMatches must follow options that change between
        // calls.
        FSearch.SearchOptions.gsSearchText = QString::fromUtf8(c.Pattern);
        FSearch.SearchOptions.gbSearchCaseSensitive = c.Case;
        FSearch.SearchOptions.gbSearchWholeWords = c.Whole;
        FSearch.SearchOptions.gbSearchRegex = c.Regex;
        EXPECT_EQ(FSearch.TextMatches(QString::fromUtf8(c.Text)), c.Matches);
    }
}

TEST_F(TDataSearchTest, FindNextAndPreviousWalkFieldsAndRows)
{
    Find(QStringLiteral("apple"));
    // Puts the cursor on row 5, from where a search would reach 5:name and not 2:note. In the
    // Search call, the third argument chooses the start, false for the first row and true for the
    // cursor, and the fourth searches backward when true.
    FData.Last();
    ASSERT_TRUE(FSearch.Search(&FData, FGrid.get(), false, false, Field("id")));
    EXPECT_EQ(At(), QStringLiteral("2:note")) << "from the first row, whatever the cursor";
    Next();
    EXPECT_EQ(At(), QStringLiteral("3:note"));
    Next();
    EXPECT_EQ(At(), QStringLiteral("3:code")) << "the same row's later field";
    Next();
    EXPECT_EQ(At(), QStringLiteral("5:name")) << "after the row's last field, the next row";
    // Row 5 has no match left of name and row 4 none at all, so the walk goes back to row 3 and
    // meets code before note.
    Prev();
    EXPECT_EQ(At(), QStringLiteral("3:code")) << "backward: the earlier rows, last field first";
    Prev();
    EXPECT_EQ(At(), QStringLiteral("3:note")) << "backward: the earlier fields of the same row first";
    Prev();
    EXPECT_EQ(At(), QStringLiteral("2:note"));
    // Left of 2:note are only "beta" and the id, and row 1 holds no apple, so the backward walk
    // runs out at the first row.
    EXPECT_EQ(NotFound([this] { Prev(); }), QStringLiteral("Text not found"));
    EXPECT_EQ(At(), QStringLiteral("2:note")) << "the cursor goes back where it was";

    // Another field selected by the user: the continuation starts afresh.
    FGrid->SetSelectedField(Field("code"));
    // Going on from 2:code would find 3:note; 2:note shows that the search began at the first row
    // again.
    Next();
    EXPECT_EQ(At(), QStringLiteral("2:note"));
}

TEST_F(TDataSearchTest, SearchesOnlyTheListedFieldsInTheirOrder)
{
    // The list mixes a quoted and a bracketed name. "A-1" matches because case is ignored; in row
    // 2, "B-2" has no a, so name gives the next hit.
    Find(QStringLiteral("a"), QStringLiteral("\"code\", [name]"));
    ASSERT_TRUE(FSearch.Search(&FData, FGrid.get(), false, false, nullptr));
    EXPECT_EQ(At(), QStringLiteral("1:code")) << "list order: code before name";
    Next();
    EXPECT_EQ(At(), QStringLiteral("1:name"));
    Next();
    EXPECT_EQ(At(), QStringLiteral("2:name")) << "note is not searched";

    Find(QStringLiteral("pie"), QStringLiteral("missing"));
    ASSERT_TRUE(FSearch.Search(&FData, FGrid.get(), false, false, nullptr));
    EXPECT_EQ(At(), QStringLiteral("2:note")) << "no known field named: all of them";
}

TEST_F(TDataSearchTest, FromTheCursorWithTheCurrentFieldOutsideTheListStillSearches)
{
    // Before: the starting row's fields were skipped until the current field,
    // which never came, so nothing was ever found.
    Find(QStringLiteral("a"), QStringLiteral("code, name"));
    // Opening leaves the cursor on row 1, so this is row 2. The field id is not in the list but
    // stands left of both listed columns, so both are tried: "B-2" has no a, "beta" has one.
    FData.MoveBy(1);
    FGrid->SetSelectedField(Field("id"));
    ASSERT_TRUE(FSearch.Search(&FData, FGrid.get(), true, false, Field("id")));
    EXPECT_EQ(At(), QStringLiteral("2:name")) << "the columns right of the cursor in the starting row";

    FData.First();
    // Row 3, with note as the current field: code on its right holds "apple", name on its left
    // "gamma". The forward match stays in this row, so the backward search below starts from the
    // same place, note being passed again.
    FData.MoveBy(2);
    ASSERT_TRUE(FSearch.Search(&FData, FGrid.get(), true, false, Field("note")));
    EXPECT_EQ(At(), QStringLiteral("3:code"));
    ASSERT_TRUE(FSearch.Search(&FData, FGrid.get(), true, true, Field("note")));
    EXPECT_EQ(At(), QStringLiteral("3:name")) << "backward: the columns left of the cursor";
}

TEST_F(TDataSearchTest, ClosingTheDataSetForgetsTheLastMatch)
{
    Find(QStringLiteral("apple"));
    ASSERT_TRUE(FSearch.Search(&FData, FGrid.get(), false, false, nullptr));
    Next();
    EXPECT_EQ(At(), QStringLiteral("3:note"));
    FData.Close();
    EXPECT_EQ(FSearch.LastDataSet(), nullptr);
    FData.Open();
    // With the cursor on row 5, a search going on from there could not give 2:note; a fresh start
    // from the first row does.
    FData.Last();
    Next();
    EXPECT_EQ(At(), QStringLiteral("2:note")) << "from the beginning again";
}

TEST_F(TDataSearchTest, FindsTextsLeftOutOfTheRowWindow)
{
    // The word sits behind 300000 other characters, so a search that sees only the beginning of
    // the value would miss it.
    const QString large = QString(300000, QLatin1Char('x')) + QStringLiteral("needle");
    FDatabase.Execute(QStringLiteral("update t set note = ? where id = 4"), {Variant(large)});
    // Makes the open dataset read row 4 again, whose note was null until now.
    FData.Refresh();
    Find(QStringLiteral("needle"));
    ASSERT_TRUE(FSearch.Search(&FData, FGrid.get(), false, false, nullptr));
    EXPECT_EQ(At(), QStringLiteral("4:note"));
}

// A REAL was searched by its 15-digit display text, so its exact digits were not found.
TEST_F(TDataSearchTest, FindsARealByItsExactText)
{
    // A REAL column, and a column of no type, where a REAL stays a REAL.
    FDatabase.Execute(QStringLiteral("alter table t add column amount real; alter table t add column other;"
                                     "update t set amount = 0.1 + 0.2 where id = 3;"
                                     "update t set other = 1234567.1234567892 where id = 4"));
    // Opens the query again, so that select * takes in the two new columns.
    FData.Close();
    FData.Open();
    // In doubles, 0.1 + 0.2 is 0.30000000000000004 with 17 digits but 0.3 with 15; the second
    // value would shorten to 1234567.12345679. Neither searched text occurs in the shortened form.
    for (const auto &[text, at] : {std::pair{"0.30000000000000004", "3:amount"}, {"1234567.1234567892", "4:other"}}) {
        SCOPED_TRACE(text);
        Find(QString::fromLatin1(text));
        ASSERT_TRUE(FSearch.Search(&FData, FGrid.get(), false, false, nullptr));
        EXPECT_EQ(At(), QLatin1String(at));
    }
}

TEST_F(TDataSearchTest, AStopOnTheProgressPanelEndsTheSearchWhereItBegan)
{
    // The search is not handed the panel; what links them is FHolder, the parent of both the panel
    // and the grid, which also deletes the panel.
    auto *progress = new TStoppingProgress(&FHolder);
    FSearch.PumpInterval = 0;
    Find(QStringLiteral("nowhere"));
    FData.MoveBy(2);
    // The text is in no row, so without the stop the search would end in the "Text not found"
    // dialog, for which no script is waiting. The walk starts at row 1 although the cursor is on
    // row 3, so id 3 at the end shows that the cursor is back in its place.
    ASSERT_FALSE(FSearch.Search(&FData, FGrid.get(), false, false, nullptr)) << "no message comes up";
    EXPECT_EQ(progress->Begun, 1);
    EXPECT_EQ(progress->Text, QStringLiteral("Searching..."));
    EXPECT_EQ(Field("id")->AsInteger(), 3);
}

TEST_F(TDataSearchTest, TheDialogAddsTheFieldsRowAndStoresItsChoices)
{
    // Set before the dialog opens, since the click on the fields button needs the answer while
    // ShowSearchDialog is still running. The order code, name differs from the table's and has to
    // be kept in FieldsText.
    FDialogs.AnswerSelectFields({QStringLiteral("code"), QStringLiteral("name")});
    Find(QStringLiteral("apple"));
    // An earlier entry, to see that the new list is put in front of it, parted by CR LF.
    FSearch.SearchOptions.gsFieldsTextHistory = QStringLiteral("\"note\"");
    TModalScript script;
    script.Then([](QWidget &ADialog) {
        auto *dialog = qobject_cast<TfrmDataSearchDialog *>(&ADialog);
        // A failed ASSERT returns from this lambda only, before the null dialog is used.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->SearchText(), QStringLiteral("apple"));
        EXPECT_FALSE(dialog->findChild<QWidget *>(QStringLiteral("cbSearchSelectedOnly"))->isVisible());
        dialog->SelectFieldsButton()->click();
        EXPECT_EQ(dialog->FieldsText(), QStringLiteral("[code], [name]"));
        EXPECT_EQ(dialog->SelectFieldsButton()->width(), dialog->SelectFieldsButton()->height());
        EXPECT_EQ(dialog->FieldsComboBox()->x(), dialog->FSearchTextComboBox->x()) << "the two boxes line up";
        const QImage shot = Screenshots::Save(ADialog, QStringLiteral("DataSearchDialog"));
        // A point just inside the label, mapped to the dialog, must lie within the picture; a
        // label laid out beyond the dialog's edge fails.
        const QPoint label = dialog->findChild<QWidget *>(QStringLiteral("lblFields"))->mapTo(&ADialog, QPoint(2, 2));
        EXPECT_TRUE(shot.rect().contains(label));
        dialog->SetSearchWholeWords(true);
        // Ends the modal dialog, so that ShowSearchDialog can return with the choices stored and
        // the search done.
        dialog->FOkButton->click();
    });
    FSearch.ShowSearchDialog(&FData, FGrid.get(), Field("id"));
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(FSearch.SearchOptions.gsFieldsText, QStringLiteral("[code], [name]"));
    EXPECT_EQ(FSearch.SearchOptions.gsFieldsTextHistory, QStringLiteral("[code], [name]\r\n\"note\""));
    EXPECT_TRUE(FSearch.SearchOptions.gbSearchWholeWords);
    // The note of row 2, "Apple pie", holds the whole word too, but note is not in the list, so
    // row 3 comes first.
    EXPECT_EQ(At(), QStringLiteral("3:code")) << "whole word apple in code, then name";
}
