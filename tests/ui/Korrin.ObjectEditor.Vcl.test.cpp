// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"

#include "LookScope.h"
#include "ObjectEditorTestObjects.h"
#include "Screenshots.h"
#include "support/PixelSamples.h"
#include "support/QtPrinters.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Memo.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"
#include "ui/objecteditor/Korrin.ObjectEditor.CheckListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.CommandProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.FieldListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.FileNameProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.PickListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.StringProp.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A row holding a grid, for the in-place cell editor.
class TGridPropertyEditor : public TVclPropertyEditor {
public:
    QString ClassName() const override { return QStringLiteral("TGridPropertyEditor"); }
    // Refuses every property, so a row gets this editor only when its description names the class
    // through SetEditorClass.
    bool HandlesProperty(const QMetaProperty &, TProperty *) const override { return false; }
    void AddPropertyEditor(const QMetaObject *, const QString &, TProperty *, QObject *ARow,
                           TObjectEditorHelper *) const override
    {
        // The row's widget is the grid's Qt parent and deletes it with the row.
        auto *grid = new QTableWidget(2, 2, VclObjectEditor::RowWidget(ARow));
        grid->setObjectName(QStringLiteral("grid"));
        // The table takes ownership of the item. Only cell (0, 0) gets one, and that is the cell
        // the Escape test opens.
        grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("cell")));
        VclObjectEditor::AddToRow(ARow, grid);
    }
    int GetHeightUnits(TProperty *) const override { return 4; }
};

// Counts the sheet's cancellations.
class TCancelCounter : public QObject {
public:
    void Cancelled(QObject *) { ++Count; }
    int Count = 0;
};

// Describes the sheet of the tests through the context; validates when asked.
class TSheetContext : public TObjectEditorContext {
public:
    // Must be set before a view model is asked for: calling an empty std::function throws
    // std::bad_function_call. The fixture sets a default and single tests replace it.
    std::function<void(TObjectViewModel &)> Describe;
    // Height of the messages area in text rows; with 3 the memo is expected to be three text boxes
    // high.
    int ValidatorRows = 0;
    bool RequireName = false;

    // Builds a new model on each call and ignores the class asked for, because these tests show
    // nothing but TSheetObject.
    std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *) override
    {
        auto model = std::make_unique<TObjectViewModelOf<TSheetObject>>();
        Describe(*model);
        return model;
    }
    int GetValidatorRows() override { return ValidatorRows; }
    void Validate(QObject *AObject, QStringList &AErrors) override
    {
        // The list is rebuilt on each call, so a message from an earlier check does not outlive
        // the mistake that caused it.
        AErrors.clear();
        const auto *sheet = qobject_cast<TSheetObject *>(AObject);
        if (RequireName && sheet != nullptr && sheet->Name().isEmpty()) {
            AErrors.append(QStringLiteral("A name is required"));
        }
    }
};

