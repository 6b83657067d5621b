// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's column and row headers and its table view.
#include "ui/grid/Korrin.DBGrid.DX.h"

#include "ui/grid/DBGridCells.h"
#include "ui/grid/DBGridModel.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "system/MainThreadBusy.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>

#include <algorithm>

namespace {

// The base class's own repaints during one of its calls; the look decides afterwards. Nothing
// inside these calls paints or runs the loop, and updates held by others stay held.
class THeldUpdates {
public:
    // FHeld keeps whether updates were on at entry. A nested scope finds them off already and
    // changes nothing, so only the outermost scope switches them back on.
    explicit THeldUpdates(QWidget *AViewport) : FViewport(AViewport), FHeld(AViewport->updatesEnabled())
    {
        // The attribute alone: enabling updates the documented way would repaint the viewport.
        if (FHeld) {
            FViewport->setAttribute(Qt::WA_UpdatesDisabled, true);
        }
    }
    // Switching the attribute off asks for no repaint, and an update() called while it was set is
    // dropped. The caller therefore has to run UpdateIfChanged once this scope has ended.
    ~THeldUpdates()
    {
        if (FHeld) {
            FViewport->setAttribute(Qt::WA_UpdatesDisabled, false);
        }
    }
    // A copy would clear the attribute a second time, possibly in the middle of another scope's
    // hold.
    THeldUpdates(const THeldUpdates &) = delete;
    THeldUpdates &operator=(const THeldUpdates &) = delete;

private:
    QWidget *FViewport;
    bool FHeld;
};

} // namespace

// ---------------------------------------------------------------------------
// TKorrinGridHeader

TKorrinGridHeader::TKorrinGridHeader(Qt::Orientation AOrientation, QWidget *AParent)
    : QHeaderView(AOrientation, AParent)
{
}

// Flattens the option into values that can be compared; their order has to match the fields of the
// key. Text, icon, rectangle and font are left out: Look stores those beside the key, and the
// cached row pictures are made only for sections without text or icon. The palette goes in by
// cache key, so an equal palette built anew counts as different.
THeaderOptionKey THeaderOptionKey::Of(const QStyleOptionHeaderV2 &AOption)
{
    return {AOption.palette.cacheKey(),       int(AOption.state),
            int(AOption.direction),           int(AOption.textAlignment),
            int(AOption.iconAlignment),       int(AOption.position),
            int(AOption.selectedPosition),    int(AOption.sortIndicator),
            int(AOption.orientation),         int(AOption.textElideMode),
            bool(AOption.isSectionDragTarget)};
}

// Collects what a paint of the whole viewport would show now, without painting. UpdateIfChanged
// compares it with FPainted, so anything that alters the picture has to be part of it, or a change
// goes unpainted.
TKorrinGridHeader::TLook TKorrinGridHeader::Look() const
{
    TLook look;
    look.Style = quintptr(style());
    look.Ratio = devicePixelRatio();
    look.Size = viewport()->size();
    look.Font = font();
    look.Palette = palette().cacheKey();
    look.Direction = int(layoutDirection());
    look.Offset = offset();
    look.Length = length();
    // Filled once for the header and copied for each section below, so that only the section's own
    // data is asked for in the loop.
    QStyleOptionHeaderV2 whole;
    initStyleOption(&whole);
    look.State = int(whole.state);
    // With no sections the look still carries style, size, font and palette, so a change in one of
    // them still brings a repaint of the empty header.
    if (count() == 0 || !model()) {
        return look;
    }
    // The sections a paint of the whole viewport draws, as the base class finds them.
    const int extent = orientation() == Qt::Horizontal ? viewport()->width() : viewport()->height();
    int first = visualIndexAt(0);
    // visualIndexAt gives -1 past the last section. With three sections 300 pixels long in a
    // viewport 500 wide, position 499 gives -1 and last becomes 2.
    int last = visualIndexAt(extent - 1);
    first = first < 0 ? 0 : first;
    last = last < 0 ? count() - 1 : last;
    if (first > last) {
        std::swap(first, last);
    }
    for (int visual = first; visual <= last; ++visual) {
        const int logical = logicalIndex(visual);
        if (logical < 0 || isSectionHidden(logical)) {
            continue;
        }
        QStyleOptionHeaderV2 option = whole;
        initStyleOptionForIndex(&option, logical);
        // Asked for on its own because the option key holds no font. A section without one gets a
        // default QFont, so two such sections compare equal.
        const QVariant sectionFont = model()->headerData(logical, orientation(), Qt::FontRole);
        look.Sections.push_back({logical, sectionViewportPosition(logical), sectionSize(logical), option.text,
                                 sectionFont.isValid() ? qvariant_cast<QFont>(sectionFont) : QFont(),
                                 option.icon.cacheKey(), THeaderOptionKey::Of(option), SectionMarked(logical)});
    }
    return look;
}

