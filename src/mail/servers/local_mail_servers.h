#pragma once

#include "clock.h"
#include "connection_turns.h"
#include "local_server_connection.h"
#include "login_throttle.h"
#include "mail_server_host.h"
#include "message_counts.h"
#include "message_store.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class HandOverFlags;
class LocalServerListener;
class OutboxPacker;
class ProgramLog;
class Settings;
struct MessageHeaders;

// What the mail server window shows of the last message fetched (POP3) or
// received (SMTP).
struct MailDisplay
{
    QString to;      // the recipient addresses, comma separated
    QString from;    // the sender address
    QString subject;
    QDateTime date;  // invalid when the message has none
    QString body;    // the text body (strPop3Data / strSmtpData)
    bool withBody = true; // false: the body was not read (the window is hidden)
};

// The local POP3 and SMTP servers of a client station, which the user's
// e-mail program talks to: the core of the mail server window. Every
// connection is served on the main thread, a piece of a long reply at a
// time, so the sessions share nothing with another thread. Only the
// threads that store the messages handed in (OutboxPacker) share the outbox
// totals (behind MessageCounts' mutex) and the last message handed in.
//
// Mail without AUTH is taken only from this machine, so the station is never
// an open relay from the LAN onto the air. Any LAN host can connect, so the
// connections are limited per host, a few slots are kept for this machine's
// own e-mail program, and logins are throttled per host and for all other
// hosts together, across both servers (LoginThrottle).
class LocalMailServers : public QObject, public Pop3Host, public SmtpHost
{
    Q_OBJECT

public:
    using SmtpHost::kStoreFailedText;

