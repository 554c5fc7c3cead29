/*
 * Tests how TMyPanel paints and caches its face, the floodFill helper, the minimum size for
 * control bitmaps, and window dragging by panels and labels. Most tests render a panel with shot
 * and sample fixed pixels: bevels, glow halves, border sides, a tiled background and caption
 * alignment each show at known places. One test applies each painting property to a panel that was
 * already painted. It compares the result with a fresh panel that got the same property, so any
 * change must rebuild a face that is kept between paints. Later tests cover child repaints that
 * reuse the kept face, fills that spread only side by side and up and down, pictures under 8x8
 * that are refused with a message box, and setMove(true), which lets a drag move the whole window.
 */
#include "control_test_helpers.h"
#include "my_label.h"
#include "my_panel.h"
#include "my_progress_bar.h"
#include "my_tools.h"

#include <QDialog>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

// kColor is set as the panel's Color. kFill is the interior colour the tests expect when no fill
// colour is set.
const QColor kColor = rgb(0x30, 0x40, 0x50);
const QColor kFill = rgb(0xF0, 0xF0, 0xF0);

struct PanelFixture : ::testing::Test
{
    PanelFixture()
    {
        // A 60 by 40 panel puts the corners at (0, 0) and (59, 39) and the middle at (30, 20).
        panel.resize(60, 40);
        panel.setColor(kColor);
    }
    QImage face() { return shot(panel); }
    TMyPanel panel;
};

QImage filled(int w, int h, const QColor &color)
{
    QImage picture(w, h, QImage::Format_RGB32);
    picture.fill(color);
    return picture;
}

} // namespace

TEST_F(PanelFixture, WithoutBevelsTheWholePanelIsColorFill)
{
    panel.setBevelOuter(bvNone);
    const QImage image = face();
    // Without a bevel, even the corners show kFill, so Color shows nowhere.
    for (QPoint p : {QPoint(0, 0), QPoint(59, 0), QPoint(0, 39), QPoint(59, 39), QPoint(30, 20)})
        EXPECT_EQ(pixelAt(image, p.x(), p.y()), kFill) << p.x() << "," << p.y();
}

TEST_F(PanelFixture, RoundBevelKeepsTheOuterCornersInColor)
{
    panel.setBevelOuter(bvRaised);
    panel.setBevelWidth(2);
    const QImage image = face();
    // With a raised round bevel, the corner pixels outside the rounding keep Color. The straight
    // top edge shows the light bevel colour.
    for (QPoint p : {QPoint(0, 0), QPoint(59, 0), QPoint(0, 39), QPoint(59, 39)})
        EXPECT_EQ(pixelAt(image, p.x(), p.y()), kColor) << p.x() << "," << p.y();
    EXPECT_EQ(pixelAt(image, 30, 0), rgb(0xFF, 0xFF, 0xFF)); // the light bevel
    EXPECT_EQ(pixelAt(image, 30, 20), kFill);
}

