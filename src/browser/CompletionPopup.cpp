// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/CompletionPopup.h"

#include "ui/controls/Korrin.SynProposalScrollBar.h"
#include "ui/skins/Korrin.UI.ColorTools.h"
#include "ui/skins/Korrin.UI.EditorThemes.DX.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

// Shows a filtered list of completion items in a frameless window that leaves the focus with the
// editor. SetItems stores the full list and empties the view; Filter must follow, as it fills
// FShown with positions in FItems, selects the first and sizes the window. From then on an item
// index means a place in FShown. FItemIndex is the selection and FTopIndex the first visible row;
// keys, mouse and scroll bar all end in SetItemIndex or SetTopIndex, which keep them in range, and
// painting reads the result.
constexpr int BorderWidth = 1;
constexpr int TextMargin = 4;

} // namespace

// The selection colours come from the palette even under a skin; only the other four switch. The
// result is a snapshot, so a popup built before a skin change keeps its colours until SetColors.
TCompletionColors TCompletionColors::Current()
{
    const QPalette palette = QApplication::palette();
    TCompletionColors colors;
    colors.SelectedText = palette.color(QPalette::Active, QPalette::HighlightedText);
    colors.Selection = palette.color(QPalette::Active, QPalette::Highlight);
    if (const auto skin = ActiveSkinColors()) {
        colors.Title = ColorTools::ToQColor(skin->HeaderColor());
        colors.Background = ColorTools::ToQColor(skin->ContentColor());
        colors.Border = ColorTools::ToQColor(skin->GridLineColor());
        colors.Text = ColorTools::ToQColor(skin->ContentTextColor());
    } else {
        colors.Title = palette.color(QPalette::Active, QPalette::Button);
        colors.Background = palette.color(QPalette::Active, QPalette::Window);
        colors.Border = palette.color(QPalette::Active, QPalette::Button);
        colors.Text = palette.color(QPalette::Active, QPalette::WindowText);
    }
    return colors;
}

// Starts at full height, which Filter then fits to the matches. The width grows only above 96 dpi:
// 144 gives one and a half times ListWidth, 72 still gives ListWidth.
TCompletionPopup::TCompletionPopup(QWidget *AParent)
    : QWidget(AParent, Qt::ToolTip | Qt::FramelessWindowHint), FColors(TCompletionColors::Current()),
      FScrollBar(TSynProposalScrollBar::Create(this))
{
    // Typing stays in the editor: the list never takes the focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    FScrollBar->SetKind(TScrollBarKind::sbVertical);
    FScrollBar->SetOnChange(TKorrinNotifyEvent(this, &TCompletionPopup::ScrollBarChange));
    FScrollBar->SetVisible(false);
    // Qt's pixels are logical already: only a larger logical resolution widens the list.
    resize(TCompletionProposal::ListWidth * std::max(96, logicalDpiX()) / 96,
           LinesInWindow() * LineHeight() + 2 * BorderWidth);
}

TCompletionPopup::~TCompletionPopup() = default;

void TCompletionPopup::SetItems(const TCompletionItems &AItems)
{
    FItems = AItems;
    // These are positions in the old list and would point at wrong items, or past the end, in the
    // new one.
    FShown.clear();
    FItemIndex = -1;
    FTopIndex = 0;
}

// Starts over from the whole list each time, so shortening the input brings items back. The
// selection returns to the first match, or to -1 when there is none; the returned count tells the
// caller which.
int TCompletionPopup::Filter(const QString &AInput)
{
    FShown.clear();
    for (int i = 0; i < int(FItems.size()); ++i) {
        if (CompletionProposal::Matches(FItems.at(i), AInput)) {
            FShown.push_back(i);
        }
    }
    FTopIndex = 0;
    FItemIndex = FShown.empty() ? -1 : 0;
    // Without a match one empty row remains: at a LineHeight of 18 the window is 1 * 18 + 2 = 20
    // pixels high.
    const int lines = std::max(1, std::min(Count(), LinesInWindow()));
    resize(width(), lines * LineHeight() + 2 * BorderWidth);
    // Called outright because a resize to the same size sends no resize event, though the number
    // of matches may have changed.
    UpdateScrollBar();
    update();
    return Count();
}

// The reference points into FItems and is good only until the next SetItems. The range check is an
// assertion, absent from release builds, so callers must not pass the -1 of an empty selection.
const TCompletionItem &TCompletionPopup::Item(int AIndex) const
{
    Q_ASSERT_X(AIndex >= 0 && AIndex < Count(), "TCompletionPopup::Item", "index outside the shown items");
    return FItems.at(FShown[std::size_t(AIndex)]);
}

void TCompletionPopup::SetItemIndex(int AValue)
{
    // An empty list would give std::clamp an upper bound of -1, below its lower one, which is
    // undefined.
    if (Count() == 0) {
        return;
    }
    FItemIndex = std::clamp(AValue, 0, Count() - 1);
    // Scrolls no further than needed. With 8 lines and top row 0, selecting 10 gives 10 - 8 + 1 =
    // 3, so rows 3 to 10 show.
    if (FItemIndex < FTopIndex) {
        SetTopIndex(FItemIndex);
    } else if (FItemIndex >= FTopIndex + LinesInWindow()) {
        SetTopIndex(FItemIndex - LinesInWindow() + 1);
    }
    update();
}

