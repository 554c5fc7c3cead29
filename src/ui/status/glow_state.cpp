/*
 * Maps each glow state to a main fill, a glow fill and a text colour. It applies them to an own
 * panel or progress bar, telling the two apart with qobject_cast.
 */
#include "glow_state.h"

#include "my_panel.h"
#include "my_progress_bar.h"
#include "my_tools.h"

TGlowColors GlowColors(TGlowState state)
{
    const QColor white(0xFF, 0xFF, 0xFF);
    const QColor whiteGlow(0xE1, 0xE1, 0xE1);
    const QColor black(0x00, 0x00, 0x00);
    switch (state) {
    case gsWhiteOn:
        return {white, whiteGlow, black};
    case gsGreen:
        return {QColor(0x65, 0xFF, 0x65), QColor(0x00, 0xFF, 0x00), black};
    case gsRed:
        return {QColor(0xFF, 0x46, 0x46), QColor(0xFF, 0x00, 0x00), white};
    case gsYellow:
        // The yellow main fill is derived from the plain yellow glow colour through
        // ChangeColorBrightness.
        return {ChangeColorBrightness(true, QColor(0xFF, 0xFF, 0x00), 10), QColor(0xFF, 0xFF, 0x00), black};
    case gsLightBlue:
        return {QColor(0xDF, 0xEE, 0xFF), QColor(0xBB, 0xDD, 0xFF), black};
    case gsLightGreen:
        return {QColor(0xEA, 0xFF, 0xDF), QColor(0xCA, 0xFF, 0xBB), black};
    // gsWhiteOff falls through to the shared return below, which also serves any value outside the
    // enum: white fills with grey text.
    case gsWhiteOff:
        break;
    }
    return {white, whiteGlow, QColor(0x80, 0x80, 0x80)};
}

void SetGlowColor(QWidget *control, TGlowState state)
{
    const TGlowColors colors = GlowColors(state);
    // A null control fails both casts and is left alone.
    if (auto *panel = qobject_cast<TMyPanel *>(control)) {
        panel->setColor(colors.main);
        panel->setColor2(colors.second);
        panel->setFontColor(colors.text);
    } else if (auto *bar = qobject_cast<TMyProgressBar *>(control)) {
        bar->setColorFillBar(colors.main);
        bar->setColorFillBar2(colors.second);
        bar->setFontColor(colors.text);
    }
}
