#include "air_internet_fixture.h"

#include "delivery_ledger.h"
#include "message_headers.h"

#include <QTemporaryDir>

// Every message reaches the internet exactly once or comes back to its
// sender with the internet server's reason, whatever the SMTP server refuses
// and wherever the link breaks: two stations on the air, dovecot as the
// caller's mailbox and an SMTP sink that refuses one recipient for good
// (550), one for now (450, while it is listed in a file) and any line over
// 1000 characters ("500 Line too long").

namespace {

const QByteArray kDeferredRecipient = "later@example.net";
constexpr const char *kReportSubject = "Undelivered Mail Returned to Sender";

QByteArray longLined(const QByteArray &subject)
{
    QByteArray message = outgoing(subject);
    return message.replace("Body of", QByteArray(1500, 'x') + "\r\nBody of");
}

class DeliveryTest : public AirInternetTest
{
protected:
    SmtpSink::Options smtpOptions() const override
    {
        SmtpSink::Options smtp = AirInternetTest::smtpOptions();
        smtp.deferFile = m_deferFile;
        smtp.maxLineLength = 1000;
        return smtp;
    }

    void deferUntilLifted(const QByteArray &address)
    {
        QFile file(m_deferFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(address + '\n');
    }
    void liftDeferral() { QFile::remove(m_deferFile); }

    // What the server's sink took: each message's subject with its recipients.
    QStringList relayedTo() const
    {
        QStringList out;
        for (const SmtpSink::Received &r : internet.smtp.received()) {
            const MessageHeaders header = ReadMessageHeaders(r.message);
            out << header.subject + QStringLiteral(" > ") + QString::fromLatin1(r.recipients.join(','));
        }
        out.sort();
        return out;
    }

    // The client's inbox as the user's e-mail program gets it: each message whole.
    QList<QByteArray> inbox()
    {
        QList<QByteArray> messages;
        for (const QString &path : client.station->store().listMessageFiles(MailFolder::MailsIn))
            messages << MessageStore::readMessageFile(path).value_or("<unreadable>");
        return messages;
    }

    QStringList reportsWaiting() const
    {
        return DeliveryFiles::waitingReports(DeliveryFiles::callerFolder(server.folder.path(), kClientCall));
    }

    bool clientLogged(const QString &part) const { return client.loggedPart(part); }

    QTemporaryDir m_dir;
    QString m_deferFile = m_dir.filePath(QStringLiteral("deferred"));
};

} // namespace

TEST_F(DeliveryTest, OneRefusedRecipientNeitherBlocksNorDoublesTheMailAndItsMessageComesBackWithTheReason)
{
    handOver(client, outgoing("A"));
    handOverTo(client, outgoing("B"), {kRecipient, kRefusedRecipient});
    handOver(client, outgoing("C"));

    runSession(client);

    const QString b = QStringLiteral("B > ") + QString::fromLatin1(kRecipient);
    EXPECT_EQ(relayedTo(), (QStringList{QStringLiteral("A > bob@example.net"), b, QStringLiteral("C > bob@example.net")}))
        << dump();
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty()) << "every message is settled";
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:100"));
    // The answer and both logs name the message and give the server's words.
    const QString refusal = QStringLiteral("550 5.1.1 <refused@example.net>: Recipient address rejected");
    const QString named = QStringLiteral("Mail \"B\" to bob@example.net, refused@example.net returned to its sender, "
                                         "refused for refused@example.net: ") + refusal;
    EXPECT_TRUE(client.received.contains(QStringLiteral("ERROR 9031: Unknown error code. ") + named))
        << client.received.toStdString();
    EXPECT_TRUE(server.logged(QStringLiteral("ERROR 9031: Unknown error code. ") + named)) << dump();
    EXPECT_TRUE(clientLogged(QStringLiteral("Mail pmail2.msg (\"B\") returned by DB0SRV, its report comes with the "
                                            "next mail: 550 5.1.1")))
        << dump();
    EXPECT_EQ(reportsWaiting().size(), 1);

    // The next call brings the report to the sender, and relays nothing again.
    runSession(client);
    const QList<QByteArray> messages = inbox();
    ASSERT_EQ(messages.size(), 1) << dump();
    const MessageHeaders report = ReadMessageHeaders(messages[0], true);
    EXPECT_EQ(report.subject, QString::fromLatin1(kReportSubject));
    EXPECT_EQ(report.toAddresses, QList<QByteArray>{InternetMailServers::kSmtpUser});
    EXPECT_TRUE(messages[0].contains("Content-Type: multipart/report")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("Diagnostic-Code: smtp; " + refusal.toLatin1())) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("Subject: B")) << "the returned message's header goes with it";
    EXPECT_TRUE(reportsWaiting().isEmpty()) << "the caller confirmed it";
    EXPECT_EQ(internet.smtp.received().size(), 3);
}

