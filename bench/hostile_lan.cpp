// hostile_lan: the station's main thread under a hostile LAN and a long run.
//
//   hostile_lan [seconds of guessing]        (default 60)
//
// Runs a whole station (main window offscreen, local mail servers, a
// host-mode link polling the modem simulator) and measures, time-stamped at
// the poll tick itself, how late the main thread's poll steps come while
//   1. 5000 error lines reach the event list in a burst from four threads,
//      as failed logins from many hosts would make them;
//   2. one host (127.0.0.2) opens 200 connections and eight more hosts
//      (127.0.0.3 to .10) 8 each, and the user (127.0.0.1) then connects:
//      the time to its greeting;
//   3. one host (127.0.0.3) guesses passwords over 8 connections, opening
//      new ones as they are closed: the guesses answered in the time given
//      (the default minute gives the figure per minute);
//   4. one host (127.0.0.4) guesses over 8 connections at a time, a new one
//      for each guess, taking "no answer within 50 ms" for a refusal: the
//      guesses it was told the answer to;
//   5. a hundred hosts (127.0.1.1 to .100) guess at once, each over one
//      connection: the guesses answered to all of them together.
// It also prints what a line of the event list and of the terminal pane
// costs at line 100, line 5000 and after a day's worth (86400) of lines.
// Every connection goes to loopback addresses of this machine; the servers
// are told that only 127.0.0.1 is this machine.

#include "bench_run.h"
#include "program_module.h"
#include "event_list_box.h"
#include "local_mail_servers.h"
#include "login_throttle.h"
#include "modem_link.h"
#include "modem_link_probe.h"
#include "program_log.h"
#include "rich_view.h"
#include "rich_view_ctrl.h"
#include "settings.h"
#include "simulated_modem.h"
#include "station.h"
#include "tfrm_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int kBurstLines = 5000;
constexpr int kSoakLines = 24 * 60 * 60;
constexpr int kSlowTickMs = PollMachine::kSlowTickMs;

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

std::unique_ptr<QTcpSocket> connectFrom(const char *host, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(QString::fromLatin1(host)));
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket;
}

// The best of five batches of 100 lines, in microseconds a line.
double lineCostAt(int &added, int total, const std::function<void(int)> &addLine)
{
    while (added < total)
        addLine(added++);
    double best = std::numeric_limits<double>::max();
    for (int batch = 0; batch < 5; ++batch) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 100; ++i)
            addLine(added++);
        best = std::min(best, double(clock.nsecsElapsed()) / 1000.0 / 100);
    }
    return best;
}

class HostileLanBench
{
public:
    explicit HostileLanBench(int guessSeconds)
        : m_guessSeconds(guessSeconds)
    {
        qputenv("TOVMAIL_HOME", QFile::encodeName(m_home.path()));
        m_station.createProgramFolders();
        Settings &settings = m_station.settings();
        settings.setText(SettingId::aedtKdxMyCall, "DL1ABC");
        settings.setNumber(SettingId::mfcbxKdxPort, 1);
        settings.setNumber(SettingId::asedtLocalPop3Port, 0);
        settings.setNumber(SettingId::asedtLocalSmtpPort, 0);
        settings.setText(SettingId::aedtPopUserName, "dl1abc");
        settings.setPassword(SettingId::aedtPopPw, "the right one");
        m_station.link().applyLinkSettings(*settings.snapshot());
        m_main.show();
        m_clock.start();
        QObject::connect(&inside(m_station.link()).pollMachine(), &PollMachine::stepExecuted,
                         [this] { m_steps.push_back(m_clock.elapsed()); });
    }

    Task<> run(StopToken stop)
    {
        const bool linkUp = co_await bringUpLink(stop);
        if (!linkUp)
            co_return;
        co_await burstOfLines(stop);
        lineCosts();
        // Only 127.0.0.1 is this machine: the other loopback addresses stand for hosts of the LAN.
        m_station.mailServers().setSameMachine(
            [](const QHostAddress &peer) { return LoginThrottle::hostOf(peer) == QHostAddress(QHostAddress::LocalHost); });
        m_station.mailServers().SetServerState(true);
        // The line costs above kept the main thread busy on purpose: let the poll settle.
        co_await delayMs(1000, stop);
        co_await manyConnections(stop);
        co_await guessing(stop);
        co_await guessingWithoutWaiting(stop);
        co_await guessingFromManyHosts(stop);
        m_station.mailServers().SetServerState(false);
        m_station.link().requestStop();
        co_await waitFor(&m_station.link(), &ModemLink::runStateShown, 15000, stop);
        m_ok = true;
    }

