/*
 * Lays out the mail folders under the program folder and moves message files through them. Bytes
 * are written to a temporary, synced, then renamed to a free numbered name or over a named file,
 * and the folder is synced so the name survives. SMTP journals are made by mkostemps in smtpin, or
 * hidden in mailsout when smtpin sits on another mount. Placing a journal renames it into
 * mailsout, copying it across first when the rename gives EXDEV. Reading decodes a whole file by
 * the kind its name tells; listing, counting and deleting go by the message mask.
 */
#include "message_store.h"

#include "checkpoint.h"
#include "file_removal.h"
#include "file_utils.h"
#include "keystream_coder.h"
#include "message_container.h"
#include "message_envelope.h"
#include "message_journal.h"
#include "program_folder.h"
#include "whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QBuffer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// A message is the station's once it is stored: owner only, on disk before
// anyone is told so.
constexpr WholeFile::Options kMessage{WholeFile::kOwnerOnly, true, false};
// Temporary files and journals start with a dot and end in ".tmp" or ".jnl":
// no "*.msg" listing, package or count ever sees one.
constexpr const char *kTemporarySuffix = ".tmp";
// The local SMTP server's journals, each in a file of its own in their folder:
// "smtpin", or mailsout itself under a hidden name where smtpin lies on
// another file system (a finished journal moves into mailsout by a rename).
constexpr const char *kJournalFolder = "smtpin";
constexpr const char *kJournalFileSuffix = ".part";
constexpr const char *kJournalNamePrefix = "message-";
// mkostemps replaces the six X's and keeps the suffix, whose length is passed to it.
constexpr const char *kJournalTemplate = "message-XXXXXX.part";
// A copy in mailsout is this prefix followed by the smtpin journal's whole name, which
// dropCopiedJournal relies on to find its source.
constexpr const char *kOutboxJournalPrefix = ".smtpin-";
constexpr const char *kOutboxJournalTemplate = ".smtpin-XXXXXX.part";

// Always false, so callers can return it directly.
bool fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
    return false;
}

QDir::Filters messageFilters()
{
    // Hidden and system entries are listed too, so the dot-named journals can be found; name masks
    // decide what else is taken.
    return QDir::Files | QDir::Hidden | QDir::System;
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString cantName(const QString &folder, int error)
{
    return QStringLiteral("Can't name the message file in %1: %2").arg(folder, systemText(error));
}

} // namespace

MessageStore::MessageStore(const QString &appDir)
    : m_appDir(appDir)
{
}

QString MessageStore::folderName(MailFolder folder)
{
    switch (folder) {
    case MailFolder::MailsIn:
        return QStringLiteral("mailsin");
    case MailFolder::MailsOut:
        return QStringLiteral("mailsout");
    case MailFolder::MailcIn:
        return QStringLiteral("mailcin");
    case MailFolder::MailcOut:
        return QStringLiteral("mailcout");
    }
    // A folder value outside the four cases gives an empty name.
    return {};
}

QString MessageStore::folderPath(MailFolder folder) const
{
    // The path ends with a slash, so callers append a file name directly.
    return QDir(m_appDir).filePath(folderName(folder)) + QLatin1Char('/');
}

QString MessageStore::messagePath(MailFolder folder, QStringView name) const
{
    // Any name isLeafFileName rejects gives an empty path, which storeNamed and deleteMessage
    // treat as failure.
    if (!isLeafFileName(name))
        return {};
    return folderPath(folder) + name.toString();
}

QString MessageStore::writeTemporary(const QString &folder, QByteArrayView fileBytes, QString *errorText) const
{
    // Unsynced: the caller syncs it once it is the one that counts.
    return WholeFile::writeTemporary(folder, fileBytes, {WholeFile::kOwnerOnly, false, false}, errorText);
}

