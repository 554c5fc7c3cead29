#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>

// The envelope an outgoing message carries in its container: stream records
// in front of the message bytes, 8-bit text each,
//   ">ve:1", ">fm:" + sender, ">to:" + recipient (one each), ">al:" + account, ">end".
struct OutgoingEnvelope
{
    QByteArray version; // empty: no usable envelope
    QByteArray sender;
    QList<QByteArray> recipients;
    QByteArray account;
    bool ended = false; // the ">end" record was read

    // A message is sent only with a version, and its bytes begin only after ">end".
    bool isUsable() const { return !version.isEmpty() && ended; }
};

// The content the local SMTP server stores for one message: the envelope
// records, then the message bytes unchanged. Every envelope recipient gets a
// ">to:" record in the order given, except those that are also addresses of
// the message's Cc header (exact comparison): the Cc header delivers to them.
QByteArray BuildOutgoingContent(const QByteArray &sender, const QList<QByteArray> &envelopeRecipients,
                                const QList<QByteArray> &ccAddresses, const QByteArray &account,
                                QByteArrayView message);

// Reads the envelope from the start of decoded outgoing content and leaves the
// device at the first message byte. Content that does not begin with a ">ve:"
// record has no envelope (empty version); a record of another kind is
// skipped; content that ends before ">end" is not usable.
OutgoingEnvelope ReadMsgHeader(QIODevice &content);
