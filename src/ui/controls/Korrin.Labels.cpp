// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.Labels.h"

#include "system/UnhandledErrors.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// The lines of AText in AWidth pixels; ASize gets what they take.
void LayOut(QTextLayout &ALayout, const QString &AText, const QFont &AFont, bool AWrap, Qt::Alignment AAlignment,
            qreal AWidth, QSizeF &ASize)
{
    QString text = AText;
    // QTextLayout breaks a line at LineSeparator but not at a plain newline; swapping one
    // character for one keeps the text's length.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    ALayout.setText(text);
    ALayout.setFont(AFont);
    QTextOption option(AAlignment & Qt::AlignHorizontal_Mask);
    // ManualWrap still breaks at the separators put in above, so an unwrapped label keeps its
    // explicit lines.
    option.setWrapMode(AWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::ManualWrap);
    option.setTabStopDistance(8 * QFontMetricsF(AFont).horizontalAdvance(QLatin1Char('x')));
    ALayout.setTextOption(option);
    const qreal leading = QFontMetricsF(AFont).leading();
    qreal height = 0;
    qreal width = 0;
    ALayout.beginLayout();
    for (QTextLine line = ALayout.createLine(); line.isValid(); line = ALayout.createLine()) {
        // The width is also the box in which right and centre alignment place the line; a negative
        // one counts as 0.
        line.setLineWidth(std::max<qreal>(AWidth, 0));
        // Leading goes between lines only: three lines of 15 with a leading of 2 take 15 + 2 + 15
        // + 2 + 15 = 49.
        if (height > 0) {
            height += leading;
        }
        line.setPosition(QPointF(0, height));
        height += line.height();
        width = std::max(width, line.naturalTextWidth());
    }
    ALayout.endLayout();
    ASize = QSizeF(width, height);
}

} // namespace

TKorrinLabel::TKorrinLabel(QWidget *AParent) : QLabel(AParent)
{
    // Painting draws the text literally, so QLabel has to read it as plain too, or its own size
    // hint could measure markup that is not rendered.
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// Anything that is neither right nor centred, justified text included, reads as left.
TAlignment TKorrinLabel::Alignment() const
{
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignRight) {
        return TAlignment::taRightJustify;
    }
    if (horizontal & Qt::AlignHCenter) {
        return TAlignment::taCenter;
    }
    return TAlignment::taLeftJustify;
}

// Replaces the horizontal bits and carries the vertical ones over, so Layout survives; SetLayout
// does the reverse.
void TKorrinLabel::SetAlignment(TAlignment AValue)
{
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (AValue == TAlignment::taRightJustify) {
        horizontal = Qt::AlignRight;
    } else if (AValue == TAlignment::taCenter) {
        horizontal = Qt::AlignHCenter;
    }
    setAlignment(horizontal | (alignment() & Qt::AlignVertical_Mask));
}

TTextLayout TKorrinLabel::Layout() const
{
    const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
    if (vertical == Qt::AlignTop) {
        return TTextLayout::tlTop;
    }
    if (vertical == Qt::AlignBottom) {
        return TTextLayout::tlBottom;
    }
    return TTextLayout::tlCenter;
}

void TKorrinLabel::SetLayout(TTextLayout AValue)
{
    Qt::Alignment vertical = Qt::AlignVCenter;
    if (AValue == TTextLayout::tlTop) {
        vertical = Qt::AlignTop;
    } else if (AValue == TTextLayout::tlBottom) {
        vertical = Qt::AlignBottom;
    }
    setAlignment((alignment() & Qt::AlignHorizontal_Mask) | vertical);
}

// Shares LayOut with paintEvent, so measured and drawn lines break alike. AWidth is the room for
// text alone, without the contents margins. Fractions round up, 41.2 x 30.5 giving 42 x 31, so
// that no edge is cut.
QSize TKorrinLabel::TextSize(int AWidth) const
{
    QTextLayout layout;
    QSizeF size;
    LayOut(layout, text(), font(), wordWrap(), alignment(), AWidth, size);
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

void TKorrinLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // An enabled label takes the Active colours even in a window without focus.
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect area = contentsRect();
    QTextLayout layout;
    QSizeF size;
    LayOut(layout, text(), font(), wordWrap(), alignment(), area.width(), size);
    qreal top = area.top();
    if (alignment() & Qt::AlignBottom) {
        // QRect::bottom() is the last row inside, hence the + 1: with top 0, height 40 and text 15
        // high, the text starts at 39 + 1 - 15 = 25. Centred it would start at 12.5; text taller
        // than the area gets a start above it.
        top = area.bottom() + 1 - size.height();
    } else if (!(alignment() & Qt::AlignTop)) {
        top = area.top() + (area.height() - size.height()) / 2;
    }
    layout.draw(&painter, QPointF(area.left(), top));
}

void TKorrinLabel::resizeEvent(QResizeEvent *AEvent)
{
    QLabel::resizeEvent(AEvent);
    // The handler runs inside Qt's event dispatch, which exceptions must not cross, so whatever it
    // throws is reported here.
    try {
        FOnResize(this);
    } catch (...) {
        HandleApplicationException(QStringLiteral("resize of ") + objectName());
    }
}

TElidedLabel::TElidedLabel(QWidget *AParent) : QLabel(AParent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Only the width is lowered: an ellipsis of 12, contents margins of 1 and 1 and a margin of 2 give
// 18. A negative margin counts as 0.
QSize TElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const int ellipsis = fontMetrics().horizontalAdvance(QChar(0x2026));
    return QSize(ellipsis + margins.left() + margins.right() + 2 * std::max(margin(), 0),
                 QLabel::minimumSizeHint().height());
}

QString TElidedLabel::ShownText() const
{
    // paintEvent draws into this same rectangle; the two must stay equal, or the text would be cut
    // for a different width than it gets.
    const QRect area = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return fontMetrics().elidedText(line, Qt::ElideRight, area.width());
}

bool TElidedLabel::event(QEvent *AEvent)
{
    // A tooltip set explicitly wins and is left to QLabel.
    if (AEvent->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        // A text with line breaks differs from its one-line form even when it fits, so it also
        // gets the tooltip.
        if (ShownText() != text()) {
            QToolTip::showText(static_cast<QHelpEvent *>(AEvent)->globalPos(), text(), this);
        } else {
            QToolTip::hideText();
        }
        // Handled even when nothing is shown, so the event does not go on to the parent's tooltip.
        return true;
    }
    return QLabel::event(AEvent);
}

void TElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect area = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), ShownText(), foregroundRole());
}