std::optional<QString> MessageStore::storeNumbered(MailFolder folder, MessageFileKind kind, QByteArrayView fileBytes,
                                                   QString *errorText) const
{
    if (kind == MessageFileKind::None) {
        // The error names the missing prefix: a numbered name is built from the kind's prefix.
        fail(errorText, QStringLiteral("A message file needs a message prefix"));
        return std::nullopt;
    }
    const QString dir = folderPath(folder);
    // Written and synced under a temporary name (kMessage), so the numbered name only ever points
    // at complete bytes.
    const QString temporary = WholeFile::writeTemporary(dir, fileBytes, kMessage, errorText);
    if (temporary.isEmpty())
        return std::nullopt;
    int error = 0;
    // On failure the temporary is removed, so no stray file stays in the folder.
    const QString name = RenameToFreeNumberedFileName(temporary, dir, messageFilePrefix(kind),
                                                      QString::fromLatin1(kMsgExtension), &error);
    if (name.isEmpty()) {
        QFile::remove(temporary);
        fail(errorText, cantName(dir, error));
        return std::nullopt;
    }
    QString reason;
    // Syncing the folder is what makes the rename itself survive a crash.
    if (!SyncFolder(dir, &reason)) {
        // Not durable, so not stored: no one is told it is.
        deleteMessage(folder, name);
        fail(errorText, QStringLiteral("Can't write %1: %2").arg(dir + name, reason));
        return std::nullopt;
    }
    return name;
}

WholeFile::Outcome MessageStore::storeNamed(MailFolder folder, QStringView name, QByteArrayView fileBytes,
                                           QString *errorText) const
{
    const QString path = messagePath(folder, name);
    if (path.isEmpty()) {
        fail(errorText, QStringLiteral("Not a file name of the folder: ") + name.toString());
        return WholeFile::Outcome::Failed;
    }
    // Replaced only by the complete file: a reader never sees half a message.
    return WholeFile::write(path, fileBytes, kMessage, errorText);
}

std::optional<QString> MessageStore::storeOutgoingMessage(const QByteArray &sender,
                                                          const QList<QByteArray> &envelopeRecipients,
                                                          const QList<QByteArray> &ccAddresses,
                                                          const QByteArray &account, QByteArrayView message,
                                                          QString *errorText) const
{
    // Outgoing mail is stored packed, under a fresh random key that outgoingContainer draws.
    return storeNumbered(MailFolder::MailsOut, MessageFileKind::Packed,
                         outgoingContainer(sender, envelopeRecipients, ccAddresses, account, message), errorText);
}

QByteArray MessageStore::outgoingContainer(const QByteArray &sender, const QList<QByteArray> &envelopeRecipients,
                                           const QList<QByteArray> &ccAddresses, const QByteArray &account,
                                           QByteArrayView message)
{
    return MessageContainer::pack(BuildOutgoingContent(sender, envelopeRecipients, ccAddresses, account, message),
                                  RandomKey64());
}

QString MessageStore::smtpinFolder() const
{
    return QDir(m_appDir).filePath(QLatin1String(kJournalFolder)) + QLatin1Char('/');
}

QString MessageStore::journalFolder() const
{
    const QString smtpin = smtpinFolder();
    const QString outbox = folderPath(MailFolder::MailsOut);
    // smtpin not made yet is made in the program folder.
    const QString where = QFileInfo::exists(smtpin) ? smtpin : m_appDir;
    // Example: smtpin on the program's mount and mailsout on another gives mailsout, so a finished
    // journal still moves by rename; a mailsout that isn't a folder gives smtpin.
    if (!QFileInfo(outbox).isDir() || OnSameMount(where, outbox))
        return smtpin;
    return outbox;
}

QStringList MessageStore::listJournalFiles() const
{
    // smtpin's first: a copy in mailsout is placed only once its source is gone.
    QStringList paths;
    const QString smtpin = smtpinFolder();
    // Each folder is sorted by name; smtpin gives every file, mailsout only the ".smtpin-*.part"
    // names.
    for (const QString &name : QDir(smtpin).entryList(messageFilters(), QDir::Name))
        paths.append(smtpin + name);
    const QString outbox = folderPath(MailFolder::MailsOut);
    const QString mask = QLatin1String(kOutboxJournalPrefix) + QLatin1Char('*') + QLatin1String(kJournalFileSuffix);
    for (const QString &name : QDir(outbox).entryList({mask}, messageFilters(), QDir::Name))
        paths.append(outbox + name);
    return paths;
}

