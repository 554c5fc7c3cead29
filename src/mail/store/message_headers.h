#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// What the local servers read of a message: the addresses for the envelope,
// and what the mail server window shows of the last message; what the
// internet mail workers list, report and relay.
struct MessageHeaders
{
    QString from;           // the From header as an e-mail program shows it ("Ann <ann@example.org>")
    QByteArray fromAddress; // the first From address, without display name
    QList<QByteArray> toAddresses;
    QList<QByteArray> ccAddresses;
    QList<QByteArray> bccAddresses;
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
    QString fromName; // display name of the sender; none when empty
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

// A report to the sender of a message that was refused for good, in the form
// mail programs know (RFC 3464): a multipart/report of a text for people,
// the delivery status for programs and the refused message's header. The
// same report gives the same bytes (its boundary is given), so it is known
// again when it comes a second time.
struct DeliveryReport
{
    struct Recipient
    {
        QByteArray address;
        QByteArray status;     // "5.1.1"
        QByteArray remoteMta;  // the server that refused it, "dns; mail.example.org"; none when empty
        QByteArray diagnostic; // "smtp; 550 5.1.1 ..."
    };

    QByteArray fromAddress;
    QString fromName;
    QByteArray toAddress;
    QString subject;
    QDateTime date;       // also the arrival date of the status
    QByteArray messageId; // without angle brackets
    QByteArray boundary;
    QString text;            // lines separated by '\n'
    QByteArray reportingMta; // "dns; station.example"
    QList<Recipient> recipients;
    QByteArray originalHeader; // the header lines of the refused message
};

QByteArray ComposeDeliveryReport(const DeliveryReport &report);

// A stored message as the mail client window shows it.
struct MailView
{
    QString to;
    QString from;
    QString subject;
    QDateTime date;
    QString text;            // the body and every text/plain part, decoded
    QStringList attachments; // file names of the attached parts
};

MailView ReadMailView(QByteArrayView message);
