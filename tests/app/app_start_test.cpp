#include "temp_program_folder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <memory>
#include <utility>

namespace {

constexpr int kWaitMs = 30000; // generous: the suite runs many processes at once

QProcess *startProgram(const QString &home, QObject *owner = nullptr,
                       const QString &executable = QStringLiteral(TOVMAIL_EXE))
{
    auto *process = new QProcess(owner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOVMAIL_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(executable, {});
    process->waitForStarted(kWaitMs);
    return process;
}

QStringList logLines(const QString &home)
{
    const QStringList files = QDir(home + QStringLiteral("/log")).entryList({QStringLiteral("*program.log")});
    if (files.isEmpty())
        return {};
    QFile f(home + QStringLiteral("/log/") + files.first());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"));
    lines.removeAll(QString());
    return lines;
}

bool waitForLogLine(const QString &home, const QString &text)
{
    QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        if (!logLines(home).filter(text).isEmpty())
            return true;
        QThread::msleep(20);
    }
    return false;
}

// The program is up once its start-up lines are in the log.
bool waitUntilStarted(const QString &home)
{
    return waitForLogLine(home, QStringLiteral("--- TOVmail version"));
}

void terminate(QProcess &process, int signalNumber)
{
    ::kill(static_cast<pid_t>(process.processId()), signalNumber);
    process.waitForFinished(kWaitMs);
}

} // namespace

TEST(AppStart, FreshFolderGetsItsFoldersAndAnOrderlyLog)
{
    TempProgramFolder home;
    std::unique_ptr<QProcess> program(startProgram(home.path()));
    ASSERT_TRUE(waitUntilStarted(home.path())) << program->readAll().toStdString();
    for (const char *folder : {"log", "work", "mailsin", "mailsout", "mailcin", "mailcout"})
        EXPECT_TRUE(QDir(home.filePath(QString::fromLatin1(folder))).exists()) << folder;

    terminate(*program, SIGTERM);
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);

    const QStringList lines = logLines(home.path());
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("> Frequency list loaded. (0 total)")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(") --- programm startup ------------------------------------------")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(") --- TOVmail version 2.3.0.1")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(") --- programm shutdown -----------------------------------------")));
}

TEST(AppStart, OneInstancePerProgramFolder)
{
    TempProgramFolder home;
    TempProgramFolder otherHome;
    std::unique_ptr<QProcess> first(startProgram(home.path()));
    ASSERT_TRUE(waitUntilStarted(home.path()));

    std::unique_ptr<QProcess> second(startProgram(home.path()));
    ASSERT_TRUE(second->waitForFinished(kWaitMs));
    EXPECT_EQ(second->exitCode(), 1);
    // The text as it stands, and the folder in use: the running copy's window may be out of sight.
    const QByteArray told = "TOVmail has already started! (program folder " + QFile::encodeName(home.path()) + ")\n";
    EXPECT_TRUE(second->readAll().contains(told));

    // A renamed copy of the program is the same program on the same folder.
    QTemporaryDir bin;
    const QString copy = bin.filePath(QStringLiteral("tovmail-renamed"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOVMAIL_EXE), copy));
    std::unique_ptr<QProcess> renamed(startProgram(home.path(), nullptr, copy));
    ASSERT_TRUE(renamed->waitForFinished(kWaitMs));
    EXPECT_EQ(renamed->exitCode(), 1);
    EXPECT_TRUE(renamed->readAll().contains(told));
    EXPECT_EQ(logLines(home.path()).filter(QStringLiteral("programm startup")).size(), 1);

    std::unique_ptr<QProcess> beside(startProgram(otherHome.path()));
    EXPECT_TRUE(waitUntilStarted(otherHome.path()));
    EXPECT_EQ(beside->state(), QProcess::Running);

    // A killed instance leaves no lock behind.
    terminate(*first, SIGKILL);
    std::unique_ptr<QProcess> again(startProgram(home.path()));
    QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired() && logLines(home.path()).filter(QStringLiteral("programm startup")).size() < 2)
        QThread::msleep(20);
    EXPECT_EQ(logLines(home.path()).filter(QStringLiteral("programm startup")).size(), 2);
    EXPECT_EQ(again->state(), QProcess::Running);

    terminate(*again, SIGTERM);
    terminate(*beside, SIGTERM);
    EXPECT_EQ(again->exitCode(), 0);
    const QStringList besideLog = logLines(otherHome.path());
    ASSERT_FALSE(besideLog.isEmpty());
    EXPECT_TRUE(besideLog.last().contains(QStringLiteral("programm shutdown")));
}

