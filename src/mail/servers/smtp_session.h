#pragma once

#include "local_session.h"
#include "smtp_data_reader.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>

#include <memory>

class MessageJournal;
class SmtpHost;

// One connection of the user's e-mail program to the local SMTP server
// (RFC 5321, AUTH PLAIN and LOGIN of RFC 4954). Each message is stored in
// mailsout as it arrives; when the connection ends having stored mail, the
// main window is told. Without AUTH a client may hand over mail only when it
// is on this machine.
class SmtpSession final : public CommandLineSession
{
public:
    static constexpr const char *kGreeting = "220 Welcome to the Qorvane - pocketPost Server (SMTP)";
    static constexpr const char *kServerName = "SMTP Server";
    static constexpr const char *kSyntaxError = "500 5.5.2 Syntax Error";
    static constexpr const char *kInternalError = "500 5.0.0 Unknown Internal Error";
    static constexpr const char *kBusy = "421 4.3.2 Too many connections. Try again later.";
    static constexpr const char *kAuthFailed =
        "535 5.7.8 SMTPs: Authentication failed, please check your username and password!";
    // Room for an AUTH line with its answer (RFC 4954 asks for 12288 octets).
    static constexpr qsizetype kMaxLineLength = 12288;
    // RFC 5321 asks a server to take at least 100 recipients.
    static constexpr int kMaxRecipients = 100;

    // mayDeliverWithoutAuth: the client is on this machine; peer: its address,
    // for the trace line of the messages it hands in.
    SmtpSession(SmtpHost &servers, bool mayDeliverWithoutAuth, QHostAddress peer = QHostAddress(QHostAddress::LocalHost));
    ~SmtpSession() override;

    QByteArray greeting() override;
    void connectionClosed() override;
    // Mail without AUTH from this machine: no login is owed.
    bool loginRequired() const override { return !m_mayDeliverWithoutAuth; }

    static QByteArray busyReply();

    // The address of a MAIL FROM / RCPT TO argument ("FROM:<a@b> SIZE=12"),
    // and the value of its SIZE parameter (-1 when none).
    struct PathArgument
    {
        bool valid = false;        // the keyword, with something after it
        bool addressValid = false; // a path the relay can send: "<mailbox>", "<>" or a bare mailbox
        QByteArray address;        // the mailbox; empty for "<>"
        qint64 size = -1;
    };
    static PathArgument parsePath(QByteArrayView argument, QByteArrayView keyword);

    // What the trace line of a message names (RFC 5321 4.4).
    struct Trace
    {
        QByteArray heloName; // as the client gave it; empty when it gave none
        QHostAddress peer;
        QByteArray byHost;
        QByteArray protocol; // "SMTP", "ESMTP" or "ESMTPA"
        QByteArray id;
        QDateTime when;
    };
    // The "Received:" line that each message handed in begins with: its own
    // id makes it a message of its own, however equal to another it is. It
    // names no recipient (no "for" clause): every copy of the message, a Bcc
    // copy's other recipients too, gets the same header.
    static QByteArray traceLine(const Trace &trace);

private:
    enum class Mode : quint8 { Command, AuthPlain, AuthLoginUser, AuthLoginPassword, Data };

    QByteArray handleLine(const QByteArray &line) override;
    bool readingOtherInput() const override { return m_mode == Mode::Data; }
    bool takeOtherInput(QByteArray &input, QByteArray &replies) override;
    QByteArray command(const QByteArray &line);
    QByteArray ehlo(bool extended);
    QByteArray auth(const QList<QByteArray> &arguments);
    QByteArray authResponse(const QByteArray &line);
    QByteArray checkLogin(const QByteArray &user, const QByteArray &password);
    // The login checked now, at the host's turn, and its answer.
    QByteArray loginAnswer(const QByteArray &user, const QByteArray &password);
    QByteArray mailFrom(const QByteArray &argument);
    // The 552 reply to a message above the size limit, logged.
    QByteArray refuseForSize();
    QByteArray rcptTo(const QByteArray &argument);
    QByteArray data();
    QByteArray endOfData();
    static QByteArray storeFailedReply();
    void resetTransaction();

    SmtpHost &m_servers;
    const bool m_mayDeliverWithoutAuth;
    Mode m_mode = Mode::Command;
    bool m_authenticated = false;
    const QHostAddress m_peer;
    QByteArray m_heloName;
    bool m_extended = false; // EHLO
    QByteArray m_loginUser; // AUTH LOGIN between its two steps
    bool m_mailGiven = false;
    QList<QByteArray> m_strlAllRcpt;
    std::unique_ptr<SmtpDataReader> m_data;
    // The message after DATA, written as it comes; none when it can't be
    // kept (too big, or no journal could be made).
    std::unique_ptr<MessageJournal> m_journal;
    int m_storedCount = 0;
    // Lives as long as the session: an answer that comes after it is dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
