#pragma once

#include <QMainWindow>
#include <QTimer>

class QSystemTrayIcon;
class Station;
class TMyUsbChange;

// The main window. It owns no running state of its own: it shows the
// station's and hands the user's actions to it.
class TfrmMain : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int kStartupDelayMs = 5000;

    explicit TfrmMain(Station &station, QWidget *parent = nullptr);
    ~TfrmMain() override;

    Station &station() { return m_station; }

    // Shows the window, or only the tray icon when the program starts in the
    // tray and a tray exists; then arms the start-up timer.
    void showAtStart(bool startInTray);
    QTimer &startupTimer() { return m_timStartup; }
    QSystemTrayIcon *trayIcon() const { return m_ticoMain; }
    // Tells when serial devices come (the settings' port lists are refreshed then).
    TMyUsbChange &MyUsbChange() { return *m_myUsbChange; }

    // SETUP: the settings dialog opens (setupRequested).
    void mbtnSetupClick();

signals:
    // The start-up timer fired (once, 5000 ms after start).
    void startupTimerFired();
    void setupRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void timStartupTimer();
    void showErrorBox(const QString &text);

    Station &m_station;
    QTimer m_timStartup;
    QSystemTrayIcon *m_ticoMain = nullptr;
    TMyUsbChange *m_myUsbChange = nullptr;
};
