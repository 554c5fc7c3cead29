#pragma once

#include "message_store.h"

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class MessageCounts;
class MessageJournal;
class ProgramLog;
struct MessageHeaders;

// The way of a message from the local SMTP server into mailsout, on threads
// of its own so that the main thread, which serves the connections beside
// the radio link, never waits for a disk or for the compression:
//
// 1. The connection writes the message as its packed container into a file
//    of "smtpin" made beforehand, whose name is durable already (the folder
//    is synced once for a batch of such files). Where smtpin lies on another
//    file system than mailsout, the file lies in mailsout itself under a
//    hidden name (MessageStore::journalFolder), so the move below stays a
//    rename.
// 2. commit: the journals of every connection waiting are finished and
//    synced in one round (each on a thread of its own, so the disk takes
//    their syncs together), then moved into mailsout under the first free
//    "pmail" names, in the order they came; only then is each accepted (the
//    SMTP 250). One sync a message, and nothing more for it afterwards.
//
// At any moment one file holds the message: a crash leaves it in smtpin or in
// mailsout, and the next start places what it finds complete in smtpin and
// removes the rest (packLeftJournals). The same start packs the journals an
// earlier version of the program left in mailsout (the message as it came,
// packed afterwards); such a packing that fails (a full disk) keeps its
// journal and is tried again while the program runs.
class OutboxPacker : public QObject
{
    Q_OBJECT

public:
    // How long a failed packing waits before it is tried again.
    static constexpr int kRetryMs = 30 * 1000;
    // Files made beforehand for the journals to come: their folder is synced
    // once for as many as half of them.
    static constexpr int kSpareFiles = 16;
    // Journals finished and synced side by side in one round: one for each
    // connection a host may hold.
    static constexpr int kRoundThreads = 8;

    // Everything given outlives the packer.
    OutboxPacker(ProgramLog &log, const MessageStore &store, MessageCounts &counts, QObject *parent = nullptr);
    // Drops the work not begun (a journal not yet answered for goes; what an
    // earlier run left stays for the next start), lets the piece in hand end,
    // and removes the files made beforehand.
    ~OutboxPacker() override;
    // From now on nothing is begun: the messages waiting for their answer
    // are dropped, the piece in hand ends. The destructor stops first.
    void stop();

    // Keeps a message durably in mailsout and answers kept(true) on this
    // object's thread once it is there (kept(false) when it can't be kept).
    // Without the syncs (a benchmark's measure of them) nothing waits for
    // the disk: the answer comes before this returns.
    void commit(std::unique_ptr<MessageJournal> journal, std::function<void(bool kept)> kept);
    // A file for the next journal, made beforehand on the committer's
    // thread, so that the main thread creates no file while it serves the
    // e-mail program; nullopt when none is ready yet.
    std::optional<MessageStore::JournalFile> takeJournalFile();
    // The same as commit on the calling thread, which waits for the disk;
    // what fails is logged.
    bool commitNow(std::unique_ptr<MessageJournal> journal);
    // The first call: places the messages an earlier run had taken and not
    // yet placed, and makes the files for the journals to come. Every call
    // packs the journals of an earlier version that are not on their way
    // yet, those whose packing failed among them.
    void packLeftJournals();
    // fn runs on the packer's thread once everything queued before is packed
    // or has failed; at once when nothing is queued.
    void afterQueued(const std::function<void()> &fn);
    // For tests and tools: blocks until nothing is queued.
    void waitUntilIdle() const;

    // Called on the committer's or the packer's thread for each message
    // stored in mailsout (with its headers, the body text among them when
    // withBody), and for each that can't be stored yet (the reason).
    void setPackedHandler(std::function<void(const MessageHeaders &headers, const QByteArray &message, bool withBody)> handler);
    void setFailedHandler(std::function<void(const QString &reason)> handler);
    // Whether the headers passed on hold the body text too (the window shows it).
    void setBodyWanted(std::function<bool()> wanted);
    // For a benchmark: without the file and folder syncs, to learn what they cost.
    void setSyncsOn(bool on) { m_syncsOn.store(on); }
    // For tests: how long a failed packing waits (kRetryMs).
    void setRetryInterval(int ms) { m_retry.setInterval(ms); }

private:
    struct Commit;

    void runCommits();
    // Finishes and syncs the journals side by side, places them in order,
    // answers each, then tells who shows them.
    void commitRound(const QList<std::shared_ptr<Commit>> &batch, bool namesDurable);
    // The journal complete and synced: false, logged, when it can't be.
    bool finishJournal(Commit &entry);
    // Moves a synced journal into mailsout: its name there.
    std::optional<QString> placeJournal(MessageJournal &journal, QString *errorText);
    // Syncs the folders the files lie in; false, logged, when one can't be
    // (the first failure's text in failure).
    bool syncFoldersOf(const QStringList &files, QString *failure = nullptr);
    // Tells who shows what is handed in about a journal placed under name.
    void tellPlaced(const MessageJournal &journal, const QString &name);
    void makeSpareFiles();
    void placeTakenMessages(const QStringList &files);
    bool placeTakenMessage(const QString &file);
    void messageStored(const MessageHeaders &headers, const QByteArray &message);
    // The message's headers; nullopt, with the reason in *errorText, when the
    // message module can't be loaded (the packer's threads must not raise).
    static std::optional<MessageHeaders> readHeaders(QByteArrayView message, bool withBody, QString *errorText);
    void queuePacking(const QString &journal);
    void requeueFailed();
    void pack(const QString &journal);
    bool packMessage(const QString &journal, const QByteArray &bytes, QString *errorText);
    bool placeContainer(const QString &journal, QString *errorText);
    void packingFailed(const QString &journal, const QString &reason);

    ProgramLog &m_log;
    const MessageStore &m_store;
    MessageCounts &m_counts;
    std::function<void(const MessageHeaders &, const QByteArray &, bool)> m_packed;
    std::function<void(const QString &)> m_failed;
    std::function<bool()> m_bodyWanted;
    std::atomic<bool> m_syncsOn{true};
    std::atomic<bool> m_stopping{false};

    mutable QMutex m_mutex;
    QList<std::shared_ptr<Commit>> m_commits; // waiting for the committer
    bool m_committing = false;                // a committer job runs or is queued
    QSet<QString> m_queued;                   // journals on their way into mailsout
    QList<MessageStore::JournalFile> m_spareFiles;
    QSet<QString> m_durableNames;             // files made beforehand, their folder synced since
    bool m_makingSpares = false;
    QStringList m_takenBefore;                // what an earlier run left in smtpin
    bool m_leftPlaced = false;
    QStringList m_failedJournals;             // to be tried again

    QTimer m_retry;
    mutable QThreadPool m_committer;
    QThreadPool m_round;
    mutable QThreadPool m_packer;
};
