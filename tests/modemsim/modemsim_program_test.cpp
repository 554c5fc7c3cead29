/*
 * Runs the built modemsim program as a child process and checks the program from outside. The
 * tests cover the station lines it prints before "ready", its one-line control commands on stdin,
 * its air trace file, how it refuses bad arguments, and how it handles link paths to each
 * station's pty. RunningProgram owns the process and collects the startup lines. TracedPair reads
 * the pty paths from those lines to open one PC client per station and switch both into host mode.
 */
#include "sim_test_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Starts the modemsim program and reads the lines it prints up to "ready".
struct RunningProgram
{
    // Collects every line printed before "ready" into lines and returns on "ready". It also stops
    // if the process ends or five seconds pass with no output, leaving lines as they are for the
    // test to check.
    explicit RunningProgram(const QStringList &args)
    {
        process.start(QStringLiteral(MODEMSIM_PROGRAM), args);
        process.waitForStarted(5000);
        while (process.state() == QProcess::Running) {
            if (!process.canReadLine() && !process.waitForReadyRead(5000))
                break;
            while (process.canReadLine()) {
                const QString line = QString::fromLocal8Bit(process.readLine()).trimmed();
                if (line == QLatin1String("ready"))
                    return;
                lines.append(line);
            }
        }
    }

    // Kills the program even while it is still running, then waits up to five seconds for it to
    // end.
    ~RunningProgram()
    {
        process.kill();
        process.waitForFinished(5000);
    }

    // Sends one control line and returns the program's first reply line, trimmed. It waits up to
    // five seconds for a reply, and if none comes the returned string is empty.
    QString control(const QByteArray &line)
    {
        process.write(line + '\n');
        if (!process.canReadLine())
            process.waitForReadyRead(5000);
        return QString::fromLocal8Bit(process.readLine()).trimmed();
    }

    QProcess process;
    QStringList lines;
};

// Two KDX HF stations, CALL1 and CALL2, on a traced air, their PCs in host mode.
struct TracedPair
{
    // program is declared before a and b, so it is constructed first and its station lines exist
    // when a and b take the fifth word of each line, the pty path. Both stations run with a byte
    // rate of 1000.
    explicit TracedPair(const QString &tracePath)
        : program({"--air-trace", tracePath, "--call", "CALL1", "--byte-rate", "1000", "--next", "--call", "CALL2"})
        , a(program.lines.value(0).split(' ').value(4))
        , b(program.lines.value(1).split(' ').value(4))
    {
    }

    // CALL1 links to CALL2 and sends "hello\r".
    void linkAndSayHello()
    {
        ASSERT_EQ(program.lines.size(), 2) << program.lines.join('|').toStdString();
        // The same terminal line is written to each modem to put it into host mode, as callBehind
        // does. The first L on each side then confirms that host mode answers.
        a.write("\x11\x18\x1bJHOST4\r");
        b.write("\x11\x18\x1bJHOST4\r");
        ASSERT_TRUE(hostA.command(4, "L").has_value());
        ASSERT_TRUE(hostB.command(4, "L").has_value());
        ASSERT_EQ(hostA.command(4, "c %CALL2")->code(), 0);
        // value_or gives an empty payload when no answer arrives, so polling goes on until the
        // link status ends with " 4".
        ASSERT_TRUE(a.waitFor([&] { return hostA.command(4, "L").value_or(TestAnswer{}).payload.endsWith(" 4"); }));
        ASSERT_EQ(hostA.send(4, false, "hello\r")->code(), 0);
    }

    RunningProgram program;
    PtyClient a;
    PtyClient b;
    HostSession hostA{a, true};
    HostSession hostB{b, true};
};

} // namespace

