// SPDX-License-Identifier: GPL-3.0-or-later
// The object-list row of a sheet: its grid, buttons and keys, reordering,
// and items copied and pasted between lists.
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.ObjectListProp.Generic.h"

#include "ObjectEditorTestObjects.h"
#include "ModalScript.h"
#include "Screenshots.h"
#include "support/PixelSamples.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"
#include "ui/grid/DBGridModel.h"
#include "ui/objecteditor/Korrin.ObjectDataSet.Generic.h"
#include "ui/objecteditor/Korrin.ObjectEditor.PickListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"

#include "system/ClassRegistry.h"
#include "system/Korrin.ClipTools.h"
#include "system/Korrin.System.JSON.Serialization.h"
#include "system/Korrin.System.Rtti.h"

#include <QApplication>
#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Holds a list of items of another type than the sheet object's.
class TStrangerHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(TKorrinObjectListBase *Items READ Items)
public:
    // Q_INVOKABLE lets the meta-object system construct a holder from its class alone; the list is
    // created here with the holder passed as its owner argument.
    Q_INVOKABLE explicit TStrangerHolder(QObject *AParent = nullptr)
        : QObject(AParent), FItems(new TKorrinObjectList<TSheetStranger>(this))
    {
    }
    // Returns the typed list although the property is declared with the base type, so tests can
    // use Count() directly while the sheet sees a TKorrinObjectListBase.
    TKorrinObjectList<TSheetStranger> *Items() const { return FItems; }

private:
    TKorrinObjectList<TSheetStranger> *FItems;
};

// Describes the list property with the given settings, and the items' columns.
class TListContext : public TObjectEditorContext {
public:
    // Appended to "Label=Items,", so "Sortable=True" becomes "Label=Items,Sortable=True", while an
    // empty string leaves just the label.
    QString ListSettings;
    // Switches the Name column of TSheetItem to a fixed drop-down; the Size column is then left
    // out.
    bool PickNames = false;
    // Answers for the sheet's class and for the item classes alike. Anything that is not one of
    // the two item classes takes the last branch, so TSheetObject and TStrangerHolder are both
    // described by their Items property.
    std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *AClass) override
    {
        auto model = std::make_unique<TObjectViewModel>();
        if (AClass == &TSheetItem::staticMetaObject && PickNames) {
            auto *name = model->Add<TPickListProperty>(QStringLiteral("Name"));
            name->SetItems({"x", "y"});
            name->SetEditorType(TPickListProperty::plDropDownList);
        } else if (AClass == &TSheetItem::staticMetaObject) {
            model->Add<TProperty>(QStringLiteral("Name"), QStringLiteral("ColumnTitle=Item name"));
            model->Add<TProperty>(QStringLiteral("Size"));
        } else if (AClass == &TSheetStranger::staticMetaObject) {
            model->Add<TProperty>(QStringLiteral("Name"));
        } else {
            // The outer sheet gets no buttons. The item models do not turn theirs off, which is
            // why an item's own sheet has an OK button to click.
            model->SetShowOkButton(false);
            model->SetShowCancelButton(false);
            model->SetShowApplyButton(false);
            model->Add<TProperty>(QStringLiteral("Items"), QStringLiteral("Label=Items,") + ListSettings);
        }
        return model;
    }
};

// A shown form with one list row on it, built completely in the constructor. Several can live side
// by side in a test, each with its own context and so its own settings, even over the same source.
class TListSheet {
public:
    TListSheet(QObject &ASource, const QString &ASettings, bool APickNames = false)
        : FContext(std::make_shared<TListContext>())
    {
        // The settings must be in the context before MakeObjectView receives it, because
        // CreateViewModel reads them at the moment it is called.
        FContext->ListSettings = ASettings;
        FContext->PickNames = APickNames;
        Form = std::make_unique<TViewForm>();
        TObjectEditorHelper *controller =
            ObjectEditorClass().MakeObjectView(ASource.metaObject(), Form.get(), FContext);
        controller->SetSource(&ASource);
        Form->resize(560, 360);
        Form->show();
        // Delivers the pending show and layout events, so that tests can read geometry and send
        // keys or clicks straight away.
        QCoreApplication::processEvents();
        Row = controller->findChild<TListPropertyHelper *>();
        // A fatal ASSERT cannot be used in a constructor, as it returns from the function, so a
        // missing row is recorded with EXPECT.
        EXPECT_NE(Row, nullptr);
    }

