#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

// Lets a control drag its window as if by the caption bar: while enabled,
// a left press on the control starts the move. The window manager moves
// the window where it can, else the window follows the mouse until the
// button comes up.
class WindowDrag : public QObject
{
    Q_OBJECT

public:
    explicit WindowDrag(QWidget &control);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool start(const QPoint &globalPos);

    QWidget &m_control;
    bool m_enabled = false;
    bool m_following = false;
    QPoint m_grabOffset;
};
