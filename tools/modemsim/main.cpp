// modemsim: plays one or more radio modems for tests and trials.
//
//   modemsim [--air-trace FILE] [--transport pty|tcp] [--port N] [--link PATH] [--SETTING VALUE ...] [--next ...]
//
// Each group of options (groups separated by --next) is one station; all
// stations share one ether. --air-trace writes what the ether carries and
// when to FILE, a line an event (see README). --link makes PATH a link to the
// station's pty (its program's dev/comN), re-pointed at every start. For each
// station one line goes to standard output, "station <n> <call> pty <path>"
// (with " link <PATH>" when linked) or "station <n> <call> tcp 127.0.0.1 <port>",
// then "ready". Lines on standard input change a running station:
// "[<n>] <setting>[=<value>]", also "reboot", "cut" and "raw=<hex>".

#include "ether.h"
#include "modem_simulator.h"
#include "pty_link.h"
#include "sim_options.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

struct StationPlan
{
    QString transport = QStringLiteral("pty");
    quint16 port = 0;
    QString link; // made to lead to the pty
    QList<QPair<QString, QString>> settings;
};

void printLine(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printHelp()
{
    printLine(QStringLiteral(
        "usage: modemsim [--air-trace FILE] [--transport pty|tcp] [--port N] [--link PATH] [--SETTING VALUE ...] "
        "[--next ...]"));
    printLine(QStringLiteral("  --link PATH: make PATH (a program's dev/comN) a link to the station's pty, at every start"));
    printLine(QStringLiteral("settings:"));
    for (const QString &line : SimSettingHelp())
        printLine(QStringLiteral("  --") + line);
    printLine(QStringLiteral("control lines on standard input: [<station>] <setting>[=<value>] | reboot | cut | raw=<hex>"));
}

// Splits the arguments into stations and the ether's trace file; false with
// a message on a bad argument.
bool parseArguments(const QStringList &args, std::vector<StationPlan> &plans, QString &tracePath, QString &error)
{
    plans.emplace_back();
    for (int i = 1; i < args.size(); ++i) {
        const QString arg = args[i];
        if (arg == QLatin1String("--next")) {
            plans.emplace_back();
            continue;
        }
        if (!arg.startsWith(QLatin1String("--"))) {
            error = QStringLiteral("unexpected argument: %1").arg(arg);
            return false;
        }
        QString name = arg.mid(2);
        QString value;
        const qsizetype eq = name.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name.truncate(eq);
        } else if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--"))) {
            value = args[++i];
        }
        StationPlan &plan = plans.back();
        if (name == QLatin1String("air-trace")) {
            if (value.isEmpty()) {
                error = QStringLiteral("air-trace needs a file");
                return false;
            }
            tracePath = value;
        } else if (name == QLatin1String("transport")) {
            if (value != QLatin1String("pty") && value != QLatin1String("tcp")) {
                error = QStringLiteral("transport must be pty or tcp");
                return false;
            }
            plan.transport = value;
        } else if (name == QLatin1String("link")) {
            if (value.isEmpty()) {
                error = QStringLiteral("link needs a path");
                return false;
            }
            plan.link = value;
        } else if (name == QLatin1String("port")) {
            bool ok = false;
            plan.port = quint16(value.toUShort(&ok));
            if (!ok) {
                error = QStringLiteral("bad port: %1").arg(value);
                return false;
            }
        } else {
            plan.settings.append({name, value});
        }
    }
    for (const StationPlan &plan : plans) {
        if (!plan.link.isEmpty() && plan.transport != QLatin1String("pty")) {
            error = QStringLiteral("link is for a pty station");
            return false;
        }
    }
    return true;
}

// Reads control lines from standard input without blocking the event loop.
class ControlInput : public QObject
{
public:
    explicit ControlInput(std::vector<std::unique_ptr<ModemSimulator>> &stations)
        : m_stations(stations)
        , m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { readInput(); });
    }

private:
    void readInput()
    {
        char buffer[1024];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_notifier.setEnabled(false); // end of input: keep running until killed
            return;
        }
        m_pending.append(buffer, n);
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromLocal8Bit(m_pending.left(end)).trimmed();
            m_pending.remove(0, end + 1);
            if (!line.isEmpty())
                runLine(line);
        }
    }

    void runLine(const QString &line)
    {
        QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        int index = 1;
        bool numbered = false;
        const int first = words.first().toInt(&numbered);
        if (numbered) {
            index = first;
            words.removeFirst();
        }
        if (words.isEmpty() || index < 1 || index > int(m_stations.size())) {
            printLine(QStringLiteral("error: no such station or setting"));
            return;
        }
        const QString setting = words.join(QLatin1Char(' '));
        const qsizetype eq = setting.indexOf(QLatin1Char('='));
        const QString name = eq >= 0 ? setting.left(eq) : setting;
        const QString value = eq >= 0 ? setting.mid(eq + 1) : QString();
        QString error;
        if (m_stations[size_t(index - 1)]->applyOption(name, value, &error))
            printLine(QStringLiteral("ok"));
        else
            printLine(QStringLiteral("error: ") + error);
    }

    std::vector<std::unique_ptr<ModemSimulator>> &m_stations;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        printHelp();
        return 0;
    }

    std::vector<StationPlan> plans;
    QString tracePath;
    QString error;
    if (!parseArguments(args, plans, tracePath, error)) {
        std::fprintf(stderr, "modemsim: %s\n", qPrintable(error));
        return 2;
    }

    Ether ether;
    ether.trace().keepInMemory(false);
    if (!tracePath.isEmpty() && !ether.trace().writeTo(tracePath)) {
        std::fprintf(stderr, "modemsim: cannot write %s\n", qPrintable(tracePath));
        return 1;
    }
    std::vector<std::unique_ptr<ModemSimulator>> stations;
    for (size_t i = 0; i < plans.size(); ++i) {
        const StationPlan &plan = plans[i];
        // Each modem its own serial number, so that a program can tell them apart.
        SimIdentity identity;
        identity.serialNumber = QByteArray::number(4710 + int(i) + 1);
        auto station = std::make_unique<ModemSimulator>(identity, &ether);
        for (const auto &[name, value] : plan.settings) {
            if (!station->applyOption(name, value, &error)) {
                std::fprintf(stderr, "modemsim: %s\n", qPrintable(error));
                return 2;
            }
        }
        const bool open = plan.transport == QLatin1String("tcp") ? station->listenTcp(plan.port) != 0
                                                                  : !station->openPty().isEmpty();
        if (!open) {
            std::fprintf(stderr, "modemsim: station %d: cannot open its %s\n", int(i + 1),
                         qPrintable(plan.transport));
            return 1;
        }
        QString linked;
        if (!plan.link.isEmpty()) {
            if (!PointLinkAtPty(plan.link, station->address().section(QLatin1Char(' '), 1), &error)) {
                std::fprintf(stderr, "modemsim: station %d: %s\n", int(i + 1), qPrintable(error));
                return 1;
            }
            linked = QStringLiteral(" link ") + QFileInfo(plan.link).absoluteFilePath();
        }
        const QString call = station->call().isEmpty() ? QStringLiteral("-") : QString::fromLatin1(station->call());
        printLine(QStringLiteral("station %1 %2 %3").arg(i + 1).arg(call, station->address()) + linked);
        stations.push_back(std::move(station));
    }
    printLine(QStringLiteral("ready"));

    ControlInput control(stations);
    return app.exec();
}
