#pragma once

#include "local_session.h"
#include "message_counts.h"
#include "pop3_replies.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>

#include <optional>
#include <stdexcept>

class LocalMailServers;
class MessageReader;

// One connection of the user's e-mail program to the local POP3 server
// (RFC 1939, USER/PASS). A message, a listing and the sizes that STAT and
// LIST report are made a piece at a time, so a mailbox of large messages
// never holds the main thread for long. The maildrop is taken from the shared list at login
// and kept, with its deletion marks, for this connection alone: a list
// rebuilt meanwhile (mail arriving over HF, another connection's QUIT) never
// renumbers the messages under the client. Each message is known by the
// very file listed (FileIdentity): once another connection has deleted it
// and a new message has taken its name, RETR and TOP of it fail and QUIT
// leaves the new one alone. A message's unique-id is its file's, so two
// copies of one message have their own.
class Pop3Session final : public CommandLineSession
{
public:
    static constexpr const char *kGreeting = "Welcome to the Qorvane - pocketPost Server (POP3)";
    static constexpr const char *kUnknownCommand = "Sorry, Unknown Command";
    static constexpr const char *kInternalError = "Unknown Internal Error";
    static constexpr const char *kBusy = "Too many connections. Try again later.";
    static constexpr const char *kAuthFailed = "POP3s: Authentication failed, please check your username and password!";
    static constexpr const char *kAboveCount = "Invalid message number, message number oversteps message count!";
    static constexpr const char *kBelowOne = "Invalid message number, messagenumber lower then 1!";
    // RFC 2449 allows 255 octets; a longer line is no command of ours.
    static constexpr qsizetype kMaxLineLength = 1024;

    explicit Pop3Session(LocalMailServers &servers);
    ~Pop3Session() override;

    QByteArray greeting() override;
    void connectionClosed() override;

    // The reply the listener sends when no more connections are taken.
    static QByteArray busyReply();
    // Content sent as a multi-line response: lines end in CR LF, a line that
    // begins with "." gets a second one, and the "." line ends it.
    static QByteArray multiLineBody(QByteArrayView content);
    // The octets of content in such a response, before the byte-stuffing
    // and without the "." line: what STAT and LIST report.
    static qint64 sentSize(QByteArrayView content);
    // The header lines, an empty line and the first `lines` body lines (TOP).
    static QByteArray topOfMessage(QByteArrayView content, int lines);

private:
    // A command that can't be carried out: its text goes to the client with "-ERR".
    struct CommandError : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    QByteArray handleLine(const QByteArray &line) override;
    QByteArray handleCommand(const QByteArray &command, const QList<QByteArray> &arguments);
    QByteArray authorizationCommand(const QByteArray &command, const QList<QByteArray> &arguments);
    QByteArray transactionCommand(const QByteArray &command, const QList<QByteArray> &arguments);

    QByteArray user(const QList<QByteArray> &arguments);
    QByteArray pass(const QByteArray &password);
    // The password checked now, at the host's turn, and its answer.
    QByteArray passwordAnswer(const QByteArray &password);
    QByteArray stat();
    QByteArray list(const QList<QByteArray> &arguments);
    QByteArray listing() const;
    QByteArray retr(const QList<QByteArray> &arguments);
    QByteArray top(const QList<QByteArray> &arguments);
    QByteArray uidl(const QList<QByteArray> &arguments);
    QByteArray dele(const QList<QByteArray> &arguments);
    QByteArray rset();
    QByteArray quit();

    // The entry of the message number given (from 1); throws the range errors.
    const MaildropEntry &entryAt(const QList<QByteArray> &arguments, int index = 0) const;
    // The same for a message that must not be marked for deletion.
    const MaildropEntry &unmarkedEntryAt(const QList<QByteArray> &arguments) const;
    QByteArray loadMessage(const MaildropEntry &entry) const;
    static QByteArray uniqueIdOf(const MaildropEntry &entry);
    // The reply once the size of every message is known: at once when it
    // is, else after they are worked out (decoding each message not known
    // yet, once per session) a few messages at a time.
    QByteArray afterSizesKnown(std::function<QByteArray()> reply);
    // One step of working out the sizes: a part of the message being read,
    // or an entry looked at; adds the work to work, true once every size is
    // known.
    bool learnSizes(qsizetype &work);
    // Starts reading entry for its size; false when there is nothing to read.
    bool startMeasuring(MaildropEntry &entry);
    qint64 totalSize() const; // of the messages not marked
    int unmarkedCount() const;
    static qint64 listedSize(const MaildropEntry &entry);

    LocalMailServers &m_servers;
    QByteArray m_user;
    bool m_loggedIn = false;
    QList<MaildropEntry> m_maildrop;
    qsizetype m_sizesLearned = 0; // the entries before it have their size worked out
    std::unique_ptr<MessageReader> m_sizeReader; // the one being worked out
    SentSizeCounter m_sizeCounter;
};
