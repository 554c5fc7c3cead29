#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Where the main window opens. A stored coordinate is taken as it stands, a
// missing one centres the window on the primary (first) screen; then the
// window is moved onto the screen that holds most of it (the primary when none
// does), so a position saved on a screen that is gone can't hide it. A window
// larger than the screen keeps its top-left corner on the screen.
QPoint placeMainWindow(std::optional<int> storedLeft, std::optional<int> storedTop, QSize windowSize,
                       const QList<QRect> &screens);

// The nearest top-left corner at which a window of this size lies on the screen.
QPoint clampToScreen(QPoint topLeft, QSize windowSize, const QRect &screen);

// Where a window of this size, wanted at wantedTopLeft, covers none of the
// rectangles to keep clear: the wanted place when it covers none, else the
// nearest place on the screen just above, below, left or right of them; where
// none lies on the screen, just above them, kept on the screen.
QPoint placeClearOf(QPoint wantedTopLeft, QSize windowSize, const QList<QRect> &keepClear, const QRect &screen);
