// SPDX-License-Identifier: GPL-3.0-or-later
// The field-mapping dialog: what it shows once opened, its buttons, and the
// service that asks through it.
#include "ui/dialogs/Korrin.UI.MapFields.Vcl.h"

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/dialogs/FieldMappingModel.h"

#include "dataset/DataSetFields.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"

#include "Screenshots.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Opens the field-mapping dialog over two in-memory datasets and checks what it pairs, shows and
// answers. The fixture builds a source and a destination whose field names partly agree once case
// is ignored, and both tests rely on the pairs this gives: id with ID, Name with name, qty with
// QTY. The first test drives the form itself through its grid, model and buttons. The second goes
// through the registered service, where the dialog runs modally and a queued click has to end it.
class TFieldMappingDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order and the letter case differ from the destination's, so pairing by position or
        // by exact spelling would fail the tests. note has no partner by name.
        for (const char *name : {"qty", "Name", "id", "note"}) {
            AddField<TWideStringField>(FSource, QLatin1String(name), 20);
        }
        FSource.Open();
        AddField<TLargeintField>(FDest, QStringLiteral("ID"));
        AddField<TWideStringField>(FDest, QStringLiteral("name"), 20);
        AddField<TWideStringField>(FDest, QStringLiteral("price"), 20);
        // A read-only destination field gets no row: five fields are added here, but the first
        // test expects four rows.
        AddField<TWideStringField>(FDest, QStringLiteral("locked"), 20)->SetReadOnly(true);
        AddField<TLargeintField>(FDest, QStringLiteral("QTY"));
        FDest.Open();
    }

    TDLMemDataSet FSource;
    TDLMemDataSet FDest;
};

} // namespace

TEST_F(TFieldMappingDialog, OpensWithEqualNamesPairedAndItsButtonsWork)
{
    TfrmFieldMapping form;
    form.SetDataSets(&FSource, &FDest);
    form.SetPrompt(QStringLiteral("Please review the field mapping for the Paste operation:"));
    // expandedTo takes the larger value in each direction, so the form is at least 420 x 320 and
    // never below its own minimum. The colour check further down needs free grid space under the
    // last row.
    form.resize(form.minimumSize().expandedTo(QSize(420, 320)));
    form.show();
    // Lets the pending show and layout events run before positions are read.
    QApplication::processEvents();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Field Mapping"));
    EXPECT_EQ(form.DescriptionLabel()->Caption(),
              QStringLiteral("Please review the field mapping for the Paste operation:"));
    EXPECT_EQ(form.Mappings()->rowCount(), 4);
    EXPECT_EQ(form.Grid()->currentIndex().row(), 0);
    // Both lists follow the destination's order and hold paired rows only, so price is missing
    // from each. The source names keep their own spelling.
    EXPECT_EQ(form.SourceFields(), QStringList({"id", "Name", "qty"}));
    EXPECT_EQ(form.DestFields(), QStringList({"ID", "name", "QTY"}));
    // Buttons: Auto and Clear All on the left, OK and Cancel on the right, in that order.
    const int y = form.AutoButton()->y();
    EXPECT_LT(form.AutoButton()->x(), form.ClearButton()->x());
    // The gap of more than 20 pixels tells the left button group from the right one.
    EXPECT_LT(form.ClearButton()->x() + form.ClearButton()->width(), form.OKButton()->x() - 20);
    EXPECT_LT(form.OKButton()->x(), form.CancelButton()->x());
    EXPECT_EQ(form.CancelButton()->y(), y);
    EXPECT_TRUE(form.OKButton()->isDefault());
    // The source column edits with a fixed drop-down list of 20 rows.
    const QModelIndex second = form.Mappings()->index(1, TFieldMappingModel::SourceColumn);
    form.Grid()->setCurrentIndex(second);
    form.Grid()->edit(second);
    auto *combo = form.Grid()->findChild<QComboBox *>();
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isEditable());
    EXPECT_EQ(combo->maxVisibleItems(), 20);
    // One entry more than the four source fields.
    EXPECT_EQ(combo->count(), 5);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Name"));
    form.Grid()->closePersistentEditor(second);
    QApplication::processEvents();

    const QImage shot = Screenshots::Save(form, QStringLiteral("FieldMappingDialog"));
    // The dialog's margin is the window colour; the grid's rows sit on the base colour.
    EXPECT_EQ(shot.pixelColor(2, 2), form.palette().color(QPalette::Window));
    // Row 3 is the last of the four. The point 12 pixels below it lies in the viewport's
    // coordinates and is mapped to the form's, because the picture is of the whole form.
    const QRect lastRow = form.Grid()->visualRect(form.Mappings()->index(3, 1));
    const QPoint below = form.Grid()->viewport()->mapTo(&form, QPoint(lastRow.center().x(), lastRow.bottom() + 12));
    EXPECT_EQ(shot.pixelColor(below), form.Grid()->palette().color(QPalette::Base));

    form.ClearButton()->click();
    EXPECT_EQ(form.SourceFields(), QStringList());
    // Clearing empties the pairs but leaves the current row at 1, where the edit above had put it.
    EXPECT_EQ(form.Grid()->currentIndex().row(), 1);
    form.AutoButton()->click();
    EXPECT_EQ(form.SourceFields(), QStringList({"id", "Name", "qty"}));
    // Row 2 is price, so its new pair appears third in both lists, between name and QTY.
    form.Mappings()->SetSourceField(2, QStringLiteral("note"));
    form.OKButton()->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.SourceFields(), QStringList({"id", "Name", "note", "qty"}));
    EXPECT_EQ(form.DestFields(), QStringList({"ID", "name", "price", "QTY"}));
}

TEST_F(TFieldMappingDialog, ServiceAnswersThePairsOrNothing)
{
    RegisterMapFieldsService();
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "OK" : "Cancel");
        // The service call below returns only after the dialog is closed, so the click must be
        // queued before it. The timer fires once the dialog's event loop runs.
        QTimer::singleShot(0, [accept] {
            auto *form = qobject_cast<TfrmFieldMapping *>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            (accept ? form->OKButton() : form->CancelButton())->click();
        });
        // The old entries show that Cancel empties the lists instead of leaving them as they were.
        QStringList sources = {"stale"};
        QStringList dests = {"stale"};
        // The destination list is passed before the source list.
        EXPECT_EQ(GetMapFields()->DataMapFields(&FSource, &FDest, QStringLiteral("Map:"), dests, sources), accept);
        EXPECT_EQ(sources, accept ? QStringList({"id", "Name", "qty"}) : QStringList());
        EXPECT_EQ(dests, accept ? QStringList({"ID", "name", "QTY"}) : QStringList());
    }
    // Service registrations are shared by the whole process, so they are removed for the tests
    // that follow.
    ClearServiceFactories();
}