// Repaints only when the look differs from the last whole paint. With no such paint on record
// there is nothing to compare with, so the viewport is repainted.
void TKorrinGridHeader::UpdateIfChanged()
{
    // While checks are held the request is only noted: during a model reset the sections are half
    // built, and comparing them would ask for a needless paint.
    if (FHolds > 0) {
        FCheckWaiting = true;
        return;
    }
    if (!FPainted || *FPainted != Look()) {
        viewport()->update();
    }
}

// Each call has to follow one HoldChecks. The last release runs a single check, however many were
// asked for in between, and none when nobody asked.
void TKorrinGridHeader::ReleaseChecks()
{
    Q_ASSERT_X(FHolds > 0, "TKorrinGridHeader", "released more often than held");
    if (--FHolds == 0 && FCheckWaiting) {
        FCheckWaiting = false;
        UpdateIfChanged();
    }
}

// The base class lays the sections out with updates held. The inner block must close before
// UpdateIfChanged, since an update() made inside it would be lost.
void TKorrinGridHeader::doItemsLayout()
{
    {
        const THeldUpdates held(viewport());
        QHeaderView::doItemsLayout();
    }
    UpdateIfChanged();
}

// A move of the current cell that leaves the option of each shown section as it was costs no
// paint, although the base class asks for one.
void TKorrinGridHeader::currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious)
{
    {
        const THeldUpdates held(viewport());
        QHeaderView::currentChanged(ACurrent, APrevious);
    }
    UpdateIfChanged();
}

// Works as currentChanged does: a selection that grows without changing how a shown section looks
// leaves the header alone.
void TKorrinGridHeader::selectionChanged(const QItemSelection &ASelected, const QItemSelection &ADeselected)
{
    {
        const THeldUpdates held(viewport());
        QHeaderView::selectionChanged(ASelected, ADeselected);
    }
    UpdateIfChanged();
}

// Keeps FPainted true to the screen. A paint of the whole viewport records its look; a partial one
// leaves the record alone if the look is the same, and otherwise drops it, so that the next check
// repaints everything.
void TKorrinGridHeader::paintEvent(QPaintEvent *AEvent)
{
    QHeaderView::paintEvent(AEvent);
    TLook look = Look();
    // Nothing is left of the viewport once the painted region is taken away, so the paint covered
    // all of it, even when the region is made of several rectangles.
    if ((QRegion(viewport()->rect()) - AEvent->region()).isEmpty()) {
        FPainted = std::move(look);
    } else if (FPainted && *FPainted != look) {
        // Part of the viewport shows another look than the rest.
        FPainted.reset();
    }
}

// ---------------------------------------------------------------------------
// TKorrinColumnHeader

TKorrinColumnHeader::TKorrinColumnHeader(QWidget *AParent) : TKorrinGridHeader(Qt::Horizontal, AParent)
{
    // As the view's own column header is.
    setSectionsClickable(true);
    // The grid's constructor turns highlighting off again for the column header it installs.
    setHighlightSections(true);
}

