// SPDX-License-Identifier: GPL-3.0-or-later
// Find and replace in the editors and rich-text edits: the targets the
// commands reach, the search and replace dialogs with their histories, the
// search run with its confirmations, and the rich-text find dialog.
#include "ui/find/Korrin.SynSearch.h"

#include "MessageAnswers.h"
#include "ModalScript.h"
#include "ObjectEditorTestObjects.h"
#include "Screenshots.h"
#include "support/PixelSamples.h"
#include "support/QtPrinters.h"
#include "ui/controls/Korrin.Memo.h"
#include "ui/controls/Korrin.SynMemo.h"
#include "ui/find/Korrin.ConfirmReplace.h"
#include "ui/find/Korrin.ReplaceText.h"
#include "ui/find/Tessaly.FindTarget.Vcl.h"
#include "ui/find/TextSearchEngine.h"
#include "ui/skins/Korrin.UI.EditorThemes.DX.h"

#include <QLineEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

// Runs each test with an editor theme, registered find targets and a fresh SQL memo. Fill and
// Answer build the steps that a TModalScript plays when a dialog opens. Searches and replaces
// block while their dialogs are up, so a test queues its steps before it starts the command.
// Search options, histories and the rich-text dialog are reached through shared accessors, so
// tests set the values they depend on.
class TFindReplaceTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        InstallEditorThemeDX();
        InitFindTargets();
        // The memo comes after the theme and the find targets, and TearDown frees it before either
        // is taken away.
        Memo = std::make_unique<TKorrinSynMemo>();
        Memo->resize(400, 200);
    }
    void TearDown() override
    {
        Memo.reset();
        DoneFindTargets();
        SetActiveSkinColors(nullptr);
        SetEditorTheme(nullptr);
        TObjectEditorFixture::TearDown();
    }

    QString Selected() const { return Memo->selectedText(); }
    // Answers the search or replace dialog as a user would.
    static TModalScript::TStep Fill(const QString &ASearch, std::function<void(TfrmTextSearchDialog &)> AMore = {})
    {
        // Both arguments are captured by value, because the step runs later, when the dialog
        // opens, and Fill has returned by then. The cast to a reference throws if another kind of
        // dialog turns up.
        return [ASearch, AMore](QWidget &ADialog) {
            auto &dialog = dynamic_cast<TfrmTextSearchDialog &>(ADialog);
            dialog.SetSearchText(ASearch);
            if (AMore) {
                AMore(dialog);
            }
            dialog.FOkButton->click();
        };
    }
    static TModalScript::TStep Answer(const char *AButton)
    {
        // Keeps only the pointer to the button's name, so callers must pass text that outlives the
        // script, such as a string literal. On a wrong dialog the assertion leaves the step
        // without clicking anything.
        return [AButton](QWidget &ADialog) {
            ASSERT_TRUE(qobject_cast<TConfirmReplaceDialog *>(&ADialog)) << ADialog.objectName().toStdString();
            ADialog.findChild<TKorrinButton *>(QString::fromLatin1(AButton))->click();
        };
    }

    std::unique_ptr<TKorrinSynMemo> Memo;
};

} // namespace

TEST_F(TFindReplaceTest, CommandsReachTheTargetOfTheFocusedControl)
{
    EXPECT_EQ(GetFindTarget(nullptr), nullptr);
    QLineEdit line;
    EXPECT_EQ(GetFindTarget(&line), nullptr) << "no target: Find does nothing there";

    auto memo = GetFindTarget(Memo.get());
    ASSERT_NE(memo, nullptr);
    EXPECT_TRUE(memo->SearchesBeforeData());
    EXPECT_FALSE(memo->CanFindNext()) << "nothing searched yet";
    EXPECT_TRUE(memo->CanReplace());
    Memo->setReadOnly(true);
    // The target was fetched before the memo became read-only, so it reads the editor's state at
    // each call instead of keeping a copy.
    EXPECT_FALSE(memo->CanReplace());

    QTextEdit rich;
    auto richTarget = GetFindTarget(rich.viewport());
    ASSERT_NE(richTarget, nullptr) << "the focus sits on the viewport";
    EXPECT_FALSE(richTarget->SearchesBeforeData());
    EXPECT_FALSE(richTarget->CanFindPrev());
    EXPECT_FALSE(richTarget->CanReplace());
    EXPECT_FALSE(richTarget->CanFindNext());
    // The text is set on the shared dialog, not on the target, and yet the target's answer
    // changes: for rich text, finding again depends on what that dialog holds.
    RichEditFindDialog()->SetFindText(QStringLiteral("x"));
    EXPECT_TRUE(richTarget->CanFindNext());
}

