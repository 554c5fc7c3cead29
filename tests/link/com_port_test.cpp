/*
 * Drives TComPort against a pseudo-terminal that SetUp links as COM5 inside a temporary program
 * folder. Each test opens the port by its COM name, acts on it, and checks what arrives at the pty
 * master, the master's termios, the signals the port emits, or the text of the EComError it
 * throws. Received pieces go through the callback into the fixture's list, and the waits process
 * events so that the port can deliver them. Further tests cover the error texts for missing links,
 * locked or closed devices, terminator-text parsing, the defaults, and the name conversions.
 */
#include "com_port.h"
#include "device_lock_file.h"
#include "link_edits.h"
#include "modem_link.h"
#include "program_log.h"
#include "pty_pair.h"
#include "temp_program_folder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Bounds every wait for data, signals or the holder process.
constexpr int kWaitMs = 5000;

QString systemText(int errorNumber)
{
    // Expected messages use the system's own text for an errno, so they match in any locale.
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

class ComPortTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test, so no test body runs without the pty linked as COM5.
        ASSERT_TRUE(pty.isValid());
        ASSERT_TRUE(pty.linkAsComPort(folder.path(), 5));
        port.setPort(QStringLiteral("COM5"));
        // Each delivered piece is appended in order. onMainThread only ever goes from true to
        // false, so one piece delivered off the main thread is enough to fail the check.
        port.setReceiveCallBack([this](const QByteArray &data) {
            received.append(data);
            onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        });
    }

    bool waitForPieces(qsizetype count)
    {
        // qWaitFor processes events while it polls, and that is when the port's deliveries reach
        // the callback.
        return QTest::qWaitFor([&] { return received.size() >= count; }, kWaitMs);
    }

    termios lineSettings() const
    {
        termios tio{};
        // Reads the settings from the master side, where the line settings made on the slave by
        // the port show up.
        tcgetattr(pty.masterFd(), &tio);
        return tio;
    }

    TempProgramFolder folder;
    PtyPair pty;
    TComPort port;
    QList<QByteArray> received;
    bool onMainThread = true;
};

} // namespace

// A pseudo-terminal keeps 8 data bits and no parity whatever it is told, so
// the test sees the speed, the parity kind, the stop bits and the handshake.
struct LineCase
{
    const char *name;
    quint32 baud;
    quint8 dataBits;
    TParity parity;
    TStopBit stopBits;
    THandshakeMode handshake;
    // Compared with cfgetospeed, so a baud rate must map to exactly this constant.
    speed_t speed;
    tcflag_t parityKind; // PARODD | CMSPAR as set
    bool twoStopBits;
    tcflag_t softFlags;  // IXON | IXOFF as set
    // Whether CRTSCTS is set.
    bool hardFlow;
};

class ComPortLineTest : public ComPortTest, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(ComPortLineTest, OpensByComNumberWithTheLineSettings)
{
    const LineCase c = GetParam();
    port.setBaud(c.baud);
    port.setDataBits(c.dataBits);
    port.setParity(c.parity);
    port.setStopBits(c.stopBits);
    port.setHandshakeMode(c.handshake);
    QSignalSpy opened(&port, &TComPort::OnPortOpen);

    port.Open();

    ASSERT_TRUE(port.PortOpen());
    EXPECT_EQ(opened.count(), 1);
    const termios tio = lineSettings();
    // Data bits are not compared: the pty keeps 8 whatever the port asks for.
    EXPECT_EQ(cfgetospeed(&tio), c.speed);
    EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR), c.parityKind);
    EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStopBits);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), c.softFlags);
    // Holds for every case, including the ones with even, odd, mark or space parity.
    EXPECT_EQ(tio.c_iflag & INPCK, 0u) << "parity checking stays off";
    EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.hardFlow);
}

