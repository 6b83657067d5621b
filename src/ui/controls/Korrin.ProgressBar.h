// SPDX-License-Identifier: GPL-3.0-or-later
// The progress bar of code-built forms: a real position between whole-number
// bounds, a marquee mode for work of unknown length, and an optional percent
// text. Owned by its parent widget; main thread.
#pragma once

#include <QProgressBar>

class TKorrinProgressBar : public QProgressBar {
    Q_OBJECT
    Q_PROPERTY(int Min READ Min WRITE SetMin)
    Q_PROPERTY(int Max READ Max WRITE SetMax)
    Q_PROPERTY(double Position READ Position WRITE SetPosition)
    Q_PROPERTY(bool Marquee READ Marquee WRITE SetMarquee)
    Q_PROPERTY(bool PercentText READ PercentText WRITE SetPercentText)
public:
    explicit TKorrinProgressBar(QWidget *AParent = nullptr);

    int Min() const { return FMin; }
    void SetMin(int AValue);
    int Max() const { return FMax; }
    void SetMax(int AValue);
    double Position() const { return FPosition; }
    void SetPosition(double AValue);
    bool Marquee() const { return FMarquee; }
    void SetMarquee(bool AValue);
    bool PercentText() const { return FPercentText; }
    void SetPercentText(bool AValue);

    // "%d%%" of (Position - Min) * 100 / (Max - Min), rounded half to even and
    // held between 0 and 100 as the bar is; empty without PercentText, in
    // marquee mode or when Max <= Min.
    QString text() const override;

private:
    void Changed();
    double Range() const;
    static double Clamped(double AValue, double AHigh);

    int FMin = 0;
    int FMax = 100;
    double FPosition = 0;
    bool FMarquee = false;
    bool FPercentText = false;
};
