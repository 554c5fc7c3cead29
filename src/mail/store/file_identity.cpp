#include "file_identity.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kMaxUniqueIdLength = 70;
// A file system's clock moves in ticks of a few milliseconds: a file born
// this long before a listing was not born in its tick.
constexpr qint64 kBornBeforeListingNs = 2LL * 1000 * 1000 * 1000;

qint64 nanoseconds(const statx_timestamp &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

std::optional<FileIdentity> identityOf(int directoryFd, const char *path, int flags)
{
    struct statx st {};
    if (::statx(directoryFd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return std::nullopt;
    FileIdentity identity;
    identity.device = (quint64(st.stx_dev_major) << 32) | st.stx_dev_minor;
    identity.inode = st.stx_ino;
    identity.modifiedNs = nanoseconds(st.stx_mtime);
    identity.bornNs = (st.stx_mask & STATX_BTIME) ? nanoseconds(st.stx_btime) : nanoseconds(st.stx_ctime);
    identity.size = qint64(st.stx_size);
    return identity;
}

// The inode's generation: a freed inode that a new file takes gets a new one.
quint32 generationOf(int fd)
{
    int generation = 0;
    return ::ioctl(fd, FS_IOC_GETVERSION, &generation) == 0 ? quint32(generation) : 0;
}

bool isPlainIdText(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

} // namespace

std::optional<FileIdentity> FileIdentity::ofPath(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return identityOf(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW); // without its generation
    std::optional<FileIdentity> identity = ofDescriptor(fd);
    ::close(fd);
    return identity;
}

std::optional<FileIdentity> FileIdentity::ofListedPath(const QString &path, const FileIdentity &before,
                                                      qint64 listedAtNs)
{
    const QByteArray name = QFile::encodeName(path);
    std::optional<FileIdentity> now = identityOf(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW);
    if (!now)
        return std::nullopt;
    now->generation = before.generation;
    if (*now == before && before.bornNs < listedAtNs - kBornBeforeListingNs)
        return now;
    return ofPath(path);
}

std::optional<FileIdentity> FileIdentity::ofDescriptor(int fd)
{
    std::optional<FileIdentity> identity = identityOf(fd, "", AT_EMPTY_PATH);
    if (identity)
        identity->generation = generationOf(fd);
    return identity;
}

bool FileIdentity::openListed(QFile &file, QString *errorText) const
{
    const auto fail = [&](const QString &text) {
        if (errorText)
            *errorText = text;
        file.close();
        return false;
    };
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Can't read %1: %2").arg(file.fileName(), file.errorString()));
    if (FileIdentity::ofDescriptor(file.handle()) != *this)
        return fail(QStringLiteral("%1 is no longer the message listed").arg(file.fileName()));
    return true;
}

QByteArray FileIdentity::uniqueId(const QString &name) const
{
    // The name tells the message to a reader of the id; inode, generation
    // and birth tell this file from any that had the name or inode before.
    QByteArray stem = QFile::encodeName(name);
    if (stem.endsWith(".msg"))
        stem.chop(4);
    const QByteArray id = stem + '.' + QByteArray::number(inode, 16) + '.' + QByteArray::number(generation, 16) + '.'
                          + QByteArray::number(bornNs, 16);
    if (id.size() <= kMaxUniqueIdLength && isPlainIdText(stem))
        return id;
    return QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex();
}