namespace {

// What the loader and Qt's painting log say on stderr, gathered while the
// program runs, until done(text) holds or the time is up.
bool waitForStderr(QProcess &process, QByteArray &gathered, const std::function<bool(const QByteArray &)> &done)
{
    QDeadlineTimer deadline(kWaitMs);
    while (!done(gathered)) {
        if (deadline.hasExpired() || process.state() != QProcess::Running)
            return false;
        process.waitForReadyRead(50);
        gathered += process.readAllStandardError();
    }
    return true;
}

QProcessEnvironment tracedEnvironment(QProcessEnvironment env)
{
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.widgets.painting=true"));
    return env;
}

QProcess *startTraced(const QString &executable, const QProcessEnvironment &env)
{
    auto *process = new QProcess;
    process->setProcessEnvironment(tracedEnvironment(env));
    process->start(executable, {});
    process->waitForStarted(kWaitMs);
    return process;
}

constexpr const char *kPainted = "Flushing top level QRegion(0,0 596x";
// The last module the start's check loads.
constexpr const char *kSoundModuleLoaded = "tovmail_sound.so [0];  dynamically loaded";

bool checked(const QByteArray &err)
{
    return err.contains(kSoundModuleLoaded);
}

// A bin folder of its own holding a copy of the program; with modules, the
// build's modules beside it.
QString copyProgram(const QTemporaryDir &bin, bool withModules)
{
    const QString copy = bin.filePath(QStringLiteral("tovmail"));
    EXPECT_TRUE(QFile::copy(QStringLiteral(TOVMAIL_EXE), copy));
    if (withModules) {
        const QDir built = QFileInfo(QStringLiteral(TOVMAIL_EXE)).dir();
        for (const QString &module : built.entryList({QStringLiteral("tovmail_*.so")}, QDir::Files))
            EXPECT_TRUE(QFile::copy(built.filePath(module), bin.filePath(module))) << module.toStdString();
    }
    return copy;
}

// The scheduling policy of the process's thread of this name (its stat's
// 41st field), when there is one.
std::optional<int> threadPolicy(qint64 pid, const QByteArray &name)
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 38)
            return fields[38].toInt();
    }
    return std::nullopt;
}

} // namespace

// Only a server relaying for a caller needs libcurl, only the sound-card test
// Qt Multimedia, only a package libzip and only a message GMime: the start
// loads none of them, nor the many libraries behind them (a third of its time
// went to loading them). The modules are checked, loaded, once the window is
// up: the loader's own account (LD_DEBUG) comes after the window's painting.
TEST(AppStart, NoLibraryOnlyMailOrTheSoundCardNeedIsLoadedBeforeTheWindowIsUp)
{
    TempProgramFolder home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOVMAIL_HOME"), home.path());
    std::unique_ptr<QProcess> program(startTraced(QStringLiteral(TOVMAIL_EXE), env));
    QByteArray err;
    ASSERT_TRUE(waitForStderr(*program, err, checked)) << err.right(3000).toStdString();

    const qsizetype painted = err.indexOf(kPainted);
    ASSERT_GE(painted, 0);
    for (const char *library : {"/libcurl.so", "/libQt6Multimedia.so", "/tovmail_sound.so", "/libzip.so",
                                "/libgmime-3.0.so", "/tovmail_messages.so", "/tovmail_packages.so",
                                "/tovmail_transfer.so"}) {
        const qsizetype loaded = err.indexOf(library);
        EXPECT_GT(loaded, painted) << library;
    }

    terminate(*program, SIGTERM);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_TRUE(logLines(home.path()).filter(QStringLiteral("Error >")).isEmpty()) << logLines(home.path()).join('\n').toStdString();
}

