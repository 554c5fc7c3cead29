/*
 * Moves a control's window with the mouse. A left press first asks the window system to move it.
 * Only where that fails is the window moved by hand on each move event, until release.
 */
#include "window_drag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

void WindowDrag::press(QWidget &control, const QMouseEvent &event)
{
    if (event.button() != Qt::LeftButton)
        return;
    QWidget *window = control.window();
    QWindow *handle = window->windowHandle();
    if (handle && handle->startSystemMove())
        return;
    m_following = true;
    // The press's offset from the window's corner. For example, a press at (500,300) on a window
    // at (400,250) gives (100,50), so a move to (520,310) puts the window at (420,260).
    m_grabOffset = event.globalPosition().toPoint() - window->pos();
}

void WindowDrag::move(QWidget &control, const QMouseEvent &event)
{
    if (m_following)
        control.window()->move(event.globalPosition().toPoint() - m_grabOffset);
}

void WindowDrag::release()
{
    m_following = false;
}
