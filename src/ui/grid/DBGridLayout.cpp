// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/grid/DBGridLayout.h"

#include "ui/grid/DBGridCells.h"

#include "dataset/Korrin.Data.FieldLiterals.h"

#include <QRect>

#include <algorithm>
#include <climits>

// ---------------------------------------------------------------------------
// TFontMeasurer

int TFontMeasurer::Width(const QFontMetrics &AMetrics, QHash<QString, int> &AKept, const QString &AText)
{
    // Long texts go straight to the font: 4096 kept keys of at most 128 characters bound the
    // memory the store can take.
    if (AText.size() > KeptTextLength) {
        return AMetrics.horizontalAdvance(AText);
    }
    if (const auto found = AKept.constFind(AText); found != AKept.cend()) {
        return *found;
    }
    // The store is emptied in one go when full, not entry by entry. This runs only on a miss, so
    // texts already kept never cause it, and the ones still shown are simply measured again.
    if (AKept.size() >= KeptWidths) {
        AKept.clear();
    }
    const int width = AMetrics.horizontalAdvance(AText);
    AKept.insert(AText, width);
    return width;
}

int TFontMeasurer::LineHeight() const
{
    return FCell.height();
}

int TFontMeasurer::WrappedHeight(const QString &AText, int AWidth) const
{
    if (AText.isEmpty()) {
        return 0;
    }
    // A width of zero or less is raised to 1 to keep the rectangle valid, and the height of
    // INT_MAX / 2 leaves the wrapped text room to grow downwards.
    const auto measure = [&] {
        return FCell
            .boundingRect(QRect(0, 0, std::max(1, AWidth), INT_MAX / 2), Qt::TextWordWrap | Qt::TextExpandTabs, AText)
            .height();
    };
    if (AText.size() > KeptTextLength) {
        return measure();
    }
    // The width belongs to the key because the same text wraps to another height once its column
    // is resized.
    const std::pair<QString, int> key(AText, AWidth);
    if (const auto found = FWrappedHeights.constFind(key); found != FWrappedHeights.cend()) {
        return *found;
    }
    if (FWrappedHeights.size() >= KeptWidths) {
        FWrappedHeights.clear();
    }
    const int height = measure();
    FWrappedHeights.insert(key, height);
    return height;
}

// ---------------------------------------------------------------------------
// TColumnWidths

int TColumnWidths::IndexOf(const QString &AFieldName) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i].Name.compare(AFieldName, Qt::CaseInsensitive) == 0) {
            return int(i);
        }
    }
    return -1;
}

void TColumnWidths::SetWidths(int AIndex, int AValue)
{
    // The index is not checked: it must be at least 0 and below Count().
    FItems[std::size_t(AIndex)].Width = AValue;
    Updated = true;
}

int TColumnWidths::GetWidthsByName(const QString &AFieldName) const
{
    const int index = IndexOf(AFieldName);
    return index < 0 ? 0 : FItems[std::size_t(index)].Width;
}

void TColumnWidths::SetWidthsByName(const QString &AFieldName, int AValue)
{
    const int index = IndexOf(AFieldName);
    if (index < 0) {
        // New names go to the end, so the indexes of the names already listed stay valid.
        FItems.push_back({AFieldName, AValue, false});
    } else {
        // ByHand is left as it is: a column the user sized stays marked until Clear.
        FItems[std::size_t(index)].Width = AValue;
    }
    Updated = true;
}

void TColumnWidths::UpdateWidth(const QString &AFieldName, int AValue)
{
    const int index = IndexOf(AFieldName);
    // The first width for a name is recorded whatever it is; later ones only widen. After 80, a 60
    // changes nothing and leaves Updated alone, while a 95 is recorded and sets it.
    if (index < 0) {
        SetWidthsByName(AFieldName, AValue);
    } else if (!FItems[std::size_t(index)].ByHand && AValue > FItems[std::size_t(index)].Width) {
        SetWidths(index, AValue);
    }
}

