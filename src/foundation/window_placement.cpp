/*
 * Computes window positions from screen rectangles. clampAxis keeps one axis of a window inside a
 * screen, and clampToScreen applies it to both axes. placeMainWindow and placeClearOf first choose
 * a screen or a side to move to, then clamp with it.
 */
#include "window_placement.h"

#include <algorithm>
#include <optional>

namespace {

int clampAxis(int start, int length, int screenStart, int screenLength)
{
    // last is the highest start that still fits. When the window is longer than the screen, last
    // falls below screenStart and the max pins the start to the screen's edge. Example: a screen
    // from 0, 1920 wide, and a window 800 wide at 1500 give last 1120, so 1120.
    const int last = screenStart + screenLength - length;
    return std::max(screenStart, std::min(start, last));
}

qint64 overlapArea(const QRect &a, const QRect &b)
{
    const QRect overlap = a.intersected(b);
    // Computed in 64 bits, as width times height of large rectangles can pass the range of int.
    return overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
}

} // namespace

QPoint clampToScreen(QPoint topLeft, QSize windowSize, const QRect &screen)
{
    return QPoint(clampAxis(topLeft.x(), windowSize.width(), screen.left(), screen.width()),
                  clampAxis(topLeft.y(), windowSize.height(), screen.top(), screen.height()));
}

QPoint placeMainWindow(std::optional<int> storedLeft, std::optional<int> storedTop, QSize windowSize,
                       const QList<QRect> &screens)
{
    // With no screens the null QRect puts the centre at the origin, and that point is returned
    // without any clamping.
    const QRect primary = screens.isEmpty() ? QRect() : screens.first();
    const QPoint wanted(storedLeft.value_or(primary.left() + primary.width() / 2 - windowSize.width() / 2),
                        storedTop.value_or(primary.top() + primary.height() / 2 - windowSize.height() / 2));
    if (screens.isEmpty())
        return wanted;
    const QRect window(wanted, windowSize);
    // max_element keeps the first of equal overlaps, so a tie goes to the earlier screen.
    const auto best = std::max_element(screens.begin(), screens.end(), [&](const QRect &a, const QRect &b) {
        return overlapArea(window, a) < overlapArea(window, b);
    });
    const QRect &target = overlapArea(window, *best) > 0 ? *best : primary;
    return clampToScreen(wanted, windowSize, target);
}

QPoint placeClearOf(QPoint wantedTopLeft, QSize windowSize, const QList<QRect> &keepClear, const QRect &screen)
{
    constexpr int kGap = 4;
    const QRect wanted(wantedTopLeft, windowSize);
    QRect covered;
    // Only rectangles the wanted place touches are merged here; the clear test further down checks
    // every rectangle.
    for (const QRect &rect : keepClear) {
        if (rect.intersects(wanted))
            covered = covered.united(rect);
    }
    if (covered.isEmpty())
        return wantedTopLeft;
    // QRect's bottom() and right() are the last pixel inside, hence the +1; kGap keeps the window
    // that far from the covered area.
    const QPoint candidates[] = {
        {wanted.x(), covered.top() - kGap - windowSize.height()},
        {wanted.x(), covered.bottom() + 1 + kGap},
        {covered.left() - kGap - windowSize.width(), wanted.y()},
        {covered.right() + 1 + kGap, wanted.y()},
    };
    const auto distance = [&](QPoint p) { return (p - wantedTopLeft).manhattanLength(); };
    std::optional<QPoint> best;
    for (QPoint candidate : candidates) {
        // Along the side it moved, the place must be on the screen; across, it may slide.
        const bool vertical = candidate.x() == wanted.x();
        if (vertical)
            candidate.setX(clampToScreen(candidate, windowSize, screen).x());
        else
            candidate.setY(clampToScreen(candidate, windowSize, screen).y());
        const QRect place(candidate, windowSize);
        const bool clear = std::none_of(keepClear.begin(), keepClear.end(),
                                        [&](const QRect &rect) { return rect.intersects(place); });
        // The strict less keeps the earlier candidate on a tie, in the order above, below, left,
        // right.
        if (screen.contains(place) && clear && (!best || distance(candidate) < distance(*best)))
            best = candidate;
    }
    return best ? *best : clampToScreen(candidates[0], windowSize, screen);
}
