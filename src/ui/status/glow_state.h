#pragma once

#include <QColor>
#include <QtGlobal>

class QWidget;

// The colour states of the status panels and progress bars.
enum TGlowState : quint8 { gsWhiteOn, gsWhiteOff, gsGreen, gsRed, gsYellow, gsLightBlue, gsLightGreen };

// The three colours of a glow state: main fill, second (glow) fill, text.
struct TGlowColors
{
    QColor main;
    QColor second;
    QColor text;
};

// The colours of a state; a value outside the seven gives gsWhiteOff's.
TGlowColors GlowColors(TGlowState state);

// Colours an own panel (colour, second colour, font colour) or an own
// progress bar (bar fill, second bar fill, font colour); any other widget is
// left as it is.
void SetGlowColor(QWidget *control, TGlowState state);
