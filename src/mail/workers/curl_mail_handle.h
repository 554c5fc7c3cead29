#pragma once

#include "internet_account.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

class CurlLibrary;

// What an SMTP server answered to one message, command by command: each
// reply whole, its lines joined by blanks. Empty where the command was never
// answered (the connection failed before, or broke).
struct SmtpReplies
{
    QByteArray mail;                                 // MAIL FROM
    QList<std::pair<QByteArray, QByteArray>> rcpts;  // RCPT TO: the address and its reply
    QByteArray data;                                 // DATA (354, or a refusal)
    QByteArray end;                                  // the message's end
};

// One libcurl easy handle talking to one internet mail server: the account's
// address, TLS mode and credentials, the server certificate verified, time
// limits on connecting and on stalled transfers. Commands on one handle share
// one connection and one login; destroying the handle ends the connection
// (POP3: QUIT). Used by one thread at a time; each worker has its own.
//
// Nothing here is logged: curl's verbose output would carry the password.
// When libcurl itself can't be loaded, every command fails, saying why.
class CurlMailHandle
{
public:
    CurlMailHandle(MailService service, const InternetAccount &account, const MailTransferOptions &options);
    ~CurlMailHandle();
    CurlMailHandle(const CurlMailHandle &) = delete;
    CurlMailHandle &operator=(const CurlMailHandle &) = delete;

    // Checked before every transfer and while one runs: true ends it at once.
    void setStopCheck(std::function<bool()> stop) { m_stop = std::move(stop); }

    // POP3: sends command (e.g. "STAT", "RETR 3") on the connection, making
    // it first when there is none. withBody: the answer is a multi-line
    // listing, collected into *body (dot-stuffing undone) up to bodyLimit
    // bytes; a longer one ends the command as failed when failOnOverflow,
    // else the rest is read and dropped.
    bool command(const QByteArray &command, bool withBody, QByteArray *body = nullptr, qint64 bodyLimit = 0,
                 bool failOnOverflow = false);
    // SMTP: connects, greets, secures and logs in, then leaves.
    bool connectOnly();
    // SMTP: one message from `from` to every recipient, over a connection of its own.
    // With replies, a refused recipient does not end the message for the
    // others, and *replies tells what the server said to each command.
    bool sendMail(const QByteArray &from, const QList<QByteArray> &recipients, const QByteArray &message,
                  SmtpReplies *replies = nullptr);

    // Ends the connection without a goodbye: a POP3 server then commits none
    // of this session's deletions.
    void dropConnection();
    // On an error reply, end the connection at once, before curl can say
    // goodbye (it does on every failed command, and a POP3 QUIT commits).
    void setDropOnErrorReply(bool drop) { m_dropOnErrorReply = drop; }

    // The server's last reply (bounded; an SMTP reply of many lines whole,
    // its lines joined by blanks), and the last error reply of the last
    // command (empty when it had none; curl may say goodbye after it, and
    // that reply comes last).
    QByteArray lastReply() const { return m_lastReply; }
    QByteArray lastErrorReply() const { return m_lastErrorReply; }
    // Why the last command failed: curl's text, with the server's reply when
    // it refused.
    QString errorText() const { return m_errorText; }
    bool stopped() const { return m_stopped; }
    bool overflowed() const { return m_overflowed; }
    // The last command failed because the server refused the login: the
    // connection itself worked.
    bool loginDenied() const { return m_loginDenied; }

private:
    friend struct CurlMailCallbacks;

    bool prepare();
    bool perform();
    bool fail(const QString &text);
    void smtpCommandSent(QByteArrayView text);
    void smtpReplyReceived(QByteArrayView text);

    const CurlLibrary *m_lib = nullptr;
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
    bool m_loginDenied = false;
    bool m_overflowed = false;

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

// A server name fit for a URL: letters, digits, '.', '-', '_' or an IPv6
// address; the caller's login data could otherwise steer the URL elsewhere.
bool IsSafeMailHost(const QByteArray &host);
// Credentials and addresses go into protocol lines: CR, LF or NUL in them
// could add commands of their own.
bool IsSafeProtocolText(const QByteArray &text);
