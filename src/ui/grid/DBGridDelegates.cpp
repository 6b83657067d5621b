// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/grid/DBGridDelegates.h"

#include "ui/grid/DBGridCells.h"
#include "ui/grid/DBGridModel.h"
#include "ui/images/Pictures.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

using GridCells::TCellEditor;

namespace {

// Paints grid cells and edits them in place, choosing the way by the editor kind the model reports
// for a cell. Painting collects a cell's look once and hands it to the text, picture or check box
// painter; thumbnails, laid-out lines, character widths and the button picture are kept between
// paints because they are costly to make. Editing runs through createEditor, setEditorData and
// setModelData in that order, and the last compares against the value the second left on the
// editor. Mouse handling repeats the geometry used for painting, so the two must change together.
QRect ButtonRectOfWidth(const QRect &ARect, int AButtonWidth)
{
    // The button takes at most half the cell: 16 pixels wanted in a cell 20 wide become 10.
    const int width = std::min(AButtonWidth, ARect.width() / 2);
    // QRect::right is the last pixel inside, hence the + 1: in a cell covering 0 to 99, a 16 pixel
    // button covers 84 to 99.
    return QRect(ARect.right() - width + 1, ARect.top(), width, ARect.height());
}

TCellEditor EditorOf(const QModelIndex &AIndex)
{
    // A model that does not answer this role gives an invalid variant, which converts to 0, the
    // value of ceDefault.
    return TCellEditor(AIndex.data(GridCells::crEditor).toInt());
}

// The grid's model answers for a painted cell at once; any other model role by role.
TGridCellLook LookOf(const QModelIndex &AIndex)
{
    if (const auto *model = qobject_cast<const TKorrinGridModel *>(AIndex.model())) {
        return model->CellLook(AIndex);
    }
    TGridCellLook look;
    look.Text = AIndex.data(Qt::DisplayRole).toString();
    look.Background = AIndex.data(Qt::BackgroundRole).value<QColor>();
    look.Foreground = AIndex.data(Qt::ForegroundRole).value<QColor>();
    look.Alignment = AIndex.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    look.Editor = EditorOf(AIndex);
    return look;
}

// Both formats begin with the same ten characters, so the first ten of a date and time text can be
// read with the date format alone; setEditorData depends on that.
const QString DateFormat = QStringLiteral("yyyy-MM-dd");
const QString DateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// What an editor holds, to tell whether the user changed it: an editor closed as it
// was opened writes nothing, since its text need not be the stored one (a null date
// opens on today, a time's milliseconds are not shown).
const char *const OpenedValue = "openedValue";

// The result is compared in setModelData with an earlier result for the same editor. QDateEdit
// derives from QDateTimeEdit and is covered by that branch; an unknown widget gives an invalid
// variant, which makes setModelData write without comparing.
QVariant EditorValue(const QWidget *AEditor)
{
    if (const auto *box = qobject_cast<const QCheckBox *>(AEditor)) {
        return int(box->checkState());
    }
    if (const auto *date = qobject_cast<const QDateTimeEdit *>(AEditor)) {
        return date->dateTime();
    }
    if (const auto *line = qobject_cast<const QLineEdit *>(AEditor)) {
        return line->text();
    }
    return QVariant();
}

// The edit button shows on the view's current row only.
bool OnCurrentRow(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex)
{
    const auto *view = qobject_cast<const QAbstractItemView *>(AOption.widget);
    return view && view->currentIndex().isValid() && view->currentIndex().row() == AIndex.row();
}

// Whether the row is tall enough to show more than one line of text.
bool IsMultiLine(const QStyleOptionViewItem &AOption)
{
    return AOption.rect.height() >= 2 * AOption.fontMetrics.height();
}

} // namespace

// ---------------------------------------------------------------------------
// TThumbnailCache

