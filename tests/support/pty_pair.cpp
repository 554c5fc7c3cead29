/*
 * Owns both ends of a raw pseudo-terminal for a test. The constructor opens the pair and makes the
 * master non-blocking, so every read and write on it returns at once. The waiting methods poll the
 * master inside QTest::qWaitFor while the event loop runs. A failed open leaves the master at -1,
 * which isValid reports and which each master method treats as a closed end. closeMaster sets that
 * same state early, and the destructor closes whatever is still open.
 */
#include "pty_pair.h"

#include "pseudo_terminal.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    termios raw{};
    cfmakeraw(&raw);
    cfsetspeed(&raw, B38400);
    PseudoTerminal pair;
    // On failure both descriptors stay -1 and the slave path stays empty, so linkAsComPort returns
    // false.
    if (!pair.open(&raw))
        return;
    m_master = pair.master;
    m_slave = pair.slave;
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_slavePath = pair.slavePath;
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

bool PtyPair::linkAsComPort(const QString &programFolder, int number) const
{
    return isValid() && linkDeviceAsComPort(programFolder, number, m_slavePath);
}

bool PtyPair::linkDeviceAsComPort(const QString &programFolder, int number, const QString &devicePath)
{
    const QString folder = programFolder + QStringLiteral("/dev");
    const QString link = folder + QStringLiteral("/com") + QString::number(number);
    QDir().mkpath(folder);
    QFile::remove(link);
    return !devicePath.isEmpty() && QFile::link(devicePath, link);
}

bool PtyPair::writeMaster(const QByteArray &bytes, int timeoutMs)
{
    qsizetype done = 0;
    return QTest::qWaitFor(
        [&] {
            // done lives outside the lambda, so each poll resumes where the last partial write
            // stopped.
            while (m_master >= 0 && done < bytes.size()) {
                const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
                if (n <= 0)
                    break;
                done += n;
            }
            return done == bytes.size();
        },
        timeoutMs);
}

QByteArray PtyPair::readMaster(qsizetype count, int timeoutMs)
{
    QByteArray got;
    (void)QTest::qWaitFor(
        [&] {
            got += readMasterAvailable();
            return got.size() >= count;
        },
        timeoutMs);
    return got;
}

QByteArray PtyPair::readMasterAvailable()
{
    QByteArray got;
    char buffer[4096];
    while (m_master >= 0) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, n);
    }
    return got;
}

void PtyPair::closeMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}
