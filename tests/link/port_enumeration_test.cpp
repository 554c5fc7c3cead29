/*
 * Checks how serial port numbers become device paths and choice-list texts: a fixed table for each
 * number, links in the program folder's "dev" folder that take precedence over it, the enumeration
 * of linked and configured ports, and the parsing of a chosen text back into its number.
 */
#include "port_enumeration.h"
#include "pty_pair.h"
#include "temp_program_folder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>


namespace {

QString shortName(const QString &slavePath)
{
    // Resolves the link first, so a pty gives its real name below "/dev/", such as "pts/3".
    return QFileInfo(slavePath).canonicalFilePath().mid(5); // without "/dev/"
}

// Keeps enumeration order and drops every port outside `numbers`, so the machine's own serial
// ports cannot change the counts the tests expect.
QList<ComPortEntry> entriesOf(const QList<ComPortEntry> &ports, const QSet<int> &numbers)
{
    QList<ComPortEntry> picked;
    for (const ComPortEntry &entry : ports)
        if (numbers.contains(entry.number))
            picked.append(entry);
    return picked;
}

} // namespace

TEST(PortEnumeration, DefaultTableMapsNumbersToDevices)
{
    TempProgramFolder folder;
    // Blocks of 32 numbers each: 40 falls in 33..64 and gives "/dev/ttyUSB7"; 0, negatives and
    // numbers above 128 have no device.
    const QList<QPair<int, QString>> cases{
        {1, "/dev/ttyS0"},     {32, "/dev/ttyS31"},   {33, "/dev/ttyUSB0"}, {64, "/dev/ttyUSB31"},
        {65, "/dev/ttyACM0"},  {96, "/dev/ttyACM31"}, {97, "/dev/rfcomm0"}, {128, "/dev/rfcomm31"},
        {129, ""},             {0, ""},               {-1, ""},
    };
    for (const auto &[number, device] : cases)
        EXPECT_EQ(ComPortDevicePath(number), device) << number;
}

TEST(PortEnumeration, ALinkInTheProgramFolderNamesTheDevice)
{
    TempProgramFolder folder;
    PtyPair pty;
    ASSERT_TRUE(pty.linkAsComPort(folder.path(), 1));
    // 140 has no table entry, so only the link can name its device.
    ASSERT_TRUE(pty.linkAsComPort(folder.path(), 140));

    EXPECT_EQ(ComPortDevicePath(1), pty.slavePath());
    EXPECT_EQ(ComPortDevicePath(140), pty.slavePath());
    EXPECT_EQ(ComPortDevicePath(2), QStringLiteral("/dev/ttyS1"));
    EXPECT_EQ(ComPortLinkFolder(), folder.filePath(QStringLiteral("dev")));
}

TEST(PortEnumeration, LinkedPortsAreListedInNumberOrder)
{
    TempProgramFolder folder;
    PtyPair com10, com2, com3;
    ASSERT_TRUE(com10.linkAsComPort(folder.path(), 10));
    ASSERT_TRUE(com2.linkAsComPort(folder.path(), 2));
    ASSERT_TRUE(com3.linkAsComPort(folder.path(), 3));
    // A stray entry that names no number is no port.
    ASSERT_TRUE(QFile::link(com2.slavePath(), folder.filePath(QStringLiteral("dev/com02"))));

    // Linked as 10, 2, 3 yet expected as 2, 3, 10: numeric order, where text order would put COM10
    // first.
    const QList<ComPortEntry> ports = entriesOf(EnumComPorts(), {2, 3, 10});

    ASSERT_EQ(ports.size(), 3);
    const QList<const PtyPair *> ptys{&com2, &com3, &com10};
    const QStringList names{"COM2", "COM3", "COM10"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ports[i].portName, names[i]);
        EXPECT_EQ(ports[i].kind, QStringLiteral("SER"));
        EXPECT_EQ(ports[i].friendlyName, shortName(ptys[i]->slavePath()));
        EXPECT_EQ(ports[i].devicePath, ptys[i]->slavePath());
        EXPECT_TRUE(ports[i].present);
        EXPECT_EQ(ComPortChoiceText(ports[i]), names[i] + QStringLiteral(" / ") + shortName(ptys[i]->slavePath()));
    }
}

