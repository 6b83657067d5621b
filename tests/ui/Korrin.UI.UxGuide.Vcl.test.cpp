// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include "support/QtPrinters.h"

#include "system/Korrin.System.Exceptions.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A font of point size p measures a 52-letter width of p x 37 + 5 pixels
// (338 at 9 points) and 16 pixels high; other widths on request.
class TFakeMeasure {
public:
    std::optional<QSize> operator()(const QFont &AFont) const
    {
        ++*Calls;
        // Point size 1 plays the font that cannot be measured.
        if (AFont.pointSize() == 1) {
            return std::nullopt;
        }
        return QSize(Width >= 0 ? Width : AFont.pointSize() * 37 + 5, 16);
    }
    // A negative value means the width comes from the point size. Zero or more is returned as it
    // is.
    int Width = -1;
    // Copies of the measure share this counter, so a test can read the calls made through the
    // guide's copy.
    std::shared_ptr<int> Calls = std::make_shared<int>(0);
};

// Names and Senders grow together: the same index in both belongs to one notification.
class TNoticeLog : public QObject {
public:
    void Changed(QObject *ASender, const QString &AName)
    {
        Names.append(AName);
        Senders.append(ASender);
    }
    QStringList Names;
    QList<QObject *> Senders;
};

} // namespace

TEST(TUxGuide, DialogUnitsRoundAsTheirFormulasSay)
{
    // 50 x 7 / 4 is 87.5 and gives 88, and -7.5 gives -8, whichever factor is negative. A zero
    // denominator gives -1 and does not divide.
    const struct {
        int Number, Numerator, Denominator, Result;
    } mulDivs[] = {{7, 16, 8, 14}, {50, 7, 4, 88}, {5, 3, 2, 8}, {-5, 3, 2, -8}, {5, -3, 2, -8}, {1, 1, 0, -1}};
    for (const auto &c : mulDivs) {
        EXPECT_EQ(UxGuide::MulDiv(c.Number, c.Numerator, c.Denominator), c.Result)
            << c.Number << " x " << c.Numerator << " / " << c.Denominator << " rounds a half away from zero";
    }
    // (width / 26 + 1) / 2, a half to the even neighbour.
    const struct {
        int Width, Units;
    } widths[] = {{338, 7}, {364, 8}, {390, 8}, {416, 8}, {442, 9}, {0, 0}};
    for (const auto &c : widths) {
        EXPECT_EQ(UxGuide::HorzBaseUnitsOf(c.Width), c.Units) << c.Width;
    }
    EXPECT_EQ(UxGuide::ToggleSwitchSize(16), QSize(29, 16)) << "16 x 9 / 5 = 28.8";
    EXPECT_EQ(UxGuide::ToggleSwitchSize(15), QSize(27, 15));
}

TEST(TUxGuide, MetricsFromTheMainFormsFont)
{
    // The braces matter: with parentheses this line would declare a function.
    TUxGuide guide{TFakeMeasure()};
    EXPECT_EQ(guide.GetCommandButtonWidth(), 75) << "before the main form: the minimums";
    EXPECT_EQ(guide.GetCommandButtonHeight(), 24);
    // The text box has 8 pixels even with no base units. The 16 vertical units set below bring it
    // to 24.
    EXPECT_EQ(guide.GetTextBoxHeight(), 8);
    EXPECT_EQ(guide.GetDefaultSplitterWidth(), 5);
    EXPECT_EQ(guide.GetHorzBaseUnits(), 0);

    QWidget form;
    QFont font = form.font();
    // Size 9 makes the fake measure answer 9 x 37 + 5 = 338 pixels, which is 7 horizontal units.
    font.setPointSize(9);
    form.setFont(font);
    guide.SetMainForm(&form);
    EXPECT_EQ(guide.GetMainForm(), &form);
    EXPECT_EQ(guide.GetHorzBaseUnits(), 7) << "338 pixels of letters";
    EXPECT_EQ(guide.GetVertBaseUnits(), 16);
    // Each getter runs while the table is filled, so all values come from the same font. The
    // numbers in brackets are the results before rounding: 12.25 gives 12, while 3.5 and 10.5 go
    // up to 4 and 11.
    const struct {
        const char *Name;
        int Value;
        int Expected;
    } metrics[] = {
        {"command button width (87.5)", guide.GetCommandButtonWidth(), 88},
        {"command button height", guide.GetCommandButtonHeight(), 24},
        {"check box", guide.GetCheckBoxHeight(), 20},
        {"text label", guide.GetTextLabelHeight(), 16},
        {"text box", guide.GetTextBoxHeight(), 24},
        {"combo box", guide.GetComboBoxHeight(), 24},
        {"slider", guide.GetSliderHeight(), 30},
        {"dialog margin, horizontal (12.25)", guide.GetSpacingDialogBoxMarginHorz(), 12},
        {"dialog margin, vertical", guide.GetSpacingDialogBoxMarginVert(), 14},
        {"related controls, horizontal (3.5)", guide.GetSpacingRelatedControlsHorz(), 4},
        {"unrelated controls, vertical", guide.GetSpacingUnrelatedControlsVert(), 10},
        {"first control in a group box", guide.GetSpacingFirstControlInGroupBoxVert(), 22},
        {"first control in a group box, horizontal", guide.GetSpacingFirstControlInGroupBoxHorz(), 7},
        {"from the group box's left edge (10.5)", guide.GetSpacingFromLeftEdgeOfGroupBoxHorz(), 11},
        {"between buttons", guide.GetSpacingBetweenButtonsHorz(), 7},
        {"default memo", guide.GetDefaultMemoHeight(), 240},
        {"default grid", guide.GetDefaultGridHeight(), 240},
        {"splitter (3.5 rounds to 4, at least 5)", guide.GetDefaultSplitterWidth(), 5},
    };
    for (const auto &m : metrics) {
        EXPECT_EQ(m.Value, m.Expected) << m.Name;
    }
    EXPECT_EQ(guide.GetMainFont().pointSize(), 9);
}

