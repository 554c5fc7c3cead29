/*
 * Stores batches of received messages in a folder and remembers their ids in an append-only
 * ledger. store syncs each temporary file, then writes a synced journal. The journal names the
 * folder relative to the app folder, plus each message's prefix, temporary name and id. Only then
 * are the temporaries renamed to free numbered names, the folder synced and the ids appended to
 * the ledger, after which the journal is removed. recover completes a journal that a crash left
 * behind. open rebuilds the in-memory id set by replaying the ledger.
 */
#include "received_messages.h"

#include "checkpoint.h"
#include "file_utils.h"
#include "private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
    return false;
}

QString ledgerPath(const QString &appDir)
{
    return DeliveryFiles::folder(appDir) + QLatin1String(ReceivedMessages::kLedgerName);
}

// One batch line: prefix, temporary name (in the batch's folder), id.
QByteArray batchLine(const ReceivedMessages::Arrival &arrival)
{
    // Only the leaf name is kept: recover rebuilds the path from the journal's folder line.
    return messageFilePrefix(arrival.kind).toLatin1() + ' ' + QFile::encodeName(QFileInfo(arrival.temporary).fileName())
           + ' ' + arrival.id;
}

// A line of the ledger: an id remembered, or "id F": forgotten again.
constexpr const char *kForgottenMark = " F";

QString placeUnderFreeNumber(const QString &temporary, const QString &folder, MessageFileKind kind)
{
    // Gives the new leaf name under folder, or empty when no free number was found.
    return RenameToFreeNumberedFileName(temporary, folder, messageFilePrefix(kind), QString::fromLatin1(kMsgExtension));
}

} // namespace

ReceivedMessages::ReceivedMessages(const QString &appDir)
    : m_appDir(appDir)
    , m_ledger(ledgerPath(appDir), kRememberedIds)
{
}

QString ReceivedMessages::batchPath() const
{
    return DeliveryFiles::folder(m_appDir) + QLatin1String(kBatchName);
}

bool ReceivedMessages::open(QString *errorText)
{
    // Cleared first, so reopening keeps no ids from an earlier replay.
    m_ids.clear();
    if (!m_ledger.open(errorText))
        return false;
    // Lines are replayed in order, so a later forgotten line cancels an earlier one and a later
    // plain line restores the id. Example: a, a F, a leaves a remembered.
    for (const QByteArray &line : m_ledger.lines()) {
        if (line.endsWith(kForgottenMark))
            m_ids.remove(DeliveryLedger::idOf(line));
        else
            m_ids.insert(DeliveryLedger::idOf(line));
    }
    return true;
}

bool ReceivedMessages::forget(const QList<QByteArray> &ids, QString *errorText)
{
    QList<QByteArray> lines;
    for (const QByteArray &id : ids)
        lines.append(id + kForgottenMark);
    // The in-memory set changes only once the append has succeeded.
    if (!m_ledger.append(lines, errorText))
        return false;
    for (const QByteArray &id : ids)
        m_ids.remove(id);
    return true;
}

bool ReceivedMessages::remember(const QList<QByteArray> &ids, QString *errorText)
{
    if (!m_ledger.append(ids, errorText))
        return false;
    for (const QByteArray &id : ids)
        m_ids.insert(id);
    return true;
}