TEST_F(TFindReplaceTest, SearchGoesOnFromTheCaretAndSaysWhenNothingIsLeft)
{
    Memo->setText(QStringLiteral("alpha beta\nBETA 😀 beta\ngamma"));
    Memo->setCursorPosition(2, 0);
    TModalScript script;
    script.Then(Fill(QStringLiteral("beta")));
    auto target = GetFindTarget(Memo.get());
    target->ShowFind();
    // "Search from cursor" was off: the first match of the whole text.
    int line = 0;
    int index = 0;
    // Start and end are written to the same two variables, which is enough because the match lies
    // on one line.
    Memo->getSelection(&line, &index, &line, &index);
    EXPECT_EQ(Selected(), QStringLiteral("beta"));
    EXPECT_EQ(line, 0);
    // The option is on after the first run, so the following searches continue from the current
    // match instead of finding the first one again.
    EXPECT_TRUE(SynSearch()->SearchOptions.gbSearchFromCaret);
    EXPECT_TRUE(target->CanFindNext());

    target->FindNext();
    EXPECT_EQ(Selected(), QStringLiteral("BETA"));
    target->FindNext();
    // The emoji takes two units in a QString but four bytes in UTF-8. Offsets not converted
    // between the two would select the wrong characters behind it.
    EXPECT_EQ(Selected(), QStringLiteral("beta")) << "past the character outside the basic plane";
    int fromLine = 0, fromIndex = 0, toLine = 0, toIndex = 0;
    Memo->getSelection(&fromLine, &fromIndex, &toLine, &toIndex);
    EXPECT_EQ(fromLine, 1);
    target->FindPrev();
    EXPECT_EQ(Selected(), QStringLiteral("BETA"));
    // Returns to the last match, so that the next search forward has nothing left to find.
    target->FindNext();

    QString message;
    // The answer is arranged first, because the message box blocks FindNext until it is closed.
    MessageAnswers::AnswerNext(Qt::Key_Return, message);
    target->FindNext();
    EXPECT_EQ(message, QStringLiteral("Text not found"));
    EXPECT_TRUE(Selected().isEmpty()) << "the selection collapses to its end";
    Memo->getCursorPosition(&line, &index);
    // The caret is still on the line of the last match, so the search neither wrapped to the top
    // nor ran on to the end.
    EXPECT_EQ(line, 1);
}

TEST_F(TFindReplaceTest, TheDialogsKeepTheirHistories)
{
    SynSearch()->SearchOptions.gsSearchTextHistory = QStringLiteral("one\r\ntwo\r\nthree\r\nfour");
    SynSearch()->SearchOptions.gsReplaceTextHistory = QStringLiteral("Uno\r\ndos");
    // The text has to contain the word searched for; the run then asks about it, and the second
    // scripted step cancels that question.
    Memo->setText(QStringLiteral("three"));
    TModalScript script;
    script.Then([](QWidget &ADialog) {
        auto &dialog = dynamic_cast<TfrmTextReplaceDialog &>(ADialog);
        EXPECT_EQ(dialog.Caption(), QStringLiteral("Search Text"));
        EXPECT_FALSE(dialog.SearchRegularExpression()) << "never filled";
        EXPECT_EQ(dialog.FSearchTextComboBox->x(), dialog.FReplaceTextComboBox->x()) << "the two boxes line up";
        const QImage shot = Screenshots::Save(dialog, QStringLiteral("find_replace_dialog"));
        const QColor ground = PixelSamples::Ground(shot, shot.rect());
        EXPECT_GT(PixelSamples::Contrast(PixelSamples::Ink(shot, shot.rect(), ground), ground), 4.5);
        dialog.SetSearchText(QStringLiteral("three"));
        dialog.SetReplaceText(QStringLiteral("uno"));
        dialog.FOkButton->click();
    });
    script.Then(Answer("btnCancel"));
    SynSearch()->ShowSearchReplaceDialog(Memo.get(), true);
    // "three" moves from third place to the front without leaving a duplicate, and the others keep
    // their order.
    EXPECT_EQ(SynSearch()->SearchOptions.gsSearchTextHistory, QStringLiteral("three\r\none\r\ntwo\r\nfour"));
    // The replacement's history finds its item ignoring case.
    EXPECT_EQ(SynSearch()->SearchOptions.gsReplaceTextHistory, QStringLiteral("uno\r\ndos"));

    TfrmTextSearchDialog dialog;
    QStringList lines;
    for (int i = 0; i < 14; ++i) {
        lines.append(QString::number(i));
    }
    dialog.SetSearchTextHistory(lines.join(QLatin1Char('\n')));
    // Of the 14 lines the first ten remain, "0" to "9". They went in separated by line feeds and
    // come back with carriage return and line feed.
    EXPECT_EQ(dialog.SearchTextHistory(), lines.mid(0, 10).join(QStringLiteral("\r\n")));
    dialog.show();
    Screenshots::Save(dialog, QStringLiteral("find_search_dialog"));
    EXPECT_EQ(dialog.FOkButton->y(), dialog.FCancelButton->y());
}

