// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/forms/WindowPlacement.h"

#include "support/QtPrinters.h"

#include "system/Korrin.System.Exceptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

using namespace WindowPlacement;

namespace {

// Two monitors side by side, the primary one at the origin with a task bar
// at its bottom; a third above the primary one.
const QList<TMonitor> Monitors = {
    {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
    {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024)},
    {QRect(0, -900, 1600, 900), QRect(0, -900, 1600, 900)},
};

// SetNormalRect stores the rectangle as four edges, with right and bottom as left + width and top
// + height: QRect(-100, 20, 800, 600) gives a right of 700 and a bottom of 620. Fields not set
// here keep their defaults.
TWindowPlacement Placement(int AShowCmd, const QRect &ANormal)
{
    TWindowPlacement placement;
    placement.ShowCmd = AShowCmd;
    placement.SetNormalRect(ANormal);
    return placement;
}

// Turns a thrown ECustomException into its text so that a table of bad inputs can be checked with
// one comparison. A call that returns normally yields "no error", which then shows up as a
// mismatch; exceptions of other types pass through to the test framework.
QString Message(const std::function<void()> &ACall)
{
    try {
        ACall();
    } catch (const ECustomException &e) {
        return e.Message();
    }
    return QStringLiteral("no error");
}

} // namespace

TEST(WindowPlacement, TextIsTheRecordInHexadecimal)
{
    TWindowPlacement placement = Placement(swMaximized, QRect(-100, 20, 800, 600));
    placement.Flags = 2;
    const QString text = PlacementToText(placement);
    // Eleven 32-bit fields make 44 bytes, and two digits a byte make 88.
    EXPECT_EQ(text.size(), 88);
    // Each field is written low byte first. The record starts with its own length, 44 or 2C
    // hexadecimal, then come the flags and the show command. The four fields of FFFFFFFF are -1,
    // left at their defaults. The edges follow: -100 is FFFFFF9C and so reads 9CFFFFFF, and 700 is
    // 2BC and reads BC020000.
    EXPECT_EQ(text, QStringLiteral("2C000000"
                                   "02000000"
                                   "03000000"
                                   "FFFFFFFF"
                                   "FFFFFFFF"
                                   "FFFFFFFF"
                                   "FFFFFFFF"
                                   "9CFFFFFF"
                                   "14000000"
                                   "BC020000"
                                   "6C020000"));
    EXPECT_EQ(TextToPlacement(text), placement);
    EXPECT_EQ(TextToPlacement(text.toLower()), placement) << "lower-case digits are read too";
    EXPECT_EQ(TextToPlacement(text).NormalRect(), QRect(-100, 20, 800, 600));
}

TEST(WindowPlacement, MalformedTextIsRefused)
{
    // The bad texts derive from this valid one, so each differs from it in one respect. Replacing
    // the digit at index 10 keeps the length at 88, which means the digit check has to refuse it,
    // not the length check.
    const QString good = PlacementToText(Placement(swNormal, QRect(10, 10, 100, 100)));
    const struct {
        const char *Name;
        QString Text;
    } cases[] = {
        {"86 digits", good.left(86)},
        {"90 digits", good + QStringLiteral("00")},
        {"a letter beyond F", QString(good).replace(10, 1, QLatin1Char('G'))},
        {"empty", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Message([&] { TextToPlacement(c.Text); }), QStringLiteral("Invalid buffer size"));
    }
    EXPECT_EQ(BufferToHex("x", 0), QString());
    unsigned char byte = 0;
    // Mixed case within one byte: the first digit is the high half, so "aF" is 10 * 16 + 15 = 175.
    HexToBuffer(QStringLiteral("aF"), &byte, 1);
    EXPECT_EQ(byte, 0xAF);
}

