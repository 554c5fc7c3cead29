/*
 * Checks that SetGlowColor gives each glow state its own colours on a panel and on a progress bar.
 * Each check paints the widget, then reads one pixel near the top, one near the bottom, and the
 * font colour.
 */
#include "control_test_helpers.h"
#include "glow_state.h"
#include "my_panel.h"
#include "my_progress_bar.h"

#include <gtest/gtest.h>

TEST(GlowState, EveryStatePaintsAPanelInItsColours)
{
    struct Case
    {
        TGlowState state;
        QColor main;
        QColor second;
        QColor text;
    };
    // The main colour is read near the top and the second colour near the bottom. The undefined
    // state 9 falls back to the colours of gsWhiteOff.
    const Case cases[] = {
        {gsWhiteOn, rgb(0xFF, 0xFF, 0xFF), rgb(0xE1, 0xE1, 0xE1), rgb(0, 0, 0)},
        {gsWhiteOff, rgb(0xFF, 0xFF, 0xFF), rgb(0xE1, 0xE1, 0xE1), rgb(0x80, 0x80, 0x80)},
        {gsGreen, rgb(0x65, 0xFF, 0x65), rgb(0x00, 0xFF, 0x00), rgb(0, 0, 0)},
        {gsRed, rgb(0xFF, 0x46, 0x46), rgb(0xFF, 0x00, 0x00), rgb(0xFF, 0xFF, 0xFF)},
        {gsYellow, rgb(0xFF, 0xFF, 0x0A), rgb(0xFF, 0xFF, 0x00), rgb(0, 0, 0)},
        {gsLightBlue, rgb(0xDF, 0xEE, 0xFF), rgb(0xBB, 0xDD, 0xFF), rgb(0, 0, 0)},
        {gsLightGreen, rgb(0xEA, 0xFF, 0xDF), rgb(0xCA, 0xFF, 0xBB), rgb(0, 0, 0)},
        {TGlowState(9), rgb(0xFF, 0xFF, 0xFF), rgb(0xE1, 0xE1, 0xE1), rgb(0x80, 0x80, 0x80)},
    };
    TMyPanel panel;
    panel.resize(40, 20);
    // With no bevel, the sampled pixels at y 2 and 17 show the glow fill rather than an edge.
    panel.setBevelOuter(bvNone);
    panel.setGlowPaint(true);
    for (const Case &c : cases) {
        SetGlowColor(&panel, c.state);
        const QImage face = shot(panel);
        EXPECT_EQ(pixelAt(face, 20, 2), c.main) << int(c.state);
        EXPECT_EQ(pixelAt(face, 20, 17), c.second) << int(c.state);
        EXPECT_EQ(panel.FontColor(), c.text) << int(c.state);
    }
}

TEST(GlowState, ProgressBarTakesTheStateInItsBar)
{
    TMyProgressBar bar;
    bar.resize(100, 10);
    bar.setGlowPaint(true);
    // Position 100 puts the sampled pixels at x 50 inside the filled bar.
    bar.setPosition(100);
    SetGlowColor(&bar, gsRed);
    const QImage face = shot(bar);
    EXPECT_EQ(pixelAt(face, 50, 2), rgb(0xFF, 0x46, 0x46));
    EXPECT_EQ(pixelAt(face, 50, 7), rgb(0xFF, 0x00, 0x00));
    EXPECT_EQ(bar.FontColor(), rgb(0xFF, 0xFF, 0xFF));

    QWidget other;
    // A widget without glow painting and a null pointer must both be accepted. The test checks
    // only that neither call crashes.
    SetGlowColor(&other, gsRed); // left as it is
    SetGlowColor(nullptr, gsRed);
}