// Four pages of every kind of row.
void DescribeEverything(TObjectViewModel &AModel, TDescriptionEvents &AEvents)
{
    AModel.SetTitle(QStringLiteral("Object properties"));
    AModel.SetShowResetButton(true);
    // Settings are comma separated Name=Value pairs. The order in which page names first appear
    // here gives the page indexes the tests rely on: General 0, Appearance 1, Files 2, Text 3.
    AModel.Add<TStringProperty>(QStringLiteral("Name"), QStringLiteral("Page=General,Group=Identity,Label=Name"));
    AModel.Add<TStringProperty>(QStringLiteral("Password"),
                                QStringLiteral("Page=General,Group=Identity,Label=Password,Secret=True"));
    AModel.Add<TProperty>(QStringLiteral("Enabled"),
                          QStringLiteral("Page=General,Group=Identity,Label=Enabled,Caption=Active"));
    AModel.Add<TProperty>(QStringLiteral("Count"), QStringLiteral("Page=General,Group=Numbers,Label=Count,Max=100"));
    AModel.Add<TProperty>(QStringLiteral("Big"), QStringLiteral("Page=General,Group=Numbers,Label=Big number"));
    auto *mode =
        AModel.Add<TPickListProperty>(QStringLiteral("Mode"), QStringLiteral("Page=General,Group=Numbers,Label=Mode"));
    mode->SetItems({"fast", "safe"});
    // A drop-down list makes this row a combo box, which the tests find as "cbMode".
    mode->SetEditorType(TPickListProperty::plDropDownList);
    auto *kind = AModel.Add<TPickListProperty>(QStringLiteral("Kind"), QStringLiteral("Page=Appearance,Label=Kind"));
    kind->SetItems({"skAlpha", "skBeta", "skGamma"});
    // Display values pair with the items by position, so "skBeta" is shown as "Beta". Keep both
    // lists in the same order.
    kind->SetDisplayValues({"Alpha", "Beta", "Gamma"});
    auto *options =
        AModel.Add<TCheckListProperty>(QStringLiteral("Options"), QStringLiteral("Page=Appearance,Label=Options"));
    options->SetItems({"soA", "soB", "soC"});
    AModel.Add<TProperty>(QStringLiteral("Color"), QStringLiteral("Page=Appearance,Label=Colour"));
    AModel.Add<TProperty>(QStringLiteral("Font"), QStringLiteral("Page=Appearance,Label=Font"));
    auto *file = AModel.Add<TFileNameProperty>(QStringLiteral("File"),
                                               QStringLiteral("Page=Files,Label=Database file,Hint=The file to open"));
    // The filter alternates descriptions and patterns between bars: "SQLite databases" goes with
    // *.db and *.sqlite, "All files" with *.
    file->SetFilter(QStringLiteral("SQLite databases|*.db;*.sqlite|All files|*"));
    AModel.Add<TProperty>(QStringLiteral("Folder"), QStringLiteral("Page=Files,Label=Folder"));
    auto *columns =
        AModel.Add<TFieldListProperty>(QStringLiteral("Columns"), QStringLiteral("Page=Files,Label=Columns"));
    // The event holds the address of AEvents, as does the command's event below, so that object
    // has to outlive the model. The fixture passes its own member for this.
    columns->SetOnGetItems(TGetItemsEvent(&AEvents, &TDescriptionEvents::GetItems));
    auto *command = AModel.Add<TCommandProperty>(QStringLiteral("Command"),
                                                 QStringLiteral("Page=Files,Label=Command,ButtonCaption=Run"));
    command->SetOnExecute(TKorrinNotifyEvent(&AEvents, &TDescriptionEvents::Execute));
    AModel.Add<TProperty>(QStringLiteral("Lines"), QStringLiteral("Page=Text,Label=Lines"));
    // AlignToClient gives this row the height its page has left, which the skin test measures
    // against the Lines memo.
    AModel.Add<TStringProperty>(QStringLiteral("Sql"),
                                QStringLiteral("Page=Text,Label=SQL,MultiLine=True,Syntax=SQL,AlignToClient=True"));
}

// Keeps what a sheet needs: the context that describes it, the source object it edits and the
// window around it. SetUp prepares the first two only. A test adjusts Context first and then calls
// ShowSheet, because the description is used while the sheet is being made.
class TVclObjectEditorTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        InitObjectEditor();
        Context = std::make_shared<TSheetContext>();
        // The full four page description is the default; a test that wants a smaller sheet assigns
        // another function before ShowSheet.
        Context->Describe = [this](TObjectViewModel &AModel) { DescribeEverything(AModel, Events); };
        // The tests use this name as the mark of an untouched source: it must survive a refused
        // Enter and come back after Cancel.
        Source.SetName(QStringLiteral("customers"));
        Source.SetCount(12);
        Source.SetLines({"first line", "second line"});
        Source.SetSql(QStringLiteral("SELECT name FROM customers WHERE id = 1"));
    }
    void TearDown() override
    {
        // The window goes first, while the fixture's environment is still up. Left to the member's
        // destructor, it would be destroyed only after the base teardown had run.
        Form.reset();
        TObjectEditorFixture::TearDown();
    }

    // The sheet in a window of its own, shown.
    TVclHelper *ShowSheet()
    {
        // Assigning here also deletes a window from an earlier call, but only after the new one
        // has been constructed. A test that must not have two at once resets Form itself.
        Form = std::make_unique<TViewForm>();
        Form->SetName(QStringLiteral("TSheetObject_Editor"));
        // The cast is unchecked and relies on the registered editor class making a TVclHelper. The
        // view is built inside Form, so the tests use the returned pointer only while that window
        // lives.
        auto *controller = static_cast<TVclHelper *>(
            ObjectEditorClass().MakeObjectView(&TSheetObject::staticMetaObject, Form.get(), Context));
        controller->SetSource(&Source);
        Form->show();
        // Lets pending layout and show events run, so that sizes, positions and visibility can be
        // read as soon as this returns.
        QCoreApplication::processEvents();
        return controller;
    }

    // Searches all levels below Form, which must exist, and gives null when name or type does not
    // match. Editors are named by a prefix and the property: edName, cbMode, mmSql; labels and
    // rows follow as lblName and rowName.
    template <class T> T *Find(const QString &AName) const { return Form->findChild<T *>(AName); }

    TDescriptionEvents Events;
    std::shared_ptr<TSheetContext> Context;
    TSheetObject Source;
    std::unique_ptr<TViewForm> Form;
};

