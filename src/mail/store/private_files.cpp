#include "private_files.h"

#include "file_utils.h"
#include "keystream_coder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace PrivateFiles {

namespace {

constexpr qint64 kBlockSize = 64 * 1024;
// Hidden and not "*.msg": no listing, package or count ever takes one in.
constexpr const char *kTemporarySuffix = ".tmp";
const QString kTemporaryTemplate = QStringLiteral(".package-XXXXXX") + QLatin1String(kTemporarySuffix);

bool fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
    return false;
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath() + QLatin1Char('/');
}

// Fills a fresh owner-only file next to target and renames it into place.
// fill writes the content and returns false with the reason on failure.
// synced: the content reaches the disk before the rename, the folder's entry
// after it, so not even a power loss shows the file empty or missing.
template <typename Fill>
bool writeThroughTemporary(const QString &target, Fill fill, QString *errorText, bool synced = false)
{
    QTemporaryFile file(folderOf(target) + kTemporaryTemplate);
    if (!file.open())
        return fail(errorText, QStringLiteral("Can't create a file in %1: %2").arg(folderOf(target), file.errorString()));
    if (!fill(file))
        return false;
    if (!file.flush())
        return fail(errorText, QStringLiteral("Can't write %1: %2").arg(target, file.errorString()));
    if (synced && ::fsync(file.handle()) != 0)
        return fail(errorText, QStringLiteral("Can't write %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    if (!replaceWith(file.fileName(), target, errorText))
        return false;
    file.setAutoRemove(false);
    QString reason;
    if (synced && !SyncFolder(folderOf(target), &reason))
        return fail(errorText, QStringLiteral("Can't write %1: %2").arg(target, reason));
    return true;
}

bool writeAll(QFileDevice &out, const QByteArray &block, const QString &target, QString *errorText)
{
    const QString reason = writeThrough(out, block);
    if (reason.isEmpty())
        return true;
    return fail(errorText, QStringLiteral("Can't write %1: %2").arg(target, reason));
}

// Streams source through code (which may change each block) into target.
template <typename Code>
bool transformFile(const QString &source, const QString &target, Code code, QString *errorText)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return fail(errorText, QStringLiteral("Can't open %1: %2").arg(source, input.errorString()));
    return writeThroughTemporary(
        target,
        [&](QFileDevice &out) {
            for (;;) {
                QByteArray block = input.read(kBlockSize);
                if (block.isEmpty())
                    break;
                code(block);
                if (!writeAll(out, block, target, errorText))
                    return false;
            }
            if (input.error() != QFileDevice::NoError)
                return fail(errorText, QStringLiteral("Can't read %1: %2").arg(source, input.errorString()));
            return true;
        },
        errorText);
}

} // namespace

std::optional<QByteArray> readFile(const QString &path, QString *errorText)
{
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
        if (file.error() == QFileDevice::NoError)
            return bytes;
    }
    fail(errorText, QStringLiteral("Can't read %1: %2").arg(path, file.errorString()));
    return std::nullopt;
}

QString writeThrough(QFileDevice &out, QByteArrayView bytes)
{
    const int fd = out.handle();
    if (fd < 0)
        return out.isOpen() ? QStringLiteral("no file descriptor") : out.errorString();
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return QString::fromLocal8Bit(std::strerror(errno));
        }
        data += written;
        left -= written;
    }
    return {};
}

QString systemWords(const QString &reason)
{
    return reason.section(QStringLiteral(": "), -1);
}

bool writeFile(const QString &target, QByteArrayView bytes, QString *errorText)
{
    return writeThroughTemporary(
        target,
        [&](QFileDevice &out) { return writeAll(out, bytes.toByteArray(), target, errorText); },
        errorText);
}

bool writeFileSynced(const QString &target, QByteArrayView bytes, QString *errorText)
{
    return writeThroughTemporary(
        target,
        [&](QFileDevice &out) { return writeAll(out, bytes.toByteArray(), target, errorText); },
        errorText, true);
}

bool copyFile(const QString &source, const QString &target, QString *errorText)
{
    if (errorText)
        errorText->clear();
    if (!QFileInfo::exists(source))
        return false;
    return transformFile(source, target, [](QByteArray &) {}, errorText);
}

bool codeFile(const QString &source, const QString &target, quint64 key, QString *errorText)
{
    if (!QFileInfo::exists(source))
        return fail(errorText, QString::fromLatin1(kCipherInputMissingText));
    // One coder from the first block to the last: every byte meets its key byte.
    KeystreamCoder coder(key);
    return transformFile(source, target, [&coder](QByteArray &block) { coder.CipherStream(block); }, errorText);
}

bool replaceWith(const QString &source, const QString &target, QString *errorText)
{
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    return fail(errorText, QStringLiteral("Can't put %1 in place: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno))));
}

QString createTemporary(const QString &folder, QString *errorText)
{
    // Created under its name at once (owner only, never an existing file):
    // one file per package entry, so no step more than needed.
    QByteArray path = QFile::encodeName(QDir(folder).filePath(kTemporaryTemplate));
    const int fd = ::mkostemps(path.data(), int(std::strlen(kTemporarySuffix)), O_CLOEXEC);
    if (fd < 0) {
        fail(errorText, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    ::close(fd);
    return QFile::decodeName(path);
}

} // namespace PrivateFiles
