/*
 * Keeps the message counts and sizes of the local maildrop (mailsin) and outbox (mailsout) for the
 * status display, with the maildrop list a session numbers, marks and deletes. A background thread
 * makes the first counts; later refreshChangedFolders relists a folder only when its modification
 * stamp moved or was too recent to trust, with a FolderWatch armed first. m_mutex guards the list,
 * the known sizes and the counters; the published totals are copied under m_totalsMutex so readers
 * of totals never wait on a listing. statusChanged is emitted only after m_mutex is released. Each
 * entry keeps the FileIdentity it was listed with, so deletion and cached message sizes apply only
 * to the very file listed.
 */
#include "message_counts.h"

#include "folder_watch.h"
#include "session_files.h"

#include <QDateTime>
#include <QFile>
#include <QMutexLocker>
#include <QThread>

#include <sys/stat.h>

namespace {

qint64 nanoseconds(const timespec &time)
{
    // Seconds and nanoseconds as one count, which fits qint64 for centuries.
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

MessageCounts::~MessageCounts()
{
    // The counting thread uses this object, so it must finish before the members go.
    waitForCounting();
}

void MessageCounts::countInBackground()
{
    // Waiting first keeps at most one counting thread; m_counting is set before the start so
    // refreshChangedFolders leaves the folders to it.
    waitForCounting();
    m_counting = true;
    // Each update takes m_mutex itself, so the lists stay usable between the two.
    m_countThread.reset(QThread::create([this] {
        UpdateMsgInList();
        UpdateMsgOutList();
        m_counting = false;
    }));
    m_countThread->setObjectName(QStringLiteral("counting stored mail"));
    m_countThread->start(QThread::LowPriority);
}

void MessageCounts::waitForCounting()
{
    if (!m_countThread)
        return;
    m_countThread->wait();
    m_countThread.reset();
}

void MessageCounts::publishTotalsLocked()
{
    // inCount is the number of listed entries, including a file gone since the listing.
    const MailboxTotals now{m_intAllMsgOutCnt, m_intAllMsgOutSize, static_cast<int>(m_strlMsgList.size()),
                            m_intAllMsgInSize};
    QMutexLocker lock(&m_totalsMutex);
    m_totals = now;
}

MailboxTotals MessageCounts::totals() const
{
    QMutexLocker lock(&m_totalsMutex);
    return m_totals;
}

MessageCounts::FolderSeen MessageCounts::folderState(const QString &folder)
{
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return {};
    const qint64 modified = nanoseconds(st.st_mtim);
    const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000000;
    // Stamp and clock in nanoseconds: a folder changed 300 ms ago is recent, so the next refresh
    // lists it again whatever its stamp says.
    return {modified, now - modified < kSettledNs};
}

bool MessageCounts::folderChanged(const QString &folder, const FolderSeen &seen) const
{
    // A recent stamp forces a relisting, since a change in the same clock tick may have left the
    // stamp unchanged.
    return seen.recent || folderState(folder).modifiedNs != seen.modifiedNs;
}

void MessageCounts::rebuildInLocked()
{
    // Taken before the listing: a change while it runs shows as a change next time.
    m_inSeen = folderState(m_store.folderPath(MailFolder::MailsIn));
    // Kept as m_listedAtNs for the next rebuild, where ofListedPath may accept a file born well
    // before it without opening it.
    const qint64 listedAtNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
    m_strlMsgList.clear();
    m_intAllMsgInSize = 0;
    QHash<QString, KnownSize> stillThere;
    QHash<QString, FileIdentity> listed;
    for (const QString &path : m_store.listMessageFiles(MailFolder::MailsIn)) {
        MaildropEntry entry;
        entry.path = path;
        // A path listed last time is checked against its earlier identity; a new path is looked at
        // in full.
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
        // A cached message size carries over only for the very same file; paths not listed now
        // drop out of both caches.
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
    publishTotalsLocked();
}

void MessageCounts::recountOutLocked()
{
    m_outSeen = folderState(m_store.folderPath(MailFolder::MailsOut));
    const MessageTotals counted = m_store.countMessages(MailFolder::MailsOut);
    m_intAllMsgOutCnt = counted.count;
    m_intAllMsgOutSize = counted.size;
    publishTotalsLocked();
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
        publishTotalsLocked();
    }
    emit statusChanged();
}

bool MessageCounts::refreshChangedFolders()
{
    // The start's count lists both folders anyway.
    if (m_counting)
        return false;
    if (!m_watch) {
        // Created on the first refresh and owned by this object; both folders share one watch.
        m_watch = new FolderWatch({m_store.folderPath(MailFolder::MailsIn), m_store.folderPath(MailFolder::MailsOut)},
                                  this);
        connect(m_watch, &FolderWatch::changed, this, &MessageCounts::foldersTouched);
    }
    // Watched first, looked at then: a change after the look still tells.
    const bool watched = m_watch->arm();
    // The status shows only totals: a listing that finds them unchanged
    // (a folder touched within the clock's resolution) refreshes nothing.
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        // totals() takes only m_totalsMutex, so calling it while m_mutex is held doesn't deadlock.
        const MailboxTotals before = totals();
        if (folderChanged(m_store.folderPath(MailFolder::MailsIn), m_inSeen))
            rebuildInLocked();
        // Messages on their way in are counted as they land: no wait here.
        if (folderChanged(m_store.folderPath(MailFolder::MailsOut), m_outSeen))
            recountOutLocked();
        changed = totals() != before;
    }
    if (changed)
        emit statusChanged();
    // Tells whether the watch could be armed, not whether anything changed.
    return watched;
}

qint64 MessageCounts::knownMessageSize(const QString &path) const
{
    // The file is looked at before the lock, so no file system call holds m_mutex.
    const std::optional<FileIdentity> file = FileIdentity::ofPath(path);
    QMutexLocker lock(&m_mutex);
    const auto known = m_knownSizes.constFind(path);
    // -1 when no size is known or another file now lies at the path.
    return file && known != m_knownSizes.constEnd() && known->file == *file ? known->messageSize : -1;
}

void MessageCounts::rememberMessageSize(const QString &path, qint64 messageSize)
{
    const std::optional<FileIdentity> file = FileIdentity::ofPath(path);
    if (!file)
        return;
    QMutexLocker lock(&m_mutex);
    // A later size for the same path replaces the earlier one.
    m_knownSizes.insert(path, {*file, messageSize});
}

int MessageCounts::intAllMsgInCnt() const
{
    return totals().inCount;
}

qint64 MessageCounts::intAllMsgInSize() const
{
    return totals().inSize;
}

int MessageCounts::intAllMsgOutCnt() const
{
    return totals().outCount;
}

qint64 MessageCounts::intAllMsgOutSize() const
{
    return totals().outSize;
}

QList<MaildropEntry> MessageCounts::maildrop() const
{
    QMutexLocker lock(&m_mutex);
    return m_strlMsgList;
}

std::optional<MaildropEntry> MessageCounts::maildropEntry(int number) const
{
    QMutexLocker lock(&m_mutex);
    // Numbers run from 1, as the list gives them to the client.
    if (number < 1 || number > m_strlMsgList.size())
        return std::nullopt;
    return m_strlMsgList.at(number - 1);
}

bool MessageCounts::markForDeletion(int number)
{
    QMutexLocker lock(&m_mutex);
    if (number < 1 || number > m_strlMsgList.size())
        return false;
    // Only marks; nothing is removed until deleteMarkedMessages.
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
        // Deleted and relisted under one lock, so no reader sees the list between the two.
        m_store.deleteAllMessages(folder);
        if (folder == MailFolder::MailsIn)
            rebuildInLocked();
        else if (folder == MailFolder::MailsOut)
            recountOutLocked();
    }
    emit statusChanged();
}
