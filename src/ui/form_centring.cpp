/*
 * Moves a window so that its frame is centred over the primary screen or over another window's
 * frame.
 */
#include "form_centring.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QPoint CentredTopLeft(const QRect &area, QSize windowSize)
{
    // Example: area 0,0 1920×1080 and window 400×300 give 760,390.
    return {area.left() + area.width() / 2 - windowSize.width() / 2,
            area.top() + area.height() / 2 - windowSize.height() / 2};
}

void CenterFormOnScreen(QWidget &window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    window.move(CentredTopLeft(screen->geometry(), window.frameGeometry().size()));
}

void CenterFormOnForm(const QWidget &reference, QWidget &window)
{
    window.move(CentredTopLeft(reference.frameGeometry(), window.frameGeometry().size()));
}
