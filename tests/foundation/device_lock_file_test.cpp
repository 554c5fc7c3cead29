#include "device_lock_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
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

// A name planted in a shared lock folder is no lock file: a FIFO is not
// waited on (nobody writes it), a link is not followed.
TEST(DeviceLockFile, OnlyARegularFileAtTheNameIsALockFile)
{
    QTemporaryDir folder;
    const QString fifo = folder.path() + QStringLiteral("/LCK..fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto reading = std::async(std::launch::async, [&] { return DeviceLockFile::read(fifo); });
    const bool returned = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) {
        // Let the stuck reader go before failing.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    ASSERT_TRUE(returned) << "the open of a FIFO waits for a writer";
    EXPECT_FALSE(reading.get());

    const QString real = writeLock(folder.path(), QStringLiteral("elsewhere"), ::getpid());
    const QString link = folder.path() + QStringLiteral("/LCK..link");
    ASSERT_TRUE(QFile::link(real, link));
    EXPECT_FALSE(DeviceLockFile::read(link));
    EXPECT_TRUE(DeviceLockFile::read(real));
}

// A first line that names no process names none, whatever a cast of it to a
// process number would give: the lock is stale, no running process holds it.
TEST(DeviceLockFile, AProcessNumberOutOfRangeNamesNoProcess)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/LCK..a");
    for (const QByteArray &line : {QByteArray("4294967297"), QByteArray("2147483648"), QByteArray("-1"),
                                   QByteArray("0"), QByteArray("12abc"), QByteArray("")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(line + "\nholder\nhost\n");
        file.close();
        const auto lock = DeviceLockFile::read(path);
        ASSERT_TRUE(lock) << line.constData();
        EXPECT_EQ(lock->holderPid(), 0) << line.constData();
        EXPECT_FALSE(lock->holderAlive()) << line.constData();
    }
    // A number in range, without a line end, still counts.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::number(::getpid()));
    file.close();
    const auto lock = DeviceLockFile::read(path);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->holderPid(), ::getpid());
    EXPECT_TRUE(lock->holderAlive());
}
