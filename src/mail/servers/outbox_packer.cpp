#include "outbox_packer.h"

#include "checkpoint.h"
#include "file_utils.h"
#include "message_counts.h"
#include "message_envelope.h"
#include "message_headers.h"
#include "message_journal.h"
#include "message_store.h"
#include "program_log.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <sys/stat.h>

struct OutboxPacker::Commit
{
    std::unique_ptr<MessageJournal> journal;
    std::function<void(bool)> kept; // none: answered already
    bool synced = true;
    std::optional<QString> path; // once named
};

OutboxPacker::OutboxPacker(ProgramLog &log, const MessageStore &store, MessageCounts &counts, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_store(store)
    , m_counts(counts)
{
    // One thread each: the messages are numbered in the order they came,
    // and one committer syncs the folder for all the journals waiting.
    m_committer.setMaxThreadCount(1);
    m_packer.setMaxThreadCount(1);
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &OutboxPacker::requeueFailed);
}

OutboxPacker::~OutboxPacker()
{
    m_stopping.store(true);
    m_committer.waitForDone();
    m_packer.waitForDone();
    for (const MessageStore::JournalFile &file : std::as_const(m_spareFiles))
        MessageStore::discardJournalFile(file);
}

std::optional<MessageStore::JournalFile> OutboxPacker::takeJournalFile()
{
    QMutexLocker lock(&m_mutex);
    std::optional<MessageStore::JournalFile> file;
    while (!file && !m_spareFiles.isEmpty()) {
        file = m_spareFiles.takeFirst();
        // Deleted meanwhile (by hand): a journal written there could not be named.
        struct stat st {};
        if (::fstat(file->fd, &st) != 0 || st.st_nlink == 0) {
            MessageStore::discardJournalFile(*file);
            file.reset();
        }
    }
    // Made a few at a time: the committer is woken once for them.
    if (!m_makingSpares && m_spareFiles.size() <= kSpareFiles / 2) {
        m_makingSpares = true;
        m_committer.start([this] { makeSpareFiles(); });
    }
    return file;
}

void OutboxPacker::makeSpareFiles()
{
    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            if (m_stopping.load() || m_spareFiles.size() >= kSpareFiles) {
                m_makingSpares = false;
                return;
            }
        }
        const std::optional<MessageStore::JournalFile> file = m_store.createJournalFile();
        QMutexLocker lock(&m_mutex);
        if (!file) {
            m_makingSpares = false; // the journal makes its own and tells why it can't
            return;
        }
        m_spareFiles.append(*file);
    }
}

void OutboxPacker::setPackedHandler(std::function<void(const MessageHeaders &, const QByteArray &, bool)> handler)
{
    m_packed = std::move(handler);
}

void OutboxPacker::setFailedHandler(std::function<void(const QString &)> handler)
{
    m_failed = std::move(handler);
}

void OutboxPacker::setBodyWanted(std::function<bool()> wanted)
{
    m_bodyWanted = std::move(wanted);
}

void OutboxPacker::commit(std::unique_ptr<MessageJournal> journal, std::function<void(bool)> kept)
{
    auto entry = std::make_shared<Commit>();
    entry->journal = std::move(journal);
    entry->synced = m_syncsOn.load();
    if (entry->synced) {
        entry->kept = std::move(kept);
    } else {
        // Nothing to wait for: the wait for the disk counts with the syncs.
        kept(true);
    }
    QMutexLocker lock(&m_mutex);
    m_commits.append(entry);
    if (m_committing)
        return; // the job that runs takes it along
    m_committing = true;
    m_committer.start([this] { runCommits(); });
}

void OutboxPacker::runCommits()
{
    for (;;) {
        QList<std::shared_ptr<Commit>> batch;
        {
            QMutexLocker lock(&m_mutex);
            batch = std::exchange(m_commits, {});
            if (batch.isEmpty()) {
                m_committing = false;
                return;
            }
        }
        bool synced = false;
        QString folder;
        for (const std::shared_ptr<Commit> &entry : std::as_const(batch)) {
            QString errorText;
            folder = entry->journal->folder();
            entry->path = entry->journal->commit(&errorText, entry->synced);
            synced = synced || entry->synced;
            if (!entry->path)
                m_log.AddLogError(QStringLiteral("SMTPs: ") + errorText);
        }
        // One folder sync makes every name of the batch durable.
        QString reason;
        if (synced && !SyncFolder(folder, &reason)) {
            m_log.AddLogError(QStringLiteral("SMTPs: Can't sync %1: %2").arg(folder, reason));
            // Not accepted, so not kept: the e-mail program sends it again.
            for (const std::shared_ptr<Commit> &entry : std::as_const(batch)) {
                if (entry->path)
                    QFile::remove(*std::exchange(entry->path, std::nullopt));
            }
        }
        Checkpoint::pass("journal folder synced");
        for (const std::shared_ptr<Commit> &entry : std::as_const(batch)) {
            if (entry->path)
                queuePacking(*entry->path);
            // The answer on the main thread, which serves the connections.
            if (entry->kept)
                QMetaObject::invokeMethod(this, [entry] { entry->kept(entry->path.has_value()); },
                                          Qt::QueuedConnection);
        }
    }
}

