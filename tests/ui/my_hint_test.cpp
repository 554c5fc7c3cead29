/*
 * Tests TMyHint, a tooltip style, and TMyHintWindow, which places, sizes and draws the tips. Its
 * static helpers are checked directly: placeHintRect moves a tip towards the middle of the screen,
 * CalcHintRect sizes a tip from its text and the style's font, and paintHint renders the tip's
 * face into an image. Other tests activate a style on a shown widget and send it tooltip help
 * events. They check that the style's own window takes the place of QToolTip, and that
 * TMyHint::MyHintStyle() names the active style or nullptr.
 */
#include "control_test_helpers.h"
#include "my_hint.h"
#include "my_hint_window.h"

#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

void askForTip(QWidget &widget)
{
    // The help event carries the widget point (5, 5) and the matching global position, as the
    // platform does when the mouse rests there.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), widget.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&widget, &help);
}

} // namespace

TEST(MyHint, TipsOpenTowardsTheMiddleOfTheScreen)
{
    const QRect screen(0, 0, 1000, 800);
    const QSize size(120, 30);
    struct Case
    {
        QPoint proposed;
        QPoint placed;
    };
    // Expected positions: a tip starting right of x 500 is moved left by its width 120, so x 900
    // becomes 780. A tip starting below y 400 is moved up by its height 30 plus 25, so y 700
    // becomes 645.
    const Case cases[] = {
        {QPoint(10, 30), QPoint(10, 30)},                  // upper left: unchanged
        {QPoint(900, 30), QPoint(900 - 120, 30)},          // upper right: to the left
        {QPoint(10, 700), QPoint(10, 700 - 25 - 30)},      // lower left: above
        {QPoint(900, 700), QPoint(780, 700 - 25 - 30)},    // lower right: above and left
        {QPoint(499, 400), QPoint(499, 400)},              // the middle itself counts as upper left
    };
    for (const Case &c : cases) {
        const QRect placed = TMyHintWindow::placeHintRect(QRect(c.proposed, size), screen);
        EXPECT_EQ(placed.topLeft(), c.placed) << c.proposed.x() << "," << c.proposed.y();
        EXPECT_EQ(placed.size(), size);
    }
}

TEST(MyHint, TipIsItsTextPlusMargins)
{
    TMyHint style;
    const QFontMetrics metrics(style.Font());
    const QRect one = TMyHintWindow::CalcHintRect(QStringLiteral("Minimize"), style, 1000);
    const QRect two = TMyHintWindow::CalcHintRect(QStringLiteral("Minimize\nClose"), style, 1000);
    // One line is the font height plus 6. Each further line adds one line spacing.
    EXPECT_EQ(one.height(), metrics.height() + 6);
    EXPECT_EQ(two.height(), metrics.height() + metrics.lineSpacing() + 6);
    const QRect text = metrics.boundingRect(QRect(0, 0, 1000, 0), Qt::TextWordWrap, QStringLiteral("Minimize"));
    // The width is the text's word-wrapped width at 1000 pixels plus 8. A painted border adds 16
    // more.
    EXPECT_EQ(one.width(), text.width() + 8);
    style.setPaintBorder(true);
    EXPECT_EQ(TMyHintWindow::CalcHintRect(QStringLiteral("Minimize"), style, 1000).width(), one.width() + 16);
}

TEST(MyHint, FaceIsTwoToneWithFrameAndOptionalStrip)
{
    TMyHint style;
    style.setColor(rgb(0xE3, 0xEE, 0xFB));
    style.setColor2(rgb(0x87, 0xCE, 0xEB));
    QImage face = TMyHintWindow::paintHint(QSize(100, 20), QString(), style);
    // The face splits at half its height: rows 0 to 9 of a 20-high face show Color, rows from 10
    // on show Color2, and the corner pixel belongs to the frame.
    EXPECT_EQ(pixelAt(face, 0, 0), rgb(0, 0, 0));
    EXPECT_EQ(pixelAt(face, 50, 9), rgb(0xE3, 0xEE, 0xFB));
    EXPECT_EQ(pixelAt(face, 50, 10), rgb(0x87, 0xCE, 0xEB));

    style.setPaintBorder(true);
    style.setColorFrame(QColor()); // no frame
    face = TMyHintWindow::paintHint(QSize(100, 20), QString(), style);
    // With a border and no frame colour, the corner and a left strip up to x 14 share one colour.
    // The two-tone face starts at x 15 and still reaches the bottom-right pixel.
    EXPECT_EQ(pixelAt(face, 0, 0), rgb(0xA6, 0xCA, 0xF0));
    EXPECT_EQ(pixelAt(face, 14, 5), rgb(0xA6, 0xCA, 0xF0));
    EXPECT_EQ(pixelAt(face, 15, 5), rgb(0xE3, 0xEE, 0xFB));
    EXPECT_EQ(pixelAt(face, 99, 19), rgb(0x87, 0xCE, 0xEB));
}

TEST(MyHint, ActiveStyleReplacesThePlatformTipUntilSwitchedOff)
{
    QWidget widget;
    widget.setToolTip(QStringLiteral("Show program settings..."));
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    TMyHint style(&widget);
    style.setActive(true);
    EXPECT_EQ(TMyHint::MyHintStyle(), &style);

    askForTip(widget);
    // While the style is active, the help event opens the style's window with the widget's tooltip
    // text, and QToolTip stays hidden.
    EXPECT_TRUE(style.hintWindow().isVisible());
    EXPECT_EQ(style.hintWindow().hintText(), QStringLiteral("Show program settings..."));
    EXPECT_FALSE(QToolTip::isVisible());
    // A leave event closes the style's window.
    sendLeave(widget);
    EXPECT_FALSE(style.hintWindow().isVisible());

    style.setActive(false);
    EXPECT_EQ(TMyHint::MyHintStyle(), nullptr);
    askForTip(widget);
    EXPECT_FALSE(style.hintWindow().isVisible());
    // Once the style is inactive, the same event reaches QToolTip again. hideText keeps that tip
    // from carrying into later tests.
    EXPECT_TRUE(QToolTip::isVisible());
    QToolTip::hideText();
}

TEST(MyHint, ASecondStyleTakesOverAndAGoneStyleLeavesNone)
{
    TMyHint first;
    first.setActive(true);
    {
        TMyHint second;
        second.setActive(true);
        EXPECT_EQ(TMyHint::MyHintStyle(), &second);
        // setActive(false) clears MyHintStyle only when it is called on the style that is in use.
        first.setActive(false); // not the style in use: changes nothing
        EXPECT_EQ(TMyHint::MyHintStyle(), &second);
    }
    // Destroying the style in use leaves no style at all. The earlier style does not come back,
    // because it was switched off.
    EXPECT_EQ(TMyHint::MyHintStyle(), nullptr);
}
