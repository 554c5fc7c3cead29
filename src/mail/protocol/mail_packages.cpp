/*
 * Packs outgoing messages and single files into zip archives, optionally coded with the session
 * key, and unpacks received ones back into a folder. Packing zips into an intermediate file next
 * to the package, then codes it into the package or moves it there, and removes the intermediate
 * on every path; a failure also removes the package and resets the last-package state. Unpacking
 * first decodes coded packages into the intermediate. unpack then stages each wanted entry in a
 * temporary file, scans and deduplicates messages when a MailUnpack is given, and places all
 * staged files together or none of them.
 */
#include "mail_packages.h"

#include "ansi_codec.h"
#include "file_utils.h"
#include "hex_forms.h"
#include "keystream_coder.h"
#include "message_file_names.h"
#include "message_store.h"
#include "outgoing_ids.h"
#include "private_files.h"
#include "program_log.h"
#include "received_messages.h"
#include "settings.h"
#include "text_utils.h"
#include "user_notices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

bool isValidMailPackageMode(quint8 mode)
{
    return mode == pmComp || mode == pmCompCode;
}

bool isZipMode(quint8 mode)
{
    return mode == pmComp || mode == pmCompCode;
}

bool isCodeMode(quint8 mode)
{
    return mode == pmCode || mode == pmCompCode;
}

QString intermediateOf(const QString &path)
{
    return path + QLatin1String(MailPackages::kIntermediateSuffix);
}

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

void setError(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
}

// The peer's call as part of a file name: it may hold "/" (portable calls)
// and comes over the air, so nothing in it may name a folder.
QString callForFileName(const QByteArray &call)
{
    // Example: a call ending in /P becomes one ending in _P; control characters and DEL are
    // replaced the same way, so the result is a single name within the folder.
    QString text = AnsiCodec::toUnicode(call);
    for (QChar &c : text) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    }
    return text;
}

} // namespace

MailPackages::MailPackages(HfSession &hf, ProgramLog &log, const Settings &settings, UserNotices &notices,
                           const Clock &clock)
    : m_hf(hf)
    , m_log(log)
    , m_settings(settings)
    , m_notices(notices)
    , m_clock(clock)
{
}

bool MailPackages::debugCopiesOn() const
{
    return m_settings.bolDebugMsgOn();
}

void MailPackages::saveDebugCopy(const QString &intermediate) const
{
    // The copy's name is the intermediate path plus a dash, the time stamp, a space and the
    // cleaned call, so it stays in the intermediate's folder.
    const QString copy = intermediate + QLatin1Char('-') + GetTimeStampStr(m_clock) + QLatin1Char(' ')
                         + callForFileName(m_hf.con().strHisCallPath);
    PrivateFiles::copyFile(intermediate, copy);
}

std::optional<QStringList> MailPackages::zipTo(const QStringList &files, const QString &intermediate,
                                               QString *errorText, const QHash<QString, QByteArray> &entryIds) const
{
    // comments stays parallel to files: a file without an id gets an empty comment at its own
    // position.
    QList<QByteArray> comments;
    for (const QString &file : files) {
        const QByteArray id = entryIds.value(QFileInfo(file).fileName());
        comments.append(id.isEmpty() ? QByteArray() : MessageDigest::entryComment(id));
    }
    if (!ZipArchive::writeArchive(files, intermediate, errorText, comments))
        return std::nullopt;
    // The names are the leaf names, in the same order as files.
    QStringList names;
    for (const QString &file : files)
        names.append(QFileInfo(file).fileName());
    return names;
}

bool MailPackages::codeWithSessionKey(const QString &source, const QString &target, QString *systemError)
{
    QString reason;
    // The same call codes here and decodes in DecompPackageToMail and DecompFile, with the session
    // key as its key.
    if (PrivateFiles::codeFile(source, target, sessionKey(), &reason))
        return true;
    // The texts end in the system's own words, after the path.
    if (systemError)
        *systemError = PrivateFiles::systemWords(reason);
    // Only a missing input is shown to the user; every other failure just goes to the log.
    if (reason == QLatin1String(kCipherInputMissingText))
        m_notices.ShowErrorBox(reason);
    else
        m_log.AddLogError(reason);
    return false;
}

