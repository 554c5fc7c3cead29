#include "usb_monitor.h"

#include "port_enumeration.h"

#include <QSocketNotifier>
#include <QtDebug>

#include <libudev.h>

#include <cstring>
#include <exception>

TMyUsbChange::TMyUsbChange(QObject *parent)
    : TMyUsbChange(Watch::Auto, kPortListInterval, parent)
{
}

TMyUsbChange::TMyUsbChange(Watch watch, std::chrono::milliseconds portListInterval, QObject *parent)
    : QObject(parent)
{
    if (watch == Watch::Auto && startUdev())
        return;
    m_lastPorts = presentPorts();
    m_portListTimer.setInterval(portListInterval);
    connect(&m_portListTimer, &QTimer::timeout, this, &TMyUsbChange::comparePortList);
    m_portListTimer.start();
}

TMyUsbChange::~TMyUsbChange()
{
    stopUdev();
}

bool TMyUsbChange::startUdev()
{
    m_udev = udev_new();
    if (!m_udev)
        return false;
    // Without a running udev daemon the monitor would stay silent.
    udev_queue *queue = udev_queue_new(m_udev);
    const bool active = queue && udev_queue_get_udev_is_active(queue);
    udev_queue_unref(queue);
    if (active)
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr) < 0
        || udev_monitor_enable_receiving(m_monitor) < 0) {
        stopUdev();
        return false;
    }
    m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TMyUsbChange::onUdevEvent);
    return true;
}

void TMyUsbChange::stopUdev()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
    if (m_udev)
        udev_unref(m_udev);
    m_udev = nullptr;
}

void TMyUsbChange::onUdevEvent()
{
    // The monitor socket does not block: take every waiting event.
    while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
        const char *action = udev_device_get_action(device);
        const bool arrived = action && std::strcmp(action, "add") == 0;
        const bool removed = action && std::strcmp(action, "remove") == 0;
        udev_device_unref(device);
        if (arrived)
            guarded([this] { emit OnUSBArrival(); });
        else if (removed)
            guarded([this] { emit OnUSBRemove(); });
    }
}

void TMyUsbChange::comparePortList()
{
    const QSet<QString> now = presentPorts();
    const bool arrived = !(now - m_lastPorts).isEmpty();
    const bool removed = !(m_lastPorts - now).isEmpty();
    m_lastPorts = now;
    if (arrived)
        guarded([this] { emit OnUSBArrival(); });
    if (removed)
        guarded([this] { emit OnUSBRemove(); });
}

QSet<QString> TMyUsbChange::presentPorts()
{
    QSet<QString> ports;
    for (const ComPortEntry &entry : EnumComPorts())
        ports.insert(entry.portName + QLatin1Char('=') + entry.devicePath);
    return ports;
}

template<typename F>
void TMyUsbChange::guarded(F &&call)
{
    try {
        call();
    } catch (const std::exception &e) {
        qWarning().noquote() << "USB arrival handler raised:" << e.what();
    } catch (...) {
        qWarning().noquote() << "USB arrival handler raised an unknown exception";
    }
}
