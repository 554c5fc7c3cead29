#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The top-left corner that centres a window of this size over the area, with
// integer halves of both widths (and heights).
QPoint CentredTopLeft(const QRect &area, QSize windowSize);

// The top-left corner nearest to topLeft at which a window of this size lies
// inside the area; a window larger than the area keeps its top-left corner
// (header and close button) inside it.
QPoint KeptInside(const QRect &area, QPoint topLeft, QSize windowSize);

// The usable area (without panels) of the screen that holds the point, else
// of the primary screen; empty without any screen.
QRect ScreenAreaAt(QPoint point);

// Centres the window (its frame) on the primary screen.
void CenterFormOnScreen(QWidget &window);
// Centres the window (its frame) over the reference window's frame, kept on
// the reference's screen.
void CenterFormOnForm(const QWidget &reference, QWidget &window);