TEST(ModemsimProgram, PrintsItsStationsAndTakesControlLines)
{
    RunningProgram program({"--kind", "tnc", "--call", "call1", "--tnc-firmware", "2.0", "--next", "--transport",
                            "tcp", "--call", "CALL2"});
    ASSERT_EQ(program.lines.size(), 2) << program.lines.join('|').toStdString();
    const QStringList first = program.lines[0].split(' ');
    ASSERT_EQ(first.size(), 5);
    EXPECT_EQ(first.mid(0, 4), QStringList({"station", "1", "CALL1", "pty"}));
    EXPECT_TRUE(program.lines[1].startsWith("station 2 CALL2 tcp 127.0.0.1 "));

    PtyClient pc(first[4]);
    ASSERT_TRUE(pc.isOpen());
    pc.write("\x1b%V\r");
    const QByteArray expected = "* KORTEX Firmware 2.0, simulated TNC\r\n";
    ASSERT_TRUE(pc.waitForBytes(expected.size()));
    EXPECT_EQ(pc.takeAll(), expected);

    EXPECT_EQ(program.control("1 tnc-firmware=2.1"), "ok");
    EXPECT_EQ(program.control("3 reboot"), "error: no such station or setting");
    EXPECT_TRUE(program.control("1 nonsense=1").startsWith("error: "));
    pc.write("\x1b%V\r");
    ASSERT_TRUE(pc.waitForBytes(expected.size()));
    EXPECT_TRUE(pc.takeAll().contains("Firmware 2.1,"));
}

TEST(ModemsimProgram, WritesWhatTheAirCarriesToItsTraceFile)
{
    QTemporaryDir dir;
    const QString tracePath = dir.filePath(QStringLiteral("air.trace"));
    TracedPair pair(tracePath);
    ASSERT_NO_FATAL_FAILURE(pair.linkAndSayHello());

    QFile trace(tracePath);
    QList<QByteArray> lines;
    ASSERT_TRUE(pair.a.waitFor([&] {
        if (!trace.isOpen() && !trace.open(QIODevice::ReadOnly))
            return false;
        trace.seek(0);
        lines = trace.readAll().split('\n');
        // Splitting on '\n' gives one more part than there are finished lines. Asking for more
        // than four parts therefore means the first four lines are complete.
        return lines.size() > 4;
    }));
    QList<QByteArray> events;
    qint64 last = 0;
    for (const QByteArray &line : lines.mid(0, 4)) {
        events << line.mid(line.indexOf(' ') + 1);
        // Each trace line is "<milliseconds> <event>". The times must never go down.
        const qint64 ms = line.left(line.indexOf(' ')).toLongLong(); // the program's clock
        EXPECT_GE(ms, last);
        last = ms;
    }
    // 6 is the length of "hello\r". The arrived event carries the payload in hex.
    EXPECT_EQ(events, QList<QByteArray>({"link CALL1 CALL2", "queued CALL1 6", "on-air CALL1 6",
                                         "arrived CALL1 6 " + QByteArray("hello\r").toHex()}));
}

// A trace file that fills up ends with a word on stderr; the air goes on.
TEST(ModemsimProgram, ATraceThatCantBeWrittenEndsAndTheAirGoesOn)
{
    // Writes to /dev/full fail with no space left, so the trace breaks at its first write while
    // the stations keep running.
    TracedPair pair(QStringLiteral("/dev/full"));
    ASSERT_NO_FATAL_FAILURE(pair.linkAndSayHello());
    QList<TestAnswer> news;
    EXPECT_TRUE(pair.b.waitFor([&] {
        news += pair.hostB.drain();
        // Answers drained from CALL2 are collected across polls until one carries "hello\r".
        return std::any_of(news.cbegin(), news.cend(), [](const TestAnswer &answer) {
            return answer.payload == "hello\r";
        });
    })) << "CALL2 got the frame";
    QByteArray errors;
    EXPECT_TRUE(pair.b.waitFor([&] {
        errors += pair.program.process.readAllStandardError();
        return errors.contains("modemsim: the air trace /dev/full ends here");
    })) << errors.toStdString();
    // The stderr message appears just once, even though the air carries more frames after the
    // trace has ended.
    EXPECT_EQ(errors.count("ends here"), 1);
}

