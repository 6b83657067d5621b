// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/forms/WizardStyle.h"

#include "ui/images/ScreenMetrics.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QIcon>
#include <QPixmap>
#include <QWizardPage>

#include <algorithm>
#include <cmath>

// Stores page titles as plain text and builds the markup the pages show from them, so a new title
// or header font needs no more than another pass through ShowTitle. Hidden pages stay registered
// with QWizard and keep their ids; nextId passes over them when the wizard looks for the following
// page. The free functions dress a wizard from a form's caption, icon and font. FitWizardButtons
// measures the captions and font it finds at the call, so it belongs after both are set.
TKorrinWizard::TKorrinWizard(QWidget *AParent) : QWizard(AParent)
{
    setWizardStyle(QWizard::ModernStyle);
    setOption(QWizard::HaveHelpButton, false);
    setOption(QWizard::NoBackButtonOnStartPage, true);
    // Titles carry the header font as markup: QWizard offers no font of its own for them.
    setTitleFormat(Qt::RichText);
    setSubTitleFormat(Qt::PlainText);
}

int TKorrinWizard::AddPage(QWizardPage *APage, const QString &ATitle, const QString &ASubTitle)
{
    const int id = addPage(APage);
    FTitles.insert(id, ATitle);
    APage->setSubTitle(ASubTitle);
    // ShowTitle reads the title back from FTitles and the page through its id, so both must be
    // registered before this call.
    ShowTitle(id);
    return id;
}

void TKorrinWizard::SetPageVisible(int AId, bool AVisible)
{
    FHidden.insert(AId, !AVisible);
}

bool TKorrinWizard::IsPageVisible(int AId) const
{
    return !FHidden.value(AId, false);
}

int TKorrinWizard::nextId() const
{
    const QList<int> ids = pageIds();
    for (int id : ids) {
        // pageIds is in ascending order, so the first match is the nearest visible page. With
        // pages 0, 1 and 2 and page 1 hidden, page 0 leads to 2. Without a match, -1 tells QWizard
        // that the current page is the last.
        if (id > currentId() && IsPageVisible(id)) {
            return id;
        }
    }
    return -1;
}

void TKorrinWizard::SetHeaderFont(const QFont &AFont)
{
    FHeaderFont = AFont;
    for (auto it = FTitles.cbegin(); it != FTitles.cend(); ++it) {
        ShowTitle(it.key());
    }
}

QString TKorrinWizard::PageTitle(int AId) const
{
    return FTitles.value(AId);
}

void TKorrinWizard::SetPageTitle(int AId, const QString &ATitle)
{
    FTitles.insert(AId, ATitle);
    ShowTitle(AId);
}

void TKorrinWizard::ShowTitle(int AId)
{
    QWizardPage *wizardPage = page(AId);
    if (!wizardPage) {
        return;
    }
    // The pages take rich text, so a title such as "A < B" must be escaped or its sign would be
    // read as markup.
    const QString title = FTitles.value(AId).toHtmlEscaped();
    // A font sized in pixels reports a point size of -1, which would make invalid markup; the
    // title then goes without font styling.
    if (FHeaderFont.pointSize() <= 0) {
        wizardPage->setTitle(title);
        return;
    }
    wizardPage->setTitle(QStringLiteral("<span style=\"font-family:'%1'; font-size:%2pt\">%3</span>")
                             .arg(FHeaderFont.family().toHtmlEscaped())
                             .arg(FHeaderFont.pointSize())
                             .arg(title));
}

void WizardStyle::InitWizardTitle(QWidget &AForm, QWizard &AWizard)
{
    const bool host = &AForm != &AWizard;
    // The caption is copied before the host's is cleared; when both arguments are the same object,
    // clearing is skipped, or the wizard would lose its title.
    AWizard.setWindowTitle(AForm.windowTitle());
    if (host) {
        AForm.setWindowTitle(QString());
    }
    // windowIcon falls back to an inherited icon, so the attribute is what tells that the form has
    // one of its own.
    if (!AForm.testAttribute(Qt::WA_SetWindowIcon) || AForm.windowIcon().isNull()) {
        return;
    }
    const int size = SmallImageSize();
    AWizard.setPixmap(QWizard::LogoPixmap, AForm.windowIcon().pixmap(size, size));
    if (host) {
        QPixmap transparent(size, size);
        transparent.fill(Qt::transparent);
        AForm.setWindowIcon(QIcon(transparent));
    }
}

void WizardStyle::InitWizardHeaderFont(TKorrinWizard &AWizard, const QFont &AFont)
{
    QFont font(AFont);
    // 9 points become 12, and 10 points become 13.33, rounded to 13.
    font.setPointSize(int(std::lround(AFont.pointSizeF() * 4 / 3)));
    AWizard.SetHeaderFont(font);
}

void WizardStyle::FitWizardButtons(QWizard &AWizard)
{
    const QWizard::WizardButton buttons[] = {QWizard::BackButton, QWizard::NextButton, QWizard::FinishButton,
                                             QWizard::CancelButton};
    const QFontMetrics metrics(AWizard.font());
    int width = 0;
    for (QWizard::WizardButton button : buttons) {
        width = std::max(width, metrics.horizontalAdvance(AWizard.buttonText(button)));
    }
    width = std::max(width + 3 * metrics.horizontalAdvance(QLatin1Char('R')), ScaleByScreenPercent(75));
    for (QWizard::WizardButton button : buttons) {
        AWizard.button(button)->setMinimumWidth(width);
    }
}
