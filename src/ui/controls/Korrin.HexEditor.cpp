// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.HexEditor.h"

#include "ui/controls/ControlEvents.h"
#include "ui/skins/Korrin.UI.EditorThemes.DX.h"
#include "system/Korrin.System.Exceptions.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QFile>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>

#include <cctype>

namespace {

// Shows and edits a byte array as rows of address, hex digits and characters. FCaret and FAnchor
// are byte positions from 0 to the data's size, with the selection between them; FArea tells which
// column takes typing, and FLowNibble that the next digit is a byte's second. Keys and mouse
// change these through MoveCaret, while edits alter FData, refresh the scroll ranges, move the
// caret and then call Changed, in that order. Painting and hit testing share one grid of character
// cells, so their column arithmetic must agree.
const char HexDigits[] = "0123456789ABCDEF";

bool IsDark(const QColor &AColor)
{
    // Weighted brightness on a scale of 0 to 25500, so the limit equals a grey of 165. Grey 128
    // gives 12800 and is dark; yellow gives 22695 and is not.
    return AColor.red() * 30 + AColor.green() * 59 + AColor.blue() * 11 < 16500;
}

QChar Printable(char AByte)
{
    const auto value = static_cast<unsigned char>(AByte);
    // Just printable ASCII is shown: 0x41 becomes "A", while 0x00 and 0xE9 become dots.
    return value >= 0x20 && value < 0x7F ? QChar(value) : QChar(u'.');
}

// Hex digits with any white space between them, in pairs; empty otherwise.
QByteArray ParseHexText(const QString &AText)
{
    QByteArray digits;
    for (const QChar c : AText) {
        if (c.isSpace()) {
            continue;
        }
        if (!isxdigit(c.toLatin1()) || c.unicode() > 0x7F) {
            return QByteArray();
        }
        digits.append(c.toLatin1());
    }
    // Half a byte cannot be stored, so an odd count fails as a whole. "4A 6F" gives two bytes,
    // "4A6" none; Paste takes the empty result as a sign to use the text itself.
    if (digits.isEmpty() || digits.size() % 2 != 0) {
        return QByteArray();
    }
    return QByteArray::fromHex(digits);
}

} // namespace

TKorrinHexEditor::TKorrinHexEditor(QWidget *AParent) : QAbstractScrollArea(AParent)
{
    // Columns are placed at multiples of one character's width, which lines up only in a
    // fixed-pitch font.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    FColors = ColorsFromPalette(palette());
    UpdateScrollBars();
}

// Replaces the data and starts afresh: caret at 0, no selection, not modified. It fires no
// OnChange and ignores FReadOnly; LoadFromFile and Clear add both.
void TKorrinHexEditor::SetAsBytes(const QByteArray &AValue)
{
    FData = AValue;
    FCaret = 0;
    FAnchor = 0;
    FLowNibble = false;
    FModified = false;
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void TKorrinHexEditor::SetInsertMode(bool AValue)
{
    FInsertMode = AValue;
    viewport()->update();
}

void TKorrinHexEditor::LoadFromFile(const QString &AFileName)
{
    if (FReadOnly) {
        return;
    }
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, file.errorString()));
    }
    // Read completely before FData is touched, so a failed read throws and leaves the present
    // content in place.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw EInOutError(QStringLiteral("Cannot read file \"%1\". %2").arg(AFileName, file.errorString()));
    }
    SetAsBytes(bytes);
    // Must follow SetAsBytes, which resets FModified; a loaded file thus counts as modified.
    Changed();
}

void TKorrinHexEditor::SaveToFile(const QString &AFileName) const
{
    QSaveFile file(AFileName);
    // QSaveFile puts the new content in place only on commit, which is reached after a complete
    // write. On any earlier failure an existing file keeps its old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(FData) != FData.size() || !file.commit()) {
        throw EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(AFileName, file.errorString()));
    }
}

void TKorrinHexEditor::Clear()
{
    if (FReadOnly) {
        return;
    }
    SetAsBytes(QByteArray());
    Changed();
}

