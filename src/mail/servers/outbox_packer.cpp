#include "outbox_packer.h"

#include "checkpoint.h"
#include "file_utils.h"
#include "message_container.h"
#include "message_counts.h"
#include "message_envelope.h"
#include "message_headers.h"
#include "message_journal.h"
#include "message_store.h"
#include "program_log.h"
#include "program_module.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSemaphore>

#include <sys/stat.h>

struct OutboxPacker::Commit
{
    std::unique_ptr<MessageJournal> journal;
    std::function<void(bool)> kept; // none: answered already
    bool synced = true;
    bool ok = false;
    QString reason; // why it was not kept, in the system's words
};

OutboxPacker::OutboxPacker(ProgramLog &log, const MessageStore &store, MessageCounts &counts, QObject *parent)
    : QObject(parent)
    , m_log(log)
    , m_store(store)
    , m_counts(counts)
    // Whatever lies in smtpin now is an earlier run's: what this one makes never is.
    , m_takenBefore(store.listJournalFiles())
{
    // One committer: the messages are numbered in the order they came, and
    // one round makes every journal waiting durable.
    m_committer.setMaxThreadCount(1);
    m_round.setMaxThreadCount(kRoundThreads);
    m_packer.setMaxThreadCount(1);
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &OutboxPacker::requeueFailed);
}

OutboxPacker::~OutboxPacker()
{
    stop();
    m_committer.waitForDone();
    m_packer.waitForDone();
    for (const MessageStore::JournalFile &file : std::as_const(m_spareFiles))
        MessageStore::discardJournalFile(file);
}

void OutboxPacker::stop()
{
    m_stopping.store(true);
}

std::optional<MessageStore::JournalFile> OutboxPacker::takeJournalFile()
{
    QMutexLocker lock(&m_mutex);
    std::optional<MessageStore::JournalFile> file;
    while (!file && !m_spareFiles.isEmpty()) {
        file = m_spareFiles.takeFirst();
        // Deleted meanwhile (by hand): a journal written there could not be placed.
        struct stat st {};
        if (::fstat(file->fd, &st) != 0 || st.st_nlink == 0) {
            MessageStore::discardJournalFile(*file);
            m_durableNames.remove(file->temporaryPath);
            file.reset();
        }
    }
    // Made half a stock at a time: the folder is synced once for them.
    if (!m_makingSpares && m_spareFiles.size() <= kSpareFiles / 2) {
        m_makingSpares = true;
        m_committer.start([this] { makeSpareFiles(); });
    }
    return file;
}

void OutboxPacker::makeSpareFiles()
{
    QList<MessageStore::JournalFile> made;
    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            if (m_stopping.load() || m_spareFiles.size() + made.size() >= kSpareFiles)
                break;
        }
        std::optional<MessageStore::JournalFile> file = m_store.createJournalFile();
        if (!file)
            break; // the journal makes its own and tells why it can't
        made.append(*file);
    }
    // Their names durable before any message is written there: a journal
    // then needs the sync of its own file alone.
    QStringList paths;
    for (const MessageStore::JournalFile &file : std::as_const(made))
        paths.append(file.temporaryPath);
    const bool durable = !made.isEmpty() && m_syncsOn.load() && syncFoldersOf(paths);
    QMutexLocker lock(&m_mutex);
    for (const MessageStore::JournalFile &file : std::as_const(made)) {
        if (durable)
            m_durableNames.insert(file.temporaryPath);
    }
    m_spareFiles += made;
    m_makingSpares = false;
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

bool OutboxPacker::finishJournal(Commit &entry)
{
    QString errorText;
    const bool ok = entry.journal->finish(&errorText) && (!entry.synced || entry.journal->sync(&errorText));
    if (!ok) {
        m_log.AddLogError(QStringLiteral("SMTPs: ") + errorText);
        entry.reason = errorText;
    }
    return ok;
}

void OutboxPacker::runCommits()
{
    for (;;) {
        QList<std::shared_ptr<Commit>> batch;
        bool namesDurable = true;
        {
            QMutexLocker lock(&m_mutex);
            batch = std::exchange(m_commits, {});
            if (batch.isEmpty()) {
                m_committing = false;
                return;
            }
            for (const std::shared_ptr<Commit> &entry : std::as_const(batch))
                namesDurable = m_durableNames.remove(entry->journal->path()) && namesDurable;
        }
        // Not answered, so not accepted: the journals go, and the e-mail
        // program sends the messages again.
        if (!m_stopping.load())
            commitRound(batch, namesDurable);
    }
}

