/*
 * Maps COM numbers to Linux serial devices and builds the port lists and choice texts the settings
 * show. A number resolves through a comN entry in the program's dev folder or, lacking one,
 * through a fixed table of four device families of 32 numbers each. EnumComPorts joins the linked
 * numbers with the devices QSerialPortInfo reports, listing each device under one number.
 * SystemPorts keeps the last device listing in one process-wide, mutex-guarded store and hands it
 * out again while it is younger than kReuseMs and SerialDeviceFoldersLook is unchanged;
 * ListComPortsInBackground can have it built on another thread, and the next EnumComPorts collects
 * it. Choice texts start with "COMn /" so ComPortFromText can read the number back.
 */
#include "port_enumeration.h"

#include "program_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QSet>

#include <algorithm>
#include <array>
#include <future>
#include <optional>

namespace {

// One row of the default table: COM numbers firstNumber to firstNumber+31 name devicePrefix
// followed by 0 to 31.
struct DefaultRange
{
    int firstNumber;
    const char *devicePrefix;
};

constexpr int kDevicesPerRange = 32;
const std::array<DefaultRange, 4> kDefaultRanges{{
    {1, "/dev/ttyS"},
    {33, "/dev/ttyUSB"},
    {65, "/dev/ttyACM"},
    {97, "/dev/rfcomm"},
}};

// Table lookup from number to path: 40 is 39 past the first row's start, outside 0..31, then 7
// past 33, giving /dev/ttyUSB7. A number below 1 or above 128 gives an empty path.
QString defaultDevicePath(int number)
{
    for (const DefaultRange &range : kDefaultRanges) {
        const int index = number - range.firstNumber;
        if (index >= 0 && index < kDevicesPerRange)
            return QLatin1String(range.devicePrefix) + QString::number(index);
    }
    return {};
}

// The inverse of defaultDevicePath: /dev/ttyUSB7 gives 33 + 7 = 40. A path with a non-numeric or
// out-of-range tail, or outside the table, gives -1. No prefix of the table is a prefix of
// another, so at most one row can match.
int defaultNumberOf(const QString &devicePath)
{
    for (const DefaultRange &range : kDefaultRanges) {
        const QString prefix = QLatin1String(range.devicePrefix);
        if (!devicePath.startsWith(prefix))
            continue;
        bool ok = false;
        const int index = devicePath.mid(prefix.size()).toInt(&ok);
        if (ok && index >= 0 && index < kDevicesPerRange)
            return range.firstNumber + index;
    }
    return -1;
}

QString portNameOf(int number)
{
    return QStringLiteral("COM") + QString::number(number);
}

// "ttyUSB0", "pts/3": the device as a user knows it.
QString shortDeviceName(const QString &canonicalPath)
{
    static const QString devPrefix = QStringLiteral("/dev/");
    return canonicalPath.startsWith(devPrefix) ? canonicalPath.mid(devPrefix.size()) : canonicalPath;
}

// The machine's serial devices by canonical path, as QSerialPortInfo finds
// them. Finding them walks thousands of files below /sys, tens of
// milliseconds: a listing is taken again while the device folders look as
// they did when it was made, for a few seconds (the start fills the USB
// monitor's list and the settings' port lists one after the other), and the
// start has it made on a thread of its own while its windows are built.
class SystemPorts
{
public:
    // How long, in ms, a listing may be handed out again while the device folders look the same.
    static constexpr qint64 kReuseMs = 5000;

    static SystemPorts current();
    static void listInBackground();

    const QMap<QString, QSerialPortInfo> &all() const { return m_byCanonicalPath; }

    // Looks the device up in the listing by canonical path; a device the listing lacks gets an
    // empty info, so its friendly name is just the short device name, e.g. "ttyUSB0", while one
    // with a description becomes "description (ttyUSB0)". devicePath is kept as given (link target
    // or default path), not the canonical one.
    ComPortEntry describe(int number, const QString &devicePath, const QString &canonicalPath) const
    {
        const QSerialPortInfo info = m_byCanonicalPath.value(canonicalPath);
        const QString device = shortDeviceName(canonicalPath);
        QString readable = info.description();
        if (readable.isEmpty())
            readable = info.manufacturer();

        ComPortEntry entry;
        entry.number = number;
        entry.portName = portNameOf(number);
        entry.friendlyName = readable.isEmpty() ? device : readable + QStringLiteral(" (") + device + QLatin1Char(')');
        entry.devicePath = devicePath;
        // The bus tells the kind better than a name does on Linux.
        if (device.startsWith(QLatin1String("rfcomm")))
            entry.kind = QLatin1String(kComPortKindBluetooth);
        else if (info.hasVendorIdentifier() || device.startsWith(QLatin1String("ttyUSB"))
                 || device.startsWith(QLatin1String("ttyACM")))
            entry.kind = QLatin1String(kComPortKindUsb);
        else
            entry.kind = ComPortKindOfName(entry.friendlyName);
        return entry;
    }

private:
    struct Listing;

