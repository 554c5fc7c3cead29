#pragma once

#include "internet_mail_servers.h"
#include "link_edits.h"
#include "mail_client.h"
#include "mail_fixture.h"
#include "message_store.h"
#include "settings.h"


inline constexpr int kTestConnectTimeoutMs = 5000;

// Time limits short enough for tests; certificates checked against caFile.
inline MailTransferOptions testTransferOptions(const QString &caFile, int stallSeconds = 5)
{
    MailTransferOptions options;
    options.caFile = caFile;
    options.connectTimeoutMs = kTestConnectTimeoutMs;
    options.stallTimeoutSeconds = stallSeconds;
    return options;
}

// The caller's internet accounts in a client station's settings: POP3 over
// implicit TLS, SMTP with STARTTLS, on the test servers.
inline void setCallerAccounts(Settings &settings, quint16 pop3sPort, quint16 smtpPort)
{
    settings.setText(SettingId::aedtPopServer, "127.0.0.1");
    settings.setText(SettingId::aedtPopUserName, InternetMailServers::kPop3User);
    settings.setPassword(SettingId::aedtPopPw, InternetMailServers::kPop3Password);
    settings.setNumber(SettingId::asedtAccountPop3Port, pop3sPort);
    settings.setNumber(SettingId::mfcbxPop3Ssl, 1);
    settings.setText(SettingId::aedtSmtpServer, "localhost");
    settings.setText(SettingId::aedtSmtpUserName, InternetMailServers::kSmtpUser);
    settings.setPassword(SettingId::aedtSmtpPw, InternetMailServers::kSmtpPassword);
    settings.setNumber(SettingId::asedtAccountSmtpPort, smtpPort);
    settings.setNumber(SettingId::mfcbxSmtpSsl, 2);
}

inline void setCallerAccounts(Settings &settings, const InternetMailServers &servers)
{
    setCallerAccounts(settings, servers.pop3.pop3sPort(), servers.smtp.plainPort());
}

// Messages marked for deletion by their numbers alone, as a reader that
// knew nothing of where they are leaves them.
inline QList<MarkedMessage> markedByNumber(const QList<int> &numbers)
{
    QList<MarkedMessage> marked;
    for (int n : numbers)
        marked.append(MarkedMessage{n, {}});
    return marked;
}

// The numbers of the messages marked for deletion, in order.
inline QList<int> markedNumbers(const QList<MarkedMessage> &marked)
{
    QList<int> numbers;
    for (const MarkedMessage &m : marked)
        numbers.append(m.number);
    return numbers;
}

// The caller's mail as the user's e-mail program writes it, to a recipient on
// the internet, and a message of that recipient back to the caller's mailbox.
inline QByteArray messageFromCaller(const QByteArray &recipient, const QByteArray &subject, const QByteArray &body)
{
    return QByteArray("From: Alice <") + InternetMailServers::kSmtpUser + ">\r\nTo: " + recipient + "\r\nSubject: "
        + subject + "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\n" + body + "\r\n";
}

inline QByteArray messageToCaller(const QByteArray &sender, const QByteArray &subject, const QByteArray &body)
{
    return QByteArray("From: Bob <") + sender + ">\r\nTo: " + InternetMailServers::kSmtpUser + "\r\nSubject: "
        + subject + "\r\nDate: Mon, 1 Jan 2024 11:00:00 +0000\r\n\r\n" + body + "\r\n";
}

