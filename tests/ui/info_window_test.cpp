/*
 * Checks the TfrmInfo splash and about window, each test building it from Settings rooted in a
 * throwaway program folder. showSplash starts the window invisible, as the program start does.
 * Tests then either call Timer2Timer and Timer1Timer by hand or let the real timers run and poll
 * with waitUntil. Timer2 raises the alpha step by step to a cap of 225 and timer1 ends the splash;
 * afterwards ShowAbout reopens the window modal, and a click closes it.
 */
#include "program_version.h"
#include "settings.h"
#include "temp_program_folder.h"
#include "tfrm_info.h"
#include "window_waits.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// home is declared before settings, so the folder exists when settings is built from its path;
// members are initialised in declaration order.
class InfoWindow : public ::testing::Test
{
protected:
    TempProgramFolder home;
    Settings settings{home.path()};

    // As the start shows the splash.
    static void showSplash(TfrmInfo &info)
    {
        // Alpha is 0 before show, so the first frame is fully transparent and the fade test can
        // check 0 right after.
        info.setAlphaBlendValue(0);
        info.show();
        info.repaint();
    }

    static void click(TfrmInfo &info, QPoint at)
    {
        // Sent to the QWindow with no modifiers, so the click takes the window's own event path;
        // at is in window coordinates.
        QTest::mouseClick(info.windowHandle(), Qt::LeftButton, {}, at);
    }
};

} // namespace