int TKorrinHexEditor::CharWidth() const
{
    // The width of "0" stands for every column. At least 1, because HitTest divides by it;
    // LineHeight has the same floor.
    return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0')));
}

int TKorrinHexEditor::LineHeight() const
{
    return std::max(1, fontMetrics().height());
}

qint64 TKorrinHexEditor::TopRow() const
{
    return verticalScrollBar()->value();
}

void TKorrinHexEditor::SetTopRow(qint64 AValue)
{
    // Clamped while still 64 bits wide, so the narrowing to int cannot wrap.
    verticalScrollBar()->setValue(static_cast<int>(std::clamp<qint64>(AValue, 0, verticalScrollBar()->maximum())));
}

qint64 TKorrinHexEditor::RowCount() const
{
    // The extra row gives the caret a place after the last byte. At 16 bytes a row, for example,
    // 15 bytes need one row, but 16 bytes give two, the second empty.
    return FData.size() / BytesPerRow + 1;
}

int TKorrinHexEditor::VisibleRowCount() const
{
    // Counts whole rows only and can be 0 in a very low viewport, hence the max(1, ...) at several
    // callers.
    return viewport()->height() / LineHeight();
}

int TKorrinHexEditor::ContentWidth() const
{
    return RowChars * CharWidth();
}

void TKorrinHexEditor::SetParentFont(bool AValue)
{
    if (AValue) {
        // A default QFont sets no attributes of its own, so the widget inherits its font again.
        setFont(QFont());
        setAttribute(Qt::WA_SetFont, false);
    } else {
        setFont(font());
    }
}

void TKorrinHexEditor::SetArea(TArea AValue)
{
    FArea = AValue;
    // A half-typed byte is left as it stands; the next digit typed is a high one again.
    FLowNibble = false;
    viewport()->update();
}

// Moves the caret and repaints. Positions outside the data are clamped, and the size itself is
// valid: it is the place after the last byte. Without AExtend the anchor follows and the selection
// collapses. Pending low-digit entry ends here, even if the caret stays where it was.
void TKorrinHexEditor::MoveCaret(qint64 APosition, bool AExtend)
{
    FCaret = std::clamp<qint64>(APosition, 0, FData.size());
    if (!AExtend) {
        FAnchor = FCaret;
    }
    FLowNibble = false;
    EnsureCaretVisible();
    viewport()->update();
}

void TKorrinHexEditor::Select(qint64 AStart, qint64 AEnd)
{
    // Set first, as MoveCaret with AExtend leaves the anchor alone. Select(2, 5) covers bytes 2, 3
    // and 4; an AEnd below AStart puts the caret at the low end.
    FAnchor = std::clamp<qint64>(AStart, 0, FData.size());
    MoveCaret(AEnd, true);
}

QByteArray TKorrinHexEditor::SelectedBytes() const
{
    return FData.mid(SelStart(), SelEnd() - SelStart());
}

bool TKorrinHexEditor::CanPaste() const
{
    if (FReadOnly) {
        return false;
    }
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && (data->hasFormat(QString::fromLatin1(HexBytesMimeType)) || data->hasText());
}

void TKorrinHexEditor::Copy()
{
    if (!CanCopy()) {
        return;
    }
    const QByteArray bytes = SelectedBytes();
    QString text;
    // The text follows the active area: bytes 4A 00 are copied as "4A 00" from the digits and as
    // "J." from the characters. The private format below carries the exact bytes in both cases.
    if (FArea == TArea::Digits) {
        text = QString::fromLatin1(bytes.toHex(' ').toUpper());
    } else {
        text.reserve(bytes.size());
        for (const char byte : bytes) {
            text.append(Printable(byte));
        }
    }
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(HexBytesMimeType), bytes);
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data.release());
}

