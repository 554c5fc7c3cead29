#include "message_journal.h"

#include "checkpoint.h"
#include "file_utils.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

QString errorName(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

MessageJournal::MessageJournal(int fd, QString temporaryPath, QString journalPath)
    : m_fd(fd)
    , m_temporaryPath(std::move(temporaryPath))
    , m_journalPath(std::move(journalPath))
{
}

MessageJournal::~MessageJournal()
{
    drop();
}

void MessageJournal::drop()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    QFile::remove(m_temporaryPath);
}

int MessageJournal::writeAll(int fd, QByteArrayView bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return errno != 0 ? errno : EIO;
        written += n;
    }
    return 0;
}

bool MessageJournal::append(QByteArrayView bytes)
{
    if (m_fd < 0 || m_error != 0)
        return false;
    m_error = writeAll(m_fd, bytes);
    return m_error == 0;
}

QString MessageJournal::folder() const
{
    return QFileInfo(m_journalPath).path();
}

std::optional<QString> MessageJournal::commit(QString *errorText, bool synced)
{
    if (m_fd < 0)
        return std::nullopt;
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 && m_error == 0)
        m_error = errno;
    if (m_error != 0) {
        QFile::remove(m_temporaryPath);
        if (errorText)
            *errorText = QStringLiteral("Can't write %1: %2").arg(m_temporaryPath, errorName(m_error));
        return std::nullopt;
    }
    Checkpoint::pass("journal written");
    // The bytes on the disk before the name says the message is complete.
    QString syncError;
    if (synced && !SyncFile(m_temporaryPath, &syncError)) {
        QFile::remove(m_temporaryPath);
        if (errorText)
            *errorText = QStringLiteral("Can't sync %1: %2").arg(m_temporaryPath, syncError);
        return std::nullopt;
    }
    Checkpoint::pass("journal synced");
    if (!RenameWithoutReplacing(m_temporaryPath, m_journalPath)) {
        const int error = errno;
        QFile::remove(m_temporaryPath);
        if (errorText)
            *errorText = QStringLiteral("Can't name %1: %2").arg(m_journalPath, errorName(error));
        return std::nullopt;
    }
    Checkpoint::pass("journal named");
    return m_journalPath;
}
