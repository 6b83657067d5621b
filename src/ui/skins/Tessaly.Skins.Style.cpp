// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing of the program's skins: a proxy over Fusion that rounds
// buttons, scroll-bar parts, progress bars, check boxes, group boxes, the
// tabs of page controls and menu selections, in the painter's palette, and
// outlines edits, spin and combo boxes, frames, check boxes, radio buttons and
// the progress groove at 3:1 against the window.
#include "ui/controls/Korrin.PageControl.h"
#include "ui/skins/Korrin.UI.ColorTools.h"
#include "ui/skins/Tessaly.Skins.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>

#include <algorithm>
#include <cmath>

namespace {

// Pixels at 96 dots per inch, scaled to the widget's screen.
int Scaled(int APixels, const QWidget *AWidget)
{
    // Without a widget the screen counts as 96. At 144 dots per inch 4 becomes 6, and at 120 a 3
    // becomes 3.75, rounded to 4. The lower bound of 1 keeps a small measure from vanishing.
    const int dpi = AWidget != nullptr ? AWidget->logicalDpiX() : 96;
    return std::max(1, static_cast<int>(std::lround(APixels * dpi / 96.0)));
}

// The order of the tests is the order of precedence: disabled hides pressed, and pressed hides
// hot. A checked control (State_On) counts as pressed. ADefault matters only when none of these
// apply, so a default button under the mouse is drawn hot.
TButtonState StateOf(const QStyleOption &AOption, bool ADefault = false)
{
    if (!(AOption.state & QStyle::State_Enabled)) {
        return TButtonState::Disabled;
    }
    if (AOption.state & (QStyle::State_Sunken | QStyle::State_On)) {
        return TButtonState::Pressed;
    }
    if (AOption.state & QStyle::State_MouseOver) {
        return TButtonState::Hot;
    }
    return ADefault ? TButtonState::Default : TButtonState::Normal;
}

// Saves the clip, narrows it to a rounded rectangle, and puts it back when done.
class TRoundedClip {
public:
    TRoundedClip(QPainter &APainter, const QRectF &ARect, qreal ARadius) : FPainter(APainter)
    {
        // Saved even when no clip is set below, so that the restore in the destructor has its
        // match. An empty rectangle or a zero radius leaves the clip as it was.
        FPainter.save();
        if (!ARect.isEmpty() && ARadius > 0) {
            QPainterPath path;
            path.addRoundedRect(ARect, ARadius, ARadius);
            // Intersecting keeps the caller's clip in force; replacing it could let the drawing
            // spill over neighbouring widgets.
            FPainter.setClipPath(path, Qt::IntersectClip);
        }
    }
    ~TRoundedClip() { FPainter.restore(); }

private:
    QPainter &FPainter;
};

// Takes colours from two places: the state table in FPalette for buttons and scroll bars, and the
// palette in the style option for most other parts. What it doesn't draw itself goes on to Fusion,
// often with an outline laid over the result. The colours are fixed at construction, so changed
// skin data needs a new style.
class TSkinStyle : public QProxyStyle {
public:
    TSkinStyle(const TSkinPalette &APalette, bool ARoundCheckBoxes, const QColor &AScrollContent)
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), FPalette(APalette),
          FRoundCheckBoxes(ARoundCheckBoxes), FScrollContent(AScrollContent)
    {
    }

    // The table holds five states for each group: 0 thumb, 1 arrow background, 2 arrow glyph, 3
    // button face, 4 button border. Group 3 with state value 1 gives 3 * 5 + 1 = 16. The entry is
    // dereferenced unchecked, so this is only for groups 0 to 3, which both skins fill; the border
    // group has gaps and is read directly.
    QColor Entry(int AGroup, TButtonState AState) const { return *FPalette[AGroup * 5 + static_cast<int>(AState)]; }