bool MailPackages::copyPlain(const QString &source, const QString &target, QString *systemError)
{
    QString reason;
    if (PrivateFiles::copyFile(source, target, &reason))
        return true;
    // A missing source copies nothing, silently.
    if (!reason.isEmpty())
        m_log.AddLogError(reason);
    // An empty reason stands for a missing source, and systemError then gets the system's text for
    // ENOENT.
    if (systemError)
        *systemError =
            reason.isEmpty() ? QString::fromLocal8Bit(std::strerror(ENOENT)) : PrivateFiles::systemWords(reason);
    return false;
}

// Drops the files that have no id in ids. Returns true only when at least one file was dropped and
// none is left. A partial drop logs how many wait and returns false, and dropping nothing also
// returns false.
bool MailPackages::leaveOutUnnamed(QStringList &files, const QHash<QString, QByteArray> &ids, const QString &reason)
{
    const qsizetype before = files.size();
    files.removeIf([&ids](const QString &file) { return !ids.contains(QFileInfo(file).fileName()); });
    if (files.isEmpty() || files.size() == before)
        return files.size() < before;
    m_log.AddLogError(QStringLiteral("%1 message(s) wait for a later package: %2").arg(before - files.size()).arg(reason));
    return false;
}

bool MailPackages::CompMailToPackage(const QString &folder, const QString &package, quint8 mode, QString *errorText,
                                     const QHash<QString, QByteArray> &entryIds, OutgoingIds *senderIds)
{
    if (!isValidMailPackageMode(mode)) {
        m_notices.ShowErrorBox(QString::fromLatin1(kWrongModeText));
        setError(errorText, QStringLiteral("unknown package mode %1").arg(mode));
        return false;
    }
    const QString intermediate = intermediateOf(package);
    // Whatever lies there from an earlier run must never go out in place of
    // this package.
    DeleteFileIfExists(intermediate);
    DeleteFileIfExists(package);

    QString reason;
    // Only message files travel: another "*.msg" file would be refused by the
    // peer and then deleted here as sent.
    QStringList files = MessageStore::listMessageFilesIn(folder);
    files.removeIf([](const QString &file) { return !isPackageMessageName(QFileInfo(file).fileName()); });
    // Named before they go: a message whose id can't be recorded is not sent.
    const std::optional<QHash<QString, QByteArray>> given =
        senderIds ? senderIds->idsOf(files, &reason) : std::optional(QHash<QString, QByteArray>());
    // noneNamed is true only when senderIds exists and every message lacked an id, which skips the
    // zip.
    const bool noneNamed = given && senderIds && leaveOutUnnamed(files, *given, reason);
    // m_lastIds starts from the caller's entryIds, and the given ids are inserted on top, so for a
    // file named in both the given id wins.
    m_lastIds = entryIds;
    std::optional<QStringList> names;
    if (given && !noneNamed) {
        m_lastIds.insert(*given);
        names = zipTo(files, intermediate, &reason, m_lastIds);
    }
    bool made = names.has_value();
    if (names) {
        strlLastMailPac = *names;
        m_hf.setMsgNewOut(qint32(names->size()));
        m_log.AddLogOk(QStringLiteral("%1 message(s) compiled...").arg(names->size()));
    } else {
        m_log.AddLogError(QStringLiteral("Packadge compiled error: ") + reason);
        // The log keeps the full reason, while the caller's text gets only the system's words.
        reason = PrivateFiles::systemWords(reason);
    }

    // A debug copy is kept only for a package that holds at least one message.
    if (m_hf.con().intMsgNewOut > 0 && made && debugCopiesOn())
        saveDebugCopy(intermediate);

    // The coding runs on whatever is there, as after any zip error; a missing
    // zip is the coder's own error.
    QString stepReason;
    bool stepDone = false;
    if (mode == pmCompCode) {
        stepDone = codeWithSessionKey(intermediate, package, &stepReason);
    } else if (QFileInfo::exists(intermediate)) {
        stepDone = PrivateFiles::replaceWith(intermediate, package, &stepReason);
        if (!stepDone) {
            m_log.AddLogError(stepReason);
            stepReason = PrivateFiles::systemWords(stepReason);
        }
    }
    DeleteFileIfExists(intermediate);
    // A failed coding or move turns a made package into a failure, and its reason replaces the
    // zip's.
    if (made && !stepDone) {
        made = false;
        reason = stepReason;
    }
    if (!made) {
        // Nothing was packed, or not all of it made it: nothing half made
        // goes out, and no message may later be deleted as sent.
        DeleteFileIfExists(package);
        strlLastMailPac.clear();
        m_lastIds.clear();
        m_hf.setMsgNewOut(0);
        setError(errorText, reason);
    }
    return made;
}