// 1.5 stop bits become two: a UART sends 1.5 for two at five data bits.
INSTANTIATE_TEST_SUITE_P(Settings, ComPortLineTest,
    ::testing::Values(
        LineCase{"At38400WithoutParityOrHandshake", 38400, 8, ptNONE, sbONE, hmOFF, B38400, 0, false, 0, false},
        LineCase{"At19200WithEvenParityAndTwoStopBits", 19200, 7, ptEVEN, sbTWO, hmOFF, B19200, 0, true, 0, false},
        LineCase{"At9600WithOddParityAndSoftwareHandshake", 9600, 8, ptODD, sbONE, hmSOFT, B9600, PARODD, false,
                 IXON | IXOFF, false},
        LineCase{"At4800WithOneAndAHalfStopBitsAndHardwareHandshake", 4800, 5, ptNONE, sbONE5, hmHARD, B4800, 0, true,
                 0, true},
        LineCase{"At115200WithMarkParity", 115200, 8, ptMARK, sbONE, hmOFF, B115200, PARODD | CMSPAR, false, 0, false},
        LineCase{"At57600WithSpaceParity", 57600, 6, ptSPACE, sbONE, hmOFF, B57600, CMSPAR, false, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Writes 64 KiB through Send, SendByteBuf and QIODevice::write in turn, and the test then reads
// all of it back in order.
TEST_F(ComPortTest, A64KiBWriteArrivesWholeAndInOrder)
{
    port.Open();
    QByteArray pattern(64 * 1024, '\0');
    for (int i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    QSignalSpy tx(&port, &TComPort::OnTx);

    // Far more than the pty holds: a blocking write would never return here.
    port.Send(pattern.left(1000));
    EXPECT_EQ(port.SendByteBuf(pattern.constData() + 1000, 40000), 40000);
    port.write(pattern.mid(41000));

    // Each of the three write paths emits OnTx once.
    EXPECT_EQ(tx.count(), 3);
    // The generous timeout allows the master to drain the whole buffer.
    const QByteArray got = pty.readMaster(pattern.size(), 20000);
    ASSERT_EQ(got.size(), pattern.size());
    EXPECT_TRUE(got == pattern);
}

TEST_F(ComPortTest, RawReceiveDeliversChunksOnTheMainThread)
{
    port.setReceiveMode(rmRAW);
    port.Open();

    // The length is given because the data holds a NUL byte, which would end a plain C string.
    ASSERT_TRUE(pty.writeMaster(QByteArray("hello\x00\xFF world", 13)));
    // Raw mode may split the bytes into chunks, so the test waits on the joined length.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.join().size() >= 13; }, kWaitMs));

    EXPECT_EQ(received.join(), QByteArray("hello\x00\xFF world", 13));
    EXPECT_TRUE(onMainThread);
    for (const QByteArray &chunk : received)
        EXPECT_FALSE(chunk.isEmpty());
}

TEST_F(ComPortTest, TerminatedReceiveDeliversEveryCompletePieceOfAChunk)
{
    port.setReceiveMode(rmTERM);
    port.Open();

    // The trailing "E" has no terminator yet and is held back rather than delivered.
    ASSERT_TRUE(pty.writeMaster("AB\r\nCD\r\nE"));
    ASSERT_TRUE(waitForPieces(2));
    EXPECT_EQ(received, (QList<QByteArray>{"AB\r\n", "CD\r\n"}));

    ASSERT_TRUE(pty.writeMaster("F\r\n"));
    ASSERT_TRUE(waitForPieces(3));
    // The held "E" is joined with the next chunk up to its terminator.
    EXPECT_EQ(received.last(), QByteArray("EF\r\n"));
    EXPECT_TRUE(onMainThread);
}

TEST_F(ComPortTest, ATerminatorOfOtherBytesCutsThePieces)
{
    port.setReceiveMode(rmTERM);
    // The terminator becomes the two bytes 0 and 255; the data lengths are given because it
    // includes NUL.
    port.setTerminatorText(QStringLiteral("#0#255"));
    port.Open();

    ASSERT_TRUE(pty.writeMaster(QByteArray("x\0\xFFy\0\xFF", 6)));
    ASSERT_TRUE(waitForPieces(2));
    EXPECT_EQ(received, (QList<QByteArray>{QByteArray("x\0\xFF", 3), QByteArray("y\0\xFF", 3)}));
}

TEST_F(ComPortTest, AnExceptionFromTheCallbackIsCaughtAndDeliveryGoesOn)
{
    port.setReceiveMode(rmTERM);
    // Replaces the fixture's callback so that a piece starting with BAD throws.
    port.setReceiveCallBack([this](const QByteArray &data) {
        received.append(data);
        if (data.startsWith("BAD"))
            throw std::runtime_error("malformed peer input");
    });
    QSignalSpy failed(&port, &TComPort::callbackFailed);
    port.Open();

    ASSERT_TRUE(pty.writeMaster("BAD\r\nGOOD\r\n"));
    // GOOD came in the same chunk as BAD and must still be delivered after the throw.
    ASSERT_TRUE(waitForPieces(2));
    ASSERT_TRUE(pty.writeMaster("MORE\r\n"));
    ASSERT_TRUE(waitForPieces(3));

    EXPECT_EQ(received, (QList<QByteArray>{"BAD\r\n", "GOOD\r\n", "MORE\r\n"}));
    // The exception comes out as one callbackFailed signal carrying its what() text, and the port
    // stays open.
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), QStringLiteral("malformed peer input"));
    EXPECT_TRUE(port.PortOpen());
}

TEST_F(ComPortTest, CloseAndReopen)
{
    port.setReceiveMode(rmRAW);
    QSignalSpy opened(&port, &TComPort::OnPortOpen);
    QSignalSpy closed(&port, &TComPort::OnPortClose);

    port.Open();
    // OnPortOpen and OnPortClose fire only on a real change of state, so each count stays at 1
    // after the repeated calls.
    port.Open(); // already open: nothing happens
    port.Close();
    port.Close(); // already closed: nothing happens
    EXPECT_FALSE(port.PortOpen());
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(closed.count(), 1);

    port.Open();
    ASSERT_TRUE(port.PortOpen());
    EXPECT_EQ(opened.count(), 2);
    // A pty has no modem lines: raising them is refused quietly.
    port.SetDTR(false);
    port.SetRTS(true);
    port.Send("ping");
    EXPECT_EQ(pty.readMaster(4), QByteArray("ping"));
    EXPECT_TRUE(port.PortOpen());
    ASSERT_TRUE(pty.writeMaster("pong"));
    // The reopened port receives again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.join() == "pong"; }, kWaitMs));
}

TEST_F(ComPortTest, CloseRightAfterOpenFiresOnPortClose)
{
    QSignalSpy closed(&port, &TComPort::OnPortClose);
    port.Open();
    port.Close();
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(port.PortOpen());
}

TEST_F(ComPortTest, SendOnAClosedPortWritesNothingButFiresOnTx)
{
    QSignalSpy tx(&port, &TComPort::OnTx);
    port.Send("lost");
    EXPECT_EQ(port.SendByteBuf("lost", 4), 0);
    port.SetDTR(true);
    port.SetRTS(false);
    // Send and SendByteBuf each emit OnTx even though nothing is written, and SendByteBuf returns
    // 0. The two modem-line calls add no OnTx.
    EXPECT_EQ(tx.count(), 2);
    // A short read confirms that nothing reached the master.
    EXPECT_TRUE(pty.readMaster(1, 200).isEmpty());
}

TEST_F(ComPortTest, ThePortIsOpenedExclusively)
{
    // COM6 is linked to the same pty, so two ports reach one device under different names.
    ASSERT_TRUE(pty.linkAsComPort(folder.path(), 6));
    TComPort other;
    other.setPort(QStringLiteral("COM6"));
    port.Open();

    try {
        other.Open();
        FAIL() << "the second open succeeded";
    } catch (const EComError &e) {
        // Error messages put "TCOMPORT : cannot open <port>" first and each further line after a
        // '\r'.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("TCOMPORT : cannot open COM6\r")));
        EXPECT_TRUE(e.message().contains(systemText(EBUSY))) << e.message().toStdString();
    }
    EXPECT_FALSE(other.PortOpen());
    port.Send("still mine");
    // The failed second open leaves the first port working.
    EXPECT_EQ(pty.readMaster(10), QByteArray("still mine"));
}

// Another program holds the port: in use while it lives, free once it is
// killed, though the far end (a simulator, a network serial bridge) keeps
// the terminal open all along.
TEST_F(ComPortTest, APortIsInUseWhileItsHolderLivesAndFreeOnceItIsKilled)
{
    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // COM_PORT_HOLDER names the holder program, which prints "open" once it holds the port. Its
    // stderr is forwarded so that an open failure shows in the test output.
    holder.start(QStringLiteral(COM_PORT_HOLDER), {QStringLiteral("COM5")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; },
                                kWaitMs));
    // A holder that ended instead of printing fails here, not later at the second open.
    ASSERT_EQ(holder.readLine(), "open\n");

    try {
        port.Open();
        FAIL() << "opened while another program holds the port";
    } catch (const EComError &e) {
        // The full message: the header line, then EBUSY's text with the slave device path in
        // parentheses.
        EXPECT_EQ(e.message(), QStringLiteral("TCOMPORT : cannot open COM5\r") + systemText(EBUSY)
                                   + QStringLiteral(" (") + pty.slavePath() + QLatin1Char(')'));
    }

    // kill gives the holder no chance to clean up, so the port opening afterwards shows that the
    // hold ends with the process.
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(kWaitMs));
    port.Open();
    ASSERT_TRUE(port.PortOpen());
    port.Send("mine now");
    EXPECT_EQ(pty.readMaster(8), QByteArray("mine now"));
}

