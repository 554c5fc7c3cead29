#pragma once

#include <QLabel>

class WindowDrag;

// The own label: a label that, with Move set, drags its window.
class TMyLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TMyLabel(QWidget *parent = nullptr);

    bool Move() const;
    void setMove(bool move);

private:
    WindowDrag *m_drag;
};
