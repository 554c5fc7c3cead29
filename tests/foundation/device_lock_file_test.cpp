#include "device_lock_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString writeLock(const QString &folder, const QString &name, qint64 pid)
{
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QByteArray::number(pid) + "\nholder\nhost\n");
    return path;
}

// A process number that was in use a moment ago and no longer is.
qint64 endedPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace

// Qt's serial port names the file after the device below /dev and takes the
// first folder it can read that holds the file or lets it write one.
TEST(DeviceLockFile, LiesInTheFirstFolderThatHoldsItOrTakesIt)
{
    QTemporaryDir shut;
    QTemporaryDir holding;
    QTemporaryDir open;
    ASSERT_FALSE(writeLock(holding.path(), QStringLiteral("LCK..pts_3"), 1).isEmpty());
    ::chmod(QFile::encodeName(shut.path()).constData(), 0500);
    ::chmod(QFile::encodeName(holding.path()).constData(), 0500);
    const QStringList folders{QStringLiteral("/no/such/folder"), shut.path(), holding.path(), open.path()};

    // Root writes into every folder, so the first one there is serves it.
    const bool root = ::geteuid() == 0;
    EXPECT_EQ(DeviceLockFile::pathFor(QStringLiteral("/dev/pts/3"), folders),
              (root ? shut.path() : holding.path()) + "/LCK..pts_3");
    EXPECT_EQ(DeviceLockFile::pathFor(QStringLiteral("/dev/ttyUSB0"), folders),
              (root ? shut.path() : open.path()) + "/LCK..ttyUSB0");
    ::chmod(QFile::encodeName(shut.path()).constData(), 0700);
    ::chmod(QFile::encodeName(holding.path()).constData(), 0700);
}

// A lock of a program that runs is no one's to clear; one of an ended
// program is its owner's (and root's), and another user's stays.
TEST(DeviceLockFile, TellsWhetherItsHolderRunsAndWhoMayClearIt)
{
    QTemporaryDir folder;
    const qint64 ended = endedPid();
    ASSERT_GT(ended, 0);
    const auto running = DeviceLockFile::read(writeLock(folder.path(), "LCK..a", ::getpid()));
    const auto left = DeviceLockFile::read(writeLock(folder.path(), "LCK..b", ended));
    ASSERT_TRUE(running && left);

    EXPECT_TRUE(running->holderAlive());
    EXPECT_FALSE(left->holderAlive());
    EXPECT_EQ(left->holderPid(), ended);
    EXPECT_EQ(left->owner(), ::geteuid());
    EXPECT_TRUE(left->removableBy(::geteuid()));
    EXPECT_TRUE(left->removableBy(0));
    const uid_t another = ::geteuid() == 0 ? 65534 : ::geteuid() + 1;
    EXPECT_FALSE(left->removableBy(another));
    EXPECT_FALSE(DeviceLockFile::read(folder.path() + "/LCK..none"));
}
