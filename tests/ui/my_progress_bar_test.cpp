/*
 * Checks how TMyProgressBar turns Min, Max and Position into a bar length, a percent text and
 * painted pixels. A fixture bar of 91×10 pixels with no border and two fixed fill colours is set
 * to a range or position. Each test then compares barLength(), percentText() or single pixels of a
 * fresh shot against expected colours. countColour and countInk tally the matching pixels of a
 * rectangle. The cases cover rounding of bar and percent, clamping at Max, an empty range, the
 * four growth directions, centred percent text and the two-colour glow mode.
 */
#include "control_test_helpers.h"
#include "my_progress_bar.h"

#include <gtest/gtest.h>

namespace {

// The background and bar colours differ, so a single pixel tells which part covers it.
const QColor kBack = rgb(0x40, 0x40, 0x40);
const QColor kBar = rgb(0x00, 0x80, 0xFF);

struct BarFixture : ::testing::Test
{
    // With no border the full bar length equals the 91-pixel width, so half of the range is 45.5
    // pixels.
    BarFixture()
    {
        bar.resize(91, 10);
        bar.setBorder(0);
        bar.setColorFillBack(kBack);
        bar.setColorFillBar(kBar);
    }
    QImage face() { return shot(bar); }
    TMyProgressBar bar;
};

// Pixels of a colour inside a rectangle.
int countColour(const QImage &image, const QRect &area, const QColor &color)
{
    int count = 0;
    // The bounds are inclusive through bottom() and right(), so QRect(1, 1, 89, 8) covers x 1..89
    // and y 1..8: the inside of the 91×10 bar without its outer ring of pixels.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += pixelAt(image, x, y) == color ? 1 : 0;
    return count;
}

// Text pixels: dark ink on a white bar and background.
int countInk(const QImage &image, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += pixelAt(image, x, y).red() < 0x60 ? 1 : 0;
    return count;
}

} // namespace

// 4096 of 8192 is 45.5 of 91 pixels. The half goes to the even neighbour, 46 rather than 45, so
// the bar covers x 0..45 with its frame at x 45.
TEST_F(BarFixture, HalfwayBarRoundsHalvesToEven)
{
    bar.setMax(8192);
    bar.setPosition(4096); // 45.5 pixels
    EXPECT_EQ(bar.barLength(), 46);
    const QImage image = face();
    EXPECT_EQ(pixelAt(image, 44, 5), kBar);
    EXPECT_EQ(pixelAt(image, 45, 5), rgb(0x80, 0x80, 0x80)); // the bar's raised frame, right side
    EXPECT_EQ(pixelAt(image, 46, 5), kBack);

    // Position 0 gives length 0, and no pixel inside the outer ring takes the bar colour.
    bar.setPosition(0);
    EXPECT_EQ(bar.barLength(), 0);
    EXPECT_EQ(countColour(face(), QRect(1, 1, 89, 8), kBar), 0);
}

TEST_F(BarFixture, PositionAndMinAreHeldAtMax)
{
    // The default Max holds 150 down to 100, which fills all 91 pixels.
    bar.setPosition(150);
    EXPECT_EQ(bar.Position(), 100);
    EXPECT_EQ(bar.barLength(), 91);
    EXPECT_EQ(pixelAt(face(), 88, 5), kBar);

    // A Min above Max is held at Max, here 100.
    bar.setMin(200);
    EXPECT_EQ(bar.Min(), 100);

    bar.setMin(0);
    // Only the upper end is clamped: -5 below Min is stored as given and draws no bar.
    bar.setPosition(-5); // kept below Min: no bar
    EXPECT_EQ(bar.Position(), -5);
    EXPECT_EQ(bar.barLength(), 0);

    // Lowering Max does not re-clamp the stored Min or Position.
    bar.setMax(20); // unchecked
    EXPECT_EQ(bar.Max(), 20);
    EXPECT_EQ(bar.Position(), -5);
}

TEST_F(BarFixture, EmptyRangeShowsNoBar)
{
    // With a zero-width range the test expects no bar and an empty percent text instead of a
    // number.
    bar.setMax(0);
    bar.setPosition(0);
    EXPECT_EQ(bar.barLength(), 0);
    EXPECT_TRUE(bar.percentText().isEmpty());
    EXPECT_EQ(countColour(face(), QRect(1, 1, 89, 8), kBar), 0);
}

