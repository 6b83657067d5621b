// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.SpinEdit64.h"

#include "ui/controls/ControlEvents.h"

#include <QLineEdit>
#include <QStyleOptionSpinBox>

#include <algorithm>

namespace {

// The number typed, when the whole text is one.
bool ParseNumber(const QString &AText, qint64 &AValue)
{
    bool ok = false;
    // Fails for a number beyond 64 bits just as for text that is no number. Spaces around the
    // number are allowed.
    AValue = AText.trimmed().toLongLong(&ok, 10);
    return ok;
}

} // namespace

TKorrinSpinEdit64::TKorrinSpinEdit64(QWidget *AParent) : QAbstractSpinBox(AParent)
{
    ShowValue();
    // textEdited comes only from the user's editing, so the setText in ShowValue does not lead
    // back into TextEdited.
    connect(lineEdit(), &QLineEdit::textEdited, this, &TKorrinSpinEdit64::TextEdited);
    connect(this, &QAbstractSpinBox::editingFinished, this, &TKorrinSpinEdit64::ShowValue);
}

void TKorrinSpinEdit64::SetValue(qint64 AValue)
{
    // Clamping needs FMin <= FMax, which SetMin and SetMax keep true.
    const qint64 value = std::clamp(AValue, FMin, FMax);
    if (value == FValue) {
        return;
    }
    FValue = value;
    // Text that already reads as the value (the user typing it) stays as typed.
    qint64 shown = 0;
    if (!ParseNumber(lineEdit()->text(), shown) || shown != FValue) {
        ShowValue();
    }
    ControlEvents::Guarded(this, "OnChange", [this] { FOnChange(this); });
}

void TKorrinSpinEdit64::SetMin(qint64 AValue)
{
    FMin = AValue;
    // Raises the maximum with the minimum so the bounds never cross. Setting the value again then
    // clamps it, with OnChange only if it had to move.
    FMax = std::max(FMax, FMin);
    SetValue(FValue);
}

void TKorrinSpinEdit64::SetMax(qint64 AValue)
{
    FMax = AValue;
    FMin = std::min(FMin, FMax);
    SetValue(FValue);
}

void TKorrinSpinEdit64::stepBy(int ASteps)
{
    qint64 value = FValue;
    // Saturating: the ends of the range are reachable and never overshot.
    if (ASteps > 0) {
        // Tests against the maximum less the steps, before adding: with maximum 100, value 95 and
        // 10 steps, 95 > 90 gives 100.
        value = FValue > FMax - ASteps ? FMax : FValue + ASteps;
    } else if (ASteps < 0) {
        // The steps are negative here, so subtracting them raises the limit: with minimum 0, value
        // 3 and -10 steps, 3 < 10 gives 0.
        value = FValue < FMin - ASteps ? FMin : FValue + ASteps;
    }
    SetValue(value);
    // SetValue leaves the text alone when the value stays the same, so half-typed text is replaced
    // here.
    ShowValue();
    selectAll();
}

QValidator::State TKorrinSpinEdit64::validate(QString &AInput, int &) const
{
    const QString text = AInput.trimmed();
    // An empty text or a lone sign has to pass as unfinished, or the user could not clear the edit
    // or begin a negative number.
    if (text.isEmpty() || text == QLatin1String("-") || text == QLatin1String("+")) {
        return QValidator::Intermediate;
    }
    qint64 value = 0;
    if (!ParseNumber(text, value)) {
        return QValidator::Invalid;
    }
    // Out of range is unfinished rather than invalid, as more typing may bring it in: with minimum
    // 10, the 1 of 15 comes first.
    return value >= FMin && value <= FMax ? QValidator::Acceptable : QValidator::Intermediate;
}

void TKorrinSpinEdit64::fixup(QString &AInput) const
{
    AInput = QString::number(FValue);
}

QSize TKorrinSpinEdit64::sizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics(font());
    // The smallest 64-bit number is the longest, 20 characters with its sign, so the width does
    // not depend on the bounds.
    const int width = metrics.horizontalAdvance(QString::number(std::numeric_limits<qint64>::min())) + 2;
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QSize content(width, lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, content, this);
}

QAbstractSpinBox::StepEnabled TKorrinSpinEdit64::stepEnabled() const
{
    if (isReadOnly()) {
        return StepNone;
    }
    StepEnabled enabled = StepNone;
    if (FValue < FMax) {
        enabled |= StepUpEnabled;
    }
    if (FValue > FMin) {
        enabled |= StepDownEnabled;
    }
    return enabled;
}

void TKorrinSpinEdit64::TextEdited(const QString &AText)
{
    qint64 value = 0;
    // Out of range is ignored here, not clamped as in SetValue. With maximum 100, typing 150 into
    // an empty edit sets 1, then 15, and stays at 15.
    if (ParseNumber(AText, value) && value >= FMin && value <= FMax && value != FValue) {
        FValue = value;
        ControlEvents::Guarded(this, "OnChange", [this] { FOnChange(this); });
    }
}

void TKorrinSpinEdit64::ShowValue()
{
    lineEdit()->setText(QString::number(FValue));
}
