/*
 * Builds a frameless, always-on-top window with a 24-pixel head panel that holds a close button,
 * and a body layout below it for content. A show that is not spontaneous centres the window over
 * the main window, calls windowShown and signals shownChanged(true); a hide that is not
 * spontaneous signals false.
 */
#include "headed_window.h"

#include "form_centring.h"
#include "my_button.h"
#include "my_panel.h"
#include "window_identity.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

constexpr int kHeadHeight = 24;

} // namespace

HeadedWindow::HeadedWindow(const QString &title, QWidget *mainWindow, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_mainWindow(mainWindow)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    mpnlHead = new TMyPanel(this);
    setWindowIdentity(*mpnlHead, "mpnlHead", "TMyPanel");
    mpnlHead->setCaption(title);
    mpnlHead->setMove(true);
    mpnlHead->setFixedHeight(kHeadHeight);
    auto *head = new QHBoxLayout(mpnlHead);
    head->setContentsMargins(2, 2, 2, 2);
    head->addStretch(1);
    mbtnClose = new TMyButton(mpnlHead);
    setWindowIdentity(*mbtnClose, "mbtnClose", "TMyButton");
    mbtnClose->setCaption(QStringLiteral("X"));
    mbtnClose->setToolTip(QStringLiteral("Close"));
    mbtnClose->setFixedSize(kHeadHeight - 4, kHeadHeight - 4);
    // QWidget::close hides the window, so a click also reaches hideEvent and signals
    // shownChanged(false).
    connect(mbtnClose, &TMyButton::OnClick, this, &QWidget::close);
    head->addWidget(mbtnClose);
    layout->addWidget(mpnlHead);

    m_body = new QVBoxLayout;
    m_body->setContentsMargins(8, 8, 8, 8);
    // Stretch factor 1 gives the body all the height left below the fixed-height head.
    layout->addLayout(m_body, 1);
}

void HeadedWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only when the window becomes visible, not when the system re-shows it.
    if (event->spontaneous())
        return;
    // Centring happens only when a main window was given; a null main window leaves the position
    // as it is.
    if (m_mainWindow)
        CenterFormOnForm(*m_mainWindow, *this);
    windowShown();
    emit shownChanged(true);
}

void HeadedWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        emit shownChanged(false);
}