// A program of root killed while it held the device left its lock file; the
// next user's program can't clear it, and is told whose file it is and how
// it goes, not that the device is in use. Only root can make another user's
// file and start a program as a third.
TEST_F(ComPortTest, AnotherUsersLockFileOfAnEndedProgramIsNamedWithItsRemedy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to leave a lock file of another user";
    constexpr uid_t kNobody = 65534;
    // The child exits at once and is reaped, so its pid names a process that has ended and can go
    // in the lock file.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const QString lockPath = DeviceLockFile::pathFor(pty.slavePath());
    ASSERT_FALSE(QFile::exists(lockPath)) << "a lock file stands before the test";
    QFile lock(lockPath);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // The lock file holds the pid followed by two further lines.
    lock.write(QByteArray::number(ended) + "\nstation\nhost\n");
    lock.close();
    // Removes the lock file even when an ASSERT below ends the test early.
    const auto removeLock = qScopeGuard([&] { QFile::remove(lockPath); });
    // The device belongs to nobody so that the holder running as nobody reaches the lock check
    // rather than failing on the device's rights.
    ASSERT_EQ(::chown(QFile::encodeName(pty.slavePath()).constData(), kNobody, kNobody), 0);
    ::chmod(QFile::encodeName(QFileInfo(folder.path()).absolutePath()).constData(), 0755);

    QProcess holder;
    // setpriv runs the holder as nobody with no groups, which cannot remove a file that root made.
    holder.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                             QStringLiteral("--clear-groups"), QStringLiteral(COM_PORT_HOLDER),
                                             QStringLiteral("COM5")});
    ASSERT_TRUE(holder.waitForFinished(kWaitMs));
    // Exit code 1 is the holder's EComError path; it prints the message to stderr.
    EXPECT_EQ(holder.exitCode(), 1);
    // The message's lines are separated by '\r', so splitting gives the header, the stale lock
    // line and the remedy.
    const QStringList lines = QString::fromLocal8Bit(holder.readAllStandardError()).split(QLatin1Char('\r'));
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("Stale lock of root (process %1): %2").arg(QString::number(ended), lockPath));
    EXPECT_EQ(lines[2].trimmed(), QStringLiteral("As root: rm ") + lockPath);
}