TEST_F(TFindReplaceTest, ReplaceAsksForEachMatchUntilYesToAll)
{
    // Four matches, ignoring case; the last line has no accent and is not one of them.
    Memo->setText(QStringLiteral("café 😀 CAFÉ\ncafé café\ncafe"));
    SynSearch()->SearchOptions.gsSearchText = QStringLiteral("café");
    SynSearch()->SearchOptions.gsReplaceText = QStringLiteral("tea");
    TModalScript script;
    script.Then(Answer("btnReplace"));
    script.Then([](QWidget &ADialog) {
        auto &dialog = dynamic_cast<TConfirmReplaceDialog &>(ADialog);
        // The question quotes the text as found in the editor, not as typed in the search box.
        EXPECT_EQ(dialog.Question(), QStringLiteral("Replace this occurrence of \"CAFÉ\"?"));
        Screenshots::Save(dialog, QStringLiteral("find_confirm_replace"));
        dialog.findChild<TKorrinButton *>(QStringLiteral("btnSkip"))->click();
    });
    script.Then(Answer("btnReplaceAll"));
    // The result counts matches, not changes: one replaced, one skipped and two taken by "replace
    // all" without further questions make 4.
    EXPECT_EQ(SynSearch()->DoSearchReplaceText(Memo.get(), true, false), 4);
    EXPECT_EQ(Memo->text(), QStringLiteral("tea 😀 CAFÉ\ntea tea\ncafe"));
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(TConfirmReplaceDialog::Instance(), nullptr) << "freed when the run ends";

    // One undo takes the whole run back.
    Memo->undo();
    EXPECT_EQ(Memo->text(), QStringLiteral("café 😀 CAFÉ\ncafé café\ncafe"));

    // The same text as replacement: nothing is asked.
    TSynReplaceAction action = TSynReplaceAction::raCancel;
    SynSearch()->SynEditorReplaceText(Memo.get(), QStringLiteral("café"), QStringLiteral("café"), 0, 0, action);
    EXPECT_EQ(action, TSynReplaceAction::raSkip);
    EXPECT_EQ(TConfirmReplaceDialog::Instance(), nullptr);
}

TEST_F(TFindReplaceTest, ReplaceAllWithAnEmptyMatchEnds)
{
    Memo->setText(QStringLiteral("select 1\nfrom t\r\nwhere x"));
    auto &options = SynSearch()->SearchOptions;
    options.gsSearchText = QStringLiteral("^");
    options.gsReplaceText = QStringLiteral("-- ");
    options.gbSearchRegex = true;
    TModalScript script;
    script.Then(Answer("btnSkip"));
    script.Then(Answer("btnReplaceAll"));
    // The pattern matches the empty string at the start of each of the three lines. The run has to
    // move on after such a match, or it would find the same place forever. Line one is skipped but
    // counted, and the mixed line ends stay as they were.
    EXPECT_EQ(SynSearch()->DoSearchReplaceText(Memo.get(), true, false), 3);
    EXPECT_EQ(Memo->text(), QStringLiteral("select 1\n-- from t\r\n-- where x"));

    // Backwards the answers go from the last match up, groups expanded.
    Memo->setText(QStringLiteral("a=1 b=2 c=3"));
    options.gsSearchText = QStringLiteral("(\\w)=(\\d)");
    options.gsReplaceText = QStringLiteral("$2=$1");
    script.Then(Answer("btnReplace"));
    script.Then(Answer("btnCancel"));
    // The last match, "c=3", comes first and turns into "3=c". "b=2" is then asked about and
    // cancelled, which still counts, so the result is 2; "a=1" is never reached.
    EXPECT_EQ(SynSearch()->DoSearchReplaceText(Memo.get(), true, true), 2);
    EXPECT_EQ(Memo->text(), QStringLiteral("a=1 b=2 3=c"));
}

