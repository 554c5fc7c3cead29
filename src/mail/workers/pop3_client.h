#pragma once

#include "mail_connection.h"

class ApopRefusals;

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The POP3 commands the workers use, on one connection of their own. Every
// number the server sends is checked and bounded before it is used.
class Pop3Client
{
public:
    // More messages than this in one mailbox are not handled in one run.
    static constexpr int kMaxMessages = 100000;
    // A header (TOP n 0) is read up to this size; the rest is dropped.
    static constexpr qint64 kMaxHeaderBytes = 1024 * 1024;

    // callerFolder: DeliveryFiles::callerFolder of the caller whose account
    // it is, where the accounts that refuse APOP are remembered
    // (ApopRefusals); empty: none are.
    Pop3Client(const InternetAccount &account, const MailTransferOptions &options, const QString &callerFolder = {});

    void setStopCheck(std::function<bool()> stop);

    // Connects and logs in (USER/PASS, APOP or SASL, as the server offers).
    // Where the server refused the APOP its greeting offered, logs in with
    // USER/PASS on a new connection, and from then on at once. A user name
    // or password that no POP3 command line can carry fails before any
    // connection, saying so.
    bool Connect();
    bool connected() const { return m_connected; }
    // STAT: the number of messages (at most kMaxMessages).
    std::optional<int> MessageCount();
    // LIST n: the size the server reports for message n.
    std::optional<qint64> MessageSize(int number);
    // TOP n 0: the header of message n.
    std::optional<QByteArray> Header(int number);
    // RETR n: the whole message; more than maxBytes fails.
    std::optional<QByteArray> Retrieve(int number, qint64 maxBytes);
    // UIDL: the unique id of each message by number; nullopt when the server
    // offers none, or when the command failed (then connected() is false).
    // Ids that break the POP3 rules are left out. A server that refuses UIDL
    // may end the session with it (curl does): the client connects again,
    // and the message numbers read before it no longer hold.
    std::optional<QHash<int, QByteArray>> UniqueIds();
    // DELE n
    bool Delete(int number);
    // QUIT: the server commits this session's deletions and says so.
    bool Disconnect();
    // Ends the connection without QUIT: nothing of this session is committed.
    void DropConnection();

    // Why the last failed command failed, and whether the server answered
    // it with an error (rather than not at all).
    QString errorText() const { return m_error; }
    bool refused() const { return m_refused; }
    bool stopped() const { return m_stopped; }
    // The last failed command failed because the server refused the login.
    bool loginRefused() const { return m_loginRefused; }

private:
    void renewHandle();
    // Opens a session on the handle's connection: libcurl's login, or our
    // own USER and PASS where libcurl's APOP was refused.
    bool openSession();
    // Connect() with USER and PASS at once, the account being remembered as
    // refusing APOP after a greeting of this form.
    bool connectRemembered(ApopRefusals &refusals, const QByteArray &greetingForm);
    bool run(const QByteArray &command, bool withBody, QByteArray *body = nullptr, qint64 limit = 0,
             bool failOnOverflow = false);
    bool singleLine(const QByteArray &command);
    // The reply's words after "+OK".
    QList<QByteArray> replyWords() const;

    InternetAccount m_account;
    MailTransferOptions m_options;
    QString m_callerFolder;
    std::unique_ptr<MailConnection> m_handle;
    std::function<bool()> m_stop;
    bool m_connected = false;
    bool m_userPassByCommands = false;
    QString m_error;
    bool m_refused = false;
    bool m_stopped = false;
    bool m_loginRefused = false;
};

// Reads a count or size of the server: decimal digits only, nullopt beyond max.
std::optional<qint64> ParsePop3Number(const QByteArray &text, qint64 max);
// Reads a UIDL listing ("n id" per line).
QHash<int, QByteArray> ParseUidlListing(const QByteArray &listing, int maxNumber);
