/*
 * Wraps a QSystemTrayIcon, turning its activation reasons into press, click and release signals,
 * and a right click pops up the menu. An event filter on the application window calls Minimize
 * when that window gets minimised. m_minimized keeps the two in step: Minimize sets it before
 * hiding or minimising the window, so the state change this causes does not call it again, and
 * Restore clears it.
 */
#include "my_tray_icon.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QStyle>
#include <QWidget>

TMyTrayIcon::TMyTrayIcon(QObject *parent)
    : QObject(parent)
    , m_tray(new QSystemTrayIcon(this))
{
    m_icon = QApplication::windowIcon();
    // With no application icon, the style's computer icon is used instead.
    if (m_icon.isNull())
        m_icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    m_tray->setIcon(m_icon);
    setHint(QGuiApplication::applicationDisplayName());
    connect(m_tray, &QSystemTrayIcon::activated, this, &TMyTrayIcon::handleActivation);
    // Without a notification area the icon stays hidden, and IconShown reports false.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_tray->show();
}

TMyTrayIcon::~TMyTrayIcon()
{
    RemoveIcon();
}

void TMyTrayIcon::setHint(const QString &hint)
{
    if (hint == m_hint)
        return;
    m_hint = hint;
    // Hint keeps the full text and only the tip is cut: a 200-character hint shows its first 127
    // characters.
    m_tray->setToolTip(hint.left(kMaxTipLength));
}

void TMyTrayIcon::setIcon(const QIcon &icon)
{
    m_icon = icon;
    m_tray->setIcon(icon);
}

void TMyTrayIcon::setApplicationWindow(QWidget *window)
{
    // The previous window stops being watched, so only the latest window minimises into the tray.
    if (m_applicationWindow)
        m_applicationWindow->removeEventFilter(this);
    m_applicationWindow = window;
    if (window)
        window->installEventFilter(this);
}

QString TMyTrayIcon::tipText() const
{
    return m_tray->toolTip();
}

bool TMyTrayIcon::IconShown() const
{
    return m_tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void TMyTrayIcon::PopupAtCursor()
{
    if (m_popupMenu)
        m_popupMenu->popup(QCursor::pos());
}

void TMyTrayIcon::Click()
{
    emit OnClick();
}

void TMyTrayIcon::DblClick()
{
    emit OnDblClick();
}

void TMyTrayIcon::RemoveIcon()
{
    m_tray->hide();
}

void TMyTrayIcon::Minimize()
{
    m_minimized = true;
    // Hidden only where the icon leads back to it.
    if (m_applicationWindow) {
        if (IconShown())
            m_applicationWindow->hide();
        else if (!m_applicationWindow->isMinimized())
            m_applicationWindow->showMinimized();
    }
    emit OnMinimize();
}

void TMyTrayIcon::Restore()
{
    m_minimized = false;
    if (m_applicationWindow) {
        m_applicationWindow->showNormal();
        m_applicationWindow->raise();
        m_applicationWindow->activateWindow();
    }
    emit OnRestore();
}

void TMyTrayIcon::DoMouseDown(Qt::MouseButton button)
{
    const QPoint at = QCursor::pos();
    emit OnMouseDown(button, QGuiApplication::queryKeyboardModifiers(), at.x(), at.y());
}

void TMyTrayIcon::DoMouseUp(Qt::MouseButton button)
{
    const QPoint at = QCursor::pos();
    emit OnMouseUp(button, QGuiApplication::queryKeyboardModifiers(), at.x(), at.y());
}

void TMyTrayIcon::handleActivation(QSystemTrayIcon::ActivationReason reason)
{
    // The notification area reports whole clicks: each is played as press
    // and release.
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        DoMouseDown(Qt::LeftButton);
        Click();
        DoMouseUp(Qt::LeftButton);
        break;
    case QSystemTrayIcon::Context:
        DoMouseDown(Qt::RightButton);
        PopupAtCursor();
        DoMouseUp(Qt::RightButton);
        break;
    case QSystemTrayIcon::MiddleClick:
        DoMouseDown(Qt::MiddleButton);
        DoMouseUp(Qt::MiddleButton);
        break;
    // A double click sends no press or release, only OnDblClick.
    case QSystemTrayIcon::DoubleClick:
        DblClick();
        break;
    case QSystemTrayIcon::Unknown:
        break;
    }
}

bool TMyTrayIcon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_applicationWindow && event->type() == QEvent::WindowStateChange && !m_minimized
        && m_applicationWindow->isMinimized())
        Minimize();
    // The event is passed on and never swallowed.
    return QObject::eventFilter(watched, event);
}
