#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

class QWidget;

// The program's icon in the notification area: reports clicks on it, pops
// up its menu on a right click, and takes the application window into the
// tray when it is minimised. Without a notification area the icon is not
// shown and a minimised window stays on the taskbar, so the program can
// always be reached.
class TMyTrayIcon : public QObject
{
    Q_OBJECT

public:
    // The tip holds at most this many characters.
    static constexpr int kMaxTipLength = 127;

    // Takes the application's icon and name as icon and tip and shows the icon.
    explicit TMyTrayIcon(QObject *parent = nullptr);
    ~TMyTrayIcon() override;

    QString Hint() const { return m_hint; }
    void setHint(const QString &hint);
    QIcon Icon() const { return m_icon; }
    void setIcon(const QIcon &icon);
    bool Minimized() const { return m_minimized; }
    QMenu *PopupMenu() const { return m_popupMenu; }
    void setPopupMenu(QMenu *menu) { m_popupMenu = menu; }

    // The window that stands for the application: minimising it minimises
    // the application.
    void setApplicationWindow(QWidget *window);

    // The tip the notification area shows (empty: none).
    QString tipText() const;
    // The icon sits in a notification area.
    bool IconShown() const;

    void PopupAtCursor();
    void Click();
    void DblClick();
    void RemoveIcon();
    // Into the tray: the application window leaves the taskbar.
    void Minimize();
    // Back from the tray: the application window shows again.
    void Restore();

    // A mouse action on the icon as the notification area reports it.
    void handleActivation(QSystemTrayIcon::ActivationReason reason);

signals:
    void OnClick();
    void OnDblClick();
    void OnMinimize();
    void OnRestore();
    // x, y: the cursor's screen position.
    void OnMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void OnMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void DoMouseDown(Qt::MouseButton button);
    void DoMouseUp(Qt::MouseButton button);

    QSystemTrayIcon *m_tray = nullptr;
    QIcon m_icon;
    QString m_hint;
    QPointer<QMenu> m_popupMenu;
    QPointer<QWidget> m_applicationWindow;
    bool m_minimized = false;
};
