/*
 * Keeps the message counts shared by the servers and the display, each public method taking the
 * one mutex once. The maildrop list is rebuilt from the store and numbered from 1 by position.
 * DELE marks entries and QUIT purges them. Every rebuild and the purge emit statusChanged after
 * the lock is released.
 */
#include "message_counts.h"

#include "file_utils.h"
#include "session_files.h"

#include <QMutexLocker>

MessageCounts::MessageCounts(const MessageStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

// The caller must hold m_mutex. The list is replaced, so every mark is lost and the numbers follow
// the new listing order.
void MessageCounts::rebuildInLocked()
{
    m_strlMsgList.clear();
    m_intAllMsgInSize = 0;
    for (const QString &path : m_store.listMessageFiles(MailFolder::MailsIn)) {
        MaildropEntry entry;
        entry.path = path;
        entry.size = GetFileSizeByName(path);
        m_strlMsgList.append(entry);
        // A file gone since the listing keeps its line but adds nothing.
        m_intAllMsgInSize += std::max<qint64>(entry.size, 0);
    }
}

void MessageCounts::UpdateMsgInList()
{
    {
        QMutexLocker lock(&m_mutex);
        rebuildInLocked();
    }
    // Emitted outside the lock: QMutex is not recursive, so a directly connected slot that reads a
    // count would otherwise block forever.
    emit statusChanged();
}

void MessageCounts::UpdateMsgOutList()
{
    {
        QMutexLocker lock(&m_mutex);
        const MessageTotals totals = m_store.countMessages(MailFolder::MailsOut);
        m_intAllMsgOutCnt = totals.count;
        m_intAllMsgOutSize = totals.size;
    }
    emit statusChanged();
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
    // Numbers count from 1: with three messages, 3 gives the entry at index 2, while 0 or 4 give
    // nothing.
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
        // Deletion and rebuild happen under one lock, so no reader sees a list naming files
        // already removed. Afterwards the surviving messages are renumbered and unmarked.
        for (const MaildropEntry &entry : std::as_const(m_strlMsgList)) {
            if (entry.marked)
                SessionFiles::deleteFileIfExists(entry.path);
        }
        rebuildInLocked();
    }
    emit statusChanged();
}