// Remembers the base class's measure under a key made of everything it is taken to depend on. A
// new input to the measure has to go into the key too, or an outdated height is returned.
QSize TKorrinColumnHeader::sizeHint() const
{
    const QAbstractItemModel *titles = model();
    // No titles cost nothing to measure, and are not kept in place of the last ones.
    if (!titles || count() == 0) {
        return QHeaderView::sizeHint();
    }
    // What the measure depends on; a model that sizes, decorates or sets the font of a title is measured each time.
    QString key = font().key();
    // The style goes in by address and the count in front of the titles; both change the key even
    // when the titles stay the same.
    key += QStringLiteral("|%1|%2|%3|%4|")
               .arg(quintptr(style()))
               .arg(int(isSortIndicatorShown()))
               .arg(int(highlightSections()))
               .arg(count());
    for (int section = 0; section < count(); ++section) {
        for (int role : {Qt::SizeHintRole, Qt::FontRole, Qt::DecorationRole}) {
            // One valid answer is enough to give up the key: the result goes straight back to the
            // caller, and FHint and FHintKey keep their last values.
            if (titles->headerData(section, Qt::Horizontal, role).isValid()) {
                return QHeaderView::sizeHint();
            }
        }
        key += QChar(isSectionHidden(section) ? u'-' : u'+');
        key += titles->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString();
        // The null character ends each title. Without it the titles "a+b" and "c" would give
        // "+a+b+c", and so would "a" and "b+c".
        key += QChar(0);
    }
    // FMeasures counts the measures stored under a new key; hits and the early returns above are
    // not counted.
    if (key != FHintKey) {
        ++FMeasures;
        FHint = QHeaderView::sizeHint();
        FHintKey = key;
    }
    return FHint;
}

// ---------------------------------------------------------------------------
// TKorrinRowIndicatorHeader

TKorrinRowIndicatorHeader::TKorrinRowIndicatorHeader(QWidget *AParent) : TKorrinGridHeader(Qt::Vertical, AParent)
{
    // As the view's own row header is.
    setSectionsClickable(true);
    setHighlightSections(true);
}

// A real change of the setting drops the pictures, so switching off frees them and switching on
// starts empty. Setting the same value again keeps them.
void TKorrinRowIndicatorHeader::SetCachedSections(bool AValue)
{
    if (AValue != FCachedSections) {
        FCachedSections = AValue;
        FSections.clear();
    }
}

// Draws the section without its mark first and the arrow over it. The arrow stays out of the
// cached picture, so one picture serves marked and unmarked rows.
void TKorrinRowIndicatorHeader::paintSection(QPainter *APainter, const QRect &ARect, int ALogicalIndex) const
{
    PaintPlainSection(APainter, ARect, ALogicalIndex);
    if (!ARect.isValid() || !SectionMarked(ALogicalIndex)) {
        return;
    }
    // A quarter of the shorter side, but at least 2. A section 14 wide and 20 high gives 3.5: the
    // arrow is 7 high and, with the extra pixel at the tip, 4.5 wide.
    const qreal half = std::max(2.0, std::min(ARect.width(), ARect.height()) / 4.0);
    const QPointF centre = QRectF(ARect).center();
    const qreal sign = isRightToLeft() ? -1 : 1;
    // The two ends of the back edge come first, then the tip. With sign at -1 the tip moves to the
    // left, as a right-to-left layout needs.
    const QPointF arrow[] = {QPointF(centre.x() - sign * half / 2, centre.y() - half),
                             QPointF(centre.x() - sign * half / 2, centre.y() + half),
                             QPointF(centre.x() + sign * half / 2 + sign, centre.y())};
    // The same painter goes on to the next sections, so pen, brush and antialiasing are put back.
    APainter->save();
    APainter->setRenderHint(QPainter::Antialiasing);
    APainter->setPen(Qt::NoPen);
    APainter->setBrush(palette().color(QPalette::ButtonText));
    APainter->drawPolygon(arrow, 3);
    APainter->restore();
}

// The current row's section points at it.
bool TKorrinRowIndicatorHeader::SectionMarked(int ALogicalIndex) const
{
    // The header's parent is taken to be the view. Both sides of the comparison are rows of the
    // view's model, that is of the buffer, not of the whole result.
    const auto *view = qobject_cast<const QAbstractItemView *>(parentWidget());
    return view != nullptr && view->currentIndex().row() == ALogicalIndex;
}