    // Everything given outlives the servers.
    LocalMailServers(ProgramLog &log, const Settings &settings, const MessageStore &store, MessageCounts &counts,
                     HandOverFlags &flags, const Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~LocalMailServers() override;

    // Starts or stops both servers, on the ports of [LOGIN] PopPoL and
    // SmtpPoL (0 takes a free port, as tests do).
    void SetServerState(bool on);
    // Both servers are listening.
    bool IsRunning() const;
    // Whether this user may listen on both ports; a port below 1024 that only
    // root may use is logged with where it is changed.
    bool LocalPortsAllowed();
    // The ports listened on; 0 while stopped.
    quint16 pop3Port() const;
    quint16 smtpPort() const;

    // The one account of both servers: the POP3 user and password of the
    // settings, compared exactly. No account is set up while the stored user
    // name or password is empty: then nobody logs in.
    bool CheckUserPw(const QByteArray &user, const QByteArray &password) const override;

    void UpdateMsgInList() override;
    void UpdateMsgOutList();
    QList<MaildropEntry> maildrop() const override { return m_counts.maildrop(); }
    MessageCounts &counts() const override { return m_counts; }
    // Deletes the file of a maildrop entry unless another file has taken its
    // name since it was listed; false when the listed file is still there.
    bool deleteMaildropFile(const MaildropEntry &entry) const override;

    // The message of a maildrop entry, decoded from the very file listed;
    // nullopt with the reason.
    std::optional<QByteArray> LoadMsgFile(const MaildropEntry &entry, QString *errorText = nullptr) const override;

    // Takes a message of the e-mail program: written as its packed container
    // into a journal in smtpin, synced, and placed in mailsout before this
    // returns true (OutboxPacker). false when it could not be kept. The user
    // is told once when a message can't be kept, until one is stored again.
    bool smtpsMsgReceive(const QList<QByteArray> &envelopeRecipients, const QByteArray &message);
    // The same for a message written to its journal as it arrives: begun at
    // DATA (nullptr, logged, when no journal can be made), taken at its end.
    // false at once when there is no journal; otherwise kept(true) follows on
    // this thread once the message is durable in mailsout, kept(false) when
    // it can't be.
    std::unique_ptr<MessageJournal> beginMessage(const QList<QByteArray> &envelopeRecipients) override;
    bool takeMessage(std::unique_ptr<MessageJournal> journal, std::function<void(bool kept)> kept) override;
    // At start, once the stale temporary files have gone: the messages an
    // earlier run had taken and not yet placed in mailsout are placed, and
    // the journals an earlier version left are packed. Starting the servers
    // does it too.
    void packLeftJournals();
    // For tests and tools: blocks until every message taken is in mailsout
    // (or has failed). The program never waits for the packer.
    void waitUntilStored() const;
    // For a benchmark: the durable path without its syncs, to learn their cost.
    void setSyncsOn(bool on);
    // For tests: how long a failed packing waits before it is tried again.
    void setPackingRetryInterval(int ms);

    // The largest message the SMTP server takes: [PRG] MaxMsgSize kB, or the
    // ceiling below when that is 0 (no limit). The setting that bounds what a
    // server fetches for a caller bounds the user's own mail too: a message
    // that the radio link would carry for hours is refused at once, while the
    // user can still send it another way.
    qint64 maxMessageBytes() const override;
    static constexpr qint64 kMessageCeilingBytes = 64LL * 1024 * 1024;
    // Why a message is too big, for the user's mail program and the log: the
    // limit and where it is set.
    QByteArray messageSizeLimitText() const override;

    // Button "Generate welcome eMail": a plain test message in mailsin.
    bool generateWelcomeMail();

    // A user name from a client as the log shows it: printable, and short.
    static QString loggedName(QByteArrayView name) { return loggedUserName(name); }

    // A connection without AUTH may hand over mail only from this machine
    // (a loopback address).
    static bool acceptsMailWithoutAuth(const QHostAddress &peer);
    // For tests, before the servers start: which peers count as this machine
    // (loopback ones by default), so that 127.0.0.2 and up can stand for LAN
    // hosts. It decides mail without AUTH, the kept slots and the throttle.
    void setSameMachine(std::function<bool(const QHostAddress &)> isSameMachine);

    // A connection of the e-mail program stored mail: tell the main window,
    // once its messages are packed into mailsout (without waiting for that).
    void raiseSyncOut() override;
    // The window's display of a message fetched by the e-mail program. The
    // message is read for it only while the window is shown; otherwise it is
    // kept, and read when the window shows (showHiddenMessages).
    void showPop3Message(const QByteArray &message) override;
    // The same for a message sent as it was read from its file, while the
    // window is hidden: the file is kept as it is, decoded when the window shows.
    void keepPop3MessageFile(const QString &path) override;
    // The mail server window is shown (true) or hidden.
    void setMessageDisplayWanted(bool wanted);
    bool messageDisplayWanted() const override { return m_displayWanted.load(); }
    // The window has become visible: tells it the message fetched meanwhile
    // and the body of the last one handed in.
    void showHiddenMessages();

    ProgramLog &log() const override { return m_log; }
    const Settings &settings() const { return m_settings; }

    // For tests: what each server allows its clients.
    void setConnectionLimits(const ConnectionLimits &limits);

signals:
    void serverStateChanged(bool running);
    void pop3MessageShown(const MailDisplay &display);
    void smtpMessageShown(const MailDisplay &display);
    // The text of the message box the user gets (on the main thread), and
    // the system's reason.
    void errorNotice(const QString &text, const QString &reason);

private:
    bool startServer(LocalServerListener &server, const QString &prefix, int port);
    void stopServer(LocalServerListener &server, const QString &prefix);
    void messagePacked(const MessageHeaders &headers, const QByteArray &message, bool withBody);
    // The user hears of a message that can't be stored once, until one is
    // stored again: the first failure's reason with it.
    void noticeStoreFailure(const QString &reason = QString());
    static MailDisplay displayOf(const MessageHeaders &headers);
    // The message as the window shows it; empty, with the reason logged,
    // when the message module can't be loaded (a window's wish ends nothing).
    MailDisplay displayOfMessage(QByteArrayView message);

    ProgramLog &m_log;
    const Settings &m_settings;
    const MessageStore &m_store;
    MessageCounts &m_counts;
    HandOverFlags &m_flags;
    const Clock &m_clock;
    // One host's failed logins count against it on both servers; it knows
    // which hosts are this machine.
    LoginThrottle m_throttle;
    // The main thread's time, shared by the connections of both servers.
    ConnectionTurns m_turns;
    std::atomic<bool> m_displayWanted{false}; // read by the packer too
    // Fetched while the window was hidden: the message file's bytes, and how to read them.
    struct HiddenFile
    {
        QByteArray bytes;
        MessageFileKind kind = MessageFileKind::Plain;
    };
    std::optional<HiddenFile> m_hiddenPop3Message;
    QMutex m_hiddenSmtpMutex;
    std::optional<QByteArray> m_hiddenSmtpMessage; // its body not read yet (set by the packer)
    std::atomic<bool> m_storeFailureTold{false};
    // Uses the members above from its threads: it goes first.
    std::unique_ptr<OutboxPacker> m_outbox;
    LocalServerListener *m_pop3 = nullptr;
    LocalServerListener *m_smtp = nullptr;
};
