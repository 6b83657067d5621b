// SPDX-License-Identifier: GPL-3.0-or-later
// The wizards' common look: title and glyph, header font, page flow, buttons.
#include "ui/forms/WizardStyle.h"

#include "ui/images/ScreenMetrics.h"

#include <QAbstractButton>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QWizardPage>

#include <gtest/gtest.h>

namespace {

// One solid colour lets a test recognise the icon from its centre pixel, even after scaling.
QIcon RedIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

} // namespace

TEST(WizardStyle, MovesTheCaptionAndTheIconIntoTheWizard)
{
    {
        SCOPED_TRACE("a host form without an icon");
        QWidget form;
        form.setWindowTitle(QStringLiteral("Convert"));
        // The wizard must be declared after its parent form: it is then destroyed first and leaves
        // the form's child list. In the reverse order the form would try to delete an object on
        // the stack.
        QWizard wizard(&form);
        WizardStyle::InitWizardTitle(form, wizard);
        EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Convert"));
        EXPECT_EQ(form.windowTitle(), QString());
        EXPECT_TRUE(wizard.pixmap(QWizard::LogoPixmap).isNull());
        EXPECT_FALSE(form.testAttribute(Qt::WA_SetWindowIcon));
    }
    {
        SCOPED_TRACE("a host form with an icon");
        QWidget form;
        form.setWindowTitle(QStringLiteral("Convert"));
        form.setWindowIcon(RedIcon());
        QWizard wizard(&form);
        WizardStyle::InitWizardTitle(form, wizard);
        const QImage logo = wizard.pixmap(QWizard::LogoPixmap).toImage();
        // Stops the test here, because the checks below read a pixel of this image.
        ASSERT_FALSE(logo.isNull());
        EXPECT_EQ(logo.width(), SmallImageSize());
        EXPECT_EQ(QColor(logo.pixel(logo.width() / 2, logo.height() / 2)), QColor(Qt::red));
        // The form ends up with a transparent icon rather than none; Qt answers windowIcon() with
        // the application's icon when a widget has none set.
        const QImage shown = form.windowIcon().pixmap(16, 16).toImage();
        EXPECT_EQ(qAlpha(shown.pixel(8, 8)), 0);
    }
    {
        SCOPED_TRACE("the wizard is the form: it keeps caption and icon");
        QWizard wizard;
        wizard.setWindowTitle(QStringLiteral("Convert"));
        wizard.setWindowIcon(RedIcon());
        // Passing the same widget twice is the case where clearing the host's caption would wipe
        // the wizard's own.
        WizardStyle::InitWizardTitle(wizard, wizard);
        EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Convert"));
        EXPECT_FALSE(wizard.pixmap(QWizard::LogoPixmap).isNull());
        const QImage shown = wizard.windowIcon().pixmap(16, 16).toImage();
        EXPECT_EQ(QColor(shown.pixel(8, 8)), QColor(Qt::red));
    }
}

TEST(WizardStyle, HeaderFontGrowsByAThird)
{
    // The size is multiplied by 4/3 and rounded: 11 gives 14.67 and so 15, where truncation would
    // give 14.
    const struct {
        int Points;
        int Expected;
    } cases[] = {{9, 12}, {11, 15}, {12, 16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Points);
        TKorrinWizard wizard;
        // The header is set as rich text, so the angle brackets must be escaped in the page's
        // title, while PageTitle() still returns the plain caption.
        const int id = wizard.AddPage(new QWizardPage, QStringLiteral("Tables <to> convert"));
        QFont font(QStringLiteral("Sans"));
        font.setPointSize(c.Points);
        WizardStyle::InitWizardHeaderFont(wizard, font);
        EXPECT_EQ(wizard.HeaderFont().pointSize(), c.Expected);
        EXPECT_EQ(wizard.PageTitle(id), QStringLiteral("Tables <to> convert"));
        EXPECT_TRUE(wizard.page(id)->title().contains(QStringLiteral("font-size:%1pt").arg(c.Expected)));
        EXPECT_TRUE(wizard.page(id)->title().contains(QLatin1String("Tables &lt;to&gt; convert")));
    }
}

TEST(KorrinWizard, NextSkipsHiddenPages)
{
    TKorrinWizard wizard;
    const int first = wizard.AddPage(new QWizardPage, QStringLiteral("One"));
    const int second = wizard.AddPage(new QWizardPage, QStringLiteral("Two"));
    const int third = wizard.AddPage(new QWizardPage, QStringLiteral("Three"));
    wizard.SetPageVisible(second, false);
    // A QWizard has no current page until it is started; restart() enters the first one.
    wizard.restart();
    EXPECT_EQ(wizard.currentId(), first);
    EXPECT_EQ(wizard.nextId(), third);
    wizard.next();
    EXPECT_EQ(wizard.currentId(), third);
    // QWizard treats a next id of -1 as the end, so the third page is the final one.
    EXPECT_EQ(wizard.nextId(), -1);
    wizard.back();
    // Visibility changes after the third page has been visited, so next() must work out the
    // following page again instead of repeating the earlier path.
    wizard.SetPageVisible(second, true);
    wizard.next();
    EXPECT_EQ(wizard.currentId(), second);
}

TEST(WizardStyle, ButtonsShareOneWidth)
{
    QWizard wizard;
    wizard.setButtonText(QWizard::FinishButton, QStringLiteral("A much longer Finish caption"));
    WizardStyle::FitWizardButtons(wizard);
    const QFontMetrics metrics(wizard.font());
    // The widest caption plus three widths of "R" for padding, but at least 75 scaled to the
    // screen. The long caption belongs to Finish, yet the buttons checked below are others, which
    // shows that they share the width.
    const int expected = std::max(metrics.horizontalAdvance(QStringLiteral("A much longer Finish caption")) +
                                      3 * metrics.horizontalAdvance(QLatin1Char('R')),
                                  ScaleByScreenPercent(75));
    for (QWizard::WizardButton button : {QWizard::BackButton, QWizard::NextButton, QWizard::CancelButton}) {
        EXPECT_EQ(wizard.button(button)->minimumWidth(), expected);
    }
}
