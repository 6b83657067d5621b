// SPDX-License-Identifier: GPL-3.0-or-later
// The layout metrics service: dialog base units measured on the main form's
// font (the average width of the 52 letters, the text height), every metric
// in dialog units converted to pixels. A font change of the main form
// arrives as its FontChange event and measures again. One instance serves
// the program, registered by RegisterUxGuideService from main and test
// fixtures. Also the outer margins of controls, which code-built layouts
// add to a control's size. Main thread.
#pragma once

#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include "system/Korrin.System.NotifyProperty.h"

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>
#include <optional>

namespace UxGuide {

// The 52 letters whose width gives the average character width.
inline constexpr const char *AverageLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// ANumber x ANumerator / ADenominator rounded to the nearest integer, a half
// away from zero; -1 for a zero denominator.
int MulDiv(int ANumber, int ANumerator, int ADenominator);
// The horizontal base unit of a 52-letter width: width / 26 + 1, halved,
// rounded to the nearest integer (a half to the even one).
int HorzBaseUnitsOf(int ALettersWidth);
// The in-house toggle switch's size for a text height h: h x 9 / 5 wide, h high.
QSize ToggleSwitchSize(int ATextHeight);

// Measures a font: the width of the 52 letters and the text height; nothing
// when it cannot.
using TFontMeasure = std::function<std::optional<QSize>(const QFont &AFont)>;
// QFontMetrics' answer.
std::optional<QSize> MeasureFont(const QFont &AFont);

} // namespace UxGuide

// The service. Owned by the program (RegisterUxGuideService); main thread.
class TUxGuide : public QObject, public IUxGuide {
    Q_OBJECT
public:
    explicit TUxGuide(UxGuide::TFontMeasure AMeasure = UxGuide::MeasureFont, QObject *AParent = nullptr);
    ~TUxGuide() override;

    int GetCommandButtonWidth() override;
    int GetCommandButtonHeight() override;
    int GetCheckBoxHeight() override;
    int GetToggleSwitchHeight() override;
    int GetToggleSwitchWidth() override;
    int GetComboBoxHeight() override;
    int GetOptionButtonHeight() override;
    int GetTextBoxHeight() override;
    int GetTextLabelHeight() override;
    int GetScreenTextHeight() override;
    int GetProgressBarHeight() override;
    int GetRadioButtonHeight() override;
    int GetSliderHeight() override;
    int GetSpacingDialogBoxMarginVert() override;
    int GetSpacingDialogBoxMarginHorz() override;
    int GetSpacingTextParagraphVert() override;
    int GetSpacingTextLabelVert() override;
    int GetSpacingTextLabelHorz() override;
    int GetSpacingRelatedControlsHorz() override;
    int GetSpacingRelatedControlsVert() override;
    int GetSpacingUnrelatedControlsHorz() override;
    int GetSpacingUnrelatedControlsVert() override;
    int GetSpacingFirstControlInGroupBoxHorz();
    int GetSpacingFirstControlInGroupBoxVert() override;
    int GetSpacingBetweenControlsInGroupBoxVert() override;
    int GetSpacingLastControlInGroupBoxVert() override;
    int GetSpacingBetweenButtonsVert() override;
    int GetSpacingBetweenButtonsHorz() override;
    int GetSpacingFromLeftEdgeOfGroupBoxHorz() override;
    int GetSpacingSmallestSpaceBetweenControlsHorz() override;
    int GetSpacingSmallestSpaceBetweenControlsVert() override;
    int GetSpacingTextLabelBesideControlVert() override;
    int GetSpacingCheckBoxBesideButtonVert() override;
    int GetDefaultMemoHeight() override;
    int GetDefaultGridHeight() override;
    int GetDefaultSplitterWidth() override;
    int GetDefaultSplitterHeight() override;
    int GetHorzBaseUnits() override;
    int GetVertBaseUnits() override;
    QFont GetMainFont() override;
    QWidget *GetMainForm() override;
    // Stores the form and follows its font changes; no notification.
    void SetMainForm(QWidget *AForm) override;
    void CheckModified() override;

    void NotifyPropertyChanged(QObject *ASender, const QString &APropertyName) override;
    void AddObserver(const TPropertyChangedEvent &AObserver) override;
    void RemoveObserver(const TPropertyChangedEvent &AObserver) override;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    int Horz(int ADialogUnits);
    int Vert(int ADialogUnits);
    // The system font's base units, for a main form whose font cannot be measured.
    void SystemBaseUnits(int &AHorz, int &AVert) const;

    UxGuide::TFontMeasure FMeasure;
    TNotifyPropertyChanged FNotifier;
    QPointer<QWidget> FMainForm;
    int FHorzBaseUnits = 0;
    int FVertBaseUnits = 0;
    bool FMeasuredWithMainForm = false;
};

// Creates the program's service and registers its factory (main and test
// fixtures); the measure replaces QFontMetrics (tests).
void RegisterUxGuideService(UxGuide::TFontMeasure AMeasure = UxGuide::MeasureFont);
// Frees the program's service (its factory then answers nil).
void DoneUxGuideService();

// Turns on the control's align-with-margins and sets its outer margins;
// a negative margin raises ERangeError.
void SetControlMargins(QWidget *AControl, int ALeft, int ATop, int ARight, int ABottom);
namespace UxGuide {
// The control's outer margins (none unless set with SetControlMargins).
QMargins ControlMargins(const QWidget *AControl);
} // namespace UxGuide
