/*
 * Implements the owner-only file operations on top of WholeFile. Writes and copies go through
 * WholeFile with owner-only options, and most of them return only whether the outcome's content is
 * in place; writeFileSynced hands back the whole Outcome. readFile opens the file itself so that
 * errno can tell a missing file from one that can't be read. Temporaries come from WholeFile, and
 * openTemporary wraps the descriptor in a QFile. Every failure fills the optional errorText
 * through fail.
 */
#include "private_files.h"

#include "keystream_coder.h"
#include "whole_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace PrivateFiles {

namespace {

// Owner only from the first byte: a package, a login file or a message.
constexpr WholeFile::Options kPrivate{WholeFile::kOwnerOnly, false, false};
constexpr WholeFile::Options kPrivateSynced{WholeFile::kOwnerOnly, true, false};

// Always returns false, so error paths can end with return fail(...).
bool fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
    return false;
}

} // namespace

std::optional<QByteArray> readFile(const QString &path, QString *errorText, bool *missing)
{
    if (missing)
        *missing = false;
    // Opened here to learn the system's own cause: only ENOENT says that
    // the file isn't there (a folder that can't be searched, a file where a
    // folder should be, a failing disk are no absence).
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // errno is saved at once, because the calls that build the message below may change it.
        const int error = errno;
        if (missing)
            *missing = error == ENOENT;
        fail(errorText, QStringLiteral("Can't read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
        return std::nullopt;
    }
    QFile file;
    QByteArray bytes;
    // With AutoCloseHandle the QFile closes fd itself; when open fails, the descriptor is closed
    // in the else branch instead.
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        bytes = file.readAll();
        // readAll may return partial bytes on error, so error() is checked rather than emptiness;
        // an empty file is a successful empty result.
        if (file.error() == QFileDevice::NoError)
            return bytes;
    } else {
        ::close(fd);
    }
    // Reached when either QFile's open or its read fails, with Qt's own reason.
    fail(errorText, QStringLiteral("Can't read %1: %2").arg(path, file.errorString()));
    return std::nullopt;
}

QString writeThrough(QFileDevice &out, QByteArrayView bytes)
{
    const int fd = out.handle();
    // A closed device gives its own error; an open one with no descriptor can't be written past
    // its buffer.
    if (fd < 0)
        return out.isOpen() ? QStringLiteral("no file descriptor") : out.errorString();
    const int error = WholeFile::writeAll(fd, bytes);
    // writeAll reports an errno value, 0 on success, which is turned into the system's text.
    return error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

QString systemWords(const QString &reason)
{
    return WholeFile::systemWords(reason);
}

bool writeFile(const QString &target, QByteArrayView bytes, QString *errorText)
{
    return WholeFile::write(target, bytes, kPrivate, errorText).inPlace();
}

WholeFile::Outcome writeFileSynced(const QString &target, QByteArrayView bytes, QString *errorText)
{
    return WholeFile::write(target, bytes, kPrivateSynced, errorText);
}

bool copyFile(const QString &source, const QString &target, QString *errorText)
{
    if (errorText)
        errorText->clear();
    // The existence check makes a missing source return false with errorText cleared, as the
    // header promises.
    if (!QFileInfo::exists(source))
        return false;
    return WholeFile::copy(source, target, {}, kPrivate, errorText).inPlace();
}

bool codeFile(const QString &source, const QString &target, quint64 key, QString *errorText)
{
    if (!QFileInfo::exists(source))
        return fail(errorText, QString::fromLatin1(kCipherInputMissingText));
    // One coder from the first block to the last: every byte meets its key byte.
    KeystreamCoder coder(key);
    // The coder is captured by reference, so its keystream goes on from block to block instead of
    // restarting.
    return WholeFile::copy(source, target, [&coder](QByteArray &block) { coder.CipherStream(block); }, kPrivate,
                           errorText)
        .inPlace();
}

bool replaceWith(const QString &source, const QString &target, QString *errorText)
{
    // On POSIX, rename replaces an existing target in one step; errno is read straight away for
    // the reason.
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    return fail(errorText, QStringLiteral("Can't put %1 in place: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno))));
}

QString createTemporary(const QString &folder, QString *errorText)
{
    QString reason;
    const QString path = WholeFile::createTemporary(folder, &reason);
    if (path.isEmpty())
        fail(errorText, WholeFile::systemWords(reason));
    return path;
}

QString openTemporary(const QString &folder, QFile &file, QString *errorText)
{
    QString path;
    QString reason;
    const int fd = WholeFile::openTemporaryFile(folder, &path, &reason);
    if (fd < 0) {
        fail(errorText, WholeFile::systemWords(reason));
        return {};
    }
    // Unbuffered keeps Qt's write buffer empty, as writeThrough requires.
    if (file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        return path;
    // On failure the descriptor is closed and the new file removed, so no empty temporary stays
    // behind.
    fail(errorText, file.errorString());
    ::close(fd);
    QFile::remove(path);
    return {};
}

} // namespace PrivateFiles
