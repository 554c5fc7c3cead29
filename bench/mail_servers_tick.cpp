// mail_servers_tick: how late the host-mode poll tick comes while the local
// mail servers carry large mail.
//
//   mail_servers_tick [connections] [seconds]     (defaults 4 and 10)
//
// RUNs a whole station without windows in the client role (local POP3/SMTP
// servers, the main timer, the host-mode link polling tools/modemsim over a
// pseudo-terminal) and, while fast e-mail programs (bench/mail_load_client.py,
// one process per connection) work on it at once,
//   1. retrieve 10 messages of 5 MB on each connection, again and again for
//      the seconds given,
//   2. the same with 1000 messages of 10 KB,
//   3. hand over 2 messages of 5 MB on each connection (SMTP DATA), until
//      every one is packed into mailsout,
// prints per load the time, the throughput, how late the poll steps came
// (time-stamped at the step: the gap between two steps beyond the 200 ms
// tick) and the longest stall of the main thread's event loop (the gap of a
// 5 ms probe timer beyond 5 ms). An idle spell first gives the floor.

#include "bench_run.h"
#include "program_module.h"
#include "keystream_coder.h"
#include "local_mail_servers.h"
#include "message_container.h"
#include "message_store.h"
#include "modem_link_probe.h"
#include "run_control.h"
#include "settings.h"
#include "settings_snapshot.h"
#include "simulated_modem.h"
#include "station.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr const char *kUser = "bench";
constexpr const char *kPassword = "bench-pw";
constexpr int kSlowTickMs = PollMachine::kSlowTickMs;
constexpr int kProbeMs = 5;
constexpr qint64 kLargeBytes = 5 * 1024 * 1024;
constexpr qint64 kSmallBytes = 10 * 1024;

// A text message of about `size` bytes in CR LF lines, some beginning with a dot.
QByteArray makeMessage(int n, qint64 size)
{
    static const QList<QByteArray> words =
        QByteArray("the station relay mail radio antenna frequency packet modem signal band report weather "
                   "position crew harbour arrival departure fuel water engine spare parts order please confirm "
                   "received thanks regards a an and or of to in on at by for with from this that is 73 de utc")
            .split(' ');
    std::mt19937 random(static_cast<unsigned>(n));
    QByteArray message = "From: Skipper " + QByteArray::number(n) + " <skipper@sailmail.example>\r\n"
                         "To: home@example.org\r\nSubject: report " + QByteArray::number(n) + "\r\n"
                         "Message-ID: <report" + QByteArray::number(n) + "@sailmail.example>\r\n\r\n";
    message.reserve(size + 200);
    while (message.size() < size) {
        if (random() % 50 == 0)
            message += '.';
        const int count = 6 + int(random() % 8);
        for (int w = 0; w < count; ++w) {
            message += words.at(int(random() % words.size()));
            message += w + 1 < count ? ' ' : '\r';
        }
        message += '\n';
    }
    return message;
}

// The gaps of a series of time stamps beyond an expected interval.
struct Lateness
{
    qint64 worst = 0;
    qint64 over50 = 0; // gaps late by more than 50 ms
    qint64 samples = 0;
};

Lateness latenessOf(const std::vector<qint64> &stamps, qint64 fromMs, qint64 toMs, qint64 intervalMs)
{
    Lateness lateness;
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        if (stamps[i - 1] < fromMs || stamps[i] > toMs)
            continue;
        const qint64 late = std::max<qint64>(0, stamps[i] - stamps[i - 1] - intervalMs);
        lateness.worst = std::max(lateness.worst, late);
        lateness.over50 += late > 50 ? 1 : 0;
        ++lateness.samples;
    }
    return lateness;
}