    // Keys every port QSerialPortInfo reports by its resolved real path, so names reaching the
    // same node collapse into one entry and ports whose path no longer resolves are dropped.
    static SystemPorts listNow()
    {
        SystemPorts ports;
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
            const QString canonical = QFileInfo(info.systemLocation()).canonicalFilePath();
            if (!canonical.isEmpty())
                ports.m_byCanonicalPath.insert(canonical, info);
        }
        return ports;
    }
    static Listing &listing();

    QMap<QString, QSerialPortInfo> m_byCanonicalPath;
};

// The last listing, and the one under way on its own thread.
struct SystemPorts::Listing
{
    QMutex mutex;
    std::optional<SystemPorts> ports;
    QByteArray look; // of the device folders when it was made
    QElapsedTimer age;
    // The background listing, valid from listInBackground until current() takes it.
    std::future<SystemPorts> coming;
    // The folder look taken when that listing started; it becomes look when collected, so a device
    // change during the listing still forces a fresh one.
    QByteArray comingLook;
};

SystemPorts::Listing &SystemPorts::listing()
{
    static Listing last;
    return last;
}

// First collects any pending background listing, waiting for it if unfinished, then lists anew
// when there is no listing yet, it is older than kReuseMs, or the look taken now differs. Returns
// a copy of the stored listing.
SystemPorts SystemPorts::current()
{
    Listing &last = listing();
    QByteArray look = SerialDeviceFoldersLook();
    const QMutexLocker lock(&last.mutex);
    if (last.coming.valid()) {
        last.ports = last.coming.get();
        last.look = std::exchange(last.comingLook, {});
        last.age.start();
    }
    if (!last.ports || last.age.elapsed() > kReuseMs || look != last.look) {
        last.ports = listNow();
        last.look = std::move(look);
        last.age.start();
    }
    return *last.ports;
}

// At most one listing is under way: a call while one is pending, even a finished one not yet
// collected, does nothing.
void SystemPorts::listInBackground()
{
    Listing &last = listing();
    QByteArray look = SerialDeviceFoldersLook();
    const QMutexLocker lock(&last.mutex);
    if (last.coming.valid())
        return;
    last.comingLook = std::move(look);
    last.coming = std::async(std::launch::async, &SystemPorts::listNow);
}

// The numbers that have a comN link in the program folder.
QSet<int> linkedNumbers()
{
    // Only com plus a number from 1 to 999999 without a leading zero counts: com7 matches, com07,
    // com0 and COM7 don't.
    static const QRegularExpression linkName(QStringLiteral("^com([1-9]\\d{0,5})$"));
    QSet<int> numbers;
    const QDir folder(ComPortLinkFolder());
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QRegularExpressionMatch match = linkName.match(entry.fileName());
        if (!match.hasMatch())
            continue;
        numbers.insert(match.captured(1).toInt());
    }
    return numbers;
}

} // namespace

QString ComPortLinkFolder()
{
    return programFolder() + QStringLiteral("/dev");
}

QString ComPortLinkPath(int number)
{
    return number > 0 ? ComPortLinkFolder() + QStringLiteral("/com") + QString::number(number) : QString();
}

// A symlink gives its target, any other existing entry its own path, and no entry the default
// table's path.
QString ComPortDevicePath(int number)
{
    if (number < 1)
        return {};
    const QFileInfo link(ComPortLinkPath(number));
    if (link.isSymLink())
        return link.symLinkTarget();
    if (link.exists())
        return link.absoluteFilePath();
    return defaultDevicePath(number);
}

