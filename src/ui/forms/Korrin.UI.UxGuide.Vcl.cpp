// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include "system/Korrin.System.Exceptions.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace {

// Turns dialog units into pixels using two base units measured from the main form's font. Metric
// getters go through Horz or Vert, which ask for the base units and so trigger the first
// measurement once a main form is set. Later measurements come from CheckModified, called directly
// or by the event filter on a font change, and observers hear only of changed units. One
// program-wide instance sits behind a service factory that hands out non-owning references.
// Control margins are separate: they live as dynamic properties on the widgets themselves.
const char *const MarginsProperty = "KorrinMargins";
const char *const AlignWithMarginsProperty = "KorrinAlignWithMargins";

// A function-local static is built on first use, so it does not depend on initialization order
// between source files.
std::unique_ptr<TUxGuide> &Instance()
{
    static std::unique_ptr<TUxGuide> instance;
    return instance;
}

class TUxGuideServiceFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override
    {
        // The instance is looked up on every call, so a replaced or freed guide is noticed. The
        // reference does not keep it alive.
        return Instance() ? NonOwningServiceRef(static_cast<IUxGuide *>(Instance().get())) : TInterfaceRef();
    }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TUxGuide, IUxGuide>(QStringLiteral("TUxGuide"));
    }
};

// QFontMetrics and the application font need a QGuiApplication; the cast also gives null for a
// plain QCoreApplication or none at all.
bool HasGuiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace

namespace UxGuide {

int MulDiv(int ANumber, int ANumerator, int ADenominator)
{
    if (ADenominator == 0) {
        return -1;
    }
    // The product is widened to 64 bits before multiplying, so two large ints do not overflow
    // here.
    const qint64 product = qint64(ANumber) * ANumerator;
    const bool negative = (product < 0) != (ADenominator < 0);
    // Adding half the divisor before dividing rounds the magnitude; doubling both sides keeps that
    // half exact for odd divisors. 50 x 7 / 4 gives (700 + 4) / 8 = 88, and -50 gives -88 because
    // the sign is put back afterwards.
    const qint64 magnitude =
        (2 * std::abs(product) + std::abs(qint64(ADenominator))) / (2 * std::abs(qint64(ADenominator)));
    return int(negative ? -magnitude : magnitude);
}

int HorzBaseUnitsOf(int ALettersWidth)
{
    // (width / 26 + 1) / 2 is (width + 26) / 52.
    const qint64 numerator = qint64(ALettersWidth) + 26;
    qint64 quotient = numerator / 52;
    const qint64 twice = 2 * (numerator % 52);
    // Twice the remainder equal to 52 is an exact half, which goes to the even quotient: width 312
    // gives 6.5 and stays 6, width 364 gives 7.5 and becomes 8.
    if (twice > 52 || (twice == 52 && (quotient & 1) != 0)) {
        ++quotient;
    }
    return int(quotient);
}

QSize ToggleSwitchSize(int ATextHeight)
{
    return QSize(MulDiv(ATextHeight, 9, 5), ATextHeight);
}

std::optional<QSize> MeasureFont(const QFont &AFont)
{
    if (!HasGuiApplication()) {
        return std::nullopt;
    }
    const QFontMetrics metrics(AFont);
    const QSize size(metrics.horizontalAdvance(QLatin1String(AverageLetters)), metrics.height());
    if (size.width() <= 0 || size.height() <= 0) {
        return std::nullopt;
    }
    return size;
}

} // namespace UxGuide

TUxGuide::TUxGuide(UxGuide::TFontMeasure AMeasure, QObject *AParent) : QObject(AParent), FMeasure(std::move(AMeasure))
{
    CheckModified();
}

TUxGuide::~TUxGuide()
{
    if (FMainForm) {
        FMainForm->removeEventFilter(this);
    }
}

int TUxGuide::Horz(int ADialogUnits)
{
    // A horizontal base unit is 4 dialog units wide: with base 6, 7 units are 10.5, so 11 pixels.
    return UxGuide::MulDiv(ADialogUnits, GetHorzBaseUnits(), 4);
}

int TUxGuide::Vert(int ADialogUnits)
{
    // A vertical base unit is 8 dialog units high, so Vert(8) is exactly the measured text height.
    return UxGuide::MulDiv(ADialogUnits, GetVertBaseUnits(), 8);
}

int TUxGuide::GetCommandButtonWidth()
{
    // The floor of 75 pixels holds for small fonts: base 5 gives 63 and is raised to 75, base 7
    // gives 88.
    return std::max(Horz(50), 75);
}

