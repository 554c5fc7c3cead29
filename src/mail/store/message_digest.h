#pragma once

#include "message_file_names.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QtGlobal>

#include <optional>

// The unique-id of a message: the first 128 bits of the SHA-256 of its
// content (an outgoing message's content holds its envelope too), as 32
// lower-case hex digits. It stays the same however often the message is
// fetched, packed, sent or stored again, whatever key its container has; two
// stations that hold the same message name it alike, so what was delivered
// or stored is known again when it comes back after a cut or a crash.
namespace MessageDigest {

inline constexpr qsizetype kHexLength = 32;

QByteArray of(QByteArrayView content);
// 32 hex digits, lower case: a content's id (a sender may also name its own, MessageIdentity).
bool isWellFormed(QByteArrayView id);

// A message of an internet mailbox is known by its place there, not by its
// bytes: two equal messages there are two. account: the POP3 user and server
// ("user@host", the host in lower case); uidl: the server's unique-id of the
// message (the first of that id in the listing).
QByteArray ofMailboxMessage(QByteArrayView account, QByteArrayView uidl);
// Where the server gives no unique-id: the message's header and size, read
// with key (MailboxListing::headerKey).
QByteArray ofMailboxHeader(QByteArrayView account, QByteArrayView key);

// Equal messages in one package or one listing are told apart by their rank
// there: the id of the rank-th of them (1: the id itself, so what was named
// before is known again).
QByteArray ofRepeat(QByteArrayView id, int rank);
// A message of the same place, after generation others have left it before
// (0: the id itself): a new message, not the one that was there.
QByteArray ofGeneration(QByteArrayView id, int generation);

// How a mail package names the id of a message entry: the entry's comment in
// the zip's central directory, which a station that knows nothing of it
// passes over. The id of such a comment (a content's or a sender's,
// MessageIdentity::isPeerId), or empty when it names none.
QByteArray entryComment(QByteArrayView id);
QByteArray idOfEntryComment(QByteArrayView comment);

} // namespace MessageDigest

// The ranks of the messages of one package or one listing, in their order
// there: the first of a key is 1, the next of the same key 2, and so on.
class EqualRanks
{
public:
    int next(const QByteArray &key) { return ++m_seen[key]; }

private:
    QHash<QByteArray, int> m_seen;
};

// What reading a message file through found: its id, the size of its
// content and the first bytes of it (envelope and header for a reply about
// it). A file that can't be decoded, or whose content goes on beyond
// kMaxScannedBytes, has the id of its raw bytes (and decoded is false).
struct MessageScan
{
    QByteArray id;
    qint64 size = 0;
    QByteArray head;
    bool decoded = true;
};

// No station stores a message this large: content that inflates beyond it
// is read no further (it is no message, it is named by its raw bytes).
inline constexpr qint64 kMaxScannedBytes = qint64(256) * 1024 * 1024;

// Decodes the file (of the kind given: a temporary name tells none) a part at
// a time, never holding the content whole; nullopt with the reason when the
// file can't be read at all.
std::optional<MessageScan> ScanMessageFile(const QString &path, MessageFileKind kind, qsizetype headBytes,
                                           QString *errorText = nullptr, qint64 maxBytes = kMaxScannedBytes);
