#include "smtp_client.h"

#include "curl_mail_handle.h"

SmtpClient::SmtpClient(const InternetAccount &account, const MailTransferOptions &options)
    : m_account(account)
    , m_options(options)
{
}

bool SmtpClient::CheckAccess()
{
    CurlMailHandle handle(MailService::Smtp, m_account, m_options);
    const bool ok = handle.connectOnly();
    m_error = handle.errorText();
    m_loginRefused = handle.loginDenied();
    return ok;
}

bool SmtpClient::Send(const QByteArray &from, const QList<QByteArray> &recipients, const QByteArray &message,
                      SmtpReplies *replies)
{
    CurlMailHandle handle(MailService::Smtp, m_account, m_options);
    handle.setStopCheck(m_stop);
    const bool ok = handle.sendMail(from, recipients, message, replies);
    m_error = handle.errorText();
    m_stopped = handle.stopped();
    return ok;
}