// A copy of the program away from its build finds no module beside it nor in
// an install's module folder, and says so: it never reaches back into the
// folder it was built in.
TEST(AppStart, ACopyAwayFromItsBuildSaysItsModuleIsMissing)
{
    TempProgramFolder home;
    QTemporaryDir bin;
    const QString copy = copyProgram(bin, false);
    std::unique_ptr<QProcess> program(startProgram(home.path(), nullptr, copy));
    ASSERT_TRUE(program->waitForFinished(kWaitMs));
    EXPECT_EQ(program->exitCode(), 1);
    const QString installed = QDir::cleanPath(bin.path() + QStringLiteral("/../lib/tovmail"));
    const QString told = QStringLiteral("The message module is missing: tovmail_messages.so is neither in %1 nor in %2. "
                                        "Install TOVmail again.")
                             .arg(QFileInfo(bin.path()).canonicalFilePath(), installed);
    const QString output = QString::fromLocal8Bit(program->readAll());
    EXPECT_TRUE(output.contains(told)) << output.toStdString() << "\nexpected: " << told.toStdString();
}

// A module that is there but can't be loaded (here cut short to a few bytes)
// passes the start's look at the folder; the check once the window is up
// names it in the log with the reason, and the program runs on.
TEST(AppStart, AModuleThatCantBeLoadedIsNamedInTheLogAndTheProgramGoesOn)
{
    TempProgramFolder home;
    QTemporaryDir bin;
    const QString copy = copyProgram(bin, true);
    QFile module(bin.filePath(QStringLiteral("tovmail_messages.so")));
    ASSERT_TRUE(module.open(QIODevice::WriteOnly | QIODevice::Truncate));
    module.write("\x7f" "ELF cut short");
    module.close();

    std::unique_ptr<QProcess> program(startProgram(home.path(), nullptr, copy));
    ASSERT_TRUE(waitUntilStarted(home.path())) << program->readAll().toStdString();
    const QString error = QStringLiteral(" -  Error > The message module could not be loaded: ");
    QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired() && logLines(home.path()).filter(error).isEmpty())
        QThread::msleep(20);
    const QStringList errors = logLines(home.path()).filter(error);
    ASSERT_EQ(errors.size(), 1) << logLines(home.path()).join('\n').toStdString();
    EXPECT_TRUE(errors[0].contains(module.fileName())) << errors[0].toStdString();
    EXPECT_EQ(program->state(), QProcess::Running);

    terminate(*program, SIGTERM);
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
}

// The module check holds a module while it loads it, and a message read on
// the main thread (a mail program's message, one from the air) waits for it:
// on a busy machine a check at idle scheduling would get no processor and
// hold the window still meanwhile. Here the sound module's loading waits
// until the test lets it go, so the check is caught underway.
TEST(AppStart, TheModuleCheckRunsAtAPriorityABusyMachineStillServes)
{
    TempProgramFolder home;
    QTemporaryDir bin;
    const QString copy = copyProgram(bin, true);
    const QString sound = bin.filePath(QStringLiteral("tovmail_sound.so"));
    ASSERT_TRUE(QFile::remove(sound));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOVMAIL_HELD_MODULE), sound));
    const QByteArray fifo = QFile::encodeName(bin.filePath(QStringLiteral("hold")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    qputenv("TOVMAIL_TEST_HOLD_FIFO", fifo);
    std::unique_ptr<QProcess> program(startProgram(home.path(), nullptr, copy));
    qunsetenv("TOVMAIL_TEST_HOLD_FIFO");
    ASSERT_TRUE(waitUntilStarted(home.path())) << program->readAll().toStdString();

    // The module's constructor waits in its open of the FIFO until a writer comes.
    int writer = -1;
    QDeadlineTimer deadline(kWaitMs);
    while (writer < 0 && !deadline.hasExpired()) {
        writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer < 0)
            QThread::msleep(20);
    }
    ASSERT_GE(writer, 0);
    const std::optional<int> policy = threadPolicy(program->processId(), "module check");
    ::close(writer); // the module's constructor reads to the end and returns
    ASSERT_TRUE(policy.has_value());
    EXPECT_NE(*policy, SCHED_IDLE);

    terminate(*program, SIGTERM);
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
}