bool MailPackages::DecompPackageToMail(const QString &package, const QString &folder, quint8 mode,
                                      QString *errorText, MailUnpack *mail)
{
    if (!isValidMailPackageMode(mode)) {
        m_notices.ShowErrorBox(QString::fromLatin1(kWrongModeText));
        if (errorText)
            *errorText = QStringLiteral("unknown package mode %1").arg(mode);
        return false;
    }
    // The incoming count is reset first, so any failure below leaves it at 0.
    m_hf.setMsgNewIn(0);
    QString reason;
    // In pmComp mode the package itself is unpacked and is later deleted as the intermediate.
    QString intermediate = package;
    bool decoded = true;
    if (mode == pmCompCode) {
        intermediate = intermediateOf(package);
        DeleteFileIfExists(intermediate);
        QString systemError;
        decoded = codeWithSessionKey(package, intermediate, &systemError);
        if (!decoded)
            reason = QStringLiteral("Can't decode the package: ") + systemError;
    }
    if (debugCopiesOn() && QFileInfo::exists(intermediate))
        saveDebugCopy(intermediate);

    const std::optional<qint64> stored =
        decoded ? unpack(intermediate, folder, Unpacked::Messages, &reason, mail) : std::nullopt;
    if (stored) {
        m_hf.setMsgNewIn(qint32(*stored));
        m_log.AddLogOk(QStringLiteral("%1 message(s) decompiled...").arg(*stored));
    } else {
        m_log.AddLogError(QStringLiteral("Packadge decompiled error: ") + reason);
    }
    DeleteFileIfExists(intermediate);
    // errorText is written on success too, with whatever reason holds at that point.
    if (errorText)
        *errorText = reason;
    return stored.has_value();
}

bool MailPackages::CompFile(const QString &source, const QString &target, quint8 mode, QString *errorText)
{
    // Only modes above pmCompCode are refused; isZipMode and isCodeMode then choose the zip and
    // code steps independently.
    if (mode > pmCompCode) {
        m_log.AddLogError(QStringLiteral("File compiled error: unknown pack mode %1").arg(mode));
        setError(errorText, QStringLiteral("unknown pack mode %1").arg(mode));
        return false;
    }
    DeleteFileIfExists(target);
    QString intermediate = source;
    QString reason;
    bool made = true;
    if (isZipMode(mode)) {
        intermediate = intermediateOf(target);
        DeleteFileIfExists(intermediate);
        // zipTo gets no entry ids here, so the archive entry carries no comment.
        if (zipTo({source}, intermediate, &reason)) {
            m_log.AddLogOk(QStringLiteral("File compiled..."));
        } else {
            m_log.AddLogError(QStringLiteral("File compiled error: ") + reason);
            reason = PrivateFiles::systemWords(reason);
            made = false;
        }
    }
    if (made) {
        QString systemError;
        // Without the zip step intermediate is still source, so the source itself is coded or
        // copied.
        made = isCodeMode(mode) ? codeWithSessionKey(intermediate, target, &systemError)
                                : copyPlain(intermediate, target, &systemError);
        reason = systemError;
    }
    // Without a zip step intermediate is the source, so this removes the source as well.
    DeleteFileIfExists(intermediate);
    if (!made) {
        DeleteFileIfExists(target);
        setError(errorText, reason);
    }
    return made;
}

void MailPackages::DecompFile(const QString &source, const QString &target, quint8 mode)
{
    if (mode > pmCompCode) {
        m_log.AddLogError(QStringLiteral("File decompiled error: unknown pack mode %1").arg(mode));
        return;
    }
    QString intermediate = source;
    if (isCodeMode(mode)) {
        intermediate = intermediateOf(source);
        DeleteFileIfExists(intermediate);
        // A failed decode is reported by codeWithSessionKey itself, and the steps below run
        // regardless.
        codeWithSessionKey(source, intermediate);
    }
    if (!isZipMode(mode)) {
        // An older file of that name must not be read as this one.
        DeleteFileIfExists(target);
        copyPlain(intermediate, target);
        DeleteFileIfExists(intermediate);
        return;
    }
    QString reason;
    const std::optional<qint64> entries =
        unpack(intermediate, QFileInfo(target).absolutePath(), Unpacked::Files, &reason);
    if (entries)
        m_log.AddLogOk(QStringLiteral("%1 file(s) decompiled...").arg(*entries));
    else
        m_log.AddLogError(QStringLiteral("File decompiled error: ") + reason);
    // Without a code step intermediate is the source, so the source is removed too.
    DeleteFileIfExists(intermediate);
}

