#pragma once

#include "message_digest.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

class Pop3Client;
struct InternetAccount;

// Where a message of an internet mailbox is, as every worker names it: its
// key there (the server's unique-id, or where the server has none its
// header and size) and its rank among the messages of equal key in the
// listing (1 for the first). RFC 1939 lets a server compute its unique-ids
// from the content: two equal messages may share one, and are two.
struct MailboxMark
{
    QByteArray key; // empty: not known; the message's number alone names it
    int rank = 0;

    bool isKnown() const { return !key.isEmpty(); }
    bool operator==(const MailboxMark &) const = default;
};

// A message's header (TOP n 0) and the size the server reports (LIST n).
struct MessageHead
{
    QByteArray header;
    qint64 size = 0;
};

// One session's listing of a mailbox: the mark of each message by its number
// in that session. Message numbers hold within one session only; a mark finds
// its message again in another.
class MailboxListing
{
public:
    // Reads the listing over pop, then the number of messages (STAT) of the
    // session the listing belongs to: the server's unique-ids (UIDL), or,
    // where it refuses them, each message's header (TOP n 0) and size (LIST
    // n). nullopt when it can't be read; pop's errorText says why.
    static std::optional<MailboxListing> read(Pop3Client &pop);

    static QByteArray uidlKey(QByteArrayView uidl);
    static QByteArray headerKey(QByteArrayView header, qint64 size);

    // The heads kept from the listing, in header bytes: a mailbox without
    // UIDL may hold many messages of large headers (up to
    // Pop3Client::kMaxHeaderBytes each); the heads beyond are asked again.
    static constexpr qint64 kMaxKeptHeadBytes = 16 * 1024 * 1024;

    // The next message's key, in the order of the numbers, with its head
    // where the key was made of it (kept while kMaxKeptHeadBytes allow).
    void append(const QByteArray &key, const std::optional<MessageHead> &head = std::nullopt);
    int count() const { return int(m_marks.size()); }
    MailboxMark markOf(int number) const;
    // The head of message number: kept from the listing where it was read
    // for the key (a server without UIDL), else asked of the server over pop.
    // nullopt when the server can't tell; pop's errorText says why.
    std::optional<MessageHead> headOf(Pop3Client &pop, int number) const;
    std::optional<int> numberOf(const MailboxMark &mark) const;

    // The name of a mailbox in the ids: "user@host", the host in lower case.
    static QByteArray accountName(const InternetAccount &account);
    // The id of the message at a mark, the same whoever reads it and however
    // often, until it has left the mailbox (MailboxRecord).
    static QByteArray placeIdOf(QByteArrayView account, const MailboxMark &mark);
    // The id that names it to the caller: its place's id, made new for each
    // message that left that place before it (generation, MailboxRecord).
    static QByteArray idOf(QByteArrayView account, const MailboxMark &mark, int generation);

private:
    QList<MailboxMark> m_marks;
    QList<std::optional<MessageHead>> m_heads; // by number from 1 (index 0)
    qint64 m_keptHeadBytes = 0;
    EqualRanks m_ranks;
};
