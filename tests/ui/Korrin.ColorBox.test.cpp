// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.ColorBox.h"

#include "ModalScript.h"
#include "support/QtPrinters.h"
#include "ui/skins/Korrin.UI.ColorTools.h"

#include <QColorDialog>

#include <gtest/gtest.h>

// Checks that the colour box shows named colours by name, adds an entry for an unnamed one and
// takes a custom colour from the dialog.
TEST(TKorrinColorBox, NamedColoursAndCustomOnes)
{
    TKorrinColorBox box;
    EXPECT_EQ(box.itemText(0), QStringLiteral("Custom..."));
    EXPECT_EQ(box.Selected(), clBlack);
    EXPECT_EQ(box.currentText(), QStringLiteral("Black"));
    EXPECT_EQ(TKorrinColorBox::ColorName(clBtnFace), QStringLiteral("Button Face"));
    box.SetSelected(clWindow);
    EXPECT_EQ(box.currentText(), QStringLiteral("Window"));
    const int named = box.count();

    // A colour without a name gets an entry of its own, once.
    const TColor orange = ColorTools::RGBColor(255, 128, 0);
    box.SetSelected(orange);
    EXPECT_EQ(box.currentText(), QStringLiteral("#FF8000"));
    box.SetSelected(clRed);
    // Selecting another colour in between makes this a real second selection, which must find the
    // existing entry.
    box.SetSelected(orange);
    EXPECT_EQ(box.count(), named + 1);

    // "Custom..." asks the colour dialog; cancelling keeps the colour.
    TModalScript script;
    // Queued before the box is activated, because the dialog is modal and the script has to answer
    // it while it is open.
    script.Then([](QWidget &ADialog) {
        auto *dialog = qobject_cast<QColorDialog *>(&ADialog);
        ASSERT_NE(dialog, nullptr);
        dialog->setCurrentColor(QColor(1, 2, 3));
        dialog->accept();
    });
    box.setCurrentIndex(0);
    // Setting the index from code does not emit activated, so the test emits it as a user's choice
    // would.
    emit box.activated(0);
    EXPECT_EQ(box.Selected(), ColorTools::RGBColor(1, 2, 3));
    script.Then([](QWidget &ADialog) { static_cast<QDialog &>(ADialog).reject(); });
    emit box.activated(0);
    EXPECT_EQ(box.Selected(), ColorTools::RGBColor(1, 2, 3));
    EXPECT_EQ(box.currentText(), QStringLiteral("#010203"));
}