void TColumnWidths::SetWidthByHand(const QString &AFieldName, int AValue)
{
    // This must come first: it adds a missing name, so the IndexOf below cannot return -1.
    SetWidthsByName(AFieldName, AValue);
    FItems[std::size_t(IndexOf(AFieldName))].ByHand = true;
}

void TColumnWidths::Clear()
{
    // The ByHand marks go with the items, so measured texts may widen those columns again.
    FItems.clear();
    Updated = true;
}

// ---------------------------------------------------------------------------
// TColumnSizer

namespace {

constexpr int MinimumColumnWidth = 24;

} // namespace

int TColumnSizer::W() const
{
    // Measured on first use, then kept for the life of the sizer. A width that is not positive is
    // not kept and is measured again at the next call.
    if (FW <= 0) {
        FW = FMeasurer.TextWidth(QStringLiteral("W"));
    }
    return FW;
}

int TColumnSizer::MaxColumnWidth() const
{
    return W() > 0 ? 50 * W() : INT_MAX;
}

int TColumnSizer::CellTextMargin() const
{
    // At least 12 pixels: an overhead of 0 gives 8 + 4, one of 10 gives 14.
    return std::max(FOverheads.CellText, 8) + 4;
}

int TColumnSizer::CellMargin() const
{
    // Leaves room for whichever is wider, the cell's text margin or its editor: with CellText 0
    // and Editor 20 this is max(12, 20) + 8 = 28.
    return std::max(CellTextMargin(), FOverheads.Editor) + 8;
}

int TColumnSizer::HeaderMargin() const
{
    return FOverheads.Header > 0 ? std::max(CellTextMargin(), FOverheads.Header) : CellTextMargin() + 16;
}

std::optional<int> TColumnSizer::MeasureText(const QString &AText, bool AIsDisplayText, TFieldType AType,
                                             const QString &ACaption, int ACurrentWidth, bool AIsStretch) const
{
    // Stays empty for BLOB-like and boolean values that are not display text, so only the cell
    // margin and the caption count for them.
    QString text;
    if (AIsDisplayText) {
        text = LongestLine(AText);
    } else if (AType == TFieldType::ftCurrency) {
        text = QStringLiteral("$") + LongestLine(AText);
    } else if (!GridCells::IsBlobLikeType(AType) && AType != TFieldType::ftBoolean) {
        text = LongestLine(AText);
    }
    const int w = W();
    // Spares the font measurement by taking no character as wider than "W". With W 10, 12
    // characters and margins of 20 and 28, a column of 148 pixels or more is wide enough. The
    // product is 64-bit because a long text could overflow an int.
    if (w > 0) {
        const qsizetype chars = std::max(text.size(), ACaption.size());
        if (qint64(ACurrentWidth) >= qint64(w) * chars + std::max(CellMargin(), HeaderMargin())) {
            return AIsStretch ? std::nullopt : std::optional<int>(ACurrentWidth);
        }
    }
    int width =
        std::max(FMeasurer.TextWidth(text) + CellMargin(), FMeasurer.HeaderTextWidth(ACaption) + HeaderMargin());
    width = std::max(std::min(width, MaxColumnWidth()), MinimumColumnWidth);
    // The cap does not shrink a column that is already wider: with W 10 the limit is 500, yet a
    // column at 700 stays at 700.
    if (width < ACurrentWidth && !AIsStretch) {
        width = ACurrentWidth;
    }
    return width;
}

int TColumnSizer::FirstWidth(const QString &AText, TFieldType AType, const QString &ACaption) const
{
    int width = std::max(FMeasurer.TextWidth(LongestLine(AText)) + CellMargin(),
                         FMeasurer.HeaderTextWidth(ACaption) + HeaderMargin());
    if (AType == TFieldType::ftBlob || AType == TFieldType::ftGraphic) {
        width = std::max(width, 5 * W());
    }
    return std::min(width, MaxColumnWidth());
}

