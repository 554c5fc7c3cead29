/*
 * Builds the status mail's text line by line and wraps it into a text message. The constructor
 * writes a fixed introduction with the station's call and the size limit in bytes. addSkipped adds
 * a block of six lines for each skipped message, and end adds the closing marker. compose joins
 * whatever lines exist at that moment and sends them from and to the class's fixed addresses.
 */
#include "status_mail.h"

#include "ansi_codec.h"

namespace {

const QString kProductName = QStringLiteral("TOVmail");

} // namespace

StatusMail::StatusMail(const QByteArray &myCall, int maxMsgSizeKb, const QDateTime &now)
    : m_myCall(myCall)
    , m_now(now)
{
    const QString call = AnsiCodec::toUnicode(myCall);
    m_lines << QStringLiteral("This is an automatic generated eMail from %1 - server %2.").arg(kProductName, call)
            << QStringLiteral("The maximum message size is set to %1 bytes.").arg(qint64(maxMsgSizeKb) * 1024)
            << QStringLiteral("Please don't answer to this message!") << QString() << QString();
}

QString StatusMail::dateText(const QDateTime &date)
{
    if (!date.isValid())
        return QStringLiteral("30/12/1899 00:00:00");
    return date.toLocalTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
}

void StatusMail::addSkipped(int messageNumber, const MessageHeaders &header, qint64 size)
{
    m_lines << QStringLiteral("Skip message number %1").arg(messageNumber) << QStringLiteral("Title: ") + header.subject
            << QStringLiteral("From: ") + header.from << QStringLiteral("Date: ") + dateText(header.date)
            << QStringLiteral("Size: %1").arg(size) << QString();
}

void StatusMail::end()
{
    m_lines << QStringLiteral("---END---");
}

QByteArray StatusMail::compose() const
{
    TextMessage mail;
    mail.fromAddress = kSenderAddress;
    mail.fromName = QStringLiteral("TOVmail Server - ") + AnsiCodec::toUnicode(m_myCall);
    mail.toAddress = kRecipientAddress;
    mail.subject = QStringLiteral("Status from the TOVmail server...");
    mail.date = m_now;
    // The message id is built from the year, month, day, milliseconds, seconds, minutes and hours
    // of now, so status mails made at different moments get different ids.
    mail.messageId = "TOVSTA" + m_now.toString(QStringLiteral("yyMMddzzzssmmhh")).toLatin1() + "@server.invalid";
    mail.body = m_lines.join(QLatin1Char('\n'));
    return ComposeTextMessage(mail);
}
