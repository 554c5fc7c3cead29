/*
 * An event filter on a control. While it is enabled, a left press asks the platform to move the
 * window through startSystemMove. If the platform cannot, the window follows the mouse moves,
 * keeping the offset taken at the press, until the left button is released. The filter's parent is
 * the control, so it is deleted along with it.
 */
#include "window_drag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

WindowDrag::WindowDrag(QWidget &control)
    : QObject(&control)
    , m_control(control)
{
    control.installEventFilter(this);
}

bool WindowDrag::start(const QPoint &globalPos)
{
    QWidget *window = m_control.window();
    QWindow *handle = window->windowHandle();
    // When the system move starts, the platform moves the window and m_following stays false.
    if (handle && handle->startSystemMove())
        return true;
    m_following = true;
    // For example, with the window at (100, 100) and a press at (130, 110), the offset is (30,
    // 10). A mouse at (230, 210) then moves the window to (200, 200).
    m_grabOffset = globalPos - window->pos();
    return true;
}

bool WindowDrag::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &m_control)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_enabled && mouse->button() == Qt::LeftButton)
            return start(mouse->globalPosition().toPoint());
        break;
    }
    case QEvent::MouseMove:
        if (m_following)
            m_control.window()->move(static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - m_grabOffset);
        break;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            m_following = false;
        break;
    default:
        break;
    }
    // Move and release events always pass on to the control.
    return false;
}