    bool ok() const { return m_ok; }

private:
    Task<bool> bringUpLink(StopToken stop)
    {
        const bool simulatorUp = co_await m_modem.start(stop);
        if (!simulatorUp) {
            say(QStringLiteral("the modem simulator did not start: %1").arg(QStringLiteral(MODEMSIM_PROGRAM)));
            co_return false;
        }
        ModemLink &link = m_station.link();
        const quint8 model = co_await link.InitialKdxTerminal(stop);
        bool hostMode = false;
        if (model != 0)
            hostMode = co_await link.InitialKdxHostmode(stop);
        if (!hostMode) {
            say(QStringLiteral("the link did not come up"));
            co_return false;
        }
        ModemLink *modem = &link;
        co_await waitUntil(&link, &ModemLink::statusChanged, [modem] { return modem->status().commandCount == 0; },
                           10000, stop);
        const WaitResult settled = co_await delayMs(1000, stop);
        co_return bool(settled);
    }

    // The worst lateness of the poll steps after `fromMs`: a gap between two
    // of them beyond the slow tick.
    qint64 worstLateSince(qint64 fromMs) const
    {
        qint64 worst = 0;
        for (std::size_t i = 1; i < m_steps.size(); ++i) {
            if (m_steps[i - 1] >= fromMs)
                worst = std::max(worst, m_steps[i] - m_steps[i - 1] - kSlowTickMs);
        }
        return worst;
    }

