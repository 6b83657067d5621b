// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/about/Tessaly.HelpAboutView.h"

#include "ui/Korrin.Localization.h"
#include "ui/controls/Korrin.Button.h"

#include "shell/about/Tessaly.HelpAboutViewModel.h"

#include "ui/images/ImageResources.h"
#include "ui/images/ScreenMetrics.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Builds a card of panels, pictures and labels and closes it on a click or Escape. The constructor
// turns the screen's pixels per inch into a step with StepOf and into sizes and picture names with
// ScaleOf; Picture then loads each image or has DrawArt paint one. The black outer panel shows as
// a thin frame because its layout leaves a one-pixel margin around the white inner one. Title and
// version are filled in through setters, while the slogan is drawn at random, and eventFilter
// handles input for the card's parts.
QWidget *Panel(QWidget *AParent, const char *AName, const QColor &AColor)
{
    auto *panel = new QWidget(AParent);
    panel->setObjectName(QString::fromLatin1(AName));
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, AColor);
    palette.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(palette);
    return panel;
}

// The program's own art when no picture is registered: a mosaic of tiles.
QImage DrawArt(const QSize &ASize, bool ALogo)
{
    QImage image(ASize, QImage::Format_ARGB32_Premultiplied);
    image.fill(ALogo ? Qt::transparent : Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colors[] = {QColor(0x1F, 0x5F, 0x9F), QColor(0x2E, 0x8B, 0x8B), QColor(0x4F, 0x9F, 0xDF),
                             QColor(0xF0, 0xA0, 0x30)};
    if (ALogo) {
        const double cell = ASize.width() / 3.0;
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                // A tile fills 88 percent of its cell, which leaves 6 percent free on each side.
                const QRectF tile(column * cell + cell * 0.06, row * cell + cell * 0.06, cell * 0.88, cell * 0.88);
                // Each row starts two colours further on: the rows begin with colours 0, 2 and 0.
                painter.setBrush(colors[(row * 2 + column) % 4]);
                painter.setPen(Qt::NoPen);
                painter.drawRoundedRect(tile, cell * 0.18, cell * 0.18);
            }
        }
        return image;
    }
    QLinearGradient gradient(0, 0, ASize.width(), ASize.height());
    gradient.setColorAt(0, colors[0]);
    gradient.setColorAt(1, colors[1]);
    painter.fillRect(image.rect(), gradient);
    const double cell = ASize.height() / 4.0;
    painter.setPen(Qt::NoPen);
    // One tile per column until the right edge is passed: a 420x100 header has cells of 25 and
    // gets 17 tiles, the last one cut off. The rows cycle 0, 1, 2, 3, and the opacity runs 20, 57,
    // 44 and so on, within 20 to 69 of 255.
    for (int i = 0; i * cell < ASize.width(); ++i) {
        painter.setBrush(QColor(255, 255, 255, 20 + (i * 37) % 50));
        painter.drawRect(QRectF(i * cell, ((i * 5) % 4) * cell, cell, cell));
    }
    return image;
}

} // namespace

namespace HelpAbout {

// Up to 96 is step 0, and each further 24 begun adds one: 97 to 120 give 1, 121 to 144 give 2, 192
// gives 4. From 265 on the answer stays at 8.
int StepOf(int APixelsPerInch)
{
    if (APixelsPerInch <= 96) {
        return 0;
    }
    return std::min(8, (APixelsPerInch - 97) / 24 + 1);
}

// Each step adds 25 percent, up to 300. Pictures are named up to step 4 only; beyond it the
// largest is enlarged: step 6 means 250 percent, and 256 * 1.25 = 320 is again 2.5 times 128. The
// clamp keeps the array index in range.
TCardScale ScaleOf(int AStep)
{
    static const QString logos[] = {QStringLiteral("pngLogo_128x128"), QStringLiteral("pngLogo_160x160"),
                                    QStringLiteral("pngLogo_192x192"), QStringLiteral("pngLogo_224x224"),
                                    QStringLiteral("pngLogo_256x256")};
    static const QString headers[] = {QStringLiteral("pngHeader_420x100"), QStringLiteral("pngHeader_525x125"),
                                      QStringLiteral("pngHeader_630x150"), QStringLiteral("pngHeader_735x175"),
                                      QStringLiteral("pngHeader_840x200")};
    const int step = std::clamp(AStep, 0, 8);
    const int picture = std::min(step, 4);
    return {100 + 25 * step, step <= 4 ? 1.0 : 1.0 + 0.125 * (step - 4), logos[picture], headers[picture]};
}

// For a name without a registered picture the size is taken from its end, so pngHeader_420x100 is
// drawn 420 by 100; a name without a size gives 128 by 128.
QImage Picture(const QString &AName)
{
    if (ImageResources::Exists(AName)) {
        return ImageResources::Load(AName);
    }
    static const QRegularExpression size(QStringLiteral("_(\\d+)x(\\d+)$"));
    const QRegularExpressionMatch match = size.match(AName);
    const QSize pictureSize =
        match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize(128, 128);
    return DrawArt(pictureSize, AName.startsWith(QStringLiteral("pngLogo")));
}

} // namespace HelpAbout