void MailPackages::logRefusedEntry(const QString &entryName, int refusedSoFar)
{
    // refusedSoFar counts from 1, so only the first kRefusedNamesLogged refusals get a line each;
    // unpack logs the total once when more came.
    if (refusedSoFar <= kRefusedNamesLogged)
        m_log.AddLogError(QStringLiteral("Package entry refused: ") + EscapeNonPrintable(entryName, false));
}

std::optional<qint64> MailPackages::unpack(const QString &archive, const QString &folder, Unpacked kind,
                                           QString *errorText, MailUnpack *mail)
{
    ZipReader reader;
    if (!reader.open(archive, m_limits, errorText))
        return std::nullopt;
    const QString dir = withSlash(folder);
    QList<StagedEntry> staged;
    PackageIdentities identities;
    int refused = 0;
    // Every early return inside the loop calls this, so a failed staging leaves none of this
    // package's temporary files behind.
    const auto dropStaged = [&staged] {
        for (const StagedEntry &entry : staged)
            QFile::remove(entry.temporary);
    };
    for (qint64 i = 0; i < reader.count(); ++i) {
        const QString entryName = reader.entryName(i);
        const QString leaf = ZipArchive::entryLeafName(entryName);
        // A mail package carries messages and nothing else: a peer's own
        // names (settings, scripts, thousands of files) never land here.
        const bool wanted = kind == Unpacked::Messages ? isPackageMessageName(leaf) : !leaf.isEmpty();
        if (!wanted) {
            logRefusedEntry(entryName, ++refused);
            continue;
        }
        // Staging starts writeback early only when a ReceivedMessages store will take the files.
        const QString temporary = stageEntry(reader, i, dir, leaf, mail && mail->received, errorText);
        if (temporary.isEmpty()) {
            dropStaged();
            return std::nullopt;
        }
        const MessageFileKind messageKind = kind == Unpacked::Messages ? messageFileKind(leaf) : MessageFileKind::None;
        StagedEntry entry{temporary, leaf, messageKind};
        if (mail && kind == Unpacked::Messages) {
            QString reason;
            const QByteArray commentId = MessageDigest::idOfEntryComment(reader.entryComment(i));
            // A false result with an empty reason means the entry was oversized or already known
            // and its temporary is gone; only a non-empty reason aborts the whole package.
            if (!takeScanned(entry, entryName, commentId, identities, *mail, &reason)) {
                if (reason.isEmpty())
                    continue;
                QFile::remove(temporary);
                dropStaged();
                if (errorText)
                    *errorText = reason;
                return std::nullopt;
            }
            // takeScanned appended the entry last, so scanned indexes that entry in mail->stored.
            entry.scanned = mail->stored.size() - 1;
        }
        staged.append(entry);
    }
    if (refused > kRefusedNamesLogged)
        m_log.AddLogError(QStringLiteral("Package entries refused: %1 in all").arg(refused));
    QStringList names;
    // With a received store, placing the files is that store's job, and each arrival carries the
    // scanned id.
    if (mail && mail->received) {
        QList<ReceivedMessages::Arrival> arrivals;
        for (const StagedEntry &entry : std::as_const(staged))
            arrivals.append({entry.temporary, entry.kind, mail->stored.at(entry.scanned).scan.id});
        if (!mail->received->store(dir, arrivals, &names, errorText))
            return std::nullopt;
    } else if (!placeEntries(staged, dir, &names, errorText)) {
        return std::nullopt;
    }
    // placeEntries appends names in staged order, and this loop relies on the same order from
    // store, so names[i] belongs to staged[i].
    for (qsizetype i = 0; mail && i < names.size(); ++i)
        mail->stored[staged.at(i).scanned].storedName = names.at(i);
    // With mail, known duplicates count along with stored messages, while oversized entries don't
    // count.
    return mail ? mail->stored.size() + mail->known.size() : staged.size();
}

