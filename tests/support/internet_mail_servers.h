#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <utility>

// A CA, a server certificate it signed for 127.0.0.1 and localhost, and a
// second CA that signed nothing here (a client trusting only that one must
// refuse the server). Made with openssl at test time.
struct TestCertificates
{
    QString caFile;
    QString otherCaFile;
    QString certFile;
    QString keyFile;

    bool create(const QString &folder, QString *error);
};

// A helper process started by a test and ended with it.
class TestServerProcess
{
public:
    ~TestServerProcess();
    QProcess &process() { return *m_process; }
    bool running() const;
    void stop();
    QString output() const;

private:
    std::unique_ptr<QProcess> m_process = std::make_unique<QProcess>();
};

// dovecot as an internet POP3 server on 127.0.0.1: passwd-file users, one
// Maildir each, POP3 with STLS on one port and implicit TLS on another.
// Started as the current user, or, when the tests run as root, as the
// unprivileged system user "dovecot" (its login processes refuse to run as
// root), with every file of its folder handed to that user.
class DovecotPop3Server
{
public:
    void addUser(const QByteArray &name, const QByteArray &password);
    bool start(const QString &folder, const TestCertificates &certificates, QString *error);
    void stop() { m_process.stop(); }

    quint16 pop3Port() const { return m_pop3Port; }   // plain, STLS offered
    quint16 pop3sPort() const { return m_pop3sPort; } // implicit TLS

    // Delivers a message into the user's mailbox; message numbers follow the
    // order of delivery.
    void addMessage(const QByteArray &user, const QByteArray &message);
    // The messages of the mailbox now, in delivery order.
    QList<QByteArray> messages(const QByteArray &user) const;
    // Removes the message that has this number now (another e-mail program's doing).
    void removeMessage(const QByteArray &user, int number);
    QString log() const;

private:
    QStringList messageFiles(const QByteArray &user) const;
    QString maildir(const QByteArray &user) const;
    void handOver(const QString &path) const;

    QString m_folder;
    QList<std::pair<QByteArray, QByteArray>> m_users;
    TestServerProcess m_process;
    quint16 m_pop3Port = 0;
    quint16 m_pop3sPort = 0;
    int m_delivered = 0;
    int m_uid = -1;
    int m_gid = -1;
};

// The Python SMTP sink (smtp_sink.py): STARTTLS on one port, implicit TLS on
// another, AUTH with one user when given, storing every message it accepts.
class SmtpSink
{
public:
    struct Options
    {
        QByteArray user;
        QByteArray password;
        QByteArray mechanisms = "PLAIN LOGIN";
        QList<QByteArray> rejectedRecipients;
        // Further users that may log in, each with its password.
        QList<std::pair<QByteArray, QByteArray>> moreAccounts;
        // Seconds the server sits on each message's end before it takes it.
        double stallDataSeconds = 0;
        // Recipients refused for now (450), and a file of more, one a line,
        // read at every RCPT: a test lifts the refusal by emptying it.
        QList<QByteArray> deferredRecipients;
        QString deferFile;
        // The reply of such a refusal, "%s" standing for the address; empty:
        // "450 4.2.1 <%s>: Mailbox temporarily unavailable".
        QByteArray deferReply;
        // Once it has taken this many messages, every recipient is refused
        // for now (450); -1: never. deferAfter() changes it while it runs.
        int deferAfterMessages = -1;
        // A message with a line longer than this (without its CR LF) is
        // refused at its end with "500 Line too long"; 0: any length.
        int maxLineLength = 0;
        // Recipients refused at RCPT with the reply given, byte for byte
        // (without its CR LF).
        QList<std::pair<QByteArray, QByteArray>> refusalReplies;
    };

    struct Received
    {
        QByteArray from;
        QList<QByteArray> recipients;
        QByteArray authUser; // empty without AUTH
        bool tls = false;
        QByteArray message;
    };

    bool start(const QString &folder, const TestCertificates &certificates, const Options &options, QString *error);
    void stop() { m_process.stop(); }
    quint16 plainPort() const { return m_plainPort; } // STARTTLS offered
    quint16 tlsPort() const { return m_tlsPort; }     // implicit TLS
    // Each message taken, its envelope (MAIL FROM, the recipients taken) too.
    QList<Received> received() const;
    // From now on: as Options::deferAfterMessages (-1 lifts it).
    void deferAfter(int messages) const;

private:
    QString deferAfterFile() const;