namespace {

// `cmake --install` of this build tree into prefix, as a user makes it; with
// destdir, staged there as a package build does.
::testing::AssertionResult installInto(const QString &prefix, const QString &destdir = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DESTDIR"));
    if (!destdir.isEmpty())
        env.insert(QStringLiteral("DESTDIR"), destdir);
    QProcess install;
    install.setProcessEnvironment(env);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(CMAKE_COMMAND), {QStringLiteral("--install"), QStringLiteral(TOVMAIL_BUILD_DIR),
                                                  QStringLiteral("--prefix"), prefix});
    // Generous: it copies the program and its modules on a loaded machine.
    if (!install.waitForFinished(4 * kWaitMs) || install.exitStatus() != QProcess::NormalExit
        || install.exitCode() != 0)
        return ::testing::AssertionFailure() << "cmake --install --prefix " << prefix.toStdString() << ":\n"
                                             << install.readAll().toStdString();
    return ::testing::AssertionSuccess();
}

// What a program prints and its exit code, run with only PATH and the given
// variables set (nothing of a desktop session). With an output file its
// output goes there: a program it starts inherits that and may write on
// after it ended, where a closed pipe would end it.
struct Ran
{
    int exitCode = -1;
    QString output;
};

Ran runBare(const QString &program, const QStringList &arguments,
            const QList<std::pair<QString, QString>> &variables = {}, const QString &outputFile = QString())
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    for (const auto &[name, value] : variables)
        env.insert(name, value);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(program, arguments);
    Ran ran;
    if (process.waitForFinished(kWaitMs) && process.exitStatus() == QProcess::NormalExit)
        ran.exitCode = process.exitCode();
    QFile output(outputFile);
    ran.output = QString::fromLocal8Bit(outputFile.isEmpty() ? process.readAll()
                                        : output.open(QIODevice::ReadOnly) ? output.readAll() : QByteArray());
    return ran;
}

// Every entry below folder, in order, a folder's with a slash at its end.
QStringList treeOf(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry = it.nextFileInfo();
        entries << QDir(folder).relativeFilePath(entry.filePath()) + (entry.isDir() && !entry.isSymLink() ? "/" : "");
    }
    entries.sort();
    return entries;
}

// The process running this executable, 0 when there is none.
qint64 processRunning(const QString &executable)
{
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 id = pid.toLongLong(&number);
        if (number && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == executable)
            return id;
    }
    return 0;
}

// Whatever a test's end, the program it started through another ends with it.
struct KilledAtEnd
{
    QString executable;
    ~KilledAtEnd()
    {
        if (const qint64 pid = processRunning(executable))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
};

// A prefix with a blank and the characters a desktop entry's Exec line and a
// shell script must quote or escape.
const QString kAwkwardFolderName = QStringLiteral("pre fix $HOME \"q\" `b` 's");

QString installedProgram(const QString &prefix)
{
    return prefix + QStringLiteral("/" TOVMAIL_INSTALL_BINDIR "/tovmail");
}

QString installedMenuEntry(const QString &prefix)
{
    return prefix + QStringLiteral("/" TOVMAIL_INSTALL_DATADIR "/applications/tovmail.desktop");
}

QString installedUninstall(const QString &prefix)
{
    return prefix + QStringLiteral("/" TOVMAIL_INSTALL_BINDIR "/tovmail-uninstall");
}

} // namespace

