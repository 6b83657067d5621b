// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/find/Korrin.ConfirmReplace.h"

#include "ui/controls/Korrin.Panel.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Asks whether to replace one occurrence of a text and places the window just above or below it.
// The constructor builds the controls, and the buttons' modal results carry the answer.
// PrepareShow() has to run before each showing: it stores the coordinates and sets the question,
// which Question() shortens to suit the screen. showEvent() then fits the size first and lets
// Place() work out the position from it. TheInstance points to the dialog built last, until that
// one is destroyed.
TConfirmReplaceDialog *TheInstance = nullptr;

} // namespace

namespace ConfirmReplace {

QString Question(const QString &AText, int AScreenWidth, const std::function<int(const QString &)> &AWidth)
{
    QString question = QStringLiteral("Replace this occurrence of \"%1\"?").arg(AText);
    // Four fifths of the screen width less 64 pixels: a width of 1920 gives (15360 - 640) / 10 =
    // 1472.
    const int limit = (AScreenWidth * 8 - 640) / 10;
    const int width = AWidth(question);
    if (width > limit && width > 0) {
        // Takes off the closing quote and question mark, which return after the dots. The cut
        // assumes characters of average width and is not measured again: 300 characters at 2944
        // pixels with a limit of 1472 keep 150.
        question.chop(2);
        const auto keep = qsizetype(std::lround(double(question.size()) * limit / width));
        question = question.left(keep) + QStringLiteral("...\"?");
    }
    return question;
}

QPoint Place(const QSize &ASize, const QRect &AEditor, int AX, int AY1, int AY2)
{
    int left = 0;
    if (ASize.width() < AEditor.width()) {
        // Starts at AX unless the right edge would leave the editor: with an editor at 100, 800
        // wide, and a dialog 328 wide, an AX of 700 becomes 572.
        left = std::min(AX, AEditor.left() + AEditor.width() - ASize.width());
    } else {
        left = AEditor.left() + (AEditor.width() - ASize.width()) / 2;
    }
    // In the lower third the dialog goes above the occurrence, otherwise below, 4 pixels clear of
    // it. For an editor at 100, 600 high, the border is 500: AY2 = 300 gives a top of 304, while
    // AY1 = 500, AY2 = 520 and a height of 102 give 394.
    const bool lowInEditor = AY2 > AEditor.top() + AEditor.height() * 2 / 3;
    const int top = lowInEditor ? AY1 - ASize.height() - 4 : AY2 + 4;
    return {left, top};
}

} // namespace ConfirmReplace

TConfirmReplaceDialog::TConfirmReplaceDialog(QWidget *AOwner) : TViewForm(AOwner)
{
    QBoxLayout *rows =
        Dialogs::SetUpDialog(*this, QStringLiteral("ConfirmReplaceDialog"), QStringLiteral("Confirm replace"));
    SetPosition(TPosition::poDesigned);
    const auto guide = GetUxGuide();
    QWidget *panel = centralWidget();

    auto *upper = new TKorrinPanel(panel);
    upper->setObjectName(QStringLiteral("pnlQuestion"));
    auto *upperRow = new QHBoxLayout(upper);
    upperRow->setContentsMargins(guide->GetSpacingDialogBoxMarginHorz(), guide->GetSpacingDialogBoxMarginVert(),
                                 guide->GetSpacingDialogBoxMarginHorz(), guide->GetSpacingDialogBoxMarginVert());
    upperRow->setSpacing(guide->GetSpacingUnrelatedControlsHorz());
    FImage = new QLabel(upper);
    FImage->setObjectName(QStringLiteral("imgQuestion"));
    FImage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    upperRow->addWidget(FImage, 0, Qt::AlignTop);
    FLabel = new TKorrinLabel(upper);
    FLabel->setObjectName(QStringLiteral("lblConfirmation"));
    FLabel->SetLayout(TTextLayout::tlCenter);
    upperRow->addWidget(FLabel, 1);
    upper->setMinimumHeight(64);
    rows->addWidget(upper, 1);

    auto *lower = new TKorrinPanel(panel);
    lower->setObjectName(QStringLiteral("pnlButtons"));
    auto *lowerRow = new QHBoxLayout(lower);
    lowerRow->setContentsMargins(guide->GetSpacingDialogBoxMarginHorz(), 0, guide->GetSpacingDialogBoxMarginHorz(),
                                 guide->GetSpacingDialogBoxMarginVert());
    lowerRow->setSpacing(guide->GetSpacingBetweenButtonsHorz());
    lowerRow->addStretch(1);
    // The order is the order on screen and also the index into FButtons: the default and cancel
    // buttons are picked below as 0 and 2, so inserting or moving an entry means adjusting those.
    const struct {
        const char *Name;
        const char *Caption;
        int Result;
    } buttons[] = {{"btnReplace", "&Yes", mrYes},
                   {"btnSkip", "&No", mrNo},
                   {"btnCancel", "&Cancel", mrCancel},
                   {"btnReplaceAll", "Yes to &all", mrYesToAll}};
    for (const auto &entry : buttons) {
        auto *button = new TKorrinButton(lower);
        button->setObjectName(QString::fromLatin1(entry.Name));
        button->SetCaption(QString::fromLatin1(entry.Caption));
        button->SetModalResult(entry.Result);
        // The guide's width is a minimum; a longer caption widens its own button.
        button->setFixedSize(std::max(guide->GetCommandButtonWidth(), button->GetOptimalWidth()),
                             guide->GetCommandButtonHeight());
        lowerRow->addWidget(button);
        FButtons.append(button);
    }
    lowerRow->addStretch(1);
    FButtons[0]->SetDefault(true);
    FButtons[2]->SetCancel(true);
    rows->addWidget(lower);
    resize(328, 102);
    TheInstance = this;
}

TConfirmReplaceDialog::~TConfirmReplaceDialog()
{
    // A newer dialog may have taken over the pointer, and destroying an older one must not clear
    // it.
    if (TheInstance == this) {
        TheInstance = nullptr;
    }
}

TConfirmReplaceDialog *TConfirmReplaceDialog::Instance()
{
    return TheInstance;
}

void TConfirmReplaceDialog::PrepareShow(const QRect &AEditorRect, int AX, int AY1, int AY2, const QString &AReplaceText)
{
    // Only stored here, because the position depends on the final size, known in showEvent().
    FEditorRect = AEditorRect;
    FX = AX;
    FY1 = AY1;
    FY2 = AY2;
    // Measured in the label's own font, so the limit applies to the text as it is drawn.
    const QFontMetrics metrics(FLabel->font());
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen != nullptr ? screen->geometry().width() : 1024;
    FLabel->SetCaption(ConfirmReplace::Question(
        AReplaceText, screenWidth, [&](const QString &AText) { return metrics.horizontalAdvance(AText); }));
}

void TConfirmReplaceDialog::showEvent(QShowEvent *AEvent)
{
    Dialogs::FitDialog(*this, QSize(328, 102));
    // Without a valid editor rectangle there is nothing to place against, and the window keeps its
    // position.
    if (FEditorRect.isValid()) {
        move(ConfirmReplace::Place(frameGeometry().size(), FEditorRect, FX, FY1, FY2));
    }
    TViewForm::showEvent(AEvent);
}