// Weighted brightness from 0 to 255 in whole numbers. The weights add up to 100, so white gives
// 25500 / 100 = 255, while pure red gives 7650 / 100 = 76.
int Luma(const QColor &AColor)
{
    return (AColor.red() * 30 + AColor.green() * 59 + AColor.blue() * 11) / 100;
}

} // namespace

TEST_F(TVclObjectEditorTest, AMultiPageSheetInBothSkins)
{
    TLookScope look;
    const struct {
        const char *Skin;
        bool Dark;
    } cases[] = {{"DeepWhite", false}, {"DeepBlack", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Skin);
        // The skin is in force before the sheet is built, so each picture shows a window made
        // under it.
        Skins::ApplyLookAndFeel(GetSkinPainter(QString::fromLatin1(c.Skin)));
        TVclHelper *controller = ShowSheet();
        Form->resize(720, 460);
        QCoreApplication::processEvents();
        ASSERT_NE(controller->PageList(), nullptr);
        // One entry for each page name in DescribeEverything.
        EXPECT_EQ(controller->PageList()->topLevelItemCount(), 4);
        EXPECT_TRUE(controller->PageControl()->tabBar()->isVisible());
        EXPECT_EQ(Form->Caption(), QStringLiteral("Object properties"));
        // OK, Apply, Cancel from left to right; Reset on the left.
        const int ok = controller->OkButton()->x();
        EXPECT_LT(controller->ResetButton()->x(), ok);
        EXPECT_LT(ok, controller->ApplyButton()->x());
        EXPECT_LT(controller->ApplyButton()->x(), controller->CancelButton()->x());

        const QImage general = Screenshots::Save(*Form, QStringLiteral("objecteditor_general_") + c.Skin);
        auto *name = Find<TKorrinEdit>(QStringLiteral("edName"));
        ASSERT_NE(name, nullptr);
        // Samples six pixels inside the right edge at half height, where a short value like
        // "customers" leaves the background free of text.
        const QColor content = PixelSamples::At(general, *name, *Form, QPoint(name->width() - 6, name->height() / 2));
        // The parent of the OK button is the button panel; its top left corner shows the window
        // colour without touching a button.
        const QColor window = PixelSamples::At(general, *controller->OkButton()->parentWidget(), *Form, QPoint(2, 2));
        if (c.Dark) {
            // The bounds leave a wide gap between dark and light, so small changes to a skin's
            // colours pass while a control painted in the wrong skin fails.
            EXPECT_LT(Luma(content), 90) << "the edit's content is dark";
            EXPECT_LT(Luma(window), 90);
        } else {
            EXPECT_GT(Luma(content), 200) << "the edit's content is light";
            EXPECT_GT(Luma(window), 180);
        }
        // Index 1 is the Appearance page.
        controller->SetTabIndex(1);
        QCoreApplication::processEvents();
        Screenshots::Save(*Form, QStringLiteral("objecteditor_appearance_") + c.Skin);
        controller->SetTabIndex(3);
        // The Text page is shown in a taller window, 720 instead of 460, so that there is spare
        // height for the SQL row to take.
        Form->resize(720, 720);
        QCoreApplication::processEvents();
        const QImage text = Screenshots::Save(*Form, QStringLiteral("objecteditor_text_") + c.Skin);
        // Looked up as a plain QWidget, since only its height matters here and not which control
        // edits SQL.
        auto *sql = Find<QWidget>(QStringLiteral("mmSql"));
        ASSERT_NE(sql, nullptr);
        EXPECT_GT(sql->height(), Find<QWidget>(QStringLiteral("mmLines"))->height())
            << "the SQL row fills what its page leaves";
        // Removes this window before the next pass switches the skin, so no sheet from the old
        // skin is open at that moment.
        Form.reset();
    }
}

