/*
 * Checks how TMyFlatCombobox draws itself by rendering it to an image with shot and sampling
 * single pixels with pixelAt. The fixture puts the combo box and a line edit in one shown, active
 * window, so the tests can move tab focus between the two. The tests then set colours and check
 * pixels in the field, the frame, the button strip and the arrow. The last test checks that an
 * OnPaint handler can keep the platform drawing.
 */
#include "control_test_helpers.h"
#include "my_flat_combobox.h"

#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const QColor kNormal = rgb(0xFF, 0xFF, 0xFF);
const QColor kFocus = rgb(0xFF, 0xFF, 0x80);

struct ComboFixture : ::testing::Test
{
    ComboFixture()
    {
        auto *layout = new QVBoxLayout(&window);
        combo = new TMyFlatCombobox(&window);
        combo->addItems({QStringLiteral("COM1"), QStringLiteral("COM2")});
        combo->setColor(kNormal);
        other = new QLineEdit(&window);
        layout->addWidget(combo);
        layout->addWidget(other);
        window.show();
        // Focus changes take effect only in an active window, so construction waits for
        // activation. A failed wait is reported, but the test still runs.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // A field pixel left of the text.
    QColor field() { return pixelAt(shot(*combo), 3, combo->height() / 2); }

    QWidget window;
    TMyFlatCombobox *combo = nullptr;
    QLineEdit *other = nullptr;
};

} // namespace

TEST_F(ComboFixture, FocusColourShowsWhileFocusedAndTheOwnColourReturns)
{
    combo->setFocusColor(kFocus);
    // Focus starts on the line edit, so the first sample shows the colour of an unfocused field.
    other->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(field(), kNormal);
    combo->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(combo->hasFocus());
    // While focused, Color() itself returns the focus colour. After focus leaves, it returns
    // kNormal again.
    EXPECT_TRUE(combo->ForceDrawFocused());
    EXPECT_EQ(combo->Color(), kFocus);
    EXPECT_EQ(field(), kFocus);

    other->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(combo->ForceDrawFocused());
    EXPECT_EQ(combo->Color(), kNormal);
    EXPECT_EQ(field(), kNormal);
}

TEST_F(ComboFixture, WithoutFocusColourTheFieldKeepsItsColour)
{
    combo->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(field(), kNormal);
}

TEST_F(ComboFixture, FlatFrameStripAndArrowInTheirColours)
{
    combo->setBorderColor(rgb(0xFF, 0x00, 0x00));
    combo->setButtonColor(rgb(0x00, 0x00, 0xFF));
    combo->setArrowColor(rgb(0x00, 0xFF, 0x00));
    const QImage image = shot(*combo);
    const int right = combo->width();
    // The button strip is as wide as the style's scroll bar extent, so the samples are placed from
    // that value. For example, an extent of 16 on an 80-wide combo puts the separator sample at x
    // 65 and the gap sample at x 62.
    const int thumb = combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, combo);
    EXPECT_EQ(pixelAt(image, 0, 0), rgb(0xFF, 0x00, 0x00));
    EXPECT_EQ(pixelAt(image, 1, 1), kNormal);
    EXPECT_EQ(pixelAt(image, right - thumb + 1, 5), rgb(0xFF, 0x00, 0x00)); // separator
    EXPECT_EQ(pixelAt(image, right - thumb - 2, 5), kNormal);                 // gap
    EXPECT_EQ(pixelAt(image, right - 3, 3), rgb(0x00, 0x00, 0xFF));
    // x0 lies 3 pixels left of the strip's middle. The arrow colour is expected two pixels right
    // of it in row 12, and the strip colour at x0 in row 11.
    const int x0 = right - thumb / 2 - 3;
    EXPECT_EQ(pixelAt(image, x0 + 2, 12), rgb(0x00, 0xFF, 0x00));
    EXPECT_EQ(pixelAt(image, x0, 11), rgb(0x00, 0x00, 0xFF));

    combo->setBorderColor(QColor()); // no colour: frame in the field colour, no separator
    const QImage plain = shot(*combo);
    EXPECT_EQ(pixelAt(plain, 0, 0), kNormal);
    EXPECT_EQ(pixelAt(plain, right - thumb + 1, 5), kNormal);
}

TEST_F(ComboFixture, PaintHandlerMayKeepThePlatformLook)
{
    combo->setBorderColor(rgb(0xFF, 0x00, 0x00));
    int calls = 0;
    // The handler clears defaultDraw, so the border colour must not reach the corner. calls
    // confirms that the signal fired during the render.
    QObject::connect(combo, &TMyFlatCombobox::OnPaint, [&calls](TMyFlatCombobox *, bool *defaultDraw) {
        ++calls;
        *defaultDraw = false;
    });
    const QImage image = shot(*combo);
    EXPECT_GE(calls, 1);
    EXPECT_NE(pixelAt(image, 0, 0), rgb(0xFF, 0x00, 0x00));
}