void OutboxPacker::commitRound(const QList<std::shared_ptr<Commit>> &batch, bool namesDurable)
{
    // Side by side, so that the disk takes the syncs of the round together.
    QSemaphore done;
    for (qsizetype i = 1; i < batch.size(); ++i) {
        m_round.start([this, entry = batch.at(i), &done] {
            entry->ok = finishJournal(*entry);
            done.release();
        });
    }
    batch.first()->ok = finishJournal(*batch.first());
    done.acquire(int(batch.size() - 1));
    // A journal in a file made on the spot: its name is durable with its folder.
    QStringList paths;
    for (const std::shared_ptr<Commit> &entry : batch)
        paths.append(entry->journal->path());
    QString syncFailure;
    if (!namesDurable && batch.first()->synced && !syncFoldersOf(paths, &syncFailure)) {
        for (const std::shared_ptr<Commit> &entry : batch) {
            entry->ok = false;
            entry->reason = syncFailure;
        }
    }
    QList<std::pair<std::shared_ptr<Commit>, QString>> placed;
    for (const std::shared_ptr<Commit> &entry : batch) {
        QString errorText;
        std::optional<QString> name = entry->ok ? placeJournal(*entry->journal, &errorText) : std::nullopt;
        if (name) {
            placed.append({entry, *name});
        } else {
            if (entry->ok) {
                m_log.AddLogError(QStringLiteral("SMTPs: ") + errorText);
                entry->reason = errorText;
            }
            entry->ok = false;
            // Not placed: not accepted, and the journal goes (the e-mail program sends it again).
            entry->journal.reset();
            // The user hears why before the e-mail program hears "not accepted".
            if (m_failed)
                m_failed(entry->reason);
        }
        // The answer on the main thread, which serves the connections.
        if (entry->kept)
            QMetaObject::invokeMethod(this, [entry] { entry->kept(entry->ok); }, Qt::QueuedConnection);
    }
    Checkpoint::pass("journal accepted");
    // After the round's answers: reading a large message back holds up none of them.
    for (const auto &[entry, name] : std::as_const(placed)) {
        tellPlaced(*entry->journal, name);
        entry->journal.reset();
    }
}

