/*
 * Writes and reads the envelope of stream records that precedes outgoing message content.
 * BuildOutgoingContent writes the version, sender, recipients (Cc ones as ">cc:"), their count,
 * the account and ">end", then the message bytes. ReadMsgHeader reads records until ">end" and
 * fills the ">to:"-only list as well as the full list with its count.
 */
#include "message_envelope.h"

#include "stream_records.h"

#include <QBuffer>

namespace {

// Every key is four bytes long. ReadMsgHeader relies on this when it slices the value after four
// bytes.
constexpr QByteArrayView kVersion(">ve:");
constexpr QByteArrayView kSender(">fm:");
constexpr QByteArrayView kRecipient(">to:");
constexpr QByteArrayView kAccount(">al:");
constexpr QByteArrayView kEnd(">end");
constexpr QByteArrayView kCcRecipient(">cc:");
constexpr QByteArrayView kRecipientCount(">rc:");
constexpr const char *kVersionValue = "1";

void writeRecord(QIODevice &out, QByteArrayView key, const QByteArray &value = {})
{
    StreamWriteString(out, QByteArrayView(key.toByteArray() + value));
}

// The Cc recipients keep their place among the others, in records only this
// program reads: a station that reads ">to:" alone gets the envelope it
// always got, and this one gets all of it.
void writeRecipientRecords(QIODevice &out, const QList<QByteArray> &envelopeRecipients,
                           const QList<QByteArray> &ccAddresses)
{
    for (const QByteArray &recipient : envelopeRecipients)
        writeRecord(out, ccAddresses.contains(recipient) ? kCcRecipient : kRecipient, recipient);
    writeRecord(out, kRecipientCount, QByteArray::number(envelopeRecipients.size()));
}

void readRecipientRecord(const QByteArray &record, OutgoingEnvelope &envelope)
{
    if (record.startsWith(kRecipient) || record.startsWith(kCcRecipient)) {
        // Slicing by kRecipient.size() also fits ">cc:" because both keys are the same length.
        envelope.everyRecipient.append(record.sliced(kRecipient.size()));
    } else if (record.startsWith(kRecipientCount)) {
        bool ok = false;
        const qsizetype count = record.sliced(kRecipientCount.size()).toLongLong(&ok);
        // An unparsable or negative count becomes -1, so isWhole() is false.
        envelope.recipientCount = ok && count >= 0 ? count : -1;
    }
}

} // namespace

QByteArray BuildOutgoingContent(const QByteArray &sender, const QList<QByteArray> &envelopeRecipients,
                                const QList<QByteArray> &ccAddresses, const QByteArray &account,
                                QByteArrayView message)
{
    QByteArray content;
    QBuffer out(&content);
    out.open(QIODevice::WriteOnly);
    writeRecord(out, kVersion, kVersionValue);
    writeRecord(out, kSender, sender);
    writeRecipientRecords(out, envelopeRecipients, ccAddresses);
    writeRecord(out, kAccount, account);
    writeRecord(out, kEnd);
    out.write(message.data(), message.size());
    return content;
}

OutgoingEnvelope ReadMsgHeader(QIODevice &content)
{
    OutgoingEnvelope envelope;
    std::optional<QByteArray> record = StreamReadString(content);
    // Without a leading version record the version stays empty and isUsable() is false.
    if (!record || !record->startsWith(kVersion))
        return envelope;
    envelope.version = record->sliced(kVersion.size());
    while ((record = StreamReadString(content))) {
        // The min guards short records. ">end" itself gives an empty value.
        const QByteArrayView value = QByteArrayView(*record).sliced(std::min<qsizetype>(4, record->size()));
        // Each record passes here first, so a ">to:" record lands in both everyRecipient and
        // recipients.
        readRecipientRecord(*record, envelope);
        if (record->startsWith(kSender))
            envelope.sender = value.toByteArray();
        else if (record->startsWith(kRecipient))
            envelope.recipients.append(value.toByteArray());
        else if (record->startsWith(kAccount))
            envelope.account = value.toByteArray();
        else if (record->startsWith(kEnd)) {
            envelope.ended = true;
            // Stopping here leaves the device at the first message byte. If the content ends
            // first, ended stays false.
            break;
        }
    }
    return envelope;
}