    QString m_out;
    TestServerProcess m_process;
    quint16 m_plainPort = 0;
    quint16 m_tlsPort = 0;
};

// How the user of pop3_mailbox.py logs in beyond USER/PASS (and APOP as asked).
struct Pop3MailboxLogin
{
    bool saslCramMd5 = false;  // offered in CAPA and taken
    QByteArray password;       // its bytes; empty: InternetMailServers' POP3 password
};

// The POP3 server of pop3_mailbox.py: a mailbox that RFC 1939 allows but
// dovecot isn't, its unique-ids computed from the content or none at all,
// greeting with an APOP timestamp that it refuses (as GNU pop3d does for a
// user without an APOP secret) or not. One user (InternetMailServers' POP3
// user); plain with STLS offered, and implicit TLS.
class Pop3Mailbox
{
public:
    enum class Uidl : quint8 { FromContent, None };
    enum class Apop : quint8 { NotOffered, TimestampButRefused };
    using Login = Pop3MailboxLogin;

    bool start(const QString &folder, const TestCertificates &certificates, Uidl uidl, QString *error,
               Apop apop = Apop::NotOffered, const Login &login = {});
    void stop() { m_process.stop(); }
    quint16 plainPort() const { return m_plainPort; }
    quint16 tlsPort() const { return m_tlsPort; }

    // Delivers a message; message numbers follow the order of delivery.
    void addMessage(const QByteArray &message);
    // The messages of the mailbox now, in delivery order.
    QList<QByteArray> messages() const;
    // The next QUIT that deletes commits, but its answer never comes: the
    // server closes the connection instead.
    void dropNextQuitAnswer();
    // The next QUIT that deletes removes the first of the deleted messages
    // alone and answers -ERR (RFC 1939: "some deleted messages not removed").
    void commitOneDeletionAtNextQuit();
    // The same, and from then on every connection is greeted with -ERR until endBusy().
    void commitOneDeletionAtNextQuitThenBeBusy();
    void endBusy();
    // Once it has refused an APOP, the plain port offers no STLS (and refuses it).
    void withdrawStlsAfterApop();
    // From now on the greeting says text (before the timestamp, if any).
    void setGreeting(const QByteArray &text);
    // How each password the server was given came: "tls" or "plain", in order.
    QList<QByteArray> logins() const { return linesOf("logins"); }
    // Each connection the server took ("tls" or "plain"), and each login it
    // refused (the command refused: "APOP", "AUTH" or "PASS"), in order.
    QList<QByteArray> connections() const { return linesOf("connections"); }
    QList<QByteArray> refusals() const { return linesOf("refusals"); }
    // The commands the server took so far, in order (a login's without its words).
    QList<QByteArray> commands() const { return linesOf("commands"); }

private:
    // A file in the mailbox's folder that changes how the server answers.
    void raiseFlag(const char *fileName);
    QList<QByteArray> linesOf(const char *fileName) const;

    QString m_folder;
    TestServerProcess m_process;
    quint16 m_plainPort = 0;
    quint16 m_tlsPort = 0;
    int m_delivered = 0;
};

// The caller's internet mail servers of a test, in a temporary folder of their own.
class InternetMailServers
{
public:
    InternetMailServers();
    // Certificates, then dovecot with the POP3 user (unless withMailbox is
    // false: a test of sending alone, which may run where dovecot can't) and
    // the sink with the SMTP user.
    bool start(QString *error, const SmtpSink::Options &smtpOptions = defaultSmtpOptions(), bool withMailbox = true);
    static SmtpSink::Options defaultSmtpOptions();

    static constexpr const char *kPop3User = "alice";
    static constexpr const char *kPop3Password = "pop-secret";
    static constexpr const char *kSmtpUser = "alice@example.org";
    static constexpr const char *kSmtpPassword = "smtp-secret";

    QString folder() const { return m_dir.path(); }
    TestCertificates certificates;
    DovecotPop3Server pop3;
    SmtpSink smtp;

private:
    QTemporaryDir m_dir;
};

// A free TCP port of 127.0.0.1 at this moment.
quint16 FreeLoopbackPort();
// Starts a helper script of tests/support with python3; its first output line
// is returned in *firstLine. false with the reason when it doesn't start.
bool StartSupportScript(TestServerProcess &process, const QString &script, const QStringList &arguments,
                        QByteArray *firstLine, QString *error);