TTessalyHelpAboutView::TTessalyHelpAboutView(QWidget *AParent, int APixelsPerInch)
    : TViewPanel(AParent), FRandom(std::random_device{}())
{
    setObjectName(QStringLiteral("HelpAboutView"));
    const int ppi = APixelsPerInch > 0 ? APixelsPerInch : ScreenMetrics::HorzPixelsPerInch();
    const HelpAbout::TCardScale scale = HelpAbout::ScaleOf(HelpAbout::StepOf(ppi));
    const auto scaled = [&](int AValue) { return AValue * scale.Percent / 100; };
    // The 2 is the frame's one pixel on each side and is not scaled: at 125 percent the card is
    // 577 by 427.
    FCardSize = QSize(scaled(460) + 2, scaled(340) + 2);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    FOuterPanel = Panel(this, "OuterPanel", Qt::black);
    FOuterPanel->setFixedSize(FCardSize);
    layout->addWidget(FOuterPanel, 0, Qt::AlignLeft | Qt::AlignTop);
    auto *outer = new QVBoxLayout(FOuterPanel);
    outer->setContentsMargins(1, 1, 1, 1);
    FInnerPanel = Panel(FOuterPanel, "InnerPanel", Qt::white);
    outer->addWidget(FInnerPanel);
    auto *inner = new QVBoxLayout(FInnerPanel);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);

    const QImage header = HelpAbout::Picture(scale.Header);
    FAboutHeader = new QLabel(FInnerPanel);
    FAboutHeader->setObjectName(QStringLiteral("AboutHeader"));
    FAboutHeader->setScaledContents(true);
    FAboutHeader->setPixmap(QPixmap::fromImage(header));
    // Only the height is fixed; the width follows the panel, and setScaledContents stretches the
    // picture to it.
    FAboutHeader->setFixedHeight(int(std::lround(header.height() * scale.PictureScale)));
    inner->addWidget(FAboutHeader);

    FCenterPanel = Panel(FInnerPanel, "CenterPanel", Qt::white);
    inner->addWidget(FCenterPanel, 1);
    auto *center = new QHBoxLayout(FCenterPanel);
    center->setSpacing(0);
    const QImage logo = HelpAbout::Picture(scale.Logo);
    const QSize logoSize(int(std::lround(logo.width() * scale.PictureScale)),
                         int(std::lround(logo.height() * scale.PictureScale)));
    const int marginSmall = 20 * scale.Percent / 100;
    const int marginLarge = 56 * scale.Percent / 100;
    FAboutLogo = new QLabel(FCenterPanel);
    FAboutLogo->setObjectName(QStringLiteral("AboutLogo"));
    FAboutLogo->setScaledContents(true);
    FAboutLogo->setPixmap(QPixmap::fromImage(logo));
    FAboutLogo->setFixedSize(logoSize);
    center->setContentsMargins(marginSmall, marginLarge, 0, marginSmall);
    center->addWidget(FAboutLogo, 0, Qt::AlignTop);
    center->addSpacing(marginLarge);

    FRightPanel = Panel(FCenterPanel, "RightPanel", Qt::white);
    center->addWidget(FRightPanel, 1);
    auto *labels = new QVBoxLayout(FRightPanel);
    labels->setContentsMargins(0, 0, marginSmall, 0);
    labels->setSpacing(0);
    // Adds the labels from top to bottom in the order of the calls. Sizes are cut to whole pixels:
    // 15 points are 20 pixels at 100 percent and 30 at 150.
    const auto label = [&](const char *AName, int APoints, bool ABold, int ATopMargin) {
        auto *made = new QLabel(FRightPanel);
        made->setObjectName(QString::fromLatin1(AName));
        QFont font = made->font();
        // Fonts are measured at the card's own scale, not the desktop's.
        font.setPixelSize(std::max(1, APoints * 96 / 72 * scale.Percent / 100));
        font.setBold(ABold);
        made->setFont(font);
        made->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        labels->addSpacing(ATopMargin * scale.Percent / 100);
        labels->addWidget(made);
        return made;
    };
    FTitleLabel = label("TitleLabel", 15, true, 10);
    FTitleLabel->setWordWrap(true);
    FVersionLabel = label("VersionLabel", 13, true, 0);
    FCopyrightLabel = label("CopyrightLabel", 10, false, 4);
    FCopyrightLabel->setText(Localize(QStringLiteral("Free software under the GNU GPL, version 3 or later.")));
    FCopyrightLabel->setWordWrap(true);
    FDescriptionLabel = label("DescriptionLabel", 10, false, 4);
    FDescriptionLabel->setWordWrap(true);
    labels->addStretch(1);
    // The box has no frame of the window manager's, so no close box of its own: this one says how to go.
    FCloseButton = new TKorrinButton(FRightPanel);
    FCloseButton->setObjectName(QStringLiteral("btnClose"));
    FCloseButton->SetCaption(Localize(QStringLiteral("Close")));
    FCloseButton->SetCommandButton(false);
    FCloseButton->SetAutoWidth(true);
    FCloseButton->SetCancel(true);
    connect(FCloseButton, &QAbstractButton::clicked, this, [this] { CloseForm(); });
    labels->addWidget(FCloseButton, 0, Qt::AlignRight);
    PickSlogan();

    // A click goes to the innermost widget under the mouse, so each part needs the filter. The
    // Close button is left out on purpose: the filter consumes mouse releases, and without them
    // the button would never report a click.
    for (QWidget *clickable :
         {static_cast<QWidget *>(this), FOuterPanel.data(), FInnerPanel.data(), FCenterPanel.data(), FRightPanel.data(),
          static_cast<QWidget *>(FAboutLogo.data()), static_cast<QWidget *>(FAboutHeader.data()),
          static_cast<QWidget *>(FTitleLabel.data()), static_cast<QWidget *>(FVersionLabel.data()),
          static_cast<QWidget *>(FCopyrightLabel.data()), static_cast<QWidget *>(FDescriptionLabel.data())}) {
        clickable->installEventFilter(this);
    }
}

