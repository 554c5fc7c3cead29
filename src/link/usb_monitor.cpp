#include "usb_monitor.h"

#include "port_enumeration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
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
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(kSettleTime);
    connect(&m_settleTimer, &QTimer::timeout, this, &TMyUsbChange::onDeviceFolderChanged);
    if (watch == Watch::Auto && startFolderWatch())
        return;
    // Listing the ports walks thousands of files below /sys: it is done only
    // when a look at the device folders shows a change.
    m_lastLook = deviceFoldersLook();
    m_portListTimer.setInterval(portListInterval);
    connect(&m_portListTimer, &QTimer::timeout, this, &TMyUsbChange::lookAtDeviceFolders);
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

bool TMyUsbChange::startFolderWatch()
{
    m_folderWatcher = new QFileSystemWatcher(this);
    watchDeviceFolders();
    if (!m_folderWatcher->directories().contains(QStringLiteral("/dev"))) {
        delete m_folderWatcher;
        m_folderWatcher = nullptr;
        return false;
    }
    connect(m_folderWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settleTimer.start(); });
    return true;
}

// Folders that appear later (/dev/serial/by-id with the first USB adapter,
// the program's link folder) are added as they come.
void TMyUsbChange::watchDeviceFolders()
{
    const QStringList watched = m_folderWatcher->directories();
    QStringList missing;
    for (const QString &folder : deviceFolders()) {
        if (!watched.contains(folder))
            missing.append(folder);
    }
    if (!missing.isEmpty())
        m_folderWatcher->addPaths(missing);
}

void TMyUsbChange::onDeviceFolderChanged()
{
    // Watched first, compared then: a change after the comparison still reports.
    if (m_folderWatcher)
        watchDeviceFolders();
    comparePortList();
}

void TMyUsbChange::lookAtDeviceFolders()
{
    QByteArray look = deviceFoldersLook();
    if (look == m_lastLook)
        return;
    m_lastLook = std::move(look);
    comparePortList();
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

// Where serial devices and the links to them appear and go.
QStringList TMyUsbChange::deviceFolders()
{
    QStringList folders{QStringLiteral("/dev")};
    for (const QString &folder : {QStringLiteral("/dev/serial"), QStringLiteral("/dev/serial/by-id")}) {
        if (QFileInfo(folder).isDir())
            folders.append(folder);
    }
    const QString links = ComPortLinkFolder();
    const QFileInfo linkFolder(links);
    if (!linkFolder.isDir()) {
        folders.append(linkFolder.absolutePath()); // to see the link folder come
        return folders;
    }
    folders.append(linkFolder.absoluteFilePath());
    const QFileInfoList entries = QDir(links).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (!entry.isSymLink())
            continue;
        const QString targetFolder = QFileInfo(entry.symLinkTarget()).absolutePath();
        // Pseudo-terminals come and go all the time, and none is a device plugged in.
        if (targetFolder == QLatin1String("/dev/pts"))
            continue;
        if (!folders.contains(targetFolder) && QFileInfo(targetFolder).isDir())
            folders.append(targetFolder);
    }
    return folders;
}

// The names in the device folders and, for every COM link, its target and
// whether that is there: reads a few hundred names, no file below /sys.
QByteArray TMyUsbChange::deviceFoldersLook()
{
    QByteArray look = SerialDeviceFoldersLook();
    const QFileInfoList links =
        QDir(ComPortLinkFolder()).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &link : links)
        look += QFile::encodeName(link.fileName()) + '>' + QFile::encodeName(link.symLinkTarget())
                + (link.exists() ? "+\n" : "-\n");
    return look;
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