bool OutboxPacker::syncFoldersOf(const QStringList &files, QString *failure)
{
    QStringList folders;
    for (const QString &file : files) {
        const QString folder = QFileInfo(file).path();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    bool synced = true;
    for (const QString &folder : std::as_const(folders)) {
        QString reason;
        if (!SyncFolder(folder, &reason)) {
            const QString text = QStringLiteral("Can't sync %1/: %2").arg(folder, reason);
            m_log.AddLogError(QStringLiteral("SMTPs: ") + text);
            if (failure && synced)
                *failure = text;
            synced = false;
        }
    }
    return synced;
}

std::optional<QString> OutboxPacker::placeJournal(MessageJournal &journal, QString *errorText)
{
    std::optional<QString> name;
    m_counts.addToOutbox([&]() -> qint64 {
        name = journal.place(m_store, errorText);
        return name ? journal.fileSize() : -1;
    });
    return name;
}

void OutboxPacker::tellPlaced(const MessageJournal &journal, const QString &name)
{
    if (journal.wholeMessage()) {
        messageStored(journal.headers(), *journal.wholeMessage());
    } else if (m_packed) {
        // Compressed as it came: read back for whoever shows it.
        const QString path = m_store.folderPath(MailFolder::MailsOut) + name;
        messageStored(journal.headers(), MessageStore::outgoingMessageOf(path).value_or(QByteArray()));
    }
}

std::optional<MessageHeaders> OutboxPacker::readHeaders(QByteArrayView message, bool withBody, QString *errorText)
{
    std::optional<MessageHeaders> headers;
    RunUsingModules([&] { headers = ReadMessageHeaders(message, withBody); }, errorText);
    return headers;
}

void OutboxPacker::messageStored(const MessageHeaders &headers, const QByteArray &message)
{
    if (!m_packed)
        return;
    // The body is read only for a window that shows it; the envelope needed the headers alone.
    bool withBody = m_bodyWanted && m_bodyWanted();
    QString errorText;
    std::optional<MessageHeaders> shown = withBody ? readHeaders(message, true, &errorText) : headers;
    if (!shown) {
        // Stored all the same: only the window misses its body.
        m_log.AddLogError(QStringLiteral("SMTPs: ") + errorText);
        shown = headers;
        withBody = false;
    }
    m_packed(*shown, message, withBody);
}

bool OutboxPacker::commitNow(std::unique_ptr<MessageJournal> journal)
{
    if (!journal)
        return false;
    auto entry = std::make_shared<Commit>();
    entry->journal = std::move(journal);
    entry->synced = m_syncsOn.load();
    bool nameDurable = false;
    {
        QMutexLocker lock(&m_mutex);
        nameDurable = m_durableNames.remove(entry->journal->path());
    }
    commitRound({entry}, nameDurable);
    return entry->ok;
}

void OutboxPacker::packLeftJournals()
{
    requeueFailed();
    bool first = false;
    {
        QMutexLocker lock(&m_mutex);
        first = !std::exchange(m_leftPlaced, true);
        // The files for the journals to come are made right after.
        if (first)
            m_makingSpares = true;
    }
    if (first) {
        // Before any journal of this run: the committer takes its work in order.
        m_committer.start([this, files = std::exchange(m_takenBefore, {})] {
            placeTakenMessages(files);
            makeSpareFiles();
        });
    }
    for (const QString &journal : m_store.listJournals())
        queuePacking(journal);
}

void OutboxPacker::placeTakenMessages(const QStringList &files)
{
    bool placed = false;
    for (const QString &file : files) {
        // Made beforehand and never written: gone at once, also while the program ends.
        if (QFileInfo(file).size() == 0) {
            QFile::remove(file);
            continue;
        }
        // The rest waits for the next start then.
        if (!m_stopping.load())
            placed = placeTakenMessage(file) || placed;
    }
    // Once for all of them, as the messages are placed.
    QString reason;
    const QString outbox = m_store.folderPath(MailFolder::MailsOut);
    if (placed && m_syncsOn.load() && !SyncFolder(outbox, &reason))
        m_log.AddLogError(QStringLiteral("SMTPs: Can't sync %1: %2").arg(outbox, reason));
}

bool OutboxPacker::placeTakenMessage(const QString &file)
{
    QFile in(file);
    // A complete container is a message the station took; anything else
    // was cut short before its journal was finished, and never accepted.
    const std::optional<QByteArray> content =
        in.open(QIODevice::ReadOnly) ? MessageContainer::decode(in.readAll(), MessageFileKind::Packed)
                                     : std::nullopt;
    in.close();
    QBuffer buffer;
    if (content) {
        buffer.setData(*content);
        buffer.open(QIODevice::ReadOnly);
    }
    if (!content || !ReadMsgHeader(buffer).isUsable()) {
        QFile::remove(file);
        return false;
    }
    const qint64 size = QFileInfo(file).size();
    QString errorText;
    bool placed = false;
    m_counts.addToOutbox([&]() -> qint64 {
        placed = m_store.placeJournalContainer(file, &errorText).has_value();
        return placed ? size : -1;
    });
    if (!placed) {
        m_log.AddLogError(QStringLiteral("SMTPs: ") + errorText);
        return false;
    }
    const QByteArray message = content->mid(buffer.pos());
    const std::optional<MessageHeaders> headers = readHeaders(message, false, &errorText);
    if (!headers)
        m_log.AddLogError(QStringLiteral("SMTPs: ") + errorText);
    messageStored(headers.value_or(MessageHeaders()), message);
    return true;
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
    // The committer may give the packer work, never the other way round.
    m_committer.waitForDone();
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
    // Without the message module the journal waits, as after any failed packing.
    const std::optional<MessageHeaders> read = readHeaders(message, false, errorText);
    if (!read)
        return false;
    const MessageHeaders &headers = *read;
    const QByteArray container = MessageStore::outgoingContainer(headers.fromAddress, envelope.recipients,
                                                                 headers.ccAddresses, envelope.account, message);
    if (!m_store.replaceJournalWithContainer(journal, container, m_syncsOn.load(), errorText))
        return false;
    if (!placeContainer(journal, errorText))
        return false;
    messageStored(headers, message);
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