std::optional<MessageStore::JournalFile> MessageStore::createJournalFile(QString *errorText) const
{
    const QString smtpin = smtpinFolder();
    // smtpin is made even when the journal goes to mailsout, so journalFolder measures the mount
    // of smtpin itself.
    if (!QFileInfo(smtpin).isDir() && !MakePrivateFolder(smtpin)) {
        fail(errorText, QStringLiteral("Can't create the folder %1: %2").arg(smtpin, systemText(errno)));
        return std::nullopt;
    }
    const QString dir = journalFolder();
    // A hidden ".smtpin-" name in mailsout, a "message-" name in smtpin.
    const char *const pattern = dir == smtpin ? kJournalTemplate : kOutboxJournalTemplate;
    QByteArray name = QFile::encodeName(dir + QLatin1String(pattern));
    JournalFile file;
    // O_CLOEXEC keeps the descriptor out of child processes; the template is rewritten in place,
    // so name then holds the real path.
    file.fd = ::mkostemps(name.data(), int(std::strlen(kJournalFileSuffix)), O_CLOEXEC);
    if (file.fd < 0) {
        fail(errorText, QStringLiteral("Can't create a file in %1: %2").arg(dir, systemText(errno)));
        return std::nullopt;
    }
    file.temporaryPath = QFile::decodeName(name);
    return file;
}

void MessageStore::discardJournalFile(const JournalFile &file)
{
    ::close(file.fd);
    // Undoes createJournalFile: the descriptor is closed and the file removed.
    QFile::remove(file.temporaryPath);
}

std::unique_ptr<MessageJournal> MessageStore::beginJournal(const QList<QByteArray> &envelopeRecipients,
                                                           const QByteArray &account, QString *errorText,
                                                           std::optional<JournalFile> file) const
{
    // A file the caller made ahead is used as given; otherwise one is created now.
    if (!file)
        file = createJournalFile(errorText);
    if (!file)
        return nullptr;
    // Each journal gets its own random key, which its start writes as the container's key record.
    auto journal = std::make_unique<MessageJournal>(file->fd, file->temporaryPath, envelopeRecipients, account,
                                                    RandomKey64());
    Checkpoint::pass("journal begun");
    return journal;
}

std::optional<QByteArray> MessageStore::outgoingMessageOf(const QString &path)
{
    std::optional<QByteArray> content = readMessageFile(path);
    if (!content)
        return std::nullopt;
    // The container is decoded, its msg header read from the front, and what follows returned; an
    // unusable header gives nullopt.
    QBuffer buffer(&*content);
    buffer.open(QIODevice::ReadOnly);
    if (!ReadMsgHeader(buffer).isUsable())
        return std::nullopt;
    return content->mid(buffer.pos());
}

std::optional<QString> MessageStore::storeJournal(const QList<QByteArray> &envelopeRecipients,
                                                  const QByteArray &account, QByteArrayView message,
                                                  QString *errorText) const
{
    const QString dir = folderPath(MailFolder::MailsOut);
    // writeTemporary leaves this unsynced; SyncFile below syncs it before the rename.
    const QString temporary =
        writeTemporary(dir, BuildOutgoingContent({}, envelopeRecipients, {}, account, message), errorText);
    if (temporary.isEmpty())
        return std::nullopt;
    // The earlier version's name: its own prefix, the temporary's random part.
    QString tag = QFileInfo(temporary).fileName();
    // Example: a temporary ".x-ab12.tmp" gives the tag "ab12", the text after its first '-'
    // without ".tmp".
    tag = tag.mid(tag.indexOf(QLatin1Char('-')) + 1).chopped(qsizetype(std::strlen(kTemporarySuffix)));
    const QString journal = dir + QStringLiteral(".msgstore-") + tag + QLatin1String(kJournalSuffix);
    // On any failure the temporary is removed and nothing is named.
    if (!SyncFile(temporary) || !RenameWithoutReplacing(temporary, journal)) {
        QFile::remove(temporary);
        fail(errorText, QStringLiteral("Can't name %1").arg(journal));
        return std::nullopt;
    }
    return journal;
}

QStringList MessageStore::listJournals() const
{
    const QString dir = folderPath(MailFolder::MailsOut);
    // Sorted by time and reversed, so the oldest comes first.
    const QFileInfoList files = QDir(dir).entryInfoList({QStringLiteral(".msgstore-*") + QLatin1String(kJournalSuffix)},
                                                        messageFilters(), QDir::Time | QDir::Reversed);
    QStringList paths;
    for (const QFileInfo &file : files)
        paths.append(dir + file.fileName());
    return paths;
}

