// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/Korrin.ObjectEditor.Vcl.SelectFields.h"

#include "ModalScript.h"
#include "ObjectEditorTestObjects.h"
#include "Screenshots.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Drives the field selection dialog, first as a form built directly and clicked command by
// command, then through SelectFields, which runs it modally and reports the choice through its
// list argument. Each fixture first sets up the common object editor environment and then
// registers the dialog services on top of it. The form shows display names but hands back field
// names, so the tests check both sides after a move.
class TSelectFieldsTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        RegisterDialogServices();
    }
};

} // namespace

TEST_F(TSelectFieldsTest, CommandsMoveNamesBetweenTheLists)
{
    // Four fields but three display names: "note" has no partner at position 3 and is shown under
    // its field name.
    TfrmSelectFields form(nullptr, {"id", "name", "total", "note"}, {"Id", "Name", "Total"});
    EXPECT_EQ(form.AvailableDisplayNames(), (QStringList{"Id", "Name", "Total", "note"}))
        << "a missing display name shows the field name";
    EXPECT_TRUE(form.SelectedDisplayNames().isEmpty());
    EXPECT_FALSE(form.btnRemove->isEnabled());

    form.lbAvailableFields->setCurrentRow(1);
    form.btnAdd->click();
    EXPECT_EQ(form.SelectedDisplayNames(), QStringList{"Name"});
    // With "Name" gone from row 1, "Total" has moved up into that row, so repeated clicks on Add
    // walk down the list.
    EXPECT_EQ(form.lbAvailableFields->currentRow(), 1) << "the available list keeps its position";
    form.btnAddAll->click();
    // Add all appends the rest in its own order behind what was chosen before, so "Name" stays
    // first.
    EXPECT_EQ(form.SelectedDisplayNames(), (QStringList{"Name", "Id", "Total", "note"}));
    EXPECT_EQ(form.lbAvailableFields->count(), 0);
    EXPECT_FALSE(form.btnAdd->isEnabled()) << "nothing left to add";
    EXPECT_FALSE(form.btnAddAll->isEnabled());

    form.lbSelectedFields->setCurrentRow(3);
    EXPECT_FALSE(form.btnMoveDown->isEnabled());
    form.btnMoveUp->click();
    EXPECT_EQ(form.SelectedDisplayNames(), (QStringList{"Name", "Id", "note", "Total"}));
    EXPECT_EQ(form.lbSelectedFields->currentRow(), 2);
    form.btnMoveDown->click();
    EXPECT_EQ(form.SelectedDisplayNames(), (QStringList{"Name", "Id", "Total", "note"}));

    form.lbSelectedFields->setCurrentRow(0);
    EXPECT_FALSE(form.btnMoveUp->isEnabled());
    form.btnRemove->click();
    EXPECT_EQ(form.SelectedDisplayNames(), (QStringList{"Id", "Total", "note"}));
    EXPECT_EQ(form.lbAvailableFields->currentItem()->text(), QStringLiteral("Name")) << "the removed name is selected";
    EXPECT_EQ(form.SelectedFieldNames(), (QStringList{"id", "total", "note"}));
    form.btnRemoveAll->click();
    EXPECT_TRUE(form.SelectedFieldNames().isEmpty());
}

// Two fields shown under one name are two entries: each can be chosen, once.
TEST_F(TSelectFieldsTest, FieldsAreKeptByPosition)
{
    TModalScript script;
    // "gone" matches no field; "b" and "a" do, at positions 1 and 0.
    QStringList selected{"b", "gone", "a"};
    script.Then([](QWidget &AWindow) {
        auto &form = static_cast<TfrmSelectFields &>(AWindow);
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Select columns to display"));
        EXPECT_EQ(form.SelectedDisplayNames(), (QStringList{"Name", "Name"})) << "an unknown name is dropped";
        EXPECT_EQ(form.AvailableDisplayNames(), (QStringList{"Id"}));
        form.lbAvailableFields->setCurrentRow(0);
        form.btnAdd->click();
        // The added "Id" sits last at row 2, and two moves bring it to row 0, giving id, b, a.
        form.lbSelectedFields->setCurrentRow(2);
        form.btnMoveUp->click();
        form.btnMoveUp->click();
        Screenshots::Save(form, QStringLiteral("dialogs_select_fields"));
        form.btnOK->click();
    });
    EXPECT_TRUE(
        SelectFields({"a", "b", "id"}, {"Name", "Name", "Id"}, selected, QStringLiteral("Select columns to display")));
    EXPECT_EQ(selected, (QStringList{"id", "b", "a"}));

    script.Then([](QWidget &AWindow) {
        auto &form = static_cast<TfrmSelectFields &>(AWindow);
        form.btnRemoveAll->click();
        form.btnCancel->click();
    });
    EXPECT_FALSE(SelectFields({"a", "b", "id"}, {"Name", "Name", "Id"}, selected, QStringLiteral("Columns")));
    EXPECT_EQ(selected, (QStringList{"id", "b", "a"})) << "cancelled: the selection stays";

    // Each position is handed out once: the first two "x" take 0 and 2, the third finds none left,
    // and "z" is unknown.
    EXPECT_EQ(SelectFieldLists::PositionsOf({"x", "y", "x"}, {"x", "x", "x", "z"}), (QList<int>{0, 2}));
}
