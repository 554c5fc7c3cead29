/*
 * Checks the custom button by showing it in a real window, driving it with simulated mouse, key
 * and hover events, and sampling pixels of its rendered image. It also checks the colour helpers
 * the button paints with. ShownButton gives each test a visible button with a known grey face and
 * the pointer reported outside, so hover left by an earlier test cannot tint the first capture.
 * Expected pixels are derived from ChangeColorBrightness. The ColourArithmetic tests pin that
 * helper's clamping and the split positions of the fill helpers on small images with worked
 * values.
 */
#include "control_test_helpers.h"
#include "my_button.h"
#include "my_tools.h"

#include <QDialog>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Face colour set by ShownButton and expected wherever nothing tints the face.
const QColor kFace = rgb(0xC0, 0xC0, 0xC0);
const QColor kLime = rgb(0x00, 0xFF, 0x00);

// A caption picture: magenta (transparent) with a green square in the middle.
QImage greenOnMagenta()
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(rgb(0xFF, 0x00, 0xFF));
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x)
            picture.setPixel(x, y, kLime.rgb());
    return picture;
}

struct ShownButton
{
    // Waits for exposure so the first shot shows a painted button, not a blank window.
    explicit ShownButton(QSize size = QSize(40, 30))
    {
        button.resize(size);
        button.setColor(kFace);
        button.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&button));
        sendLeave(button); // wherever an earlier test left the mouse
    }
    QColor centre() { return pixelAt(shot(button), button.width() / 2, button.height() / 2); }
    TMyButton button;
};

} // namespace

TEST(MyButton, CheckerButtonLatchesAndShowsItsDownColour)
{
    ShownButton shown(QSize(17, 18));
    TMyButton &button = shown.button;
    button.setChecker(true);
    // Without paint-down the latched state would not show the down colour.
    button.setPaintDown(true);
    button.setColorDown(kLime);
    QSignalSpy clicks(&button, &TMyButton::OnClick);

    QTest::mouseClick(&button, Qt::LeftButton);
    // Leaving after the click stops the hover lightening from hiding the down colour at the
    // centre.
    sendLeave(button);
    EXPECT_TRUE(button.Down());
    EXPECT_EQ(shown.centre(), kLime);

    QTest::mouseClick(&button, Qt::LeftButton);
    sendLeave(button);
    EXPECT_FALSE(button.Down());
    EXPECT_EQ(shown.centre(), kFace);
    // Latching and releasing each emit OnClick.
    EXPECT_EQ(clicks.size(), 2);
}

TEST(MyButton, ReleaseOutsideTheButtonIsNoClick)
{
    ShownButton shown;
    QSignalSpy clicks(&shown.button, &TMyButton::OnClick);
    QTest::mousePress(&shown.button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(shown.button.isHeld());
    // The release at x 100 falls outside the 40-pixel button, which cancels the press without a
    // click.
    QTest::mouseRelease(&shown.button, Qt::LeftButton, {}, QPoint(100, 5));
    EXPECT_FALSE(shown.button.isHeld());
    EXPECT_EQ(clicks.size(), 0);
}

TEST(MyButton, EnterAndSpaceClickTheFocusedButtonAndRightReleaseIsReported)
{
    ShownButton shown;
    TMyButton &button = shown.button;
    // Tab stop, an active window and focus are set up so the key events reach the button.
    button.setTabStop(true);
    button.setChecker(true);
    button.activateWindow();
    button.setFocus();
    QSignalSpy clicks(&button, &TMyButton::OnClick);
    QSignalSpy rightClicks(&button, &TMyButton::OnRClick);

    // Return latches, Space releases and A does nothing, so exactly two clicks are counted.
    QTest::keyClick(&button, Qt::Key_Return);
    EXPECT_TRUE(button.Down());
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_FALSE(button.Down());
    QTest::keyClick(&button, Qt::Key_A);
    EXPECT_EQ(clicks.size(), 2);

    // The right button reports only OnRClick and leaves the click count unchanged.
    QTest::mouseClick(&button, Qt::RightButton);
    EXPECT_EQ(rightClicks.size(), 1);
    EXPECT_EQ(clicks.size(), 2);
}

TEST(MyButton, DisabledButtonIgnoresInputAndPaintsDarker)
{
    ShownButton shown;
    TMyButton &button = shown.button;
    button.setChecker(true);
    button.setTabStop(true);
    button.setCaptionBitmap(greenOnMagenta());
    button.setEnabled(false);
    QSignalSpy clicks(&button, &TMyButton::OnClick);
    QSignalSpy rightClicks(&button, &TMyButton::OnRClick);
    QSignalSpy enters(&button, &TMyButton::OnMouseEnter);

    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::RightButton);
    QTest::keyClick(&button, Qt::Key_Return);
    QTest::keyClick(&button, Qt::Key_Space);
    sendEnter(button);
    EXPECT_EQ(clicks.size(), 0);
    EXPECT_EQ(rightClicks.size(), 0);
    EXPECT_EQ(enters.size(), 0);
    EXPECT_FALSE(button.Down());
    EXPECT_FALSE(button.isHovered());

    const QImage face = shot(button);
    // A disabled face is the grey darkened by 25; (5,25) lies near the lower left, away from the
    // caption.
    const QColor base = ChangeColorBrightness(false, kFace, 25);
    EXPECT_EQ(pixelAt(face, 5, 25), base);
    // The caption picture's green shows the text colour: the darkened shade.
    EXPECT_EQ(pixelAt(face, 20, 15), ChangeColorBrightness(false, base, 25));
}