bool OutboxPacker::commitNow(std::unique_ptr<MessageJournal> journal, QString *errorText)
{
    if (!journal)
        return false;
    const bool synced = m_syncsOn.load();
    const QString folder = journal->folder();
    const std::optional<QString> path = journal->commit(errorText, synced);
    if (!path)
        return false;
    QString reason;
    if (synced && !SyncFolder(folder, &reason)) {
        QFile::remove(*path);
        if (errorText)
            *errorText = QStringLiteral("Can't sync %1: %2").arg(folder, reason);
        return false;
    }
    Checkpoint::pass("journal folder synced");
    queuePacking(*path);
    return true;
}

void OutboxPacker::packLeftJournals()
{
    requeueFailed();
    for (const QString &journal : m_store.listJournals())
        queuePacking(journal);
}

void OutboxPacker::requeueFailed()
{
    QStringList failed;
    {
        QMutexLocker lock(&m_mutex);
        failed = std::exchange(m_failedJournals, {});
    }
    for (const QString &journal : std::as_const(failed))
        queuePacking(journal);
}

void OutboxPacker::queuePacking(const QString &journal)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_queued.contains(journal))
            return;
        // Those that failed go first, so the numbers keep the order the messages came in.
        const QStringList failed = std::exchange(m_failedJournals, {});
        for (const QString &earlier : failed) {
            if (!m_queued.contains(earlier)) {
                m_queued.insert(earlier);
                m_packer.start([this, earlier] { pack(earlier); });
            }
        }
        m_queued.insert(journal);
    }
    m_packer.start([this, journal] { pack(journal); });
}

void OutboxPacker::afterQueued(const std::function<void()> &fn)
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_queued.isEmpty()) {
            m_packer.start(fn);
            return;
        }
    }
    fn();
}

void OutboxPacker::waitUntilIdle() const
{
    m_packer.waitForDone();
}

void OutboxPacker::pack(const QString &journal)
{
    if (m_stopping.load())
        return; // the journal stays for the next start
    QString errorText;
    bool stored = false;
    QFile file(journal);
    if (!file.open(QIODevice::ReadOnly)) {
        // Packed already: taken again from a listing while it was on its way.
        if (!file.exists()) {
            QMutexLocker lock(&m_mutex);
            m_queued.remove(journal);
            return;
        }
        errorText = QStringLiteral("Can't read %1: %2").arg(journal, file.errorString());
    } else {
        const QByteArray bytes = file.readAll();
        file.close();
        stored = packMessage(journal, bytes, &errorText);
    }
    {
        QMutexLocker lock(&m_mutex);
        m_queued.remove(journal);
    }
    if (!stored && !errorText.isEmpty())
        packingFailed(journal, errorText);
}

bool OutboxPacker::packMessage(const QString &journal, const QByteArray &bytes, QString *errorText)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const OutgoingEnvelope envelope = ReadMsgHeader(buffer);
    if (!envelope.isUsable()) {
        // Its container took its place before a restart: it only needs its name.
        if (MessageStore::holdsContainer(bytes))
            return placeContainer(journal, errorText);
        m_log.AddLogError(QStringLiteral("SMTPs: No message in %1").arg(journal));
        return false;
    }
    const QByteArray message = bytes.mid(buffer.pos());
    // The body is read only for a window that shows it; the envelope needs the headers alone.
    const bool withBody = m_bodyWanted && m_bodyWanted();
    const MessageHeaders headers = ReadMessageHeaders(message, withBody);
    const QByteArray container = MessageStore::outgoingContainer(headers.fromAddress, envelope.recipients,
                                                                 headers.ccAddresses, envelope.account, message);
    if (!m_store.replaceJournalWithContainer(journal, container, m_syncsOn.load(), errorText))
        return false;
    if (!placeContainer(journal, errorText))
        return false;
    if (m_packed)
        m_packed(headers, message, withBody);
    return true;
}

bool OutboxPacker::placeContainer(const QString &journal, QString *errorText)
{
    const qint64 size = QFileInfo(journal).size();
    m_counts.addToOutbox([&]() -> qint64 {
        return m_store.placeJournalContainer(journal, errorText) ? size : -1;
    });
    if (QFileInfo::exists(journal))
        return false;
    // Outside the counts' lock: the status display reads them meanwhile.
    const QString folder = m_store.folderPath(MailFolder::MailsOut);
    QString reason;
    if (m_syncsOn.load() && !SyncFolder(folder, &reason))
        m_log.AddLogError(QStringLiteral("SMTPs: Can't sync %1: %2").arg(folder, reason));
    Checkpoint::pass("container folder synced");
    return true;
}

void OutboxPacker::packingFailed(const QString &journal, const QString &reason)
{
    m_log.AddLogError(QStringLiteral("SMTPs: ") + reason);
    {
        QMutexLocker lock(&m_mutex);
        if (!m_failedJournals.contains(journal))
            m_failedJournals.append(journal);
    }
    if (m_failed)
        m_failed(reason);
    QMetaObject::invokeMethod(this, [this] {
        if (!m_retry.isActive())
            m_retry.start();
    }, Qt::QueuedConnection);
}
