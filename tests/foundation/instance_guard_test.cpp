#include "instance_guard.h"
#include "temp_program_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

TEST(InstanceGuard, TheNameDependsOnTheFolderAlone)
{
    TempProgramFolder home;
    const QString folder = home.mkdir(QStringLiteral("station"));
    const QString name = InstanceGuard::mutexName(folder);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^TOVmail\\[[0-9A-F]{4}\\]$")).match(name).hasMatch()) << name.toStdString();

    // The same folder however it is written, and through a link.
    EXPECT_EQ(InstanceGuard::mutexName(folder + QStringLiteral("/")), name);
    EXPECT_EQ(InstanceGuard::mutexName(folder + QStringLiteral("/../station")), name);
    ASSERT_TRUE(QFile::link(folder, home.filePath(QStringLiteral("linked"))));
    EXPECT_EQ(InstanceGuard::mutexName(home.filePath(QStringLiteral("linked"))), name);

    // A folder that a first start has yet to create keeps its name once it exists.
    const QString later = QDir(home.filePath(QStringLiteral("linked"))).filePath(QStringLiteral("new/home"));
    const QString before = InstanceGuard::mutexName(later);
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/new/home")));
    EXPECT_EQ(InstanceGuard::mutexName(later), before);
    EXPECT_EQ(InstanceGuard::mutexName(folder + QStringLiteral("/new/home")), before);

    EXPECT_NE(InstanceGuard::mutexName(home.mkdir(QStringLiteral("other"))), name);
}

TEST(InstanceGuard, ASecondGuardOnTheFolderIsRefusedUntilTheFirstEnds)
{
    TempProgramFolder home;
    InstanceGuard first;
    ASSERT_TRUE(first.InitInstanceMutex(home.path()));
    EXPECT_TRUE(first.held());
    // The lock lies in this test's own runtime folder, not in /tmp.
    EXPECT_EQ(QFileInfo(first.lockFilePath()).path(), qEnvironmentVariable("XDG_RUNTIME_DIR"));
    EXPECT_EQ(QFileInfo(first.lockFilePath()).path(), home.runtimePath());

    InstanceGuard second;
    EXPECT_FALSE(second.InitInstanceMutex(home.path() + QStringLiteral("/.")));
    InstanceGuard beside;
    EXPECT_TRUE(beside.InitInstanceMutex(home.mkdir(QStringLiteral("other"))));

    first.FinalizeInstanceMutex();
    EXPECT_TRUE(second.InitInstanceMutex(home.path()));
}

// Stations started together know their order, so their windows open apart:
// the running ones count in the order of their names, a stale lock file not.
TEST(InstanceGuard, RunningInstancesKnowTheirRankByName)
{
    TempProgramFolder home;
    QStringList folders;
    for (const char *name : {"one", "two", "three"})
        folders << home.mkdir(QLatin1String(name));
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
        return InstanceGuard::mutexName(a) < InstanceGuard::mutexName(b);
    });
    InstanceGuard guards[3];
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(guards[i].InitInstanceMutex(folders[i]));
    EXPECT_EQ(InstanceGuard::rankAmongRunning(folders[0]), 0);
    EXPECT_EQ(InstanceGuard::rankAmongRunning(folders[1]), 1);
    EXPECT_EQ(InstanceGuard::rankAmongRunning(folders[2]), 2);

    guards[0].FinalizeInstanceMutex(); // its file stays behind
    ASSERT_TRUE(QFileInfo::exists(guards[0].lockFilePath()));
    EXPECT_EQ(InstanceGuard::rankAmongRunning(folders[1]), 0);
    EXPECT_EQ(InstanceGuard::rankAmongRunning(folders[2]), 1);
    EXPECT_EQ(InstanceGuard::rankAmongRunning(folders[0]), 0) << "not running";
}

// A station started after another one comes after it, whatever their names:
// the second window never opens on the first.
TEST(InstanceGuard, AnInstanceStartedLaterRanksAfterOneRunningAlready)
{
    TempProgramFolder home;
    QStringList folders{home.mkdir(QStringLiteral("one")), home.mkdir(QStringLiteral("two"))};
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) {
        return InstanceGuard::mutexName(a) < InstanceGuard::mutexName(b);
    });
    const QString &sortsFirst = folders[0];
    const QString &sortsLast = folders[1];
    InstanceGuard running;
    ASSERT_TRUE(running.InitInstanceMutex(sortsLast));

    // The later start: another process holding the lock of the folder whose name sorts first.
    InstanceGuard probe;
    ASSERT_TRUE(probe.InitInstanceMutex(sortsFirst));
    const QString lockFile = probe.lockFilePath();
    probe.FinalizeInstanceMutex();
    QProcess later;
    // It holds the lock until its input ends.
    later.start(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import fcntl, sys\n"
                                "f = open(sys.argv[1], 'a')\n"
                                "fcntl.flock(f, fcntl.LOCK_EX)\n"
                                "print('held', flush=True)\n"
                                "sys.stdin.read()\n"),
                 lockFile});
    ASSERT_TRUE(later.waitForReadyRead(10000)) << later.errorString().toStdString();

    EXPECT_EQ(InstanceGuard::rankAmongRunning(sortsLast), 0);
    EXPECT_EQ(InstanceGuard::rankAmongRunning(sortsFirst), 1);
    later.closeWriteChannel();
    EXPECT_TRUE(later.waitForFinished(10000));
}
