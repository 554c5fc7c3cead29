#include "whole_file.h"

#include "file_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WholeFile {

namespace {

constexpr int kNameAttempts = 100;
constexpr qint64 kBlockSize = 64 * 1024;
constexpr int kLinkDepth = 40;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
    return false;
}

QString cantWrite(const QString &target, const QString &reason)
{
    return QStringLiteral("Can't write %1: %2").arg(target, reason);
}

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath() + QLatin1Char('/');
}

QByteArray temporaryName(const QString &folder)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray random(6, '\0');
    for (char &c : random)
        c = kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
    return QFile::encodeName(withSlash(folder)) + ".wholefile-" + random + ".tmp";
}

struct Temporary
{
    int fd = -1;
    QByteArray path;
};

// A new file of the folder under a fresh temporary name, open to write.
// createMode goes through the umask as for any new file; label names the
// file in a reason.
Temporary openTemporary(const QString &folder, const QString &label, mode_t createMode, QString *errorText)
{
    Temporary temporary;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporary.path = temporaryName(folder);
        temporary.fd = ::open(temporary.path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (temporary.fd >= 0 || errno != EEXIST)
            break;
    }
    if (temporary.fd < 0)
        fail(errorText, cantWrite(label, errnoText(errno)));
    return temporary;
}

// Where the content goes: the target, or with followLink the file its
// links lead to (also one that doesn't exist yet).
QString finalTarget(const QString &target, bool followLink)
{
    QString path = target;
    for (int depth = 0; followLink && depth < kLinkDepth; ++depth) {
        const QFileInfo info(path);
        if (!info.isSymLink())
            break;
        path = info.symLinkTarget();
    }
    return path;
}

// The mode the new file ends with: the one asked for, the old file's, or
// -1 for a new file's usual one (0666 less the umask, set at the create).
int finalMode(const QString &target, int mode)
{
    if (mode != kKeepMode)
        return mode;
    struct stat old {};
    if (::stat(QFile::encodeName(target).constData(), &old) == 0 && S_ISREG(old.st_mode))
        return int(old.st_mode & 07777);
    return -1;
}

// Writes the whole content into a fresh temporary of the folder: fill, sync
// when asked, close, each checked. The temporary's path, or empty with the
// reason (the temporary then removed). label names the file in a reason.
QByteArray fillTemporary(const QString &folder, const QString &label, const Fill &fill, int mode, bool synced,
                         QString *errorText)
{
    // Private until its mode is set: nobody reads a password through a
    // moment of wider rights.
    Temporary temporary = openTemporary(folder, label, mode < 0 ? 0666 : 0600, errorText);
    if (temporary.fd < 0)
        return {};
    Output out(temporary.fd, label);
    bool done = true;
    if (mode >= 0 && ::fchmod(temporary.fd, mode_t(mode)) != 0)
        done = out.fail(cantWrite(label, errnoText(errno)));
    done = done && fill(out) && !out.failed();
    if (done && synced && ::fsync(temporary.fd) != 0)
        done = out.fail(cantWrite(label, errnoText(errno)));
    // A file system may report a failed write-back only at the close.
    if (::close(temporary.fd) != 0 && done)
        done = out.fail(cantWrite(label, errnoText(errno)));
    if (!done) {
        ::unlink(temporary.path.constData());
        fail(errorText, out.failed() ? out.error() : cantWrite(label, QStringLiteral("not written")));
        return {};
    }
    return temporary.path;
}

QString temporaryLabel(const QString &folder)
{
    return QStringLiteral("a file in ") + withSlash(folder);
}

Fill bytesFill(QByteArrayView bytes)
{
    return [bytes](Output &out) { return out.write(bytes); };
}

} // namespace

bool Output::write(QByteArrayView bytes)
{
    if (failed())
        return false;
    const int error = writeAll(m_fd, bytes);
    if (error != 0)
        return fail(cantWrite(m_target, errnoText(error)));
    return true;
}

bool Output::fail(const QString &reason)
{
    if (m_error.isEmpty())
        m_error = reason.isEmpty() ? cantWrite(m_target, QStringLiteral("not written")) : reason;
    return false;
}

int writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing would be tried for ever.
        if (written <= 0)
            return written < 0 ? errno : EIO;
        data += written;
        left -= written;
    }
    return 0;
}

Outcome write(const QString &target, QByteArrayView bytes, const Options &options, QString *errorText)
{
    return write(target, bytesFill(bytes), options, errorText);
}

Outcome write(const QString &target, const Fill &fill, const Options &options, QString *errorText)
{
    const QString path = finalTarget(target, options.followLink);
    const QString folder = folderOf(path);
    const QByteArray temporary =
        fillTemporary(folder, target, fill, finalMode(path, options.mode), options.synced, errorText);
    if (temporary.isEmpty())
        return Outcome::Failed;
    if (std::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        fail(errorText, QStringLiteral("Can't put %1 in place: %2").arg(target, errnoText(error)));
        return Outcome::Failed;
    }
    QString reason;
    if (options.synced && !SyncFolder(folder, &reason)) {
        fail(errorText, QStringLiteral("Can't sync the folder of %1: %2").arg(target, reason));
        return Outcome::NotDurable;
    }
    return Outcome::Written;
}

Outcome copy(const QString &source, const QString &target, const BlockCode &code, const Options &options,
             QString *errorText)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        fail(errorText, QStringLiteral("Can't open %1: %2").arg(source, input.errorString()));
        return Outcome::Failed;
    }
    const auto fill = [&](Output &out) {
        for (;;) {
            QByteArray block = input.read(kBlockSize);
            if (block.isEmpty())
                break;
            if (code)
                code(block);
            if (!out.write(block))
                return false;
        }
        if (input.error() != QFileDevice::NoError)
            return out.fail(QStringLiteral("Can't read %1: %2").arg(source, input.errorString()));
        return true;
    };
    return write(target, fill, options, errorText);
}

QString writeTemporary(const QString &folder, QByteArrayView bytes, const Options &options, QString *errorText)
{
    const int mode = options.mode == kKeepMode ? -1 : options.mode;
    return QFile::decodeName(
        fillTemporary(folder, temporaryLabel(folder), bytesFill(bytes), mode, options.synced, errorText));
}

QString createTemporary(const QString &folder, QString *errorText)
{
    QString path;
    const int fd = openTemporaryFile(folder, &path, errorText);
    if (fd < 0)
        return {};
    ::close(fd);
    return path;
}

int openTemporaryFile(const QString &folder, QString *path, QString *errorText)
{
    const Temporary temporary = openTemporary(folder, temporaryLabel(folder), 0600, errorText);
    if (temporary.fd >= 0 && path)
        *path = QFile::decodeName(temporary.path);
    return temporary.fd;
}

QString systemWords(const QString &reason)
{
    return reason.section(QStringLiteral(": "), -1);
}

} // namespace WholeFile
