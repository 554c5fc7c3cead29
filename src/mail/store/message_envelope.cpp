#include "message_envelope.h"

#include "stream_records.h"

#include <QBuffer>

namespace {

constexpr QByteArrayView kVersion(">ve:");
constexpr QByteArrayView kSender(">fm:");
constexpr QByteArrayView kRecipient(">to:");
constexpr QByteArrayView kAccount(">al:");
constexpr QByteArrayView kEnd(">end");
constexpr const char *kVersionValue = "1";

void writeRecord(QIODevice &out, QByteArrayView key, const QByteArray &value = {})
{
    StreamWriteString(out, QByteArrayView(key.toByteArray() + value));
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
    for (const QByteArray &recipient : envelopeRecipients) {
        if (!ccAddresses.contains(recipient))
            writeRecord(out, kRecipient, recipient);
    }
    writeRecord(out, kAccount, account);
    writeRecord(out, kEnd);
    out.write(message.data(), message.size());
    return content;
}

OutgoingEnvelope ReadMsgHeader(QIODevice &content)
{
    OutgoingEnvelope envelope;
    std::optional<QByteArray> record = StreamReadString(content);
    if (!record || !record->startsWith(kVersion))
        return envelope;
    envelope.version = record->sliced(kVersion.size());
    while ((record = StreamReadString(content))) {
        const QByteArrayView value = QByteArrayView(*record).sliced(std::min<qsizetype>(4, record->size()));
        if (record->startsWith(kSender))
            envelope.sender = value.toByteArray();
        else if (record->startsWith(kRecipient))
            envelope.recipients.append(value.toByteArray());
        else if (record->startsWith(kAccount))
            envelope.account = value.toByteArray();
        else if (record->startsWith(kEnd)) {
            envelope.ended = true;
            break;
        }
    }
    return envelope;
}