class MailServersTickBench
{
public:
    MailServersTickBench(int connections, int seconds)
        : m_connections(connections)
        , m_seconds(seconds)
    {
        qputenv("TOVMAIL_HOME", QFile::encodeName(m_home.path()));
        m_station.createProgramFolders();
        m_station.loadSetupAtStart(0);
        Settings &settings = m_station.settings();
        for (SettingId call : {SettingId::aedtKdxMyCall, SettingId::aedtKdxPrMyCall, SettingId::aedtSnlMyCall})
            settings.setText(call, "DL1ABC");
        settings.setNumber(SettingId::mfcbxKdxPort, 1);
        settings.setNumber(SettingId::mfcbxSnlPort, 1);
        settings.setNumber(SettingId::asedtLocalPop3Port, 0);
        settings.setNumber(SettingId::asedtLocalSmtpPort, 0);
        settings.setNumber(SettingId::asedtMaxMsgSize, 0); // the user's own large mail is taken
        settings.setText(SettingId::aedtPopUserName, kUser);
        settings.setPassword(SettingId::aedtPopPw, kPassword);
        m_clock.start();
        QObject::connect(&inside(m_station.link()).pollMachine(), &PollMachine::stepExecuted,
                         [this] { m_steps.push_back(m_clock.elapsed()); });
        m_probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_probe, &QTimer::timeout, [this] { m_probes.push_back(m_clock.elapsed()); });
    }

    Task<> run(StopToken stop)
    {
        const bool up = co_await runStation(stop);
        if (!up)
            co_return;
        m_probe.start(kProbeMs);
        const qint64 idleFrom = m_clock.elapsed();
        co_await delayMs(3000, stop);
        report(QStringLiteral("idle"), idleFrom, {});
        co_await fillMailsIn(10, kLargeBytes, stop);
        co_await retrieveAll(QStringLiteral("POP3 RETR of 10 x 5 MB"), stop);
        co_await fillMailsIn(1000, kSmallBytes, stop);
        co_await retrieveAll(QStringLiteral("POP3 RETR of 1000 x 10 KB"), stop);
        co_await handOver(QStringLiteral("SMTP DATA 2 x 5 MB"), 2, kLargeBytes, stop);
        m_probe.stop();
        m_station.runControl().mbtnConKdxClick(); // STOP
        RunControl *run = &m_station.runControl();
        co_await waitUntil(run, &RunControl::runStateChanged, [run] { return run->isStopped(); }, 15000, stop);
        m_ok = !m_failed;
    }

    bool ok() const { return m_ok; }

