/*
 * Builds one POP3 session's listing and turns its marks into ids that hold across sessions. read()
 * keys each number by unique-id, or by a hash of header and size. append() pairs the key with its
 * rank among equal keys and keeps heads within a byte budget, so headOf() need not ask again.
 * placeIdOf() and idOf() derive digests from account, mark and generation.
 */
#include "mailbox_listing.h"

#include "internet_account.h"
#include "pop3_client.h"

#include <QCryptographicHash>

namespace {

// Neither can occur in a unique-id (RFC 1939: 0x21 to 0x7E): a server's ids
// never meet our own keys.
constexpr const char *kUidlKind = "uidl ";
constexpr const char *kHeaderKind = "header ";

} // namespace

QByteArray MailboxListing::uidlKey(QByteArrayView uidl)
{
    return kUidlKind + uidl.toByteArray();
}

QByteArray MailboxListing::headerKey(QByteArrayView header, qint64 size)
{
    // The header is hashed so the key stays short whatever its length: "header ", 64 hex
    // characters, a blank, then for example "2048" for a 2048-byte message.
    return kHeaderKind + QCryptographicHash::hash(header, QCryptographicHash::Sha256).toHex() + ' '
           + QByteArray::number(size);
}

std::optional<MailboxListing> MailboxListing::read(Pop3Client &pop)
{
    // First: a server that refuses UIDL may end the session, and the numbers
    // below must be those of the session that goes on.
    const std::optional<QHash<int, QByteArray>> uids = pop.UniqueIds();
    if (!pop.connected())
        return std::nullopt;
    const std::optional<int> count = pop.MessageCount();
    if (!count)
        return std::nullopt;
    MailboxListing listing;
    for (int n = 1; n <= *count; ++n) {
        // An empty unique-id, a number missing from the UIDL answer, or UIDL refused (uids
        // nullopt) all fall back to header and size.
        const QByteArray uid = uids ? uids->value(n) : QByteArray();
        if (!uid.isEmpty()) {
            listing.append(uidlKey(uid));
            continue;
        }
        const std::optional<MessageHead> head = listing.headOf(pop, n);
        // One head that can't be read fails the whole listing, rather than leaving a number
        // without a mark.
        if (!head)
            return std::nullopt;
        listing.append(headerKey(head->header, head->size), head);
    }
    return listing;
}

void MailboxListing::append(const QByteArray &key, const std::optional<MessageHead> &head)
{
    m_marks.append({key, m_ranks.next(key)});
    // A head that would take the kept bytes past 16 MiB is not kept, yet a later, smaller head may
    // still fit.
    const bool keep = head && m_keptHeadBytes + head->header.size() <= kMaxKeptHeadBytes;
    m_heads.append(keep ? head : std::nullopt);
    if (keep)
        m_keptHeadBytes += head->header.size();
}

std::optional<MessageHead> MailboxListing::headOf(Pop3Client &pop, int number) const
{
    // value() gives nullopt past the end too, so a number outside the listing asks the server.
    if (const std::optional<MessageHead> kept = m_heads.value(number - 1))
        return kept;
    std::optional<QByteArray> header = pop.Header(number);
    const std::optional<qint64> size = header ? pop.MessageSize(number) : std::nullopt;
    if (!size)
        return std::nullopt;
    return MessageHead{std::move(*header), *size};
}

MailboxMark MailboxListing::markOf(int number) const
{
    return m_marks.value(number - 1);
}

std::optional<int> MailboxListing::numberOf(const MailboxMark &mark) const
{
    const qsizetype at = m_marks.indexOf(mark);
    if (!mark.isKnown() || at < 0)
        return std::nullopt;
    return int(at) + 1;
}

QByteArray MailboxListing::accountName(const InternetAccount &account)
{
    return account.user + '@' + account.host.toLower();
}

QByteArray MailboxListing::placeIdOf(QByteArrayView account, const MailboxMark &mark)
{
    const QByteArrayView key(mark.key);
    // A unique-id key is passed without its prefix; a header key goes in whole.
    const QByteArray first = key.startsWith(kUidlKind)
                                 ? MessageDigest::ofMailboxMessage(account, key.sliced(qsizetype(qstrlen(kUidlKind))))
                                 : MessageDigest::ofMailboxHeader(account, key);
    return MessageDigest::ofRepeat(first, mark.rank);
}

QByteArray MailboxListing::idOf(QByteArrayView account, const MailboxMark &mark, int generation)
{
    return MessageDigest::ofGeneration(placeIdOf(account, mark), generation);
}