QImage TThumbnailCache::Get(std::uint64_t AKey, TImageFormat AFormat, const std::function<QByteArray()> &ABytes)
{
    if (const auto found = FIndex.find(AKey); found != FIndex.end()) {
        // The list runs from most to least recently used. splice moves the node without copying it
        // and keeps its iterator valid, so FIndex needs no update.
        FItems.splice(FItems.begin(), FItems, found->second);
        return found->second->second;
    }
    ++FDecodes;
    // The bytes are asked for on a miss alone, so a hit costs no copy of the BLOB. A picture that
    // fails to decode is stored as a null image and is not decoded again while it stays in the
    // cache.
    QImage image = Pictures::Decode(ABytes ? ABytes() : QByteArray(), AFormat);
    // Larger images shrink with their proportions kept; smaller ones stay as they are, since
    // PaintPicture draws some formats pixel for pixel.
    if (image.width() > ThumbnailSize || image.height() > ThumbnailSize) {
        image = image.scaled(ThumbnailSize, ThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    FItems.emplace_front(AKey, image);
    FIndex[AKey] = FItems.begin();
    while (int(FItems.size()) > FCapacity) {
        // The key is read from the last node, so the index entry has to go before the node does.
        FIndex.erase(FItems.back().first);
        FItems.pop_back();
    }
    return image;
}

void TThumbnailCache::Clear()
{
    FItems.clear();
    FIndex.clear();
}

// ---------------------------------------------------------------------------
// TKorrinCellDelegate

TKorrinCellDelegate::TKorrinCellDelegate(QObject *AParent) : QStyledItemDelegate(AParent) {}

// Background, text and focus straight onto the painter: the rows of a large
// result are painted often, and the style's item drawing costs several times more.
void TKorrinCellDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                const QModelIndex &AIndex) const
{
    const TGridCellLook look = LookOf(AIndex);
    // The model says whether the cell has a button; the view's current row decides whether it
    // shows now.
    const bool button = look.EditButton && OnCurrentRow(AOption, AIndex);
    const bool selected = AOption.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = AOption.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    // A selection overrides the model's background, and below its text colour too, so that the
    // highlight and its text colour stay a readable pair.
    if (selected) {
        APainter->fillRect(AOption.rect, AOption.palette.brush(group, QPalette::Highlight));
    } else if (look.Background.isValid()) {
        APainter->fillRect(AOption.rect, look.Background);
    }
    QColor text = AOption.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    if (!selected && look.Foreground.isValid()) {
        text = look.Foreground;
    }
    // The content gets a narrowed copy, so text and pictures end before the button, while the
    // button and the focus frame still use the full cell.
    QStyleOptionViewItem content = AOption;
    if (button) {
        content.rect.setRight(ButtonRect(AOption).left() - 1);
    }
    switch (look.Editor) {
    case TCellEditor::cePicture:
        PaintPicture(APainter, content, AIndex, text);
        break;
    case TCellEditor::ceCheckBox:
    case TCellEditor::ceNullableCheckBox:
        PaintCheckBox(APainter, content, look.Text);
        break;
    case TCellEditor::ceLink:
        // On a selected row the link takes the highlighted text colour, as the link colour is
        // chosen for the normal background.
        PaintText(APainter, content, AIndex, look, selected ? text : AOption.palette.color(group, QPalette::Link));
        break;
    default:
        PaintText(APainter, content, AIndex, look, text);
        break;
    }
    if (button) {
        PaintEditButton(APainter, AOption);
    }
    if (AOption.state & QStyle::State_HasFocus) {
        const QRect r = AOption.rect;
        APainter->setPen(Qt::black);
        // A one pixel pen draws the right and bottom edges at left + width and top + height, so
        // both sizes are reduced by 1 to keep the frame inside the cell.
        APainter->drawRect(r.left(), r.top(), r.width() - 1, r.height() - 1);
    }
}

// Draws wrapped lines when the row has room for two and the first word fits the width; otherwise
// one line, elided if too long. The cheap FitsUnshaped test is tried before font measuring, and
// the kept layout before drawText.
void TKorrinCellDelegate::PaintText(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex,
                                    const TGridCellLook &ALook, const QColor &AColor) const
{
    const QString &value = ALook.Text;
    // Reported with the whole text and ahead of the width test, so the listener hears of cells too
    // narrow to draw and of text later elided.
    if (OnCellPainted) {
        OnCellPainted(AIndex, value);
    }
    const TCellEditor editor = ALook.Editor;
    Qt::Alignment alignment = ALook.Alignment;
    if (editor == TCellEditor::ceNullLabel || editor == TCellEditor::ceBlobLabel) {
        alignment = Qt::AlignCenter;
    }
    // editorEvent uses the same 3 pixel margins to find the clickable part of a link.
    const QRect area = AOption.rect.adjusted(3, 0, -3, 0);
    if (area.width() <= 0) {
        return;
    }
    // A line can never show more characters than the cell has pixels, so only that much is laid out.
    const qsizetype shown = qsizetype(area.width()) + 1;
    // A first word wider than the cell cannot wrap: drawn in wrapped lines it would be cut,
    // which turns a right-aligned 9999963 into 999963. It is elided on one line instead.
    const auto breakAt = std::find_if(value.cbegin(), value.cbegin() + std::min(value.size(), shown),
                                      [](QChar AChar) { return AChar.isSpace(); });
    // A lambda, so the word is measured only for rows tall enough for several lines. Without white
    // space among the characters examined, that whole stretch counts as the word.
    const auto wordFits = [&] {
        const QString word = value.left(qsizetype(breakAt - value.cbegin()));
        return FitsUnshaped(AOption, word, area.width()) ||
               (word.size() <= shown && AOption.fontMetrics.horizontalAdvance(word) <= area.width());
    };
    const bool multiLine = IsMultiLine(AOption) && wordFits();
    // Only a clip or a font outlives the cell; the pen is set by every cell that draws text.
    const bool keepState = multiLine || editor == TCellEditor::ceLink;
    // Saving is skipped for plain single lines, where the pen is the one thing changed and the
    // next text cell sets its own.
    if (keepState) {
        APainter->save();
    }
    // Setting an equal pen again would be wasted work in a column of same-coloured cells, so the
    // painter's pen is compared first.
    if (const QPen &pen = APainter->pen();
        pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || pen.color() != AColor) {
        APainter->setPen(AColor);
    }
    if (editor == TCellEditor::ceLink) {
        QFont font = AOption.font;
        font.setUnderline(true);
        APainter->setFont(font);
    }
    if (multiLine) {
        // Whole lines only: a line the row has no room for is left out, not cut through.
        const int pitch = std::max(1, AOption.fontMetrics.lineSpacing());
        // The 2 is the gap above the first line. An area 40 high with a pitch of 15 gives 38 / 15
        // = 2 lines; a row too low for one still gets one.
        const int lines = std::max(1, (area.height() - 2) / pitch);
        const int flags =
            int(alignment & ~Qt::AlignVertical_Mask) | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;
        // Bounds the layout work for long values: an area 50 wide with 2 lines hands over at most
        // 51 x 2 = 102 characters.
        const QString text = value.left(shown * lines);
        // The lines the text takes stand in the row's where the vertical alignment puts
        // them; a short line of plain characters is known to take one without a layout.
        int used = lines;
        // Top-aligned text needs no measuring, since its offset is 0 however many lines it takes.
        if (lines > 1 && !(alignment & Qt::AlignTop)) {
            used =
                !text.contains(u'\n') && FitsUnshaped(AOption, text, area.width())
                    ? 1
                    : std::clamp(AOption.fontMetrics.boundingRect(QRect(0, 0, area.width(), lines * pitch), flags, text)
                                         .height() /
                                     pitch,
                                 1, lines);
        }
        // With room for 3 lines of 15 pixels and text that takes 1, spare is 30: the text moves
        // down 30 when bottom aligned, 15 when centred.
        const int spare = (lines - used) * pitch;
        const int offset = (alignment & Qt::AlignBottom) ? spare : (alignment & Qt::AlignVCenter) ? spare / 2 : 0;
        // The clip ends below the last line that counts, less the leading, so the upper part of a
        // following wrapped line does not show. Intersecting keeps a clip the view may have set.
        APainter->setClipRect(
            QRect(AOption.rect.left(), AOption.rect.top() + offset, AOption.rect.width(),
                  std::min(AOption.rect.height() - offset, 2 + used * pitch - AOption.fontMetrics.leading())),
            Qt::IntersectClip);
        // The rectangle starts 2 pixels lower, matching the 2 in the clip height and in the line
        // count.
        APainter->drawText(area.adjusted(0, 2 + offset, 0, 0), flags, text);
    } else {
        QString display = value.left(shown);
        // A false answer may just mean characters outside the width table; elidedText then
        // measures properly and returns the text unchanged if it does fit.
        if (!FitsUnshaped(AOption, display, area.width())) {
            display = AOption.fontMetrics.elidedText(display, Qt::ElideRight, area.width());
        } else if (FKeptLines && editor != TCellEditor::ceLink && DrawKeptLine(APainter, area, alignment, display)) {
            // Leaving here skips the restore below, which is right: this branch runs for single
            // lines that are no links, so nothing was saved.
            return;
        }
        APainter->drawText(area, int(alignment) | Qt::TextSingleLine, display);
    }
    if (keepState) {
        APainter->restore();
    }
}

// Shapes a text once for repeated drawing. The layout is bound to the font and device given, which
// is why DrawKeptLine empties its cache when font or resolution changes.
TLaidOutLine::TLaidOutLine(const QString &AText, const QFont &AFont, const QPaintDevice *ADevice)
    : Layout(AText, AFont, ADevice)
{
    // As the painter sets up a single line: left aligned (it aligns the line itself), no width to wrap at.
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    Layout.setTextOption(option);
    // Keeps the shaped data for later draws, which is the gain of holding on to the layout.
    Layout.setCacheEnabled(true);
    Layout.beginLayout();
    QTextLine line = Layout.createLine();
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    Layout.endLayout();
    // Width and Height serve DrawKeptLine's test of whether the line fits its cell; Advance serves
    // the horizontal position.
    Width = line.naturalTextWidth();
    Height = line.ascent() + line.descent();
    Advance = line.horizontalAdvance();
}

void TKorrinCellDelegate::SetKeptButton(bool AValue)
{
    FKeptButton = AValue;
    // Dropping the picture makes PaintEditButton draw a new one after a switch, even if the key
    // still matches.
    FButtonPicture = QPixmap();
}

void TKorrinCellDelegate::SetKeptLines(bool AValue)
{
    FKeptLines = AValue;
    // Lines kept under the former setting are released, so switching off also frees their memory.
    FLines.clear();
}

// Laying a line out shapes its text, the most of what drawing a cell costs; the
// same texts come back with every repaint, scroll back and run of the same query.
bool TKorrinCellDelegate::DrawKeptLine(QPainter *APainter, const QRect &ARect, Qt::Alignment AAlignment,
                                       const QString &AText) const
{
    const QFont &font = APainter->font();
    // These cases are left to drawText: outer blanks, right to left or justified text, and line
    // decorations need handling that the simple placement below does not give. False tells
    // PaintText to draw the line itself.
    if (AText.isEmpty() || AText.front() == u' ' || AText.back() == u' ' ||
        APainter->layoutDirection() != Qt::LeftToRight || (AAlignment & (Qt::AlignJustify | Qt::AlignAbsolute)) ||
        APainter->pen().style() == Qt::NoPen || font.underline() || font.overline() || font.strikeOut() ||
        !APainter->device()) {
        return false;
    }
    const int dpi = APainter->device()->logicalDpiY();
    // The cache is keyed by text alone, so font and vertical resolution must be the same for its
    // whole content; a change of either empties it.
    if (dpi != FLinesDpi || font != FLinesFont) {
        FLines.clear();
        FLinesFont = font;
        FLinesDpi = dpi;
    }
    TLaidOutLine *line = FLines.object(AText);
    if (!line) {
        line = new TLaidOutLine(AText, font, APainter->device());
        // The cache owns the line from here on. On refusal it has already deleted the object, so
        // the pointer must not be used and the caller draws instead.
        if (!FLines.insert(AText, line)) {
            return false;
        }
    }
    // Where the painter puts the line; a line that does not fit is clipped by it, and drawn by it.
    const QRectF area(ARect);
    qreal top = 0;
    if (AAlignment & Qt::AlignBottom) {
        top = area.height() - line->Height;
    } else if (AAlignment & Qt::AlignVCenter) {
        top = (area.height() - line->Height) / 2;
    }
    qreal left = 0;
    if (AAlignment & Qt::AlignRight) {
        left = area.width() - line->Width;
    } else if (AAlignment & Qt::AlignHCenter) {
        left = (area.width() - line->Width) / 2;
    }
    // Checked with the natural width before anything is drawn, so a false answer leaves no
    // half-drawn cell behind.
    if (!area.contains(QRectF(area.x() + left, area.y() + top, line->Width, line->Height))) {
        return false;
    }
    // The drawing position is worked out afresh from the advance, which can differ from the
    // natural width tested above. An advance of 40 in an area 100 wide starts at 60 when right
    // aligned and at 30 when centred.
    left = 0;
    if (AAlignment & Qt::AlignRight) {
        left = area.width() - line->Advance;
    } else if (AAlignment & Qt::AlignHCenter) {
        left = (area.width() - line->Advance) / 2;
    }
    // The line is drawn with the painter's current pen, which PaintText has set; so the colour
    // need not be part of the cache key.
    line->Layout.lineAt(0).draw(APainter, QPointF(area.x() + left, area.y() + top));
    return true;
}

// Adds up single character widths without laying the text out. True means the sum fits; false
// means too wide or not known, so callers follow it with a real measurement.
bool TKorrinCellDelegate::FitsUnshaped(const QStyleOptionViewItem &AOption, const QString &AText, int AWidth) const
{
    // Ends the work early for long texts by counting characters against pixels, the same rule
    // PaintText uses to limit what it lays out.
    if (AText.size() > AWidth) {
        return false;
    }
    // The table holds for one font. It is filled on first use and again when a cell comes with
    // another font, so cells alternating between fonts would refill it time after time.
    if (!FAdvancesKnown || FAdvanceFont != AOption.font) {
        FAdvanceFont = AOption.font;
        for (int c = 32; c < 127; ++c) {
            FAdvances[std::size_t(c)] = AOption.fontMetrics.horizontalAdvance(QChar(c));
        }
        FAdvancesKnown = true;
    }
    qint64 width = 0;
    for (const QChar c : AText) {
        // The table covers 32 to 126, the printable ASCII characters. Tabs, line breaks and
        // accented letters end the test with false, which also keeps the index within the filled
        // range.
        if (c.unicode() < 32 || c.unicode() >= 127) {
            return false;
        }
        width += FAdvances[c.unicode()];
    }
    return width <= AWidth;
}

// Draws the thumbnail kept under the cell's picture key. The key alone finds the entry, so a
// changed picture needs a changed key to be seen.
void TKorrinCellDelegate::PaintPicture(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                       const QModelIndex &AIndex, const QColor &AColor) const
{
    const auto format = TImageFormat(AIndex.data(GridCells::crPictureFormat).toInt());
    // The lambda fetches the bytes from the model if the cache asks for them. It holds AIndex by
    // reference, which is fine because Get calls it before returning and does not keep it.
    const QImage thumbnail = FThumbnails.Get(AIndex.data(GridCells::crPictureKey).toULongLong(), format,
                                             [&] { return AIndex.data(GridCells::crPictureBytes).toByteArray(); });
    const QRect area = AOption.rect.adjusted(1, 1, -1, -1);
    if (thumbnail.isNull() || area.isEmpty()) {
        // A picture that does not decode shows as any other BLOB.
        APainter->save();
        APainter->setPen(AColor);
        APainter->drawText(area, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("(blob)"));
        APainter->restore();
        return;
    }
    APainter->save();
    // Bitmaps and icons are not scaled to the cell, so without the clip a large one would run into
    // the neighbouring cells.
    APainter->setClipRect(area);
    if (format == TImageFormat::ifBMP || format == TImageFormat::ifICO) {
        // Drawn at their own size.
        APainter->drawImage(area.topLeft(), thumbnail);
    } else {
        // Scales to the cell with the proportions kept, up as well as down: 200 x 100 in an area
        // of 50 x 50 becomes 50 x 25, centred below.
        const QSize fitted = thumbnail.size().scaled(area.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), fitted);
        target.moveCenter(area.center());
        APainter->setRenderHint(QPainter::SmoothPixmapTransform);
        APainter->drawImage(target, thumbnail);
    }
    APainter->restore();
}