    QIcon standardIcon(StandardPixmap AIcon, const QStyleOption *AOption, const QWidget *AWidget) const override
    {
        // Drawn here: the base style reads a picture file, and reading the first one loads every image plugin.
        if (AIcon == SP_ToolBarHorizontalExtensionButton || AIcon == SP_ToolBarVerticalExtensionButton) {
            const bool vertical = AIcon == SP_ToolBarVerticalExtensionButton;
            // Without a widget the direction of the whole application decides.
            const bool rightToLeft = AWidget != nullptr ? AWidget->layoutDirection() == Qt::RightToLeft
                                                        : QGuiApplication::layoutDirection() == Qt::RightToLeft;
            // Slot 0 points right, 1 left and 2 down. A vertical bar uses slot 2 in either layout
            // direction.
            QIcon &icon = FExtensionIcons[vertical ? 2 : rightToLeft ? 1 : 0];
            // Drawn on the first request and kept for the life of the style.
            if (icon.isNull()) {
                icon = ExtensionIcon(vertical, rightToLeft);
            }
            return icon;
        }
        return QProxyStyle::standardIcon(AIcon, AOption, AWidget);
    }

    void drawPrimitive(PrimitiveElement AElement, const QStyleOption *AOption, QPainter *APainter,
                       const QWidget *AWidget) const override
    {
        switch (AElement) {
        case PE_PanelButtonCommand:
        case PE_PanelButtonBevel:
            DrawButton(*AOption, *APainter, AWidget, false);
            return;
        case PE_PanelButtonTool:
            // A tool button at rest has no panel, so the bar shows through. A checked one gets its
            // panel even without the mouse.
            if (AOption->state & (State_MouseOver | State_Sunken | State_On)) {
                DrawButton(*AOption, *APainter, AWidget, true);
            }
            return;
        case PE_IndicatorCheckBox: {
            const int r3 = Scaled(3, AWidget);
            // Rounding needs room for two radii on each side. At 96 dots per inch the box must be
            // at least 6 by 6; a smaller one gets the square outline below.
            if (FRoundCheckBoxes && AOption->rect.width() >= 2 * r3 && AOption->rect.height() >= 2 * r3) {
                // The clip lasts until the return, so it cuts the corners of the base's box and
                // also bounds the outline drawn after it.
                TRoundedClip clip(*APainter, AOption->rect, r3);
                QProxyStyle::drawPrimitive(AElement, AOption, APainter, AWidget);
                DrawRoundedOutline(*AOption, *APainter, r3);
                return;
            }
            QProxyStyle::drawPrimitive(AElement, AOption, APainter, AWidget);
            DrawRoundedOutline(*AOption, *APainter, 0);
            return;
        }
        case PE_FrameLineEdit:
            // The base goes first, so that the outline covers the weaker one it draws.
            QProxyStyle::drawPrimitive(AElement, AOption, APainter, AWidget);
            DrawRoundedOutline(*AOption, *APainter);
            return;
        case PE_Frame:
            QProxyStyle::drawPrimitive(AElement, AOption, APainter, AWidget);
            APainter->save();
            APainter->setPen(Boundary(AOption->palette));
            APainter->setBrush(Qt::NoBrush);
            // A one-pixel pen makes drawRect cover one pixel more than the width and height it is
            // given, so both are cut by one to stay inside the option's rectangle.
            APainter->drawRect(AOption->rect.adjusted(0, 0, -1, -1));
            APainter->restore();
            return;
        case PE_IndicatorRadioButton: {
            QProxyStyle::drawPrimitive(AElement, AOption, APainter, AWidget);
            // The ring where the base draws it, in the boundary colour.
            const QRect box = AOption->rect;
            // An even width is first raised to the next odd one. A width of 13 gives 13 / 2 - 1 =
            // 5.5, and 14 gives 15 / 2 - 1 = 6.5.
            const qreal radius = (box.width() + (box.width() + 1) % 2) / 2.0 - 1;
            APainter->save();
            APainter->setRenderHint(QPainter::Antialiasing);
            APainter->setPen(OutlineColor(*AOption, 4.5));
            APainter->setBrush(Qt::NoBrush);
            APainter->drawEllipse(QPointF(box.center() + QPoint(1, 1)), radius, radius);
            APainter->restore();
            return;
        }
        case PE_FrameGroupBox: {
            const int r4 = Scaled(4, AWidget);
            APainter->save();
            APainter->setRenderHint(QPainter::Antialiasing);
            APainter->setPen(AOption->palette.color(QPalette::Mid));
            APainter->setBrush(Qt::NoBrush);
            // The half-pixel inset puts the pen on pixel centres: the straight sides stay sharp
            // and the line stays inside the rectangle.
            APainter->drawRoundedRect(QRectF(AOption->rect).adjusted(0.5, 0.5, -0.5, -0.5), r4, r4);
            APainter->restore();
            return;
        }
        default:
            break;
        }
        QProxyStyle::drawPrimitive(AElement, AOption, APainter, AWidget);
    }