// ---------------------------------------------------------------------------
// Stretch, heights and hints

namespace GridLayout {

std::optional<int> StretchWidth(int AClientWidth, int AUsed, bool AOtherUnset, int ANaturalWidth)
{
    if (AClientWidth <= 0 || AOtherUnset) {
        return std::nullopt;
    }
    // The natural width may claim a third of the client area at most. With a client width of 900
    // and a natural width of 500 it is 300: if 500 are used, the column takes the remaining 400;
    // if 700 are used, it keeps 300 and the columns run past the client area.
    const int natural = std::min(ANaturalWidth, AClientWidth / 3);
    if (natural < AClientWidth - AUsed) {
        return AClientWidth - AUsed;
    }
    return natural > 0 ? std::optional<int>(natural) : std::nullopt;
}

int CappedRowHeight(int AProposed, int ALineHeight, int AOneLineHeight, int AMaxLines)
{
    if (AMaxLines > 0 && AMaxLines * ALineHeight < AProposed) {
        // The first line may be taller than the others, so the cap is tested again. With lines of
        // 16, a first line of 20 and 3 lines, the cap is 20 + 32 = 52: a proposed 100 becomes 52,
        // but a proposed 50 stays, though it exceeds 3 * 16 = 48.
        const int capped = std::max(AOneLineHeight, ALineHeight) + (AMaxLines - 1) * ALineHeight;
        if (capped < AProposed) {
            return capped;
        }
    }
    return AProposed;
}

QString WrapHintText(const QString &AText)
{
    QString result;
    result.reserve(AText.size() + AText.size() / HintLineLength * 2);
    int counted = 0;
    qsizetype blank = -1;
    int countedAtBlank = 0;
    for (const QChar c : AText) {
        if (c == u'\r' || c == u'\n') {
            result += c;
            counted = 0;
            blank = -1;
            continue;
        }
        if (c == u' ') {
            blank = result.size();
            countedAtBlank = counted;
            result += c;
            continue;
        }
        result += c;
        // Without a blank since the last break, a long word runs on past the limit. Otherwise the
        // last blank turns into the break, and the characters after it count for the new line:
        // with 74 counted before the blank, 80 - 74 = 6 carry over.
        if (++counted >= HintLineLength && blank >= 0) {
            result[blank] = u'\r';
            result.insert(blank + 1, u'\n');
            counted -= countedAtBlank;
            blank = -1;
        }
    }
    return result;
}

int HintDisplayTime(const QString &AWrapped, int AHidePause)
{
    // With a pause of 5000, 30 characters give 3000 and are raised to 5000, 120 give 12000, and
    // 1000 are held at 50000. The pause must not be negative, or the bounds of the clamp would be
    // reversed.
    const qint64 time = qint64(AWrapped.size()) * 100;
    return int(std::clamp<qint64>(time, AHidePause, qint64(AHidePause) * 10));
}

} // namespace GridLayout

// ---------------------------------------------------------------------------
// TCellHints

std::optional<TCellHints::THint> TCellHints::Request(const TCell &ACell, const QString &AText, int AHidePause)
{
    // FLast is set only by Expired, so a cell whose hint has not run out may ask again. At the
    // start it is the invalid cell, which therefore gets no hint.
    if (ACell == FLast) {
        return std::nullopt;
    }
    FCurrent = ACell;
    FLastText = GridLayout::WrapHintText(AText);
    return THint{FLastText, GridLayout::HintDisplayTime(FLastText, AHidePause)};
}

void TCellHints::Expired()
{
    FLast = FCurrent;
}

void TCellHints::MouseAt(const TCell &ACell)
{
    // Any other cell, the invalid one included, forgets the expired one, so coming back to it
    // hints again.
    if (!(ACell == FLast)) {
        FLast = TCell();
    }
}