    std::unique_ptr<TViewForm> Form;
    // Looked up among the controller's children and not owned here.
    TListPropertyHelper *Row = nullptr;

private:
    std::shared_ptr<TListContext> FContext;
};

// Gives each test a fresh source list with the items "a", "b" and "c" in rows 0, 1 and 2; the
// expected names and row numbers in the tests count on that order.
class TObjectListPropertyEditorTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        ClipTools::RegisterClipboardFormats();
        Dialogs.Register();
        InitObjectEditor();
        ClassRegistry::RegisterClass<TSheetItem>();
        ClassRegistry::RegisterClass<TSheetStranger>();
        for (const char *name : {"a", "b", "c"}) {
            auto *item = new TSheetItem;
            item->SetName(QString::fromLatin1(name));
            Source.Items()->Add(item);
        }
    }
    void TearDown() override
    {
        ClassRegistry::UnregisterClass(&TSheetStranger::staticMetaObject);
        TObjectEditorFixture::TearDown();
    }

    // Reads the names through the property system, so it works on the untyped list base. An item
    // without a Name property would give an empty string.
    static QStringList Names(const TKorrinObjectListBase &AList)
    {
        QStringList names;
        for (int i = 0; i < AList.Count(); ++i) {
            names.append(AList.Item(i)->property("Name").toString());
        }
        return names;
    }

    TScriptedDialogs Dialogs;
    TSheetObject Source;
};

// Compares three sheets: one with sorting and copying allowed, one with no settings, and one that
// is read-only.
TEST_F(TObjectListPropertyEditorTest, ShowsTheItemsWithTheButtonsTheSettingsAllow)
{
    TListSheet sheet(Source, QStringLiteral("Sortable=True,AllowCopyPaste=True"));
    TListPropertyHelper &row = *sheet.Row;
    TKorrinListGrid *grid = row.Grid();
    EXPECT_EQ(grid->RowCount(), 3);
    EXPECT_EQ(grid->CellText(1, 0), QStringLiteral("b"));
    EXPECT_EQ(row.DataSet()->FieldByName(QStringLiteral("Name"))->DisplayName(), QStringLiteral("Item name"));
    // One command from each group: adding needs no setting, moving needs Sortable and pasting
    // needs AllowCopyPaste. isHidden() asks for the button's own hidden state and not whether its
    // window is on the screen.
    for (auto command : {TListPropertyHelper::lcAdd, TListPropertyHelper::lcMoveUp, TListPropertyHelper::lcPaste}) {
        EXPECT_FALSE(row.Button(command)->isHidden()) << command;
    }
    EXPECT_NE(row.PopupMenu(), nullptr);
    const QImage shot = Screenshots::Save(*sheet.Form, QStringLiteral("objecteditor_object_list"));
    // Takes a point two pixels inside the Add button in form coordinates and compares it with the
    // form's corner; equal colours would mean that the button was not painted.
    const QPoint add = row.Button(TListPropertyHelper::lcAdd)->mapTo(sheet.Form.get(), QPoint(2, 2));
    EXPECT_NE(shot.pixelColor(add), shot.pixelColor(QPoint(0, 0))) << "the buttons are drawn";

    TSheetObject plain;
    TListSheet unsorted(plain, QString());
    EXPECT_TRUE(unsorted.Row->Button(TListPropertyHelper::lcMoveUp)->isHidden());
    EXPECT_TRUE(unsorted.Row->Button(TListPropertyHelper::lcCopy)->isHidden());
    EXPECT_TRUE(unsorted.Row->Button(TListPropertyHelper::lcPaste)->isHidden());

    // A read-only list shows neither buttons nor menu, yet Enter still opens the item's sheet.
    TListSheet readOnly(Source, QStringLiteral("ReadOnly=True"));
    EXPECT_TRUE(readOnly.Row->ButtonPanel()->isHidden());
    EXPECT_EQ(readOnly.Row->PopupMenu(), nullptr);
    QObject *edited = nullptr;
    // Takes the place of the item's sheet, so no modal window opens; it notes the item and answers
    // false, as a cancelled sheet would.
    readOnly.Row->OnEditObject = [&](QObject *AItem, const TObjectEditorContextRef &) {
        edited = AItem;
        return false;
    };
    QTest::keyClick(readOnly.Row->Grid()->View(), Qt::Key_Return);
    EXPECT_EQ(edited, Source.Items()->Items(0));
}