    void drawControl(ControlElement AElement, const QStyleOption *AOption, QPainter *APainter,
                     const QWidget *AWidget) const override
    {
        switch (AElement) {
        case CE_ProgressBarGroove: {
            const QRectF bounds = AOption->rect;
            // A third of the shorter side, as for the chunk and the scroll-bar parts. A bar of 200
            // by 18 gets a radius of 6.
            const qreal radius = std::min(bounds.width(), bounds.height()) / 3.0;
            {
                // The inner block ends this clip before the outline is drawn, so the clip's edge
                // can't shave the smoothed line.
                TRoundedClip clip(*APainter, bounds, radius);
                // The window colour goes under the base colour, which matters only if the base
                // colour is translucent.
                APainter->fillRect(AOption->rect, AOption->palette.color(QPalette::Window));
                APainter->fillRect(AOption->rect, AOption->palette.color(QPalette::Base));
            }
            APainter->save();
            APainter->setRenderHint(QPainter::Antialiasing);
            APainter->setPen(Boundary(AOption->palette));
            APainter->setBrush(Qt::NoBrush);
            APainter->drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
            APainter->restore();
            return;
        }
        case CE_ProgressBarContents:
            DrawProgressChunk(*AOption, *APainter, AWidget);
            return;
        case CE_ProgressBarLabel:
            DrawProgressLabel(*AOption, *APainter);
            return;
        case CE_TabBarTabShape:
            if (const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(AOption)) {
                // Only a tab bar that is the direct child of a page control gets rounded tabs;
                // others are left to the base, as they are when the corner radius is 0.
                const auto *control =
                    AWidget != nullptr ? qobject_cast<const TKorrinPageControl *>(AWidget->parentWidget()) : nullptr;
                if (control != nullptr && TKorrinRoundedTabPainter::CornerRadius() > 0) {
                    APainter->save();
                    // The last argument is the screen's scale as a fraction: at 144 dots per inch
                    // Scaled(96) is 144, which gives 1.5.
                    APainter->setClipPath(TKorrinRoundedTabPainter::ClipPath(tab->rect, control->tabPosition(),
                                                                             TKorrinRoundedTabPainter::CornerRadius(),
                                                                             Scaled(96, AWidget) / 96.0),
                                          Qt::IntersectClip);
                    QProxyStyle::drawControl(AElement, AOption, APainter, AWidget);
                    APainter->restore();
                    return;
                }
            }
            break;
        case CE_MenuItem:
        case CE_MenuBarItem:
            // A disabled item under the cursor gets no rounded block and is left wholly to the
            // base.
            if (AOption->state & State_Selected && AOption->state & State_Enabled) {
                const int r4 = Scaled(4, AWidget);
                APainter->save();
                APainter->setRenderHint(QPainter::Antialiasing);
                APainter->setPen(Qt::NoPen);
                APainter->setBrush(AOption->palette.color(QPalette::Highlight));
                APainter->drawRoundedRect(QRectF(AOption->rect).adjusted(1, 0, -1, 0), r4, r4);
                APainter->restore();
                if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(AOption)) {
                    // The rounded block is the selection; the base draws the text over it.
                    QStyleOptionMenuItem copy(*item);
                    // Both fills are made transparent in a copy, as the option itself is const.
                    // Otherwise the base would paint a square selection or background over the
                    // block just drawn.
                    copy.palette.setColor(QPalette::Highlight, Qt::transparent);
                    copy.palette.setColor(QPalette::Window, Qt::transparent);
                    QProxyStyle::drawControl(AElement, &copy, APainter, AWidget);
                    return;
                }
            }
            break;
        default:
            break;
        }
        QProxyStyle::drawControl(AElement, AOption, APainter, AWidget);
    }

    void drawComplexControl(ComplexControl AControl, const QStyleOptionComplex *AOption, QPainter *APainter,
                            const QWidget *AWidget) const override
    {
        switch (AControl) {
        case CC_ScrollBar:
            // A bar given colours of its own (an editor's) is drawn in them.
            if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(AOption);
                bar != nullptr && (AWidget == nullptr || !AWidget->testAttribute(Qt::WA_SetPalette))) {
                DrawScrollBar(*bar, *APainter, AWidget);
                return;
            }
            break;
        case CC_SpinBox:
        case CC_ComboBox:
            QProxyStyle::drawComplexControl(AControl, AOption, APainter, AWidget);
            // The option is a spin box or a combo box, so one of the two casts gives null, and
            // null passes its test. The outline is left out only when the cast that fits says the
            // control has no frame.
            if (const auto *frame = qstyleoption_cast<const QStyleOptionSpinBox *>(AOption);
                frame == nullptr || frame->frame) {
                if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(AOption);
                    combo == nullptr || combo->frame) {
                    DrawRoundedOutline(*AOption, *APainter);
                }
            }
            return;
        default:
            break;
        }
        QProxyStyle::drawComplexControl(AControl, AOption, APainter, AWidget);
    }

    int pixelMetric(PixelMetric AMetric, const QStyleOption *AOption, const QWidget *AWidget) const override
    {
        const int base = QProxyStyle::pixelMetric(AMetric, AOption, AWidget);
        // Keeps the thumb big enough to grab in a long document: 28 pixels at 96 dots per inch, 42
        // at 144. A larger value from the base stands.
        if (AMetric == PM_ScrollBarSliderMin) {
            return std::max(base, Scaled(28, AWidget));
        }
        return base;
    }

    int styleHint(StyleHint AHint, const QStyleOption *AOption, const QWidget *AWidget,
                  QStyleHintReturn *AReturn) const override
    {
        // Transient bars fade out and float over the content. Refusing them keeps the bars visible
        // with a strip of their own.
        if (AHint == SH_ScrollBar_Transient) {
            return 0;
        }
        return QProxyStyle::styleHint(AHint, AOption, AWidget, AReturn);
    }

