#include "outgoing_relay.h"

#include "message_headers.h"
#include "smtp_address.h"

namespace {

void appendOnce(QList<QByteArray> &list, const QByteArray &address)
{
    if (!address.isEmpty() && !list.contains(address))
        list.append(address);
}

bool isContinuation(QByteArrayView line)
{
    return !line.isEmpty() && (line.front() == ' ' || line.front() == '\t');
}

bool isFieldOf(QByteArrayView line, QByteArrayView name)
{
    return line.size() > name.size() && line.at(name.size()) == ':' &&
           line.first(name.size()).compare(name, Qt::CaseInsensitive) == 0;
}

// As every mail server sends: to the envelope alone. A Bcc copy handed in on
// its own, or a message bounced to a new recipient, goes to that recipient,
// not once more to those its header names.
QList<QByteArray> envelopeRecipients(const OutgoingEnvelope &envelope)
{
    QList<QByteArray> recipients;
    for (const QByteArray &recipient : envelope.everyRecipient)
        appendOnce(recipients, recipient);
    return recipients;
}

// An envelope that leaves its Cc recipients out: the header's To, Cc and Bcc
// stand in for them, and the envelope's own are added as blind copies.
QList<QByteArray> headerAndEnvelopeRecipients(const OutgoingEnvelope &envelope, const MessageHeaders &header)
{
    QList<QByteArray> recipients;
    for (const QList<QByteArray> *list : {&header.toAddresses, &header.ccAddresses, &header.bccAddresses}) {
        for (const QByteArray &address : *list)
            appendOnce(recipients, address);
    }
    for (const QByteArray &recipient : envelope.recipients) {
        if (!header.toAddresses.contains(recipient) && !header.ccAddresses.contains(recipient))
            appendOnce(recipients, recipient);
    }
    return recipients;
}

} // namespace

QByteArray RemoveHeaderField(const QByteArray &message, QByteArrayView name)
{
    QByteArray out;
    out.reserve(message.size());
    qsizetype pos = 0;
    bool dropping = false;
    while (pos < message.size()) {
        qsizetype end = message.indexOf('\n', pos);
        end = end < 0 ? message.size() : end + 1;
        QByteArrayView line(message.constData() + pos, end - pos);
        QByteArrayView text = line;
        while (text.endsWith('\n') || text.endsWith('\r'))
            text.chop(1);
        if (text.isEmpty()) { // the header ends here; the body follows unchanged
            out.append(message.constData() + pos, message.size() - pos);
            return out;
        }
        if (!isContinuation(text))
            dropping = isFieldOf(text, name);
        if (!dropping)
            out.append(line);
        pos = end;
    }
    return out;
}

RelayMail PrepareRelayMail(const OutgoingEnvelope &envelope, const QByteArray &message)
{
    const MessageHeaders header = ReadMessageHeaders(message);
    RelayMail mail;
    // A From address no server could be sent gives way to the envelope's, which the local SMTP server checked.
    mail.from = SmtpAddress::isMailbox(header.fromAddress) ? header.fromAddress : envelope.sender;
    mail.headerStoodIn = !envelope.isWhole();
    mail.recipients = mail.headerStoodIn ? headerAndEnvelopeRecipients(envelope, header) : envelopeRecipients(envelope);
    mail.message = RemoveHeaderField(message, "Bcc");
    return mail;
}