TEST_F(BarFixture, EachOrientationGrowsFromItsEdge)
{
    // A square 40×40 bar at 50% fills exactly half, so points 5 and 35 pixels along the growth
    // axis lie on opposite sides of the middle.
    bar.resize(40, 40);
    bar.setPosition(50);
    struct Case
    {
        TMyProgressBarDirection orientation;
        QPoint inBar;
        QPoint outside;
    };
    const Case cases[] = {
        {mpbHorizontalLeftRight, QPoint(5, 20), QPoint(35, 20)},
        {mpbHorizontalRightLeft, QPoint(35, 20), QPoint(5, 20)},
        {mpbVerticalBottomTop, QPoint(20, 35), QPoint(20, 5)},
        {mpbVerticalTopBottom, QPoint(20, 5), QPoint(20, 35)},
    };
    for (const Case &c : cases) {
        bar.setOrientation(c.orientation);
        // Percent text is turned off so it cannot cover the sampled pixels.
        bar.setShowPercent(false);
        const QImage image = face();
        EXPECT_EQ(pixelAt(image, c.inBar.x(), c.inBar.y()), kBar) << int(c.orientation);
        EXPECT_EQ(pixelAt(image, c.outside.x(), c.outside.y()), kBack) << int(c.orientation);
    }
}

TEST_F(BarFixture, PercentShowsCentredInTheBarOnlyWhereItFits)
{
    // Back, bar and font are set to white, white and black, so countInk sees only the text.
    bar.setColorFillBack(rgb(0xFF, 0xFF, 0xFF));
    bar.setColorFillBar(rgb(0xFF, 0xFF, 0xFF));
    bar.setFontColor(rgb(0, 0, 0));
    bar.setPosition(50);
    EXPECT_EQ(bar.percentText(), QStringLiteral("50%"));
    // 10 pixels high: no room for text.
    EXPECT_EQ(countInk(face(), QRect(0, 0, 91, 10)), 0);

    // At 300×40, right-to-left and 50%, the bar covers x 150..299. The ink must lie only there,
    // and the quarter x 150..224 must hold between a quarter and three quarters of it.
    bar.resize(300, 40);
    bar.setOrientation(mpbHorizontalRightLeft);
    const QImage image = face();
    const int inBar = countInk(image, QRect(150, 0, 150, 40));
    EXPECT_GT(inBar, 0);
    EXPECT_EQ(countInk(image, QRect(0, 0, 150, 40)), 0);
    // Centred: about as much ink left as right of the bar's middle.
    const int left = countInk(image, QRect(150, 0, 75, 40));
    EXPECT_GT(left, inBar / 4);
    EXPECT_LT(left, inBar * 3 / 4);

    bar.setShowPercent(false);
    EXPECT_EQ(countInk(face(), QRect(0, 0, 300, 40)), 0);
}

TEST_F(BarFixture, PercentIsRoundedHalfAwayFromZero)
{
    // 1 of 8 is 12.5%. The text rounds half away from zero to 13, unlike the bar length, which
    // rounds halves to even.
    bar.setMax(8);
    bar.setPosition(1); // 12.5
    EXPECT_EQ(bar.percentText(), QStringLiteral("13%"));
}

TEST_F(BarFixture, GlowSplitsBackgroundLeftRightAndHorizontalBarTopBottom)
{
    // In glow mode the background splits left and right (x 45 is the first colour, x 80 the
    // second). The 40% horizontal bar splits top and bottom (y 5 is the first colour, y 14 the
    // second).
    bar.resize(100, 20);
    bar.setBorder(2);
    bar.setGlowPaint(true);
    bar.setShowPercent(false);
    bar.setColorFillBack2(rgb(0x10, 0x10, 0x10));
    bar.setColorFillBar2(rgb(0xFF, 0x00, 0x00));
    bar.setPosition(40);
    const QImage image = face();
    EXPECT_EQ(pixelAt(image, 45, 10), kBack);
    EXPECT_EQ(pixelAt(image, 80, 10), rgb(0x10, 0x10, 0x10));
    EXPECT_EQ(pixelAt(image, 20, 5), kBar);
    EXPECT_EQ(pixelAt(image, 20, 14), rgb(0xFF, 0x00, 0x00));
}