int TKorrinCellDelegate::EditButtonWidth(const QFontMetrics &AMetrics)
{
    // Four pixels on either side of the dots, and at least 16 in total: dots 10 wide give 18, dots
    // 6 wide give 16.
    return std::max(16, AMetrics.horizontalAdvance(QStringLiteral("...")) + 8);
}

QRect TKorrinCellDelegate::EditButtonRect(const QRect &ARect, const QFontMetrics &AMetrics)
{
    // Measures the dots at each call; painting and mouse handling go through ButtonRect, which
    // gets the same width from the cache.
    return ButtonRectOfWidth(ARect, EditButtonWidth(AMetrics));
}

int TKorrinCellDelegate::CachedEditButtonWidth(const QFont &AFont, const QFontMetrics &AMetrics) const
{
    const int dpi = int(AMetrics.fontDpi());
    // A negative width means not measured yet. The resolution is compared besides the font,
    // because an equal font has other pixel widths on a screen of another density.
    if (FButtonWidth < 0 || FButtonDpi != dpi || FButtonFont != AFont) {
        FButtonWidth = EditButtonWidth(AMetrics);
        FButtonFont = AFont;
        FButtonDpi = dpi;
    }
    return FButtonWidth;
}

QRect TKorrinCellDelegate::ButtonRect(const QStyleOptionViewItem &AOption) const
{
    return ButtonRectOfWidth(AOption.rect, CachedEditButtonWidth(AOption.font, AOption.fontMetrics));
}

