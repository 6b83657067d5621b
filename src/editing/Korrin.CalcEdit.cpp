// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Korrin.CalcEdit.h"

#include "system/NumberFormat.h"
#include "ui/controls/ControlEvents.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <cmath>
#include <limits>

namespace {

// Digits a typed entry may hold: what a double keeps.
constexpr int MaxEntryDigits = 17;

// Works a pocket calculator and joins it to a number edit. TCalculator holds the state and changes
// it one key at a time; the popup turns clicks and keystrokes into TCalcKey values, passes them on
// and redraws its display. DropDown reads the edit's text as a double and starts the calculator on
// it; "=" or Enter sends the result back through CloseUp, SetValue and SetText, which reports the
// change. The popup is made at the first DropDown and used again later, so Start has to reset it
// each time.
bool IsDigitKey(TCalcKey AKey)
{
    return AKey >= TCalcKey::ck0 && AKey <= TCalcKey::ck9;
}

// The keys that wait for a second operand. FOperation holds one of these, or ckEquals when nothing
// is pending.
bool IsOperation(TCalcKey AKey)
{
    return AKey == TCalcKey::ckAdd || AKey == TCalcKey::ckSubtract || AKey == TCalcKey::ckMultiply ||
           AKey == TCalcKey::ckDivide;
}

// The text reads back as the same double, so a result kept as text in FEntry loses no precision.
// Large values come with an exponent, such as 1e+20.
QString ShortestText(double AValue)
{
    return QString::number(AValue, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// ---- TCalculator ---------------------------------------------------------------------

void TCalculator::SetValue(double AValue)
{
    // The accumulator and the pending operation go too, so nothing of an earlier sum reaches the
    // new one.
    FAccumulator = 0;
    FOperation = TCalcKey::ckEquals;
    FError = !std::isfinite(AValue);
    SetEntry(FError ? 0 : AValue);
    // The value counts as finished: with 12 shown, typing 5 gives 5, not 125.
    FNewEntry = true;
}

double TCalculator::Value() const
{
    return FError ? std::numeric_limits<double>::quiet_NaN() : Entry();
}

// Reads in the C locale because FEntry keeps "." as its point whatever the user's format is. An
// empty entry counts as 0.
double TCalculator::Entry() const
{
    if (FEntry.isEmpty() || FEntry == QLatin1String("-")) {
        return 0;
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(FEntry, &ok);
    return ok ? value : 0;
}

void TCalculator::SetEntry(double AValue)
{
    // A zero result shows as 0, whatever its sign.
    FEntry = AValue == 0 ? QString() : ShortestText(AValue);
}

// Applies the pending operation with the accumulator on the left and the entry on the right. The
// result goes into both, so a chain of operations can go on from it.
void TCalculator::Calculate()
{
    const double right = Entry();
    double result = FAccumulator;
    switch (FOperation) {
    case TCalcKey::ckAdd:
        result = FAccumulator + right;
        break;
    case TCalcKey::ckSubtract:
        result = FAccumulator - right;
        break;
    case TCalcKey::ckMultiply:
        result = FAccumulator * right;
        break;
    case TCalcKey::ckDivide:
        // NaN sends 5 / 0 and 0 / 0 down the same error path as a result that overflows to
        // infinity: the isfinite test below.
        result = right == 0 ? std::numeric_limits<double>::quiet_NaN() : FAccumulator / right;
        break;
    default:
        result = right;
        break;
    }
    FError = !std::isfinite(result);
    FAccumulator = FError ? 0 : result;
    SetEntry(FAccumulator);
}

void TCalculator::Press(TCalcKey AKey)
{
    // In error there is no number to work on, so the other keys do nothing until C or CE.
    if (FError && AKey != TCalcKey::ckClear && AKey != TCalcKey::ckClearEntry) {
        return;
    }
    if (IsDigitKey(AKey)) {
        if (FNewEntry) {
            FEntry.clear();
            FNewEntry = false;
        }
        int digits = 0;
        for (const QChar c : std::as_const(FEntry)) {
            digits += c.isDigit() ? 1 : 0;
        }
        // The sign and the point take no room in the count; an 18th digit is dropped.
        if (digits >= MaxEntryDigits) {
            return;
        }
        // Relies on ck0 to ck9 standing in order without gaps in TCalcKey.
        const QChar digit(u'0' + (int(AKey) - int(TCalcKey::ck0)));
        // A lone 0 is replaced, so 0 then 5 gives 5, while "0." is extended.
        if (FEntry == QLatin1String("0")) {
            FEntry = digit;
        } else {
            FEntry += digit;
        }
        return;
    }
    if (IsOperation(AKey)) {
        // A newly typed operand is worked in first, so chains run from left to right without
        // precedence: 2 + 3 * 4 = makes 5, then 20. With no new operand, as in 2 + *, the later
        // operation just replaces the earlier one.
        if (FOperation != TCalcKey::ckEquals && !FNewEntry) {
            Calculate();
        } else if (FOperation == TCalcKey::ckEquals) {
            FAccumulator = Entry();
        }
        FOperation = AKey;
        FNewEntry = true;
        return;
    }
    switch (AKey) {
    case TCalcKey::ckPoint:
        if (FNewEntry) {
            FEntry.clear();
            FNewEntry = false;
        }
        // A point typed first gets a zero before it, so the entry reads 0.5 and not .5.
        if (FEntry.isEmpty() || FEntry == QLatin1String("-")) {
            FEntry += QLatin1Char('0');
        }
        if (!FEntry.contains(u'.') && !FEntry.contains(u'e')) {
            FEntry += QLatin1Char('.');
        }
        break;
    case TCalcKey::ckEquals:
        // Pressed straight after an operation, "=" uses the number shown as both operands: 2 + =
        // gives 4. With nothing pending the entry stays as it is.
        if (FOperation != TCalcKey::ckEquals) {
            Calculate();
            FOperation = TCalcKey::ckEquals;
        }
        FNewEntry = true;
        break;
    case TCalcKey::ckPercent:
        // With an operation pending, the percentage is taken of the accumulator: 200 + 10 % shows
        // 20, and = then gives 220. With none pending, 10 % is 0.1.
        SetEntry(FOperation != TCalcKey::ckEquals ? FAccumulator * Entry() / 100 : Entry() / 100);
        FNewEntry = true;
        break;
    case TCalcKey::ckSign:
        // Works on the text and leaves FNewEntry alone, so a digit typed after changing a result's
        // sign still starts a new entry. Zero takes no sign.
        if (FEntry.startsWith(u'-')) {
            FEntry.remove(0, 1);
        } else if (!FEntry.isEmpty() && Entry() != 0) {
            FEntry.prepend(u'-');
        }
        break;
    case TCalcKey::ckSqrt:
        if (Entry() < 0) {
            // Only the flag is set here; the accumulator and the pending operation stay for use
            // after CE.
            FError = true;
        } else {
            SetEntry(std::sqrt(Entry()));
        }
        FNewEntry = true;
        break;
    case TCalcKey::ckReciprocal:
        if (Entry() == 0) {
            FError = true;
        } else {
            SetEntry(1 / Entry());
        }
        FNewEntry = true;
        break;
    case TCalcKey::ckBack:
        // Only an entry being typed can be shortened, not a result. When "-5" loses its digit, the
        // sign left over goes too.
        if (!FNewEntry) {
            FEntry.chop(1);
            if (FEntry == QLatin1String("-")) {
                FEntry.clear();
            }
        }
        break;
    case TCalcKey::ckClearEntry:
        // Keeps the accumulator and the operation, unlike C: after 10 + and a root that failed, CE
        // 3 = gives 13.
        FEntry.clear();
        FError = false;
        FNewEntry = true;
        break;
    case TCalcKey::ckClear:
        SetValue(0);
        break;
    default:
        break;
    }
}

QString TCalculator::Display(const QLocale &ALocale) const
{
    if (FError) {
        return QStringLiteral("Error");
    }
    if (FEntry.isEmpty()) {
        return QStringLiteral("0");
    }
    // Only the copy shown gets the locale's decimal point; FEntry must keep "." for Entry to read
    // it.
    QString shown = FEntry;
    shown.replace(u'.', ALocale.decimalPoint());
    return shown;
}

// ---- CalcEdits ------------------------------------------------------------------------

namespace CalcEdits {

QString FormatNumber(double AValue, const QLocale &ALocale)
{
    // No number is shown as empty text.
    if (!std::isfinite(AValue)) {
        return QString();
    }
    QLocale locale = ALocale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Negative zero equals 0, so it is swapped for plain 0.0 and shows no minus sign.
    return locale.toString(AValue == 0 ? 0.0 : AValue, 'g', QLocale::FloatingPointShortest);
}

// Writes AValue only on success, so the caller's value survives a failed read. Text that reads as
// infinity or NaN is refused as well.
bool ParseNumber(const QString &AText, const QLocale &ALocale, double &AValue)
{
    double value = 0;
    const bool read = NumberFormat::TryStrToFloat(AText, value) ||
                      NumberFormat::TryStrToFloat(AText, value, TFormatSettings::FromLocale(ALocale));
    if (!read || !std::isfinite(value)) {
        return false;
    }
    AValue = value;
    return true;
}

} // namespace CalcEdits

// ---- TCalculatorPopup -------------------------------------------------------------------

TCalculatorPopup::TCalculatorPopup(TKorrinCalcEdit *AEdit) : QFrame(AEdit, Qt::Popup), FEdit(AEdit)
{
    setObjectName(QStringLiteral("CalculatorPopup"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(3);
    FDisplay = new QLabel(this);
    FDisplay->setObjectName(QStringLiteral("Display"));
    FDisplay->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FDisplay->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    FDisplay->setAutoFillBackground(true);
    FDisplay->setBackgroundRole(QPalette::Base);
    FDisplay->setForegroundRole(QPalette::Text);
    FDisplay->setMinimumHeight(fontMetrics().height() + 8);
    grid->addWidget(FDisplay, 0, 0, 1, 5);
    const QString point = QLocale().decimalPoint();
    const struct {
        const char *Caption;
        TCalcKey Key;
        int Row;
        int Column;
    } buttons[] = {
        {"\u2190", TCalcKey::ckBack, 1, 0}, {"CE", TCalcKey::ckClearEntry, 1, 1}, {"C", TCalcKey::ckClear, 1, 2},
        {"7", TCalcKey::ck7, 2, 0},         {"8", TCalcKey::ck8, 2, 1},           {"9", TCalcKey::ck9, 2, 2},
        {"/", TCalcKey::ckDivide, 2, 3},    {"\u221A", TCalcKey::ckSqrt, 2, 4},   {"4", TCalcKey::ck4, 3, 0},
        {"5", TCalcKey::ck5, 3, 1},         {"6", TCalcKey::ck6, 3, 2},           {"*", TCalcKey::ckMultiply, 3, 3},
        {"%", TCalcKey::ckPercent, 3, 4},   {"1", TCalcKey::ck1, 4, 0},           {"2", TCalcKey::ck2, 4, 1},
        {"3", TCalcKey::ck3, 4, 2},         {"-", TCalcKey::ckSubtract, 4, 3},    {"1/x", TCalcKey::ckReciprocal, 4, 4},
        {"0", TCalcKey::ck0, 5, 0},         {"\u00B1", TCalcKey::ckSign, 5, 1},   {nullptr, TCalcKey::ckPoint, 5, 2},
        {"+", TCalcKey::ckAdd, 5, 3},       {"=", TCalcKey::ckEquals, 5, 4},
    };
    const int side = fontMetrics().height() * 2;
    for (const auto &row : buttons) {
        auto *button = new QPushButton(row.Caption != nullptr ? QString::fromUtf8(row.Caption) : point, this);
        // The name carries the key's number in TCalcKey, so reordering the enum renames the
        // buttons.
        button->setObjectName(QStringLiteral("Key%1").arg(int(row.Key)));
        // Clicking a button leaves the keyboard focus on the popup, so typing goes on reaching
        // keyPressEvent.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(side, side * 3 / 4);
        const TCalcKey key = row.Key;
        connect(button, &QPushButton::clicked, this,
                [this, key] { ControlEvents::Guarded(this, "OnClick", [this, key] { Press(key); }); });
        grid->addWidget(button, row.Row, row.Column);
    }
    Refresh();
}

// "=" closes the popup even in error; CloseUp then leaves the edit's text as it was.
void TCalculatorPopup::Press(TCalcKey AKey)
{
    FCalculator.Press(AKey);
    Refresh();
    if (AKey == TCalcKey::ckEquals) {
        FEdit->CloseUp(true);
    }
}

void TCalculatorPopup::Start(double AValue)
{
    FCalculator.SetValue(AValue);
    Refresh();
}

QString TCalculatorPopup::DisplayText() const
{
    return FDisplay->text();
}

void TCalculatorPopup::Refresh()
{
    FDisplay->setText(FCalculator.Display(QLocale()));
}

void TCalculatorPopup::keyPressEvent(QKeyEvent *AEvent)
{
    const QString text = AEvent->text();
    // Keys that give no single character leave this null and are told apart by their key code
    // below.
    const QChar typed = text.size() == 1 ? text.front() : QChar();
    TCalcKey key = TCalcKey::ckClearEntry;
    bool known = true;
    if (typed >= u'0' && typed <= u'9') {
        // Counts on from ck0, so '7' becomes ck0 + 7, which is ck7.
        key = TCalcKey(int(TCalcKey::ck0) + (typed.unicode() - u'0'));
    } else if (typed == u'.' || typed == u',' || (!typed.isNull() && QString(typed) == QLocale().decimalPoint())) {
        // Both "." and "," work as the point in any locale, besides the locale's own.
        key = TCalcKey::ckPoint;
    } else if (typed == u'+') {
        key = TCalcKey::ckAdd;
    } else if (typed == u'-') {
        key = TCalcKey::ckSubtract;
    } else if (typed == u'*') {
        key = TCalcKey::ckMultiply;
    } else if (typed == u'/') {
        key = TCalcKey::ckDivide;
    } else if (typed == u'%') {
        key = TCalcKey::ckPercent;
    } else if (typed == u'=' || AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) {
        key = TCalcKey::ckEquals;
    } else if (AEvent->key() == Qt::Key_Backspace) {
        key = TCalcKey::ckBack;
    } else if (AEvent->key() == Qt::Key_Delete) {
        key = TCalcKey::ckClearEntry;
    } else if (AEvent->key() == Qt::Key_Escape) {
        // Escape drops the calculator's result and leaves the edit unchanged.
        FEdit->CloseUp(false);
        return;
    } else {
        known = false;
    }
    if (known) {
        ControlEvents::Guarded(this, "OnKeyPress", [this, key] { Press(key); });
        return;
    }
    QFrame::keyPressEvent(AEvent);
}

// Returns the focus to the line edit however the popup was closed, by a key or by a click outside
// it.
void TCalculatorPopup::hideEvent(QHideEvent *AEvent)
{
    QFrame::hideEvent(AEvent);
    if (FEdit->LineEdit() != nullptr) {
        FEdit->LineEdit()->setFocus();
    }
}

// ---- TKorrinCalcEdit ------------------------------------------------------------------------

TKorrinCalcEdit::TKorrinCalcEdit(QWidget *AParent) : QWidget(AParent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FLine = new QLineEdit(this);
    FLine->setObjectName(QStringLiteral("Edit"));
    FLine->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(FLine, 1);
    FButton = new QToolButton(this);
    FButton->setObjectName(QStringLiteral("DropDownButton"));
    FButton->setArrowType(Qt::DownArrow);
    FButton->setFocusPolicy(Qt::NoFocus);
    FButton->setToolTip(QStringLiteral("Calculator"));
    layout->addWidget(FButton);
    setFocusProxy(FLine);
    // Qt sends textEdited for the user's typing only, not for setText, so SetText calls TextEdited
    // itself and each change is reported once.
    connect(FLine, &QLineEdit::textEdited, this, [this] { TextEdited(); });
    connect(FButton, &QToolButton::clicked, this,
            [this] { ControlEvents::Guarded(this, "OnDropDown", [this] { DropDown(); }); });
    FLine->installEventFilter(this);
    SetValue(0);
}

TKorrinCalcEdit::~TKorrinCalcEdit() = default;

double TKorrinCalcEdit::Value() const
{
    double value = 0;
    return CalcEdits::ParseNumber(FLine->text(), QLocale(), value) ? value : std::numeric_limits<double>::quiet_NaN();
}

void TKorrinCalcEdit::SetValue(double AValue)
{
    SetText(CalcEdits::FormatNumber(AValue, QLocale()));
}

QString TKorrinCalcEdit::Text() const
{
    return FLine->text();
}

// Setting the text already there reports no change.
void TKorrinCalcEdit::SetText(const QString &AValue)
{
    if (FLine->text() == AValue) {
        return;
    }
    FLine->setText(AValue);
    TextEdited();
}

void TKorrinCalcEdit::SetReadOnly(bool AValue)
{
    FReadOnly = AValue;
    FLine->setReadOnly(AValue);
    FButton->setEnabled(!AValue);
    // An open calculator is closed without its result, which could otherwise still change a
    // read-only edit.
    if (AValue) {
        CloseUp(false);
    }
}

bool TKorrinCalcEdit::DroppedDown() const
{
    return FPopup && FPopup->isVisible();
}

void TKorrinCalcEdit::DropDown()
{
    if (FReadOnly || DroppedDown()) {
        return;
    }
    if (!FPopup) {
        FPopup = new TCalculatorPopup(this);
    }
    const double value = Value();
    // Text that reads as no number starts the calculator at 0; NaN would start it in error.
    FPopup->Start(std::isfinite(value) ? value : 0);
    // The size must be settled first, since the placing below uses the popup's width and height.
    FPopup->adjustSize();
    // Lines up the right edges: for an edit 120 wide and a popup 200 wide, x is -80 within the
    // edit.
    QPoint at = mapToGlobal(QPoint(width() - FPopup->width(), height()));
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one on a screen
        // narrower than the popup, which std::clamp does not allow.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - FPopup->width())));
        // Goes above the edit when there is no room below: with the screen's bottom at 1079, an
        // edit from 1000 to 1024 and a popup 220 high, 1244 is too low, so y becomes 780.
        if (at.y() + FPopup->height() > area.bottom()) {
            at.setY(mapToGlobal(QPoint(0, 0)).y() - FPopup->height());
        }
    }
    FPopup->move(at);
    FPopup->show();
    FPopup->setFocus();
}

void TKorrinCalcEdit::CloseUp(bool AAccept)
{
    if (!DroppedDown()) {
        return;
    }
    // The value is set before the popup hides, so OnChange runs while DroppedDown is still true.
    if (AAccept && !FPopup->Calculator().Error()) {
        SetValue(FPopup->Calculator().Value());
    }
    FPopup->hide();
}

// Watches the line edit, which holds the focus for the whole control. F4 and Alt+Down are used up
// here even when DropDown declines to open.
bool TKorrinCalcEdit::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FLine && AEvent->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(AEvent);
        if (key->key() == Qt::Key_F4 || (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier))) {
            ControlEvents::Guarded(this, "OnDropDown", [this] { DropDown(); });
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TKorrinCalcEdit::TextEdited()
{
    ControlEvents::Guarded(this, "OnChange", [this] { FOnChange(this); });
}
