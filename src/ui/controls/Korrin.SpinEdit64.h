// SPDX-License-Identifier: GPL-3.0-or-later
// The whole-number spin edit over 64 bits, for the properties a 32-bit spin
// box cannot hold: the same vocabulary as TKorrinSpinEdit (Value, Min, Max,
// ReadOnly, OnChange). Typed text that is not a number in range is not
// taken; leaving the edit shows the value again. Owned by its parent widget;
// main thread.
#pragma once

#include "ui/binding/EventProperties.h"

#include <QAbstractSpinBox>

#include <limits>

class TKorrinSpinEdit64 : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(qint64 Value READ Value WRITE SetValue)
    Q_PROPERTY(qint64 Min READ Min WRITE SetMin)
    Q_PROPERTY(qint64 Max READ Max WRITE SetMax)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    explicit TKorrinSpinEdit64(QWidget *AParent = nullptr);

    qint64 Value() const { return FValue; }
    // Clamped into Min..Max; fires OnChange when the value changes.
    void SetValue(qint64 AValue);
    qint64 Min() const { return FMin; }
    void SetMin(qint64 AValue);
    qint64 Max() const { return FMax; }
    void SetMax(qint64 AValue);
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool AValue) { setReadOnly(AValue); }
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

    void stepBy(int ASteps) override;
    QValidator::State validate(QString &AInput, int &APos) const override;
    void fixup(QString &AInput) const override;
    QSize sizeHint() const override;

protected:
    StepEnabled stepEnabled() const override;

private:
    void TextEdited(const QString &AText);
    void ShowValue();

    qint64 FValue = 0;
    qint64 FMin = std::numeric_limits<qint64>::min();
    qint64 FMax = std::numeric_limits<qint64>::max();
    TKorrinNotifyEvent FOnChange;
};