// Paints through the base class, or from a picture drawn once by the style and shared by the
// sections with the same key. Only a section with no text, icon or colours of its own can share,
// as the key holds none of the first two.
void TKorrinRowIndicatorHeader::PaintPlainSection(QPainter *APainter, const QRect &ARect, int ALogicalIndex) const
{
    if (!FCachedSections || !ARect.isValid()) {
        // The base class leaves the painter changed.
        APainter->save();
        QHeaderView::paintSection(APainter, ARect, ALogicalIndex);
        APainter->restore();
        return;
    }
    // The option the base class gives the style; a section with its own text,
    // icon or colours is left to the base class.
    QStyleOptionHeaderV2 option;
    initStyleOption(&option);
    // Read before initStyleOptionForIndex puts the section's own colours into the palette; a
    // difference afterwards shows that the model coloured this section.
    const QBrush button = option.palette.brush(QPalette::Button);
    const QBrush window = option.palette.brush(QPalette::Window);
    initStyleOptionForIndex(&option, ALogicalIndex);
    if (!option.text.isEmpty() || !option.icon.isNull() || option.palette.brush(QPalette::Button) != button ||
        option.palette.brush(QPalette::Window) != window) {
        // The base class leaves the painter changed.
        APainter->save();
        QHeaderView::paintSection(APainter, ARect, ALogicalIndex);
        APainter->restore();
        return;
    }
    const qreal ratio = devicePixelRatio();
    const TSectionKey key{quintptr(style()), ratio, ARect.size(), THeaderOptionKey::Of(option)};
    auto found = std::find_if(FSections.begin(), FSections.end(), [&](const TSection &A) { return A.Key == key; });
    if (found == FSections.end()) {
        // The picture added first goes first, whether or not it was used lately, so the list never
        // grows past MaxCachedSections.
        if (int(FSections.size()) >= MaxCachedSections) {
            FSections.erase(FSections.begin());
        }
        // Sized in device pixels: 14 by 20 at a ratio of 2 gives 28 by 40. With the ratio set on
        // it, the style still draws in units of 14 by 20.
        QPixmap picture(ARect.size() * ratio);
        picture.setDevicePixelRatio(ratio);
        // A new pixmap holds undefined pixels, and a style need not cover the whole section.
        picture.fill(Qt::transparent);
        {
            // The inner block ends this painter before the picture is copied into the list and
            // drawn.
            QPainter painter(&picture);
            // The picture has its own origin, so the section's place in the viewport is left out
            // here and comes back in drawPixmap.
            option.rect = QRect(QPoint(0, 0), ARect.size());
            style()->drawControl(QStyle::CE_Header, &option, &painter, this);
        }
        FSections.push_back({key, picture});
        // The insertion may have moved the elements, so the earlier iterator is of no use any
        // more.
        found = FSections.end() - 1;
    }
    APainter->drawPixmap(ARect.topLeft(), found->Picture);
}

// ---------------------------------------------------------------------------
// TKorrinGridDBTableView

TKorrinGridDBTableView::TKorrinGridDBTableView(TKorrinDBGridDX *AGrid) : QTableView(AGrid), FGrid(AGrid)
{
    SetFilledGridLines(true);
}

// Chooses who draws the lines: FillGridLines from paintEvent, or the base class's own stroke. Flag
// and pen change together, so the lines are not drawn twice.
void TKorrinGridDBTableView::SetFilledGridLines(bool AValue)
{
    FFilledGridLines = AValue;
    // The table view's own stroke draws nothing with no pen, but keeps the cells' room for the lines.
    setGridStyle(AValue ? Qt::NoPen : Qt::SolidLine);
}

// Brings the scroll bars' ranges and places up to date before it returns. The grid needs this
// where it resizes sections and then sets a scroll value, which the old range would cut.
void TKorrinGridDBTableView::SettleScrollBars()
{
    updateGeometries();
    // Setting a policy lays the bars out at once; the range's own notice is queued.
    setHorizontalScrollBarPolicy(horizontalScrollBarPolicy());
}