void TKorrinHexEditor::Paste()
{
    if (!CanPaste()) {
        return;
    }
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QByteArray bytes;
    // Our own format wins, as it is exact. Otherwise text pasted among the digits is tried as hex:
    // "4A 6F" gives two bytes, while "hello" fails and goes in as its five UTF-8 bytes.
    if (data->hasFormat(QString::fromLatin1(HexBytesMimeType))) {
        bytes = data->data(QString::fromLatin1(HexBytesMimeType));
    } else {
        const QString text = data->text();
        bytes = FArea == TArea::Digits ? ParseHexText(text) : QByteArray();
        if (bytes.isEmpty()) {
            bytes = text.toUtf8();
        }
    }
    ReplaceSelection(bytes);
}

// The common edit behind paste, cut, Backspace and Delete. With no selection the bytes are
// inserted at the caret, whatever FInsertMode says; empty ABytes just removes the selection.
void TKorrinHexEditor::ReplaceSelection(const QByteArray &ABytes)
{
    if (FReadOnly) {
        return;
    }
    const qint64 start = SelStart();
    FData.replace(start, SelEnd() - start, ABytes);
    // Comes before MoveCaret, whose scrolling is limited by the range set here; with the old range
    // a caret in newly added rows could stay out of view.
    UpdateScrollBars();
    MoveCaret(start + ABytes.size());
    Changed();
}

void TKorrinHexEditor::Changed()
{
    // Set before the event, so a handler already finds the editor modified.
    FModified = true;
    viewport()->update();
    ControlEvents::Guarded(this, "OnChange", [this] { FOnChange(this); });
}

THexEditorColors TKorrinHexEditor::ColorsFromPalette(const QPalette &APalette)
{
    THexEditorColors colors;
    const QColor odd = APalette.color(QPalette::WindowText);
    const QColor towards = IsDark(odd) ? QColor(Qt::white) : QColor(Qt::black);
    colors.AddressText = APalette.color(QPalette::ButtonText);
    colors.AddressBackground = APalette.color(QPalette::Button);
    colors.Background = APalette.color(QPalette::Base);
    colors.DigitTextOdd = odd;
    // Bytes alternate between two shades: the second is three parts text colour and one part white
    // or black. Black text gives 63, 63, 63, and white text gives 191, 191, 191.
    colors.DigitTextEven = QColor((3 * odd.red() + towards.red()) / 4, (3 * odd.green() + towards.green()) / 4,
                                  (3 * odd.blue() + towards.blue()) / 4);
    colors.DigitBackground = APalette.color(QPalette::Base);
    colors.HorzLines = APalette.color(QPalette::Mid);
    colors.VertLines = APalette.color(QPalette::Mid);
    colors.LinesHighlight = APalette.color(QPalette::Mid);
    colors.InactiveCaretBackground = Qt::white;
    colors.InactiveCaretSelBackground = Qt::black;
    colors.InactiveCaretSelText = Qt::white;
    colors.InactiveCaretText = Qt::black;
    colors.SelBackground = APalette.color(QPalette::Highlight);
    colors.SelBackgroundFocused = APalette.color(QPalette::Highlight);
    colors.SelText = APalette.color(QPalette::HighlightedText);
    colors.SelTextFocused = APalette.color(QPalette::HighlightedText);
    colors.Separators = APalette.color(QPalette::Dark);
    colors.Text = APalette.color(QPalette::Text);
    colors.TextBackground = APalette.color(QPalette::Base);
    return colors;
}

void TKorrinHexEditor::SetDefaultThemeColors()
{
    // Without an active skin the present colours stay. With one, they are recomputed from the
    // palette and replace those given to SetColors.
    if (ActiveSkinColors() == nullptr) {
        return;
    }
    SetColors(ColorsFromPalette(palette()));
}

void TKorrinHexEditor::SetColors(const THexEditorColors &AValue)
{
    FColors = AValue;
    viewport()->update();
}

