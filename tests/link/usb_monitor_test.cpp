#include "pty_pair.h"
#include "temp_program_folder.h"
#include "usb_monitor.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

TEST(UsbMonitor, ThePortListComparisonSeesArrivalAndRemoval)
{
    TempProgramFolder folder;
    TMyUsbChange monitor(TMyUsbChange::Watch::PortListOnly, 20ms);
    QSignalSpy arrival(&monitor, &TMyUsbChange::OnUSBArrival);
    QSignalSpy removal(&monitor, &TMyUsbChange::OnUSBRemove);

    // COM140 reaches the pty through a device node of the test's own, which
    // the test takes away (a freed pty number may be reused by another test).
    PtyPair pty;
    const QString device = folder.filePath(QStringLiteral("ttyTest0"));
    ASSERT_TRUE(QFile::link(pty.slavePath(), device));
    ASSERT_TRUE(QDir().mkpath(folder.filePath(QStringLiteral("dev"))));
    ASSERT_TRUE(QFile::link(device, folder.filePath(QStringLiteral("dev/com140"))));
    ASSERT_TRUE(arrival.wait(5000));
    QTest::qWait(100);
    EXPECT_EQ(arrival.count(), 1);
    EXPECT_EQ(removal.count(), 0);

    ASSERT_TRUE(QFile::remove(device));
    ASSERT_TRUE(removal.wait(5000));
    QTest::qWait(100);
    EXPECT_EQ(removal.count(), 1);
    EXPECT_EQ(arrival.count(), 1);
}

TEST(UsbMonitor, AHandlerThatRaisesDoesNotStopTheMonitor)
{
    TempProgramFolder folder;
    TMyUsbChange monitor(TMyUsbChange::Watch::PortListOnly, 20ms);
    QSignalSpy arrival(&monitor, &TMyUsbChange::OnUSBArrival);
    QObject::connect(&monitor, &TMyUsbChange::OnUSBArrival, [] { throw std::runtime_error("handler failed"); });

    PtyPair first, second;
    ASSERT_TRUE(first.linkAsComPort(folder.path(), 140));
    ASSERT_TRUE(arrival.wait(5000));
    ASSERT_TRUE(second.linkAsComPort(folder.path(), 141));
    ASSERT_TRUE(arrival.wait(5000));
}

// Where udev runs, arrival comes from its monitor; elsewhere (containers, CI)
// the device folders are watched, the program's link folder among them, which
// here appears only with the first link.
TEST(UsbMonitor, WithoutUdevTheDeviceFoldersAreWatched)
{
    TempProgramFolder folder;
    TMyUsbChange monitor;
    if (monitor.watchesUdev())
        GTEST_SKIP() << "udev runs here; a pty link brings no udev event";
    EXPECT_TRUE(monitor.watchesDeviceFolders());
    QSignalSpy arrival(&monitor, &TMyUsbChange::OnUSBArrival);
    QSignalSpy removal(&monitor, &TMyUsbChange::OnUSBRemove);

    PtyPair device;
    ASSERT_TRUE(device.linkAsComPort(folder.path(), 140));
    ASSERT_TRUE(arrival.wait(5000));

    // A link whose target goes: the target's folder is watched too.
    PtyPair second;
    const QString node = folder.filePath(QStringLiteral("ttyTest1"));
    ASSERT_TRUE(QFile::link(second.slavePath(), node));
    ASSERT_TRUE(QFile::link(node, folder.filePath(QStringLiteral("dev/com141"))));
    ASSERT_TRUE(arrival.wait(5000));
    ASSERT_TRUE(QFile::remove(node));
    ASSERT_TRUE(removal.wait(5000));
    EXPECT_EQ(arrival.count(), 2);
}