void TKorrinGridDBTableView::paintEvent(QPaintEvent *AEvent)
{
    // The cells read rows; what must be loaded first waits for the loop.
    const TMainThreadBusy::TPaintScope painting;
    if (!FFilledGridLines || !showGrid()) {
        QTableView::paintEvent(AEvent);
        return;
    }
    const QRegion &region = AEvent->region();
    if (region.rectCount() <= 1) {
        QTableView::paintEvent(AEvent);
        // Created only after the base class has finished, because two painters cannot be active on
        // one widget at once.
        QPainter painter(viewport());
        FillGridLines(painter, region.boundingRect());
        return;
    }
    // Rectangle by rectangle, as the table view paints them: the lines of one
    // go over its cells and under those of the next.
    for (const QRect &rect : region) {
        // A paint event of its own for each rectangle confines the base class to it, so cells and
        // lines alternate in the order of the region.
        QPaintEvent part(rect);
        QTableView::paintEvent(&part);
        QPainter painter(viewport());
        FillGridLines(painter, rect);
    }
}

// The lines the table view strokes for one dirty rectangle: the bottom row and
// right column of pixels of every cell in it.
void TKorrinGridDBTableView::FillGridLines(QPainter &APainter, const QRect &ADirty)
{
    const QHeaderView *columns = horizontalHeader();
    const QHeaderView *rows = verticalHeader();
    // Without a column, a row or a delegate there are no cells to rule off.
    if (columns->count() == 0 || rows->count() == 0 || !itemDelegate()) {
        return;
    }
    const bool rightToLeft = isRightToLeft();
    // The last pixel the columns reach: with a length of 300 and an offset of 50 that is 249.
    // Right to left it is a width of 250 instead, so in a viewport 400 wide the columns begin at
    // 150.
    const int lastX = columns->length() - columns->offset() - (rightToLeft ? 0 : 1);
    const int lastY = rows->length() - rows->offset() - 1;
    QRect dirty = ADirty;
    dirty.setBottom(std::min(dirty.bottom(), lastY));
    if (rightToLeft) {
        dirty.setLeft(std::max(dirty.left(), viewport()->width() - lastX));
    } else {
        dirty.setRight(std::min(dirty.right(), lastX));
    }
    // The dirty rectangle lies wholly beside or below the cells.
    if (!dirty.isValid()) {
        return;
    }
    int left = columns->visualIndexAt(dirty.left());
    int right = columns->visualIndexAt(dirty.right());
    // Right to left, the left edge lies over the higher visual index, while the loop below counts
    // upwards.
    if (rightToLeft) {
        std::swap(left, right);
    }
    left = left == -1 ? 0 : left;
    right = right == -1 ? columns->count() - 1 : right;
    int bottom = rows->visualIndexAt(dirty.bottom());
    bottom = bottom == -1 ? rows->count() - 1 : bottom;
    const int top = rows->visualIndexAt(dirty.top());
    if (top == -1 || top > bottom) {
        return;
    }
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The style hint is a packed ARGB value in an int, hence the cast before it becomes a colour.
    const QColor color =
        QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    for (int visual = top; visual <= bottom; ++visual) {
        const int row = rows->logicalIndex(visual);
        if (!rows->isSectionHidden(row)) {
            // The line takes the row's last pixel: a row at 40 with a height of 20 is ruled at 59.
            // Hidden rows are skipped, as they have no pixel to give.
            APainter.fillRect(QRect(dirty.left(), rowViewportPosition(row) + rowHeight(row) - 1, dirty.width(), 1),
                              color);
        }
    }
    for (int visual = left; visual <= right; ++visual) {
        const int column = columns->logicalIndex(visual);
        if (!columns->isSectionHidden(column)) {
            // A column at 100 with a width of 80 is ruled at 179; right to left the line is on its
            // other side, at 100.
            const int x = columnViewportPosition(column) + (rightToLeft ? 0 : columnWidth(column) - 1);
            APainter.fillRect(QRect(x, dirty.top(), 1, dirty.height()), color);
        }
    }
}

// A widget may sit on the current cell without being an editor, so the view's state is asked
// first. The result is null when nothing is being edited.
QWidget *TKorrinGridDBTableView::OpenEditor() const
{
    return state() == EditingState ? indexWidget(currentIndex()) : nullptr;
}

