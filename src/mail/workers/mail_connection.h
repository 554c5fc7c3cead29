#pragma once

#include "internet_account.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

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

// One connection to one internet mail server: the account's address, TLS
// mode and credentials, the server certificate verified, time limits on
// connecting and on stalled transfers (libcurl's work, in the mail transfer
// module: curl_mail_handle.h). Commands on one connection share one login;
// destroying it ends the connection (POP3: QUIT). Used by one thread at a
// time; each worker has its own.
//
// Nothing here is logged: curl's verbose output would carry the password.
class MailConnection
{
public:
    virtual ~MailConnection() = default;

    // Checked before every transfer and while one runs: true ends it at once.
    virtual void setStopCheck(std::function<bool()> stop) = 0;

    // POP3: sends command (e.g. "STAT", "RETR 3") on the connection, making
    // it first when there is none. withBody: the answer is a multi-line
    // listing, collected into *body (dot-stuffing undone) up to bodyLimit
    // bytes; a longer one ends the command as failed when failOnOverflow,
    // else the rest is read and dropped.
    virtual bool command(const QByteArray &command, bool withBody, QByteArray *body = nullptr, qint64 bodyLimit = 0,
                         bool failOnOverflow = false) = 0;
    // SMTP: connects, greets, secures and logs in, then leaves.
    virtual bool connectOnly() = 0;
    // SMTP: one message from `from` to every recipient, over a connection of its own.
    // With replies, a refused recipient does not end the message for the
    // others, and *replies tells what the server said to each command.
    virtual bool sendMail(const QByteArray &from, const QList<QByteArray> &recipients, const QByteArray &message,
                          SmtpReplies *replies = nullptr) = 0;

    // Ends the connection without a goodbye: a POP3 server then commits none
    // of this session's deletions.
    virtual void dropConnection() = 0;
    // On an error reply, end the connection at once, before curl can say
    // goodbye (it does on every failed command, and a POP3 QUIT commits).
    virtual void setDropOnErrorReply(bool drop) = 0;

    // The server's last reply (bounded; an SMTP reply of many lines whole,
    // its lines joined by blanks), and the last error reply of the last
    // command (empty when it had none; curl may say goodbye after it, and
    // that reply comes last).
    virtual QByteArray lastReply() const = 0;
    virtual QByteArray lastErrorReply() const = 0;
    // Why the last command failed: curl's text, with the server's reply when
    // it refused.
    virtual QString errorText() const = 0;
    virtual bool stopped() const = 0;
    virtual bool overflowed() const = 0;
    // POP3: the last command's login was refused, and the command refused was
    // APOP (the server may still take USER/PASS); a refused SASL login or
    // USER/PASS is none.
    virtual bool apopRefused() const = 0;
    // POP3: the greeting of the last connection made (empty before one).
    virtual QByteArray greeting() const = 0;
    // The last command failed because the server refused the login: the
    // connection itself worked.
    virtual bool loginDenied() const = 0;
};

// A connection for the account, through the mail transfer module. When the
// account can't be used (an unsafe server name, port, user or password) or
// the module can't be loaded, every command of it fails, saying why.
std::unique_ptr<MailConnection> OpenMailConnection(MailService service, const InternetAccount &account,
                                                   const MailTransferOptions &options);

// A server name fit for a URL: letters, digits, '.', '-', '_' or an IPv6
// address; the caller's login data could otherwise steer the URL elsewhere.
bool IsSafeMailHost(const QByteArray &host);
// Credentials and addresses go into protocol lines: CR, LF or NUL in them
// could add commands of their own.
bool IsSafeProtocolText(const QByteArray &text);
