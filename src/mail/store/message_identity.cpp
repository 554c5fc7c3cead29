/*
 * Turns a sender's counter into a short base-36 id, checks the ids a peer may name, and gives each
 * unnamed message its content's id ranked among equal ones.
 */
#include "message_identity.h"

#include <algorithm>

namespace MessageIdentity {

QByteArray senderId(quint64 number)
{
    // For example, 35 becomes "z" and 36 becomes "10".
    return QByteArray::number(number, 36);
}

bool isSenderId(QByteArrayView id)
{
    return !id.isEmpty() && id.size() <= kMaxSenderIdLength
           && std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

bool isPeerId(QByteArrayView id)
{
    return isSenderId(id) || MessageDigest::isWellFormed(id);
}

} // namespace MessageIdentity

QByteArray PackageIdentities::idOf(const QByteArray &named, const QByteArray &contentId)
{
    if (!named.isEmpty())
        return named;
    return MessageDigest::ofRepeat(contentId, m_unnamedRanks.next(contentId));
}
