// idle_polling: how much CPU an idle host-mode link costs.
//
//   idle_polling [seconds]        (default 60)
//
// Starts the modem simulator program on a pseudo-terminal, brings a link up
// against it (terminal set-up, identification, host mode), lets it poll the
// idle modem for the given time and prints the CPU time this process used
// meanwhile. The simulator runs in its own process, so its work is not counted.

#include "modem_link.h"
#include "modem_session.h"
#include "poll_machine.h"
#include "program_log.h"
#include "settings.h"
#include "task_runner.h"
#include "task_waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class IdlePollingBench
{
public:
    explicit IdlePollingBench(int seconds)
        : m_seconds(seconds)
    {
        qputenv("TOVMAIL_HOME", QFile::encodeName(m_home.path()));
        m_settings.setText(SettingId::aedtKdxMyCall, "DL1ABC");
        m_settings.setNumber(SettingId::mfcbxKdxPort, 1);
        m_link.applyLinkSettings(*m_settings.snapshot());
        QObject::connect(&m_link.pollMachine(), &PollMachine::stepExecuted, [this] { ++m_steps; });
    }

    ~IdlePollingBench()
    {
        // Only the simulator this run started.
        m_simulator.kill();
        m_simulator.waitForFinished(3000);
    }

    Task<> run(StopToken stop)
    {
        const bool simulatorUp = co_await startSimulator(stop);
        if (!simulatorUp) {
            say(QStringLiteral("the modem simulator did not start: %1").arg(QStringLiteral(MODEMSIM_PROGRAM)));
            co_return;
        }
        const quint8 model = co_await m_link.session().InitialKdxTerminal(stop);
        bool hostMode = false;
        if (model != 0)
            hostMode = co_await m_link.pollMachine().InitialKdxHostmode(stop);
        if (!hostMode) {
            say(QStringLiteral("the link did not come up"));
            co_return;
        }
        // The initialisation commands go out first: the figure is for idle polling.
        SendQueues *queues = &m_link.queues();
        co_await waitUntil(&m_link, &ModemLink::statusChanged, [queues] { return queues->commandCount() == 0; },
                           10000, stop);
        const WaitResult settled = co_await delayMs(1000, stop);
        if (!settled)
            co_return;

        const int stepsBefore = m_steps;
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        co_await delayMs(m_seconds * 1000, stop);
        const double cpu = cpuSeconds() - cpuBefore;
        const double elapsed = double(wall.elapsed()) / 1000.0;
        say(QStringLiteral("idle polling: %1 s, %2 poll steps, %3 ms CPU, %4 % of one core")
                .arg(elapsed, 0, 'f', 1)
                .arg(m_steps - stepsBefore)
                .arg(cpu * 1000.0, 0, 'f', 0)
                .arg(100.0 * cpu / elapsed, 0, 'f', 3));

        m_link.pollMachine().setForceDeini(true);
        co_await waitFor(&m_link.session(), &ModemSession::runStateShown, 15000, stop);
        m_ok = true;
    }

    bool ok() const { return m_ok; }

private:
    // Starts the simulator and links its pseudo-terminal as COM1.
    Task<bool> startSimulator(StopToken stop)
    {
        m_simulator.start(QStringLiteral(MODEMSIM_PROGRAM), {QStringLiteral("--call"), QStringLiteral("SIM1")});
        IdlePollingBench *self = this;
        co_await waitUntil(&m_simulator, &QProcess::readyReadStandardOutput,
                           [self] { return self->readSimulatorOutput(); }, 10000, stop);
        if (m_pty.isEmpty())
            co_return false;
        QDir(m_home.path()).mkpath(QStringLiteral("dev"));
        const bool linked = QFile::link(m_pty, m_home.filePath(QStringLiteral("dev/com1")));
        co_return linked;
    }

    // True once the "station 1 <call> pty <path>" line and "ready" have come.
    bool readSimulatorOutput()
    {
        m_output += m_simulator.readAllStandardOutput();
        for (const QByteArray &line : m_output.split('\n')) {
            const QList<QByteArray> words = line.trimmed().split(' ');
            if (words.size() == 5 && words[0] == "station" && words[3] == "pty")
                m_pty = QString::fromLocal8Bit(words[4]);
        }
        return !m_pty.isEmpty() && m_output.contains("ready");
    }

    const int m_seconds;
    QTemporaryDir m_home;
    QProcess m_simulator;
    QByteArray m_output;
    QString m_pty;
    ProgramLog m_log{m_home.path()};
    Settings m_settings{m_home.path()};
    ModemLink m_link{m_log, m_settings};
    int m_steps = 0;
    bool m_ok = false;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 60;
    if (seconds <= 0) {
        say(QStringLiteral("usage: idle_polling [seconds]"));
        return 2;
    }
    IdlePollingBench bench(seconds);
    TaskRunner runner;
    runner.start([&bench](StopToken stop) { return bench.run(std::move(stop)); },
                 [](std::exception_ptr error) {
                     if (error)
                         say(QStringLiteral("failed: %1").arg(describeException(error)));
                     // Queued: the loop may not run yet when the run ends.
                     QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
                 });
    app.exec();
    return bench.ok() ? 0 : 1;
}
