#pragma once

#include "message_store.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <optional>

// One message of the local POP3 server's maildrop; its number is its
// position in the list, counted from 1.
struct MaildropEntry
{
    bool marked = false; // DELE'd: deleted at QUIT
    QString path;
    qint64 size = -1; // of the stored file; -1 when it vanished while listed
};

// The message counts that the local servers, the protocol and the status
// display share: the maildrop list of mailsin with its deletion marks and
// totals, and the outbox totals of mailsout. The servers' connection threads
// and the main thread rebuild and read them at the same time, so one mutex
// guards them all; every operation takes it once and works on a consistent
// list.
class MessageCounts : public QObject
{
    Q_OBJECT

public:
    // The store outlives the counts.
    explicit MessageCounts(const MessageStore &store, QObject *parent = nullptr);

    // Rebuilds the maildrop list and its totals from the "*.msg" files of
    // mailsin, in listing order; the marks of the previous list are dropped.
    void UpdateMsgInList();
    // Recounts the ".msg" files of mailsout and their sizes.
    void UpdateMsgOutList();

    int intAllMsgInCnt() const;
    qint64 intAllMsgInSize() const;
    int intAllMsgOutCnt() const;
    qint64 intAllMsgOutSize() const;

    QList<MaildropEntry> maildrop() const;
    // Message `number` (from 1); nothing when out of range.
    std::optional<MaildropEntry> maildropEntry(int number) const;
    // Marks message `number` for deletion at QUIT (again without complaint);
    // false when out of range.
    bool markForDeletion(int number);
    // Clears every mark; the number of messages.
    int resetDeletionMarks();
    // QUIT: deletes the file of every marked message (one already gone is
    // skipped) and rebuilds the list.
    void deleteMarkedMessages();

signals:
    // Counts were rebuilt (the main window's bolNeedStatusUpdate). Emitted on
    // the thread that rebuilt them.
    void statusChanged();

private:
    void rebuildInLocked();

    const MessageStore &m_store;
    mutable QMutex m_mutex;
    QList<MaildropEntry> m_strlMsgList;
    qint64 m_intAllMsgInSize = 0;
    int m_intAllMsgOutCnt = 0;
    qint64 m_intAllMsgOutSize = 0;
};