QString TKorrinHexEditor::RowText(const QByteArray &AData, qint64 ARow)
{
    QString text(RowChars, QLatin1Char(' '));
    const qint64 offset = ARow * BytesPerRow;
    for (int i = 0; i < AddressChars; ++i) {
        // Filled from the right, one hex digit for every four bits; places left over on the left
        // show zeros.
        text[AddressChars - 1 - i] = QLatin1Char(HexDigits[(offset >> (4 * i)) & 0xF]);
    }
    // Zero for the empty row after the data and less than a full row at its end; the rest keeps
    // the spaces it was filled with.
    const qint64 count = std::clamp<qint64>(AData.size() - offset, 0, BytesPerRow);
    for (qint64 i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(AData.at(offset + i));
        // Each byte takes three cells, two digits and a gap. Byte 0x4A at i = 2 puts "4" and "A"
        // at DigitsStart + 6 and + 7, and "J" at TextStart + 2.
        text[DigitsStart + 3 * i] = QLatin1Char(HexDigits[byte >> 4]);
        text[DigitsStart + 3 * i + 1] = QLatin1Char(HexDigits[byte & 0xF]);
        text[TextStart + i] = Printable(static_cast<char>(byte));
    }
    return text;
}

// Turns a viewport point into a byte position and area. Returns false, with both results
// untouched, above the view or below the last row; a point beyond the last byte gives the end
// position.
bool TKorrinHexEditor::HitTest(const QPoint &APoint, qint64 &AByte, TArea &AArea) const
{
    const int column = (APoint.x() + horizontalScrollBar()->value()) / CharWidth();
    const qint64 row = TopRow() + APoint.y() / LineHeight();
    // The sign of y needs its own test, since division rounds towards zero and a point just above
    // the view would pass as the top row.
    if (row >= RowCount() || APoint.y() < 0) {
        return false;
    }
    int index = 0;
    if (column >= TextStart) {
        AArea = TArea::Text;
        index = std::min(column - TextStart, BytesPerRow - 1);
    } else if (column >= DigitsStart) {
        AArea = TArea::Digits;
        // The gap after a byte belongs to that byte: cells 0 to 2 give index 0 and cell 3 gives 1.
        // The minimum catches the space before the characters.
        index = std::min((column - DigitsStart) / 3, BytesPerRow - 1);
    } else {
        // A click on the address goes to the start of the row and keeps the current area.
        AArea = FArea;
        index = 0;
    }
    AByte = std::min<qint64>(row * BytesPerRow + index, FData.size());
    return true;
}

