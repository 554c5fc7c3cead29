/*
 * Lets a test run a second time in a child process inside its own user and mount namespaces, where
 * it may mount tmpfs without root. The outer run calls runCurrentTestInside, which starts this
 * executable under unshare with the inside variable set and a gtest filter naming the one test.
 * The child then sees inside() as true and can create Mount objects or drop its file capabilities.
 */
#include "small_disk.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace SmallDisk {

namespace {

constexpr const char *kInsideVariable = "TOVMAIL_TEST_SMALL_DISK";
constexpr int kProbeMs = 10000;
constexpr int kRunMs = 110000; // below the test's own time-out, so its output is shown

QStringList unshareArguments() { return {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount")}; }

} // namespace

bool inside()
{
    return qEnvironmentVariableIsSet(kInsideVariable);
}

bool available()
{
    // The probe runs once per process; later calls return the cached result.
    static const bool canUnshare = [] {
        QProcess probe;
        probe.start(QStringLiteral("unshare"), unshareArguments() + QStringList{QStringLiteral("true")});
        return probe.waitForFinished(kProbeMs) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }();
    return canUnshare;
}

void runCurrentTestInside()
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromLatin1(test->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(test->name());
    QProcess run;
    // The child inherits the whole environment plus the variable that makes inside() true there.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kInsideVariable), QStringLiteral("1"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("unshare"), unshareArguments()
                                             + QStringList{QCoreApplication::applicationFilePath(),
                                                           QStringLiteral("--gtest_filter=") + name});
    // Past kRunMs the child is killed, and the output it gave so far is still reported.
    const bool ended = run.waitForFinished(kRunMs);
    if (!ended) {
        run.kill();
        run.waitForFinished(5000);
    }
    const QByteArray output = run.readAll();
    EXPECT_TRUE(ended && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0)
        << "the run with the small disk failed:\n" << output.toStdString();
    // A run that found no such test would pass on nothing.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

bool dropFilePrivileges(QString *error)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // Reads the current capability sets; version 3 spreads them over _LINUX_CAPABILITY_U32S_3
    // words, CAP_TO_INDEX picks each capability's word and CAP_TO_MASK its bit.
    bool done = ::syscall(SYS_capget, &header, data) == 0;
    if (done) {
        // Only the effective bits are cleared; the permitted set is left as it was.
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
        done = ::syscall(SYS_capset, &header, data) == 0;
    }
    if (!done && error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    return done;
}

Mount::Mount(const QString &folder, int kbytes)
    : m_folder(folder)
{
    // For example, kbytes 32 gives "size=32k,mode=0700".
    const QByteArray options = "size=" + QByteArray::number(kbytes) + "k,mode=0700";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0)
        m_mounted = true;
    else
        m_error = QString::fromLocal8Bit(std::strerror(errno));
}

Mount::~Mount()
{
    // MNT_DETACH unmounts even while files on it are still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

} // namespace SmallDisk
