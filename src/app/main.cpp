#include "ansi_codec.h"
#include "heap_habits.h"
#include "instance_guard.h"
#include "module_check.h"
#include "port_enumeration.h"
#include "program_folder.h"
#include "program_windows.h"
#include "station.h"
#include "station_controller.h"
#include "tfrm_main.h"
#include "unix_signal_watcher.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

// The box needs a screen to be answered on; without one (headless runs) the
// text on stderr has to do, and the process must not wait for a click. Both
// name the folder in use: the running copy may be one whose window is out of
// sight (closed to the tray, or under a window manager without a task bar).
void reportAlreadyStarted(const QString &folder)
{
    const QString inUse = QStringLiteral("(program folder ") + folder + QLatin1Char(')');
    std::fprintf(stderr, "%s %s\n", InstanceGuard::kAlreadyStartedText, inUse.toLocal8Bit().constData());
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString::fromLatin1(InstanceGuard::kAlreadyStartedText));
    box.setInformativeText(inUse);
    box.exec();
}

// A broken install: the program can't read a message, pack a package or
// reach an internet mail server without its mail modules, and says so
// before a session could find it out.
void reportMissingModule(const QString &why)
{
    std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), why);
    box.exec();
}

int runProgram()
{
    // Tens of milliseconds of walking /sys, done beside the windows' making.
    ListComPortsInBackground();
    Station station(programFolder());
    // The station reads its command line itself, 5000 ms after the start.
    QList<QByteArray> arguments;
    for (const QString &argument : QCoreApplication::arguments().mid(1))
        arguments << AnsiCodec::fromUnicode(argument);
    StationController &controller = station.controller();
    controller.setArguments(arguments);
    ProgramWindows windows(station);
    // The end of the desktop session reaches us as a termination signal.
    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, &controller,
                     &StationController::endSession);
    windows.showAtStart();
    // Once the window is up, not before: the start waits for no module.
    ModuleCheck moduleCheck(station.log());
    moduleCheck.startOncePainted(windows.frmMain());
    return QApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    KeepFreedHeapForReuse();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TOVmail"));
    // The desktop shows the windows under the installed desktop file's name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("tovmail"));
    // The main window may live in the tray only; the program ends when it closes.
    QApplication::setQuitOnLastWindowClosed(false);

    InstanceGuard guard;
    if (!guard.InitInstanceMutex(programFolder())) {
        reportAlreadyStarted(programFolder());
        return 1;
    }
    if (const QString missing = ModuleCheck::missingModule(); !missing.isEmpty()) {
        reportMissingModule(missing);
        return 1;
    }
    const int result = runProgram();
    // Released last, after the shutdown line and the log's close, so a new
    // start can't write into the same files meanwhile.
    guard.FinalizeInstanceMutex();
    return result;
}