TEST_F(InfoWindow, CreatedWithItsPartsAndBothTimersRunning)
{
    TfrmInfo info(settings);
    EXPECT_EQ(info.objectName(), QStringLiteral("frmInfo"));
    // 298 x 179, and the version label 286 x 83; taller by what the lines
    // need where the font set's "Arial" does not fit them.
    auto &lines = *info.findChild<QLabel *>(QStringLiteral("hlblVerInf"));
    // For example, if the lines need 95 pixels at 286 wide, extra is 12 and the window must be 191
    // tall; text that fits in 83 gives a negative difference, which is clamped to 0.
    const int extra = std::max(0, lines.heightForWidth(286) - 83);
    EXPECT_EQ(info.size(), QSize(298, 179 + extra));
    EXPECT_TRUE(info.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(info.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(info.cursor().shape(), Qt::PointingHandCursor);
    for (const char *name : {"MyPanel2", "Image1", "hlblVerInf", "AdvReflectionLabel1"})
        EXPECT_NE(info.findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(info.findChild<QLabel *>(QStringLiteral("Image1"))->geometry(), QRect(93, 10, 113, 62));
    EXPECT_EQ(lines.geometry(), QRect(6, 78, 286, 83 + extra));
    EXPECT_EQ(info.findChild<QWidget *>(QStringLiteral("MyPanel2"))->geometry(), info.rect());
    EXPECT_TRUE(info.timer1().isActive());
    EXPECT_EQ(info.timer1().interval(), 5000);
    EXPECT_TRUE(info.timer2().isActive());
    EXPECT_EQ(info.timer2().interval(), 50);
}

TEST_F(InfoWindow, ShowingFillsTheVersionLines)
{
    TfrmInfo info(settings);
    info.show();
    const QStringList &html = info.HTMLText();
    ASSERT_EQ(html.size(), 8);
    EXPECT_EQ(html[0], QStringLiteral("<P align=\"center\">"));
    EXPECT_EQ(html[1], QStringLiteral("<FONT  size=\"8\" face=\"Arial\">Version ") + TExeInfo::FileVersion() + QStringLiteral("<BR>"));
    EXPECT_EQ(html[3], QStringLiteral("<FONT  size=\"10\" face=\"Arial\"><B><I>High Speed HF-Email System</I></B></FONT><BR>"));
    EXPECT_TRUE(html[6].startsWith(QStringLiteral("<FONT  size=\"8\" face=\"Arial\">")));
    EXPECT_TRUE(html[6].endsWith(QStringLiteral("</FONT><BR>")));
    EXPECT_EQ(html[7], QStringLiteral("</P>"));
    // Shown with the sizes as points.
    const QString shown = info.findChild<QLabel *>(QStringLiteral("hlblVerInf"))->text();
    // The label's HTML turns the size attribute into a point style, so the size 10 line appears as
    // 10pt.
    EXPECT_TRUE(shown.contains(QStringLiteral("style=\"font-size:10pt\""))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Version ") + TExeInfo::FileVersion()));
}

TEST_F(InfoWindow, EachFadeStepRaisesTheAlphaBy25UpTo225)
{
    TfrmInfo info(settings);
    showSplash(info);
    EXPECT_EQ(info.AlphaBlendValue(), 0);
    EXPECT_DOUBLE_EQ(info.windowOpacity(), 0.0);
    // Steps 1 to 9 give 25 to 225; the tenth call after the loop shows the cap.
    for (int step = 1; step <= 9; ++step) {
        info.Timer2Timer();
        EXPECT_EQ(info.AlphaBlendValue(), 25 * step);
    }
    info.Timer2Timer();
    EXPECT_EQ(info.AlphaBlendValue(), 225);
    EXPECT_NEAR(info.windowOpacity(), 225 / 255.0, 0.01);
    EXPECT_TRUE(info.isVisible());
}

TEST_F(InfoWindow, TheSplashFadesInWithinHalfASecondAndClosesAfterFive)
{
    QElapsedTimer clock;
    clock.start();
    TfrmInfo info(settings);
    showSplash(info);
    ASSERT_TRUE(waitUntil([&] { return info.AlphaBlendValue() == 225; }, 3000));
    // Nine 50 ms steps take at least 450 ms, and 400 leaves room for timer slack.
    EXPECT_GE(clock.elapsed(), 400);
    EXPECT_TRUE(info.isVisible());

    // A click during the splash does nothing.
    click(info, QPoint(150, 120));
    EXPECT_TRUE(info.isVisible());

    ASSERT_TRUE(waitUntil([&] { return !info.isVisible(); }, 8000));
    // The close comes from the 5000 ms timer1, and 4900 again leaves slack.
    EXPECT_GE(clock.elapsed(), 4900);
    EXPECT_FALSE(info.timer1().isActive());
    EXPECT_FALSE(info.timer2().isActive());
}

TEST_F(InfoWindow, InDebugModeTheSplashClosesAtOnce)
{
    // Set before the window is built from these settings.
    settings.setFlag(SettingId::bolDebugOn, true);
    TfrmInfo info(settings);
    showSplash(info);
    ASSERT_TRUE(waitUntil([&] { return !info.isVisible(); }, 1000));
    // Unlike the normal close, which stops both timers.
    EXPECT_TRUE(info.timer1().isActive()) << "the splash time still runs";
}

TEST_F(InfoWindow, AfterTheSplashTheAboutBoxIsModalAndAClickClosesIt)
{
    TfrmInfo info(settings);
    showSplash(info);
    // One fade step (alpha 25), then the end of the splash, so the about box starts from a partly
    // faded window.
    info.Timer2Timer();
    info.Timer1Timer();
    EXPECT_FALSE(info.isVisible());

    info.ShowAbout();
    EXPECT_TRUE(info.isVisible());
    EXPECT_TRUE(info.isModal());
    EXPECT_EQ(info.AlphaBlendValue(), 25) << "the last alpha stays, no more fading";
    EXPECT_TRUE(info.HTMLText().join(QString()).contains(QStringLiteral("Version ") + TExeInfo::FileVersion()));
    // More than two timer2 intervals pass, and the alpha still holds.
    QTest::qWait(120);
    EXPECT_EQ(info.AlphaBlendValue(), 25);

    // A click on the version label reaches the window.
    click(info, QPoint(150, 120));
    EXPECT_FALSE(info.isVisible());
}
