#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>

class QFileSystemWatcher;
class QSocketNotifier;
struct udev;
struct udev_monitor;

// Tells when a serial device arrives or goes (a USB adapter plugged in or
// out), so the port lists can be refreshed. Lives on the main thread and costs
// nothing while nothing changes:
// - where udev runs, its monitor reports the tty devices;
// - elsewhere (containers, CI) the device folders are watched (/dev,
//   /dev/serial/by-id, the program's COM links and the folders their targets
//   lie in), and the port list is compared when one of them changes;
// - only where no folder can be watched, a cheap look at those folders is
//   taken at an interval, and the port list compared when it changed.
class TMyUsbChange : public QObject
{
    Q_OBJECT

public:
    enum class Watch { Auto, PortListOnly };
    static constexpr std::chrono::milliseconds kPortListInterval{2000};
    // Several device nodes come and go with one device: they are taken together.
    static constexpr std::chrono::milliseconds kSettleTime{100};

    explicit TMyUsbChange(QObject *parent = nullptr);
    // PortListOnly: the interval look alone, as where nothing can be watched.
    TMyUsbChange(Watch watch, std::chrono::milliseconds portListInterval, QObject *parent = nullptr);
    ~TMyUsbChange() override;

    bool watchesUdev() const { return m_monitor != nullptr; }
    bool watchesDeviceFolders() const { return m_folderWatcher != nullptr; }

signals:
    void OnUSBArrival();
    void OnUSBRemove();

private:
    bool startUdev();
    void stopUdev();
    void onUdevEvent();
    bool startFolderWatch();
    void watchDeviceFolders();
    void onDeviceFolderChanged();
    void lookAtDeviceFolders();
    void comparePortList();
    static QStringList deviceFolders();
    static QByteArray deviceFoldersLook();
    static QSet<QString> presentPorts();
    template<typename F> void guarded(F &&call);

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QFileSystemWatcher *m_folderWatcher = nullptr;
    QTimer m_settleTimer;
    QTimer m_portListTimer;
    QByteArray m_lastLook;
    QSet<QString> m_lastPorts;
};
