/*
 * Gives each message an id made of the first half of a SHA-256 digest, in lower-case hex. The id
 * is taken from the content bytes, from a POP3 mailbox place (account plus uidl or header key), or
 * from an existing id plus a rank or generation number. ScanMessageFile hashes a message file's
 * decoded content as it reads it through MessageReader. It falls back to the raw file bytes when
 * decoding can't start or fails, or when the content grows past maxBytes.
 */
#include "message_digest.h"

#include "message_identity.h"
#include "message_reader.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>

namespace {

// SHA-256 gives 32 bytes; keeping 16 of them yields the 32 hex digits of kHexLength.
constexpr qsizetype kDigestBytes = MessageDigest::kHexLength / 2;
// Each read asks the reader for up to 256 KiB, so the content is never held whole.
constexpr qsizetype kPartBytes = 256 * 1024;
constexpr const char *kEntryCommentPrefix = "tovmail-id:";

QByteArray idOf(QCryptographicHash &hash)
{
    // toHex writes lower case, which is the only form isWellFormed accepts.
    return hash.result().first(kDigestBytes).toHex();
}

// Another id made of one: id + marker + number.
QByteArray withSuffix(QByteArrayView id, char marker, int number)
{
    // For example, ofRepeat(id, 3) hashes id followed by "#3". The distinct markers keep a rank id
    // and a generation id of the same number apart.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(id);
    hash.addData(marker + QByteArray::number(number));
    return idOf(hash);
}

// The raw bytes' id, for a file that can't be decoded; size: what was
// decoded before (at least the file's size).
std::optional<MessageScan> scanRaw(QFile &file, qint64 size, QString *errorText)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The reader has already consumed part of the file, so reading restarts at byte 0 and the
    // whole raw file is hashed.
    if (!file.seek(0) || !hash.addData(&file)) {
        if (errorText)
            *errorText = QStringLiteral("Can't read %1: %2").arg(file.fileName(), file.errorString());
        return std::nullopt;
    }
    MessageScan scan;
    scan.id = idOf(hash);
    // A file that inflated past the limit reports the decoded count. For example, 2 MiB raw that
    // decoded to 300 MiB gives 300 MiB.
    scan.size = std::max(size, file.size());
    scan.decoded = false;
    return scan;
}

} // namespace

namespace MessageDigest {

QByteArray of(QByteArrayView content)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(content);
    return idOf(hash);
}

bool isWellFormed(QByteArrayView id)
{
    return id.size() == kHexLength
           && std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

QByteArray ofMailboxMessage(QByteArrayView account, QByteArrayView uidl)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A fixed prefix and newline separators keep these ids apart from content ids and from
    // header-key ids.
    hash.addData("pop3-uidl\n");
    hash.addData(account);
    hash.addData("\n");
    hash.addData(uidl);
    return idOf(hash);
}

QByteArray ofMailboxHeader(QByteArrayView account, QByteArrayView key)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData("pop3-header\n");
    hash.addData(account);
    hash.addData("\n");
    hash.addData(key);
    return idOf(hash);
}

QByteArray ofRepeat(QByteArrayView id, int rank)
{
    // Rank 1 and below return the id unchanged, so the first of equal messages keeps its content
    // id.
    return rank <= 1 ? id.toByteArray() : withSuffix(id, '#', rank);
}

QByteArray ofGeneration(QByteArrayView id, int generation)
{
    return generation <= 0 ? id.toByteArray() : withSuffix(id, '@', generation);
}

QByteArray entryComment(QByteArrayView id)
{
    return kEntryCommentPrefix + id.toByteArray();
}

QByteArray idOfEntryComment(QByteArrayView comment)
{
    if (!comment.startsWith(kEntryCommentPrefix))
        return {};
    // The text after the prefix is returned only when MessageIdentity::isPeerId accepts it;
    // otherwise the result is empty.
    const QByteArrayView id = comment.sliced(qsizetype(qstrlen(kEntryCommentPrefix)));
    return MessageIdentity::isPeerId(id) ? id.toByteArray() : QByteArray();
}

} // namespace MessageDigest

std::optional<MessageScan> ScanMessageFile(const QString &path, MessageFileKind kind, qsizetype headBytes,
                                           QString *errorText, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = QStringLiteral("Can't read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    MessageReader reader;
    // A file the reader can't start on, such as a kind of None, is named by its raw bytes.
    if (!reader.start(file, kind))
        return scanRaw(file, 0, errorText);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    MessageScan scan;
    QByteArray part;
    while (!reader.atEnd()) {
        part.clear();
        if (!reader.read(part, kPartBytes))
            return scanRaw(file, scan.size, errorText);
        // The limit is checked before the part is hashed. At 256 MiB, 255.9 MiB read plus a 256
        // KiB part exceeds it, and that would-be total goes to scanRaw.
        if (scan.size + part.size() > maxBytes)
            return scanRaw(file, scan.size + part.size(), errorText);
        hash.addData(part);
        scan.size += part.size();
        // The head collects the first headBytes bytes across parts. With headBytes 1000 and a
        // 600-byte first part, the second part adds 400.
        if (scan.head.size() < headBytes)
            scan.head += QByteArrayView(part).first(std::min(part.size(), headBytes - scan.head.size()));
    }
    scan.id = idOf(hash);
    return scan;
}