void TKorrinCellDelegate::PaintEditButton(QPainter *APainter, const QStyleOptionViewItem &AOption) const
{
    QStyleOptionButton button;
    // Leaves one pixel free at the top, right and bottom of the button's part of the cell.
    button.rect = ButtonRect(AOption).adjusted(0, 1, -1, -1);
    button.palette = AOption.palette;
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    button.text = QStringLiteral("...");
    button.fontMetrics = AOption.fontMetrics;
    const QWidget *widget = AOption.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const qreal ratio = APainter->device() ? APainter->device()->devicePixelRatio() : 1;
    // An empty rectangle cannot make a usable pixmap, so it takes the direct way too. The style
    // may change the painter's state, hence the save and restore.
    if (!FKeptButton || button.rect.isEmpty()) {
        APainter->save();
        style->drawControl(QStyle::CE_PushButton, &button, APainter, widget);
        APainter->restore();
        return;
    }
    // Every button of the current row looks alike: the style draws it once, the cells copy it.
    const TButtonKey key{
        quintptr(style),    button.palette.cacheKey(), int(button.palette.currentColorGroup()), ratio,
        button.rect.size(), APainter->font(),          int(APainter->layoutDirection()),        int(button.direction),
        quintptr(widget)};
    // The key gathers what can alter the button's look, such as style, palette, pixel ratio, size
    // and font; a difference in one of them leads to a new picture.
    if (!(FButtonKey == key) || FButtonPicture.isNull()) {
        // The pixmap is sized in device pixels: a button of 20 x 18 at a ratio of 2 gets 40 x 36,
        // and the ratio set on it keeps the drawing below in logical units.
        QPixmap picture(button.rect.size() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        {
            // The inner block ends this painter before the pixmap is copied, as a pixmap should
            // not be copied while it is being painted on.
            QPainter painter(&picture);
            painter.setFont(APainter->font());
            painter.setLayoutDirection(APainter->layoutDirection());
            QStyleOptionButton origin = button;
            // The pixmap has its own origin, so the button's place in the view is taken off here
            // and given again to drawPixmap.
            origin.rect.moveTopLeft(QPoint(0, 0));
            style->drawControl(QStyle::CE_PushButton, &origin, &painter, widget);
        }
        FButtonPicture = picture;
        FButtonKey = key;
    }
    APainter->drawPixmap(button.rect.topLeft(), FButtonPicture);
}

void TKorrinCellDelegate::PaintCheckBox(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                        const QString &AText) const
{
    QStyleOptionButton box;
    // The box follows the text height but stays 2 pixels below the row height: a row of 20 with a
    // font of 16 gives 16, a row of 14 gives 12.
    const int size = std::min(AOption.rect.height() - 2, AOption.fontMetrics.height());
    box.rect = QRect(0, 0, size, size);
    box.rect.moveCenter(AOption.rect.center());
    box.palette = AOption.palette;
    box.state = QStyle::State_Enabled;
    if (AText == QLatin1String("True")) {
        box.state |= QStyle::State_On;
    } else if (AText == QLatin1String("False")) {
        box.state |= QStyle::State_Off;
    } else {
        // Null and odd stored values end up here, since neither matches the two words; they show
        // as the undecided state.
        box.state |= QStyle::State_NoChange;
    }
    const QWidget *widget = AOption.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, APainter, widget);
}

