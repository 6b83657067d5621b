// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.PageControl.h"

#include <QEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

// One radius for the whole process, with no lock around it. ClipPath takes its radius as an
// argument and does not read this one.
int TabCornerRadius = 0;

} // namespace

TKorrinTabSheet::TKorrinTabSheet(QWidget *AParent) : QWidget(AParent) {}

QString TKorrinTabSheet::Caption() const
{
    // Once the sheet is a page, the tab's text is the caption, so a text set directly on the
    // control shows up here too.
    if (TKorrinPageControl *control = PageControl()) {
        return control->tabText(control->indexOf(const_cast<TKorrinTabSheet *>(this)));
    }
    return FCaption;
}

void TKorrinTabSheet::Fill(QWidget *ASheet, std::initializer_list<QWidget *> AWidgets)
{
    // Null both for no layout and for one of another kind. The next test tells them apart, as a
    // widget that already has a layout cannot take a second.
    auto *layout = qobject_cast<QVBoxLayout *>(ASheet->layout());
    if (layout == nullptr && ASheet->layout() == nullptr) {
        layout = new QVBoxLayout(ASheet);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    if (layout != nullptr) {
        for (QWidget *widget : AWidgets) {
            layout->addWidget(widget);
        }
    }
}

void TKorrinTabSheet::SetCaption(const QString &AValue)
{
    // Kept even while the tab holds the text, so the sheet still has a caption when it is no
    // longer a page.
    FCaption = AValue;
    if (TKorrinPageControl *control = PageControl()) {
        control->setTabText(control->indexOf(this), AValue);
    }
}

TKorrinPageControl *TKorrinTabSheet::PageControl() const
{
    // Pages live in the tab widget's stack, one level below the control.
    for (QWidget *up = parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (auto *control = qobject_cast<TKorrinPageControl *>(up)) {
            // Being inside the control is not enough. A sheet that AddTab has just created is a
            // child of the control but not yet a page, so its index is -1 and the result is null.
            return control->indexOf(const_cast<TKorrinTabSheet *>(this)) >= 0 ? control : nullptr;
        }
    }
    return nullptr;
}

TKorrinPageControl::TKorrinPageControl(QWidget *AParent) : QTabWidget(AParent)
{
    setDocumentMode(false);
}

// Any relayout deep inside a page bubbles up here as a layout request, and
// the base class then repaints the whole control with every page widget in
// it; when nothing would move, only the size hint is passed on.
bool TKorrinPageControl::event(QEvent *AEvent)
{
    if (AEvent->type() == QEvent::LayoutRequest && isVisible()) {
        if (LayoutSettled()) {
            updateGeometry();
            return true;
        }
        const bool result = QTabWidget::event(AEvent);
        QStyleOptionTabWidgetFrame option;
        initStyleOption(&option);
        // Taken after the base class has done its layout, as the pane that layout was made for.
        // Until the first visible request has come through here it is null, and LayoutSettled
        // answers false.
        FLastPane = style()->subElementRect(QStyle::SE_TabWidgetTabPane, &option, this);
        return result;
    }
    return QTabWidget::event(AEvent);
}

bool TKorrinPageControl::LayoutSettled() const
{
    // The name Qt itself gives the page stack. If it is not found, the layout counts as unsettled
    // and the base class does the full pass.
    const auto *stack =
        findChild<const QStackedWidget *>(QStringLiteral("qt_tabwidget_stackedwidget"), Qt::FindDirectChildrenOnly);
    if (!stack || FLastPane.isNull()) {
        return false;
    }
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    const QStyle *style = this->style();
    // The pane has no widget whose geometry could be asked, so it is compared with the remembered
    // one. The tab bar and the pages are compared with where they are now.
    if (style->subElementRect(QStyle::SE_TabWidgetTabPane, &option, this) != FLastPane ||
        style->subElementRect(QStyle::SE_TabWidgetTabBar, &option, this) != tabBar()->geometry() ||
        style->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this) != stack->geometry()) {
        return false;
    }
    const QWidget *left = cornerWidget(Qt::TopLeftCorner);
    const QWidget *right = cornerWidget(Qt::TopRightCorner);
    // A corner without a widget counts as in place.
    return (!left || style->subElementRect(QStyle::SE_TabWidgetLeftCorner, &option, this) == left->geometry()) &&
           (!right || style->subElementRect(QStyle::SE_TabWidgetRightCorner, &option, this) == right->geometry());
}

TKorrinTabSheet *TKorrinPageControl::AddTab(const QString &ACaption)
{
    auto *sheet = new TKorrinTabSheet(this);
    addTab(sheet, ACaption);
    // Follows addTab so that the sheet already finds its control. This fills the sheet's own copy
    // of the caption and sets the same tab text once more.
    sheet->SetCaption(ACaption);
    return sheet;
}

TKorrinTabSheet *TKorrinPageControl::ActivePage() const
{
    return qobject_cast<TKorrinTabSheet *>(currentWidget());
}

void TKorrinPageControl::SetActivePage(TKorrinTabSheet *APage)
{
    setCurrentWidget(APage);
}

int TKorrinRoundedTabPainter::CornerRadius()
{
    return TabCornerRadius;
}

int TKorrinRoundedTabPainter::SetCornerRadius(int AValue)
{
    const int previous = TabCornerRadius;
    TabCornerRadius = AValue;
    return previous;
}

QPainterPath TKorrinRoundedTabPainter::ClipPath(const QRect &ATab, QTabWidget::TabPosition APosition, int ARadius,
                                                qreal AScale)
{
    QPainterPath path;
    // Rounded to whole pixels, halves away from zero: radius 3 at scale 1.5 is 4.5 and becomes 5.
    const int r = static_cast<int>(std::lround(ARadius * AScale));
    if (ATab.isEmpty() || r <= 0) {
        path.addRect(ATab);
        return path;
    }
    QRect grown = ATab;
    switch (APosition) {
    case QTabWidget::North:
        // Pushes the two corners on the page side out of the tab. With r = 5, a tab 20 high
        // becomes 30 high and its lower arcs start at 25, below the tab's edge, so that edge stays
        // straight.
        grown.setBottom(grown.bottom() + 2 * r);
        break;
    case QTabWidget::South:
        grown.setTop(grown.top() - 2 * r);
        break;
    case QTabWidget::West:
        grown.setRight(grown.right() + 2 * r);
        break;
    case QTabWidget::East:
        grown.setLeft(grown.left() - 2 * r);
        break;
    }
    path.addRoundedRect(grown, r, r);
    return path;
}