TEST(MyButton, HoverLightensTheFaceByFortyCappedAtWhite)
{
    struct Case
    {
        QColor face;
        QColor hovered;
    };
    // Each channel gains 0x28 (40), capped at 0xFF: C0 becomes E8, F0 caps at FF, 10 becomes 38
    // and 00 becomes 28.
    const Case cases[] = {
        {rgb(0xC0, 0xC0, 0xC0), rgb(0xE8, 0xE8, 0xE8)},
        {rgb(0xFF, 0xFF, 0xFF), rgb(0xFF, 0xFF, 0xFF)},
        {rgb(0xF0, 0x10, 0x00), rgb(0xFF, 0x38, 0x28)},
    };
    for (const Case &c : cases) {
        ShownButton shown;
        shown.button.setColor(c.face);
        QSignalSpy enters(&shown.button, &TMyButton::OnMouseEnter);
        QSignalSpy leaves(&shown.button, &TMyButton::OnMouseLeave);
        sendEnter(shown.button);
        EXPECT_EQ(shown.centre(), c.hovered) << c.face.name().toStdString();
        sendLeave(shown.button);
        EXPECT_EQ(shown.centre(), c.face);
        // One enter and one leave per case; repaints raise no extra events.
        EXPECT_EQ(enters.size(), 1);
        EXPECT_EQ(leaves.size(), 1);
    }
}

TEST(MyButton, CaptionPictureGreenTakesTheFontColourAlsoWhenLatched)
{
    ShownButton shown;
    TMyButton &button = shown.button;
    button.setCaptionBitmap(greenOnMagenta());
    button.setFontColor(rgb(0x12, 0x34, 0x56));
    button.setFontDownColor(rgb(0xAB, 0xCD, 0xEF));
    button.setColorDown(rgb(0x20, 0x20, 0x20));
    button.setPaintDown(true);
    // Reported outside so the face is not hover-lightened.
    sendLeave(button);

    QImage face = shot(button);
    // (20,15) falls in the green square and (17,12) in the magenta border around it.
    EXPECT_EQ(pixelAt(face, 20, 15), rgb(0x12, 0x34, 0x56));
    EXPECT_EQ(pixelAt(face, 17, 12), kFace); // the magenta is transparent

    button.setDown(true);
    face = shot(button);
    EXPECT_EQ(pixelAt(face, 20, 15), rgb(0xAB, 0xCD, 0xEF));
    // Latched, the transparent area shows the down colour instead of the face.
    EXPECT_EQ(pixelAt(face, 17, 12), rgb(0x20, 0x20, 0x20));
}

TEST(MyButton, ModalResultClosesTheDialogWithIt)
{
    QDialog dialog;
    TMyButton button(&dialog);
    // A click hands 6 to the dialog, which closes with that result, and OnClick still fires once.
    button.setModalResult(6);
    QSignalSpy clicks(&button, &TMyButton::OnClick);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 6);
    EXPECT_EQ(clicks.size(), 1);
}

TEST(MyButton, FramesAreRaisedWhenUpAndSunkenWhenLatched)
{
    ShownButton shown;
    TMyButton &button = shown.button;
    button.setColorBorder(rgb(0x00, 0x00, 0xFF));
    QImage face = shot(button);
    // On the 40-pixel button: corner pixel is the border, x 2 is the face lightened by 50, and x
    // 37 is the face darkened by 50.
    EXPECT_EQ(pixelAt(face, 0, 0), rgb(0x00, 0x00, 0xFF));
    EXPECT_EQ(pixelAt(face, 2, 10), ChangeColorBrightness(true, kFace, 50));
    EXPECT_EQ(pixelAt(face, 37, 10), ChangeColorBrightness(false, kFace, 50));

    button.setPaintDown(true);
    button.setColorDown(kFace);
    button.setDown(true);
    face = shot(button);
    // Latched, the dark shade moves to the left edge, giving a sunken look.
    EXPECT_EQ(pixelAt(face, 1, 10), ChangeColorBrightness(false, kFace, 50));
    EXPECT_EQ(pixelAt(face, 3, 10), kFace);
}

