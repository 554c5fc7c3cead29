#include "send_mail.h"

#include "ansi_codec.h"
#include "message_envelope.h"
#include "outgoing_relay.h"
#include "smtp_client.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

TSendMail::TSendMail(ProgramLog &log, const InternetMailSetup &setup)
    : InternetMailWorker(MailWorkerKind::SendMail, log, setup)
{
    for (const QString &path : store().listMessageFiles(MailFolder::MailcOut)) {
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        m_files.push_back({QFileInfo(path).fileName(), descriptor});
    }
}

TSendMail::~TSendMail()
{
    for (const HeldFile &file : m_files) {
        if (file.descriptor >= 0)
            ::close(file.descriptor);
    }
}

void TSendMail::Execute()
{
    setResultOk(true);
    if (!m_files.empty())
        SendToPeer("Remote SMTP access...");
    const int count = static_cast<int>(m_files.size());
    for (int i = 0; i < count; ++i) {
        // Aborted: its session has ended, nothing more of it goes out.
        if (abortRequested() || !SendOne(m_files[std::size_t(i)], i + 1, count)) {
            setResultOk(false);
            break;
        }
    }
    SendToPeer("Send mail finish.");
}

bool TSendMail::SendOne(HeldFile &file, int index, int count)
{
    std::optional<QByteArray> content;
    if (file.descriptor >= 0) {
        QFile opened;
        if (opened.open(file.descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            file.descriptor = -1; // closed with `opened`
            content = MessageStore::readMessageFile(opened, file.name);
        }
    }
    if (!content) {
        ReportError("Can't load or found mail data...");
        return false;
    }
    QBuffer buffer(&*content);
    buffer.open(QIODevice::ReadOnly);
    const OutgoingEnvelope envelope = ReadMsgHeader(buffer);
    if (!envelope.isUsable()) {
        ReportError("MSG format error! Version not found!");
        return false;
    }
    const RelayMail mail = PrepareRelayMail(envelope, content->mid(buffer.pos()));

    Info(QStringLiteral("SendMail - execute send mail \"%1\"...").arg(file.name));
    SendToPeer("Send mail " + QByteArray::number(index) + " / " + QByteArray::number(count) + "...");
    SmtpClient smtp(setup().account, setup().transfer);
    smtp.setStopCheck([this] { return abortRequested(); });
    if (!smtp.Send(mail.from, mail.recipients, mail.message)) {
        if (!smtp.stopped())
            reportConnectFailure(kSmtpConnectFailed, smtp.errorText());
        return false;
    }
    return true;
}
