// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.Button.h"

#include "support/QtPrinters.h"
#include "ui/forms/Korrin.UI.FormPlacement.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include <gtest/gtest.h>

namespace {

// Checks how a button measures its caption, derives its width and passes its modal result to the
// form it sits on. The width tests rebuild the expected value from the button's own font, so they
// hold for whatever font is in use. The click log keeps the senders, to show that the handler runs
// on each click.
class TClickLog : public QObject {
public:
    void Clicked(QObject *ASender) { Senders.append(ASender); }
    QList<QObject *> Senders;
};

} // namespace

TEST(TKorrinButton, CaptionsAreMeasuredWithoutAcceleratorMarks)
{
    // "&&" counts as one ampersand, a lone "&" at the end as an underscore, and an empty caption
    // as a blank.
    const struct {
        const char *Caption;
        const char *Measured;
    } cases[] = {
        {"&Save", "Save"}, {"Save && Close", "Save & Close"}, {"&&Save", "&Save"}, {"Odd&", "Odd_"},
        {"", " "},         {"N&o to All", "No to All"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TKorrinButton::MeasuredCaption(QString::fromLatin1(c.Caption)), QString::fromLatin1(c.Measured))
            << c.Caption;
    }
}

TEST(TKorrinButton, OptimalWidthFollowsTheCaptionTheKindAndTheCommandButtonMinimum)
{
    TKorrinButton button;
    // Switches the minimum width off, so the bare formula shows: caption, three widths of "R" and
    // 14 pixels.
    button.SetCommandButton(false);
    const QFontMetrics metrics(button.font());
    const int r = metrics.horizontalAdvance(QLatin1Char('R'));
    button.SetCaption(QStringLiteral("&&Save the whole thing"));
    EXPECT_EQ(button.GetOptimalWidth(),
              metrics.horizontalAdvance(QStringLiteral("&Save the whole thing")) + 3 * r + 14);
    // A drop-down button needs two more widths of "R", five in all.
    button.SetKind(TButtonKind::bkDropDown);
    EXPECT_EQ(button.GetOptimalWidth(),
              metrics.horizontalAdvance(QStringLiteral("&Save the whole thing")) + 5 * r + 14);

    button.SetAutoWidth(true);
    EXPECT_EQ(button.width(), button.GetOptimalWidth()) << "at once";
    button.SetCaption(QStringLiteral("A"));
    EXPECT_EQ(button.width(), metrics.horizontalAdvance(QLatin1Char('A')) + 5 * r + 14) << "on a caption change";

    // A command button is at least the layout metrics' button width.
    RegisterUxGuideService();
    button.SetCommandButton(true);
    // The caption "A" alone needs less, so the minimum decides.
    EXPECT_EQ(button.width(), 75);
    DoneUxGuideService();
    ClearServiceFactories();
}

TEST(TKorrinButton, AClickGivesTheWindowItsModalResult)
{
    TKorrinForm form;
    auto *button = new TKorrinButton(&form);
    TClickLog log;
    button->SetOnClick(TKorrinNotifyEvent(&log, &TClickLog::Clicked));
    button->click();
    // Without a modal result of its own, the button leaves the form's unchanged.
    EXPECT_EQ(form.ModalResult(), mrNone);
    button->SetModalResult(mrYes);
    button->click();
    EXPECT_EQ(form.ModalResult(), mrYes);
    EXPECT_EQ(log.Senders, (QList<QObject *>{button, button}));
}
