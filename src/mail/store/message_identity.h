#pragma once

#include "message_digest.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// How a message is known where it goes from station to station: the packer,
// the unpacker, the relay and its record, and the sender reading the relay's
// answers all name it here.
//
// The sender knows best that a message is one: a message it sends carries an
// id the sender gave it (its own counter, short), named in the message's
// entry comment of the mail package, which a station built to the protocol
// alone passes over. Only a message its sender names nothing for is known by
// its content, equal ones told apart by their rank among the unnamed ones of
// the same package; what that can't tell is written in this folder's README.
namespace MessageIdentity {

// A sender's id: its counter in base 36, lower case; at most 13 characters
// (a 64-bit number), never the 32 of a content's id (MessageDigest).
inline constexpr qsizetype kMaxSenderIdLength = 13;
QByteArray senderId(quint64 number);
bool isSenderId(QByteArrayView id);
// An id a peer may name: a sender's or a content's.
bool isPeerId(QByteArrayView id);

} // namespace MessageIdentity

// The ids of the messages of one package, in their order there.
class PackageIdentities
{
public:
    // named: the id the sender gives the message (empty: none); contentId:
    // the id of its content (MessageDigest::of).
    QByteArray idOf(const QByteArray &named, const QByteArray &contentId);

private:
    EqualRanks m_unnamedRanks;
};
