/*
 * Drives the simulator over a real pseudo-terminal through terminal-mode cases: identification
 * answers for several identity settings, the TNC kind answering only %V, recording and stamping of
 * command lines, leaving KISS mode, shrugging off host-mode exit frames, and entering host mode
 * with terminal answers silenced. The last test checks the pty itself: an exclusive mark set by
 * another process holds while that process lives and is gone after it is killed. Every test builds
 * its own simulator, sets knobs before open(), and waits on predicates with time limits.
 */
#include "sim_fixture.h"

#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

struct IdentityCase
{
    const char *name;
    QByteArray modelLetter;
    std::optional<QByteArray> serial;
    // -1 leaves the VER answer whole; the "Truncated" case expects only its first 12 characters,
    // with the line end still sent.
    int truncateVer;
    QByteArray expected;
};

class TerminalIdentification : public ::testing::TestWithParam<IdentityCase>
{
};

TEST_P(TerminalIdentification, AnswersVerAndSernLines)
{
    const IdentityCase &c = GetParam();
    SimIdentity id;
    id.modelLetter = c.modelLetter;
    id.serialNumber = c.serial;
    SimOnPty s(id);
    s.sim.knobs().truncateVerAnswer = c.truncateVer;
    s.open();

    s.pc->write("\x1b\r");
    s.pc->write("VER #\rSYS SERN\r");
    // Three lines: the empty escaped one from ESC CR, then the two commands.
    ASSERT_TRUE(s.pc->waitFor([&] { return s.sim.terminalLines().size() == 3; }));
    ASSERT_TRUE(s.pc->waitForBytes(c.expected.size()));
    EXPECT_EQ(s.pc->take(c.expected.size()), c.expected);
    // Nothing else follows: the first answer in host mode comes straight after.
    HostSession host = s.enterHostMode(false);
    const auto answer = host.command(0, "I");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->channel, 0);
    EXPECT_EQ(answer->code(), 1);
    EXPECT_EQ(s.pc->takeAll(), QByteArray());
}