// Returns no editor for the label and picture kinds, a box or date editor where the value suits
// it, and otherwise the base class's editor adapted to the cell. The filling is left to
// setEditorData.
QWidget *TKorrinCellDelegate::createEditor(QWidget *AParent, const QStyleOptionViewItem &AOption,
                                           const QModelIndex &AIndex) const
{
    const QString text = AIndex.data(Qt::EditRole).toString();
    switch (EditorOf(AIndex)) {
    case TCellEditor::ceNullLabel:
    case TCellEditor::ceBlobLabel:
    case TCellEditor::cePicture:
        // A BLOB is never overwritten with the text that stands for it.
        return nullptr;
    case TCellEditor::ceCheckBox:
    case TCellEditor::ceNullableCheckBox: {
        auto *box = new QCheckBox(AParent);
        // The third state is offered only where the column may be null, so the user can go back to
        // null there.
        box->setTristate(EditorOf(AIndex) == TCellEditor::ceNullableCheckBox);
        box->setAutoFillBackground(true);
        return box;
    }
    case TCellEditor::ceDate:
    case TCellEditor::ceDateTime: {
        const bool withTime = EditorOf(AIndex) == TCellEditor::ceDateTime;
        const QString format = withTime ? DateTimeFormat : DateFormat;
        // A stored value that is not a date is edited as the text it is.
        if (text.isEmpty() || QDateTime::fromString(text.left(format.size()), format).isValid() ||
            QDate::fromString(text, DateFormat).isValid()) {
            // Reached for an empty text, a full match of the format, or a plain date. QDateEdit is
            // a QDateTimeEdit, so the later casts in this class cover both.
            auto *edit = withTime ? new QDateTimeEdit(AParent) : new QDateEdit(AParent);
            edit->setDisplayFormat(format);
            edit->setCalendarPopup(true);
            return edit;
        }
        // Leaves the switch for the text editor below, so that a value no date editor could hold
        // is not replaced by a date.
        break;
    }
    default:
        break;
    }
    QWidget *editor = QStyledItemDelegate::createEditor(AParent, AOption, AIndex);
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        switch (EditorOf(AIndex)) {
        case TCellEditor::ceReadOnlyText:
            // setModelData looks at this flag and writes nothing back from such a line.
            line->setReadOnly(true);
            break;
        case TCellEditor::ceNumeric:
        case TCellEditor::ceCurrency:
            line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            break;
        case TCellEditor::ceNumericButton:
            line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            break;
        default:
            break;
        }
        if (EditorOf(AIndex) == TCellEditor::ceNumericButton || AIndex.data(GridCells::crEditButton).toBool()) {
            QAction *button = line->addAction(QIcon(), QLineEdit::TrailingPosition);
            button->setText(QStringLiteral("..."));
            // The editor can stay open while rows are inserted or removed. A persistent index
            // follows its cell and turns invalid when the cell goes, which is tested before the
            // callback.
            const QPersistentModelIndex index(AIndex);
            // With the line as context object, the connection ends when the editor is destroyed.
            connect(button, &QAction::triggered, line, [this, index] {
                if (OnEditButton && index.isValid()) {
                    OnEditButton(index);
                }
            });
        }
    }
    return editor;
}

