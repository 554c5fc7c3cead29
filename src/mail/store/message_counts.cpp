#include "message_counts.h"

#include "session_files.h"

#include <QDateTime>
#include <QFile>
#include <QMutexLocker>

#include <sys/stat.h>

#include <tuple>

namespace {

qint64 nanoseconds(const timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// A folder's time stamp moves in clock ticks of a few milliseconds: a change
// in the tick of a listing may leave it as it was. A stamp younger than this
// is not taken as proof that nothing changed since.
constexpr qint64 kSettledNs = 1000000000;

} // namespace

MessageCounts::MessageCounts(const MessageStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

MessageCounts::FolderSeen MessageCounts::folderState(const QString &folder)
{
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return {};
    const qint64 modified = nanoseconds(st.st_mtim);
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000000;
    return {modified, now - modified < kSettledNs};
}

bool MessageCounts::folderChanged(const QString &folder, const FolderSeen &seen) const
{
    return seen.recent || folderState(folder).modifiedNs != seen.modifiedNs;
}

void MessageCounts::rebuildInLocked()
{
    // Taken before the listing: a change while it runs shows as a change next time.
    m_inSeen = folderState(m_store.folderPath(MailFolder::MailsIn));
    const qint64 listedAtNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
    m_strlMsgList.clear();
    m_intAllMsgInSize = 0;
    QHash<QString, KnownSize> stillThere;
    QHash<QString, FileIdentity> listed;
    for (const QString &path : m_store.listMessageFiles(MailFolder::MailsIn)) {
        MaildropEntry entry;
        entry.path = path;
        const auto before = m_listedFiles.constFind(path);
        const std::optional<FileIdentity> file = before == m_listedFiles.constEnd()
                                                     ? FileIdentity::ofPath(path)
                                                     : FileIdentity::ofListedPath(path, *before, m_listedAtNs);
        entry.size = file ? file->size : -1;
        if (file) {
            entry.file = *file;
            listed.insert(path, *file);
        }
        const auto known = m_knownSizes.constFind(path);
        if (file && known != m_knownSizes.constEnd() && known->file == *file) {
            entry.messageSize = known->messageSize;
            stillThere.insert(path, *known);
        }
        m_strlMsgList.append(entry);
        // A file gone since the listing keeps its line but adds nothing.
        m_intAllMsgInSize += std::max<qint64>(entry.size, 0);
    }
    m_knownSizes = std::move(stillThere);
    m_listedFiles = std::move(listed);
    m_listedAtNs = listedAtNs;
}

void MessageCounts::recountOutLocked()
{
    m_outSeen = folderState(m_store.folderPath(MailFolder::MailsOut));
    const MessageTotals totals = m_store.countMessages(MailFolder::MailsOut);
    m_intAllMsgOutCnt = totals.count;
    m_intAllMsgOutSize = totals.size;
}

void MessageCounts::UpdateMsgInList()
{
    {
        QMutexLocker lock(&m_mutex);
        rebuildInLocked();
    }
    emit statusChanged();
}

void MessageCounts::UpdateMsgOutList()
{
    {
        QMutexLocker lock(&m_mutex);
        recountOutLocked();
    }
    emit statusChanged();
}

void MessageCounts::addToOutbox(const std::function<qint64()> &place)
{
    {
        QMutexLocker lock(&m_mutex);
        // Under the lock: a recount lists either the file and this count, or neither.
        const qint64 fileSize = place();
        if (fileSize < 0)
            return;
        ++m_intAllMsgOutCnt;
        m_intAllMsgOutSize += fileSize;
    }
    emit statusChanged();
}

void MessageCounts::refreshChangedFolders()
{
    // The status shows only totals: a listing that finds them unchanged
    // (a folder touched within the clock's resolution) refreshes nothing.
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        const auto totals = [this] {
            return std::tuple{m_strlMsgList.size(), m_intAllMsgInSize, m_intAllMsgOutCnt, m_intAllMsgOutSize};
        };
        const auto before = totals();
        if (folderChanged(m_store.folderPath(MailFolder::MailsIn), m_inSeen))
            rebuildInLocked();
        // Messages on their way in are counted as they land: no wait here.
        if (folderChanged(m_store.folderPath(MailFolder::MailsOut), m_outSeen))
            recountOutLocked();
        changed = totals() != before;
    }
    if (changed)
        emit statusChanged();
}

qint64 MessageCounts::knownMessageSize(const QString &path) const
{
    const std::optional<FileIdentity> file = FileIdentity::ofPath(path);
    QMutexLocker lock(&m_mutex);
    const auto known = m_knownSizes.constFind(path);
    return file && known != m_knownSizes.constEnd() && known->file == *file ? known->messageSize : -1;
}

void MessageCounts::rememberMessageSize(const QString &path, qint64 messageSize)
{
    const std::optional<FileIdentity> file = FileIdentity::ofPath(path);
    if (!file)
        return;
    QMutexLocker lock(&m_mutex);
    m_knownSizes.insert(path, {*file, messageSize});
}

int MessageCounts::intAllMsgInCnt() const
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_strlMsgList.size());
}

qint64 MessageCounts::intAllMsgInSize() const
{
    QMutexLocker lock(&m_mutex);
    return m_intAllMsgInSize;
}

int MessageCounts::intAllMsgOutCnt() const
{
    QMutexLocker lock(&m_mutex);
    return m_intAllMsgOutCnt;
}

qint64 MessageCounts::intAllMsgOutSize() const
{
    QMutexLocker lock(&m_mutex);
    return m_intAllMsgOutSize;
}

QList<MaildropEntry> MessageCounts::maildrop() const
{
    QMutexLocker lock(&m_mutex);
    return m_strlMsgList;
}

std::optional<MaildropEntry> MessageCounts::maildropEntry(int number) const
{
    QMutexLocker lock(&m_mutex);
    if (number < 1 || number > m_strlMsgList.size())
        return std::nullopt;
    return m_strlMsgList.at(number - 1);
}

bool MessageCounts::markForDeletion(int number)
{
    QMutexLocker lock(&m_mutex);
    if (number < 1 || number > m_strlMsgList.size())
        return false;
    m_strlMsgList[number - 1].marked = true;
    return true;
}

int MessageCounts::resetDeletionMarks()
{
    QMutexLocker lock(&m_mutex);
    for (MaildropEntry &entry : m_strlMsgList)
        entry.marked = false;
    return static_cast<int>(m_strlMsgList.size());
}

void MessageCounts::deleteMarkedMessages()
{
    {
        QMutexLocker lock(&m_mutex);
        for (const MaildropEntry &entry : std::as_const(m_strlMsgList)) {
            if (entry.marked)
                MessageStore::deleteListedFile(entry.path, entry.file);
        }
        rebuildInLocked();
    }
    emit statusChanged();
}

void MessageCounts::deleteAllMessages(MailFolder folder)
{
    {
        QMutexLocker lock(&m_mutex);
        m_store.deleteAllMessages(folder);
        if (folder == MailFolder::MailsIn)
            rebuildInLocked();
        else if (folder == MailFolder::MailsOut)
            recountOutLocked();
    }
    emit statusChanged();
}
