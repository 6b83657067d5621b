// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.Labels.h"

#include "system/UnhandledErrors.h"

#include <QPainter>

TKorrinLabel::TKorrinLabel(QWidget *AParent) : QLabel(AParent)
{
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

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

int TKorrinLabel::DrawFlags() const
{
    return int(alignment()) | Qt::TextExpandTabs | (wordWrap() ? Qt::TextWordWrap : 0);
}

void TKorrinLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawText(contentsRect(), DrawFlags(), text());
}

void TKorrinLabel::resizeEvent(QResizeEvent *AEvent)
{
    QLabel::resizeEvent(AEvent);
    try {
        FOnResize(this);
    } catch (...) {
        HandleApplicationException(QStringLiteral("resize of ") + objectName());
    }
}