bool MailPackages::takeScanned(const StagedEntry &entry, const QString &entryName, const QByteArray &commentId,
                               PackageIdentities &identities, MailUnpack &mail, QString *errorText)
{
    QString reason;
    // Named by its entry and no size asked: nothing needs its content read
    // back (decoded, inflated and hashed), which costs more than the rest
    // of its unpacking.
    std::optional<MessageScan> scan =
        !commentId.isEmpty() && mail.maxMessageBytes <= 0
            ? MessageScan{}
            : ScanMessageFile(entry.temporary, entry.kind, kMessageHeadBytes, &reason);
    if (!scan) {
        *errorText = QStringLiteral("Can't store %1: %2").arg(EscapeNonPrintable(entry.leaf, false), reason);
        return false;
    }
    const QByteArray digest = scan->id;
    // The content digest is kept in the entry, while the scan's id becomes what identities returns
    // for the comment id and the digest.
    scan->id = identities.idOf(commentId, digest);
    MailUnpack::Entry found{entryName, {}, *scan, digest};
    const bool oversized = mail.maxMessageBytes > 0 && scan->size > mail.maxMessageBytes;
    const auto sameId = [&](const MailUnpack::Entry &other) { return other.scan.id == scan->id; };
    const bool known = std::any_of(mail.stored.cbegin(), mail.stored.cend(), sameId)
                       || (mail.received && mail.received->contains(scan->id));
    // Only an oversized entry keeps its head.
    if (!oversized)
        found.scan.head.clear();
    if (oversized || known) {
        QFile::remove(entry.temporary);
        (oversized ? mail.oversized : mail.known).append(found);
        return false;
    }
    mail.stored.append(found);
    return true;
}

QString MailPackages::stageEntry(const ZipReader &reader, qint64 index, const QString &folder, const QString &leaf,
                                 bool toBeSynced, QString *errorText) const
{
    // where is only the folder's last name, used in the error texts.
    const QString where = QDir(folder).dirName();
    const QString entry = EscapeNonPrintable(leaf, false);
    QString reason;
    // Unbuffered: a full disk fails the write that meets it, with the system's reason.
    QFile out;
    const QString temporary = PrivateFiles::openTemporary(folder, out, &reason);
    if (temporary.isEmpty()) {
        if (errorText)
            *errorText = QStringLiteral("Can't store %1 in %2: %3").arg(entry, where, reason);
        return {};
    }
    // m_extract, when set, replaces the reader's own extraction.
    bool written = m_extract ? m_extract(reader, index, out, &reason) : reader.extract(index, out, &reason);
    // Its way to the disk starts now, while the next entries are written: the
    // sync that confirms it then only waits for what is already under way.
    if (written && toBeSynced)
        ::sync_file_range(out.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
    out.close();
    if (!written) {
        QFile::remove(temporary);
        // An extractor that gives no reason falls back to the file's own error text.
        if (reason.isEmpty())
            reason = out.errorString();
        if (errorText)
            *errorText = QStringLiteral("Can't store %1 in %2: %3").arg(entry, where, reason);
        return {};
    }
    return temporary;
}

bool MailPackages::placeEntries(const QList<StagedEntry> &staged, const QString &folder, QStringList *names,
                                QString *errorText) const
{
    QStringList placed;
    for (qsizetype i = 0; i < staged.size(); ++i) {
        const StagedEntry &entry = staged.at(i);
        QString reason;
        QString target;
        if (entry.kind == MessageFileKind::None) {
            // Plain files are renamed to their leaf name; on POSIX std::rename replaces an
            // existing file of that name.
            if (std::rename(QFile::encodeName(entry.temporary).constData(),
                            QFile::encodeName(folder + entry.leaf).constData()) == 0)
                target = folder + entry.leaf;
            else
                reason = QString::fromLocal8Bit(std::strerror(errno));
        } else {
            // A message never replaces one that is there: it takes the first free number.
            const QString name = RenameToFreeNumberedFileName(entry.temporary, folder, messageFilePrefix(entry.kind),
                                                              QString::fromLatin1(kMsgExtension));
            if (!name.isEmpty())
                target = folder + name;
            else
                reason = QStringLiteral("no free message name");
        }
        if (target.isEmpty()) {
            // All or nothing: what this package already put there goes again.
            for (const QString &path : placed)
                QFile::remove(path);
            // The loop starts at i, so the failed entry's own temporary is removed too.
            for (qsizetype rest = i; rest < staged.size(); ++rest)
                QFile::remove(staged.at(rest).temporary);
            if (errorText)
                *errorText = QStringLiteral("Can't put %1 in place in %2: %3")
                                 .arg(EscapeNonPrintable(entry.leaf, false), QDir(folder).dirName(), reason);
            return false;
        }
        placed.append(target);
        names->append(QFileInfo(target).fileName());
    }
    return true;
}
