/*
 * Each call opens a connection of its own through OpenMailConnection, so CheckAccess and every
 * Send stand alone, and afterwards copies that connection's error text and login refusal into the
 * client for its getters to report.
 */
#include "smtp_client.h"

#include "mail_connection.h"

SmtpClient::SmtpClient(const InternetAccount &account, const MailTransferOptions &options)
    : m_account(account)
    , m_options(options)
{
}

bool SmtpClient::CheckAccess()
{
    const std::unique_ptr<MailConnection> handle = OpenMailConnection(MailService::Smtp, m_account, m_options);
    const bool ok = handle->connectOnly();
    m_error = handle->errorText();
    m_loginRefused = handle->loginDenied();
    return ok;
}

bool SmtpClient::Send(const QByteArray &from, const QList<QByteArray> &recipients, const QByteArray &message,
                      SmtpReplies *replies)
{
    const std::unique_ptr<MailConnection> handle = OpenMailConnection(MailService::Smtp, m_account, m_options);
    // The stop check goes to the connection before sending, so a stop can end the message midway;
    // only Send sets m_stopped, so stopped() tells of the last Send.
    handle->setStopCheck(m_stop);
    const bool ok = handle->sendMail(from, recipients, message, replies);
    m_error = handle->errorText();
    m_stopped = handle->stopped();
    m_loginRefused = handle->loginDenied();
    return ok;
}