// A server station with a caller's session running, the caller's internet
// POP3 (dovecot) and SMTP (Python sink) servers on loopback, and the mail
// client that makes the workers. Certificates are checked against the test CA.
class InternetMailFixture : public MailFixture
{
protected:
    InternetMailFixture()
    {
        serverRole = true;
        editDevice(link, [&](TDeviceData &d) { d.astrMyCall = "DB0TOV"; });
    }

    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(servers.start(&error, smtpOptions(), withMailbox())) << error.toStdString();
        client.setTransferOptions(testTransferOptions(servers.certificates.caFile));
        serverConnected("DL1ABC");
        engine.ChangeStatePro(psMTC1);
    }

    virtual SmtpSink::Options smtpOptions() const { return InternetMailServers::defaultSmtpOptions(); }
    // false: no dovecot (a test with a POP3 server of its own).
    virtual bool withMailbox() const { return true; }

    // The caller's login: POP3 over implicit TLS, SMTP with STARTTLS, unless told otherwise.
    void login(int popTls = 1, int smtpTls = 2, QByteArray popPassword = InternetMailServers::kPop3Password,
               quint16 popPort = 0, quint16 smtpPort = 0,
               QByteArray smtpPassword = InternetMailServers::kSmtpPassword)
    {
        if (popPort == 0)
            popPort = popTls == 1 ? servers.pop3.pop3sPort() : servers.pop3.pop3Port();
        if (smtpPort == 0)
            smtpPort = smtpTls == 1 ? servers.smtp.tlsPort() : servers.smtp.plainPort();
        QList<QByteArray> lines{"bdm:3", "upw:secret", "pse:127.0.0.1", QByteArray("pun:") + InternetMailServers::kPop3User,
                                "ppw:" + popPassword, "ppo:" + QByteArray::number(popPort), "sse:localhost",
                                QByteArray("sun:") + InternetMailServers::kSmtpUser,
                                "spw:" + smtpPassword,
                                "spo:" + QByteArray::number(smtpPort)};
        if (popTls > 0)
            lines << "psl:" + QByteArray::number(popTls);
        if (smtpTls > 0)
            lines << "ssl:" + QByteArray::number(smtpTls);
        LoginData data;
        data.setLines(lines);
        client.SetLoginData(data);
    }

    void deliver(const QByteArray &message) { servers.pop3.addMessage(InternetMailServers::kPop3User, message); }
    QList<QByteArray> mailbox() const { return servers.pop3.messages(InternetMailServers::kPop3User); }

    // Starts the worker in the running session and waits until its end has been handled.
    void run(std::unique_ptr<MailWorker> worker)
    {
        const MailWorkerKind kind = worker->kind();
        session.StartWorker(std::move(worker));
        ASSERT_TRUE(waitFor([&] { return session.worker(kind) == nullptr; })) << "the worker did not end";
    }

    // The peer's lines (data-channel items) without their CR.
    QList<QByteArray> lines() const
    {
        QList<QByteArray> out;
        for (QByteArray line : peerLines()) {
            if (line.endsWith('\r'))
                line.chop(1);
            out << line;
        }
        return out;
    }

    QStringList mailcinFiles() const
    {
        QStringList names;
        for (const QString &path : store.listMessageFiles(MailFolder::MailcIn))
            names << QFileInfo(path).fileName();
        return names;
    }

    QByteArray fetched(const QString &name) const
    {
        return MessageStore::readMessageFile(store.messagePath(MailFolder::MailcIn, name)).value_or("<unreadable>");
    }

    // Body lines of CR LF text, bytes long in all.
    static QByteArray body(qsizetype bytes)
    {
        QByteArray out;
        while (bytes >= 80) {
            out += QByteArray(76, 'x') + "\r\n";
            bytes -= 78;
        }
        if (bytes >= 2)
            out += QByteArray(bytes - 2, 'z') + "\r\n";
        else if (bytes == 1)
            out.prepend('w');
        return out;
    }

    static QByteArray header(int n)
    {
        const QByteArray number = QByteArray::number(n);
        return "From: Sender " + number + " <s" + number + "@example.org>\r\nTo: alice@example.org\r\nSubject: Message " +
               number + "\r\nDate: Mon, 1 Jan 2024 10:0" + QByteArray::number(n % 10) + ":00 +0000\r\n\r\n";
    }

    static QByteArray message(int n, qsizetype bodyBytes = 40) { return header(n) + body(bodyBytes); }

    // A message of exactly `size` bytes with CR LF line ends (the size a POP3 server reports).
    static QByteArray messageOfSize(int n, qsizetype size) { return message(n, size - header(n).size()); }

    Settings settings{folder.path()};
    MessageStore store{folder.path()};
    InternetMailServers servers;
    MailClient client{log, settings, link, answers, session, folder.path()};
};
