#include "instance_guard.h"

#include "crc16.h"

#include <QDir>
#include <QFileInfo>

#include <QFile>
#include <QHash>

#include <algorithm>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

constexpr const char *kNamePrefix = "TOVmail[";

// The files that hold an exclusive flock now, as /proc/locks names them
// ("<major>:<minor>:<inode>", the device in hex), with the holder's process id.
QHash<QByteArray, qint64> lockedFiles()
{
    QHash<QByteArray, qint64> locked;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return locked;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "1: FLOCK ADVISORY WRITE <pid> <dev:inode> 0 EOF"; a waiter has "->" after the number.
        if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[3] == "WRITE")
            locked.insert(fields[5], fields[4].toLongLong());
    }
    return locked;
}

QByteArray lockKey(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':'
           + QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':'
           + QByteArray::number(quint64(st.st_ino));
}

} // namespace

int InstanceGuard::rankAmongRunning(const QString &programFolder)
{
    const QString own = mutexName(programFolder);
    const QDir folder(runtimeFolder());
    const QHash<QByteArray, qint64> locked = lockedFiles();
    // In the order of their start (the holder's process id; one process's
    // instances by name), so that a later start never takes an earlier one's place.
    QList<std::pair<qint64, QString>> running;
    const QStringList names = folder.entryList(QDir::Files);
    for (const QString &name : names) {
        if (!name.startsWith(QLatin1String(kNamePrefix)))
            continue;
        const auto holder = locked.constFind(lockKey(folder.filePath(name)));
        if (holder != locked.cend())
            running.append({*holder, name});
    }
    const auto self = std::find_if(running.cbegin(), running.cend(), [&](const auto &r) { return r.second == own; });
    if (self == running.cend())
        return 0;
    return int(std::count_if(running.cbegin(), running.cend(), [&](const auto &r) { return r < *self; }));
}

QString InstanceGuard::mutexName(const QString &programFolder)
{
    const QString crc =
        QStringLiteral("%1").arg(Crc16OfStr(resolvedFolder(programFolder)), 4, 16, QLatin1Char('0')).toUpper();
    return QLatin1String(kNamePrefix) + crc + QLatin1Char(']');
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