    Task<> burstOfLines(StopToken stop)
    {
        int shown = 0;
        QObject counter;
        QObject::connect(&m_station.log(), &ProgramLog::eventListLine, &counter, [&shown] { ++shown; },
                         Qt::QueuedConnection);
        const qint64 start = m_clock.elapsed();
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back(QThread::create([this, t] {
                for (int n = 0; n < kBurstLines / 4; ++n)
                    m_station.log().AddLogError(
                        QStringLiteral("POP3s: Authentication for guest%1 failed!").arg(t * kBurstLines + n));
            }));
            threads.back()->start();
        }
        while (shown < kBurstLines) {
            const WaitResult waited = co_await delayMs(10, stop);
            if (!waited)
                co_return;
        }
        const qint64 done = m_clock.elapsed();
        for (auto &thread : threads)
            thread->wait();
        co_await delayMs(3 * kSlowTickMs, stop);
        say(QStringLiteral("burst: %1 error lines shown in %2 ms; worst poll step late by %3 ms")
                .arg(shown)
                .arg(done - start)
                .arg(worstLateSince(start)));
    }

    void lineCosts()
    {
        const auto report = [](const char *what, const std::function<void(int)> &addLine) {
            int added = 0;
            const double early = lineCostAt(added, 100, addLine);
            const double burst = lineCostAt(added, kBurstLines, addLine);
            const double soak = lineCostAt(added, kSoakLines, addLine);
            say(QStringLiteral("%1: a line costs %2 us at line 100, %3 us at line 5000 (x%4), %5 us after %6 lines (x%7)")
                    .arg(QString::fromLatin1(what))
                    .arg(early, 0, 'f', 2)
                    .arg(burst, 0, 'f', 2)
                    .arg(burst / early, 0, 'f', 2)
                    .arg(soak, 0, 'f', 2)
                    .arg(kSoakLines)
                    .arg(soak / early, 0, 'f', 2));
        };
        EventListBox &list = m_main.lbxEvents();
        report("event list", [&list](int n) { list.addLine(QStringLiteral("1line %1").arg(n)); });
        RichView &pane = m_main.rvKdx();
        report("modem terminal pane", [&pane](int n) { AddRichViewText(&pane, QStringLiteral("line %1\r").arg(n), 4); });
    }

    Task<> manyConnections(StopToken stop)
    {
        const quint16 port = m_station.mailServers().smtpPort();
        const qint64 start = m_clock.elapsed();
        Sockets attack;
        for (int i = 0; i < 200; ++i)
            attack.push_back(connectFrom("127.0.0.2", port));
        for (int host = 3; host <= 10; ++host) {
            const QByteArray address = "127.0.0." + QByteArray::number(host);
            for (int i = 0; i < 8; ++i)
                attack.push_back(connectFrom(address.constData(), port));
        }
        const auto allAnswered = [&attack] {
            return std::all_of(attack.begin(), attack.end(), [](const auto &s) { return s->canReadLine(); });
        };
        while (!allAnswered()) {
            const WaitResult waited = co_await delayMs(10, stop);
            if (!waited)
                co_return;
        }
        const int attempts = static_cast<int>(attack.size());
        const int greeted = static_cast<int>(
            std::count_if(attack.begin(), attack.end(), [](const auto &s) { return s->readLine().startsWith("220"); }));
        QElapsedTimer greeting;
        greeting.start();
        auto user = connectFrom("127.0.0.1", port);
        while (!user->canReadLine()) {
            const WaitResult waited = co_await delayMs(1, stop);
            if (!waited)
                co_return;
        }
        say(QStringLiteral("200 connections from 127.0.0.2 and 8 from each of 127.0.0.3 to .10: %1 greeted, %2 "
                           "turned away; the user's greeting after %3 ms (\"%4\"); worst poll step late by %5 ms")
                .arg(greeted)
                .arg(attempts - greeted)
                .arg(greeting.elapsed())
                .arg(QString::fromLatin1(user->readLine().trimmed()))
                .arg(worstLateSince(start)));
    }

    // Guesses over `connections` sockets, socket i from hostOf(i), the
    // attacker opening a new connection for every one closed.
    Task<> guessingOver(std::size_t connections, std::function<QByteArray(std::size_t)> hostOf,
                        QString who, StopToken stop)
    {
        const quint16 port = m_station.mailServers().smtpPort();
        QByteArray guesses;
        for (int g = 0; g < 200; ++g)
            guesses += plainLogin("guess" + QByteArray::number(g));
        Sockets guessers(connections);
        int answered = 0;
        const qint64 start = m_clock.elapsed();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < m_guessSeconds * 1000LL) {
            for (std::size_t i = 0; i < guessers.size(); ++i) {
                auto &socket = guessers[i];
                if (socket) {
                    answered += static_cast<int>(socket->readAll().count("535 "));
                    if (socket->state() != QAbstractSocket::UnconnectedState)
                        continue;
                }
                socket = connectFrom(hostOf(i).constData(), port);
                socket->write(guesses);
            }
            const WaitResult waited = co_await delayMs(20, stop);
            if (!waited)
                co_return;
        }
        say(QStringLiteral("guessing %1: %2 guesses answered in %3 s; worst poll step late by %4 ms")
                .arg(who)
                .arg(answered)
                .arg(m_guessSeconds)
                .arg(worstLateSince(start)));
    }

    Task<> guessing(StopToken stop)
    {
        co_await guessingOver(8, [](std::size_t) { return QByteArray("127.0.0.3"); },
                              QStringLiteral("from 127.0.0.3 over 8 connections, a new one for each closed"), stop);
    }

    Task<> guessingWithoutWaiting(StopToken stop)
    {
        constexpr int kPatienceMs = 50;
        const quint16 port = m_station.mailServers().smtpPort();
        struct Guess
        {
            std::unique_ptr<QTcpSocket> socket;
            qint64 sentAt = 0;
        };
        std::vector<Guess> inFlight(8);
        int sent = 0;
        int told = 0;
        const qint64 start = m_clock.elapsed();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < m_guessSeconds * 1000LL) {
            for (Guess &guess : inFlight) {
                if (guess.socket) {
                    const QByteArray heard = guess.socket->readAll();
                    told += static_cast<int>(heard.count("535 ") + heard.count("235 "));
                    if (clock.elapsed() - guess.sentAt < kPatienceMs)
                        continue;
                    guess.socket->abort();
                }
                guess.socket = connectFrom("127.0.0.4", port);
                guess.socket->write(plainLogin("guess" + QByteArray::number(sent++)));
                guess.sentAt = clock.elapsed();
            }
            const WaitResult waited = co_await delayMs(5, stop);
            if (!waited)
                co_return;
        }
        say(QStringLiteral("guessing from 127.0.0.4 without waiting for refusals, a connection per guess, 8 at a "
                           "time: %1 guesses sent, %2 told in %3 s; worst poll step late by %4 ms")
                .arg(sent)
                .arg(told)
                .arg(m_guessSeconds)
                .arg(worstLateSince(start)));
    }

    Task<> guessingFromManyHosts(StopToken stop)
    {
        co_await guessingOver(100, [](std::size_t host) { return "127.0.1." + QByteArray::number(int(host) + 1); },
                              QStringLiteral("from 100 hosts at once, one connection each"), stop);
    }

    static QByteArray plainLogin(const QByteArray &password)
    {
        return "AUTH PLAIN " + (QByteArray(1, '\0') + "dl1abc" + '\0' + password).toBase64() + "\r\n";
    }

    const int m_guessSeconds;
    QTemporaryDir m_home;
    SimulatedModem m_modem{m_home.path()};
    Station m_station{m_home.path()};
    TfrmMain m_main{m_station};
    QElapsedTimer m_clock;
    std::vector<qint64> m_steps;
    bool m_ok = false;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ProgramModule::setFolder(QStringLiteral(TOVMAIL_BUILT_MODULES)); // the modules of this build
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 60;
    if (seconds <= 0) {
        say(QStringLiteral("usage: hostile_lan [seconds of guessing]"));
        return 2;
    }
    return runBench(std::make_unique<HostileLanBench>(seconds));
}
