#include "temp_program_folder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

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

// The program is up once its start-up lines are in the log.
bool waitUntilStarted(const QString &home)
{
    QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        const QStringList lines = logLines(home);
        if (!lines.filter(QStringLiteral("--- TOVmail version")).isEmpty())
            return true;
        QThread::msleep(20);
    }
    return false;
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

// Only a server relaying for a caller needs libcurl, only the sound-card test
// Qt Multimedia, only a package libzip and only a message GMime: a start with
// no mail loads none of them, nor the many libraries behind them (a third of
// its time went to loading them).
TEST(AppStart, AStartWithoutMailLoadsNoneOfTheLibrariesOnlyMailOrTheSoundCardNeed)
{
    TempProgramFolder home;
    std::unique_ptr<QProcess> program(startProgram(home.path()));
    ASSERT_TRUE(waitUntilStarted(home.path()));

    QFile maps(QStringLiteral("/proc/%1/maps").arg(program->processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("/libQt6Widgets.so")) << "the program's mappings are listed";
    for (const char *library : {"/libcurl.so", "/libQt6Multimedia.so", "/tovmail_sound.so", "/libzip.so", "/libgmime-3.0.so",
                                "/tovmail_mime.so"})
        EXPECT_FALSE(mapped.contains(library)) << library;

    terminate(*program, SIGTERM);
    EXPECT_EQ(program->exitCode(), 0);
}