TEST(ColourArithmetic, ChannelsMoveAndStayWithinRange)
{
    // Each channel moves by the amount: 48 + 50 = 98, while 48 - 50 clamps to 0.
    EXPECT_EQ(ChangeColorBrightness(true, rgb(48, 32, 16), 50), rgb(98, 82, 66));
    EXPECT_EQ(ChangeColorBrightness(false, rgb(48, 32, 16), 50), rgb(0, 0, 0));
    EXPECT_EQ(ChangeColorBrightness(false, rgb(51, 51, 51), 50), rgb(1, 1, 1));
    // 250 + 50 and 205 + 50 clamp to 255; 0 + 50 stays 50.
    EXPECT_EQ(ChangeColorBrightness(true, rgb(250, 205, 0), 50), rgb(255, 255, 50));
    EXPECT_EQ(ChangeColorBrightness(false, rgb(0x30, 0x20, 0x10), 0x20), rgb(0x10, 0x00, 0x00));
    EXPECT_EQ(ChangeColorBrightness(true, rgb(0, 0, 0), 80), rgb(0x50, 0x50, 0x50)); // the speed level on black
    // Alpha 40 is dropped from the result.
    EXPECT_EQ(ChangeColorBrightness(true, QColor(10, 20, 30, 40), 0), rgb(10, 20, 30)) << "plain, opaque RGB";
    EXPECT_EQ(ChangeColorBrightness(false, rgb(200, 200, 200), 300), rgb(0, 0, 0)) << "at most 255";
}

TEST(ColourArithmetic, SplitFillsMeetAtHalfTheFarEdge)
{
    QImage picture(7, 5, QImage::Format_RGB32);
    const QColor one = rgb(1, 1, 1), two = rgb(2, 2, 2), back = rgb(9, 9, 9);
    const auto row = [&](int y) {
        QString text;
        for (int x = 0; x < picture.width(); ++x)
            text += QString::number(qRed(picture.pixel(x, y)));
        return text;
    };
    const auto column = [&](int x) {
        QString text;
        for (int y = 0; y < picture.height(); ++y)
            text += QString::number(qRed(picture.pixel(x, y)));
        return text;
    };

    picture.fill(back);
    {
        QPainter painter(&picture);
        FillRectSplitH(painter, picture.rect(), one, two);
    }
    // 7 / 2 = 3, so columns 0 to 2 take colour 1 and 3 to 6 colour 2; 5 / 2 = 2 splits rows the
    // same way.
    EXPECT_EQ(row(0), "1112222");
    EXPECT_EQ(row(4), "1112222");

    picture.fill(back);
    {
        QPainter painter(&picture);
        FillRectSplitV(painter, picture.rect(), one, two);
    }
    EXPECT_EQ(column(0), "11222");

    // Inside a frame the split stays at half the far edge, not the middle:
    // x 1..5 exclusive 6 splits at 3; y 1..3 exclusive 4 splits at 2.
    picture.fill(back);
    {
        QPainter painter(&picture);
        FillRectSplitH(painter, QRect(1, 1, 5, 3), one, two);
    }
    EXPECT_EQ(row(0), "9999999");
    EXPECT_EQ(row(2), "9112229");
    picture.fill(back);
    {
        QPainter painter(&picture);
        FillRectSplitV(painter, QRect(1, 1, 5, 3), one, two);
    }
    EXPECT_EQ(column(3), "91229");
    // A rectangle wholly past the split takes colour 2 only.
    picture.fill(back);
    {
        QPainter painter(&picture);
        FillRectSplitV(painter, QRect(0, 3, 7, 2), one, two);
    }
    // Far edge 5 gives split row 2, and the rectangle starts at row 3, so it takes colour 2 only.
    EXPECT_EQ(column(0), "99922");
}

TEST(ColourArithmetic, ReplaceBitmapColorChangesOnlyThatColour)
{
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, rgb(1, 2, 3).rgb());
    picture.setPixel(1, 0, rgb(4, 5, 6).rgb());
    // Only pixels that equal the first colour exactly are replaced.
    ReplaceBitmapColor(picture, rgb(1, 2, 3), rgb(9, 9, 9));
    EXPECT_EQ(pixelAt(picture, 0, 0), rgb(9, 9, 9));
    EXPECT_EQ(pixelAt(picture, 1, 0), rgb(4, 5, 6));
}
