#include "instance_guard.h"

#include "crc16.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QStringLiteral("/tmp");
}

} // namespace

QString InstanceGuard::mutexName(const QString &programPath)
{
    const QString crc = QStringLiteral("%1").arg(Crc16OfStr(programPath), 4, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("TOVmail[") + crc + QLatin1Char(']');
}

QString InstanceGuard::programPath(const QString &programFolder, const QString &executablePath)
{
    return QDir(programFolder).filePath(QFileInfo(executablePath).fileName());
}

InstanceGuard::~InstanceGuard()
{
    FinalizeInstanceMutex();
}

bool InstanceGuard::InitInstanceMutex(const QString &programPath)
{
    FinalizeInstanceMutex();
    m_name = mutexName(programPath);
    m_lockFilePath = QDir(runtimeFolder()).filePath(m_name);
    const QByteArray path = QFile::encodeName(m_lockFilePath);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // no place for the lock: nothing to tell a second start by, so let this one run
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void InstanceGuard::FinalizeInstanceMutex()
{
    if (m_fd >= 0) {
        ::close(m_fd); // closing drops the lock; the file stays for the next start
        m_fd = -1;
    }
}