TEST_F(TObjectListPropertyEditorTest, ADoubleClickEditsTheItemInASheetOfItsOwn)
{
    TListSheet sheet(Source, QString());
    TKorrinListGrid *grid = sheet.Row->Grid();
    TModalScript script;
    // The step is queued before the double click, because the modal sheet keeps that call from
    // returning until it is closed. StepsLeft() being 0 afterwards proves that the sheet did open.
    script.Then([](QWidget &AWindow) {
        EXPECT_EQ(AWindow.objectName(), QStringLiteral("TSheetItem_Editor"));
        auto *edit = AWindow.findChild<TKorrinEdit *>(QStringLiteral("edName"));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->Text(), QStringLiteral("b"));
        edit->SetText(QStringLiteral("renamed"));
        AWindow.findChild<TVclHelper *>()->OkButton()->click();
    });
    // visualRect() is in viewport coordinates, so the mouse events go to the viewport and not to
    // the view itself.
    const QRect cell = grid->View()->visualRect(grid->Model()->index(1, 0));
    // Qt's item views accept a double click only on the index that was pressed before, hence the
    // single click on the same cell first.
    QTest::mouseClick(grid->View()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->View()->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(Source.Items()->Items(1)->Name(), QStringLiteral("renamed"));
    EXPECT_EQ(grid->CellText(1, 0), QStringLiteral("renamed"));
}

TEST_F(TObjectListPropertyEditorTest, PickListColumnsEditInADropDownList)
{
    TListSheet sheet(Source, QString(), true);
    TKorrinListGrid *grid = sheet.Row->Grid();
    const int column = grid->Model()->ColumnOfField(sheet.Row->DataSet()->FieldByName(QStringLiteral("Name")));
    QAbstractItemDelegate *delegate = grid->View()->itemDelegateForColumn(column);
    ASSERT_NE(delegate, nullptr);
    const QModelIndex cell = grid->Model()->index(1, column);
    // Asks the delegate for its editor directly instead of starting an edit in the view. As the
    // view does not manage this widget, the unique_ptr deletes it.
    const std::unique_ptr<QWidget> editor(delegate->createEditor(grid->View()->viewport(), {}, cell));
    auto *combo = qobject_cast<QComboBox *>(editor.get());
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isEditable());
    EXPECT_EQ(combo->count(), 2);
    // Index 1 of {"x", "y"} is "y". Nothing reaches the item until setModelData passes the choice
    // through the model, which renames item 1 from "b".
    combo->setCurrentIndex(1);
    delegate->setModelData(combo, grid->Model(), cell);
    EXPECT_EQ(Source.Items()->Items(1)->Name(), QStringLiteral("y"));
}

TEST_F(TObjectListPropertyEditorTest, DownOnTheLastRowAddsAnItemThatCancelRemoves)
{
    TListSheet sheet(Source, QString());
    TListPropertyHelper &row = *sheet.Row;
    int sheets = 0;
    // Captured by reference, so changing it later switches the same handler from cancelling to
    // confirming.
    bool confirm = false;
    row.OnEditObject = [&](QObject *AItem, const TObjectEditorContextRef &) {
        ++sheets;
        EXPECT_EQ(Source.Items()->Last(), AItem) << "the new item is in the list while its sheet is open";
        qobject_cast<TSheetItem *>(AItem)->SetName(QStringLiteral("new"));
        return confirm;
    };
    // The cursor has to be on the last record for Down to add an item. The handler answers false
    // the first time, so the item already in the list is taken out again.
    row.DataSet()->Last();
    QTest::keyClick(row.Grid()->View(), Qt::Key_Down);
    EXPECT_EQ(sheets, 1);
    EXPECT_EQ(Names(*Source.Items()), QStringList({"a", "b", "c"}));
    EXPECT_EQ(row.Grid()->RowCount(), 3);

    confirm = true;
    QTest::keyClick(row.Grid()->View(), Qt::Key_Down);
    EXPECT_EQ(Names(*Source.Items()), QStringList({"a", "b", "c", "new"}));
    EXPECT_EQ(row.Grid()->CellText(3, 0), QStringLiteral("new"));

    // Down elsewhere only moves.
    row.DataSet()->First();
    // From the first row Down has a next row to go to, so the count stays at the two sheets opened
    // above.
    QTest::keyClick(row.Grid()->View(), Qt::Key_Down);
    EXPECT_EQ(sheets, 2);
}