void TKorrinCellDelegate::setEditorData(QWidget *AEditor, const QModelIndex &AIndex) const
{
    const QString text = AIndex.data(Qt::EditRole).toString();
    if (auto *box = qobject_cast<QCheckBox *>(AEditor)) {
        // A text that is neither word shows as undecided if the box has three states, else as
        // unchecked.
        box->setCheckState(text == QLatin1String("True")    ? Qt::Checked
                           : text == QLatin1String("False") ? Qt::Unchecked
                           : box->isTristate()              ? Qt::PartiallyChecked
                                                            : Qt::Unchecked);
    } else if (auto *date = qobject_cast<QDateTimeEdit *>(AEditor)) {
        const QString format = date->displayFormat();
        // Cutting the text to the format's length drops what follows the seconds: "2024-03-05
        // 10:20:30.123" is read as 10:20:30.
        QDateTime value = QDateTime::fromString(text.left(format.size()), format);
        if (!value.isValid()) {
            // Second try for a text holding just a date in a date and time column; the time
            // becomes midnight.
            value = QDateTime(QDate::fromString(text.left(DateFormat.size()), DateFormat), QTime(0, 0));
        }
        date->setDateTime(value.isValid() ? value : QDateTime::currentDateTime());
    } else {
        QStyledItemDelegate::setEditorData(AEditor, AIndex);
    }
    // Taken after filling, and from the editor instead of the model, so that setModelData compares
    // like with like even where the editor shows something other than the stored value.
    AEditor->setProperty(OpenedValue, EditorValue(AEditor));
}

