/*
 * Builds frameless windows that stay on top, each with a title panel and a close button, and
 * handles their showing, hiding and Esc key. NewWindowHead makes the panel, and HeadedWindow puts
 * it above a padded body layout. On each show that is not spontaneous, the window centres over the
 * main window, activates, calls windowShown and emits shownChanged(true). A hide that is not
 * spontaneous emits shownChanged(false).
 */
#include "headed_window.h"

#include "form_centring.h"
#include "my_button.h"
#include "my_panel.h"
#include "window_identity.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QShowEvent>
#include <QVBoxLayout>

WindowHead NewWindowHead(QWidget &window, const QString &title)
{
    WindowHead head;
    head.mpnlHead = new TMyPanel(&window);
    setWindowIdentity(*head.mpnlHead, "mpnlHead", "TMyPanel");
    head.mpnlHead->setCaption(title);
    head.mpnlHead->setMove(true);
    head.mpnlHead->setFixedHeight(WindowHead::kHeight);
    auto *row = new QHBoxLayout(head.mpnlHead);
    row->setContentsMargins(2, 2, 2, 2);
    row->addStretch(1);
    head.mbtnClose = new TMyButton(head.mpnlHead);
    setWindowIdentity(*head.mbtnClose, "mbtnClose", "TMyButton");
    head.mbtnClose->setCaption(QStringLiteral("X"));
    head.mbtnClose->setToolTip(QStringLiteral("Close"));
    // The button is 4 px smaller than the panel, matching its 2 px margins on each side: 20x20 in
    // a 24 px head.
    head.mbtnClose->setFixedSize(WindowHead::kHeight - 4, WindowHead::kHeight - 4);
    row->addWidget(head.mbtnClose);
    return head;
}

// Qt::Window makes it a top-level window even when it has a parent; because there is no frame, the
// panel supplies the title and the close button.
HeadedWindow::HeadedWindow(const QString &title, QWidget *mainWindow, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_mainWindow(mainWindow)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const WindowHead head = NewWindowHead(*this, title);
    mpnlHead = head.mpnlHead;
    mbtnClose = head.mbtnClose;
    // Closing hides the window, and that hide emits shownChanged(false).
    connect(mbtnClose, &TMyButton::OnClick, this, &QWidget::close);
    layout->addWidget(mpnlHead);

    m_body = new QVBoxLayout;
    m_body->setContentsMargins(8, 8, 8, 8);
    // Stretch 1 gives the body all the height below the fixed-height panel.
    layout->addLayout(m_body, 1);
}

void HeadedWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only when the window becomes visible, not when the system re-shows it.
    if (event->spontaneous())
        return;
    // Centring runs on each show, so a window the user moved comes back over the main window when
    // reopened.
    if (m_mainWindow)
        CenterFormOnForm(*m_mainWindow, *this);
    // Opened by the user: the keys (Esc) come here.
    activateWindow();
    // Subclasses run after the window has been placed and activated.
    windowShown();
    emit shownChanged(true);
}

void HeadedWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        // Accepted, so Esc does not pass on to the parent.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HeadedWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Hides by the system, such as minimising, are not reported.
    if (!event->spontaneous())
        emit shownChanged(false);
}
