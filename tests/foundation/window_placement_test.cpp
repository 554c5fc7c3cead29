/*
 * Checks where the main window goes for a stored position and the screens known, where a window
 * larger than its screen is put, and where a notice goes so that it stays clear of given
 * rectangles. The geometry is fixed: a 1920x1080 primary screen, a 1280x1024 screen to its right,
 * and an 800x600 window.
 */
#include "window_placement.h"

#include <gtest/gtest.h>

namespace {

const QRect kPrimary(0, 0, 1920, 1080);
const QRect kRight(1920, 0, 1280, 1024);
const QSize kWindow(800, 600);

} // namespace

TEST(WindowPlacementTest, PlacesTheMainWindowOnAScreen)
{
    struct Case
    {
        const char *what;
        std::optional<int> left;
        std::optional<int> top;
        QList<QRect> screens;
        QPoint expected;
    };
    // Centring gives ((1920-800)/2, (1080-600)/2) = (560, 240). A window off the edges is pulled
    // back to at most (1120, 480). Between screens, at x 1700 the window covers 220 pixels of the
    // primary screen and 580 of the right one, so it moves onto the right screen at 1920. Below
    // the right screen, y is capped at 1024-600 = 424.
    const Case cases[] = {
        {"no stored position: centred", std::nullopt, std::nullopt, {kPrimary}, {560, 240}},
        {"only the top stored", std::nullopt, 100, {kPrimary}, {560, 100}},
        {"a position on the screen stands", 100, 50, {kPrimary}, {100, 50}},
        {"off to the right and below", 3000, 2000, {kPrimary}, {1120, 480}},
        {"off to the left and above", -5000, -40, {kPrimary}, {0, 0}},
        {"partly off the right edge", 1500, 10, {kPrimary}, {1120, 10}},
        {"on the second screen", 2000, 100, {kPrimary, kRight}, {2000, 100}},
        {"the second screen is gone", 2000, 100, {kPrimary}, {1120, 100}},
        {"below the smaller second screen", 2500, 900, {kPrimary, kRight}, {2400, 424}},
        {"between screens: the one holding most", 1700, 0, {kPrimary, kRight}, {1920, 0}},
        {"no screens known: as stored", 7, 9, {}, {7, 9}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(placeMainWindow(c.left, c.top, kWindow, c.screens), c.expected) << c.what;
}

TEST(WindowPlacementTest, AWindowLargerThanTheScreenKeepsItsCornerOnIt)
{
    // A window larger than the screen is placed with its top-left corner at the screen's corner.
    EXPECT_EQ(clampToScreen(QPoint(300, -20), QSize(2500, 1200), kPrimary), QPoint(0, 0));
    EXPECT_EQ(clampToScreen(QPoint(1800, 40), QSize(2000, 500), kRight), QPoint(1920, 40));
}

// A notice wanted where a question stands moves to the nearest clear place on
// the screen; it covers nothing it must keep clear.
TEST(WindowPlacementTest, ANoticeKeepsClearOfAQuestion)
{
    const QRect screen(0, 0, 1024, 768);
    const QSize notice(300, 100);
    const QRect question(400, 300, 220, 110); // centred over the same window
    struct Case
    {
        const char *what;
        QPoint wanted;
        QList<QRect> keepClear;
        QPoint placed;
    };
    // The gap to the question is 4 pixels: above it is 300-4-100 = 196, below it is 410+4. At the
    // right edge x is cut to 1024-300 = 724.
    const Case cases[] = {
        {"nothing in the way", {100, 100}, {question}, {100, 100}},
        {"over its upper half: just above", {380, 290}, {question}, {380, 300 - 4 - 100}},
        {"over its lower half: just below", {380, 380}, {question}, {380, 410 + 4}},
        {"no room above or below: beside it", {380, 330}, {QRect(400, 40, 220, 700)}, {620 + 4, 330}},
        {"near the screen's right edge: slides along",
         {800, 290},
         {QRect(780, 300, 240, 110)},
         {1024 - 300, 300 - 4 - 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint placed = placeClearOf(c.wanted, notice, c.keepClear, screen);
        EXPECT_EQ(placed, c.placed);
        // Each placement must lie inside the screen and touch none of the rectangles to keep
        // clear.
        EXPECT_TRUE(screen.contains(QRect(placed, notice)));
        for (const QRect &rect : c.keepClear)
            EXPECT_FALSE(rect.intersects(QRect(placed, notice)));
    }
}
