#pragma once

#include "file_identity.h"
#include "mailbox_totals.h"
#include "message_store.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class FolderWatch;
class QThread;

// One message of the local POP3 server's maildrop; its number is its
// position in the list, counted from 1.
struct MaildropEntry
{
    bool marked = false; // DELE'd: deleted at QUIT
    QString path;
    qint64 size = -1; // of the stored file; -1 when it vanished while listed
    // The file listed: RETR, TOP and QUIT act on it only, never on another
    // file that has taken its name since.
    FileIdentity file;
    // The message's octets as RETR sends them, before byte-stuffing; -1
    // while not yet known (the message has not been decoded since it came).
    qint64 messageSize = -1;
};

// The message counts that the local servers, the protocol and the status
// display share: the maildrop list of mailsin with its deletion marks and
// totals, and the outbox totals of mailsout. The SMTP server's packer thread
// adds to the outbox while the main thread recounts and reads, so one mutex
// guards them all; every operation takes it once and works on a consistent
// list.
//
// What costs a listing of the folder is done per batch, never per message: a
// message stored by the SMTP server is added to the outbox totals, and a
// folder is listed again when asked (start, RUN, a package unpacked, QUIT) or
// when the status timer finds that something changed it
// (refreshChangedFolders). The size of each message as the POP3 server sends
// it is worked out once per message file and kept. The totals are read
// without waiting for a listing under way: they are those of the last one.
class MessageCounts : public QObject
{
    Q_OBJECT

public:
    // The store outlives the counts.
    explicit MessageCounts(const MessageStore &store, QObject *parent = nullptr);
    ~MessageCounts() override;

    // Rebuilds the maildrop list and its totals from the "*.msg" files of
    // mailsin, in listing order; the marks of the previous list are dropped.
    void UpdateMsgInList();
    // Recounts the ".msg" files of mailsout and their sizes. A message the
    // SMTP server has accepted and not yet packed is counted once it lands.
    void UpdateMsgOutList();
    // Puts a message file into mailsout and counts it, as one step for every
    // recount; place() answers the size of the file it stored, -1 when it
    // stored none.
    void addToOutbox(const std::function<qint64()> &place);
    // Both folders listed on a thread of their own (the start: thousands of
    // messages are counted behind the window); statusChanged() follows.
    void countInBackground();
    // Returns once a count started by countInBackground() has ended.
    void waitForCounting();

    // The status timer's check, cheap when nothing changed: lists mailsin or
    // mailsout again when the folder was changed since it was last listed
    // (by this program or another one). The folders are watched from then
    // on (on the calling thread, this object's): true when foldersTouched()
    // tells of the next change, so the timer need not look until then; false
    // while the start's count runs or a folder can't be watched.
    bool refreshChangedFolders();

    // The size of a maildrop message as RETR sends it, when it was worked
    // out before for the file as it is now; -1 otherwise.
    qint64 knownMessageSize(const QString &path) const;
    // Keeps the size of the message in path, worked out from its content.
    void rememberMessageSize(const QString &path, qint64 messageSize);

    // The four together, as one listing left them.
    MailboxTotals totals() const;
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
    // QUIT: deletes the file of every marked message (one already gone, or
    // replaced by another under its name, is skipped) and rebuilds the list.
    void deleteMarkedMessages();
    // The main menu's clearing of mailsin or mailsout: deletes every message
    // file of the folder and counts it again, as one step for every recount
    // and for the packer, which places its containers in mailsout through
    // addToOutbox: a container is either deleted and not counted, or placed
    // after the clearing and counted. Messages still on their way into
    // mailsout (accepted, not yet packed) are not touched.
    void deleteAllMessages(MailFolder folder);

signals:
    // Counts were rebuilt (the main window's bolNeedStatusUpdate). Emitted on
    // the thread that rebuilt them.
    void statusChanged();
    // Something in mailsin or mailsout changed since refreshChangedFolders()
    // (told once per check).
    void foldersTouched();

private:
    // A file replaced under the same name is another message.
    struct KnownSize
    {
        FileIdentity file;
        qint64 messageSize = -1;
    };
    // When a folder was last listed: its modification time then, and whether
    // that time was so recent that a change in the same clock tick could hide.
    struct FolderSeen
    {
        qint64 modifiedNs = -1;
        bool recent = true;
    };

    static FolderSeen folderState(const QString &folder);
    bool folderChanged(const QString &folder, const FolderSeen &seen) const;
    void rebuildInLocked();
    void recountOutLocked();
    // Under m_mutex, after every change of the lists or the outbox totals.
    void publishTotalsLocked();

    const MessageStore &m_store;
    mutable QMutex m_mutex;
    QList<MaildropEntry> m_strlMsgList;
    qint64 m_intAllMsgInSize = 0;
    int m_intAllMsgOutCnt = 0;
    qint64 m_intAllMsgOutSize = 0;
    QHash<QString, KnownSize> m_knownSizes; // by path, for the files of mailsin
    QHash<QString, FileIdentity> m_listedFiles; // by path: mailsin at its last listing
    qint64 m_listedAtNs = 0;
    FolderSeen m_inSeen;
    FolderSeen m_outSeen;
    mutable QMutex m_totalsMutex; // held only to copy the totals, never during a listing
    MailboxTotals m_totals;
    std::unique_ptr<QThread> m_countThread;
    std::atomic<bool> m_counting{false};
    FolderWatch *m_watch = nullptr;
};
