#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Serial ports by COM number. A number names a device through the link
// <program folder>/dev/comN when there is one, else through the default table:
// COM1-32 = /dev/ttyS0-31, COM33-64 = /dev/ttyUSB0-31, COM65-96 = /dev/ttyACM0-31,
// COM97-128 = /dev/rfcomm0-31.

// One port of the list.
struct ComPortEntry
{
    int number = -1;
    QString portName;     // "COM7"
    QString kind;         // "SER", "USB" or "BT"
    QString friendlyName; // the device's readable name
    QString devicePath;   // the path the number resolves to
    bool present = true;  // false: configured, but the device is not there
};

inline constexpr const char *kComPortKindSerial = "SER";
inline constexpr const char *kComPortKindUsb = "USB";
inline constexpr const char *kComPortKindBluetooth = "BT";
inline constexpr const char *kMissingPortName = "(not present)";

// The folder of the comN links.
QString ComPortLinkFolder();
// The link that names COM<number>'s device: $TOVMAIL_HOME/dev/com<number>;
// empty for a number below 1.
QString ComPortLinkPath(int number);
// The device path of COM number; empty when the number has none.
QString ComPortDevicePath(int number);
// "COM7" gives 7; anything else gives -1.
int ComPortNumberOfName(const QString &portName);

// The names in the folders where serial devices appear (/dev and
// /dev/serial/by-id): a few hundred names, no file below /sys. A device
// plugged in or out changes it.
QByteArray SerialDeviceFoldersLook();

// The machine's ports that a COM number reaches, in number order.
QList<ComPortEntry> EnumComPorts();
// Starts listing the machine's serial devices on a thread of its own (the
// start, while the windows are made); the next EnumComPorts takes that
// listing, waiting for it when it isn't done yet.
void ListComPortsInBackground();
// The ports plus an entry, marked not present, for every configured number
// (> 0) that isn't among them, so a choice made earlier survives a save.
QList<ComPortEntry> EnumComPorts(const QList<int> &configuredPorts);

// The kind from the readable name: "BT" when it holds "BLUETOOTH", "USB"
// when it holds "USB", else "SER" (case-insensitive).
QString ComPortKindOfName(const QString &friendlyName);
// "COM1 / name" or, for USB and Bluetooth ports, "COM12 / USB> name".
QString ComPortChoiceText(const ComPortEntry &entry);
// The choice texts of EnumComPorts(configuredPorts).
QStringList ComPortChoiceTexts(const QList<int> &configuredPorts);
// The port number of a choice text, -1 when the text is of another form.
int ComPortFromText(const QString &text);
// The index of the (last) choice text of port number; -1 when none or number is -1.
int ComPortChoiceIndex(const QStringList &choiceTexts, int number);
