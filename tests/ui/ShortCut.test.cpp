// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/actions/ShortCut.h"

#include <gtest/gtest.h>

// Checks the translation between numeric shortcut codes, built by Make from a key and modifier
// flags, and Qt key sequences. Each pair is tried in both directions, and input without a
// counterpart must give an empty sequence or the code 0.
TEST(ShortCut, CodesAndKeySequencesConvertBothWays)
{
    using namespace ShortCut;
    struct TCase {
        TShortCut Code;
        const char *Text;
    };
    // Function key codes are consecutive, so vkF1 + 4 is F5. In "Ctrl+Num+-" the last sign is the
    // key itself and Num marks the keypad.
    const TCase cases[] = {
        {Make('S', scCtrl), "Ctrl+S"},
        {Make(vkDelete), "Del"},
        {Make(vkF1 + 4), "F5"},
        {Make(vkF1 + 4, scShift), "Shift+F5"},
        {Make(vkF1 + 2, scCtrl | scShift), "Ctrl+Shift+F3"},
        {Make(vkSubtract, scCtrl), "Ctrl+Num+-"},
        {Make(vkAdd, scCtrl), "Ctrl+Num++"},
        {Make(0xBF, scCtrl), "Ctrl+/"},
        {Make('7', scAlt), "Alt+7"},
        {Make(vkEscape), "Esc"},
        {Make(vkReturn), "Return"},
        {Make(0x24), "Home"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text);
        const QKeySequence sequence = QKeySequence::fromString(QString::fromLatin1(c.Text));
        EXPECT_EQ(ToKeySequence(c.Code), sequence);
        EXPECT_EQ(FromKeySequence(sequence), c.Code);
    }
}

TEST(ShortCut, WhatHasNoCodeConvertsToNothing)
{
    EXPECT_TRUE(ShortCut::ToKeySequence(0).isEmpty());
    EXPECT_TRUE(ShortCut::ToKeySequence(ShortCut::Make(0xFF, ShortCut::scCtrl)).isEmpty());
    EXPECT_EQ(ShortCut::FromKeySequence(QKeySequence()), 0);
    // The result is 0 and not the code of a plain A, so a modifier that has no flag is not
    // silently dropped.
    EXPECT_EQ(ShortCut::FromKeySequence(QKeySequence(QStringLiteral("Meta+A"))), 0);
    EXPECT_EQ(ShortCut::FromKeySequence(QKeySequence(Qt::Key_VolumeUp)), 0);
    // The keypad's Enter is the one Return key.
    EXPECT_EQ(ShortCut::FromKeySequence(QKeySequence(Qt::KeypadModifier | Qt::Key_Enter)),
              ShortCut::Make(ShortCut::vkReturn));
}