const IdentityCase kIdentityCases[] = {
    {"Full", "E", QByteArray("4711"), -1, "cmd: #0:E#1:3.12#2:1.05#3:ATT\r\nSerial number: 4711\r\n"},
    {"LowerCaseLevel4", "h", QByteArray("0815"), -1, "cmd: #0:h#1:3.12#2:1.05#3:ATT\r\nSerial number: 0815\r\n"},
    {"NoSerial", "E", std::nullopt, -1, "cmd: #0:E#1:3.12#2:1.05#3:ATT\r\n"},
    {"Truncated", "E", QByteArray("4711"), 12, "cmd: #0:E#1:\r\nSerial number: 4711\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TerminalIdentification, ::testing::ValuesIn(kIdentityCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

TEST(TerminalMode, SentrelAnswersPercentVOnly)
{
    SimOnPty s(Identity(SimKind::Tnc));
    s.open();
    s.pc->write("VER #\r\x1b%V\r");
    const QByteArray expected = "* KORTEX Firmware 1.5, simulated TNC\r\n";
    ASSERT_TRUE(s.pc->waitForBytes(expected.size()));
    // The whole buffer must be the %V line, so "VER #" got no answer ahead of it.
    EXPECT_EQ(s.pc->buffer, expected);
}

TEST(TerminalMode, RecordsLinesInOrderStampedAsTheyArrive)
{
    SimOnPty s;
    s.open();
    const qint64 firstWrite = ModemSimulator::clockMs();
    s.pc->write("\x1bTERM 0\r\x1bTNC 0\r");
    qint64 secondWrite = -1;
    // The second write runs from the event loop that waitFor pumps, 150 ms later, so its line
    // arrives in a separate read with its own stamp.
    QTimer::singleShot(150, [&] {
        secondWrite = ModemSimulator::clockMs();
        // Bytes before the ESC are dropped: the line is recorded as "KDX 4" with its escaped flag
        // set.
        s.pc->write("\x18garbage\x1b" "KDX 4\r\n");
    });
    ASSERT_TRUE(s.pc->waitFor([&] { return s.sim.terminalLines().size() == 3; }));

    const auto &lines = s.sim.terminalLines();
    EXPECT_EQ(lines[0].text, "TERM 0");
    EXPECT_EQ(lines[1].text, "TNC 0");
    EXPECT_EQ(lines[2].text, "KDX 4");
    EXPECT_TRUE(lines[2].escaped);
    // Each line is stamped when it is read: never before it was written (how
    // much later depends on the machine's load, so that is not checked).
    EXPECT_GE(lines[0].atMs, firstWrite);
    EXPECT_GE(lines[1].atMs, lines[0].atMs);
    ASSERT_GE(secondWrite, 0);
    EXPECT_GE(lines[2].atMs, secondWrite);
}

TEST(TerminalMode, KissModeWaitsForTheExitFrame)
{
    SimOnPty s;
    s.sim.knobs().startInKiss = true;
    s.open();
    ASSERT_EQ(s.sim.mode(), SimMode::Kiss);

    // The exit frame's last byte goes in a separate write, so the exit must be recognised across
    // reads; the text ahead of it must not become a terminal line.
    s.pc->write("VER #\r\xC0\xC0\xFF");
    s.pc->write(QByteArray("\xC0", 1));
    ASSERT_TRUE(s.pc->waitFor([&] { return s.sim.kissExits() == 1; }));
    EXPECT_TRUE(s.sim.terminalLines().isEmpty());

    s.pc->write("VER #\r");
    ASSERT_TRUE(s.pc->waitForBytes(5));
    EXPECT_TRUE(s.pc->buffer.startsWith("cmd: #0:E"));
}

TEST(TerminalMode, HostModeExitFramesAreHarmless)
{
    SimOnPty s;
    s.open();
    // What the PC sends to take a modem out of host mode, then ESC CR.
    s.pc->write(PlainFrame(0, true, "JHOST0"));
    // Code byte $41 is a first frame carrying a command, as HostSession builds it.
    s.pc->write(CrcFrame(0, 0x41, "JHOST0"));
    s.pc->write("\x1b\rVER #\r");
    ASSERT_TRUE(s.pc->waitForBytes(10));
    EXPECT_EQ(s.sim.mode(), SimMode::Terminal);
    EXPECT_TRUE(s.pc->buffer.startsWith("cmd: #0:"));
}

TEST(TerminalMode, SilentModemStillEntersHostMode)
{
    SimOnPty s;
    s.sim.knobs().silentTerminal = true;
    s.open();
    s.pc->write("VER #\rSYS SERN\r");
    HostSession host = s.enterHostMode(true);
    const auto answer = host.command(0, "MN");
    ASSERT_TRUE(answer.has_value());
    // Silenced answers still leave the lines recorded: the two commands and the host-mode entry
    // line make three.
    EXPECT_EQ(answer->code(), 0);
    EXPECT_EQ(s.sim.terminalLines().size(), 3);
}

// A program that marked the port exclusive and was killed leaves it free, as
// a real port is at its last close; while it lives, the mark holds.
TEST(PtyPort, TheExclusiveMarkOfAKilledProgramIsDropped)
{
    ModemSimulator sim;
    const QString path = sim.openPty();
    ASSERT_FALSE(path.isEmpty());
    QProcess holder;
    // The helper keeps the pty open and marked for up to a minute, printing "marked" only after
    // the ioctl has run.
    holder.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral("import fcntl, os, sys, termios, time\n"
                                                       "fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)\n"
                                                       "fcntl.ioctl(fd, termios.TIOCEXCL)\n"
                                                       "sys.stdout.write('marked\\n')\n"
                                                       "sys.stdout.flush()\n"
                                                       "time.sleep(60)\n"),
                  path});
    // Stops waiting early if the helper exits, so a failed start shows as a wrong first line
    // together with its stderr.
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder.canReadLine() || holder.state() == QProcess::NotRunning; }, 10000));
    ASSERT_EQ(holder.readLine(), "marked\n") << holder.readAllStandardError().toStdString();
    // 0 when the port opens unmarked; the error, or -1 while it is marked.
    const auto openPort = [&] {
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return errno;
        int exclusive = -1;
        const bool read = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0;
        ::close(fd);
        return read && exclusive == 0 ? 0 : -1;
    };
    if (::geteuid() != 0) { // root passes the mark
        // An open of a marked tty by a non-root user fails with EBUSY; root is exempt, so the
        // check is skipped for it.
        EXPECT_EQ(openPort(), EBUSY);
    }

    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(5000));
    // Polled for up to five seconds instead of checked once; the failure message shows openPort's
    // last result.
    EXPECT_TRUE(QTest::qWaitFor([&] { return openPort() == 0; }, 5000)) << openPort();
}
