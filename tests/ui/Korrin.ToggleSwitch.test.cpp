// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.ToggleSwitch.h"

#include "support/QtPrinters.h"

#include "Screenshots.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

// Checks the toggle switch at two levels: the free functions that compute its size, colours and
// thumb position from plain numbers, and a real widget that is clicked and drawn. The drawing test
// takes its sample points from the same TrackRect and ThumbRect geometry that the other tests pin
// to numbers, so a wrong rectangle shows up there first.
TEST(TKorrinToggleSwitch, SizesFollowTheFontWithHalvesRoundedUp)
{
    // The width is 1.8 times the text height: 13 gives 23.4 and so 23, 16 gives 28.8 and so 29.
    // The height is the text height itself.
    const struct {
        int TextHeight;
        QSize Switch;
    } cases[] = {{10, {18, 10}}, {13, {23, 13}}, {16, {29, 16}}, {17, {31, 17}}};
    for (const auto &c : cases) {
        EXPECT_EQ(ToggleSwitch::SwitchSize(c.TextHeight), c.Switch) << c.TextHeight;
    }
    TKorrinToggleSwitch toggle;
    const QFontMetrics metrics(toggle.font());
    // Without a caption the width has no TextGap; the gap is added together with the caption's
    // advance below.
    const int bare = 2 * TKorrinToggleSwitch::ContentOffset + ToggleSwitch::SwitchSize(metrics.height()).width();
    EXPECT_EQ(toggle.NaturalWidth(), bare);
    toggle.SetCaption(QStringLiteral("Strict"));
    EXPECT_EQ(toggle.NaturalWidth(),
              bare + TKorrinToggleSwitch::TextGap + metrics.horizontalAdvance(QStringLiteral("Strict")));
}

TEST(TKorrinToggleSwitch, ColoursMixTheSkinsControlAndTextColours)
{
    const QColor control(50, 50, 50);
    const QColor text(240, 240, 240);
    // mix(A, B, 70) per channel with each term rounded half up.
    EXPECT_EQ(ToggleSwitch::Mix(control, text, 70), QColor(107, 107, 107));
    // Half of 255 is 127.5, which rounds up to 128 in both terms; their sum of 256 has to be
    // capped.
    EXPECT_EQ(ToggleSwitch::Mix(QColor(255, 255, 255), QColor(255, 255, 255), 50), QColor(255, 255, 255))
        << "never above 255";
    const ToggleSwitch::TColors on = ToggleSwitch::Colors(true, true, control, text);
    EXPECT_EQ(on.Track, QColor(53, 132, 228));
    EXPECT_EQ(on.Thumb, QColor(Qt::white));
    EXPECT_EQ(on.ThumbOutline, ToggleSwitch::Mix(Qt::white, on.Track, 80));
    const ToggleSwitch::TColors off = ToggleSwitch::Colors(false, true, control, text);
    EXPECT_EQ(off.Track, QColor(107, 107, 107));
    // A disabled switch keeps the colours of its state but mixes them with the control colour, 45
    // parts to 55.
    const ToggleSwitch::TColors disabled = ToggleSwitch::Colors(true, false, control, text);
    EXPECT_EQ(disabled.Track, ToggleSwitch::Mix(QColor(53, 132, 228), control, 45));
    EXPECT_EQ(disabled.Thumb, ToggleSwitch::Mix(Qt::white, control, 45));
}

TEST(TKorrinToggleSwitch, TheThumbSitsAtTheEndOfItsState)
{
    const QRect track(2, 3, 36, 20);
    // Inset d = 20 / 10 = 2, thumb 16 square.
    EXPECT_EQ(ToggleSwitch::ThumbRect(track, Qt::Unchecked), QRect(4, 5, 16, 16));
    // The right end is 2 + 36 - 2 - 16 = 20; the partial state below lies halfway between 4 and
    // 20.
    EXPECT_EQ(ToggleSwitch::ThumbRect(track, Qt::Checked), QRect(20, 5, 16, 16));
    EXPECT_EQ(ToggleSwitch::ThumbRect(track, Qt::PartiallyChecked), QRect(12, 5, 16, 16));
    EXPECT_EQ(ToggleSwitch::ThumbRect(QRect(0, 0, 9, 5), Qt::Unchecked), QRect(1, 1, 3, 3)) << "at least 1";
}

TEST(TKorrinToggleSwitch, DrawsTheTrackAndThumbOfItsState)
{
    TKorrinToggleSwitch toggle;
    toggle.SetCaption(QStringLiteral("Strict"));
    toggle.resize(toggle.sizeHint());
    int changes = 0;
    class TCounter : public QObject {
    public:
        explicit TCounter(int &AChanges) : FChanges(AChanges) {}
        void Changed(QObject *) { ++FChanges; }
        int &FChanges;
    } counter(changes);
    toggle.SetOnChange(TKorrinNotifyEvent(&counter, &TCounter::Changed));
    toggle.click();
    EXPECT_TRUE(toggle.Checked());
    EXPECT_EQ(changes, 1);
    const QImage on = Screenshots::Save(toggle, QStringLiteral("toggle_on"));
    const QRect track = toggle.TrackRect();
    const QRect thumb = ToggleSwitch::ThumbRect(track, Qt::Checked);
    // Half a track height in from the left, at mid-height, clears the rounded end and is far from
    // the thumb, which is at the right when checked.
    EXPECT_EQ(on.pixelColor(track.left() + track.height() / 2, track.center().y()), QColor(53, 132, 228))
        << "the track left of the thumb";
    EXPECT_EQ(on.pixelColor(thumb.center()), QColor(Qt::white));
    toggle.click();
    const QImage off = Screenshots::Save(toggle, QStringLiteral("toggle_off"));
    EXPECT_EQ(off.pixelColor(ToggleSwitch::ThumbRect(track, Qt::Unchecked).center()), QColor(Qt::white));
    // The thumb has left this spot, so the bare track shows here and must have lost the colour of
    // the checked state.
    EXPECT_NE(off.pixelColor(thumb.center()), QColor(53, 132, 228));
}
