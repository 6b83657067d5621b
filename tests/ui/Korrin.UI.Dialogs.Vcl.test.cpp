// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"

#include "ModalScript.h"
#include "ObjectEditorTestObjects.h"
#include "Screenshots.h"
#include "support/QtPrinters.h"
#include "support/TempFolder.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.ToggleSwitch.h"
#include "ui/dialogs/Korrin.Dialogs.GenericTextInput.h"
#include "ui/dialogs/Korrin.Dialogs.PasswordInput.h"
#include "ui/dialogs/Korrin.UI.OpenDialog.Vcl.h"
#include "ui/dialogs/ScriptedDialogs.h"

#include "system/Korrin.System.Exceptions.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs the tests against the real Qt dialogs that the services open. The calls under test are
// modal, so a test queues its steps in a TModalScript first; a step then gets the open dialog as a
// plain QWidget, inspects it and closes it, and the waiting call returns its answer.
class TDialogServicesTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        RegisterDialogServices();
    }
};

} // namespace

TEST_F(TDialogServicesTest, OptionDialogAnswersTheButtonOrTheCancelAction)
{
    const QStringList options{"Save", "Discard", "Cancel"};
    TModalScript script;
    // Queued before GetOption, which does not return until something closes the dialog. The last
    // two arguments of GetOption are indexes into the options: 0 is the default button and 2 the
    // cancel action, so closing the frame answers 2.
    script.Then([](QWidget &ADialog) { ADialog.close(); });
    EXPECT_EQ(GetOptionDialog()->GetOption("Closing", "Save the changes?", options, 0, 2), 2)
        << "closed by its frame: the cancel action";

    script.Then([](QWidget &ADialog) {
        auto &dialog = static_cast<TfrmOptionDialog &>(ADialog);
        // Guards the indexing below. A failed ASSERT returns from this lambda alone, not from the
        // test, so the click at its end is then not reached.
        ASSERT_EQ(dialog.Buttons().size(), 3);
        // One row, the first option at the left.
        EXPECT_LT(dialog.Buttons()[0]->x(), dialog.Buttons()[1]->x());
        EXPECT_LT(dialog.Buttons()[1]->x(), dialog.Buttons()[2]->x());
        EXPECT_TRUE(dialog.Buttons()[0]->Default());
        EXPECT_TRUE(dialog.Buttons()[2]->Cancel());
        // Qt has no flag for a fixed width; equal minimum and maximum widths are what keeps the
        // user from resizing it.
        EXPECT_EQ(dialog.minimumWidth(), dialog.maximumWidth()) << "the width is fixed to the buttons";
        Screenshots::Save(dialog, QStringLiteral("dialogs_option"));
        // Comes last because it ends the dialog: the checks and the screenshot need it still open.
        // The answer is the button's position in the options, here 0 for "Save".
        dialog.Buttons()[0]->click();
    });
    EXPECT_EQ(GetOptionDialog()->GetOption("Closing", "Save the changes?", options, 0, 2), 0);

    // Escape takes the cancel action too, so the answer is 2 again and not the default 0.
    script.Then([](QWidget &ADialog) { QTest::keyClick(&ADialog, Qt::Key_Escape); });
    EXPECT_EQ(GetOptionDialog()->GetOption("Closing", "Save the changes?", options, 0, 2), 2);
}