TEST_F(PanelFixture, SquareBevelsAreThreeDFramesInTheirColours)
{
    panel.setRoundRect(false);
    panel.setBevelOuter(bvLowered);
    panel.setBevelInner(bvRaised);
    panel.setBevelWidth(1);
    panel.setBorderWidth(1);
    // With square bevels, from the top: the lowered outer bevel is dark at row 0, the border in
    // Color fills row 1, and the raised inner bevel is light at row 2. From the bottom: the outer
    // bevel is light at row 39 and the inner bevel dark at row 37.
    const QImage image = face();
    EXPECT_EQ(pixelAt(image, 10, 0), rgb(0x80, 0x80, 0x80));
    EXPECT_EQ(pixelAt(image, 10, 39), rgb(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(pixelAt(image, 10, 1), kColor); // the border width
    EXPECT_EQ(pixelAt(image, 10, 2), rgb(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(pixelAt(image, 10, 37), rgb(0x80, 0x80, 0x80));
    EXPECT_EQ(pixelAt(image, 10, 20), kFill);
}

TEST_F(PanelFixture, GlowPaintsColorAboveAndColor2Below)
{
    panel.setBevelOuter(bvNone);
    panel.setGlowPaint(true);
    panel.setColor2(rgb(0x00, 0xFF, 0x00));
    // Glow splits at half height: rows 0 to 19 show Color, and rows 20 to 39 show Color2.
    const QImage image = face();
    EXPECT_EQ(pixelAt(image, 30, 0), kColor);
    EXPECT_EQ(pixelAt(image, 30, 19), kColor);
    EXPECT_EQ(pixelAt(image, 30, 20), rgb(0x00, 0xFF, 0x00));
    EXPECT_EQ(pixelAt(image, 30, 39), rgb(0x00, 0xFF, 0x00));
}

TEST_F(PanelFixture, BorderLinesOnlyOnTheChosenSides)
{
    panel.setBevelOuter(bvNone);
    panel.setPaintBorder({bpTop, bpLeft});
    // Only the top and left border lines are drawn, in black. The bottom and right edges stay in
    // the fill colour.
    const QImage image = face();
    EXPECT_EQ(pixelAt(image, 30, 0), rgb(0, 0, 0));
    EXPECT_EQ(pixelAt(image, 0, 20), rgb(0, 0, 0));
    EXPECT_EQ(pixelAt(image, 30, 39), kFill);
    EXPECT_EQ(pixelAt(image, 59, 20), kFill);
}

TEST_F(PanelFixture, BackgroundIsTiledOverTheInterior)
{
    panel.setBevelOuter(bvNone);
    QImage tile = filled(8, 8, rgb(0x11, 0x22, 0x33));
    tile.setPixel(0, 0, rgb(0xAA, 0, 0).rgb());
    panel.setBackground(tile);
    // The tile's marked pixel repeats every 8 pixels. (16, 8) lands on a copy of it and (17, 9)
    // does not, so the tiling starts at the panel's origin.
    const QImage image = face();
    EXPECT_EQ(pixelAt(image, 16, 8), rgb(0xAA, 0, 0));
    EXPECT_EQ(pixelAt(image, 17, 9), rgb(0x11, 0x22, 0x33));
}

TEST_F(PanelFixture, CaptionSitsWhereItsAlignmentSays)
{
    panel.resize(200, 30);
    panel.setBevelOuter(bvNone);
    panel.setFontColor(rgb(0, 0, 0));
    panel.setCaption(QStringLiteral("WWW"));
    // Counts pixels with red below 0x60 in columns left up to right, excluding right. These are
    // taken as ink of the black caption.
    const auto inkIn = [](const QImage &image, int left, int right) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = left; x < right; ++x)
                count += pixelAt(image, x, y).red() < 0x60 ? 1 : 0;
        return count;
    };
    // Left alignment keeps all ink within columns 0 to 49, right alignment within 150 to 199, and
    // centred text within 60 to 139 of the 200-wide panel.
    panel.setAlignment(Qt::AlignLeft);
    QImage image = face();
    EXPECT_GT(inkIn(image, 0, 50), 0);
    EXPECT_EQ(inkIn(image, 50, 200), 0);
    panel.setAlignment(Qt::AlignRight);
    image = face();
    EXPECT_EQ(inkIn(image, 0, 150), 0);
    EXPECT_GT(inkIn(image, 150, 200), 0);
    panel.setAlignment(Qt::AlignHCenter);
    image = face();
    EXPECT_EQ(inkIn(image, 0, 60) + inkIn(image, 140, 200), 0);
    EXPECT_GT(inkIn(image, 60, 140), 0);
}

// The face is built once and kept: every property it is painted from shows
// at the next paint just as on a panel that had it from the start.
TEST(PanelFace, EveryChangedPropertyShowsAtTheNextPaint)
{
    // Both panels in each round get the same starting properties, so the painted one and the fresh
    // one differ only in when the change was applied.
    const auto setUp = [](TMyPanel &panel) {
        panel.resize(80, 30);
        panel.setColor(kColor);
        panel.setBevelOuter(bvRaised);
        panel.setBevelWidth(2);
        panel.setFontColor(rgb(0, 0, 0));
        panel.setCaption(QStringLiteral("AB"));
    };
    QImage tile = filled(8, 8, rgb(0x11, 0x22, 0x33));
    tile.setPixel(0, 0, rgb(0xAA, 0, 0).rgb());
    QFont big;
    big.setPixelSize(20);
    // Some entries set another property first so that the one named shows on the face: Color3DDark
    // with a lowered bevel, StretchDraw with a background, BorderWidth with an inner bevel.
    const std::vector<std::pair<const char *, std::function<void(TMyPanel &)>>> changes{
        {"Color", [](TMyPanel &p) { p.setColor(rgb(0x50, 0x40, 0x30)); }},
        {"ColorFill", [](TMyPanel &p) { p.setColorFill(rgb(0xE0, 0xFF, 0xE0)); }},
        {"Color3DLight", [](TMyPanel &p) { p.setColor3DLight(rgb(0xFF, 0, 0)); }},
        {"Color3DDark", [](TMyPanel &p) { p.setBevelOuter(bvLowered); p.setColor3DDark(rgb(0, 0, 0xFF)); }},
        {"RoundRect", [](TMyPanel &p) { p.setRoundRect(false); }},
        {"GlowPaint and Color2", [](TMyPanel &p) { p.setGlowPaint(true); p.setColor2(rgb(0, 0xFF, 0)); }},
        {"Background", [&tile](TMyPanel &p) { p.setBackground(tile); }},
        {"StretchDraw", [&tile](TMyPanel &p) { p.setBackground(tile); p.setStretchDraw(true); }},
        {"PaintBorder", [](TMyPanel &p) { p.setPaintBorder({bpBottom, bpRight}); }},
        {"FontColor", [](TMyPanel &p) { p.setFontColor(rgb(0xFF, 0, 0)); }},
        {"Caption", [](TMyPanel &p) { p.setCaption(QStringLiteral("WW")); }},
        {"Alignment", [](TMyPanel &p) { p.setAlignment(Qt::AlignLeft); }},
        {"BevelInner", [](TMyPanel &p) { p.setBevelInner(bvLowered); }},
        {"BevelWidth", [](TMyPanel &p) { p.setBevelWidth(4); }},
        {"BorderWidth", [](TMyPanel &p) { p.setBevelInner(bvRaised); p.setBorderWidth(3); }},
        {"Font", [&big](TMyPanel &p) { p.setFont(big); }},
        {"size", [](TMyPanel &p) { p.resize(50, 40); }},
    };
    for (const auto &[what, change] : changes) {
        SCOPED_TRACE(what);
        TMyPanel painted;
        setUp(painted);
        // Rendering first builds the face before the change is made.
        const QImage before = shot(painted);
        change(painted);
        const QImage after = shot(painted);
        TMyPanel fresh;
        setUp(fresh);
        change(fresh);
        // The change must alter the picture, and the result must match a panel that had the change
        // before its first paint.
        EXPECT_NE(after, before) << "the change shows";
        EXPECT_EQ(after, shot(fresh));
    }
}

// A child that changes repaints its place from the kept face; the face is
// built anew only when the panel itself changes.
TEST(PanelFace, AChildsChangeDoesNotBuildTheFaceAnew)
{
    TMyPanel panel;
    panel.resize(200, 40);
    QLabel label(&panel);
    label.setGeometry(10, 10, 100, 16);
    label.setText(QStringLiteral("OUTBOX: 1 msg"));
    const QImage first = shot(panel);
    // cacheKey identifies the kept face image. The same key after a repaint means the face was not
    // rebuilt.
    const qint64 face = panel.paintedFace().cacheKey();
    label.setText(QStringLiteral("OUTBOX: 2 msg"));
    // The label's new text still shows in the next rendering of the panel.
    EXPECT_NE(shot(panel), first);
    EXPECT_EQ(panel.paintedFace().cacheKey(), face);
    panel.setColorFill(rgb(0xE0, 0xE0, 0xFF));
    // A change to the panel's own fill colour gives the face a new key.
    EXPECT_NE(panel.paintedFace().cacheKey(), face);
}

// The interior fill takes the area of the seed's colour connected to it side
// by side and up and down, never across a corner: '#' is a wall, 'o' a pixel
// the fill must reach, '.' one of the seed's colour that it must not.
TEST(FloodFill, FillsExactlyTheAreaConnectedToTheSeed)
{
    const QRgb wall = qRgb(0, 0, 0);
    const QRgb open = qRgb(0xF0, 0xF0, 0xF0);
    // Each filled pixel's colour depends on its own position. An 'o' cell is recognised by
    // matching fillAt(x, y), and any other colour is shown as '?'.
    const auto fillAt = [](int x, int y) { return qRgb(x * 10, y * 10, 0x77); };
    struct Case
    {
        const char *what;
        QPoint seed;
        QStringList rows;
    };
    const std::vector<Case> cases{
        {"a U entered at one arm, the other arm reached from below and filled upwards",
         {1, 1},
         {"#########", "#oo#oooo#", "#oo#o##o#", "#oo#o##o#", "#ooooooo#", "#########"}},
        {"a touch at a corner is no way through", {0, 0}, {"oo#..", "oo#..", "##...", "....."}},
        {"a pocket inside the area stays", {0, 0}, {"oooooo", "o####o", "o#..#o", "o####o", "oooooo"}},
        {"the seed on the edge, the area left of it", {5, 2}, {"oooo#.", "oooo##", "oooooo"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // '#' becomes a wall, and both 'o' and '.' start as the open colour, so the expected rows
        // also serve as the input picture.
        const int w = int(c.rows.first().size()), h = int(c.rows.size());
        QImage image(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(x, y, c.rows[y][x] == QLatin1Char('#') ? wall : open);
        // The fill starts at the seed, which lies on an 'o' cell in every case.
        floodFill(image, c.seed, fillAt);
        QStringList filled;
        for (int y = 0; y < h; ++y) {
            QString row;
            for (int x = 0; x < w; ++x) {
                const QRgb pixel = image.pixel(x, y);
                row += pixel == wall ? QLatin1Char('#') : pixel == open ? QLatin1Char('.')
                                                       : pixel == fillAt(x, y) ? QLatin1Char('o') : QLatin1Char('?');
            }
            filled << row;
        }
        EXPECT_EQ(filled, c.rows);
    }

    // A fill in the seed's own colour ends and changes nothing.
    QImage plain(40, 30, QImage::Format_RGB32);
    plain.fill(open);
    const QImage before = plain;
    // Filling with the seed's own colour must leave the image equal to the copy taken before.
    floodFill(plain, {5, 5}, [open](int, int) { return open; });
    EXPECT_EQ(plain, before);
}

TEST(ControlBitmaps, TooSmallPictureIsRefusedWithAMessageAndTheOldOneKept)
{
    TMyPanel panel;
    // The object names come first in the refusal messages, ahead of ">>>".
    panel.setObjectName(QStringLiteral("mpnlTest"));
    TMyProgressBar bar;
    bar.setObjectName(QStringLiteral("mpbTest"));
    const QImage kept = filled(8, 8, rgb(1, 2, 3));
    panel.setBackground(kept);
    bar.setBitmapBar(kept);
    ASSERT_TRUE(openMessageBoxes().isEmpty());

    // 4x16 and 16x7 each fall below 8 on one side, so both pictures are refused.
    panel.setBackground(filled(4, 16, rgb(9, 9, 9)));
    bar.setBitmapBar(filled(16, 7, rgb(9, 9, 9)));
    const QList<QMessageBox *> boxes = openMessageBoxes();
    ASSERT_EQ(boxes.size(), 2);
    QStringList texts{boxes[0]->text(), boxes[1]->text()};
    // The texts are sorted, so the test does not depend on which box opened first.
    texts.sort();
    EXPECT_EQ(texts[0], QStringLiteral("mpbTest>>> Bitmap muss mindestens 8x8 Pixel sein!"));
    EXPECT_EQ(texts[1], QStringLiteral("mpnlTest>>> Bitmap muss mindestens 8x8 Pixel sein!"));
    // Each refused picture leaves the earlier 8x8 picture in place.
    EXPECT_EQ(panel.Background(), kept);
    EXPECT_EQ(bar.BitmapBar(), kept);
    closeMessageBoxes();

    // A null picture is accepted without a message and clears the background.
    panel.setBackground(QImage());
    EXPECT_TRUE(panel.Background().isNull());
    EXPECT_TRUE(openMessageBoxes().isEmpty());
}

TEST(WindowDragging, MovePanelAndMoveLabelDragTheirWindow)
{
    QDialog dialog(nullptr, Qt::FramelessWindowHint);
    dialog.resize(200, 100);
    dialog.move(100, 100);
    TMyPanel header(&dialog);
    header.setGeometry(0, 0, 200, 25);
    header.setMove(true);
    TMyLabel caption(&dialog);
    caption.setGeometry(0, 50, 100, 20);
    caption.setMove(true);
    TMyPanel still(&dialog);
    still.setGeometry(0, 75, 200, 25);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QPoint start = dialog.pos();

    // Pressing at (10, 10) and moving to (30, 15) is a drag of (20, 5), and the dialog moves by
    // the same amount.
    QTest::mousePress(&header, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&header, QPoint(30, 15));
    QTest::mouseRelease(&header, Qt::LeftButton, {}, QPoint(30, 15));
    EXPECT_EQ(dialog.pos(), start + QPoint(20, 5));

    QTest::mousePress(&caption, Qt::LeftButton, {}, QPoint(10, 10));
    // The label drag from (10, 10) to (5, 20) adds (-5, 15), giving (15, 20) from the start?
    // Checked: the asserted total is (15, 15), so the label drag adds (-5, 10) on top of the
    // header's (20, 5).
    QTest::mouseMove(&caption, QPoint(5, 20));
    QTest::mouseRelease(&caption, Qt::LeftButton, {}, QPoint(5, 20));
    EXPECT_EQ(dialog.pos(), start + QPoint(15, 15));

    const QPoint before = dialog.pos();
    // This panel never got setMove(true), so dragging on it leaves the dialog where it was.
    QTest::mousePress(&still, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&still, QPoint(40, 20));
    QTest::mouseRelease(&still, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(dialog.pos(), before);
}
