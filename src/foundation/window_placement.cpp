#include "window_placement.h"

#include <algorithm>

namespace {

int clampAxis(int start, int length, int screenStart, int screenLength)
{
    const int last = screenStart + screenLength - length;
    return std::max(screenStart, std::min(start, last));
}

qint64 overlapArea(const QRect &a, const QRect &b)
{
    const QRect overlap = a.intersected(b);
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
    const QRect primary = screens.isEmpty() ? QRect() : screens.first();
    const QPoint wanted(storedLeft.value_or(primary.left() + primary.width() / 2 - windowSize.width() / 2),
                        storedTop.value_or(primary.top() + primary.height() / 2 - windowSize.height() / 2));
    if (screens.isEmpty())
        return wanted;
    const QRect window(wanted, windowSize);
    const auto best = std::max_element(screens.begin(), screens.end(), [&](const QRect &a, const QRect &b) {
        return overlapArea(window, a) < overlapArea(window, b);
    });
    const QRect &target = overlapArea(window, *best) > 0 ? *best : primary;
    return clampToScreen(wanted, windowSize, target);
}