int TUxGuide::GetCommandButtonHeight()
{
    return std::max(Vert(12), 24);
}

int TUxGuide::GetCheckBoxHeight()
{
    return Vert(10);
}

int TUxGuide::GetToggleSwitchHeight()
{
    // Measures the main font on each call with UxGuide::MeasureFont, not with FMeasure, so a
    // replaced measure does not affect the toggle switch.
    return UxGuide::ToggleSwitchSize(UxGuide::MeasureFont(GetMainFont()).value_or(QSize()).height()).height();
}

int TUxGuide::GetToggleSwitchWidth()
{
    return UxGuide::ToggleSwitchSize(UxGuide::MeasureFont(GetMainFont()).value_or(QSize()).height()).width();
}

int TUxGuide::GetComboBoxHeight()
{
    // The 8 is in pixels and does not scale with the font: text height 13 gives 21.
    return GetTextLabelHeight() + 8;
}

int TUxGuide::GetOptionButtonHeight()
{
    return Vert(10);
}

int TUxGuide::GetTextBoxHeight()
{
    return GetTextLabelHeight() + 8;
}

int TUxGuide::GetTextLabelHeight()
{
    return Vert(8);
}

int TUxGuide::GetScreenTextHeight()
{
    return Vert(8);
}

int TUxGuide::GetProgressBarHeight()
{
    return Vert(8);
}

int TUxGuide::GetRadioButtonHeight()
{
    return Vert(10);
}

int TUxGuide::GetSliderHeight()
{
    return Vert(15);
}

int TUxGuide::GetSpacingDialogBoxMarginVert()
{
    return Vert(7);
}

int TUxGuide::GetSpacingDialogBoxMarginHorz()
{
    return Horz(7);
}

int TUxGuide::GetSpacingTextParagraphVert()
{
    return Vert(7);
}

int TUxGuide::GetSpacingTextLabelVert()
{
    return Vert(3);
}

int TUxGuide::GetSpacingTextLabelHorz()
{
    return Horz(3);
}

int TUxGuide::GetSpacingRelatedControlsHorz()
{
    return Horz(2);
}

int TUxGuide::GetSpacingRelatedControlsVert()
{
    return Vert(2);
}

int TUxGuide::GetSpacingUnrelatedControlsHorz()
{
    return Horz(5);
}

int TUxGuide::GetSpacingUnrelatedControlsVert()
{
    return Vert(5);
}

int TUxGuide::GetSpacingFirstControlInGroupBoxHorz()
{
    return Horz(4);
}

int TUxGuide::GetSpacingFirstControlInGroupBoxVert()
{
    return Vert(11);
}

int TUxGuide::GetSpacingBetweenControlsInGroupBoxVert()
{
    return Vert(2);
}

int TUxGuide::GetSpacingLastControlInGroupBoxVert()
{
    return Vert(7);
}

int TUxGuide::GetSpacingBetweenButtonsVert()
{
    return Vert(4);
}

int TUxGuide::GetSpacingBetweenButtonsHorz()
{
    return Horz(4);
}

int TUxGuide::GetSpacingFromLeftEdgeOfGroupBoxHorz()
{
    return Horz(6);
}

int TUxGuide::GetSpacingSmallestSpaceBetweenControlsHorz()
{
    return Horz(2);
}

int TUxGuide::GetSpacingSmallestSpaceBetweenControlsVert()
{
    return Vert(2);
}

int TUxGuide::GetSpacingTextLabelBesideControlVert()
{
    return Vert(3);
}

int TUxGuide::GetSpacingCheckBoxBesideButtonVert()
{
    return Vert(2);
}

int TUxGuide::GetDefaultMemoHeight()
{
    return GetTextBoxHeight() * 10;
}

int TUxGuide::GetDefaultGridHeight()
{
    return GetTextBoxHeight() * 10;
}

int TUxGuide::GetDefaultSplitterWidth()
{
    // Half a horizontal base unit, but at least 5 pixels; the floor decides until the base unit
    // reaches 11.
    return std::max(UxGuide::MulDiv(4, GetHorzBaseUnits(), 8), 5);
}

int TUxGuide::GetDefaultSplitterHeight()
{
    // Taken from the width, not from the vertical unit, so splitters are equally thick in both
    // directions.
    return GetDefaultSplitterWidth();
}

