#include "control_test_helpers.h"
#include "my_label.h"
#include "my_panel.h"
#include "my_progress_bar.h"

#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QColor kColor = rgb(0x30, 0x40, 0x50);
const QColor kFill = rgb(0xF0, 0xF0, 0xF0);

struct PanelFixture : ::testing::Test
{
    PanelFixture()
    {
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
    for (QPoint p : {QPoint(0, 0), QPoint(59, 0), QPoint(0, 39), QPoint(59, 39), QPoint(30, 20)})
        EXPECT_EQ(pixelAt(image, p.x(), p.y()), kFill) << p.x() << "," << p.y();
}

TEST_F(PanelFixture, RoundBevelKeepsTheOuterCornersInColor)
{
    panel.setBevelOuter(bvRaised);
    panel.setBevelWidth(2);
    const QImage image = face();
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
    const auto inkIn = [](const QImage &image, int left, int right) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = left; x < right; ++x)
                count += pixelAt(image, x, y).red() < 0x60 ? 1 : 0;
        return count;
    };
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

TEST(ControlBitmaps, TooSmallPictureIsRefusedWithAMessageAndTheOldOneKept)
{
    TMyPanel panel;
    panel.setObjectName(QStringLiteral("mpnlTest"));
    TMyProgressBar bar;
    bar.setObjectName(QStringLiteral("mpbTest"));
    const QImage kept = filled(8, 8, rgb(1, 2, 3));
    panel.setBackground(kept);
    bar.setBitmapBar(kept);
    ASSERT_TRUE(openMessageBoxes().isEmpty());

    panel.setBackground(filled(4, 16, rgb(9, 9, 9)));
    bar.setBitmapBar(filled(16, 7, rgb(9, 9, 9)));
    const QList<QMessageBox *> boxes = openMessageBoxes();
    ASSERT_EQ(boxes.size(), 2);
    QStringList texts{boxes[0]->text(), boxes[1]->text()};
    texts.sort();
    EXPECT_EQ(texts[0], QStringLiteral("mpbTest>>> Bitmap muss mindestens 8x8 Pixel sein!"));
    EXPECT_EQ(texts[1], QStringLiteral("mpnlTest>>> Bitmap muss mindestens 8x8 Pixel sein!"));
    EXPECT_EQ(panel.Background(), kept);
    EXPECT_EQ(bar.BitmapBar(), kept);
    closeMessageBoxes();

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

    QTest::mousePress(&header, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&header, QPoint(30, 15));
    QTest::mouseRelease(&header, Qt::LeftButton, {}, QPoint(30, 15));
    EXPECT_EQ(dialog.pos(), start + QPoint(20, 5));

    QTest::mousePress(&caption, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&caption, QPoint(5, 20));
    QTest::mouseRelease(&caption, Qt::LeftButton, {}, QPoint(5, 20));
    EXPECT_EQ(dialog.pos(), start + QPoint(15, 15));

    const QPoint before = dialog.pos();
    QTest::mousePress(&still, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&still, QPoint(40, 20));
    QTest::mouseRelease(&still, Qt::LeftButton, {}, QPoint(40, 20));
    EXPECT_EQ(dialog.pos(), before);
}