// A prompt of several paragraphs came out in a box the width of its buttons
// and five lines high, its text cut off. The box takes the text's size, within
// half the screen and the work area, and scrolls only past that.
TEST_F(TDialogServicesTest, OptionDialogShowsAPromptOfSeveralParagraphsWhole)
{
    // Long enough to wrap. Joined with blank lines, 4 copies give 4 paragraphs and 3 gaps, 7 lines
    // even before wrapping; 300 copies give 599, which no ordinary screen can hold.
    const QString paragraph = QStringLiteral("The demo database is not installed in any of the data folders, so "
                                             "there is nothing to open here.");
    const struct {
        const char *Name;
        QString Prompt;
        bool Scrolls;
    } cases[] = {{"several paragraphs", QStringList(4, paragraph).join(QStringLiteral("\r\n\r\n")), false},
                 {"taller than the screen", QStringList(300, paragraph).join(QStringLiteral("\r\n\r\n")), true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TModalScript script;
        script.Then([&c](QWidget &ADialog) {
            auto &dialog = static_cast<TfrmOptionDialog &>(ADialog);
            TKorrinLabel *label = dialog.PromptLabel();
            auto *scroller = dialog.findChild<QScrollArea *>(QStringLiteral("sbPrompt"));
            ASSERT_NE(scroller, nullptr);
            // Measured at the width the label really got, since the height of wrapped text depends
            // on it.
            const QSize needed = label->TextSize(label->contentsRect().width());
            EXPECT_GE(label->height(), needed.height()) << "the whole text has room in the label";
            EXPECT_GT(dialog.width(), 300);
            // The work area of the screen the dialog is on, without task bars and the like, so it
            // can be smaller than the full screen.
            const QRect screen = dialog.screen()->availableGeometry();
            EXPECT_LE(dialog.height(), screen.height());
            EXPECT_LE(dialog.width(), screen.width());
            // A scroll bar's maximum is above 0 just when the content is taller than the view.
            // Comparing with the flag checks both ways: no scrolling for the short prompt,
            // scrolling for the tall one.
            EXPECT_EQ(scroller->verticalScrollBar()->maximum() > 0, c.Scrolls);
            if (!c.Scrolls) {
                // Holds for the short prompt alone; the tall one has to stay larger than its view.
                EXPECT_GE(scroller->height(), needed.height()) << "seen without scrolling";
                Screenshots::Save(dialog, QStringLiteral("dialogs_option_paragraphs"));
            }
            dialog.Buttons()[0]->click();
        });
        // With a single option, index 0 is both default and cancel, so the answer is 0 however the
        // dialog ends.
        EXPECT_EQ(GetOptionDialog()->GetOption("Warning", c.Prompt, {"OK"}, 0, 0), 0);
        // Shows that the dialog really opened and its step ran; the 0 above would not prove that
        // by itself.
        EXPECT_EQ(script.StepsLeft(), 0);
    }
}

TEST_F(TDialogServicesTest, TextInputOffersAnEditOrAList)
{
    TModalScript script;
    // Goes in as the text to start with and comes back as the text entered, so its content carries
    // over from one call below to the next.
    QString value = QStringLiteral("old");
    script.Then([](QWidget &ADialog) {
        auto &form = static_cast<TfrmGenericTextInput &>(ADialog);
        // The list of values decides which control exists: with an empty list there is an edit and
        // cbValues stays null, with entries there is a combo box instead.
        EXPECT_EQ(form.cbValues, nullptr);
        ASSERT_NE(form.edValue, nullptr);
        EXPECT_EQ(form.edValue->Text(), QStringLiteral("old"));
        form.edValue->SetText(QStringLiteral("new"));
        Screenshots::Save(form, QStringLiteral("dialogs_text_input"));
        form.btnOK->click();
    });
    EXPECT_TRUE(ShowTextInput(QStringLiteral("Rename"), QStringLiteral("New name:"), {}, value));
    EXPECT_EQ(value, QStringLiteral("new"));

    // A value that is not in the list: no selection, and OK gives an empty text.
    script.Then([](QWidget &ADialog) {
        auto &form = static_cast<TfrmGenericTextInput &>(ADialog);
        // The value is still "new" from the first call, which is neither "a" nor "b", hence the
        // index -1.
        ASSERT_NE(form.cbValues, nullptr);
        EXPECT_EQ(form.cbValues->ItemIndex(), -1);
        form.btnOK->click();
    });
    EXPECT_TRUE(ShowTextInput(QStringLiteral("Pick"), QStringLiteral("Value:"), {"a", "b"}, value));
    EXPECT_EQ(value, QString());

    // Set anew because the call before left it empty. Cancel must return false and leave the
    // caller's value as it was.
    value = QStringLiteral("b");
    script.Then([](QWidget &ADialog) { static_cast<TfrmGenericTextInput &>(ADialog).btnCancel->click(); });
    EXPECT_FALSE(ShowTextInput(QStringLiteral("Pick"), QStringLiteral("Value:"), {"a", "b"}, value));
    EXPECT_EQ(value, QStringLiteral("b"));
}

TEST_F(TDialogServicesTest, PasswordsAreHiddenAndConfirmedExactly)
{
    TModalScript script;
    // A recognisable start value, so that a cancelled dialog writing to it would show.
    QString password = QStringLiteral("unchanged");
    script.Then([](QWidget &ADialog) {
        auto &form = static_cast<TfrmPasswordInput &>(ADialog);
        EXPECT_EQ(form.cbShowChars->Caption(), QStringLiteral("Show characters"));
        EXPECT_FALSE(form.cbShowChars->Checked());
        EXPECT_EQ(form.edValue->echoMode(), QLineEdit::Password);
        EXPECT_EQ(form.edConfirmValue->echoMode(), QLineEdit::Password);
        // Positions are mapped to the form because x() is relative to the parent widget, and the
        // two entries need not share one.
        EXPECT_EQ(form.edValue->mapTo(&form, QPoint()).x(), form.edConfirmValue->mapTo(&form, QPoint()).x())
            << "both entries start at one position";
        form.edValue->SetText(QStringLiteral("Secret"));
        form.edConfirmValue->SetText(QStringLiteral("secret"));
        EXPECT_FALSE(form.btnOK->isEnabled()) << "letter case counts";
        form.edConfirmValue->SetText(QStringLiteral("Secret"));
        EXPECT_TRUE(form.btnOK->isEnabled());
        form.cbShowChars->SetChecked(true);
        EXPECT_EQ(form.edValue->echoMode(), QLineEdit::Normal);
        form.cbShowChars->SetChecked(false);
        // "Secret" has 6 characters, so the hidden text must be one mask character 6 times. Taking
        // that character from the display keeps the test independent of the style's mask; the
        // plain text would fail, as "Secret" is not "SSSSSS".
        EXPECT_EQ(form.edValue->displayText(), QString(6, form.edValue->displayText().at(0)));
        Screenshots::Save(form, QStringLiteral("dialogs_password"));
        // Cancelled while both entries match and OK is enabled, so it is the button, not the state
        // of the entries, that keeps the password unchanged.
        form.btnCancel->click();
    });
    EXPECT_FALSE(PasswordInput("Key", "Key:", "Confirm key:", true, password));
    EXPECT_EQ(password, QStringLiteral("unchanged"));

    script.Then([](QWidget &ADialog) {
        auto &form = static_cast<TfrmPasswordInput &>(ADialog);
        // With confirmation off, the second entry is hidden and OK does not wait for a match. The
        // check means something because the form is already on screen when the step runs.
        EXPECT_FALSE(form.pnlConfirmValue->isVisible());
        EXPECT_TRUE(form.btnOK->isEnabled());
        form.edValue->SetText(QStringLiteral("k"));
        form.btnOK->click();
    });
    EXPECT_TRUE(PasswordInput("Key", "Key:", "Confirm key:", false, password));
    EXPECT_EQ(password, QStringLiteral("k"));
}

TEST_F(TDialogServicesTest, SaveDialogAsksBeforeOverwritingAndNoShowsItAgain)
{
    TempFolder folder;
    // The file has to exist on disk, or there would be nothing to overwrite and no question to
    // answer.
    const QString existing = folder.WriteFile(QStringLiteral("existing.db"), QByteArray("x"));
    const auto choose = [existing](QWidget &ADialog) {
        auto *dialog = qobject_cast<QFileDialog *>(&ADialog);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save as"));
        // The filter set below is a list of description and mask pairs split by bars;
        // "Databases|*.db;*.sqlite" becomes "Databases (*.db *.sqlite)", with the semicolon turned
        // into a space.
        EXPECT_EQ(dialog->nameFilters(), (QStringList{"Databases (*.db *.sqlite)", "All files (*)"}));
        // The dialog fills its file list in the background and may retype the
        // name as it does: the name is typed once the folder has loaded.
        auto *model = dialog->findChild<QFileSystemModel *>();
        ASSERT_NE(model, nullptr);
        dialog->setDirectory(QFileInfo(existing).absolutePath());
        // Runs the event loop until the model knows the file, for 5 seconds at most; the short
        // wait after it lets updates still pending reach the name field.
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->index(existing).isValid(); }, 5000));
        QTest::qWait(20);
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QFileInfo(existing).fileName());
        // QFileDialog makes accept() protected, while it is public in QDialog. The call is
        // virtual, so the file dialog's own accept still runs.
        static_cast<QDialog *>(dialog)->accept();
    };
    // Makes a step that presses the message button with this object name. The pointer may be
    // captured as it is because the callers pass string literals, which live as long as the
    // program.
    const auto answer = [](const char *AButton) {
        return [AButton](QWidget &AMessage) {
            EXPECT_EQ(AMessage.windowTitle(), QStringLiteral("Warning"));
            AMessage.findChild<TKorrinButton *>(QString::fromLatin1(AButton))->click();
        };
    };

    std::shared_ptr<IOpenDialog> dialog = GetOpenDialog();
    // Has to come before the other setters: once the title is set, changing the kind of dialog
    // raises EAssertionFailed.
    dialog->SetIsSaveDialog(true);
    dialog->SetTitle(QStringLiteral("Save as"));
    EXPECT_THROW(dialog->SetIsSaveDialog(false), EAssertionFailed) << "too late once another property was touched";
    dialog->SetFilter(QStringLiteral("Databases|*.db;*.sqlite|All files|*"));
    // Adds the flag to the options already there instead of replacing them.
    dialog->SetOptions(dialog->GetOptions() | OpenDialogs::ofOverwritePrompt);

    TModalScript script;
    // One Execute goes through three windows here: the file dialog, the warning, and the file
    // dialog again after No. Rejecting the last one makes Execute return false.
    script.Then(choose).Then(answer("No")).Then([](QWidget &ADialog) {
        // No: the file dialog again, with its settings.
        EXPECT_EQ(ADialog.windowTitle(), QStringLiteral("Save as"));
        static_cast<QDialog *>(&ADialog)->reject();
    });
    EXPECT_FALSE(dialog->Execute()) << dialog->GetFileName().toStdString();
    EXPECT_EQ(script.StepsLeft(), 0);

    // Runs the same object a second time without setting it up again, so title and filter are
    // checked once more by the choose step.
    script.Then(choose).Then(answer("Yes"));
    EXPECT_TRUE(dialog->Execute());
    EXPECT_EQ(dialog->GetFileName(), existing);
    // The flag must survive Execute, or a later run of this object would overwrite without asking.
    EXPECT_TRUE(dialog->GetOptions().testFlag(OpenDialogs::ofOverwritePrompt)) << "the option is put back";
}

