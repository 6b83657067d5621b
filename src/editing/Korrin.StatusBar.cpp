// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Korrin.StatusBar.h"

#include "ui/skins/Korrin.UI.ColorTools.h"
#include "ui/skins/LookAndFeel.h"
#include "ui/skins/Tessaly.Skins.h"

#include <QEvent>

#include <memory>

namespace StatusBars {

// Keeps a row of text labels in one list and gives their text a colour worked out from the active
// skin. The bar colours its panels again when a panel is added and when its font, palette or style
// changes. That path runs through one method, which asks the free colour function here and then
// sets a palette on each panel. A flag stops this method from entering itself while it does so.
QColor TextColorFor(const QPalette &APalette)
{
    const auto *skin = dynamic_cast<const TOurSkinPainter *>(LookAndFeel::RootPainter());
    if (skin == nullptr) {
        return APalette.color(QPalette::WindowText);
    }
    const TSkinElement element =
        skin->SkinData().Groups.value(QStringLiteral("Form")).Elements.value(QStringLiteral("FormStatusBar"));
    if (element.TextColor.isValid()) {
        return element.TextColor;
    }
    const auto dark = [](const QColor &AColor) { return IsDarkColor(ColorTools::FromQColor(AColor)); };
    if (element.Color.isValid()) {
        return dark(element.Color) ? QColor(Qt::white) : QColor(Qt::black);
    }
    if (dark(skin->DefaultContentColor()) ||
        skin->LookAndFeelName().compare(QLatin1String("Sharp"), Qt::CaseInsensitive) == 0) {
        return QColor(Qt::white);
    }
    return QColor(Qt::black);
}

} // namespace StatusBars

TKorrinStatusBar::TKorrinStatusBar(QWidget *AOwner) : QStatusBar(AOwner)
{
    setSizeGripEnabled(false);
    ApplyTextColor();
}

QLabel *TKorrinStatusBar::AddPanel(int AWidth)
{
    auto *panel = new QLabel(this);
    // The number is the count before the append, so the first panel is "Panel0".
    panel->setObjectName(QStringLiteral("Panel%1").arg(FPanels.size()));
    panel->setTextFormat(Qt::PlainText);
    if (AWidth >= 0) {
        panel->setFixedWidth(AWidth);
        addWidget(panel, 0);
    } else {
        addWidget(panel, 1);
    }
    FPanels.append(panel);
    ApplyTextColor();
    return panel;
}

QString TKorrinStatusBar::PanelText(int AIndex) const
{
    // Panel() answers null for an index outside the list, so a wrong index reads as empty text.
    const QLabel *panel = Panel(AIndex);
    return panel != nullptr ? panel->text() : QString();
}

void TKorrinStatusBar::SetPanelText(int AIndex, const QString &AText)
{
    if (QLabel *panel = Panel(AIndex)) {
        panel->setText(AText);
    }
}

void TKorrinStatusBar::ClearPanels()
{
    while (!FPanels.isEmpty()) {
        // removeWidget only takes the label off the bar; the unique_ptr deletes it at the end of
        // the pass. The label has left FPanels first, so ApplyTextColor cannot meet a deleted one.
        std::unique_ptr<QLabel> panel(FPanels.takeLast());
        removeWidget(panel.get());
    }
}

void TKorrinStatusBar::SetSimplePanel(bool AValue)
{
    if (!AValue) {
        return;
    }
    if (FPanels.isEmpty()) {
        AddPanel(-1);
    }
    // Panels go from the end, so the one that stays is panel 0 with its text and width.
    while (FPanels.size() > 1) {
        std::unique_ptr<QLabel> panel(FPanels.takeLast());
        removeWidget(panel.get());
    }
}

void TKorrinStatusBar::SetSimpleText(const QString &AValue)
{
    if (SimplePanel()) {
        SetPanelText(0, AValue);
    }
}

void TKorrinStatusBar::SetParentFont(bool AValue)
{
    if (AValue) {
        // A default QFont sets nothing itself, so the bar takes its font from the parent again;
        // with the attribute cleared, ParentFont() reads true.
        setFont(QFont());
        setAttribute(Qt::WA_SetFont, false);
    } else {
        setFont(font());
    }
}

void TKorrinStatusBar::changeEvent(QEvent *AEvent)
{
    QStatusBar::changeEvent(AEvent);
    switch (AEvent->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        ApplyTextColor();
        break;
    default:
        break;
    }
}

void TKorrinStatusBar::ApplyTextColor()
{
    // Setting the panels' palettes sends change events of their own.
    if (FApplyingTextColor) {
        return;
    }
    FApplyingTextColor = true;
    FTextColor = StatusBars::TextColorFor(palette());
    for (QLabel *panel : std::as_const(FPanels)) {
        // Only the text colour is set: the rest still follows the bar.
        QPalette colors;
        colors.setColor(QPalette::WindowText, FTextColor);
        panel->setPalette(colors);
    }
    FApplyingTextColor = false;
}
