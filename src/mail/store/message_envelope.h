#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>

// The envelope an outgoing message carries in its container: stream records
// in front of the message bytes, 8-bit text each,
//   ">ve:1", ">fm:" + sender, ">to:" + recipient (one each), ">al:" + account, ">end".
// Every station reads ">to:" records, and they leave out the recipients the
// message's Cc header names. This program's containers also hold those, each
// as ">cc:" + recipient in its place among the ">to:" records, and
// ">rc:" + the number of recipients given: the whole envelope. A station that
// doesn't know these records passes over them.
struct OutgoingEnvelope
{
    QByteArray version; // empty: no usable envelope
    QByteArray sender;
    QList<QByteArray> recipients; // ">to:": the envelope less its Cc addresses
    QByteArray account;
    bool ended = false; // the ">end" record was read

    // ">to:" and ">cc:" together, in the order given, and the ">rc:" count.
    QList<QByteArray> everyRecipient;
    qsizetype recipientCount = -1; // no ">rc:" record

    // A message is sent only with a version, and its bytes begin only after ">end".
    bool isUsable() const { return !version.isEmpty() && ended; }

    // Every recipient the sender gave, as it counted them; without that (a
    // container from a station that leaves its Cc recipients out) the header
    // has to stand in for the envelope.
    bool isWhole() const { return recipientCount > 0 && recipientCount == everyRecipient.size(); }
};

// The content the local SMTP server stores for one message: the envelope
// records, then the message bytes unchanged. Every envelope recipient gets a
// ">to:" record in the order given, except those that are also addresses of
// the message's Cc header (exact comparison), which get a ">cc:" record
// there; then the ">rc:" count.
QByteArray BuildOutgoingContent(const QByteArray &sender, const QList<QByteArray> &envelopeRecipients,
                                const QList<QByteArray> &ccAddresses, const QByteArray &account,
                                QByteArrayView message);

// Reads the envelope from the start of decoded outgoing content and leaves the
// device at the first message byte. Content that does not begin with a ">ve:"
// record has no envelope (empty version); a record of another kind is
// skipped; content that ends before ">end" is not usable.
OutgoingEnvelope ReadMsgHeader(QIODevice &content);