TEST_F(TVclObjectEditorTest, ButtonsAndTheValidatorFollowTheWorkingCopy)
{
    // Both values are set before ShowSheet, so the sheet is made with a messages area and its
    // first check already asks for a name. The source has one, hence no message at the start.
    Context->ValidatorRows = 3;
    Context->RequireName = true;
    TVclHelper *controller = ShowSheet();
    auto *memo = Find<TKorrinMemo>(QStringLiteral("mmoValidator"));
    ASSERT_NE(memo, nullptr);
    EXPECT_FALSE(memo->isVisible()) << "no message, no messages area";
    // The height is fixed even while the memo is hidden: three rows of one text box each.
    EXPECT_EQ(memo->height(), 3 * GetUxGuide()->GetTextBoxHeight());
    EXPECT_FALSE(controller->OkButton()->isEnabled()) << "nothing changed";
    EXPECT_FALSE(controller->ApplyButton()->isEnabled());
    EXPECT_TRUE(controller->CancelButton()->isEnabled()) << "a form can always be cancelled";

    auto *name = Find<TKorrinEdit>(QStringLiteral("edName"));
    name->SetText(QStringLiteral("orders"));
    // Typing reaches the working copy at once, while Source keeps its value until Apply or OK.
    EXPECT_EQ(qobject_cast<TSheetObject *>(controller->Buffer())->Name(), QStringLiteral("orders"));
    EXPECT_TRUE(controller->OkButton()->isEnabled());
    EXPECT_TRUE(controller->ApplyButton()->isEnabled());

    // An empty name still differs from the source, so it is the failed check and not a missing
    // change that disables the buttons.
    name->SetText(QString());
    QCoreApplication::processEvents();
    EXPECT_TRUE(memo->isVisible());
    EXPECT_EQ(memo->Text(), QStringLiteral("A name is required"));
    EXPECT_FALSE(controller->OkButton()->isEnabled()) << "an invalid copy cannot be confirmed";
    EXPECT_FALSE(controller->ApplyButton()->isEnabled());
    // Enter does not get past a disabled OK either.
    Form->activateWindow();
    name->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClick(name, Qt::Key_Return);
    // The window is still open and the source unchanged, so Return neither confirmed the sheet nor
    // wrote the copy back.
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Source.Name(), QStringLiteral("customers"));

    name->SetText(QStringLiteral("orders"));
    EXPECT_FALSE(memo->isVisible());
    // Apply writes the copy to the source; the two are equal afterwards, which disables the button
    // again.
    controller->ApplyButton()->click();
    EXPECT_EQ(Source.Name(), QStringLiteral("orders"));
    EXPECT_FALSE(controller->ApplyButton()->isEnabled()) << "applied: nothing left to apply";

    // A context that accepts the same value enables OK on an unchanged copy.
    Context->SetAcceptSameValue(true);
    // Called by hand because no edit follows the change of the context's flag.
    controller->UpdateButtons();
    EXPECT_TRUE(controller->OkButton()->isEnabled());
}