TEST_F(DeliveryTest, AMessageWithALineTooLongComesBackWithTheServersWordsAndTheRestGoOut)
{
    handOver(client, outgoing("A"));
    handOver(client, longLined("B"));
    handOver(client, outgoing("C"));
    const QByteArray b = client.read(QStringLiteral("mailsout/pmail2.msg"));

    runSession(client);

    EXPECT_EQ(relayed(), (QStringList{QStringLiteral("A"), QStringLiteral("C")})) << dump();
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty());
    EXPECT_TRUE(client.received.contains(
        QStringLiteral("ERROR 9031: Unknown error code. Mail \"B\" to bob@example.net returned to its sender, refused "
                       "for bob@example.net: 500 Line too long")))
        << client.received.toStdString();
    EXPECT_TRUE(clientLogged(QStringLiteral("Mail pmail2.msg (\"B\") returned by DB0SRV, its report comes with the "
                                            "next mail: 500 Line too long")))
        << dump();

    // Sent again by an older client that kept it, it is only told again:
    // neither relayed nor reported twice.
    client.write(QStringLiteral("mailsout/pmail2.msg"), b);
    runSession(client);
    EXPECT_EQ(relayed(), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty());
    EXPECT_EQ(subjectsOf(inbox()), QStringList{QString::fromLatin1(kReportSubject)});
    EXPECT_TRUE(reportsWaiting().isEmpty()) << dump();
}

TEST_F(DeliveryTest, ARecipientRefusedForNowKeepsItsMessageForTheNextCallWhichReachesOnlyThatRecipient)
{
    deferUntilLifted(kDeferredRecipient);
    handOver(client, outgoing("A"));
    handOverTo(client, outgoing("B"), {kRecipient, kDeferredRecipient});
    handOver(client, outgoing("C"));

    runSession(client);

    EXPECT_EQ(relayedTo(), (QStringList{QStringLiteral("A > bob@example.net"), QStringLiteral("B > bob@example.net"),
                                        QStringLiteral("C > bob@example.net")}))
        << dump();
    EXPECT_EQ(subjectsIn(client, MailFolder::MailsOut), QStringList{QStringLiteral("B")}) << "kept, the rest settled";
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:9014"));
    EXPECT_TRUE(server.logged(QStringLiteral("ERROR 9014: SMTP internet server connection error. 1 of 3 mail(s) kept "
                                             "for the next call.")))
        << dump();
    EXPECT_TRUE(client.received.contains(
        QStringLiteral("ERROR 9031: Unknown error code. Mail \"B\" to bob@example.net, later@example.net kept for the "
                       "next call: 450 4.2.1 <later@example.net>: Mailbox temporarily unavailable")))
        << client.received.toStdString();
    EXPECT_TRUE(clientLogged(QStringLiteral("Mail pmail2.msg (\"B\") kept for the next call: 450 4.2.1")));

    liftDeferral();
    runSession(client);
    EXPECT_EQ(relayedTo(), (QStringList{QStringLiteral("A > bob@example.net"), QStringLiteral("B > bob@example.net"),
                                        QStringLiteral("B > later@example.net"), QStringLiteral("C > bob@example.net")}))
        << dump();
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty());
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:100"));
    EXPECT_TRUE(inbox().isEmpty()) << "nothing was returned";
}

