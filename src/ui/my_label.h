#pragma once

#include "window_drag.h"

#include <QLabel>

// The own label: a label that, with Move set, drags its window.
class TMyLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TMyLabel(QWidget *parent = nullptr);

    bool Move() const { return m_move; }
    void setMove(bool move);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_move = false;
    WindowDrag m_drag;
};
