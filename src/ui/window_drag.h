#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

// Lets a control drag its window as if by the caption bar: the window
// manager moves it where it can, else the window follows the mouse until
// the left button comes up.
class WindowDrag
{
public:
    // On a left press: start dragging the control's window.
    void press(QWidget &control, const QMouseEvent &event);
    void move(QWidget &control, const QMouseEvent &event);
    void release();

private:
    bool m_following = false;
    QPoint m_grabOffset;
};
