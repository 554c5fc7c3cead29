#include "file_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString numberedName(const QString &prefix, int n, const QString &extension)
{
    return prefix + QString::number(n) + extension;
}

// Walks N = 1, 2, ... until place() takes a name; place() answers 0 when it
// did, EEXIST when the name is taken, another errno when it can't go on.
template <typename Place>
QString takeFirstFreeName(const QString &folder, const QString &prefix, const QString &extension, Place place)
{
    const QString dir = withSlash(folder);
    for (int n = 1; n < INT_MAX; ++n) {
        const QString name = numberedName(prefix, n, extension);
        const int result = place(QFile::encodeName(dir + name));
        if (result == 0)
            return name;
        if (result != EEXIST)
            return {};
    }
    return {};
}

int createExclusive(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without no-replace renames: a hard link fails on an existing name.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

} // namespace

quint32 GetVolumeSerialNumber(const QString &machineIdFile)
{
    QFile file(machineIdFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray digits = file.read(8);
    if (digits.size() != 8)
        return 0;
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    return ok ? value : 0;
}

bool CopyFileBlockwise(const QString &source, const QString &target)
{
    QFile input(source);
    if (!input.exists() || !input.open(QIODevice::ReadOnly))
        return false;
    QSaveFile output(target);
    if (!output.open(QIODevice::WriteOnly))
        return false;
    constexpr qint64 kBlockSize = 64 * 1024;
    for (;;) {
        const QByteArray block = input.read(kBlockSize);
        if (block.isEmpty())
            break;
        if (output.write(block) != block.size())
            return false;
    }
    if (input.error() != QFileDevice::NoError)
        return false;
    return output.commit();
}

qint64 GetFileSizeByName(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

QString GetFreeNumberedFileName(const QString &folder, const QString &prefix, const QString &extension)
{
    return takeFirstFreeName(folder, prefix, extension, createExclusive);
}

QString RenameToFreeNumberedFileName(const QString &sourceFile, const QString &folder, const QString &prefix,
                                     const QString &extension)
{
    const QByteArray from = QFile::encodeName(sourceFile);
    return takeFirstFreeName(folder, prefix, extension,
                             [&from](const QByteArray &to) { return renameNoReplace(from, to); });
}

bool ForceDirectoriesEx(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return false;
    QDir().mkpath(trimmed);
    return QFileInfo(trimmed).isDir();
}

void DeleteFileIfExists(const QString &path)
{
    if (QFileInfo::exists(path))
        QFile::remove(path);
}

void DeleteFilesInDir(const QString &folder, const QString &mask)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList({mask}, QDir::Files | QDir::Hidden | QDir::System);
    // A file's own read-only mode doesn't keep it from being deleted here.
    for (const QString &name : names)
        QFile::remove(dir.filePath(name));
}

void FindFilesToList(const QString &folder, const QString &mask, QStringList &list)
{
    if (folder.isEmpty() || mask.isEmpty())
        return;
    const QString dir = withSlash(folder);
    const QStringList names = QDir(dir).entryList(
        {mask}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names)
        list.append(dir + name);
}
