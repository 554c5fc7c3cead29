#include "sim_test_client.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Starts the modemsim program and reads the lines it prints up to "ready".
struct RunningProgram
{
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

    ~RunningProgram()
    {
        process.kill();
        process.waitForFinished(5000);
    }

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

TEST(ModemsimProgram, RefusesBadArguments)
{
    QProcess process;
    process.start(QStringLiteral(MODEMSIM_PROGRAM), {"--kind", "radio"});
    ASSERT_TRUE(process.waitForFinished(5000));
    EXPECT_EQ(process.exitCode(), 2);
    EXPECT_TRUE(process.readAllStandardError().contains("bad value for kind"));
}