// `cmake --install` into a fresh prefix gives a program that runs from there:
// it finds its modules in the prefix's module folder and nothing of the build
// folder, and without TOVMAIL_HOME its program folder is the user's data
// folder ($XDG_DATA_HOME/tovmail, by default ~/.local/share/tovmail).
TEST(AppInstall, TheInstalledProgramFindsItsModulesAndUsesTheUsersDataFolder)
{
    QTemporaryDir root;
    const QString prefix = root.filePath(QStringLiteral("prefix"));
    ASSERT_TRUE(installInto(prefix));

    const QString program = prefix + QStringLiteral("/" TOVMAIL_INSTALL_BINDIR "/tovmail");
    const QString modules = prefix + QStringLiteral("/" TOVMAIL_INSTALL_MODULEDIR "/");
    for (const QString &file : {program, modules + QStringLiteral("tovmail_messages.so"),
                                modules + QStringLiteral("tovmail_packages.so"),
                                modules + QStringLiteral("tovmail_transfer.so"), modules + QStringLiteral("tovmail_sound.so"),
                                prefix + QStringLiteral("/" TOVMAIL_INSTALL_DATADIR "/applications/tovmail.desktop"),
                                prefix + QStringLiteral("/" TOVMAIL_INSTALL_DATADIR "/icons/hicolor/scalable/apps/tovmail.svg")})
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();

    struct Start
    {
        const char *name;
        QString dataHome;      // XDG_DATA_HOME; none when empty
        QString programFolder; // where the program must keep its files
    };
    const QString home = root.filePath(QStringLiteral("home"));
    const QString data = root.filePath(QStringLiteral("data"));
    for (const Start &start : {Start{"default", QString(), home + QStringLiteral("/.local/share/tovmail")},
                               Start{"XDG_DATA_HOME", data, data + QStringLiteral("/tovmail")}}) {
        SCOPED_TRACE(start.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("TOVMAIL_HOME"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.insert(QStringLiteral("HOME"), home);
        if (!start.dataHome.isEmpty())
            env.insert(QStringLiteral("XDG_DATA_HOME"), start.dataHome);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), TempProgramFolder::makeRuntimeFolder(root.path()));
        std::unique_ptr<QProcess> installed(startTraced(program, env));
        QByteArray err;
        ASSERT_TRUE(waitForStderr(*installed, err, checked)) << err.right(3000).toStdString();
        ASSERT_TRUE(waitUntilStarted(start.programFolder));

        for (const char *module : {"tovmail_messages.so", "tovmail_packages.so", "tovmail_transfer.so", "tovmail_sound.so"})
            EXPECT_TRUE(err.contains("file=" + QFile::encodeName(modules) + module + " [0];  dynamically loaded"))
                << module;
        EXPECT_FALSE(err.contains(TOVMAIL_BUILD_DIR)) << "nothing of the build folder is loaded";
        terminate(*installed, SIGTERM);
        EXPECT_EQ(installed->exitCode(), 0);
        const QStringList lines = logLines(start.programFolder);
        EXPECT_TRUE(lines.filter(QStringLiteral("Error >")).isEmpty()) << lines.join('\n').toStdString();
        EXPECT_TRUE(QFileInfo::exists(start.programFolder + QStringLiteral("/settings.ini")));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(program).path() + QStringLiteral("/log")));
    }
}

// The desktop's menu entry names the installed program by its full path: the
// menu starts it also while the prefix's bin isn't on PATH (a fresh
// ~/.local/bin is on it only from a later login). gio starts the program from
// the entry as a desktop's menu does; the prefix's name tries the entry's
// quoting.
TEST(AppInstall, TheMenuEntryStartsTheInstalledProgramWithoutItsFolderOnThePath)
{
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(gio.isEmpty() || validator.isEmpty()) << "scripts/install-deps --test installs them";
    QTemporaryDir root;
    const QString prefix = root.filePath(kAwkwardFolderName);
    ASSERT_TRUE(installInto(prefix));
    const QString entry = installedMenuEntry(prefix);
    const Ran validated = runBare(validator, {entry});
    EXPECT_EQ(validated.exitCode, 0);
    EXPECT_EQ(validated.output, QString()) << validated.output.toStdString();

    const QString program = QFileInfo(installedProgram(prefix)).canonicalFilePath();
    const QString home = root.filePath(QStringLiteral("station"));
    const KilledAtEnd stopAtEnd{program};
    const Ran launched = runBare(gio, {QStringLiteral("launch"), entry},
                                 {{QStringLiteral("HOME"), root.filePath(QStringLiteral("user"))},
                                  {QStringLiteral("TOVMAIL_HOME"), home},
                                  {QStringLiteral("XDG_RUNTIME_DIR"), TempProgramFolder::makeRuntimeFolder(root.path())},
                                  {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}},
                                 root.filePath(QStringLiteral("launch.out")));
    ASSERT_EQ(launched.exitCode, 0) << launched.output.toStdString();
    ASSERT_TRUE(waitUntilStarted(home));
    const qint64 pid = processRunning(program);
    ASSERT_NE(pid, 0) << "the installed program runs";

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    EXPECT_TRUE(waitForLogLine(home, QStringLiteral("--- programm shutdown")));
    EXPECT_TRUE(logLines(home).filter(QStringLiteral("Error >")).isEmpty()) << logLines(home).join('\n').toStdString();
}

