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

// The way of a message from the local SMTP server into mailsout, on two
// threads of its own so that the main thread, which serves the connections
// beside the radio link, never waits for a disk or for the compression:
//
// 1. commit: the journal the message was written to is synced, named and
//    its folder synced (several journals share one folder sync); only then
//    is the message accepted (the SMTP 250).
// 2. packing: the packed container takes the journal's place by one rename
//    once it is synced, then takes the first free "pmail" name and the
//    folder is synced. At any moment one file holds the message, so a crash
//    at any step leaves it exactly once: the next start packs or places
//    what it finds (packLeftJournals), after the stale temporary files have
//    gone.
//
// A packing that fails (a full disk) keeps its journal and is tried again
// while the program runs: after a while, and before a newer message.
class OutboxPacker : public QObject
{
    Q_OBJECT

public:
    // How long a failed packing waits before it is tried again.
    static constexpr int kRetryMs = 30 * 1000;
    // Journal files made beforehand: one for each connection a host may hold.
    static constexpr int kSpareFiles = 8;

    // Everything given outlives the packer.
    OutboxPacker(ProgramLog &log, const MessageStore &store, MessageCounts &counts, QObject *parent = nullptr);
    // Drops the work not begun (the journals stay for the next start) and
    // lets the piece in hand end.
    ~OutboxPacker() override;

    // Keeps a message durably and answers kept(true) on this object's thread
    // once it is (kept(false) when it can't be kept); it is packed after.
    // Without the syncs (a benchmark's measure of them) nothing waits for
    // the disk: the answer comes before this returns.
    void commit(std::unique_ptr<MessageJournal> journal, std::function<void(bool kept)> kept);
    // A temporary file for the next journal, made beforehand on the
    // committer's thread, so that the main thread creates no file while it
    // serves the e-mail program; nullopt when none is ready yet.
    std::optional<MessageStore::JournalFile> takeJournalFile();
    // The same on the calling thread, which waits for the disk.
    bool commitNow(std::unique_ptr<MessageJournal> journal, QString *errorText = nullptr);
    // Packs the journals that are not on their way yet: those an earlier run
    // left, and those whose packing failed.
    void packLeftJournals();
    // fn runs on the packer's thread once everything queued before is packed
    // or has failed; at once when nothing is queued.
    void afterQueued(const std::function<void()> &fn);
    // For tests and tools: blocks until nothing is queued.
    void waitUntilIdle() const;

    // Called on the packer's thread for each message stored in mailsout (with
    // its headers, the body text among them when withBody), and for each
    // that can't be stored yet (the reason).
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
    void makeSpareFiles();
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
    bool m_makingSpares = false;
    QStringList m_failedJournals;             // to be tried again

    QTimer m_retry;
    QThreadPool m_committer;
    mutable QThreadPool m_packer;
};