void TKorrinHexEditor::UpdateScrollBars()
{
    const int visible = std::max(1, VisibleRowCount());
    // The vertical bar counts rows, the horizontal one pixels. With 40 rows and 10 visible the
    // last top row is 30, which puts the final row at the bottom.
    verticalScrollBar()->setRange(0, static_cast<int>(std::max<qint64>(0, RowCount() - visible)));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setRange(0, std::max(0, ContentWidth() + CharWidth() - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(CharWidth());
}

void TKorrinHexEditor::EnsureCaretVisible()
{
    const qint64 row = FCaret / BytesPerRow;
    const int visible = std::max(1, VisibleRowCount());
    if (row < TopRow()) {
        SetTopRow(row);
    } else if (row >= TopRow() + visible) {
        // Scrolls just far enough to make the caret's row the bottom one: with 10 rows visible
        // from 0, row 12 makes row 3 the top.
        SetTopRow(row - visible + 1);
    }
}

void TKorrinHexEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const int charWidth = CharWidth();
    const int lineHeight = LineHeight();
    const int ascent = fontMetrics().ascent();
    const int left = -horizontalScrollBar()->value();
    painter.fillRect(viewport()->rect(), FColors.Background);
    painter.fillRect(QRect(left, 0, (DigitsStart - 1) * charWidth, viewport()->height()), FColors.AddressBackground);
    // Runs through the middle of the blank cell before the characters.
    const int separator = left + (TextStart - 1) * charWidth + charWidth / 2;
    painter.setPen(FColors.Separators);
    painter.drawLine(separator, 0, separator, viewport()->height());

    const bool focused = hasFocus();
    const QColor selBackground = focused ? FColors.SelBackgroundFocused : FColors.SelBackground;
    const QColor selText = focused ? FColors.SelTextFocused : FColors.SelText;
    const qint64 first = TopRow();
    // One row more than fits completely, so that a partly visible row at the bottom is painted
    // too.
    const qint64 last = std::min(RowCount(), first + viewport()->height() / lineHeight + 1);
    FPaintedRows = 0;
    for (qint64 row = first; row < last; ++row, ++FPaintedRows) {
        const int y = static_cast<int>(row - first) * lineHeight;
        const QString text = RowText(FData, row);
        painter.setPen(FColors.AddressText);
        painter.drawText(left, y + ascent, text.left(AddressChars));
        const qint64 offset = row * BytesPerRow;
        const qint64 count = std::clamp<qint64>(FData.size() - offset, 0, BytesPerRow);
        for (qint64 i = 0; i < count; ++i) {
            const qint64 byte = offset + i;
            const bool selected = byte >= SelStart() && byte < SelEnd();
            const QRect digits(left + static_cast<int>(DigitsStart + 3 * i) * charWidth, y, 2 * charWidth, lineHeight);
            const QRect character(left + static_cast<int>(TextStart + i) * charWidth, y, charWidth, lineHeight);
            if (selected) {
                painter.fillRect(digits, selBackground);
                painter.fillRect(character, selBackground);
            }
            // Odd and even count from one, so the first byte of a row, i = 0, takes the odd
            // colour.
            painter.setPen(selected ? selText : (i % 2 == 0 ? FColors.DigitTextOdd : FColors.DigitTextEven));
            painter.drawText(digits.left(), y + ascent, text.mid(DigitsStart + 3 * i, 2));
            painter.setPen(selected ? selText : FColors.Text);
            painter.drawText(character.left(), y + ascent, text.mid(TextStart + i, 1));
        }
        // The caret: a bar in the typing area, a frame in the other.
        if (FCaret / BytesPerRow == row) {
            // Drawn outside the byte loop, so the caret also shows in the empty row after the
            // data. While a low digit is awaited, the digit cell shifts right by one.
            const qint64 i = FCaret % BytesPerRow;
            const QRect digits(left + static_cast<int>(DigitsStart + 3 * i + (FLowNibble ? 1 : 0)) * charWidth, y,
                               charWidth, lineHeight);
            const QRect character(left + static_cast<int>(TextStart + i) * charWidth, y, charWidth, lineHeight);
            const QColor caret = focused ? FColors.Text : FColors.InactiveCaretSelBackground;
            const QRect typing = FArea == TArea::Digits ? digits : character;
            const QRect other = FArea == TArea::Digits ? character : digits;
            painter.fillRect(QRect(typing.left(), typing.top(), 2, typing.height()), caret);
            painter.setPen(FColors.LinesHighlight);
            // The pen draws on the right and bottom edges of the rectangle, so it is reduced by
            // one pixel to stay inside the cell.
            painter.drawRect(other.adjusted(0, 0, -1, -1));
        }
    }
}

void TKorrinHexEditor::resizeEvent(QResizeEvent *AEvent)
{
    QAbstractScrollArea::resizeEvent(AEvent);
    UpdateScrollBars();
}

void TKorrinHexEditor::TypeCharacter(const QString &AText)
{
    if (FReadOnly || AText.isEmpty()) {
        return;
    }
    const QChar c = AText.at(0);
    if (SelEnd() > SelStart()) {
        // Typing over a selection starts at its first byte.
        MoveCaret(SelStart());
    }
    if (FArea == TArea::Text) {
        // A character is stored as one byte, its Latin-1 code: U+00E9 is kept as 0xE9, while
        // U+20AC does not fit and is ignored.
        if (c.unicode() < 0x20 || c.unicode() > 0xFF) {
            return;
        }
        if (FInsertMode) {
            FData.insert(FCaret, static_cast<char>(c.unicode()));
        } else if (FCaret == FData.size()) {
            FData.append(static_cast<char>(c.unicode()));
        } else {
            FData[FCaret] = static_cast<char>(c.unicode());
        }
        UpdateScrollBars();
        MoveCaret(FCaret + 1);
        Changed();
        return;
    }
    // Gives 0 for anything but a hex digit; the test below returns before that value is used.
    const int digit = QByteArray(1, static_cast<char>(c.toLatin1())).toInt(nullptr, 16);
    if (c.unicode() > 0x7F || !isxdigit(c.toLatin1())) {
        return;
    }
    if (FCaret == FData.size() || (FInsertMode && !FLowNibble)) {
        // A new byte starts with its high digit; the low one then overwrites.
        FData.insert(FCaret, '\0');
        UpdateScrollBars();
    }
    // Only half of the byte changes with each digit. Typing "A" and "5" over 0x3C gives 0xAC and
    // then 0xA5; in a newly inserted byte it gives 0xA0 and then 0xA5.
    auto byte = static_cast<unsigned char>(FData.at(FCaret));
    byte = FLowNibble ? static_cast<unsigned char>((byte & 0xF0) | digit)
                      : static_cast<unsigned char>((byte & 0x0F) | (digit << 4));
    FData[FCaret] = static_cast<char>(byte);
    if (FLowNibble) {
        MoveCaret(FCaret + 1);
    } else {
        // The caret stays on the byte for its low digit. Any MoveCaret in between clears the flag,
        // and typing starts with a high digit again.
        FLowNibble = true;
        viewport()->update();
    }
    Changed();
}

void TKorrinHexEditor::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->matches(QKeySequence::Copy)) {
        Copy();
        return;
    }
    if (AEvent->matches(QKeySequence::Paste)) {
        Paste();
        return;
    }
    if (AEvent->matches(QKeySequence::Cut)) {
        Copy();
        ReplaceSelection(QByteArray());
        return;
    }
    if (AEvent->matches(QKeySequence::SelectAll)) {
        Select(0, FData.size());
        return;
    }
    const bool extend = AEvent->modifiers() & Qt::ShiftModifier;
    const bool control = AEvent->modifiers() & Qt::ControlModifier;
    const qint64 page = static_cast<qint64>(std::max(1, VisibleRowCount())) * BytesPerRow;
    switch (AEvent->key()) {
    case Qt::Key_Left:
        MoveCaret(FCaret - 1, extend);
        return;
    case Qt::Key_Right:
        MoveCaret(FCaret + 1, extend);
        return;
    case Qt::Key_Up:
        // Stays put in the first row; leaving it to the clamp in MoveCaret would jump to 0 and
        // lose the column.
        MoveCaret(FCaret >= BytesPerRow ? FCaret - BytesPerRow : FCaret, extend);
        return;
    case Qt::Key_Down:
        // Moves only if the target exists, the end position included. At 16 bytes a row and 20
        // bytes of data, 4 goes to 20, but 10 stays at 10.
        MoveCaret(FCaret + BytesPerRow <= FData.size() ? FCaret + BytesPerRow : FCaret, extend);
        return;
    case Qt::Key_PageUp:
        SetTopRow(TopRow() - VisibleRowCount());
        // Near the top the caret lands in the first row at the same column: with 16 bytes a row
        // and a page of 160, position 37 goes to 5.
        MoveCaret(std::max<qint64>(FCaret % BytesPerRow, FCaret - page), extend);
        return;
    case Qt::Key_PageDown:
        SetTopRow(TopRow() + VisibleRowCount());
        MoveCaret(FCaret + page <= FData.size() ? FCaret + page : FCaret, extend);
        return;
    case Qt::Key_Home:
        MoveCaret(control ? 0 : FCaret - FCaret % BytesPerRow, extend);
        return;
    case Qt::Key_End:
        // End stops on the row's last byte, or after the data in a shorter row; with Ctrl it goes
        // behind the last byte of all.
        MoveCaret(control ? FData.size()
                          : std::min<qint64>(FCaret - FCaret % BytesPerRow + BytesPerRow - 1, FData.size()),
                  extend);
        return;
    case Qt::Key_Insert:
        if (AEvent->modifiers() == Qt::NoModifier) {
            SetInsertMode(!FInsertMode);
            // Tells listeners of the new typing mode; FModified is not set, as the data is the
            // same.
            ControlEvents::Guarded(this, "OnChange", [this] { FOnChange(this); });
            return;
        }
        break;
    case Qt::Key_Tab:
        SetArea(FArea == TArea::Digits ? TArea::Text : TArea::Digits);
        return;
    case Qt::Key_Backspace:
        if (SelEnd() == SelStart() && FCaret > 0) {
            // Selecting the neighbouring byte first lets Backspace and Delete share the removal in
            // ReplaceSelection.
            Select(FCaret - 1, FCaret);
        }
        ReplaceSelection(QByteArray());
        return;
    case Qt::Key_Delete:
        if (SelEnd() == SelStart() && FCaret < FData.size()) {
            Select(FCaret, FCaret + 1);
        }
        ReplaceSelection(QByteArray());
        return;
    default:
        break;
    }
    if (!control && !AEvent->text().isEmpty()) {
        TypeCharacter(AEvent->text());
        return;
    }
    QAbstractScrollArea::keyPressEvent(AEvent);
}