void TKorrinCellDelegate::setModelData(QWidget *AEditor, QAbstractItemModel *AModel, const QModelIndex &AIndex) const
{
    // An unchanged editor leaves the model alone. Otherwise opening and closing a null date would
    // store today, and a time would lose its milliseconds.
    if (const QVariant opened = AEditor->property(OpenedValue); opened.isValid() && opened == EditorValue(AEditor)) {
        return;
    }
    if (auto *box = qobject_cast<QCheckBox *>(AEditor)) {
        const Qt::CheckState state = box->checkState();
        // The undecided state is written as a null string; the two words are the same ones that
        // setEditorData and PaintCheckBox recognise.
        AModel->setData(AIndex, state == Qt::Checked     ? QStringLiteral("True")
                                : state == Qt::Unchecked ? QStringLiteral("False")
                                                         : QString());
        return;
    }
    if (auto *date = qobject_cast<QDateTimeEdit *>(AEditor)) {
        // Written in the format the editor displays, so a date editor stores no time part and an
        // edited time ends at the seconds.
        AModel->setData(AIndex, date->dateTime().toString(date->displayFormat()));
        return;
    }
    if (auto *line = qobject_cast<QLineEdit *>(AEditor); line && line->isReadOnly()) {
        return;
    }
    QStyledItemDelegate::setModelData(AEditor, AModel, AIndex);
}