bool ReceivedMessages::store(const QString &folder, const QList<Arrival> &arrivals, QStringList *storedNames,
                             QString *errorText)
{
    // The trailing slash lets dir + name form each message's path.
    const QString dir = QDir(folder).absolutePath() + QLatin1Char('/');
    const auto dropTemporaries = [&](qsizetype from) {
        for (qsizetype i = from; i < arrivals.size(); ++i)
            QFile::remove(arrivals.at(i).temporary);
    };
    // An empty batch journals and renames nothing, and leaves storedNames untouched.
    if (arrivals.isEmpty())
        return true;
    QString reason;
    // The first journal line is the folder relative to the app folder; recover accepts only a bare
    // name there.
    QList<QByteArray> batch{QFile::encodeName(QDir(m_appDir).relativeFilePath(dir))};
    for (const Arrival &arrival : arrivals) {
        // Each message is on disk before the journal names it; any failure drops every temporary.
        if (!SyncFile(arrival.temporary, &reason)) {
            dropTemporaries(0);
            return fail(errorText, QStringLiteral("Can't store in %1: %2").arg(QDir(dir).dirName(), reason));
        }
        batch.append(batchLine(arrival));
    }
    Checkpoint::pass("mtc.staged");
    // From here on the batch is this station's: a crash is completed at the
    // next start. A journal whose name a power loss may take back completes
    // nothing: the batch is refused as on a failed write, journal and all,
    // and the peer sends it again.
    const WholeFile::Outcome journaled = PrivateFiles::writeFileSynced(batchPath(), batch.join('\n') + '\n', &reason);
    if (!journaled.durable()) {
        // The journal is there but may not survive a power loss. It is removed so that a later
        // start doesn't complete a batch whose temporaries were just dropped.
        if (journaled.inPlace())
            QFile::remove(batchPath());
        dropTemporaries(0);
        return fail(errorText, reason);
    }
    Checkpoint::pass("mtc.journaled");
    QStringList placed;
    QList<QByteArray> ids;
    for (qsizetype i = 0; i < arrivals.size(); ++i) {
        const QString name = placeUnderFreeNumber(arrivals.at(i).temporary, dir, arrivals.at(i).kind);
        // Rollback: renamed messages are removed, the rest of the temporaries are dropped, and the
        // journal is deleted, so the peer can send the batch again.
        if (name.isEmpty()) {
            for (const QString &done : std::as_const(placed))
                QFile::remove(dir + done);
            dropTemporaries(i);
            QFile::remove(batchPath());
            return fail(errorText, QStringLiteral("Can't put a message in place in %1: no free message name")
                                       .arg(QDir(dir).dirName()));
        }
        placed.append(name);
        ids.append(arrivals.at(i).id);
        if (i == 0)
            Checkpoint::pass("mtc.placing");
    }
    Checkpoint::pass("mtc.placed");
    // The folder sync makes the renames durable before the ids count as received; either failure
    // undoes the placing.
    if (!SyncFolder(dir, &reason) || !remember(ids, &reason)) {
        for (const QString &done : std::as_const(placed))
            QFile::remove(dir + done);
        QFile::remove(batchPath());
        return fail(errorText, QStringLiteral("Can't store in %1: %2").arg(QDir(dir).dirName(), reason));
    }
    Checkpoint::pass("mtc.remembered");
    // The journal goes only after the ledger holds the ids. A crash before this makes recover
    // remember them again, which the id set absorbs.
    QFile::remove(batchPath());
    // The leaf names, in the order of arrivals.
    if (storedNames)
        *storedNames = placed;
    return true;
}

// A fresh instance is used, so this can run at start before any open().
bool ReceivedMessages::recover(const QString &appDir, QString *errorText)
{
    ReceivedMessages received(appDir);
    const QString batchFile = received.batchPath();
    // With no journal, there is no batch left to complete.
    if (!QFileInfo::exists(batchFile))
        return true;
    const std::optional<QByteArray> content = PrivateFiles::readFile(batchFile, errorText);
    if (!content)
        return false;
    QList<QByteArray> lines = content->split('\n');
    // Empty lines, including the one after the final newline, are dropped.
    lines.removeAll(QByteArray());
    if (lines.isEmpty()) {
        QFile::remove(batchFile);
        return true;
    }
    const QString folderName = QFile::decodeName(lines.takeFirst());
    // Only a bare name is accepted as the folder line; anything else fails without touching the
    // journal.
    if (!isLeafFileName(folderName))
        return fail(errorText, QStringLiteral("%1 names no message folder").arg(batchFile));
    const QString dir = QDir(appDir).filePath(folderName) + QLatin1Char('/');
    QList<QByteArray> ids;
    for (const QByteArray &line : std::as_const(lines)) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 3)
            continue;
        // The kind is found by completing the prefix into a sample name, e.g. prefix plus 1.msg,
        // and asking messageFileKind.
        const MessageFileKind kind = messageFileKind(QString::fromLatin1(fields.at(0)) + QStringLiteral("1.msg"));
        const QString temporary = QFile::decodeName(fields.at(1));
        // Malformed lines are skipped, and their ids are not remembered.
        if (kind == MessageFileKind::None || !isLeafFileName(temporary))
            continue;
        // Still under its temporary name: the crash came before its rename.
        if (QFileInfo::exists(dir + temporary) && placeUnderFreeNumber(dir + temporary, dir, kind).isEmpty())
            return fail(errorText, QStringLiteral("Can't put a message in place in %1").arg(folderName));
        // The id is kept even when the file was already renamed before the crash: it still has to
        // be remembered.
        ids.append(fields.at(2));
    }
    QString reason;
    // The folder is synced so the renames are durable, and the ledger is opened so that remember
    // appends to it.
    if (!SyncFolder(dir, &reason) || !received.open(&reason) || !received.remember(ids, &reason))
        return fail(errorText, reason);
    // The journal is removed only after every step succeeded; on failure it stays for the next
    // start.
    QFile::remove(batchFile);
    return true;
}
