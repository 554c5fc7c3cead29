#include "device_lock_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kFirstLineLimit = 64;

// Qt names the device by its path below /dev, a slash as an underscore.
QString lockFileName(const QString &devicePath)
{
    QString name = devicePath;
    const QString devPrefix = QStringLiteral("/dev/");
    if (name.startsWith(devPrefix))
        name = name.mid(devPrefix.size());
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

// Whether the user is one of this process's user namespace; files of the
// others show as the overflow user.
bool mappedHere(uid_t uid)
{
    QFile map(QStringLiteral("/proc/self/uid_map"));
    if (!map.open(QIODevice::ReadOnly))
        return true;
    for (const QByteArray &line : map.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() != 3)
            continue;
        const qulonglong first = fields[0].toULongLong();
        const qulonglong count = fields[2].toULongLong();
        if (uid >= first && uid - first < count)
            return true;
    }
    return false;
}

// The process number on the file's first line; 0 for a line that names no
// process ("4294967297" is not process 1).
qint64 processNumber(const QByteArray &head)
{
    const qsizetype end = head.indexOf('\n');
    bool ok = false;
    const qint64 pid = (end < 0 ? head : head.first(end)).trimmed().toLongLong(&ok);
    return ok && pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid : 0;
}

} // namespace

const QStringList &DeviceLockFile::lockFolders()
{
    static const QStringList folders{
        QStringLiteral("/var/lock"),  QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),
    };
    return folders;
}

QString DeviceLockFile::pathFor(const QString &devicePath, const QStringList &folders)
{
    const QString name = lockFileName(devicePath);
    for (const QString &folder : folders) {
        const QFileInfo folderInfo(folder);
        const QString path = folder + QLatin1Char('/') + name;
        if (folderInfo.isReadable() && (QFile::exists(path) || folderInfo.isWritable()))
            return path;
    }
    return {};
}

std::optional<DeviceLockFile> DeviceLockFile::of(const QString &devicePath)
{
    const QString path = pathFor(devicePath);
    if (path.isEmpty())
        return std::nullopt;
    return read(path);
}

std::optional<DeviceLockFile> DeviceLockFile::read(const QString &lockPath)
{
    // Anyone may plant a name in a shared lock folder: a FIFO there would
    // hold the open for ever, a link would lead to another file. Only a
    // regular file at the name itself is a lock file.
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat fileInfo = {};
    struct stat folderInfo = {};
    const QByteArray folder = QFile::encodeName(QFileInfo(lockPath).absolutePath());
    char head[kFirstLineLimit];
    ssize_t headSize = -1;
    if (::fstat(fd, &fileInfo) == 0 && S_ISREG(fileInfo.st_mode)) {
        do {
            headSize = ::read(fd, head, sizeof head);
        } while (headSize < 0 && errno == EINTR);
    }
    ::close(fd);
    if (headSize < 0 || ::stat(folder.constData(), &folderInfo) != 0)
        return std::nullopt;
    DeviceLockFile lock;
    lock.m_path = lockPath;
    lock.m_pid = processNumber(QByteArray(head, headSize));
    lock.m_owner = fileInfo.st_uid;
    lock.m_folderWritable = ::access(folder.constData(), W_OK | X_OK) == 0;
    lock.m_folderSticky = (folderInfo.st_mode & S_ISVTX) != 0;
    lock.m_folderOwner = folderInfo.st_uid;
    return lock;
}

QString DeviceLockFile::ownerName() const
{
    const passwd *entry = ::getpwuid(m_owner);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(m_owner);
}

bool DeviceLockFile::holderAlive() const
{
    if (m_pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(m_pid), 0) == 0 || errno == EPERM;
}

bool DeviceLockFile::removableBy(uid_t uid) const
{
    if (uid == m_owner)
        return true;
    // Root of a user namespace (a sandbox, a container) has no say over the
    // files of users it does not map.
    if (uid == 0)
        return uid != ::geteuid() || mappedHere(m_owner);
    // The folder's rights were read for this process alone.
    if (uid != ::geteuid() || !m_folderWritable)
        return false;
    return !m_folderSticky || uid == m_folderOwner;
}