// Serves the edit button first, then links, and passes on what the button did not take. Button
// events return true, while a click that opens a link still reaches the base class.
bool TKorrinCellDelegate::editorEvent(QEvent *AEvent, QAbstractItemModel *AModel, const QStyleOptionViewItem &AOption,
                                      const QModelIndex &AIndex)
{
    const QEvent::Type type = AEvent->type();
    // The event type is tested first because the casts to QMouseEvent hold only for mouse events;
    // the model is asked last, once the pointer is known to be over the button.
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
         type == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton && OnCurrentRow(AOption, AIndex) &&
        ButtonRect(AOption).contains(static_cast<QMouseEvent *>(AEvent)->position().toPoint()) &&
        AIndex.data(GridCells::crEditButton).toBool()) {
        // The press and the double click are the button's too: they neither select nor open the in-place editor.
        if (type == QEvent::MouseButtonRelease && OnEditButton) {
            OnEditButton(AIndex);
        }
        return true;
    }
    if (AEvent->type() == QEvent::MouseButtonRelease && EditorOf(AIndex) == TCellEditor::ceLink) {
        const auto *mouse = static_cast<QMouseEvent *>(AEvent);
        // The display text gives the width that reacts to the mouse, while crLinkText is what gets
        // opened; the two differ when the shown text was cut.
        const QString shown = AIndex.data(Qt::DisplayRole).toString();
        QFont font = AOption.font;
        font.setUnderline(true);
        // Only the link's own text opens it, and only with the left button.
        QRect textArea = AOption.rect.adjusted(3, 0, -3, 0);
        // The area starts at the left margin and ends with the underlined text or the cell,
        // whichever comes first: a link 80 wide in an area of 200 reacts in its first 80 pixels.
        // Measuring stops at 4096 characters to bound the cost.
        textArea.setWidth(std::min(textArea.width(), QFontMetrics(font).horizontalAdvance(shown.left(4096))));
        if (mouse->button() == Qt::LeftButton && textArea.contains(mouse->position().toPoint())) {
            FLinkOpener.OpenLink(AIndex.data(GridCells::crLinkText).toString());
        }
    }
    return QStyledItemDelegate::editorEvent(AEvent, AModel, AOption, AIndex);
}
