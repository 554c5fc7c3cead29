/*
 * Runs the send-mail worker. It lists mailcout's message files, then reads each one, parses its
 * envelope from the front of the bytes, prepares the relay mail from the envelope and the bytes
 * after the header, and sends it over a fresh SMTP connection. Progress goes to the peer along the
 * way.
 */
#include "send_mail.h"

#include "ansi_codec.h"
#include "message_envelope.h"
#include "outgoing_relay.h"
#include "smtp_client.h"

#include <QBuffer>
#include <QFileInfo>

TSendMail::TSendMail(ProgramLog &log, const InternetMailSetup &setup)
    : InternetMailWorker(MailWorkerKind::SendMail, log, setup)
{
}

void TSendMail::Execute()
{
    // The run starts out successful, so an empty outbox counts as a success; only a failed message
    // clears the result.
    setResultOk(true);
    const QStringList files = store().listMessageFiles(MailFolder::MailcOut);
    if (!files.isEmpty())
        SendToPeer("Remote SMTP access...");
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (!SendOne(files.at(i), static_cast<int>(i + 1), static_cast<int>(files.size()))) {
            setResultOk(false);
            break;
        }
    }
    SendToPeer("Send mail finish.");
}

bool TSendMail::SendOne(const QString &path, int index, int count)
{
    QString error;
    std::optional<QByteArray> content = MessageStore::readMessageFile(path, &error);
    if (!content) {
        ReportError("Can't load or found mail data...");
        return false;
    }
    // The buffer reads the loaded bytes in place, and its position after the header marks where
    // mid() takes the message body from.
    QBuffer buffer(&*content);
    buffer.open(QIODevice::ReadOnly);
    const OutgoingEnvelope envelope = ReadMsgHeader(buffer);
    if (!envelope.isUsable()) {
        ReportError("MSG format error! Version not found!");
        return false;
    }
    const RelayMail mail = PrepareRelayMail(envelope, content->mid(buffer.pos()));

    Info(QStringLiteral("SendMail - execute send mail \"%1\"...").arg(QFileInfo(path).fileName()));
    SendToPeer("Send mail " + QByteArray::number(index) + " / " + QByteArray::number(count) + "...");
    SmtpClient smtp(setup().account, setup().transfer);
    if (!smtp.Send(mail.from, mail.recipients, mail.message)) {
        reportConnectFailure(kSmtpConnectFailed, smtp.errorText());
        return false;
    }
    return true;
}
