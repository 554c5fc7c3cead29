/*
 * Computes window positions. It centres a size over an area, clamps a top-left corner into an
 * area, and finds a screen's usable area, then combines these to centre windows on the primary
 * screen or over another window.
 */
#include "form_centring.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QPoint CentredTopLeft(const QRect &area, QSize windowSize)
{
    // For example, area (0,0) 1920x1080 and a 600x400 window give (960-300, 540-200) = (660,340).
    return {area.left() + area.width() / 2 - windowSize.width() / 2,
            area.top() + area.height() / 2 - windowSize.height() / 2};
}

QPoint KeptInside(const QRect &area, QPoint topLeft, QSize windowSize)
{
    // An empty area, as with no screen at all, gives no bounds to clamp to.
    if (area.isEmpty())
        return topLeft;
    // The inner min keeps the right edge inside; the outer max wins for a window wider than the
    // area. For example, left 0, width 800 and a 1000-wide window: min gives -200, max gives 0.
    const int x = std::max(area.left(), std::min(topLeft.x(), area.left() + area.width() - windowSize.width()));
    const int y = std::max(area.top(), std::min(topLeft.y(), area.top() + area.height() - windowSize.height()));
    return {x, y};
}

QRect ScreenAreaAt(QPoint point)
{
    const QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void CenterFormOnScreen(QWidget &window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // This uses the whole screen geometry, not the available area, and does not clamp.
    window.move(CentredTopLeft(screen->geometry(), window.frameGeometry().size()));
}

void CenterFormOnForm(const QWidget &reference, QWidget &window)
{
    const QRect over = reference.frameGeometry();
    const QSize size = window.frameGeometry().size();
    // The screen is the one under the reference's centre, so the window stays on the reference's
    // screen.
    window.move(KeptInside(ScreenAreaAt(over.center()), CentredTopLeft(over, size), size));
}
