#include "file_utils.h"

#include "whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString numberedName(const QString &prefix, int n, const QString &extension)
{
    return prefix + QString::number(n) + extension;
}

// The next free number of each folder, prefix and extension, so that a
// folder of thousands of messages is not probed from 1 for every new one.
// A candidate comes from a scan of the folder; it is trusted for a second
// (another program may delete a file meanwhile, freeing a lower number), and
// forgotten when this program deletes a file in the folder or the number
// below it has gone. Whether a name is free is still decided by the
// exclusive create or rename alone: a wrong candidate costs a rescan, never a
// replaced file.
class FreeNumbers
{
public:
    static FreeNumbers &instance()
    {
        static FreeNumbers numbers;
        return numbers;
    }

    template <typename Place>
    QString take(const QString &folder, const QString &prefix, const QString &extension, Place place, int *error)
    {
        const QString dir = withSlash(folder);
        const QByteArray encodedDir = QFile::encodeName(dir);
        const QMutexLocker lock(&m_mutex);
        Numbering &numbering = m_numberings[keyOf(folder, prefix, extension)];
        bool fresh = numbering.candidate > 0 && Clock::now() - numbering.scannedAt < kTrustedFor
                     && lowerNumberTaken(dir, prefix, numbering.candidate, extension);
        if (!fresh)
            numbering.scan(encodedDir, QFile::encodeName(prefix), QFile::encodeName(extension));
        for (;;) {
            const int n = numbering.candidate;
            if (n <= 0) {
                *error = EEXIST; // every number taken
                return {};
            }
            const QString name = numberedName(prefix, n, extension);
            const int result = place(QFile::encodeName(dir + name));
            if (result == 0) {
                numbering.advancePast(n);
                return name;
            }
            if (result != EEXIST) {
                *error = result;
                return {};
            }
            if (fresh) {
                // Someone else took it: look at the folder as it is now.
                numbering.scan(encodedDir, QFile::encodeName(prefix), QFile::encodeName(extension));
                fresh = false;
            } else {
                numbering.advancePast(n); // taken since the scan
            }
        }
    }