// Registered before the Qt dialogs, the scripted answers are the ones asked.
class TScriptedDialogsTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        Script.Register();
        RegisterDialogServices();
    }
    // A member of the fixture, which GoogleTest builds anew for each test, so answers left over
    // from one test cannot reach another.
    TScriptedDialogs Script;
};

TEST_F(TScriptedDialogsTest, AnswersComeInOrderAndSurprisesAreRefused)
{
    TScriptedDialogs &script = Script;
    // Answers are queued by kind and used up in the order the questions come: option, text,
    // password.
    script.AnswerOption(1);
    script.AnswerText(QStringLiteral("typed"));
    script.Cancel(TScriptedDialogs::TKind::dkPassword);
    EXPECT_EQ(GetOptionDialog()->GetOption("C", "P", {"a", "b"}, 0, 1), 1);
    QString text;
    EXPECT_TRUE(ShowTextInput(QStringLiteral("T"), QStringLiteral("Prompt"), {}, text));
    EXPECT_EQ(text, QStringLiteral("typed"));
    QString password = QStringLiteral("kept");
    EXPECT_FALSE(PasswordInput("K", "Key:", QString(), false, password));
    EXPECT_EQ(password, QStringLiteral("kept"));
    // The questions asked are recorded in order, so index 1 is the text input; the ASSERT keeps
    // that index in range.
    ASSERT_EQ(script.Questions().size(), 3);
    EXPECT_EQ(script.Questions()[1].Prompt, QStringLiteral("Prompt"));

    // The queue is empty by now, so the question must raise an exception. Caught by hand rather
    // than with EXPECT_THROW because the message is checked too.
    try {
        GetOptionDialog()->GetOption("Unexpected", "P", {"a"}, 0, 0);
        ADD_FAILURE() << "a question without an answer";
    } catch (const EScriptedDialog &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No answer for the option dialog \"Unexpected\""));
    }
    // An answer is waiting this time, but for a text input. An option question must not take it
    // and raises the exception as well.
    script.AnswerText(QStringLiteral("x"));
    EXPECT_THROW(GetOptionDialog()->GetOption("Wrong", "P", {"a"}, 0, 0), EScriptedDialog);
}