TEST_F(DeliveryTest, NoConnectionToTheInternetServerKeepsEveryMessageForTheNextCall)
{
    handOver(client, outgoing("A"));
    handOver(client, outgoing("B"));
    client.settings().setNumber(SettingId::asedtAccountSmtpPort, FreeLoopbackPort());

    runSession(client);

    EXPECT_TRUE(relayed().isEmpty());
    EXPECT_EQ(subjectsIn(client, MailFolder::MailsOut), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(server.logged(QStringLiteral("ERROR 9014: SMTP internet server connection error. 2 of 2 mail(s) kept "
                                             "for the next call.")))
        << dump();
    // One try: the second message is not sent into the same wall.
    EXPECT_EQ(server.logTexts.filter(QStringLiteral("SendMail - execute send mail")).size(), 1) << dump();

    setCallerAccounts(client.settings(), internet);
    runSession(client);
    EXPECT_EQ(relayed(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty());
}

TEST_F(DeliveryTest, AMessageOverTheServersSizeLimitIsRefusedBeforeItIsStoredAndComesBack)
{
    server.settings().setNumber(SettingId::asedtMaxMsgSize, 10);
    handOver(client, outgoing("Small"));
    QByteArray big = outgoing("Big");
    big.replace("Body of", QByteArray(20 * 1024, 'y').replace(QByteArray(80, 'y'), QByteArray(78, 'y') + "\r\n")
                               + "Body of");
    handOver(client, big);

    runSession(client);

    EXPECT_EQ(relayed(), QStringList{QStringLiteral("Small")}) << dump();
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty());
    EXPECT_TRUE(server.loggedPart(QStringLiteral("Mail pmail2.msg of ")) && server.loggedPart(QStringLiteral(
                    " bytes is over the limit of 10 kB: not stored.")))
        << dump();
    EXPECT_TRUE(client.received.contains(QStringLiteral("returned to its sender, refused for bob@example.net: 552 5.3.4 "
                                                        "Message too big: ")))
        << client.received.toStdString();
    EXPECT_TRUE(clientLogged(QStringLiteral("Mail pmail2.msg (\"Big\") returned by DB0SRV")));
    EXPECT_EQ(reportsWaiting().size(), 1);
}

// A long subject as mail programs fold it: the logs name it whole and decoded.
TEST_F(DeliveryTest, AFoldedEncodedSubjectIsNamedWholeInBothLogs)
{
    const QString subject = QStringLiteral("m3 Grüße aus Köln und mehr vom Rhein");
    handOver(client, outgoing("=?UTF-8?B?bTMgR3LDvMOfZSBhdXMgS8O2bG4=?=\r\n =?UTF-8?B?IHVuZCBtZWhyIHZvbSBSaGVpbg==?="));

    runSession(client);

    ASSERT_EQ(internet.smtp.received().size(), 1) << dump();
    EXPECT_EQ(ReadMessageHeaders(internet.smtp.received().first().message).subject, subject);
    const QString relayedLine = QStringLiteral("Mail pmail1.msg (\"%1\") relayed by DB0SRV.").arg(subject);
    EXPECT_EQ(client.logTexts.count(relayedLine), 1) << dump();
    const QString sentLine = QStringLiteral("SendMail - Mail \"%1\" to bob@example.net delivered to").arg(subject);
    EXPECT_TRUE(server.loggedPart(sentLine)) << dump();
}

// --- a cut link in the middle ---

TEST_F(DeliveryTest, ACutInTheMiddleOfTheRelayDeliversNothingTwice)
{
    for (const char *subject : {"A", "B", "C"})
        handOver(client, outgoing(subject));

    // The link breaks when the server has relayed the first message.
    ASSERT_TRUE(client.engine().call(kServerCall));
    ASSERT_TRUE(air.runUntil([&] { return server.loggedPart(QStringLiteral("SendMail - Mail \"A\" to bob@example.net "
                                                                           "delivered to")); },
                             kSessionMs))
        << dump();
    air.cutLink();
    ASSERT_TRUE(air.runUntil([&] { return quiet(); }, kSessionMs));

    runSession(client);
    runSession(client);
    EXPECT_EQ(relayed(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})) << dump();
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty());
}

TEST_F(DeliveryTest, ACutBetweenStoringAndConfirmingTheIncomingMailStoresNoneOfItTwice)
{
    for (int n = 1; n <= 2; ++n)
        internet.pop3.addMessage(InternetMailServers::kPop3User, incoming(n));
    // The client stores the package; its confirmation never reaches the server.
    bool cut = false;
    air.tamper = [&](TestStation &from, const QByteArray &data) {
        if (&from == &client && data.contains("cmd:mtcd"))
            cut = true;
        return cut ? QByteArray() : data;
    };
    ASSERT_TRUE(client.engine().call(kServerCall));
    ASSERT_TRUE(air.runUntil([&] { return cut; }, kSessionMs)) << dump();
    air.cutLink();
    air.tamper = nullptr;
    ASSERT_TRUE(air.runUntil([&] { return quiet(); }, kSessionMs));
    EXPECT_EQ(mailbox().size(), 2) << "nothing confirmed, nothing deleted";

    runSession(client);

    EXPECT_EQ(subjectsIn(client, MailFolder::MailsIn),
              (QStringList{QStringLiteral("Incoming 1"), QStringLiteral("Incoming 2")}))
        << dump();
    EXPECT_TRUE(client.logged(QStringLiteral("2 message(s) stored before, not stored again."))) << dump();
    EXPECT_TRUE(mailbox().isEmpty()) << "the second package was confirmed";
}