// The value has to be committed while the editor still exists. NoHint keeps the view from opening
// an editor in another cell afterwards.
void TKorrinGridDBTableView::CommitOpenEditor()
{
    if (QWidget *editor = OpenEditor()) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

// Sent to the grid because the view knows only the rows in the buffer, while the grid can mark the
// whole result as selected.
void TKorrinGridDBTableView::selectAll()
{
    FGrid->SelectAll();
}

// The grid looks at the key first; the table view gets it only when the grid has not used it.
void TKorrinGridDBTableView::keyPressEvent(QKeyEvent *AEvent)
{
    if (!FGrid->ViewKeyDown(AEvent)) {
        QTableView::keyPressEvent(AEvent);
    }
}

void TKorrinGridDBTableView::keyReleaseEvent(QKeyEvent *AEvent)
{
    FGrid->ViewKeyUp(AEvent);
    QTableView::keyReleaseEvent(AEvent);
}

// A left click beside the cells selects a row, Shift with the left button selects a range across
// the buffer's ends, and the rest goes to the table view. When the grid turns one of the first two
// down, the click falls through to the next way.
void TKorrinGridDBTableView::mousePressEvent(QMouseEvent *AEvent)
{
    const QPoint pos = AEvent->position().toPoint();
    if (!indexAt(pos).isValid() && AEvent->button() == Qt::LeftButton && FGrid->SelectRowAt(pos)) {
        AEvent->accept();
    } else if (AEvent->button() == Qt::LeftButton &&
               (AEvent->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) == Qt::ShiftModifier &&
               FGrid->SelectRangeTo(indexAt(pos))) {
        AEvent->accept();
    } else {
        QTableView::mousePressEvent(AEvent);
    }
    // Done after any of the three ways, so the selected field follows the column that is current
    // now.
    if (TField *field = FGrid->FModel->ColumnField(currentIndex().column())) {
        FGrid->SetSelectedField(field);
    }
    if (AEvent->button() == Qt::RightButton) {
        setFocus(Qt::MouseFocusReason);
    }
}

// Whenever the user's mouse or key clears the view's selection, the rows selected outside the
// buffer and the "every row" mark go too; the view cannot clear them itself. Calls without an
// event, and those the grid makes while syncing, leave both alone.
QItemSelectionModel::SelectionFlags TKorrinGridDBTableView::selectionCommand(const QModelIndex &AIndex,
                                                                             const QEvent *AEvent) const
{
    const QItemSelectionModel::SelectionFlags flags = QTableView::selectionCommand(AIndex, AEvent);
    if (AEvent != nullptr && (flags & QItemSelectionModel::Clear) && !FGrid->FSyncing) {
        FGrid->FSelectedOutside.clear();
        FGrid->FAllSelected = false;
    }
    return flags;
}

// The table view gets the double click only where it would open an editor. Elsewhere the grid acts
// on it, and the index it receives may be invalid, as after a click beside the cells.
void TKorrinGridDBTableView::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    const QModelIndex index = indexAt(AEvent->position().toPoint());
    if (index.isValid() && (index.flags() & Qt::ItemIsEditable) && (editTriggers() & DoubleClicked)) {
        QTableView::mouseDoubleClickEvent(AEvent);
        return;
    }
    FGrid->ViewDoubleClick(index);
    AEvent->accept();
}

void TKorrinGridDBTableView::resizeEvent(QResizeEvent *AEvent)
{
    QTableView::resizeEvent(AEvent);
    // A new height changes how many rows fit, and with it the range and page step of the grid's
    // own bar.
    FGrid->UpdateScrollBar();
    if (FGrid->FStretchColumn >= 0) {
        FGrid->FWidths.Updated = true;
        FGrid->ApplyColumnWidths();
    }
    FGrid->QueueRowHeights();
}

// A hint shown by the grid ends the tooltip event here. Moves and leaves are only noted for the
// hints and still reach the table view.
bool TKorrinGridDBTableView::viewportEvent(QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::ToolTip:
        if (FGrid->ShowCellHint(static_cast<QHelpEvent *>(AEvent))) {
            return true;
        }
        break;
    case QEvent::MouseMove:
        FGrid->HintMouseAt(static_cast<QMouseEvent *>(AEvent)->position().toPoint());
        break;
    case QEvent::Leave:
        // A point outside the viewport stands for no cell.
        FGrid->HintMouseAt(QPoint(-1, -1));
        break;
    default:
        break;
    }
    return QTableView::viewportEvent(AEvent);
}
