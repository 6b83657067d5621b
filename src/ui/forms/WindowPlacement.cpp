// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/forms/WindowPlacement.h"

#include "system/Korrin.System.Exceptions.h"

#include <QtEndian>

#include <algorithm>
#include <cstdint>

namespace WindowPlacement {

namespace {

// Turns a window placement into hex text and back, and works out where a restored window goes on
// the monitors given. The text is a record of eleven 32-bit fields passed through BufferToHex and
// HexToBuffer. PlaceRestoredWindow first calls PlaceWindow, which picks the monitor and moves or
// centres the rectangle, then FitIntoWorkArea for the bounds with the frame. NearestMonitor serves
// both steps. The functions work on their arguments and share no state.
const char HexDigits[] = "0123456789ABCDEF";

int HexValue(QChar AChar)
{
    const ushort c = AChar.unicode();
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The squared distance between two rectangles (0 when they touch or overlap).
qint64 Distance(const QRect &A, const QRect &B)
{
    const auto gap = [](int ALow1, int AHigh1, int ALow2, int AHigh2) -> qint64 {
        if (AHigh1 < ALow2) {
            return ALow2 - AHigh1;
        }
        if (AHigh2 < ALow1) {
            return ALow1 - AHigh2;
        }
        return 0;
    };
    // The high edge is one past the last pixel, so adjoining monitors have no gap. Gaps of 30 and
    // 40 give 900 + 1600 = 2500; the square is enough for comparing and needs no root.
    const qint64 dx = gap(A.left(), A.left() + A.width(), B.left(), B.left() + B.width());
    const qint64 dy = gap(A.top(), A.top() + A.height(), B.top(), B.top() + B.height());
    return dx * dx + dy * dy;
}

// Takes 64 bits so that callers can subtract two 32-bit fields without overflow before the result
// is clamped.
int Limited(qint64 AValue, qint64 ALow)
{
    return int(std::clamp<qint64>(AValue, ALow, CoordinateLimit));
}

} // namespace

QRect TWindowPlacement::NormalRect() const
{
    // Right and Bottom lie one past the last pixel, so Left 100 and Right 500 give a width of 400.
    // A Right below Left gives width 0.
    return QRect(Limited(Left, -CoordinateLimit), Limited(Top, -CoordinateLimit), Limited(qint64(Right) - Left, 0),
                 Limited(qint64(Bottom) - Top, 0));
}

void TWindowPlacement::SetNormalRect(const QRect &ARect)
{
    Left = Limited(ARect.left(), -CoordinateLimit);
    Top = Limited(ARect.top(), -CoordinateLimit);
    // QRect::right() is the last pixel inside, hence the + 1: left 100 and width 400 have right()
    // 499 and are stored as Right 500. Adding to the limited Left keeps the width when Left was
    // clamped.
    Right = Left + Limited(qint64(ARect.right()) - ARect.left() + 1, 0);
    Bottom = Top + Limited(qint64(ARect.bottom()) - ARect.top() + 1, 0);
}

QString BufferToHex(const void *ABuffer, int ASize)
{
    QString text;
    if (ASize <= 0) {
        return text;
    }
    text.reserve(2 * ASize);
    const auto *bytes = static_cast<const unsigned char *>(ABuffer);
    for (int i = 0; i < ASize; ++i) {
        // High half first, so the byte 0x2F becomes "2F".
        text.append(QLatin1Char(HexDigits[bytes[i] >> 4]));
        text.append(QLatin1Char(HexDigits[bytes[i] & 0x0F]));
    }
    return text;
}

void HexToBuffer(const QString &AText, void *ABuffer, int ASize)
{
    // Exactly two digits per byte are required before anything is written, which keeps the loop
    // inside both the text and the buffer.
    if (ASize < 0 || AText.size() != 2 * qsizetype(ASize)) {
        throw ECustomException(QStringLiteral("Invalid buffer size"));
    }
    auto *bytes = static_cast<unsigned char *>(ABuffer);
    for (int i = 0; i < ASize; ++i) {
        const int high = HexValue(AText[2 * i]);
        const int low = HexValue(AText[2 * i + 1]);
        if (high < 0 || low < 0) {
            // Bytes before the bad digit are already written, so the buffer holds a partial result
            // when this raises.
            throw ECustomException(QStringLiteral("Invalid buffer size"));
        }
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
}

QString PlacementToText(const TWindowPlacement &APlacement)
{
    const std::int32_t fields[] = {APlacement.Length,
                                   APlacement.Flags,
                                   APlacement.ShowCmd,
                                   APlacement.MinPosition.x(),
                                   APlacement.MinPosition.y(),
                                   APlacement.MaxPosition.x(),
                                   APlacement.MaxPosition.y(),
                                   APlacement.Left,
                                   APlacement.Top,
                                   APlacement.Right,
                                   APlacement.Bottom};
    static_assert(sizeof(fields) == RecordSize, "the record is eleven 32-bit fields");
    unsigned char record[RecordSize];
    for (int i = 0; i < 11; ++i) {
        // The fixed byte order makes the text independent of the machine: a field of 1 is written
        // as 01000000. The whole record is 44 bytes, or 88 digits.
        qToLittleEndian<std::int32_t>(fields[i], record + 4 * i);
    }
    return BufferToHex(record, RecordSize);
}

TWindowPlacement TextToPlacement(const QString &AText)
{
    unsigned char record[RecordSize];
    HexToBuffer(AText, record, RecordSize);
    const auto field = [&](int AIndex) { return qFromLittleEndian<std::int32_t>(record + 4 * AIndex); };
    TWindowPlacement placement;
    // The indexes mirror the field order in PlacementToText; changing one side alone would misread
    // stored text.
    placement.Length = field(0);
    placement.Flags = field(1);
    placement.ShowCmd = field(2);
    placement.MinPosition = QPoint(field(3), field(4));
    placement.MaxPosition = QPoint(field(5), field(6));
    placement.Left = field(7);
    placement.Top = field(8);
    placement.Right = field(9);
    placement.Bottom = field(10);
    return placement;
}

// The largest overlap wins; without one, the shortest distance does. A rectangle 800 wide at left
// 1800 across two 1920-wide monitors side by side covers 120 of the first and 680 of the second,
// so the second is chosen. Ties keep the lower index, and only an empty list gives -1.
int NearestMonitor(const QRect &ARect, const QList<TMonitor> &AMonitors)
{
    int best = -1;
    qint64 bestArea = 0;
    for (int i = 0; i < AMonitors.size(); ++i) {
        const QRect overlap = AMonitors[i].Bounds.intersected(ARect);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    if (best >= 0) {
        return best;
    }
    // An empty rectangle has no overlap area and ends up here too.
    qint64 bestDistance = -1;
    for (int i = 0; i < AMonitors.size(); ++i) {
        const qint64 distance = Distance(ARect, AMonitors[i].Bounds);
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

TPlacedWindow PlaceWindow(const TWindowPlacement &APlacement, bool AKeepSize, const QSize &ACurrentSize,
                          const QList<TMonitor> &AMonitors, const std::optional<QRect> &AMainFormBounds)
{
    TPlacedWindow placed;
    QRect rect = APlacement.NormalRect();
    if (AKeepSize) {
        rect.setSize(ACurrentSize);
    }
    // a is the monitor the rectangle lies on, b the one it should open on: the main form's when
    // its bounds are given, otherwise the same.
    const int a = NearestMonitor(rect, AMonitors);
    const int b = AMainFormBounds ? NearestMonitor(*AMainFormBounds, AMonitors) : a;
    if (APlacement.ShowCmd == swMaximized) {
        placed.Maximized = true;
        // A monitor at the origin leaves MaximizeOn as it was. The normal rectangle of a maximised
        // window is returned without being moved.
        if (b >= 0 && (AMonitors[b].Bounds.left() != 0 || AMonitors[b].Bounds.top() != 0)) {
            placed.MaximizeOn = AMonitors[b].Bounds;
        }
    } else if (b >= 0) {
        const QRect &target = AMonitors[b].Bounds;
        if (b != a && a >= 0) {
            // Keeps the offset from the monitor's corner: left 100 on a monitor at 0 becomes 2020
            // on one at 1920.
            rect.translate(target.left() - AMonitors[a].Bounds.left(), target.top() - AMonitors[a].Bounds.top());
        }
        // Sticking out even partly leads to centring: 800 wide on a 1920-wide target at 0 gets
        // left 560, while 2000 wide gets -40 and overhangs both sides.
        if (!target.contains(rect)) {
            // Integer division rounds toward zero, as the stored values always did.
            rect.moveTo(target.left() + (target.width() - rect.width()) / 2,
                        target.top() + (target.height() - rect.height()) / 2);
        }
    }
    placed.Normal = rect;
    return placed;
}

QRect FitIntoWorkArea(const QRect &ABounds, const QRect &AWorkArea)
{
    // Shrinking comes first, so the shifts below can always bring the whole rectangle inside. In a
    // work area from 0 to 1920, a width of 400 at left 1800 moves to 1520.
    const int width = std::min(ABounds.width(), AWorkArea.width());
    const int height = std::min(ABounds.height(), AWorkArea.height());
    const int workRight = AWorkArea.left() + AWorkArea.width();
    const int workBottom = AWorkArea.top() + AWorkArea.height();
    int left = ABounds.left();
    if (left + width > workRight) {
        left = workRight - width;
    }
    if (left < AWorkArea.left()) {
        left = AWorkArea.left();
    }
    int top = ABounds.top();
    if (top + height > workBottom) {
        top = workBottom - height;
    }
    if (top < AWorkArea.top()) {
        top = AWorkArea.top();
    }
    return QRect(left, top, width, height);
}

TPlacedWindow PlaceRestoredWindow(const TWindowPlacement &APlacement, bool AKeepSize, const QSize &ACurrentSize,
                                  const QList<TMonitor> &AMonitors, const std::optional<QRect> &AMainFormBounds,
                                  const QMargins &AFrame)
{
    TPlacedWindow placed = PlaceWindow(APlacement, AKeepSize, ACurrentSize, AMonitors, AMainFormBounds);
    // The fit uses the bounds with the frame, so that borders and title bar land in the work area
    // as well. The monitor is looked up again because PlaceWindow may have moved the rectangle.
    const QRect outer = placed.Normal + AFrame;
    const int monitor = NearestMonitor(outer, AMonitors);
    if (monitor < 0 || AMonitors[monitor].WorkArea.isEmpty()) {
        return placed;
    }
    const QRect fitted = FitIntoWorkArea(outer, AMonitors[monitor].WorkArea);
    if (fitted != outer) {
        // Normal excludes the frame, so it comes off again: left 0 with a frame of 8 has outer
        // left -8, is shifted to 0 and ends as 8.
        placed.Normal = fitted - AFrame;
    }
    return placed;
}

QSize MinimumWindowSize(const QSize &AMinimumClientSize, const QSize &AWindowSize, const QSize &AClientSize,
                        const QRect &AWorkArea)
{
    // A dimension without a positive client minimum stays 0.
    QSize minimum(0, 0);
    if (AMinimumClientSize.width() > 0) {
        minimum.setWidth(
            std::min(AWindowSize.width() + AMinimumClientSize.width() - AClientSize.width(), AWorkArea.width()));
    }
    if (AMinimumClientSize.height() > 0) {
        minimum.setHeight(
            std::min(AWindowSize.height() + AMinimumClientSize.height() - AClientSize.height(), AWorkArea.height()));
    }
    return minimum;
}

} // namespace WindowPlacement