TEST_F(ComPortTest, AMissingPortGivesTheErrorTextAndStaysClosed)
{
    const QString absent = folder.filePath(QStringLiteral("no-such-device"));
    // dev/com7 in the program folder is a link that leads to no file.
    ASSERT_TRUE(QFile::link(absent, folder.filePath(QStringLiteral("dev/com7"))));

    struct Case
    {
        QString port;
        QString secondLine;
    };
    // Four ways to have no device: a dangling link, a COM number with no link, a name that is not
    // COM n, and COM-1 for no choice at all. Each expects its own second part after the header.
    const QList<Case> cases{
        {QStringLiteral("COM7"),
         QStringLiteral("The link ") + folder.filePath(QStringLiteral("dev/com7"))
             + QStringLiteral(" leads to no device.\rPoint it to the modem or the simulator's pty.\r")
             + systemText(ENOENT) + QStringLiteral(" (") + absent + QLatin1Char(')')},
        {QStringLiteral("COM200"), systemText(ENODEV) + QStringLiteral(" (no device for COM200; link ")
                                       + folder.filePath(QStringLiteral("dev/com200")) + QStringLiteral(" to one)")},
        {QStringLiteral("LPT1"), systemText(ENODEV) + QStringLiteral(" (no device for LPT1)")},
        // None chosen yet: where a COM number's device is linked.
        {QStringLiteral("COM-1"), QStringLiteral("No COM port chosen (COM-1): choose one in SETUP.\rCOM n is the link ")
                                      + folder.filePath(QStringLiteral("dev/comN"))
                                      + QStringLiteral(".\rLink it to the modem or the simulator's pty.\r")
                                      + systemText(ENODEV) + QStringLiteral(" (no device for COM-1)")},
    };
    for (const Case &c : cases) {
        TComPort missing;
        missing.setPort(c.port);
        QSignalSpy opened(&missing, &TComPort::OnPortOpen);
        try {
            missing.Open();
            ADD_FAILURE() << c.port.toStdString() << " opened";
        } catch (const EComError &e) {
            // Every failure throws EComError with the header, then '\r', then the case's own
            // lines.
            EXPECT_EQ(e.message(), QStringLiteral("TCOMPORT : cannot open ") + c.port + QLatin1Char('\r') + c.secondLine);
        }
        EXPECT_FALSE(missing.PortOpen());
        // A failed open emits no OnPortOpen.
        EXPECT_EQ(opened.count(), 0);
        missing.Close(); // harmless
    }
}

