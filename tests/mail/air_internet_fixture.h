#pragma once

#include "air_fixture.h"
#include "internet_mail_fixture.h"
#include "keystream_coder.h"
#include "message_container.h"
#include "message_store.h"
#include "stream_records.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <functional>

// Two stations on the air, the client with the caller's internet accounts,
// the server reaching them (dovecot and the SMTP sink) with its real
// workers; and how to look at where every message is.

inline const QByteArray kClientCall = "DL1CLI";
inline const QByteArray kServerCall = "DB0SRV";
inline const QByteArray kRecipient = "bob@example.net";
inline const QByteArray kRefusedRecipient = "refused@example.net";
inline constexpr int kSessionMs = 30000;

inline QByteArray outgoing(const QByteArray &subject, const QByteArray &to = kRecipient)
{
    return "From: Alice <" + QByteArray(InternetMailServers::kSmtpUser) + ">\r\nTo: " + to + "\r\nSubject: " + subject
           + "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nBody of " + subject + ".\r\n";
}

inline QByteArray incoming(int n)
{
    return "From: Carol <carol@example.net>\r\nTo: alice@example.org\r\nSubject: Incoming " + QByteArray::number(n)
           + "\r\nDate: Mon, 1 Jan 2024 11:00:00 +0000\r\n\r\nHello " + QByteArray::number(n) + ".\r\n";
}

inline void setMailOrder(TestStation &s, TMailOrder order)
{
    s.session().hf().setMailOrder(order);
    s.settings().setNumber(SettingId::mfcbxMailOrder, int(order));
}

// The user's e-mail program has handed a message to the client's local SMTP server.
inline void handOver(TestStation &client, const QByteArray &message, const QByteArray &to = kRecipient)
{
    QString error;
    ASSERT_TRUE(client.station->store().storeOutgoingMessage(InternetMailServers::kSmtpUser, {to}, {},
                                                            InternetMailServers::kPop3User, message, &error))
        << error.toStdString();
}

// The same, to several recipients (RCPT TO each).
inline void handOverTo(TestStation &client, const QByteArray &message, const QList<QByteArray> &recipients)
{
    QString error;
    ASSERT_TRUE(client.station->store().storeOutgoingMessage(InternetMailServers::kSmtpUser, recipients, {},
                                                            InternetMailServers::kPop3User, message, &error))
        << error.toStdString();
}

// The message as a station stores it that leaves the Cc recipients out of
// the envelope (an older one, or one of another make): ">ve:1", ">fm:", a
// ">to:" for each recipient that is no Cc address, ">al:", ">end", no more.
inline void handOverWithoutCcRecords(TestStation &client, const QByteArray &message,
                                     const QList<QByteArray> &recipients, const QList<QByteArray> &ccAddresses = {})
{
    QByteArray content;
    QBuffer out(&content);
    out.open(QIODevice::WriteOnly);
    QList<QByteArray> records{">ve:1", ">fm:" + QByteArray(InternetMailServers::kSmtpUser)};
    for (const QByteArray &recipient : recipients) {
        if (!ccAddresses.contains(recipient))
            records << ">to:" + recipient;
    }
    records << ">al:" + QByteArray(InternetMailServers::kPop3User) << ">end";
    for (const QByteArray &record : records)
        StreamWriteString(out, QByteArrayView(record));
    out.write(message);
    QString error;
    ASSERT_TRUE(client.station->store().storeNumbered(MailFolder::MailsOut, MessageFileKind::Packed,
                                                      MessageContainer::pack(content, RandomKey64()), &error))
        << error.toStdString();
}

// The subjects of the messages a folder of a station holds, sorted.
inline QStringList subjectsIn(TestStation &s, MailFolder folder)
{
    QStringList subjects;
    for (const QString &path : s.station->store().listMessageFiles(folder)) {
        const QByteArray content = MessageStore::readMessageFile(path).value_or("<unreadable>");
        const qsizetype at = content.indexOf("Subject: ");
        subjects << QString::fromLatin1(content.mid(at + 9, content.indexOf('\r', at) - at - 9));
    }
    subjects.sort();
    return subjects;
}