TEST(WindowPlacement, NearestMonitorByOverlapThenDistance)
{
    EXPECT_EQ(NearestMonitor(QRect(100, 100, 50, 50), Monitors), 0);
    // The rectangle spans x 1800 to 2200: 120 pixels lie on the first monitor and 280 on the
    // second, although its left edge is on the first.
    EXPECT_EQ(NearestMonitor(QRect(1800, 100, 400, 300), Monitors), 1) << "more of it on the second";
    EXPECT_EQ(NearestMonitor(QRect(5000, 100, 10, 10), Monitors), 1) << "off every screen: the closest";
    // No monitor overlaps it. The third covers y -900 to 0, so the gap to it is horizontal alone,
    // while the primary one is off in both directions.
    EXPECT_EQ(NearestMonitor(QRect(-500, -500, 100, 100), Monitors), 2) << "left of and above the primary one";
    // With no monitors the result is -1, which a caller must not use as an index.
    EXPECT_EQ(NearestMonitor(QRect(0, 0, 10, 10), {}), -1);
}

TEST(WindowPlacement, PlacingStoredWindows)
{
    // Centring uses the monitor's full bounds, not its work area: (1920 - 800) / 2 = 560 and (1080
    // - 600) / 2 = 240. A main form on another monitor takes the window there. One that fitted its
    // own monitor keeps its offset, 1920 + 100 = 2020, while a straddling one is centred, 1920 +
    // (1280 - 800) / 2 = 2160. In the last row (1280 - 1283) / 2 gives -1 and (1024 - 1031) / 2
    // gives -3; rounding down would give -2 and -4.
    const struct {
        const char *Name;
        TWindowPlacement Stored;
        bool KeepSize;
        std::optional<QRect> MainForm;
        bool Maximized;
        std::optional<QRect> MaximizeOn;
        QRect Normal;
    } cases[] = {
        {"inside its monitor: as stored", Placement(swNormal, QRect(100, 100, 800, 600)), false, std::nullopt, false,
         std::nullopt, QRect(100, 100, 800, 600)},
        {"minimised opens normal", Placement(swMinimized, QRect(100, 100, 800, 600)), false, std::nullopt, false,
         std::nullopt, QRect(100, 100, 800, 600)},
        {"straddling two monitors: centred on the nearer one", Placement(swNormal, QRect(1500, 100, 800, 600)), false,
         std::nullopt, false, std::nullopt, QRect(560, 240, 800, 600)},
        {"straddling, with the main form on the second monitor", Placement(swNormal, QRect(1500, 100, 800, 600)), false,
         QRect(2000, 50, 900, 700), false, std::nullopt, QRect(2160, 212, 800, 600)},
        {"moved along to the main form's monitor", Placement(swNormal, QRect(100, 100, 800, 600)), false,
         QRect(2000, 50, 900, 700), false, std::nullopt, QRect(2020, 100, 800, 600)},
        {"a fixed-size window keeps its size", Placement(swNormal, QRect(100, 100, 800, 600)), true, std::nullopt,
         false, std::nullopt, QRect(100, 100, 300, 200)},
        {"maximised on the monitor at the origin only maximises", Placement(swMaximized, QRect(10, 10, 80, 60)), false,
         std::nullopt, true, std::nullopt, QRect(10, 10, 80, 60)},
        {"maximised on another monitor moves there first", Placement(swMaximized, QRect(1930, 10, 80, 60)), false,
         std::nullopt, true, QRect(1920, 0, 1280, 1024), QRect(1930, 10, 80, 60)},
        {"a monitor above the primary one", Placement(swNormal, QRect(100, -800, 400, 300)), false, std::nullopt, false,
         std::nullopt, QRect(100, -800, 400, 300)},
        // Odd sizes centre with the remainder dropped toward zero.
        {"larger than its monitor: centred over it", Placement(swNormal, QRect(1920, 0, 1283, 1031)), false,
         std::nullopt, false, std::nullopt, QRect(1919, -3, 1283, 1031)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The 300 x 200 size goes into every case, but the expected rectangles take it up just
        // where KeepSize is true.
        const TPlacedWindow placed = PlaceWindow(c.Stored, c.KeepSize, QSize(300, 200), Monitors, c.MainForm);
        EXPECT_EQ(placed.Maximized, c.Maximized);
        // An empty MaximizeOn means the window can be maximised where it is; otherwise it holds
        // the full bounds of the monitor to move to first.
        EXPECT_EQ(placed.MaximizeOn, c.MaximizeOn);
        EXPECT_EQ(placed.Normal, c.Normal);
    }
}

// Regression: the bounds of a stored text with coordinates at the ends of the
// 32-bit range were measured and moved in int arithmetic that overflowed.
TEST(WindowPlacement, ExtremeStoredCoordinatesStayMeasurable)
{
    constexpr int Low = std::numeric_limits<int>::min();
    constexpr int High = std::numeric_limits<int>::max();
    // Sizes come from the stored edges before the position is limited. In the third row both edges
    // lie near the minimum; limiting each first would collapse the width of 800 to 0. High - Low
    // does not fit in an int, so that size is cut to CoordinateLimit, and edges in reverse order
    // give a size of 0.
    const struct {
        int Left, Top, Right, Bottom;
        QRect Normal;
    } cases[] = {
        {Low, Low, High, High, QRect(-CoordinateLimit, -CoordinateLimit, CoordinateLimit, CoordinateLimit)},
        {High, High, Low, Low, QRect(CoordinateLimit, CoordinateLimit, 0, 0)},
        {Low, 0, Low + 800, 600, QRect(-CoordinateLimit, 0, 800, 600)},
        {High - 10, 5, High, 25, QRect(CoordinateLimit, 5, 10, 20)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Left << ", " << c.Top << ", " << c.Right << ", " << c.Bottom);
        TWindowPlacement stored;
        stored.Left = c.Left;
        stored.Top = c.Top;
        stored.Right = c.Right;
        stored.Bottom = c.Bottom;
        // Going through the text shows that the extreme edges survive writing and reading, and
        // that NormalRect() limits them afterwards.
        const TWindowPlacement read = TextToPlacement(PlacementToText(stored));
        EXPECT_EQ(read.NormalRect(), c.Normal);
        // Off every monitor or larger than it: centred on the nearest one.
        const TPlacedWindow placed = PlaceWindow(read, false, QSize(300, 200), Monitors, std::nullopt);
        EXPECT_EQ(placed.Normal.size(), c.Normal.size());
        const QRect monitor = Monitors[NearestMonitor(c.Normal, Monitors)].Bounds;
        // One pixel of slack covers the halving of odd sizes, both in centring and in
        // QRect::center().
        EXPECT_LE(std::abs(placed.Normal.center().x() - monitor.center().x()), 1);
        EXPECT_LE(std::abs(placed.Normal.center().y() - monitor.center().y()), 1);
    }
}

TEST(WindowPlacement, FittingIntoTheWorkArea)
{
    const QRect work(0, 0, 1920, 1040);
    // A window that fits is shifted without resizing: 1920 - 100 = 1820 and 1040 - 100 = 940. One
    // larger than the area is cut down to it.
    const struct {
        const char *Name;
        QRect Bounds;
        QRect Fitted;
    } cases[] = {
        {"inside", QRect(10, 10, 100, 100), QRect(10, 10, 100, 100)},
        {"past the right and bottom", QRect(1900, 1000, 100, 100), QRect(1820, 940, 100, 100)},
        {"past the left and top", QRect(-50, -20, 100, 100), QRect(0, 0, 100, 100)},
        {"larger than the work area", QRect(-10, 100, 3000, 2000), QRect(0, 0, 1920, 1040)},
        {"under the task bar", QRect(100, 1000, 200, 200), QRect(100, 840, 200, 200)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FitIntoWorkArea(c.Bounds, work), c.Fitted);
    }
    // The work area's own origin counts: the left edge moves from 1900 to 1920, not to 0.
    EXPECT_EQ(FitIntoWorkArea(QRect(1900, 10, 100, 100), QRect(1920, 0, 1280, 1024)), QRect(1920, 10, 100, 100));
}

// A restored window's frame stays on the work area whatever was stored: the
// client bounds come back with room for the title bar and the borders.
TEST(WindowPlacement, RestoredWindowsFitTheWorkAreaWithTheirFrame)
{
    // Left, top, right and bottom, so a frame adds 8 to the client's width and 28 to its height.
    const QMargins frame(4, 24, 4, 4);
    // One screen of 1400 x 1050 (2100 x 1575 pixels at a scale of 1.5), its panel at the top.
    const QList<TMonitor> scaled = {{QRect(0, 0, 1400, 1050), QRect(0, 30, 1400, 1020)}};
    // Normal is the client rectangle, so its limits are the work area less the frame: 1920 - 8 =
    // 1912 by 1040 - 28 = 1012, starting at (4, 24). On the scaled screen the panel shifts the top
    // to 30 + 24 = 54 and leaves 1020 - 28 = 992. Width and height are limited separately: 1400 x
    // 1050 on the first monitor keeps its width and loses height alone.
    const struct {
        const char *Name;
        QList<TMonitor> Monitors;
        TWindowPlacement Stored;
        QMargins Frame;
        QRect Normal;
    } cases[] = {
        {"inside the work area with its frame: as stored", Monitors, Placement(swNormal, QRect(100, 100, 800, 600)),
         frame, QRect(100, 100, 800, 600)},
        {"the client at the screen's top: moved down by the title bar", Monitors,
         Placement(swNormal, QRect(200, 0, 800, 600)), frame, QRect(200, 24, 800, 600)},
        {"above and left of the screen: centred on it", Monitors, Placement(swNormal, QRect(-60, -40, 800, 600)), frame,
         QRect(560, 240, 800, 600)},
        {"bigger than the screen: the work area less the frame", Monitors, Placement(swNormal, QRect(0, 0, 2500, 1400)),
         frame, QRect(4, 24, 1912, 1012)},
        {"on a screen that no longer exists: on the nearest one", Monitors,
         Placement(swNormal, QRect(5000, 2000, 800, 600)), frame, QRect(2160, 212, 800, 600)},
        {"saved at scale 1 as the whole screen, restored at 1.5", scaled, Placement(swNormal, QRect(0, 0, 2100, 1575)),
         frame, QRect(4, 54, 1392, 992)},
        {"saved at 1.5 as the whole screen, restored at 1", Monitors, Placement(swNormal, QRect(0, 0, 1400, 1050)),
         frame, QRect(4, 24, 1400, 1012)},
        {"no frame yet known nor estimated", scaled, Placement(swNormal, QRect(0, 0, 1400, 1050)), QMargins(),
         QRect(0, 30, 1400, 1020)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const TPlacedWindow placed =
            PlaceRestoredWindow(c.Stored, false, QSize(300, 200), c.Monitors, std::nullopt, c.Frame);
        EXPECT_EQ(placed.Normal, c.Normal);
        // The monitor is looked up from the placed rectangle, since placing may have moved the
        // window away from where it was stored.
        const QRect work = c.Monitors[NearestMonitor(placed.Normal, c.Monitors)].WorkArea;
        EXPECT_TRUE(work.contains(placed.Normal + c.Frame)) << "the frame lies within the work area";
    }
}

TEST(WindowPlacement, MinimumWindowSizeFromTheClientSize)
{
    // The frame is the window size less the client size: 816 - 800 = 16 and 638 - 600 = 38, so a
    // minimum client of 400 x 300 needs 416 x 338.
    const QRect work(0, 0, 1920, 1040);
    // A frame of 8 pixels each side and a 30-pixel title.
    EXPECT_EQ(MinimumWindowSize(QSize(400, 300), QSize(816, 638), QSize(800, 600), work), QSize(416, 338));
    // A zero dimension stays 0 instead of becoming the frame's 16, so that direction gets no
    // minimum.
    EXPECT_EQ(MinimumWindowSize(QSize(0, 300), QSize(816, 638), QSize(800, 600), work), QSize(0, 338));
    // 4000 + 16 is capped at the work area's 1920, and a negative height counts as 0.
    EXPECT_EQ(MinimumWindowSize(QSize(4000, -1), QSize(816, 638), QSize(800, 600), work), QSize(1920, 0))
        << "never more than the work area";
}