bool MessageStore::replaceJournalWithContainer(const QString &journal, QByteArrayView container, bool synced,
                                               QString *errorText) const
{
    // The container takes the journal's place in one rename, so a crash leaves either the whole
    // journal or the whole container.
    const QString temporary = writeTemporary(folderPath(MailFolder::MailsOut), container, errorText);
    if (temporary.isEmpty())
        return false;
    Checkpoint::pass("container written");
    QString reason;
    // With synced false, the rename may reach the disk before the container's bytes.
    if (synced && !SyncFile(temporary, &reason)) {
        QFile::remove(temporary);
        return fail(errorText, QStringLiteral("Can't sync %1: %2").arg(temporary, reason));
    }
    Checkpoint::pass("container synced");
    // std::rename replaces an existing journal in one step, as POSIX requires.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(journal).constData()) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temporary);
        return fail(errorText, QStringLiteral("Can't replace %1: %2").arg(journal, reason));
    }
    Checkpoint::pass("container replaced journal");
    return true;
}

std::optional<QString> MessageStore::placeJournalContainer(const QString &journal, QString *errorText) const
{
    const QString dir = folderPath(MailFolder::MailsOut);
    QString source = journal;
    QString reason;
    // A mailsout copy whose smtpin source still exists removes that source first, so the copy is
    // never placed while its source remains.
    if (!dropCopiedJournal(source, &reason)) {
        fail(errorText, reason);
        return std::nullopt;
    }
    int error = 0;
    QString name = RenameToFreeNumberedFileName(source, dir, messageFilePrefix(MessageFileKind::Packed),
                                                QString::fromLatin1(kMsgExtension), &error);
    // EXDEV means the source and mailsout are on different file systems: the file is copied into
    // mailsout, its source removed, and the rename tried again.
    if (name.isEmpty() && error == EXDEV) {
        const std::optional<QString> copy = copyIntoOutbox(source, errorText);
        if (!copy)
            return std::nullopt;
        source = *copy;
        name = RenameToFreeNumberedFileName(source, dir, messageFilePrefix(MessageFileKind::Packed),
                                            QString::fromLatin1(kMsgExtension), &error);
    }
    if (name.isEmpty()) {
        fail(errorText, cantName(dir, error));
        return std::nullopt;
    }
    Checkpoint::pass("container named");
    return name;
}

std::optional<QString> MessageStore::copyIntoOutbox(const QString &journal, QString *errorText) const
{
    // The copy's name is tied to the journal's: a start that finds both
    // knows the copy is whole (it got its name only once synced) and drops
    // the journal; the copy is placed only once the journal is gone.
    const QString outbox = folderPath(MailFolder::MailsOut);
    // Example: smtpin/message-Ab12Cd.part is copied to mailsout/.smtpin-message-Ab12Cd.part.
    const QString copy = outbox + QLatin1String(kOutboxJournalPrefix) + QFileInfo(journal).fileName();
    QString reason;
    bool durable = false;
    if (!QFileInfo::exists(copy)) {
        // The new copy is owner-only and synced; durable() decides whether the journal may go.
        durable = WholeFile::copy(journal, copy, {}, {WholeFile::kOwnerOnly, true, false}, &reason).durable();
    } else if (!(durable = SyncFolder(outbox, &reason))) {
        // Made before, and its name perhaps not yet durable (that sync failed).
        reason = QStringLiteral("Can't sync %1: %2").arg(outbox, reason);
    }
    if (!durable) {
        fail(errorText, reason);
        return std::nullopt;
    }
    Checkpoint::pass("journal copied");
    // The source goes only once the copy is durable, so at every moment at least one whole file
    // exists.
    if (!removeDurably(journal, &reason)) {
        fail(errorText, reason);
        return std::nullopt;
    }
    Checkpoint::pass("journal moved");
    return copy;
}

bool MessageStore::dropCopiedJournal(const QString &file, QString *errorText) const
{
    // A copy that copyIntoOutbox made of a journal in smtpin.
    const QString copyPrefix = QLatin1String(kOutboxJournalPrefix) + QLatin1String(kJournalNamePrefix);
    const QString name = QFileInfo(file).fileName();
    // Example: ".smtpin-message-Ab12Cd.part" names smtpin/message-Ab12Cd.part; any other name has
    // no source to drop.
    if (!name.startsWith(copyPrefix))
        return true;
    const QString journal = smtpinFolder() + name.mid(qsizetype(std::strlen(kOutboxJournalPrefix)));
    return !QFileInfo::exists(journal) || removeDurably(journal, errorText);
}