    void forget(const QString &folder)
    {
        const QByteArray folderKey = folderKeyOf(folder);
        const QMutexLocker lock(&m_mutex);
        for (auto it = m_numberings.begin(); it != m_numberings.end();) {
            if (it.key().startsWith(folderKey))
                it = m_numberings.erase(it);
            else
                ++it;
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kTrustedFor{1};

    struct Numbering
    {
        int candidate = 0;          // the lowest number not known to be taken
        std::vector<int> takenAbove; // numbers above it that the last scan found taken, ascending
        size_t nextTaken = 0;
        Clock::time_point scannedAt;

        void scan(const QByteArray &dir, const QByteArray &prefix, const QByteArray &extension)
        {
            std::vector<int> taken = numbersIn(dir, prefix, extension);
            std::sort(taken.begin(), taken.end());
            taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
            candidate = 1;
            size_t i = 0;
            for (; i < taken.size() && taken[i] == candidate; ++i)
                ++candidate;
            takenAbove.assign(taken.begin() + qsizetype(i), taken.end());
            nextTaken = 0;
            scannedAt = Clock::now();
        }

        void advancePast(int n)
        {
            candidate = n < INT_MAX ? n + 1 : 0;
            while (candidate > 0 && nextTaken < takenAbove.size() && takenAbove[nextTaken] <= candidate) {
                if (takenAbove[nextTaken] == candidate)
                    candidate = candidate < INT_MAX ? candidate + 1 : 0;
                ++nextTaken;
            }
        }
    };

    // The numbers of the names prefix + N + extension in the folder, N
    // written as the names are made (decimal, no leading zero).
    static std::vector<int> numbersIn(const QByteArray &dir, const QByteArray &prefix, const QByteArray &extension)
    {
        std::vector<int> numbers;
        DIR *folder = ::opendir(dir.constData());
        if (!folder)
            return numbers;
        while (const dirent *entry = ::readdir(folder)) {
            const QByteArrayView name(entry->d_name);
            if (name.size() <= prefix.size() + extension.size() || !name.startsWith(prefix)
                || !name.endsWith(extension))
                continue;
            const QByteArrayView digits = name.sliced(prefix.size(), name.size() - prefix.size() - extension.size());
            if (digits.front() == '0')
                continue;
            qint64 value = 0;
            for (const char c : digits) {
                if (c < '0' || c > '9' || value > INT_MAX) {
                    value = -1;
                    break;
                }
                value = value * 10 + (c - '0');
            }
            if (value > 0 && value <= INT_MAX)
                numbers.push_back(int(value));
        }
        ::closedir(folder);
        return numbers;
    }

    // The folder as one text however it was written ("a/b", "a/b/", "a//b").
    static QByteArray folderKeyOf(const QString &folder)
    {
        return QFile::encodeName(QDir::cleanPath(QDir(folder).absolutePath())) + '\n';
    }

    static QByteArray keyOf(const QString &folder, const QString &prefix, const QString &extension)
    {
        return folderKeyOf(folder) + QFile::encodeName(prefix) + '\n' + QFile::encodeName(extension);
    }

    // The number below a candidate is always taken: when it has gone (the
    // folder emptied or made anew), the folder is looked at again.
    static bool lowerNumberTaken(const QString &dir, const QString &prefix, int candidate, const QString &extension)
    {
        if (candidate <= 1)
            return true;
        struct stat st {};
        return ::lstat(QFile::encodeName(dir + numberedName(prefix, candidate - 1, extension)).constData(), &st) == 0;
    }

    QMutex m_mutex;
    QHash<QByteArray, Numbering> m_numberings;
};

// Takes the first free name by place(), which answers 0 when it took the
// name, EEXIST when the name is taken, another errno when it can't go on.
template <typename Place>
QString takeFirstFreeName(const QString &folder, const QString &prefix, const QString &extension, Place place,
                          int *error = nullptr)
{
    int failure = 0;
    QString name = FreeNumbers::instance().take(folder, prefix, extension, place, &failure);
    if (error)
        *error = failure;
    return name;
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
    return QFileInfo::exists(source) && WholeFile::copy(source, target).inPlace();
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
                                     const QString &extension, int *error)
{
    const QByteArray from = QFile::encodeName(sourceFile);
    return takeFirstFreeName(
        folder, prefix, extension, [&from](const QByteArray &to) { return renameNoReplace(from, to); }, error);
}

bool OnSameMount(const QString &path, const QString &otherPath)
{
    const auto mountOf = [](const QString &p, struct statx *info) {
        return ::statx(AT_FDCWD, QFile::encodeName(p).constData(), 0, STATX_MNT_ID, info) == 0;
    };
    struct statx one {};
    struct statx other {};
    if (!mountOf(path, &one) || !mountOf(otherPath, &other))
        return false;
    if (one.stx_dev_major != other.stx_dev_major || one.stx_dev_minor != other.stx_dev_minor)
        return false;
    // A kernel before 5.8 doesn't tell the mount: the device has to do.
    return !(one.stx_mask & other.stx_mask & STATX_MNT_ID) || one.stx_mnt_id == other.stx_mnt_id;
}

bool ForceDirectoriesEx(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return false;
    QDir().mkpath(trimmed);
    return QFileInfo(trimmed).isDir();
}

namespace {

bool syncPath(const QString &path, int openFlags, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), openFlags | O_CLOEXEC);
    bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int savedErrno = errno;
    if (fd >= 0)
        ::close(fd);
    if (!synced && error)
        *error = QString::fromLocal8Bit(std::strerror(savedErrno));
    return synced;
}

} // namespace

bool SyncFile(const QString &path, QString *error)
{
    return syncPath(path, O_RDONLY, error);
}

bool SyncFolder(const QString &folder, QString *error)
{
    return syncPath(folder, O_RDONLY | O_DIRECTORY, error);
}

bool RenameWithoutReplacing(const QString &from, const QString &to)
{
    const int result = renameNoReplace(QFile::encodeName(from), QFile::encodeName(to));
    errno = result;
    return result == 0;
}

void ForgetFreeNumbers(const QString &folder)
{
    FreeNumbers::instance().forget(folder);
}

void DeleteFileIfExists(const QString &path)
{
    if (QFileInfo::exists(path) && QFile::remove(path))
        ForgetFreeNumbers(QFileInfo(path).absolutePath());
}

void DeleteFilesInDir(const QString &folder, const QString &mask)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList({mask}, QDir::Files | QDir::Hidden | QDir::System);
    // A file's own read-only mode doesn't keep it from being deleted here.
    for (const QString &name : names)
        QFile::remove(dir.filePath(name));
    if (!names.isEmpty())
        ForgetFreeNumbers(folder);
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