private:
    Task<bool> runStation(StopToken stop)
    {
        const bool simulatorUp = co_await m_modem.start(stop);
        if (!simulatorUp) {
            say(QStringLiteral("the modem simulator did not start: %1").arg(QStringLiteral(MODEMSIM_PROGRAM)));
            co_return false;
        }
        m_station.link().applyLinkSettings(*m_station.settings().snapshot());
        m_station.controller().startMainTimer();
        RunControl *run = &m_station.runControl();
        run->mbtnConKdxClick(); // RUN
        co_await waitUntil(run, &RunControl::runStateChanged, [run] { return run->runState() == RunState::Running; },
                           20000, stop);
        if (run->runState() != RunState::Running || !m_station.mailServers().IsRunning()) {
            say(QStringLiteral("RUN did not bring the station up"));
            co_return false;
        }
        // The initialisation commands go out first.
        const WaitResult settled = co_await delayMs(2000, stop);
        co_return bool(settled);
    }

    // mailsin holds `count` packed containers of about `size` bytes, as mail
    // arrives over HF. Packed on a thread of its own: the station keeps polling.
    Task<> fillMailsIn(int count, qint64 size, StopToken stop)
    {
        const MessageStore &store = m_station.store();
        std::unique_ptr<QThread> filler(QThread::create([&store, count, size] {
            QDir in(store.folderPath(MailFolder::MailsIn));
            for (const QString &name : in.entryList({QStringLiteral("*.msg")}, QDir::Files))
                in.remove(name);
            for (int n = 1; n <= count; ++n) {
                const QByteArray packed = MessageContainer::pack(makeMessage(n, size), RandomKey64());
                if (!store.storeNumbered(MailFolder::MailsIn, MessageFileKind::Packed, packed))
                    say(QStringLiteral("could not fill mailsin"));
            }
        }));
        filler->start();
        while (!filler->isFinished()) {
            const WaitResult waited = co_await delayMs(50, stop);
            if (!waited)
                break;
        }
        filler->wait();
        m_station.counts().UpdateMsgInList();
    }

    Task<> retrieveAll(const QString &what, StopToken stop)
    {
        const QStringList arguments{QStringLiteral("pop3"),
                                    QString::number(m_station.mailServers().pop3Port()), QString::fromLatin1(kUser),
                                    QString::fromLatin1(kPassword), QString::number(m_seconds)};
        std::vector<QStringList> each(std::size_t(m_connections), arguments);
        co_await runClients(what, each, stop);
    }

    Task<> handOver(const QString &what, int perConnection, qint64 size, StopToken stop)
    {
        const MessageStore &store = m_station.store();
        QDir out(store.folderPath(MailFolder::MailsOut));
        for (const QString &name : out.entryList({QStringLiteral("*.msg")}, QDir::Files))
            out.remove(name);
        m_station.counts().UpdateMsgOutList();
        std::vector<QStringList> each;
        for (int c = 0; c < m_connections; ++c)
            each.push_back({QStringLiteral("smtp"), QString::number(m_station.mailServers().smtpPort()),
                            QString::number(perConnection), QString::number(size), QString::number(c + 1)});
        // Until every message is in mailsout as a container.
        const int expected = perConnection * m_connections;
        co_await runClients(what, each, stop, [&out, expected] {
            return out.entryList({QStringLiteral("*.msg")}, QDir::Files).size() >= expected;
        });
    }

    // Runs one client process per argument list at once; reports when all
    // have ended and `done` holds.
    Task<> runClients(const QString &what, const std::vector<QStringList> &each, StopToken stop,
                      std::function<bool()> done = {})
    {
        const QString script = QStringLiteral(BENCH_FOLDER "/mail_load_client.py");
        std::vector<std::unique_ptr<QProcess>> clients;
        const qint64 from = m_clock.elapsed();
        for (const QStringList &arguments : each) {
            clients.push_back(std::make_unique<QProcess>());
            clients.back()->start(QStringLiteral("python3"), QStringList{script} + arguments);
        }
        const auto ended = [&clients] {
            return std::all_of(clients.begin(), clients.end(),
                               [](const auto &c) { return c->state() == QProcess::NotRunning; });
        };
        while (!ended() || (done && !done())) {
            const WaitResult waited = co_await delayMs(20, stop);
            if (!waited)
                co_return;
        }
        const qint64 to = m_clock.elapsed();
        qint64 octets = 0;
        for (const auto &client : clients) {
            const QList<QByteArray> result = client->readAllStandardOutput().trimmed().split(' ');
            if (client->exitCode() != 0 || result.size() != 3) {
                say(what + QStringLiteral(": a client failed: ")
                    + QString::fromLocal8Bit(client->readAllStandardError().trimmed()));
                m_failed = true;
            }
            octets += result.value(1).toLongLong();
        }
        report(what, from, QStringLiteral("%1 connections, %2 MB in %3 s (%4 MB/s); ")
                               .arg(each.size())
                               .arg(double(octets) / 1e6, 0, 'f', 0)
                               .arg(double(to - from) / 1000, 0, 'f', 2)
                               .arg(double(octets) / 1e3 / double(std::max<qint64>(1, to - from)), 0, 'f', 0));
        // The next load starts from a settled loop.
        co_await delayMs(1000, stop);
    }

    void report(const QString &what, qint64 from, const QString &load)
    {
        const qint64 to = m_clock.elapsed();
        const Lateness steps = latenessOf(m_steps, from, to, kSlowTickMs);
        const Lateness stalls = latenessOf(m_probes, from, to, kProbeMs);
        say(QStringLiteral("%1: %2poll steps %3, worst late by %4 ms, %5 late by > 50 ms; "
                           "longest event-loop stall %6 ms")
                .arg(what, load)
                .arg(steps.samples)
                .arg(steps.worst)
                .arg(steps.over50)
                .arg(stalls.worst));
    }

    const int m_connections;
    const int m_seconds;
    QTemporaryDir m_home;
    SimulatedModem m_modem{m_home.path()};
    Station m_station{m_home.path()};
    QElapsedTimer m_clock;
    QTimer m_probe;
    std::vector<qint64> m_steps;
    std::vector<qint64> m_probes;
    bool m_failed = false;
    bool m_ok = false;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ProgramModule::setFolder(QStringLiteral(TOVMAIL_BUILT_MODULES)); // the modules of this build
    const int connections = argc > 1 ? QByteArray(argv[1]).toInt() : 4;
    const int seconds = argc > 2 ? QByteArray(argv[2]).toInt() : 10;
    if (connections <= 0 || seconds <= 0) {
        say(QStringLiteral("usage: mail_servers_tick [connections] [seconds]"));
        return 2;
    }
    return runBench(std::make_unique<MailServersTickBench>(connections, seconds));
}
