// A whole station as its own process, for the tests that kill it: no
// windows, the modem on a simulator's telnet port (or with --com N on its
// pseudo-terminal, linked as dev/comN in DIR), RUN at start. It prints
// "ready <smtp port> <pop3 port>" once it runs and "idle" at the end of each
// session, and takes lines on its input: "call <CALL>" (answered "called"
// or "busy"), and "peer-limit <MS>" (answered "ok"): from now on a server
// gives a logged-in caller that does not go on that long, not minutes. With --kill-at NAME it kills itself (SIGKILL) at that
// checkpoint; with --stop-at NAME it prints "checkpoint NAME" there and
// stops itself (SIGSTOP) until the test, having cut the link, lets it go on.
// Each --arg=TEXT is a program argument (as "-r -c:CALL"); without any, "-r".
//
//   station_process --home DIR --call CALL --role client|server --modem-port N | --com N
//                   [--pop3-port N --smtp-port N] [--kill-at NAME] [--stop-at NAME] [--arg=TEXT...]

#include "checkpoint.h"
#include "program_module.h"
#include "modem_link_probe.h"
#include "peer_deadline.h"
#include "poll_machine.h"
#include "settings_snapshot.h"
#include "station.h"
#include "station_controller.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The point as NAME or NAME:N, its N-th pass (the first when no N is given).
struct Point
{
    QByteArray name;
    int pass = 1;
    std::atomic<int> passed{0};

    void set(const QString &text)
    {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        name = (colon < 0 ? text : text.left(colon)).toLatin1();
        pass = colon < 0 ? 1 : text.mid(colon + 1).toInt();
    }
    bool reached(const char *at) { return !name.isEmpty() && name == at && ++passed == pass; }
};

Point g_killAt;
Point g_stopAt;

void say(const QByteArray &line)
{
    const QByteArray text = line + '\n';
    // Unbuffered: the line must be out before the process stops or dies.
    ssize_t ignored = ::write(STDOUT_FILENO, text.constData(), size_t(text.size()));
    (void)ignored;
}

void atCheckpoint(const char *name)
{
    if (g_killAt.reached(name))
        ::raise(SIGKILL);
    if (g_stopAt.reached(name)) {
        say(QByteArray("checkpoint ") + name);
        ::raise(SIGSTOP);
    }
}

void setForRun(Station &station, const QCommandLineParser &args)
{
    Settings &s = station.settings();
    const QByteArray call = args.value(QStringLiteral("call")).toLatin1();
    s.setFlag(SettingId::mbtnServer, args.value(QStringLiteral("role")) == QLatin1String("server"));
    s.setNumber(SettingId::asedtLocalPop3Port, 0);
    s.setNumber(SettingId::asedtLocalSmtpPort, 0);
    s.setText(SettingId::aedtKdxMyCall, call);
    s.setText(SettingId::aedtKdxPrMyCall, call);
    s.setText(SettingId::aedtSnlMyCall, call);
    s.setNumber(SettingId::mfcbxModem, mtKdx);
    if (args.isSet(QStringLiteral("com"))) {
        // The modem's pseudo-terminal, linked as dev/comN in the home folder.
        s.setNumber(SettingId::mfcbxComLan, 0);
        s.setNumber(SettingId::mfcbxKdxPort, args.value(QStringLiteral("com")).toInt());
    } else {
        s.setNumber(SettingId::mfcbxComLan, 1);
        s.setText(SettingId::aedtKdxIp, "127.0.0.1");
        s.setNumber(SettingId::asedtKdxIpPort, args.value(QStringLiteral("modem-port")).toInt());
    }
    if (args.isSet(QStringLiteral("smtp-port"))) {
        // The caller's internet accounts, as the tests' servers know them.
        s.setText(SettingId::aedtPopServer, "127.0.0.1");
        s.setText(SettingId::aedtPopUserName, "alice");
        s.setPassword(SettingId::aedtPopPw, "pop-secret");
        s.setNumber(SettingId::asedtAccountPop3Port, args.value(QStringLiteral("pop3-port")).toInt());
        s.setNumber(SettingId::mfcbxPop3Ssl, 1);
        s.setText(SettingId::aedtSmtpServer, "localhost");
        s.setText(SettingId::aedtSmtpUserName, "alice@example.org");
        s.setPassword(SettingId::aedtSmtpPw, "smtp-secret");
        s.setNumber(SettingId::asedtAccountSmtpPort, args.value(QStringLiteral("smtp-port")).toInt());
        s.setNumber(SettingId::mfcbxSmtpSsl, 2);
    }
    station.link().applyLinkSettings(*s.snapshot());
    inside(station.link()).pollMachine().setTickIntervals(25, 5);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ProgramModule::setFolder(QStringLiteral(TOVMAIL_BUILT_MODULES)); // the modules of this build
    QCommandLineParser args;
    for (const char *option :
         {"home", "call", "role", "modem-port", "com", "pop3-port", "smtp-port", "kill-at", "stop-at", "arg"})
        args.addOption(QCommandLineOption(QString::fromLatin1(option), QString(), QStringLiteral("value")));
    args.process(app);
    g_killAt.set(args.value(QStringLiteral("kill-at")));
    g_stopAt.set(args.value(QStringLiteral("stop-at")));
    Checkpoint::setHandler(atCheckpoint);

    // As the program is run: its COM links are looked up in its home folder.
    qputenv("TOVMAIL_HOME", QFile::encodeName(args.value(QStringLiteral("home"))));
    Station station(args.value(QStringLiteral("home")));
    station.log().setAdvLogOn(true);
    StationController &controller = station.controller();
    controller.startupTimer().setInterval(50);
    controller.mainTimer().setInterval(100);
    QList<QByteArray> programArguments{"-r"};
    if (args.isSet(QStringLiteral("arg"))) {
        programArguments.clear();
        for (const QString &argument : args.values(QStringLiteral("arg")))
            programArguments << argument.toLatin1();
    }
    controller.startWithoutWindows(programArguments);
    setForRun(station, args);

    QObject::connect(&station.runControl(), &RunControl::runStateChanged, [&](RunState state) {
        if (state == RunState::Running)
            say("ready " + QByteArray::number(station.mailServers().smtpPort()) + ' '
                + QByteArray::number(station.mailServers().pop3Port()));
    });
    bool inSession = false;
    QObject::connect(&station.engine(), &ProtocolEngine::proStepChanged, [&](TProStep step) {
        if (step != psIdle) {
            inSession = true;
        } else if (inSession) {
            inSession = false;
            say("idle");
        }
    });

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::exit(0); // the test has gone
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (line.startsWith("call ")) {
                const bool free = inside(station.link()).queues().commandCount() == 0;
                say(free && station.engine().call(line.mid(5)) ? "called" : "busy");
            } else if (line.startsWith("peer-limit ")) {
                station.engine().peerDeadline().setLimits(PeerDeadline::kAdmissionLimitMs, line.mid(11).toInt(),
                                                          PeerDeadline::kLeaveLimitMs);
                say("ok");
            }
        }
    });
    const int result = QCoreApplication::exec();
    station.shutdown();
    return result;
}