// Stops at either end instead of wrapping round, thanks to the clamp in SetItemIndex.
void TCompletionPopup::MoveSelection(int ADelta)
{
    SetItemIndex(FItemIndex + ADelta);
}

void TCompletionPopup::SetColors(const TCompletionColors &AColors)
{
    FColors = AColors;
    update();
}

// Each row mixes plain and bold text, so the taller of the two fonts counts, plus 2 pixels of
// space.
int TCompletionPopup::LineHeight() const
{
    QFont bold = font();
    bold.setBold(true);
    return std::max(fontMetrics().height(), QFontMetrics(bold).height()) + 2;
}

int TCompletionPopup::CategoryWidth() const
{
    // A fixed sample sets the column, so names line up whatever is shown; a wider category is
    // elided when painted.
    return fontMetrics().horizontalAdvance(QStringLiteral("entry point "));
}

QRect TCompletionPopup::ItemRect(int AIndex) const
{
    // isVisibleTo answers for the bar as if the popup were shown, so the row width is right even
    // while the popup is hidden.
    const int bar = FScrollBar->Bar() && FScrollBar->Bar()->isVisibleTo(this) ? FScrollBar->Width() : 0;
    return QRect(BorderWidth, BorderWidth + (AIndex - FTopIndex) * LineHeight(), width() - 2 * BorderWidth - bar,
                 LineHeight());
}

void TCompletionPopup::SetTopIndex(int AValue)
{
    // The last page stays full: 20 items in 8 lines allow a top row of 12 at most, and a list that
    // fits allows only 0.
    const int top = std::clamp(AValue, 0, std::max(0, Count() - LinesInWindow()));
    if (top == FTopIndex) {
        return;
    }
    // Set before the scroll bar moves: should that call ScrollBarChange, the new call finds the
    // value already in place and returns, which ends the round trip.
    FTopIndex = top;
    if (FScrollBar->Position() != top) {
        FScrollBar->SetPosition(top);
    }
    update();
}

void TCompletionPopup::ScrollBarChange(QObject *)
{
    SetTopIndex(FScrollBar->Position());
}

void TCompletionPopup::UpdateScrollBar()
{
    const bool needed = Count() > LinesInWindow();
    FScrollBar->SetVisible(needed);
    if (!needed) {
        return;
    }
    // The bar counts top rows, not items, so its maximum is the same limit SetTopIndex clamps to.
    FScrollBar->SetMax(Count() - LinesInWindow());
    FScrollBar->SetPageSize(LinesInWindow());
    FScrollBar->SetLargeChange(LinesInWindow());
    FScrollBar->SetPosition(FTopIndex);
    FScrollBar->SetLeft(width() - BorderWidth - FScrollBar->Width());
    FScrollBar->SetTop(BorderWidth);
    FScrollBar->SetHeight(height() - 2 * BorderWidth);
}

void TCompletionPopup::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    UpdateScrollBar();
}

int TCompletionPopup::IndexAt(const QPoint &APoint) const
{
    // Division truncates towards zero, so without this test y = 0 would give -1 / 18 = 0 and hit
    // the first row.
    if (APoint.y() < BorderWidth) {
        return -1;
    }
    // With a LineHeight of 18 and top row 3, y = 40 gives 3 + 39 / 18 = 5.
    const int index = FTopIndex + (APoint.y() - BorderWidth) / LineHeight();
    return index < Count() ? index : -1;
}

void TCompletionPopup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), FColors.Background);
    painter.setPen(FColors.Border);
    // A one pixel pen draws the right and bottom edges just outside the rectangle given; shrunk by
    // one, they stay in the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const int categoryWidth = CategoryWidth();
    QFont bold = font();
    bold.setBold(true);
    const int last = std::min(Count(), FTopIndex + LinesInWindow());
    for (int i = FTopIndex; i < last; ++i) {
        const QRect row = ItemRect(i);
        const bool selected = i == FItemIndex;
        if (selected) {
            painter.fillRect(row, FColors.Selection);
        }
        const TCompletionItem &item = Item(i);
        painter.setPen(selected ? FColors.SelectedText : FColors.Text);
        const QRect category(row.left() + TextMargin, row.top(), categoryWidth, row.height());
        painter.setFont(font());
        painter.drawText(category, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(item.Category, Qt::ElideRight, categoryWidth));
        const QRect name(category.right() + 1, row.top(), row.right() - category.right() - TextMargin, row.height());
        painter.setFont(bold);
        painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QFontMetrics(bold).elidedText(item.Display, Qt::ElideRight, name.width()));
    }
}

// A press only selects; accepting takes a double click. A press on empty space keeps the
// selection.
void TCompletionPopup::mousePressEvent(QMouseEvent *AEvent)
{
    const int index = IndexAt(AEvent->position().toPoint());
    if (index >= 0) {
        SetItemIndex(index);
    }
}

void TCompletionPopup::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    const int index = IndexAt(AEvent->position().toPoint());
    if (index >= 0) {
        SetItemIndex(index);
        if (FOnAccept) {
            FOnAccept();
        }
    }
}

void TCompletionPopup::wheelEvent(QWheelEvent *AEvent)
{
    // One notch of a common wheel is 120. Two notches down, -240, give -2 steps and move the top
    // row 6 further; the selection stays put and may scroll out of view.
    const int steps = AEvent->angleDelta().y() / 120;
    SetTopIndex(FTopIndex - steps * 3);
    AEvent->accept();
}