TEST(ModemsimProgram, RefusesBadArguments)
{
    QProcess process;
    process.start(QStringLiteral(MODEMSIM_PROGRAM), {"--kind", "radio"});
    ASSERT_TRUE(process.waitForFinished(5000));
    // A bad value for an option ends the program with exit code 2 and names the option on stderr.
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(process.readAllStandardError().contains("bad value for kind"));
}

namespace {

// The call of the modem a link leads to, asked in host mode.
QByteArray callBehind(const QString &link)
{
    PtyClient pc(link);
    if (!pc.isOpen())
        return "(not open)";
    HostSession host(pc, true);
    pc.write("\x11\x18\x1bJHOST4\r");
    const std::optional<TestAnswer> answer = host.command(4, "I");
    return answer ? answer->payload : QByteArray("(no answer)");
}

} // namespace

// Each station's link is made by the simulator and re-pointed at its new pty
// when the simulator starts again: it leads to the same station's modem, and
// a stale link of an earlier run is taken over.
TEST(ModemsimProgram, KeepsEachStationsLinkAcrossARestart)
{
    QTemporaryDir dir;
    // Nothing exists under server/, so the simulator must make the folders itself. client/dev is
    // made here to hold a link to a pty that no longer exists.
    const QString server = dir.filePath(QStringLiteral("server/dev/com1")); // its folders made by the simulator
    const QString client = dir.filePath(QStringLiteral("client/dev/com1"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("client/dev"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/pts/99999"), client)); // left by a run long gone

    // The second run finds the links left by the first and must re-point them to its new ptys.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        RunningProgram program({"--call", "DB0SRV", "--link", server, "--next", "--call", "DL1ABC", "--link", client});
        ASSERT_EQ(program.lines.size(), 2) << program.lines.join('|').toStdString();
        const QStringList first = program.lines[0].split(' ');
        const QStringList second = program.lines[1].split(' ');
        // A station with a link prints seven words: the usual five, then "link" and the link path.
        // The link must lead to the pty path given as the fifth word.
        ASSERT_EQ(first.size(), 7);
        EXPECT_EQ(first.mid(5), QStringList({"link", server}));
        EXPECT_EQ(second.mid(5), QStringList({"link", client}));
        EXPECT_EQ(QFileInfo(server).symLinkTarget(), first[4]);
        EXPECT_EQ(QFileInfo(client).symLinkTarget(), second[4]);
        EXPECT_EQ(callBehind(server), "DB0SRV");
        EXPECT_EQ(callBehind(client), "DL1ABC");
    }
}

// What is not a simulator's link stays as it is, and the station does not start.
TEST(ModemsimProgram, LeavesAFileOrAnotherDevicesLinkAsItIs)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("com1"));
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("mine");
    plain.close();
    const QString device = dir.filePath(QStringLiteral("com2"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), device)); // stands for a real modem's device

    struct Case
    {
        QString link;
        QString error;
    };
    // One path is a regular file and the other is a link to a device that is not a
    // pseudo-terminal. Each must be refused with exit code 1 before "ready", and left untouched.
    const QList<Case> cases{
        {file, file + QStringLiteral(" is not a link: left as it is")},
        {device, device + QStringLiteral(" leads to /dev/null, not to a pseudo-terminal: left as it is")},
    };
    for (const Case &c : cases) {
        QProcess process;
        process.start(QStringLiteral(MODEMSIM_PROGRAM), {"--call", "CALL1", "--link", c.link});
        ASSERT_TRUE(process.waitForFinished(5000));
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError()).contains(c.error)) << c.link.toStdString();
        EXPECT_FALSE(process.readAllStandardOutput().contains("ready"));
    }
    EXPECT_EQ(QFileInfo(device).symLinkTarget(), QStringLiteral("/dev/null"));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    EXPECT_EQ(plain.readAll(), QByteArray("mine"));
}
