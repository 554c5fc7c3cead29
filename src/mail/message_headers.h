#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

// What the local servers read of a message: the addresses for the envelope,
// and what the mail server window shows of the last message.
struct MessageHeaders
{
    QByteArray fromAddress; // the first From address, without display name
    QList<QByteArray> toAddresses;
    QList<QByteArray> ccAddresses;
    QString subject;      // encoded words decoded
    QDateTime date;       // invalid when the message has none
    QByteArray messageId; // without angle brackets; empty when none
    QString bodyText;     // the text body, decoded (UTF-8 when no charset is named); read only when asked
};

// Reads the header (and, withBody, the text body) of a message in Internet
// message format. Anything it can't make sense of is left empty.
MessageHeaders ReadMessageHeaders(QByteArrayView message, bool withBody = false);

// A generated plain-text message.
struct TextMessage
{
    QByteArray fromAddress;
    QByteArray toAddress;
    QString subject;
    QDateTime date;
    QByteArray messageId; // without angle brackets
    bool highPriority = false;
    QString body; // lines separated by '\n'
};

// The message in Internet message format, lines ended by CR LF, the body as
// UTF-8 text in quoted-printable.
QByteArray ComposeTextMessage(const TextMessage &message);
