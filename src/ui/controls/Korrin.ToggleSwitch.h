// SPDX-License-Identifier: GPL-3.0-or-later
// The on/off switch of code-built forms: a capsule track with a round thumb,
// sized from the font (height h, width h * 9 / 5), coloured from the palette
// of the active skin, with its caption on the right and no state text.
// Owned by its parent widget; main thread.
#pragma once

#include "ui/binding/EventProperties.h"

#include <QAbstractButton>
#include <QColor>
#include <QSize>

namespace ToggleSwitch {

// Per channel A * P / 100 + B * (100 - P) / 100, each term rounded half up, at most 255.
QColor Mix(const QColor &A, const QColor &B, int APercent);
// The switch size for a text height.
QSize SwitchSize(int ATextHeight);

struct TColors {
    QColor Track;
    QColor Thumb;
    QColor ThumbOutline;
};
// The colours from the skin's control and content text colours.
TColors Colors(bool AChecked, bool AEnabled, const QColor &AControl, const QColor &AContentText);
// The thumb square inside a track rectangle: inset d = round(height / 10), at
// least 1, at the left end (off), the right end (on) or centred (grey).
QRect ThumbRect(const QRect &ATrack, Qt::CheckState AState);

} // namespace ToggleSwitch

class TKorrinToggleSwitch : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(bool Checked READ Checked WRITE SetChecked)
    Q_PROPERTY(int NaturalWidth READ NaturalWidth)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    static constexpr int ContentOffset = 2;
    static constexpr int TextGap = 6;

    explicit TKorrinToggleSwitch(QWidget *AParent = nullptr);

    QString Caption() const { return text(); }
    void SetCaption(const QString &AValue);
    bool Checked() const { return isChecked(); }
    void SetChecked(bool AValue) { setChecked(AValue); }
    // Offsets and switch, plus the gap and the caption when there is one.
    int NaturalWidth() const;
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

    // Where the track is drawn.
    QRect TrackRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    TKorrinNotifyEvent FOnChange;
};