private:
    // Where a control ends: at 3:1 against the window and the content, from the
    // skin's normal button border (the window's own darker shade is lost on black).
    // A thin curve, smoothed at its edges, asks for more than a straight line.
    QColor Boundary(const QPalette &APalette, double ARatio = 3.0) const
    {
        // Entry 21 is empty in DeepBlack, which then starts from entry 20; that one has to be
        // filled in every skin. The second adjustment starts from the result of the first, so the
        // content colour is dealt with last.
        const QColor start = FPalette[21].value_or(*FPalette[20]);
        return ColorTools::WithContrast(ColorTools::WithContrast(start, APalette.color(QPalette::Window), ARatio),
                                        APalette.color(QPalette::Base), ARatio);
    }

    // The boundary, or the selection's colour while the control has the focus.
    QColor OutlineColor(const QStyleOption &AOption, double ARatio = 3.0) const
    {
        // With the focus, the contrast is sought against the window only, not against the content
        // as in Boundary.
        if (AOption.state & State_HasFocus) {
            return ColorTools::WithContrast(AOption.palette.color(QPalette::Highlight),
                                            AOption.palette.color(QPalette::Window), ARatio);
        }
        return Boundary(AOption.palette, ARatio);
    }

    // The outline of an edit-like control, where the base draws its own.
    void DrawRoundedOutline(const QStyleOption &AOption, QPainter &APainter, qreal ARadius = 2) const
    {
        APainter.save();
        APainter.setRenderHint(QPainter::Antialiasing);
        // Together with the rectangle shortened by one below, this puts the pen on pixel centres.
        // A control of 100 by 20 gets a path of 99 by 19 from 0.5, and the stroke fills just its
        // outermost pixels.
        APainter.translate(0.5, 0.5);
        APainter.setPen(OutlineColor(AOption));
        APainter.setBrush(Qt::NoBrush);
        const QRect rect = AOption.rect.adjusted(0, 0, -1, -1);
        // The check box passes 0 for square corners when rounding is off or the box is too small.
        // The default radius of 2 isn't scaled to the screen.
        if (ARadius > 0) {
            APainter.drawRoundedRect(rect, ARadius, ARadius);
        } else {
            APainter.drawRect(rect);
        }
        APainter.restore();
    }

    void DrawButton(const QStyleOption &AOption, QPainter &APainter, const QWidget *AWidget, bool ATool) const
    {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(&AOption);
        // Only a push button's option carries this flag. For other options the cast gives null and
        // the button counts as not default.
        const bool isDefault = button != nullptr && (button->features & QStyleOptionButton::DefaultButton);
        const TButtonState state = StateOf(AOption, isDefault);
        const int r4 = Scaled(4, AWidget);
        // A colour of the button's own replaces the face.
        const QColor given = AOption.palette.color(QPalette::Button);
        const bool ownColor = AWidget != nullptr && AWidget->testAttribute(Qt::WA_SetPalette) &&
                              given != AWidget->style()->standardPalette().color(QPalette::Button);
        // A colour of the button's own is the same in each state, so only the border can still
        // change when the button is hovered or pressed.
        const QColor face = ownColor ? given : Entry(3, state);
        // Read directly and not through Entry, because a skin may leave out the border of some
        // states. The pen then takes the face colour, and the button has no visible edge.
        const std::optional<QColor> border = FPalette[20 + static_cast<int>(state)];
        APainter.save();
        APainter.setClipRect(AOption.rect, Qt::IntersectClip);
        // The corners outside the rounding get the window colour. A tool button skips this, so
        // whatever its bar painted stays visible there.
        if (!ATool) {
            APainter.fillRect(AOption.rect, AOption.palette.color(QPalette::Window));
        }
        APainter.setRenderHint(QPainter::Antialiasing);
        APainter.setPen(QPen(border.value_or(face), 1));
        APainter.setBrush(face);
        APainter.drawRoundedRect(QRectF(AOption.rect).adjusted(0.5, 0.5, -0.5, -0.5), r4, r4);
        APainter.restore();
    }

    void DrawProgressChunk(const QStyleOption &AOption, QPainter &APainter, const QWidget *AWidget) const
    {
        const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(&AOption);
        // Equal bounds, such as 0 and 0, mean a busy bar: the base draws its moving pattern.
        // Leaving here also keeps the division below from a zero divisor.
        if (bar == nullptr || bar->maximum <= bar->minimum) {
            QProxyStyle::drawControl(CE_ProgressBarContents, &AOption, &APainter, AWidget);
            return;
        }
        // With bounds 0 and 120, a progress of 30 gives 0.25, so a bar 200 wide gets a chunk of
        // 50. The clamp covers a progress outside the bounds; QProgressBar holds minimum - 1 after
        // a reset.
        const double part =
            std::clamp(double(bar->progress - bar->minimum) / double(bar->maximum - bar->minimum), 0.0, 1.0);
        QRectF chunk = bar->rect;
        chunk.setWidth(chunk.width() * part);
        // At zero progress nothing may show. TRoundedClip also sets no clip for an empty
        // rectangle, so it can't be relied on here.
        if (chunk.isEmpty()) {
            return;
        }
        // The radius follows the shorter side, so a chunk just started stays in shape: 3 by 18
        // gets a radius of 1.
        TRoundedClip clip(APainter, chunk, std::min(chunk.width(), chunk.height()) / 3.0);
        APainter.fillRect(chunk, bar->palette.color(QPalette::Highlight));
    }

    void DrawProgressLabel(const QStyleOption &AOption, QPainter &APainter) const
    {
        const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(&AOption);
        if (bar == nullptr || !bar->textVisible || bar->text.isEmpty()) {
            return;
        }
        // A busy bar counts as 0, which puts the split at the left edge and draws the whole text
        // in the content colour.
        const double part =
            bar->maximum > bar->minimum
                ? std::clamp(double(bar->progress - bar->minimum) / double(bar->maximum - bar->minimum), 0.0, 1.0)
                : 0.0;
        // A bar from 0, 200 wide, at 0.25 splits at 50: the first clip covers pixels 0 to 49 and
        // the second 50 to 199. The text is drawn twice in the same place, so a letter on the
        // split changes colour part way through.
        const int split = bar->rect.left() + static_cast<int>(bar->rect.width() * part);
        // White on the chunk, the content text colour beside it.
        APainter.save();
        APainter.setClipRect(QRect(bar->rect.left(), bar->rect.top(), split - bar->rect.left(), bar->rect.height()));
        APainter.setPen(Qt::white);
        APainter.drawText(bar->rect, Qt::AlignCenter, bar->text);
        // Replaces the first clip. QRect::right is the last pixel inside, hence the + 1.
        APainter.setClipRect(QRect(split, bar->rect.top(), bar->rect.right() - split + 1, bar->rect.height()));
        APainter.setPen(bar->palette.color(QPalette::Text));
        APainter.drawText(bar->rect, Qt::AlignCenter, bar->text);
        APainter.restore();
    }

    // The bar's state flags are shared by its parts, so activeSubControls has to tell which part
    // they concern. Without that test, pressing the thumb would also draw both arrow buttons
    // pressed.
    TButtonState PartState(const QStyleOptionSlider &ABar, SubControl APart) const
    {
        if (!(ABar.state & State_Enabled)) {
            return TButtonState::Disabled;
        }
        if (ABar.activeSubControls & APart) {
            return ABar.state & State_Sunken ? TButtonState::Pressed : TButtonState::Hot;
        }
        return TButtonState::Normal;
    }

    // The part deflated by 1 pixel along the bar and 2 across it, scaled.
    QRectF Deflated(const QRect &APart, bool AHorizontal, const QWidget *AWidget) const
    {
        // At 96 dots per inch a vertical thumb of 16 by 40 shrinks to 12 by 38. Only the drawing
        // shrinks; the rectangle that reacts to the mouse keeps its full size.
        const qreal along = Scaled(1, AWidget);
        const qreal across = Scaled(2, AWidget);
        return AHorizontal ? QRectF(APart).adjusted(along, across, -along, -across)
                           : QRectF(APart).adjusted(across, along, -across, -along);
    }

    void DrawScrollBar(const QStyleOptionSlider &ABar, QPainter &APainter, const QWidget *AWidget) const
    {
        const bool horizontal = ABar.orientation == Qt::Horizontal;
        // Fills the whole bar first. The groove gets no drawing of its own: it is what stays
        // visible between the buttons and the thumb.
        APainter.fillRect(ABar.rect, FScrollContent);
        APainter.save();
        APainter.setRenderHint(QPainter::Antialiasing);
        APainter.setPen(Qt::NoPen);
        const auto rounded = [&APainter](const QRectF &ARect, const QColor &AColor) {
            // A part that is missing, or too small to survive the deflating, comes in empty or
            // with a negative size, and both count as empty.
            if (ARect.isEmpty()) {
                return;
            }
            const qreal radius = std::min(ARect.width(), ARect.height()) / 3.0;
            APainter.setBrush(AColor);
            APainter.drawRoundedRect(ARect, radius, radius);
        };
        for (const SubControl part : {SC_ScrollBarSubLine, SC_ScrollBarAddLine}) {
            const QRect rect = subControlRect(CC_ScrollBar, &ABar, part, AWidget);
            const QRectF button = Deflated(rect, horizontal, AWidget);
            const TButtonState state = PartState(ABar, part);
            rounded(button, Entry(1, state));
            // The glyph takes the same state as its button, so the two change together.
            DrawArrow(APainter, button, horizontal, part == SC_ScrollBarSubLine, ABar.direction == Qt::RightToLeft,
                      Entry(2, state));
        }
        const QRect slider = subControlRect(CC_ScrollBar, &ABar, SC_ScrollBarSlider, AWidget);
        rounded(Deflated(slider, horizontal, AWidget), Entry(0, PartState(ABar, SC_ScrollBarSlider)));
        APainter.restore();
    }

    static void DrawArrow(QPainter &APainter, const QRectF &AButton, bool AHorizontal, bool AUp, bool ARightToLeft,
                          const QColor &AColor)
    {
        if (AButton.isEmpty()) {
            return;
        }
        // The triangle is twice this long and wide, so a button 12 wide gets an arrow of 6 by 6 in
        // its middle.
        const qreal size = std::min(AButton.width(), AButton.height()) / 4.0;
        const QPointF c = AButton.center();
        bool towardsStart = AUp;
        // From right to left the bar is mirrored and its start lies on the right, so the
        // horizontal arrows swap. Vertical ones keep their direction.
        if (AHorizontal && ARightToLeft) {
            towardsStart = !towardsStart;
        }
        QPolygonF arrow;
        if (AHorizontal) {
            const qreal d = towardsStart ? -size : size;
            // The tip lies at +d and the base at -d, so the sign of d alone turns the arrow round.
            arrow << QPointF(c.x() + d, c.y()) << QPointF(c.x() - d, c.y() - size) << QPointF(c.x() - d, c.y() + size);
        } else {
            const qreal d = towardsStart ? -size : size;
            arrow << QPointF(c.x(), c.y() + d) << QPointF(c.x() - size, c.y() - d) << QPointF(c.x() + size, c.y() - d);
        }
        // Relies on the caller having switched the pen off; with a pen the triangle would also get
        // an outline.
        APainter.setBrush(AColor);
        APainter.drawPolygon(arrow);
    }

    // A toolbar's overflow button: two chevrons, pointing right (left from right to left) or down, in a grey
    // that reads on light and dark bars.
    static QIcon ExtensionIcon(bool AVertical, bool ARightToLeft)
    {
        QIcon icon;
        // Several sizes are drawn so that the icon can pick a near one instead of blurring a
        // single picture.
        for (const int size : {8, 16, 32}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(
                QPen(QColor(128, 128, 128), std::max(1.0, size / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            // With the origin in the middle, the rotation turns the chevrons in place. They are
            // drawn pointing right, and 90 degrees turns them down because y grows downwards.
            painter.translate(size / 2.0, size / 2.0);
            painter.rotate(AVertical ? 90 : ARightToLeft ? 180 : 0);
            const qreal half = size * 0.22;
            // At size 16 the chevrons run from -3.52 to 0 and from 0.96 to 4.48, 3.52 above and
            // below the centre.
            for (const qreal x : {-size * 0.22, size * 0.06}) {
                painter.drawPolyline(QPolygonF({QPointF(x, -half), QPointF(x + half, 0), QPointF(x, half)}));
            }
            // Ended first, so that the icon receives a finished pixmap with no painter still open
            // on it.
            painter.end();
            icon.addPixmap(pixmap);
        }
        return icon;
    }

    TSkinPalette FPalette;
    bool FRoundCheckBoxes;
    QColor FScrollContent;
    // Mutable because standardIcon is const and fills the slots as they are asked for.
    mutable QIcon FExtensionIcons[3];
};

} // namespace

std::unique_ptr<QStyle> Skins::CreateSkinStyle(const TOurSkinPainter &APainter)
{
    // One colour serves both orientations; the horizontal element isn't read here. It is read at
    // this moment, so a later override shows only in a style created after it.
    const QColor scroll = APainter.SkinData()
                              .Groups.value(QStringLiteral("Common"))
                              .Elements.value(QStringLiteral("ScrollContentVert"))
                              .Color;
    return std::make_unique<TSkinStyle>(APainter.SkinPalette(), APainter.RoundCheckBoxes(), scroll);
}
