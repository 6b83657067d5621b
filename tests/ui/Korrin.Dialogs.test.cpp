// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/Korrin.Dialogs.h"

#include "ModalScript.h"
#include "ObjectEditorTestObjects.h"
#include "Screenshots.h"
#include "support/QtPrinters.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.SynMemo.h"
#include "ui/forms/Korrin.UI.FormPlacement.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"

#include <gtest/gtest.h>

namespace {

// Drives modal input queries from a script. A test queues a step with Then and calls the query;
// the step receives the open window, checks its controls, changes the text and clicks OK or
// Cancel. That click ends the query, after which the test checks the returned result and the value
// variable. The fixture registers the dialog services before initialising the object editor.
class TInputQueryTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        RegisterDialogServices();
        InitObjectEditor();
    }
};

// Searches the whole tree below the window and gives null if it holds no TVclHelper, so it suits
// only windows built around one.
TVclHelper *SheetOf(QWidget &AWindow)
{
    return AWindow.findChild<TVclHelper *>();
}

} // namespace

TEST_F(TInputQueryTest, OkWaitsForAChangeUnlessTheSameValueIsAccepted)
{
    TModalScript script;
    QString value = QStringLiteral("customers");
    // Queued before the call below, since InputQuery returns only once the dialog has been closed.
    script.Then([](QWidget &AWindow) {
        EXPECT_EQ(AWindow.objectName(), QStringLiteral("TInputQuery_Editor"));
        EXPECT_EQ(AWindow.windowTitle(), QStringLiteral("Rename table"));
        TVclHelper *sheet = SheetOf(AWindow);
        EXPECT_EQ(sheet->ApplyButton(), nullptr);
        auto *edit = AWindow.findChild<TKorrinEdit *>(QStringLiteral("edValue"));
        // A failed ASSERT leaves just this lambda, not the test around it.
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->Text(), QStringLiteral("customers"));
        EXPECT_FALSE(sheet->OkButton()->isEnabled()) << "an unchanged name";
        edit->SetText(QStringLiteral("clients"));
        EXPECT_TRUE(sheet->OkButton()->isEnabled());
        Screenshots::Save(AWindow, QStringLiteral("dialogs_input_query"));
        sheet->OkButton()->click();
    });
    // value serves both as the starting text and as the variable that receives the answer.
    EXPECT_TRUE(InputQuery(QStringLiteral("Rename table"), QStringLiteral("New name:"), value, value));
    EXPECT_EQ(value, QStringLiteral("clients"));

    script.Then([](QWidget &AWindow) {
        TVclHelper *sheet = SheetOf(AWindow);
        EXPECT_TRUE(sheet->OkButton()->isEnabled()) << "the same value is accepted";
        sheet->OkButton()->click();
    });
    // The last argument lets an unchanged value pass, so OK is enabled without any typing.
    EXPECT_TRUE(InputQuery(QStringLiteral("Value"), QStringLiteral("Value:"), value, value, true));
    EXPECT_EQ(value, QStringLiteral("clients"));
}

TEST_F(TInputQueryTest, CancelledQueriesKeepTheValue)
{
    TModalScript script;
    QString value = QStringLiteral("before");
    script.Then([](QWidget &AWindow) {
        auto *edit = AWindow.findChild<TKorrinEdit *>(QStringLiteral("edValue"));
        EXPECT_EQ(edit->Text(), QStringLiteral("the default")) << "the field starts with the default";
        edit->SetText(QStringLiteral("typed"));
        SheetOf(AWindow)->CancelButton()->click();
    });
    EXPECT_FALSE(InputQueryWithDefault(QStringLiteral("Parameter"), QStringLiteral(":id"),
                                       QStringLiteral("the default"), false, false, value));
    // After Cancel the variable holds the default: the typed text is dropped, and so is the
    // "before" it held at the start.
    EXPECT_EQ(value, QStringLiteral("the default"));
}

TEST_F(TInputQueryTest, AMultiLineQueryIsACodeEditorFillingTheWindow)
{
    TModalScript script;
    QString value = QStringLiteral("line 1\nline 2");
    script.Then([](QWidget &AWindow) {
        auto *code = AWindow.findChild<TKorrinSynMemo *>(QStringLiteral("mmValue"));
        ASSERT_NE(code, nullptr);
        EXPECT_GT(code->marginWidth(0), 0) << "line numbers in the gutter";
        EXPECT_EQ(code->Text(), QStringLiteral("line 1\nline 2"));
        const int before = code->height();
        AWindow.resize(AWindow.width(), AWindow.height() + 100);
        // The new size reaches the child controls through events, so these must run before the
        // height is read again.
        QCoreApplication::processEvents();
        EXPECT_EQ(code->height(), before + 100) << "the row fills the window";
        code->SetText(QStringLiteral("other"));
        SheetOf(AWindow)->OkButton()->click();
    });
    // The first flag is the one that accepts an unchanged value. It is false here, so the step has
    // to change the text before it clicks OK.
    EXPECT_TRUE(InputQuery(QStringLiteral("Same value"), QStringLiteral("Value:"), value, value, false, true, true));
    EXPECT_EQ(value, QStringLiteral("other"));
}