QAbstractButton *TTessalyHelpAboutView::CloseButton() const
{
    return FCloseButton;
}

QString TTessalyHelpAboutView::Title() const
{
    return FTitleLabel->text();
}

void TTessalyHelpAboutView::SetTitle(const QString &AValue)
{
    FTitleLabel->setText(AValue);
}

QString TTessalyHelpAboutView::Version() const
{
    return FVersionLabel->text();
}

void TTessalyHelpAboutView::SetVersion(const QString &AValue)
{
    FVersionLabel->setText(AValue);
}

QString TTessalyHelpAboutView::Slogan() const
{
    return FDescriptionLabel->text();
}

// Both ends of the distribution are included, hence size minus one; the slogan list must not be
// empty. The same slogan may come up twice running.
void TTessalyHelpAboutView::PickSlogan()
{
    const QStringList &slogans = HelpAbout::Slogans();
    std::uniform_int_distribution<qsizetype> pick(0, slogans.size() - 1);
    FDescriptionLabel->setText(slogans[pick(FRandom)]);
}

// Passes the closing on to FOnClose with the view as sender and leaves the close action as it was.
void TTessalyHelpAboutView::ViewClose(QObject *, TCloseAction &)
{
    FOnClose(this);
}

// A view without a parent is its own window; then there is no form around it and nothing is
// closed.
void TTessalyHelpAboutView::CloseForm()
{
    if (QWidget *form = window(); form != this) {
        form->close();
    }
}

bool TTessalyHelpAboutView::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_Escape) {
        CloseForm();
        return true;
    }
    if (AEvent->type() != QEvent::MouseButtonRelease) {
        return TViewPanel::eventFilter(AWatched, AEvent);
    }
    // Clicks on the slogan change it while FClickCount is below 3; after that they close the card
    // like a click elsewhere.
    if (AWatched == FDescriptionLabel && FClickCount < 3) {
        PickSlogan();
        ++FClickCount;
    } else {
        CloseForm();
    }
    // Consumes the release, which would otherwise travel up to the parent panels, where this same
    // filter would handle it again.
    return true;
}