int ComPortNumberOfName(const QString &portName)
{
    if (!portName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return -1;
    bool ok = false;
    const int number = portName.mid(3).toInt(&ok);
    return ok ? number : -1;
}

// The names of each folder, one per line, each folder closed by a NUL so the two lists can't run
// together; a missing folder adds only its NUL.
QByteArray SerialDeviceFoldersLook()
{
    QByteArray look;
    for (const QString &folder : {QStringLiteral("/dev"), QStringLiteral("/dev/serial/by-id")}) {
        for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            look += QFile::encodeName(name) + '\n';
        look += '\0';
    }
    return look;
}

void ListComPortsInBackground()
{
    SystemPorts::listInBackground();
}

// Two passes into a map keyed by number: first every link whose target resolves, then each listed
// device at its default number. A linked device is described even when QSerialPortInfo didn't
// report it.
QList<ComPortEntry> EnumComPorts()
{
    const SystemPorts system = SystemPorts::current();
    QMap<int, ComPortEntry> byNumber;
    QSet<QString> linkedDevices;

    const QSet<int> links = linkedNumbers();
    for (int number : links) {
        const QString devicePath = ComPortDevicePath(number);
        const QString canonical = QFileInfo(devicePath).canonicalFilePath();
        if (canonical.isEmpty())
            continue; // the link's device isn't there
        linkedDevices.insert(canonical);
        byNumber.insert(number, system.describe(number, devicePath, canonical));
    }
    // A device with a link of its own is listed under the link's number only,
    // and a number with a link no longer reaches its default device.
    for (auto it = system.all().cbegin(); it != system.all().cend(); ++it) {
        const QString &canonical = it.key();
        const int number = defaultNumberOf(canonical);
        // Example: a link com40 to /dev/ttyACM0 lists that device as COM40; the listing's
        // /dev/ttyACM0 (default 65) is then skipped as linked, and /dev/ttyUSB7 (default 40)
        // because its number has a link. Number below 1: outside the table and unlinked, so no
        // entry.
        if (number < 1 || linkedDevices.contains(canonical) || links.contains(number))
            continue;
        byNumber.insert(number, system.describe(number, canonical, canonical));
    }
    // QMap hands its values out in ascending key order.
    return byNumber.values();
}

// A configured number given twice adds one entry, since the search also sees entries appended
// earlier; the stable sort then places the missing entries among the found ones by number.
QList<ComPortEntry> EnumComPorts(const QList<int> &configuredPorts)
{
    QList<ComPortEntry> ports = EnumComPorts();
    for (int number : configuredPorts) {
        const bool listed = std::any_of(ports.cbegin(), ports.cend(),
                                        [number](const ComPortEntry &e) { return e.number == number; });
        if (number < 1 || listed)
            continue;
        ComPortEntry missing;
        missing.number = number;
        missing.portName = portNameOf(number);
        missing.kind = QLatin1String(kComPortKindSerial);
        missing.friendlyName = QLatin1String(kMissingPortName);
        missing.devicePath = ComPortDevicePath(number);
        missing.present = false;
        ports.append(missing);
    }
    std::stable_sort(ports.begin(), ports.end(),
                     [](const ComPortEntry &a, const ComPortEntry &b) { return a.number < b.number; });
    return ports;
}

QString ComPortKindOfName(const QString &friendlyName)
{
    if (friendlyName.contains(QLatin1String("BLUETOOTH"), Qt::CaseInsensitive))
        return QLatin1String(kComPortKindBluetooth);
    if (friendlyName.contains(QLatin1String("USB"), Qt::CaseInsensitive))
        return QLatin1String(kComPortKindUsb);
    return QLatin1String(kComPortKindSerial);
}

// Drops a "(COMn)" of the entry's own port from the readable name before prefixing it. Example:
// COM40, kind USB, name "FT232R (ttyUSB7)" gives "COM40 / USB> FT232R (ttyUSB7)"; a serial COM1
// named "ttyS0" gives "COM1 / ttyS0".
QString ComPortChoiceText(const ComPortEntry &entry)
{
    QString name = entry.friendlyName;
    const QString ownNumber = QLatin1Char('(') + entry.portName + QLatin1Char(')');
    const qsizetype at = name.indexOf(ownNumber);
    if (at >= 0)
        name.remove(at, ownNumber.size());
    name = name.trimmed();
    if (entry.kind == QLatin1String(kComPortKindSerial))
        return entry.portName + QStringLiteral(" / ") + name;
    return entry.portName + QStringLiteral(" / ") + entry.kind + QStringLiteral("> ") + name;
}

QStringList ComPortChoiceTexts(const QList<int> &configuredPorts)
{
    QStringList texts;
    for (const ComPortEntry &entry : EnumComPorts(configuredPorts))
        texts.append(ComPortChoiceText(entry));
    return texts;
}

// Reads up to the first slash, the one the choice text puts after the port name, so a later slash
// in a device name such as "pts/3" doesn't matter: "COM40 / USB> x" gives 40.
int ComPortFromText(const QString &text)
{
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return -1;
    return ComPortNumberOfName(text.left(slash).trimmed());
}

int ComPortChoiceIndex(const QStringList &choiceTexts, int number)
{
    if (number == -1)
        return -1;
    int found = -1;
    for (int i = 0; i < choiceTexts.size(); ++i)
        if (ComPortFromText(choiceTexts.at(i)) == number)
            found = i;
    return found;
}