int TUxGuide::GetHorzBaseUnits()
{
    // Until a measurement with a main form has happened, each read tries again; without a form
    // CheckModified returns at once and the units stay 0.
    if (!FMeasuredWithMainForm) {
        CheckModified();
    }
    return FHorzBaseUnits;
}

int TUxGuide::GetVertBaseUnits()
{
    if (!FMeasuredWithMainForm) {
        CheckModified();
    }
    return FVertBaseUnits;
}

QFont TUxGuide::GetMainFont()
{
    if (FMainForm) {
        return FMainForm->font();
    }
    return HasGuiApplication() ? QGuiApplication::font() : QFont();
}

QWidget *TUxGuide::GetMainForm()
{
    return FMainForm.data();
}

void TUxGuide::SetMainForm(QWidget *AForm)
{
    // The old form is released first, so its font changes no longer reach this guide. Null is
    // accepted and leaves no form followed.
    if (FMainForm) {
        FMainForm->removeEventFilter(this);
    }
    FMainForm = AForm;
    if (FMainForm) {
        FMainForm->installEventFilter(this);
    }
}

void TUxGuide::SystemBaseUnits(int &AHorz, int &AVert) const
{
    AHorz = 0;
    AVert = 0;
    if (!HasGuiApplication()) {
        return;
    }
    const QFontMetrics metrics(QGuiApplication::font());
    AHorz = UxGuide::HorzBaseUnitsOf(metrics.horizontalAdvance(QLatin1String(UxGuide::AverageLetters)));
    AVert = metrics.height();
}

void TUxGuide::CheckModified()
{
    if (!FMainForm) {
        return;
    }
    // Set before the notification below, so an observer that reads metrics while being notified
    // does not start another measurement.
    FMeasuredWithMainForm = true;
    int horz = 0;
    int vert = 0;
    // An empty measure function and one that returns nothing both lead to the system font's units.
    const std::optional<QSize> measured = FMeasure ? FMeasure(FMainForm->font()) : std::nullopt;
    if (measured) {
        horz = UxGuide::HorzBaseUnitsOf(measured->width());
        vert = measured->height();
    } else {
        SystemBaseUnits(horz, vert);
    }
    if (horz != FHorzBaseUnits || vert != FVertBaseUnits) {
        // Both units are stored before notifying, so observers already read the new metrics.
        FHorzBaseUnits = horz;
        FVertBaseUnits = vert;
        NotifyPropertyChanged(this, QStringLiteral("BaseUnits"));
    }
}

void TUxGuide::NotifyPropertyChanged(QObject *ASender, const QString &APropertyName)
{
    FNotifier.NotifyPropertyChanged(ASender, APropertyName);
}

void TUxGuide::AddObserver(const TPropertyChangedEvent &AObserver)
{
    FNotifier.AddObserver(AObserver);
}

void TUxGuide::RemoveObserver(const TPropertyChangedEvent &AObserver)
{
    FNotifier.RemoveObserver(AObserver);
}

bool TUxGuide::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // A font change of the main form (its own or the application's, or a
    // new screen's) arrives as FontChange.
    if (AWatched == FMainForm && AEvent->type() == QEvent::FontChange) {
        CheckModified();
    }
    // The event is only watched; the base class answer lets it go on to the form.
    return QObject::eventFilter(AWatched, AEvent);
}

void RegisterUxGuideService(UxGuide::TFontMeasure AMeasure)
{
    // Assigning frees any earlier guide, so references obtained from it must no longer be used.
    Instance() = std::make_unique<TUxGuide>(std::move(AMeasure));
    RegisterServiceFactory(std::make_unique<TUxGuideServiceFactory>());
}

void DoneUxGuideService()
{
    Instance().reset();
}

void SetControlMargins(QWidget *AControl, int ALeft, int ATop, int ARight, int ABottom)
{
    // Checked before the null test, so a negative margin raises even without a control.
    if (ALeft < 0 || ATop < 0 || ARight < 0 || ABottom < 0) {
        throw ERangeError();
    }
    if (AControl == nullptr) {
        return;
    }
    AControl->setProperty(AlignWithMarginsProperty, true);
    AControl->setProperty(MarginsProperty, QVariant::fromValue(QMargins(ALeft, ATop, ARight, ABottom)));
}

QMargins UxGuide::ControlMargins(const QWidget *AControl)
{
    // The flag decides: while it is unset or false the margins are zero, whatever the margins
    // property holds.
    if (AControl == nullptr || !AControl->property(AlignWithMarginsProperty).toBool()) {
        return {};
    }
    return AControl->property(MarginsProperty).value<QMargins>();
}