// bin/tovmail-uninstall removes what every install into its prefix put there
// and the folders those installs made, and nothing else: here from a prefix
// that already holds another program and an empty menu folder (as a user's
// ~/.local may), installed into, then into a second prefix (which overwrites
// the build's install_manifest.txt), then into the first again.
TEST(AppInstall, TheUninstallLeavesEachPrefixAsItWasAfterInstallsHereAndElsewhere)
{
    QTemporaryDir root;
    const QString prefix = root.filePath(kAwkwardFolderName);
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/" TOVMAIL_INSTALL_DATADIR "/applications")));
    const QString other = prefix + QStringLiteral("/" TOVMAIL_INSTALL_BINDIR "/other-program");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(other).path()));
    QFile otherFile(other);
    ASSERT_TRUE(otherFile.open(QIODevice::WriteOnly) && otherFile.write("#!/bin/sh\n") > 0);
    otherFile.close();
    const QStringList before = treeOf(root.path());

    for (const QString &into : {prefix, elsewhere, prefix})
        ASSERT_TRUE(installInto(into));

    const Ran removed = runBare(installedUninstall(prefix), {});
    EXPECT_EQ(removed.exitCode, 0);
    EXPECT_EQ(removed.output, QString()) << removed.output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(installedProgram(elsewhere))) << "the other install stays";
    const Ran removedElsewhere = runBare(installedUninstall(elsewhere), {});
    EXPECT_EQ(removedElsewhere.exitCode, 0) << removedElsewhere.output.toStdString();
    EXPECT_EQ(treeOf(root.path()), before);
}

// A staged install (DESTDIR, as a package build makes it) names the final
// places, not the staging folder: the menu entry's program and the uninstall
// script's files. Of the folders only TOVmail's own is the script's to
// remove: the stage can't tell which of the others the final system has. A %
// in the path is doubled in the Exec line, so that no field code is read.
TEST(AppInstall, AStagedInstallNamesTheFinalPlaces)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator.isEmpty()) << "scripts/install-deps --test installs it";
    QTemporaryDir root;
    const QString stage = root.filePath(QStringLiteral("stage"));
    const QString prefix = root.filePath(QStringLiteral("100% final"));
    ASSERT_TRUE(installInto(prefix, stage));
    EXPECT_FALSE(QFileInfo::exists(prefix));

    const QString entry = stage + installedMenuEntry(prefix);
    const Ran validated = runBare(validator, {entry});
    EXPECT_EQ(validated.exitCode, 0);
    EXPECT_EQ(validated.output, QString()) << validated.output.toStdString();
    QFile entryFile(entry);
    ASSERT_TRUE(entryFile.open(QIODevice::ReadOnly));
    const QStringList entryLines = QString::fromUtf8(entryFile.readAll()).split(u'\n');
    EXPECT_EQ(entryLines.filter(QRegularExpression(QStringLiteral("^Exec="))),
              QStringList{QStringLiteral("Exec=\"") + QString(installedProgram(prefix)).replace(u'%', QStringLiteral("%%"))
                          + u'"'});

    QFile script(stage + installedUninstall(prefix));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(script.readAll());
    EXPECT_FALSE(text.contains(stage)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nremove_file '") + installedProgram(prefix) + QStringLiteral("'\n")))
        << text.toStdString();
    EXPECT_EQ(text.split(u'\n').filter(QRegularExpression(QStringLiteral("^remove_folder "))),
              QStringList{QStringLiteral("remove_folder '") + prefix + QStringLiteral("/" TOVMAIL_INSTALL_MODULEDIR "'")});
}
