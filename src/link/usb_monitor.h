#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>

class QSocketNotifier;
struct udev;
struct udev_monitor;

// Tells when a serial device arrives or goes (a USB adapter plugged in or
// out), so the port lists can be refreshed. Watches the tty devices through
// udev; where udev does not run (containers, CI) it compares the port list
// at an interval instead. Lives on the main thread.
class TMyUsbChange : public QObject
{
    Q_OBJECT

public:
    enum class Watch { Auto, PortListOnly };
    static constexpr std::chrono::milliseconds kPortListInterval{2000};

    explicit TMyUsbChange(QObject *parent = nullptr);
    TMyUsbChange(Watch watch, std::chrono::milliseconds portListInterval, QObject *parent = nullptr);
    ~TMyUsbChange() override;

    bool watchesUdev() const { return m_monitor != nullptr; }

signals:
    void OnUSBArrival();
    void OnUSBRemove();

private:
    bool startUdev();
    void stopUdev();
    void onUdevEvent();
    void comparePortList();
    static QSet<QString> presentPorts();
    template<typename F> void guarded(F &&call);

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_portListTimer;
    QSet<QString> m_lastPorts;
};
