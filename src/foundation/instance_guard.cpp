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

// The folder's path with every link resolved, also while the folder itself
// doesn't exist yet (a first start creates it later): its nearest existing
// ancestor is resolved and the missing rest appended.
QString resolvedFolder(const QString &programFolder)
{
    QString existing = QDir::cleanPath(QDir(programFolder).absolutePath());
    QString missing;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        if (info.path() == existing)
            break; // the root: nothing exists
        missing = missing.isEmpty() ? info.fileName() : info.fileName() + QLatin1Char('/') + missing;
        existing = info.path();
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    const QString base = canonical.isEmpty() ? existing : canonical;
    return missing.isEmpty() ? base : QDir(base).filePath(missing);
}

} // namespace

QString InstanceGuard::mutexName(const QString &programFolder)
{
    const QString crc =
        QStringLiteral("%1").arg(Crc16OfStr(resolvedFolder(programFolder)), 4, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("TOVmail[") + crc + QLatin1Char(']');
}

InstanceGuard::~InstanceGuard()
{
    FinalizeInstanceMutex();
}

bool InstanceGuard::InitInstanceMutex(const QString &programFolder)
{
    FinalizeInstanceMutex();
    m_name = mutexName(programFolder);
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
