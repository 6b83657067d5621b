// SPDX-License-Identifier: GPL-3.0-or-later
// A number edit with a drop-down calculator, as the numeric editor shows it:
// the edit holds a double in the user's number format, the calculator works
// on it in double precision (the four operations, percent, sign, square root,
// reciprocal) and Enter or "=" puts its result back into the edit. TCalculator
// is the calculator's logic without widgets. Owned by its form; main thread.
#pragma once

#include "ui/binding/EventProperties.h"

#include <QFrame>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;
class QLabel;
class QToolButton;

// The keys of the calculator, as its buttons and the keyboard name them.
enum class TCalcKey {
    ck0,
    ck1,
    ck2,
    ck3,
    ck4,
    ck5,
    ck6,
    ck7,
    ck8,
    ck9,
    ckPoint,
    ckAdd,
    ckSubtract,
    ckMultiply,
    ckDivide,
    ckEquals,
    ckPercent,
    ckSign,
    ckSqrt,
    ckReciprocal,
    ckBack,
    ckClearEntry,
    ckClear
};

// A pocket calculator's logic: an entry being typed, an accumulator and a
// pending operation. An impossible operation (division by zero, the root of
// a negative number) leaves it in error until cleared.
class TCalculator {
public:
    // Starts over with AValue as the entry.
    void SetValue(double AValue);
    // The entry, or the last result; NaN in error.
    double Value() const;
    bool Error() const { return FError; }
    void Press(TCalcKey AKey);
    // The display in ALocale's number format ("Error" in error).
    QString Display(const QLocale &ALocale) const;

private:
    double Entry() const;
    void SetEntry(double AValue);
    void Calculate();

    // The entry as typed, with "." and no grouping; empty shows "0".
    QString FEntry;
    double FAccumulator = 0;
    TCalcKey FOperation = TCalcKey::ckEquals;
    bool FNewEntry = true;
    bool FError = false;
};

namespace CalcEdits {

// A double in ALocale's format without grouping, in the shortest form that reads back the same.
QString FormatNumber(double AValue, const QLocale &ALocale);
// A typed number: "." first, then ALocale's separator; false for anything else.
bool ParseNumber(const QString &AText, const QLocale &ALocale, double &AValue);

} // namespace CalcEdits

class TKorrinCalcEdit;

// The calculator that drops down under a TKorrinCalcEdit: its display and
// button grid. A popup window owned by the edit.
class TCalculatorPopup : public QFrame {
    Q_OBJECT
public:
    explicit TCalculatorPopup(TKorrinCalcEdit *AEdit);

    TCalculator &Calculator() { return FCalculator; }
    // Starts the calculator on AValue.
    void Start(double AValue);
    // Presses a key as a click of its button would.
    void Press(TCalcKey AKey);
    QString DisplayText() const;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void hideEvent(QHideEvent *AEvent) override;

private:
    void Refresh();

    TKorrinCalcEdit *FEdit;
    TCalculator FCalculator;
    QLabel *FDisplay = nullptr;
};

class TKorrinCalcEdit : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double Value READ Value WRITE SetValue)
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    explicit TKorrinCalcEdit(QWidget *AParent = nullptr);
    ~TKorrinCalcEdit() override;

    // The number the edit's text reads as; NaN when it reads as none.
    double Value() const;
    void SetValue(double AValue);
    QString Text() const;
    void SetText(const QString &AValue);
    bool ReadOnly() const { return FReadOnly; }
    // Read-only: no typing and no calculator.
    void SetReadOnly(bool AValue);
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

    bool DroppedDown() const;
    // Opens the calculator on the edit's value (not when read-only).
    void DropDown();
    // Closes it; with AAccept its result becomes the edit's value.
    void CloseUp(bool AAccept);
    TCalculatorPopup *Popup() const { return FPopup; }
    QLineEdit *LineEdit() const { return FLine; }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void TextEdited();

    QLineEdit *FLine = nullptr;
    QToolButton *FButton = nullptr;
    QPointer<TCalculatorPopup> FPopup;
    bool FReadOnly = false;
    TKorrinNotifyEvent FOnChange;
};