TEST(TUxGuide, AFontChangeOfTheMainFormNotifiesOnce)
{
    TFakeMeasure measure;
    TUxGuide guide{measure};
    QWidget form;
    QFont font = form.font();
    font.setPointSize(9);
    form.setFont(font);
    guide.SetMainForm(&form);
    // Settles the units for size 9 before the observer is added, so the log holds only what the
    // later font change causes.
    guide.CheckModified();
    TNoticeLog log;
    guide.AddObserver(TPropertyChangedEvent(&log, &TNoticeLog::Changed));

    const int before = *measure.Calls;
    font.setPointSize(12);
    // Qt delivers the font change during setFont, so the notification is in the log without an
    // event loop or a call to CheckModified.
    form.setFont(font);
    EXPECT_EQ(log.Names, QStringList{QStringLiteral("BaseUnits")}) << "the FontChange event measures again";
    EXPECT_EQ(log.Senders, QList<QObject *>{&guide});
    EXPECT_EQ(guide.GetHorzBaseUnits(), 9) << "12 x 37 + 5 = 449 pixels";
    // Shows that the new units come from another measurement and not from a stored result.
    EXPECT_GT(*measure.Calls, before);

    // Neither a check without a change nor setting the same font again may add to the log.
    guide.CheckModified();
    form.setFont(font);
    EXPECT_EQ(log.Names.size(), 1) << "the same units again notify nothing";

    // A font that cannot be measured falls back to the application font's units.
    font.setPointSize(1);
    form.setFont(font);
    // Only a positive value is expected, because the application font differs between systems.
    EXPECT_GT(guide.GetHorzBaseUnits(), 0);
    EXPECT_GT(guide.GetVertBaseUnits(), 0);
    // log is declared after guide and so is destroyed first. Its registration is taken back before
    // that.
    guide.RemoveObserver(TPropertyChangedEvent(&log, &TNoticeLog::Changed));
}

TEST(TUxGuide, TheServiceComesFromTheRegistry)
{
    RegisterUxGuideService(TFakeMeasure());
    std::shared_ptr<IUxGuide> guide = GetUxGuide();
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(GetUxGuide().get(), guide.get()) << "always the one instance";
    // Ends the registration although the test still holds a pointer to the guide. Asking for the
    // service now throws and does not return null.
    DoneUxGuideService();
    EXPECT_THROW(GetUxGuide(), ECustomException);
    ClearServiceFactories();
}

TEST(TUxGuide, ControlMargins)
{
    QWidget control;
    // A control without margins of its own answers zero on all four sides.
    EXPECT_EQ(UxGuide::ControlMargins(&control), QMargins());
    SetControlMargins(&control, 1, 2, 3, 4);
    EXPECT_EQ(UxGuide::ControlMargins(&control), QMargins(1, 2, 3, 4));
    // One negative side refuses the whole call, and the margins set before stay as they were.
    EXPECT_THROW(SetControlMargins(&control, 0, -1, 0, 0), ERangeError);
    EXPECT_EQ(UxGuide::ControlMargins(&control), QMargins(1, 2, 3, 4));
}