inline QStringList subjectsOf(const QList<QByteArray> &messages)
{
    QStringList subjects;
    for (const QByteArray &m : messages) {
        const qsizetype at = m.indexOf("Subject: ");
        subjects << QString::fromLatin1(m.mid(at + 9, m.indexOf('\r', at) - at - 9));
    }
    subjects.sort();
    return subjects;
}

inline QStringList subjectsOf(const QList<SmtpSink::Received> &received)
{
    QList<QByteArray> messages;
    for (const SmtpSink::Received &r : received)
        messages << r.message;
    return subjectsOf(messages);
}

inline QStringList workFiles(const TestStation &s)
{
    return s.files(QStringLiteral("work"));
}

// A client and a server on the air; the server reaches the caller's internet
// mailbox (dovecot) and SMTP server (the sink) with its real workers.
class AirInternetTest : public ::testing::Test
{
protected:
    // The sink refuses kRefusedRecipient for good unless a test says otherwise.
    virtual SmtpSink::Options smtpOptions() const
    {
        SmtpSink::Options smtp = InternetMailServers::defaultSmtpOptions();
        smtp.rejectedRecipients = {kRefusedRecipient};
        return smtp;
    }

    // Whether the caller's mailbox (dovecot) runs too.
    virtual bool withMailbox() const { return true; }

    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(internet.start(&error, smtpOptions(), withMailbox())) << error.toStdString();
        setCallerAccounts(client.settings(), internet);
        useRealInternetClient(server);
    }

    void useRealInternetClient(TestStation &s)
    {
        s.station->mailClient().setTransferOptions(testTransferOptions(internet.certificates.caFile));
        s.engine().setServerMailClient(&s.station->mailClient());
    }

    void runSession(TestStation &caller)
    {
        ASSERT_TRUE(caller.engine().call(kServerCall));
        ASSERT_TRUE(air.runUntil([&] { return !air.linkUp() && quiet(); }, kSessionMs)) << dump();
    }

    // A call whose link breaks where breaksHere first holds for what a
    // station sends: that and nothing after it arrives.
    void callBreakingAt(const std::function<bool(TestStation &from, const QByteArray &data)> &breaksHere)
    {
        bool cut = false;
        air.tamper = [&](TestStation &from, const QByteArray &data) {
            cut = cut || breaksHere(from, data);
            return cut ? QByteArray() : data;
        };
        ASSERT_TRUE(client.engine().call(kServerCall));
        ASSERT_TRUE(air.runUntil([&] { return cut; }, kSessionMs)) << dump();
        air.cutLink();
        air.tamper = nullptr;
        ASSERT_TRUE(air.runUntil([&] { return quiet(); }, kSessionMs));
    }

    // A call in which the client stores the incoming package and its
    // confirmation never reaches the server: the link is cut there.
    void callLosingTheConfirmation()
    {
        callBreakingAt([this](TestStation &from, const QByteArray &data) {
            return &from == &client && data.contains("cmd:mtcd");
        });
    }

    bool quiet() const
    {
        return server.logTexts.filter(QStringLiteral("- Thread CREATE!")).size()
               == server.logTexts.filter(QStringLiteral("- Thread DESTROY!")).size();
    }

    std::string dump() const
    {
        return ("client:\n" + client.logDump() + "\nserver:\n" + server.logDump()).toStdString();
    }

    QStringList mailbox() const { return subjectsOf(internet.pop3.messages(InternetMailServers::kPop3User)); }
    QStringList relayed() const { return subjectsOf(internet.smtp.received()); }

    InternetMailServers internet;
    TestStation client{kClientCall, false};
    TestStation server{kServerCall, true};
    Air air{{&client, &server}};
};