TEST_F(ComPortTest, TheFarEndClosingMidRunIsReported)
{
    port.setReceiveMode(rmRAW);
    QSignalSpy lost(&port, &TComPort::deviceLost);
    QSignalSpy closed(&port, &TComPort::OnPortClose);
    port.Open();
    port.Send("before");
    EXPECT_EQ(pty.readMaster(6), QByteArray("before"));

    // Closing the master hangs up the slave, as a removed device would.
    pty.closeMaster();

    // The hang-up is noticed while events run, which is why the test waits on the signal.
    ASSERT_TRUE(lost.wait(kWaitMs));
    EXPECT_EQ(lost.count(), 1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(port.PortOpen());
    EXPECT_EQ(lost.at(0).at(0).toString(),
              QStringLiteral("Device removed or hung up (") + pty.slavePath() + QLatin1Char(')'));
    // Neither the dropped Send nor the second Close emits anything more, and the counts below stay
    // at 1 after 50 ms of event processing.
    port.Send("after"); // quietly dropped
    port.Close();
    QTest::qWait(50);
    EXPECT_EQ(lost.count(), 1);
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(ComPortTest, TheModemLinkWritesThroughThePort)
{
    ProgramLog log{folder.path()};
    ModemLink link{log};
    // The link writes through this TComPort instead of opening its own device.
    inside(link).setSerialTransport(&port);
    editDevice(link, [&](TDeviceData &d) { d.ComLan = clCom; });

    // Sent while the port is closed and lost. Had it been written, the eight bytes read below
    // would be "lost whi".
    inside(link).SendComLan("lost while closed");
    port.Open();
    inside(link).SendComLan("ESC VER\r");

    EXPECT_EQ(pty.readMaster(8), QByteArray("ESC VER\r"));
}

struct TerminatorCase
{
    const char *name;
    const char *text;
    QByteArray terminator;
    // A nullptr error means that no EComError is expected.
    const char *error;    // nullptr: accepted
    // The text that TerminatorText gives back after the call.
    const char *readBack; // the text form of the terminator set
};

class TerminatorTextTest : public ::testing::TestWithParam<TerminatorCase>
{
};

TEST_P(TerminatorTextTest, SetsTheBytesOrRaises)
{
    const TerminatorCase c = GetParam();
    TComPort port;
    QString error;
    try {
        port.setTerminatorText(QString::fromLatin1(c.text));
    } catch (const EComError &e) {
        error = e.message();
    }
    // A missing error is compared as an empty string, and error stays empty when nothing was
    // thrown.
    EXPECT_EQ(error, QString::fromLatin1(c.error ? c.error : ""));
    // A refused text leaves the terminator as it was, the default CR LF; an empty text clears it
    // and still raises.
    EXPECT_EQ(port.Terminator(), c.terminator);
    EXPECT_EQ(port.TerminatorText(), QString::fromLatin1(c.readBack));
}

INSTANTIATE_TEST_SUITE_P(Texts, TerminatorTextTest,
    ::testing::Values(
        TerminatorCase{"CarriageReturnAndLineFeedAreSet", "#13#10", "\r\n", nullptr, "#13#10"},
        TerminatorCase{"OneByteIsSet", "#3", "\x03", nullptr, "#3"},
        TerminatorCase{"TheLowestAndTheHighestByteAreSet", "#0#255", QByteArray("\0\xFF", 2), nullptr, "#0#255"},
        TerminatorCase{"ATrailingHashIsIgnored", "#10#", "\n", nullptr, "#10"},
        TerminatorCase{"ALoneHashLeavesItEmptyAndRaises", "#", "", TComPort::kEmptyTerminatorText, ""},
        TerminatorCase{"NoTextLeavesItEmptyAndRaises", "", "", TComPort::kEmptyTerminatorText, ""},
        TerminatorCase{"ALetterIsRefused", "#13#x", "\r\n", TComPort::kIllegalTerminatorText, "#13#10"},
        TerminatorCase{"ADoubleHashIsRefused", "#13##10", "\r\n", TComPort::kIllegalTerminatorText, "#13#10"},
        TerminatorCase{"ANumberAbove255IsRefused", "#256", "\r\n", TComPort::kIllegalTerminatorText, "#13#10"},
        TerminatorCase{"ANegativeNumberIsRefused", "#-1", "\r\n", TComPort::kIllegalTerminatorText, "#13#10"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ComPortTexts, DefaultsOfTheComponent)
{
    TComPort port;
    // A new port is closed and is set to COM1, 9600 baud, 8N1, terminated receive on CR LF, and no
    // handshake.
    EXPECT_EQ(port.Port(), QStringLiteral("COM1"));
    EXPECT_FALSE(port.PortOpen());
    EXPECT_EQ(port.Baud(), 9600u);
    EXPECT_EQ(port.DataBits(), 8);
    EXPECT_EQ(port.Parity(), ptNONE);
    EXPECT_EQ(port.StopBits(), sbONE);
    EXPECT_EQ(port.ReceiveMode(), rmTERM);
    EXPECT_EQ(port.HandshakeMode(), hmOFF);
    EXPECT_EQ(port.TerminatorText(), QStringLiteral("#13#10"));
}

// A COM number without its link opens its default device, which is seldom
// the one meant: the missing link comes first, and what belongs there, then
// the system's reason with the default device.
TEST_F(ComPortTest, ADeniedDefaultDeviceNamesTheMissingLinkFirst)
{
    // This local port hides the fixture's; the expected link path still lies in the fixture's
    // program folder.
    TComPort port;
    port.setPort(QStringLiteral("COM3"));
    // failureReasons builds the text lines from an errno and a device path without opening
    // anything.
    const QStringList reasons = port.failureReasons(EACCES, QStringLiteral("/dev/ttyS2"));
    ASSERT_GE(reasons.size(), 3) << reasons.join(QLatin1Char('|')).toStdString();
    // Without its link, COM3 falls back to a default device, so the first two reasons name the
    // missing link and what to link there.
    EXPECT_EQ(reasons[0], QStringLiteral("No link ") + folder.filePath(QStringLiteral("dev/com3"))
                              + QStringLiteral(" for COM3."));
    EXPECT_EQ(reasons[1], QStringLiteral("Link it to the modem or the simulator's pty."));
    EXPECT_EQ(reasons[2], systemText(EACCES) + QStringLiteral(" (/dev/ttyS2, COM3 without its link)"));
}

// A device closed to the user: the open error says so after the system's
// reason, and names no group where no group opens it.
TEST_F(ComPortTest, ADeviceClosedToTheUserSaysWhatOpensIt)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens every device";
    // Mode 0 closes the device to its own user, so the open fails with EACCES.
    ASSERT_EQ(::chmod(QFile::encodeName(pty.slavePath()).constData(), 0), 0);
    try {
        port.Open();
        FAIL() << "opened a device closed to its user";
    } catch (const EComError &e) {
        // Exactly two reasons: the system's text with the device, then the chmod remedy, with no
        // group line.
        EXPECT_EQ(e.reasons(),
                  (QStringList{systemText(EACCES) + QStringLiteral(" (") + pty.slavePath() + QLatin1Char(')'),
                               QStringLiteral("%1 is yours but closed to you: chmod u+rw %1").arg(pty.slavePath())}));
    }
    EXPECT_FALSE(port.PortOpen());
}

TEST(ComPortTexts, ParityAndStopBitNamesGoBothWays)
{
    const QStringList parities{"ptNONE", "ptODD", "ptEVEN", "ptMARK", "ptSPACE"};
    for (int i = 0; i < parities.size(); ++i) {
        // Names follow the enum order, so each value's index is its position in the list.
        EXPECT_EQ(TComPort::ParityToStr(static_cast<TParity>(i)), parities[i]);
        EXPECT_EQ(TComPort::StrToParity(parities[i]), static_cast<TParity>(i));
    }
    const QStringList stopBits{"sbONE", "sbONE5", "sbTWO"};
    for (int i = 0; i < stopBits.size(); ++i) {
        EXPECT_EQ(TComPort::StopbToStr(static_cast<TStopBit>(i)), stopBits[i]);
        EXPECT_EQ(TComPort::StrToStopb(stopBits[i]), static_cast<TStopBit>(i));
    }
}

// A device in use names only the system's reason and the device: no link is wrong, no right is missing.
TEST_F(ComPortTest, ABusyDeviceGivesTheReasonAlone)
{
    // EBUSY gives a single reason: the system's text with the device path.
    EXPECT_EQ(port.failureReasons(EBUSY, pty.slavePath()),
              QStringList{systemText(EBUSY) + QStringLiteral(" (") + pty.slavePath() + QLatin1Char(')')});
}