TEST_F(TVclObjectEditorTest, OnePageShowsNeitherTabsNorListAndOkAloneSitsRight)
{
    // No description names a page, so all three rows land on a single one. Two of them share a
    // group and Name stands outside it, which lets the label check cross a group border.
    Context->Describe = [](TObjectViewModel &AModel) {
        AModel.Add<TStringProperty>(QStringLiteral("Name"), QStringLiteral("Label=Name"));
        AModel.Add<TStringProperty>(QStringLiteral("Sql"), QStringLiteral("Group=Statement,Label=A much longer label"));
        AModel.Add<TProperty>(QStringLiteral("Lines"), QStringLiteral("Group=Statement,Label=Lines"));
        AModel.SetShowCancelButton(false);
        AModel.SetShowApplyButton(false);
    };
    TVclHelper *controller = ShowSheet();
    EXPECT_EQ(controller->PageList(), nullptr);
    EXPECT_FALSE(controller->PageControl()->tabBar()->isVisible());
    // A button switched off in the model is not created at all, so its accessor gives null and
    // must be checked before use.
    EXPECT_EQ(controller->CancelButton(), nullptr);
    EXPECT_EQ(controller->ApplyButton(), nullptr);
    QWidget *panel = controller->OkButton()->parentWidget();
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1. A button at x 300
    // that is 88 wide in a 400 wide panel has right 387 and a gap of 400 - 387 - 1 = 12.
    EXPECT_EQ(panel->width() - controller->OkButton()->geometry().right() - 1,
              GetUxGuide()->GetSpacingDialogBoxMarginHorz());

    // Labels of one page share the widest text's width plus 4, across groups.
    auto *short_ = Find<TKorrinLabel>(QStringLiteral("lblName"));
    auto *long_ = Find<TKorrinLabel>(QStringLiteral("lblSql"));
    // If the long text measures 120 pixels, both labels are 124 wide, although "Name" alone would
    // need far less.
    const int expected = long_->fontMetrics().horizontalAdvance(QStringLiteral("A much longer label")) + 4;
    EXPECT_EQ(short_->width(), expected);
    EXPECT_EQ(long_->width(), expected);
    // A memo row is ten text boxes and the related spacing high.
    const auto guide = GetUxGuide();
    // With a text box of 21 and a spacing of 7 this is 10 * 21 + 7 = 217, against 21 + 7 = 28 for
    // the single line row below.
    EXPECT_EQ(Find<QWidget>(QStringLiteral("rowLines"))->height(),
              10 * guide->GetTextBoxHeight() + guide->GetSpacingRelatedControlsVert());
    EXPECT_EQ(Find<QWidget>(QStringLiteral("rowName"))->height(),
              guide->GetTextBoxHeight() + guide->GetSpacingRelatedControlsVert());
    Screenshots::Save(*Form, QStringLiteral("objecteditor_onepage"));
    const QSize minimum = Form->MinimumClientSize();
    EXPECT_GE(minimum.height(),
              Find<QWidget>(QStringLiteral("rowLines"))->height() + Find<QWidget>(QStringLiteral("rowName"))->height())
        << "the window is never smaller than its rows";
    EXPECT_GE(minimum.width(), 50 * guide->GetHorzBaseUnits()) << "an edit is at least 50 base units wide";

    // Rows follow the layout metrics: a larger font of the main form makes them higher.
    QFont font = MainForm->font();
    // Doubling works for a font sized in points; for one sized in pixels Qt reports a point size
    // of -1.
    font.setPointSize(font.pointSize() * 2);
    MainForm->setFont(font);
    // The font change is followed by an explicit check of the guide. The expected heights below
    // are computed only after it, so they use the new metrics.
    GetUxGuide()->CheckModified();
    EXPECT_EQ(Find<QWidget>(QStringLiteral("rowName"))->height(),
              guide->GetTextBoxHeight() + guide->GetSpacingRelatedControlsVert());
    // The width is measured again instead of reusing the earlier value, because the label's own
    // font metrics may have changed too.
    EXPECT_EQ(short_->width(), long_->fontMetrics().horizontalAdvance(QStringLiteral("A much longer label")) + 4)
        << "labels are aligned again";
}

