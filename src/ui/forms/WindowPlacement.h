// SPDX-License-Identifier: GPL-3.0-or-later
// A window's placement as the settings keep it, and the arithmetic of
// placing windows over monitors. The stored text is 88 hexadecimal digits:
// a 44-byte record of eleven little-endian 32-bit integers (its length 44,
// flags, show state, minimised and maximised positions, and the restored
// bounds as left, top, right, bottom). Coordinates are those of the virtual
// desktop; the bounds are the window's client area, since the frame around
// it is the window manager's and known only once the window shows. Everything here is pure: the forms pass in their
// monitors and sizes, so the rules are tested without windows.
#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace WindowPlacement {

constexpr int RecordSize = 44;

// The largest coordinate and size a placement takes: Qt's largest widget size.
constexpr int CoordinateLimit = (1 << 24) - 1;

// Show states of the record.
constexpr int swHidden = 0;
constexpr int swNormal = 1;
constexpr int swMinimized = 2;
constexpr int swMaximized = 3;

struct TWindowPlacement {
    int Length = RecordSize;
    int Flags = 0;
    int ShowCmd = swNormal;
    QPoint MinPosition{-1, -1};
    QPoint MaxPosition{-1, -1};
    // The restored bounds; right and bottom lie just outside the window.
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    // Within CoordinateLimit whatever the stored values: a damaged or
    // hand-edited text gives a rectangle every later step can move and measure.
    QRect NormalRect() const;
    void SetNormalRect(const QRect &ARect);
    bool operator==(const TWindowPlacement &) const = default;
};

// A monitor: its whole rectangle and the part windows may use.
struct TMonitor {
    QRect Bounds;
    QRect WorkArea;
};

// The hexadecimal text of a buffer, upper case, high nibble first; empty for
// a size of zero or less.
QString BufferToHex(const void *ABuffer, int ASize);
// Fills ASize bytes from exactly 2 x ASize hexadecimal digits (either case);
// anything else raises "Invalid buffer size".
void HexToBuffer(const QString &AText, void *ABuffer, int ASize);

QString PlacementToText(const TWindowPlacement &APlacement);
// Raises "Invalid buffer size" for text that is not 88 hexadecimal digits.
TWindowPlacement TextToPlacement(const QString &AText);

// The monitor a rectangle is nearest to: the one it overlaps most, else the
// closest one; -1 without monitors.
int NearestMonitor(const QRect &ARect, const QList<TMonitor> &AMonitors);

// Where a stored placement puts a window.
struct TPlacedWindow {
    bool Maximized = false;
    // Bounds to take before maximising, so the window maximises on the
    // monitor of the main form.
    std::optional<QRect> MaximizeOn;
    // The restored bounds.
    QRect Normal;
};

// A minimised (or any other not maximised) placement opens normal. With AKeepSize the window keeps
// ACurrentSize and takes only the stored position. A window that is not
// maximised moves onto the main form's monitor (or, without main form, the
// one nearest to the stored bounds) and is centred on it unless it lies
// wholly inside it.
TPlacedWindow PlaceWindow(const TWindowPlacement &APlacement, bool AKeepSize, const QSize &ACurrentSize,
                          const QList<TMonitor> &AMonitors, const std::optional<QRect> &AMainFormBounds);

// The bounds made to fit the work area: no larger than it, moved inside it
// (its left and top edges win over the right and bottom).
QRect FitIntoWorkArea(const QRect &ABounds, const QRect &AWorkArea);

// Where a stored placement puts a window that is restored, whatever the stored
// values (another scale, a screen since gone, a hand-edited text): as
// PlaceWindow, and then the restored client bounds with AFrame around them
// fitted into the work area of the monitor they are on, so that the title bar
// and every edge can be reached. AFrame is the window's frame, or an estimate
// before the window manager has framed it.
TPlacedWindow PlaceRestoredWindow(const TWindowPlacement &APlacement, bool AKeepSize, const QSize &ACurrentSize,
                                  const QList<TMonitor> &AMonitors, const std::optional<QRect> &AMainFormBounds,
                                  const QMargins &AFrame);

// The smallest outer size of a window for a minimum client size (a part of
// zero or less: no minimum, answered as 0), at most the work area.
QSize MinimumWindowSize(const QSize &AMinimumClientSize, const QSize &AWindowSize, const QSize &AClientSize,
                        const QRect &AWorkArea);

} // namespace WindowPlacement