TEST_F(TObjectListPropertyEditorTest, MovesAndDeletesTheSelectedRows)
{
    TListSheet sheet(Source, QStringLiteral("Sortable=True"));
    TListPropertyHelper &row = *sheet.Row;
    // Row 0 has nothing above it. UpdateButtons() is called by hand to bring the buttons in line
    // with the selection just set.
    row.Grid()->SelectRows({0});
    row.UpdateButtons();
    EXPECT_FALSE(row.Button(TListPropertyHelper::lcMoveUp)->isEnabled());

    row.Grid()->SelectRows({1, 2});
    row.UpdateButtons();
    ASSERT_TRUE(row.Button(TListPropertyHelper::lcMoveUp)->isEnabled());
    // Rows 1 and 2 move up as a block past "a", so a, b, c becomes b, c, a, and the selection
    // follows its items to rows 0 and 1.
    row.Button(TListPropertyHelper::lcMoveUp)->click();
    EXPECT_EQ(Names(*Source.Items()), QStringList({"b", "c", "a"}));
    EXPECT_EQ(row.Grid()->SelectedRows(), std::vector<int>({0, 1}));
    // Records count from one, so record 2 is grid row 1, the item "c".
    EXPECT_EQ(row.DataSet()->RecNo(), 2);
    EXPECT_EQ(row.Grid()->CellText(0, 0), QStringLiteral("b"));
    EXPECT_FALSE(row.Button(TListPropertyHelper::lcMoveUp)->isEnabled());
    EXPECT_TRUE(row.Button(TListPropertyHelper::lcMoveDown)->isEnabled());

    // Delete asks once for the selected rows, then takes their items out of the list.
    int asked = 0;
    // Takes the place of the question to the user; true lets the deletion go on. The count of 2
    // shows that one question covers both rows.
    row.OnConfirmDelete = [&](int ACount) {
        asked = ACount;
        return true;
    };
    row.Button(TListPropertyHelper::lcDelete)->click();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Names(*Source.Items()), QStringList({"a"}));
    EXPECT_EQ(row.Grid()->RowCount(), 1);
}

TEST_F(TObjectListPropertyEditorTest, CopiesAndPastesItemsBetweenListsOfOneType)
{
    TListSheet from(Source, QStringLiteral("AllowCopyPaste=True"));
    TSheetObject other;
    TListSheet to(other, QStringLiteral("AllowCopyPaste=True"));
    TStrangerHolder holder;
    // Has the same settings as the other two lists, so the item type is the one difference that
    // can keep it from pasting.
    TListSheet foreign(holder, QStringLiteral("AllowCopyPaste=True"));

    from.Row->Grid()->SelectRows({0, 1, 2});
    QTest::keyClick(from.Row->Grid()->View(), Qt::Key_C, Qt::ControlModifier);
    // Clipboard changes can arrive through the event loop, so the test waits up to five seconds
    // for them; the call after it lets the Paste button catch up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return to.Row->ClipboardHasList(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(to.Row->Button(TListPropertyHelper::lcPaste)->isEnabled());
    QTest::keyClick(to.Row->Grid()->View(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Names(*other.Items()), QStringList({"a", "b", "c"}));
    EXPECT_NE(other.Items()->Items(0), Source.Items()->Items(0)) << "new items, not shared ones";
    EXPECT_EQ(to.Row->Grid()->RowCount(), 3);

    // Another item type has another format: nothing to paste there.
    EXPECT_FALSE(foreign.Row->ClipboardHasList());
    EXPECT_FALSE(foreign.Row->Button(TListPropertyHelper::lcPaste)->isEnabled());
    // Called directly, past the disabled button: with no matching format it adds nothing and does
    // not throw.
    foreign.Row->Paste();
    EXPECT_EQ(holder.Items()->Count(), 0);

    // Items of a foreign class under the list's own format are refused, the list untouched.
    TSheetStranger stranger;
    // Builds a JSON array with a single TSheetStranger and stores it under the name of the
    // TSheetItem list's format. The format check therefore passes, and it is the class of the item
    // that makes Paste throw.
    const QByteArray forged = QByteArrayLiteral("[") + ObjectToJSONString(&stranger).toUtf8() + QByteArrayLiteral("]");
    ClipTools::SetClipboardBytes(ClipTools::RegisterClipboardFormat(to.Row->ClipboardFormatName()), forged);
    EXPECT_THROW(to.Row->Paste(), EInvalidCast);
    EXPECT_EQ(other.Items()->Count(), 3);
}

} // namespace

#include "Korrin.ObjectEditor.Vcl.ObjectListProp.Generic.test.moc"
