#pragma once

#include "mail_connection.h"
#include "internet_account.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// Hands messages to the caller's internet SMTP server, each over a connection
// of its own: greeting, STARTTLS when asked, AUTH with the account's user name
// and password when one is given, then the message.
class SmtpClient
{
public:
    SmtpClient(const InternetAccount &account, const MailTransferOptions &options);

    // Checked before and while the connection works: true ends it at once,
    // before the message is complete when it comes during one.
    void setStopCheck(std::function<bool()> stop) { m_stop = std::move(stop); }
    bool stopped() const { return m_stopped; }

    // Connects, secures and logs in, then leaves (the access test).
    bool CheckAccess();
    // One message from `from` to every recipient. With replies, a refused
    // recipient ends the message for itself only, and *replies tells what the
    // server answered to each command.
    bool Send(const QByteArray &from, const QList<QByteArray> &recipients, const QByteArray &message,
              SmtpReplies *replies = nullptr);

    QString errorText() const { return m_error; }
    // The access test failed because the server refused the login.
    bool loginRefused() const { return m_loginRefused; }

private:
    InternetAccount m_account;
    MailTransferOptions m_options;
    QString m_error;
    std::function<bool()> m_stop;
    bool m_stopped = false;
    bool m_loginRefused = false;
};
