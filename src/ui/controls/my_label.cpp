/*
 * Move lives only in the WindowDrag helper: setting a new value switches it and repaints the
 * label; an equal value does nothing.
 */
#include "my_label.h"

#include "window_drag.h"

TMyLabel::TMyLabel(QWidget *parent)
    : QLabel(parent)
    , m_drag(new WindowDrag(*this))
{
    setProperty("spkClass", QStringLiteral("TMyLabel"));
}

bool TMyLabel::Move() const
{
    return m_drag->isEnabled();
}

void TMyLabel::setMove(bool move)
{
    if (move == Move())
        return;
    m_drag->setEnabled(move);
    update();
}
