#pragma once

#include "mail_connection.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

// The mail transfer module's connection (mail_connection.h): one libcurl easy
// handle talking to one internet mail server. The commands of one handle
// share its connection and login.
class CurlMailHandle final : public MailConnection
{
public:
    // account: checked by the program (OpenMailConnection); tls: its TLS mode.
    CurlMailHandle(MailService service, MailTls tls, const InternetAccount &account,
                   const MailTransferOptions &options);
    ~CurlMailHandle() override;
    CurlMailHandle(const CurlMailHandle &) = delete;
    CurlMailHandle &operator=(const CurlMailHandle &) = delete;

    // Checked before every transfer and while one runs: true ends it at once.
    void setStopCheck(std::function<bool()> stop) override { m_stop = std::move(stop); }

    // POP3: sends command (e.g. "STAT", "RETR 3") on the connection, making
    // it first when there is none. withBody: the answer is a multi-line
    // listing, collected into *body (dot-stuffing undone) up to bodyLimit
    // bytes; a longer one ends the command as failed when failOnOverflow,
    // else the rest is read and dropped.
    bool command(const QByteArray &command, bool withBody, QByteArray *body = nullptr, qint64 bodyLimit = 0,
                 bool failOnOverflow = false) override;
    // SMTP: connects, greets, secures and logs in, then leaves.
    bool connectOnly() override;
    // SMTP: one message from `from` to every recipient, over a connection of its own.
    // With replies, a refused recipient does not end the message for the
    // others, and *replies tells what the server said to each command.
    bool sendMail(const QByteArray &from, const QList<QByteArray> &recipients, const QByteArray &message,
                  SmtpReplies *replies = nullptr) override;

    // Ends the connection without a goodbye: a POP3 server then commits none
    // of this session's deletions.
    void dropConnection() override;
    // On an error reply, end the connection at once, before curl can say
    // goodbye (it does on every failed command, and a POP3 QUIT commits).
    void setDropOnErrorReply(bool drop) override { m_dropOnErrorReply = drop; }

    // The server's last reply (bounded; an SMTP reply of many lines whole,
    // its lines joined by blanks), and the last error reply of the last
    // command (empty when it had none; curl may say goodbye after it, and
    // that reply comes last).
    QByteArray lastReply() const override { return m_lastReply; }
    QByteArray lastErrorReply() const override { return m_lastErrorReply; }
    // Why the last command failed: curl's text, with the server's reply when
    // it refused.
    QString errorText() const override { return m_errorText; }
    bool stopped() const override { return m_stopped; }
    bool overflowed() const override { return m_overflowed; }
    // POP3: the last command's login was refused, and what the server
    // refused was APOP (not SASL, not USER/PASS): libcurl never tries
    // USER/PASS after it.
    bool apopRefused() const override { return m_loginDenied && m_apopSent; }
    // POP3: the greeting of the handle's last connection.
    QByteArray greeting() const override { return m_greeting; }
    // The last command failed because the server refused the login: the
    // connection itself worked.
    bool loginDenied() const override { return m_loginDenied; }

private:
    friend struct CurlMailCallbacks;

    bool prepare();
    bool perform();
    bool fail(const QString &text);
    void pop3CommandSent(QByteArrayView text);
    void smtpCommandSent(QByteArrayView text);
    void smtpReplyReceived(QByteArrayView text);

    void *m_curl = nullptr;
    MailService m_service;
    QString m_setupError;
    std::function<bool()> m_stop;
    char *m_errorBuffer = nullptr;

    QByteArray m_lastReply;
    QByteArray m_lastErrorReply;
    QByteArray m_headerReply; // the lines of an SMTP reply so far
    int m_socket = -1;
    bool m_dropOnErrorReply = false;
    QString m_errorText;
    bool m_stopped = false;
    bool m_overflowed = false;
    bool m_loginDenied = false;
    bool m_apopSent = false;          // the last POP3 command line sent was APOP
    bool m_awaitingGreeting = false;  // a new connection: its first reply is the greeting
    QByteArray m_greeting;

    QByteArray *m_body = nullptr;
    qint64 m_bodyLimit = 0;
    bool m_failOnOverflow = false;
    QByteArray m_upload;
    qint64 m_uploaded = 0;

    // The SMTP command last sent, whose reply comes next.
    enum class SmtpCommand : quint8 { None, Mail, Rcpt, Data, End };
    SmtpReplies *m_replies = nullptr;
    SmtpCommand m_command = SmtpCommand::None;
    QByteArray m_partialReply;
    QByteArray m_gatheredReply; // the lines of the reply so far
};