TEST_F(TFindReplaceTest, ABadPatternIsReportedAndChangesNothing)
{
    Memo->setText(QStringLiteral("keep me"));
    SynSearch()->SearchOptions.gsSearchText = QStringLiteral("(unclosed");
    SynSearch()->SearchOptions.gbSearchRegex = true;
    // The exception reaches the caller before any dialog is needed, which is why no script is set
    // up here.
    EXPECT_THROW(SynSearch()->DoSearchReplaceText(Memo.get(), true, false), ESearchPattern);
    EXPECT_EQ(Memo->text(), QStringLiteral("keep me"));
}

TEST(TConfirmReplaceDialog, CutsLongTextsAndStaysOffTheMatch)
{
    // Ten pixels for every character keeps the arithmetic exact and independent of the installed
    // fonts.
    const auto width = [](const QString &AText) { return int(AText.size()) * 10; };
    EXPECT_EQ(ConfirmReplace::Question(QStringLiteral("abc"), 1024, width),
              QStringLiteral("Replace this occurrence of \"abc\"?"));
    // A 1024-pixel screen allows 755 pixels: 75 of the 10-pixel characters.
    const QString cut = ConfirmReplace::Question(QString(200, QLatin1Char('x')), 1024, width);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("x...\"?")));
    // Taking off the last five characters, the dots, the quote and the question mark, leaves the
    // part that is measured. Between 745 and 755 only 750 is possible: 75 characters, 28 of them
    // the fixed wording and 47 from the long text.
    EXPECT_LE(width(cut.chopped(5)), 755);
    EXPECT_GE(width(cut.chopped(5)), 745);

    // The editor spans 100 to 700 across and 100 to 400 down. Below the match means 135 + 4 = 139;
    // above it means 350 - 102 - 4 = 244, since a dialog under that match would end at 471. At the
    // right, 700 - 328 = 372 is the furthest left edge that still fits.
    const QRect editor(100, 100, 600, 300);
    const QSize dialog(328, 102);
    struct {
        int X, Y1, Y2;
        QPoint Expected;
    } const cases[] = {
        {150, 120, 135, {150, 139}}, // high in the editor: below the match
        {150, 350, 365, {150, 244}}, // low: above it
        {600, 120, 135, {372, 139}}, // not past the editor's right edge
    };
    for (const auto &test : cases) {
        EXPECT_EQ(ConfirmReplace::Place(dialog, editor, test.X, test.Y1, test.Y2), test.Expected);
    }
    // Wider than the editor: centred over it.
    EXPECT_EQ(ConfirmReplace::Place(QSize(800, 102), editor, 150, 120, 135), QPoint(0, 139));
}

TEST_F(TFindReplaceTest, RichTextFindsForwardsAndBackwards)
{
    QTextEdit edit;
    // The tags don't count towards positions: in the plain text "word" starts at 9, the one inside
    // "sword" at 18 and "Word" at 28.
    edit.setHtml(QStringLiteral("<p>Find the <b>word</b>, a sword, the Word.</p>"));
    TFindDialog *dialog = RichEditFindDialog();
    dialog->SetEdit(&edit);
    dialog->SetFindText(QStringLiteral("word"));
    dialog->FWholeWord->setChecked(true);
    ASSERT_TRUE(RichEditFindHandler()->Find());
    EXPECT_EQ(edit.textCursor().selectionStart(), 9);
    ASSERT_TRUE(RichEditFindHandler()->Find());
    EXPECT_EQ(edit.textCursor().selectedText(), QStringLiteral("Word")) << "whole words: not in \"sword\"";
    dialog->FUp->setChecked(true);
    ASSERT_TRUE(RichEditFindHandler()->Find());
    // Upwards from "Word" the search passes over "sword" and returns to the first match.
    EXPECT_EQ(edit.textCursor().selectionStart(), 9);
    dialog->FMatchCase->setChecked(true);
    dialog->FDown->setChecked(true);
    QString message;
    MessageAnswers::AnswerNext(Qt::Key_Return, message);
    // From the match at 9 downwards only "Word" remains as a whole word, and matching case now
    // rules it out. Find reports the failure in a message, so its answer is arranged beforehand.
    EXPECT_FALSE(RichEditFindHandler()->Find());
    EXPECT_EQ(message, QStringLiteral("Text not found"));
    dialog->show();
    Screenshots::Save(*dialog, QStringLiteral("find_rich_text_dialog"));
}