// Qt asks this before it delivers Tab as a key press; refusing the forward move lets the key reach
// keyPressEvent.
bool TKorrinHexEditor::focusNextPrevChild(bool ANext)
{
    // Tab switches between digits and characters; Shift+Tab still leaves.
    return ANext ? false : QAbstractScrollArea::focusNextPrevChild(ANext);
}

void TKorrinHexEditor::mousePressEvent(QMouseEvent *AEvent)
{
    setFocus(Qt::MouseFocusReason);
    qint64 byte = 0;
    TArea area = FArea;
    if (AEvent->button() == Qt::LeftButton && HitTest(AEvent->position().toPoint(), byte, area)) {
        FArea = area;
        // With Shift the old anchor stays, so the click extends the selection; otherwise the click
        // sets the anchor for a drag.
        MoveCaret(byte, AEvent->modifiers() & Qt::ShiftModifier);
        FMouseSelecting = true;
    }
}

void TKorrinHexEditor::mouseMoveEvent(QMouseEvent *AEvent)
{
    qint64 byte = 0;
    TArea area = FArea;
    if (FMouseSelecting && (AEvent->buttons() & Qt::LeftButton) && HitTest(AEvent->position().toPoint(), byte, area)) {
        // The selection's end is exclusive, so going forward the caret moves past the byte under
        // the mouse. From anchor 4, pointing at 6 selects 4 to 6, and pointing at 2 selects 2 and
        // 3.
        MoveCaret(byte >= FAnchor ? std::min<qint64>(byte + 1, FData.size()) : byte, true);
    }
}

void TKorrinHexEditor::focusInEvent(QFocusEvent *AEvent)
{
    QAbstractScrollArea::focusInEvent(AEvent);
    // The caret and selection colours depend on the focus, so gaining or losing it needs a
    // repaint.
    viewport()->update();
}

void TKorrinHexEditor::focusOutEvent(QFocusEvent *AEvent)
{
    QAbstractScrollArea::focusOutEvent(AEvent);
    // A drag does not go on after the focus is lost; a new press has to start it.
    FMouseSelecting = false;
    viewport()->update();
}

void TKorrinHexEditor::changeEvent(QEvent *AEvent)
{
    QAbstractScrollArea::changeEvent(AEvent);
    if (AEvent->type() == QEvent::FontChange) {
        // Both scroll ranges are derived from the size of a character, which the new font may
        // change.
        UpdateScrollBars();
    } else if (AEvent->type() == QEvent::PaletteChange || AEvent->type() == QEvent::StyleChange) {
        SetDefaultThemeColors();
    }
}
