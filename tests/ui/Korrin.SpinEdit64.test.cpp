// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.SpinEdit64.h"

#include "support/QtPrinters.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Exercises a spin box over signed 64-bit values through its setters, stepping, typing and
// validation. The counter object receives the change event, which lets the test tell a real change
// from a repeated value. A single spin box is carried through, so each step starts from the range
// and value left by the one before.
class TChangeCounter : public QObject {
public:
    void Changed(QObject *) { ++Count; }
    int Count = 0;
};

} // namespace

TEST(TKorrinSpinEdit64, HoldsSixtyFourBitValuesWithinItsRange)
{
    TChangeCounter changes;
    TKorrinSpinEdit64 spin;
    spin.SetOnChange(TKorrinNotifyEvent(&changes, &TChangeCounter::Changed));
    EXPECT_EQ(spin.Min(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(spin.Max(), std::numeric_limits<qint64>::max());
    // This value needs more than 32 bits, so any passage through an int would change it.
    spin.SetValue(9000000000LL);
    EXPECT_EQ(spin.text(), QStringLiteral("9000000000"));
    EXPECT_EQ(changes.Count, 1);
    spin.SetValue(9000000000LL);
    EXPECT_EQ(changes.Count, 1) << "the same value fires nothing";

    // With the maximum one below the type's limit, a value can lie above the range and still fit
    // in qint64.
    spin.SetMax(std::numeric_limits<qint64>::max() - 1);
    spin.SetValue(std::numeric_limits<qint64>::max());
    EXPECT_EQ(spin.Value(), std::numeric_limits<qint64>::max() - 1) << "clamped into the range";
    // Adding 5 here would overflow qint64, so the limit has to hold without computing the plain
    // sum.
    spin.stepBy(5);
    EXPECT_EQ(spin.Value(), std::numeric_limits<qint64>::max() - 1) << "steps stop at the end, never wrap";
    spin.SetMin(-10);
    spin.SetValue(-9);
    // -9 minus 3 is -12, which is past the minimum and lands on -10.
    spin.stepBy(-3);
    EXPECT_EQ(spin.Value(), -10);

    // Typed text is taken while it is a number in range.
    auto *edit = spin.findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    // With the old text selected, the typed digits replace it instead of being added to "-10".
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("123"));
    EXPECT_EQ(spin.Value(), 123);
    QString text = QStringLiteral("12a");
    int position = 0;
    EXPECT_EQ(spin.validate(text, position), QValidator::Invalid);
    text = QStringLiteral("-");
    EXPECT_EQ(spin.validate(text, position), QValidator::Intermediate);
    text = QStringLiteral("-11");
    EXPECT_EQ(spin.validate(text, position), QValidator::Intermediate) << "below the minimum";
}
