#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The top-left corner that centres a window of this size over the area, with
// integer halves of both widths (and heights).
QPoint CentredTopLeft(const QRect &area, QSize windowSize);

// Centres the window (its frame) on the primary screen.
void CenterFormOnScreen(QWidget &window);
// Centres the window (its frame) over the reference window's frame.
void CenterFormOnForm(const QWidget &reference, QWidget &window);