TEST_F(TVclObjectEditorTest, EscapeClosesAnOpenCellEditorOrListBeforeItCancels)
{
    // One row for each case: a grid with a cell editor, a drop-down list and a plain edit.
    Context->Describe = [](TObjectViewModel &AModel) {
        AModel.Add<TStringProperty>(QStringLiteral("Name"), QStringLiteral("Label=Name"));
        auto *mode = AModel.Add<TPickListProperty>(QStringLiteral("Mode"), QStringLiteral("Label=Mode"));
        mode->SetItems({"fast", "safe"});
        mode->SetEditorType(TPickListProperty::plDropDownList);
        TProperty *grid = AModel.Add<TProperty>(QStringLiteral("Lines"), QStringLiteral("Label=Grid"));
        // Lines only lends the row its name. The grid editor ignores the property and has to be
        // named here, as it never offers itself for one.
        grid->SetEditorClass(PropertyEditorClassOf<TGridPropertyEditor>());
    };
    TCancelCounter cancels;
    TVclHelper *controller = ShowSheet();
    controller->SetOnCancelChanges(TKorrinNotifyEvent(&cancels, &TCancelCounter::Cancelled));
    Form->activateWindow();

    auto *grid = Find<QTableWidget>(QStringLiteral("grid"));
    grid->setFocus();
    grid->setCurrentCell(0, 0);
    grid->editItem(grid->item(0, 0));
    QWidget *editor = nullptr;
    // Under a real X server the focus arrives when the server delivers it, later on a busy machine.
    (void)QTest::qWaitFor(
        [&] {
            // Qt makes cell editors children of the table's viewport, so a focused widget with
            // that parent is the open editor.
            editor = QApplication::focusWidget();
            return editor != nullptr && editor->parentWidget() == grid->viewport();
        },
        5000);
    // The outcome of the wait is dropped above; these two checks report a timeout. The null check
    // comes first because the next line dereferences the pointer.
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->parentWidget(), grid->viewport()) << "a cell editor is open";
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(cancels.Count, 0);
    // Only the address is compared. The editor may already have been deleted, so it must not be
    // dereferenced from here on.
    EXPECT_NE(QApplication::focusWidget(), editor) << "the cell editor closed";
    EXPECT_TRUE(Form->isVisible());

    auto *combo = Find<TKorrinComboBox>(QStringLiteral("cbMode"));
    combo->showPopup();
    QCoreApplication::processEvents();
    // Fatal on purpose: with the list closed, the cancel below would act on the sheet and the
    // checks after it would mean nothing.
    ASSERT_TRUE(combo->IsDroppedDown());
    // The same rule holds for the Cancel command itself: its first use closes the open list and
    // leaves the sheet alone.
    controller->CancelClick();
    QCoreApplication::processEvents();
    EXPECT_FALSE(combo->IsDroppedDown());
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(cancels.Count, 0);

    // Nothing open: Escape in an edit cancels the sheet.
    auto *name = Find<TKorrinEdit>(QStringLiteral("edName"));
    name->setFocus();
    // Makes the copy differ from the source, so the last check can tell a restored value from one
    // that never changed.
    name->SetText(QStringLiteral("typed"));
    QTest::keyClick(name, Qt::Key_Escape);
    EXPECT_EQ(cancels.Count, 1);
    // The window was opened with show(), yet it still carries the result a modal caller would
    // read.
    EXPECT_EQ(Form->ModalResult(), mrCancel);
    EXPECT_EQ(name->Text(), QStringLiteral("customers")) << "Cancel put the source's value back";
}

TEST_F(TVclObjectEditorTest, PageListTabsAndFocusMove)
{
    TVclHelper *controller = ShowSheet();
    Form->activateWindow();
    // Under an X server the focus arrives when the server delivers it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    // The list, the page control and the controller's index must agree whichever of them is used.
    // This goes from list to pages; the step after it goes from pages to list.
    controller->PageList()->SetItemIndex(2);
    EXPECT_EQ(controller->PageControl()->currentIndex(), 2);
    EXPECT_EQ(controller->TabIndex(), 2);
    controller->PageControl()->setCurrentIndex(1);
    EXPECT_EQ(controller->PageList()->ItemIndex(), 1);
    // The page control stands on page 1 here, so this is a real page change, and that is what
    // moves the focus.
    controller->SetTabIndex(0);
    (void)QTest::qWaitFor([&] { return QApplication::focusWidget() == Find<QWidget>(QStringLiteral("edName")); });
    // Repeats the condition of the wait, whose result is dropped, so a timeout shows up as a
    // failure here.
    EXPECT_EQ(QApplication::focusWidget(), Find<QWidget>(QStringLiteral("edName"))) << "the page's first control";
    // The text comes from the Hint setting in the File description.
    EXPECT_EQ(GetControlHint(Find<QWidget>(QStringLiteral("edFile"))), QStringLiteral("The file to open"));
}
