// SPDX-License-Identifier: GPL-3.0-or-later
// The whole-number spin edit of code-built forms: range, read-only flag,
// border and content colour in the edit family's vocabulary. Owned by its
// parent widget; main thread.
#pragma once

#include "system/PropertyTypes.h"
#include "ui/binding/EventProperties.h"
#include "ui/controls/ControlTypes.h"

#include <QSpinBox>

// Puts the forms' property names on a QSpinBox. Value, bounds, read-only flag and frame live in
// the base class and are passed straight through, so they cannot drift apart from it. Only the
// colour and the change handler are kept here.
class TKorrinSpinEdit : public QSpinBox {
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE SetValue)
    Q_PROPERTY(int Min READ Min WRITE SetMin)
    Q_PROPERTY(int Max READ Max WRITE SetMax)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(ControlTypes::TBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)
    Q_PROPERTY(TColor Color READ Color WRITE SetColor)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    explicit TKorrinSpinEdit(QWidget *AParent = nullptr);

    int Value() const { return value(); }
    // The base class holds the value within the bounds: with 0 to 100, setting 150 gives 100.
    // Setting the value it already has raises no OnChange.
    void SetValue(int AValue) { setValue(AValue); }
    int Min() const { return minimum(); }
    // A minimum above the maximum raises the maximum to match, and the value moves into the new
    // range.
    void SetMin(int AValue) { setMinimum(AValue); }
    int Max() const { return maximum(); }
    void SetMax(int AValue) { setMaximum(AValue); }
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool AValue) { setReadOnly(AValue); }
    TBorderStyle BorderStyle() const { return hasFrame() ? TBorderStyle::bsSingle : TBorderStyle::bsNone; }
    // Any style but bsNone turns the frame on and reads back as bsSingle.
    void SetBorderStyle(TBorderStyle AValue) { setFrame(AValue != TBorderStyle::bsNone); }
    TColor Color() const { return FColor; }
    void SetColor(TColor AValue);
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

private:
    TColor FColor;
    TKorrinNotifyEvent FOnChange;
};
