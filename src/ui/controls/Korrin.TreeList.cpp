// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.TreeList.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTreeWidgetItemIterator>

#include <algorithm>

namespace {

// Numbers the nodes of a tree by walking it depth first, and rounds both its selected cells and
// its outline. One radius provider, shared by all the trees, feeds both: the delegate asks it at
// each paint, and UpdateRegion asks it when the tree is shown, resized or its model changes.
// Installing a provider repaints nothing by itself, so an existing tree's mask follows at the next
// of those events.
TKorrinTreeList::TCornerRadiusProvider &Provider()
{
    static TKorrinTreeList::TCornerRadiusProvider provider;
    return provider;
}

// Logical pixels between the icons of adjacent rows.
constexpr int RowGap = 2;

// With a radius, selected and focused cells are filled with the content
// colour and get a rounded block of their own background; the text follows.
class TRoundedCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Every row takes the tree's icon size and a gap, so that no icon reaches
    // into the next row, also when the row the uniform heights are measured on
    // has no icon of its own.
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
        if (const auto *view = qobject_cast<const QAbstractItemView *>(AOption.widget)) {
            // With icons 16 high a row is at least 18; a text that needs 21 keeps its 21.
            size.setHeight(std::max(size.height(), view->iconSize().height() + RowGap));
        }
        return size;
    }

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        const int radius = TKorrinTreeList::CornerRadius();
        const bool marked = AOption.state & (QStyle::State_Selected | QStyle::State_HasFocus);
        if (radius <= 0 || !marked) {
            QStyledItemDelegate::paint(APainter, AOption, AIndex);
            return;
        }
        QStyleOptionViewItem option(AOption);
        // Fills the copy with the item's text, icon, font and brushes; the option passed in does
        // not carry them yet.
        initStyleOption(&option, AIndex);
        const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        // Selection wins over focus: a cell that has only the focus gets the paler Midlight block.
        const QColor block = option.state & QStyle::State_Selected ? option.palette.color(group, QPalette::Highlight)
                                                                   : option.palette.color(group, QPalette::Midlight);
        APainter->save();
        // The square fill comes first, so the corners outside the rounded block show the content
        // colour.
        APainter->fillRect(option.rect, option.palette.color(group, QPalette::Base));
        APainter->setRenderHint(QPainter::Antialiasing);
        APainter->setPen(Qt::NoPen);
        APainter->setBrush(block);
        APainter->drawRoundedRect(QRectF(option.rect), radius, radius);
        APainter->restore();
        // The rest is the item as the style draws any other, text where its siblings have theirs,
        // in the selection's text colour.
        option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        // A background brush of the item would otherwise be painted over the block.
        option.backgroundBrush = Qt::NoBrush;
        // Asks the original option, since the flag has just been removed from the copy. Without
        // that flag the style draws with the Text colour, so the highlighted text colour is put in
        // its place.
        if (AOption.state & QStyle::State_Selected) {
            option.palette.setColor(group, QPalette::Text, option.palette.color(group, QPalette::HighlightedText));
        }
        const QWidget *widget = option.widget;
        QStyle *style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &option, APainter, widget);
    }
};

} // namespace

TKorrinTreeList::TKorrinTreeList(QWidget *AParent) : QTreeWidget(AParent)
{
    // The view does not take ownership of a delegate; the parent passed here is what deletes it.
    setItemDelegate(new TRoundedCellDelegate(this));
    connect(model(), &QAbstractItemModel::layoutChanged, this, &TKorrinTreeList::UpdateRegion);
    connect(model(), &QAbstractItemModel::rowsInserted, this, &TKorrinTreeList::UpdateRegion);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, &TKorrinTreeList::UpdateRegion);
}

QTreeWidgetItem *TKorrinTreeList::ItemAt(int AIndex) const
{
    int index = 0;
    // The iterator also visits hidden nodes and those under collapsed parents. For a node A with
    // child A1, followed by B, the indexes are 0, 1 and 2. It accepts only a non-const tree, hence
    // the cast.
    for (QTreeWidgetItemIterator it(const_cast<TKorrinTreeList *>(this)); *it != nullptr; ++it, ++index) {
        if (index == AIndex) {
            return *it;
        }
    }
    return nullptr;
}

int TKorrinTreeList::ItemIndex() const
{
    const QTreeWidgetItem *focused = currentItem();
    if (focused == nullptr) {
        return -1;
    }
    int index = 0;
    for (QTreeWidgetItemIterator it(const_cast<TKorrinTreeList *>(this)); *it != nullptr; ++it, ++index) {
        if (*it == focused) {
            return index;
        }
    }
    return -1;
}

void TKorrinTreeList::SetItemIndex(int AValue)
{
    QTreeWidgetItem *item = AValue >= 0 ? ItemAt(AValue) : nullptr;
    if (item == nullptr) {
        // Current item and selection are separate states in Qt, so both are cleared. ItemIndex()
        // then answers -1.
        setCurrentItem(nullptr);
        clearSelection();
        return;
    }
    setCurrentItem(item);
}

int TKorrinTreeList::NodeCount() const
{
    int count = 0;
    for (QTreeWidgetItemIterator it(const_cast<TKorrinTreeList *>(this)); *it != nullptr; ++it) {
        ++count;
    }
    return count;
}

int TKorrinTreeList::CornerRadius()
{
    // Asked anew on each call and never cached, so a provider may change its answer at run time.
    return Provider() ? Provider()() : 0;
}

TKorrinTreeList::TCornerRadiusProvider TKorrinTreeList::SetCornerRadiusProvider(TCornerRadiusProvider AProvider)
{
    TCornerRadiusProvider previous = std::move(Provider());
    Provider() = std::move(AProvider);
    return previous;
}

QRegion TKorrinTreeList::RoundedRegion(const QSize &ASize, int ARadius)
{
    // With radius 4, a control 8 wide gets no region, while one of 9 by 9 does.
    if (ARadius <= 0 || ASize.width() <= 2 * ARadius || ASize.height() <= 2 * ARadius) {
        return QRegion();
    }
    QPainterPath path;
    // A 100 by 50 control gets a path of 101 by 51; the surplus lies outside the widget, where
    // nothing is shown.
    path.addRoundedRect(QRectF(0, 0, ASize.width() + 1, ASize.height() + 1), ARadius, ARadius);
    return QRegion(path.toFillPolygon().toPolygon());
}

void TKorrinTreeList::UpdateRegion()
{
    const QRegion region = RoundedRegion(size(), CornerRadius());
    // An empty region stands for no rounding, so a mask left from an earlier radius or size has to
    // be removed.
    if (region.isEmpty()) {
        clearMask();
    } else {
        setMask(region);
    }
}

void TKorrinTreeList::resizeEvent(QResizeEvent *AEvent)
{
    QTreeWidget::resizeEvent(AEvent);
    UpdateRegion();
}

void TKorrinTreeList::showEvent(QShowEvent *AEvent)
{
    QTreeWidget::showEvent(AEvent);
    // Picks up a radius that changed while the tree was hidden.
    UpdateRegion();
}