bool MessageStore::removeDurably(const QString &file, QString *errorText)
{
    // A file already gone counts as removed; the folder is synced either way so the removal
    // survives a crash.
    if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT)
        return fail(errorText, QStringLiteral("Can't remove %1: %2").arg(file, systemText(errno)));
    QString reason;
    const QString folder = QFileInfo(file).absolutePath();
    if (!SyncFolder(folder, &reason))
        return fail(errorText, QStringLiteral("Can't sync %1: %2").arg(folder, reason));
    return true;
}

bool MessageStore::holdsContainer(const QByteArray &journalBytes)
{
    // True when the bytes decode as a packed container.
    return MessageContainer::decode(journalBytes, MessageFileKind::Packed).has_value();
}

// A fetched message's name comes from its number alone, so storing the same number again replaces
// the file.
QString MessageStore::fetchedMessageName(int number)
{
    return messageFilePrefix(MessageFileKind::Packed) + QString::number(number) + QString::fromLatin1(kMsgExtension);
}

bool MessageStore::storeFetchedMessage(int number, QByteArrayView message, QString *errorText) const
{
    // In place is stored: until the caller confirms it the message stays in
    // the internet mailbox, from where a lost copy is fetched again.
    return storeNamed(MailFolder::MailcIn, fetchedMessageName(number), MessageContainer::pack(message, RandomKey64()),
                      errorText)
        .inPlace();
}

std::optional<QByteArray> MessageStore::readMessageFile(const QString &path, QString *errorText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = QStringLiteral("Can't read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return readMessageFile(file, path, errorText);
}

std::optional<QByteArray> MessageStore::readListedFile(const QString &path, const FileIdentity &listed,
                                                      QString *errorText)
{
    QFile file(path);
    if (!listed.openListed(file, errorText))
        return std::nullopt;
    return readMessageFile(file, path, errorText);
}

std::optional<QByteArray> MessageStore::readMessageFile(QFile &file, QStringView name, QString *errorText)
{
    // The file is read whole; a read error gives nullopt rather than part of a message, and the
    // decoding goes by the kind its name tells.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (errorText)
            *errorText = QStringLiteral("Can't read %1: %2").arg(name.toString(), file.errorString());
        return std::nullopt;
    }
    return MessageContainer::decode(std::move(bytes), messageFileKind(name), errorText);
}

QStringList MessageStore::listMessageFiles(MailFolder folder) const
{
    return listMessageFilesIn(folderPath(folder));
}

QStringList MessageStore::listMessageFilesIn(const QString &folder)
{
    // A folder given with or without a trailing slash gives the same paths.
    const QString dir = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    // Sorted by name, ignoring case.
    const QStringList names = QDir(dir).entryList({QString::fromLatin1(kMsgMask)}, messageFilters(),
                                                  QDir::Name | QDir::IgnoreCase);
    QStringList paths;
    paths.reserve(names.size());
    for (const QString &name : names)
        paths.append(dir + name);
    return paths;
}

MessageTotals MessageStore::countMessages(MailFolder folder) const
{
    MessageTotals totals;
    // Every file the message mask takes is counted and its size added, in no set order.
    const QFileInfoList files =
        QDir(folderPath(folder)).entryInfoList({QString::fromLatin1(kMsgMask)}, messageFilters());
    for (const QFileInfo &file : files) {
        ++totals.count;
        totals.size += file.size();
    }
    return totals;
}

bool MessageStore::deleteMessage(MailFolder folder, QStringView name) const
{
    const QString path = messagePath(folder, name);
    if (path.isEmpty())
        return false;
    FileRemoval::deleteFileIfExists(path);
    // Success means nothing, not even a dangling link, is left at the path; an invalid name
    // returns false.
    const QFileInfo after(path);
    return !after.exists() && !after.isSymLink();
}

bool MessageStore::deleteListedFile(const QString &path, const FileIdentity &listed)
{
    // Checked and deleted on the one thread that deletes in the folder (the
    // main thread serves the sessions and places arriving mail): nothing
    // comes between the two.
    if (FileIdentity::ofPath(path) != listed)
        return true;
    // True when the path no longer holds the listed file, whether this call removed it or the file
    // had already changed; a file changed since listing is left as it is.
    FileRemoval::deleteFileIfExists(path);
    return FileIdentity::ofPath(path) != listed;
}

void MessageStore::deleteAllMessages(MailFolder folder) const
{
    // Removes each file in the folder that the message mask takes.
    FileRemoval::deleteFilesInFolder(folderPath(folder), QString::fromLatin1(kMsgMask));
}
