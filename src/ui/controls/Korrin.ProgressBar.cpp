// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.ProgressBar.h"

#include <algorithm>
#include <cmath>

namespace {

// The bar itself runs on a fixed scale, so the real position shows in steps finer than one unit.
constexpr int Scale = 10000;

} // namespace

TKorrinProgressBar::TKorrinProgressBar(QWidget *AParent) : QProgressBar(AParent)
{
    Changed();
}

void TKorrinProgressBar::SetMin(int AValue)
{
    FMin = AValue;
    Changed();
}

void TKorrinProgressBar::SetMax(int AValue)
{
    FMax = AValue;
    Changed();
}

void TKorrinProgressBar::SetPosition(double AValue)
{
    FPosition = AValue;
    Changed();
}

void TKorrinProgressBar::SetMarquee(bool AValue)
{
    FMarquee = AValue;
    Changed();
}

void TKorrinProgressBar::SetPercentText(bool AValue)
{
    FPercentText = AValue;
    Changed();
}

QString TKorrinProgressBar::text() const
{
    if (!FPercentText || FMarquee || FMax <= FMin) {
        return QString();
    }
    // nearbyint rounds a half to the even neighbour in the default rounding mode.
    const double percent = std::nearbyint(Clamped((FPosition - FMin) * 100.0 / Range(), 100.0));
    return QString::asprintf("%d%%", static_cast<int>(percent));
}

double TKorrinProgressBar::Range() const
{
    // In integers the full range, INT_MIN to INT_MAX, would overflow.
    return double(FMax) - double(FMin);
}

double TKorrinProgressBar::Clamped(double AValue, double AHigh)
{
    // The bar shows no more than full and no less than empty; a position that
    // is no number shows as empty.
    return AValue >= 0.0 ? std::min(AValue, AHigh) : 0.0;
}

void TKorrinProgressBar::Changed()
{
    setTextVisible(FPercentText);
    if (FMarquee) {
        setRange(0, 0);
    } else {
        setRange(0, Scale);
        const double part = FMax > FMin ? (FPosition - FMin) / Range() : 0.0;
        setValue(static_cast<int>(Clamped(part, 1.0) * Scale));
    }
    update();
}
