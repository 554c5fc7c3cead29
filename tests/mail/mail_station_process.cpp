// mail_station_process: a station's local mail servers in a process of its
// own, for tests that kill it (SIGKILL) at a chosen step of a mail path.
//
//   mail_station_process HOME [STEP [N]]
//
// Starts as the program does (folders made, stale files removed, what an
// earlier run accepted taken on), starts the local servers on free ports and
// prints "smtp <port> pop3 <port>". With STEP, the thread that comes to the
// step (a Checkpoint) for the N-th time (default 1) prints "held at STEP" and
// stays there until the process is killed. Runs until stdin closes.

#include "checkpoint.h"
#include "program_module.h"
#include "settings.h"
#include "station.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string g_heldStep;
int g_heldOccurrence = 1;
std::atomic<int> g_reached{0};

void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

void holdAtChosenStep(const char *step)
{
    if (g_heldStep != step || ++g_reached != g_heldOccurrence)
        return;
    say(QByteArray("held at ") + step);
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ProgramModule::setFolder(QStringLiteral(TOVMAIL_BUILT_MODULES)); // the modules of this build
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        say("usage: mail_station_process HOME [STEP [N]]");
        return 2;
    }
    if (args.size() > 1) {
        g_heldStep = args[1].toStdString();
        g_heldOccurrence = args.size() > 2 ? args[2].toInt() : 1;
        Checkpoint::setHandler(&holdAtChosenStep);
    }
    Station station(args[0]);
    Settings &settings = station.settings();
    settings.setText(SettingId::aedtPopUserName, "user");
    settings.setPassword(SettingId::aedtPopPw, "password");
    settings.setNumber(SettingId::asedtLocalPop3Port, 0);
    settings.setNumber(SettingId::asedtLocalSmtpPort, 0);
    station.controller().prepareFolders();
    LocalMailServers &servers = station.mailServers();
    servers.SetServerState(true);
    if (!servers.IsRunning()) {
        say("the servers did not start");
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    say("smtp " + QByteArray::number(servers.smtpPort()) + " pop3 " + QByteArray::number(servers.pop3Port()));
    return QCoreApplication::exec();
}
