// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.ToggleSwitch.h"

#include "ui/controls/ControlEvents.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include <QPainter>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

namespace {

// Draws a two-state button as a capsule track with a round thumb, all of it derived from the font
// height and the palette. The free functions compute colours and geometry without touching a
// widget; the control feeds them its state and paints the result. TrackRect and NaturalWidth share
// the same switch size and offsets, so the size hint leaves room for what paintEvent draws.
const QColor SwitchedOnColor(53, 132, 228);

} // namespace

QColor ToggleSwitch::Mix(const QColor &A, const QColor &B, int APercent)
{
    const auto channel = [APercent](int AFirst, int ASecond) {
        // The cap is needed because both terms can round up: 255 mixed with 255 at 70 percent
        // gives 179 + 77 = 256.
        return std::min(255, UxGuide::MulDiv(AFirst, APercent, 100) + UxGuide::MulDiv(ASecond, 100 - APercent, 100));
    };
    return QColor(channel(A.red(), B.red()), channel(A.green(), B.green()), channel(A.blue(), B.blue()));
}

QSize ToggleSwitch::SwitchSize(int ATextHeight)
{
    // A text height of 16 gives 28.8, rounded to a track 29 wide and 16 high.
    return QSize(UxGuide::MulDiv(ATextHeight, 9, 5), ATextHeight);
}

ToggleSwitch::TColors ToggleSwitch::Colors(bool AChecked, bool AEnabled, const QColor &AControl,
                                           const QColor &AContentText)
{
    TColors colors;
    colors.Track = AChecked ? SwitchedOnColor : Mix(AControl, AContentText, 70);
    colors.Thumb = Qt::white;
    if (!AEnabled) {
        // Disabled colours move towards the control's background: a track channel of 53 on a
        // background of 240 becomes 24 + 132 = 156. The outline is mixed afterwards, so it fades
        // with them.
        colors.Track = Mix(colors.Track, AControl, 45);
        colors.Thumb = Mix(Qt::white, AControl, 45);
    }
    colors.ThumbOutline = Mix(colors.Thumb, colors.Track, 80);
    return colors;
}

QRect ToggleSwitch::ThumbRect(const QRect &ATrack, Qt::CheckState AState)
{
    // For a track 29 by 16 starting at 2, d is 2 and the thumb 12 wide; its left edge is 4 when
    // off, 17 when on and 10 when grey. In the default rounding mode nearbyint takes halves to the
    // even number, so a height of 25 gives 2.
    const int d = std::max(1, static_cast<int>(std::nearbyint(ATrack.height() / 10.0)));
    const int size = ATrack.height() - 2 * d;
    int left = ATrack.left() + d;
    if (AState == Qt::Checked) {
        left = ATrack.left() + ATrack.width() - d - size;
    } else if (AState == Qt::PartiallyChecked) {
        left = ATrack.left() + (ATrack.width() - size) / 2;
    }
    return QRect(left, ATrack.top() + d, size, size);
}

TKorrinToggleSwitch::TKorrinToggleSwitch(QWidget *AParent) : QAbstractButton(AParent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    // The toggled signal comes from clicks and from SetChecked alike, but not when the state stays
    // the same.
    connect(this, &QAbstractButton::toggled, this,
            [this] { ControlEvents::Guarded(this, "OnChange", [this] { FOnChange(this); }); });
}

void TKorrinToggleSwitch::SetCaption(const QString &AValue)
{
    setText(AValue);
    updateGeometry();
}

int TKorrinToggleSwitch::NaturalWidth() const
{
    const QFontMetrics metrics(font());
    // With a text height of 16 and a caption 40 wide: 4 + 29 + 6 + 40 = 79.
    int width = 2 * ContentOffset + ToggleSwitch::SwitchSize(metrics.height()).width();
    if (!text().isEmpty()) {
        width += TextGap + metrics.horizontalAdvance(text());
    }
    return width;
}

QRect TKorrinToggleSwitch::TrackRect() const
{
    // A control lower than its font gets a smaller switch instead of a clipped one.
    const QSize size = ToggleSwitch::SwitchSize(std::min(fontMetrics().height(), height()));
    return QRect(QPoint(ContentOffset, (height() - size.height()) / 2), size);
}

QSize TKorrinToggleSwitch::sizeHint() const
{
    return QSize(NaturalWidth(), fontMetrics().height() + 2 * ContentOffset);
}

void TKorrinToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect track = TrackRect();
    if (!text().isEmpty()) {
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        // QRect::right() is the last column inside the track, hence the + 1 before the gap. The
        // rectangle runs past the control's edge, where painting is clipped.
        painter.drawText(QRect(track.right() + 1 + TextGap, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text());
    }
    const ToggleSwitch::TColors colors = ToggleSwitch::Colors(
        isChecked(), isEnabled(), palette().color(QPalette::Button), palette().color(QPalette::Text));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.Track);
    const qreal radius = track.height() / 2.0;
    painter.drawRoundedRect(QRectF(track), radius, radius);
    const QRect thumb = ToggleSwitch::ThumbRect(track, isChecked() ? Qt::Checked : Qt::Unchecked);
    painter.setPen(QPen(colors.ThumbOutline, 1));
    painter.setBrush(colors.Thumb);
    // Half a pixel inwards on each side keeps the one-pixel outline inside the thumb square.
    painter.drawEllipse(QRectF(thumb).adjusted(0.5, 0.5, -0.5, -0.5));
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