TEST(PortEnumeration, AConfiguredPortThatIsAbsentIsListedAsMissing)
{
    TempProgramFolder folder;
    PtyPair present;
    ASSERT_TRUE(present.linkAsComPort(folder.path(), 140));
    // The device went away, its link stays.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("ttyGone0")), folder.filePath(QStringLiteral("dev/com141"))));

    // 0 and -1 are asked for and filtered in yet not expected, so invalid numbers are never
    // listed; 142 has no link and appears only because it is configured.
    const QList<ComPortEntry> ports = entriesOf(EnumComPorts({141, 140, 142, -1, 0}), {0, 140, 141, 142});

    ASSERT_EQ(ports.size(), 3);
    EXPECT_TRUE(ports[0].present);
    EXPECT_EQ(ports[0].number, 140);
    EXPECT_FALSE(ports[1].present);
    EXPECT_EQ(ComPortChoiceText(ports[1]), QStringLiteral("COM141 / (not present)"));
    EXPECT_FALSE(ports[2].present);
    EXPECT_EQ(ComPortChoiceText(ports[2]), QStringLiteral("COM142 / (not present)"));

    // Choosing the missing entry gives its number back, so saving keeps it.
    const QStringList texts = ComPortChoiceTexts({141});
    const int index = ComPortChoiceIndex(texts, 141);
    ASSERT_GE(index, 0);
    EXPECT_EQ(ComPortFromText(texts.at(index)), 141);
    // Without 141 configured its dangling link yields no choice text.
    EXPECT_EQ(ComPortChoiceIndex(ComPortChoiceTexts({}), 141), -1);
}

TEST(PortEnumeration, ChoiceTextsOfTheKinds)
{
    struct Case
    {
        ComPortEntry entry;
        QString text;
    };
    // A "(COMn)" naming the port's own number is dropped and a kind other than SER becomes a
    // prefix; in the last case only one "(COM5)" goes and its neighbouring spaces stay, while
    // "(ttyUSB0)" in the third is kept.
    const QList<Case> cases{
        {{12, "COM12", "USB", "USB Serial Port (COM12)", {}, true}, "COM12 / USB> USB Serial Port"},
        {{1, "COM1", "SER", "Communications Port (COM1)", {}, true}, "COM1 / Communications Port"},
        {{33, "COM33", "USB", "FT232R USB UART (ttyUSB0)", {}, true}, "COM33 / USB> FT232R USB UART (ttyUSB0)"},
        {{97, "COM97", "BT", "rfcomm0", {}, true}, "COM97 / BT> rfcomm0"},
        {{5, "COM5", "SER", "Port (COM5) (COM5)", {}, true}, "COM5 / Port  (COM5)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ComPortChoiceText(c.entry), c.text);
}

TEST(PortEnumeration, KindFromTheReadableName)
{
    // Matching ignores case, and "bluetooth" wins over "usb"; an empty name falls back to SER.
    const QList<QPair<QString, QString>> cases{
        {"USB Serial Port", "USB"},
        {"Standard Serial over Bluetooth link", "BT"},
        {"usb bluetooth adapter", "BT"},
        {"Communications Port", "SER"},
        {"", "SER"},
    };
    for (const auto &[name, kind] : cases)
        EXPECT_EQ(ComPortKindOfName(name), kind) << name.toStdString();
}

TEST(PortEnumeration, NumberFromAChoiceText)
{
    // "COM" may be lower case or follow a space, but a number with no " /" after it, as in "COM7",
    // is rejected.
    const QList<QPair<QString, int>> cases{
        {"COM7 / USB> x", 7},
        {"COM12 / USB> USB Serial Port", 12},
        {"com3 / Communications Port", 3},
        {" COM10 /", 10},
        {"COM141 / (not present)", 141},
        {"LPT1 / Printer", -1},
        {"COMx / y", -1},
        {"COM7", -1},
        {"", -1},
    };
    for (const auto &[text, number] : cases)
        EXPECT_EQ(ComPortFromText(text), number) << text.toStdString();
}

TEST(PortEnumeration, ChoiceIndexTakesTheLastMatch)
{
    const QStringList texts{"COM2 / a", "COM3 / b", "COM2 / c", "LPT1 / d"};
    // COM2 occurs at 0 and 2, and the later index wins.
    EXPECT_EQ(ComPortChoiceIndex(texts, 2), 2);
    EXPECT_EQ(ComPortChoiceIndex(texts, 3), 1);
    EXPECT_EQ(ComPortChoiceIndex(texts, 4), -1);
    // LPT1 parses to -1 too, yet -1 still matches nothing.
    EXPECT_EQ(ComPortChoiceIndex(texts, -1), -1);
}
