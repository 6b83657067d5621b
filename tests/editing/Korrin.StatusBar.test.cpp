// SPDX-License-Identifier: GPL-3.0-or-later
// The editor forms' status bar: panels, the single-panel mode, and a text
// colour that stays readable on the dark and the light skin.
#include "editing/Korrin.StatusBar.h"

#include "support/QtPrinters.h"
#include "ui/LookScope.h"
#include "ui/Screenshots.h"
#include "ui/skins/Korrin.UI.ColorTools.h"

#include <QApplication>

#include <gtest/gtest.h>

// Checks how many panels a bar has and which texts it keeps, then the contrast of its text under
// two skins. The tests share no bar. The second applies a skin before it creates its bar and reads
// the colours back from palettes once pending events have run.
TEST(TKorrinStatusBar, KeepsPanelsAndItsSinglePanelMode)
{
    TKorrinStatusBar bar;
    EXPECT_FALSE(bar.SimplePanel());
    bar.AddPanel(40);
    bar.AddPanel(-1);
    bar.SetPanelText(1, QStringLiteral("second"));
    bar.SetSimpleText(QStringLiteral("ignored"));
    EXPECT_EQ(bar.PanelText(0), QString()) << "two panels ignore the simple text";
    EXPECT_EQ(bar.SimpleText(), QString());

    bar.SetSimplePanel(true);
    EXPECT_EQ(bar.PanelCount(), 1);
    bar.SetSimpleText(QStringLiteral("one"));
    EXPECT_EQ(bar.SimpleText(), QStringLiteral("one"));
    bar.ClearPanels();
    // Clearing and then asking for the mode again has to end with one panel, neither none nor two.
    bar.SetSimplePanel(true);
    EXPECT_EQ(bar.PanelCount(), 1);
}

TEST(TKorrinStatusBar, DrawsItsTextReadablyInEitherSkin)
{
    const TLookScope look;
    for (const char *skin : {"DeepBlack", "DeepWhite"}) {
        SCOPED_TRACE(skin);
        Skins::ApplyLookAndFeel(LookAndFeel::FindPainter(QString::fromLatin1(skin)));
        TKorrinStatusBar bar;
        bar.resize(300, 24);
        bar.AddPanel(-1)->setText(QStringLiteral("12 chars"));
        QApplication::processEvents();
        const QColor ground = bar.palette().color(QPalette::Window);
        EXPECT_GE(ColorTools::ContrastRatio(bar.TextColor(), ground), 4.5);
        // The panel is a widget with its own palette, so the colour the bar reports must also be
        // the one set there.
        EXPECT_EQ(bar.Panel(0)->palette().color(QPalette::WindowText), bar.TextColor());
        Screenshots::Save(bar, QStringLiteral("editing_status_bar_") + QString::fromLatin1(skin));
    }
}
