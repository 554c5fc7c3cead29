/*
 * Lets a label drag its window. A left press with Move set starts the WindowDrag, moves feed it
 * and a left release ends it.
 */
#include "my_label.h"

#include <QMouseEvent>

TMyLabel::TMyLabel(QWidget *parent)
    : QLabel(parent)
{
    setProperty("spkClass", QStringLiteral("TMyLabel"));
}

void TMyLabel::setMove(bool move)
{
    if (move == m_move)
        return;
    m_move = move;
    update();
}

void TMyLabel::mousePressEvent(QMouseEvent *event)
{
    if (m_move && event->button() == Qt::LeftButton) {
        m_drag.press(*this, *event);
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void TMyLabel::mouseMoveEvent(QMouseEvent *event)
{
    // Moves reach the drag whether or not Move is set; only the press checks Move.
    m_drag.move(*this, *event);
    QLabel::mouseMoveEvent(event);
}

void TMyLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_drag.release();
    QLabel::mouseReleaseEvent(event);
}
