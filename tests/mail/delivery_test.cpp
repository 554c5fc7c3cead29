#include "air_internet_fixture.h"

#include "checkpoint.h"
#include "delivery_ledger.h"
#include "local_mail_servers.h"
#include "message_headers.h"
#include "outgoing_ids.h"
#include "python_runner.h"
#include "relay_record.h"
#include "small_disk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <unistd.h>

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
    // The report comes to the sender in this call, after the relay.
    EXPECT_TRUE(reportsWaiting().isEmpty()) << "brought and confirmed";
    EXPECT_EQ(air.linesFrom(client, "cmd:").mid(2), (QList<QByteArray>{"cmd:mts", "cmd:mtr", "cmd:mtcd", "cmd:disc"}));

    // The next call relays nothing again.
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
    // The very file B is, for a client that keeps it (a second name of it).
    const QString b = client.path(QStringLiteral("pmail2.kept"));
    ASSERT_EQ(::link(QFile::encodeName(client.path(QStringLiteral("mailsout/pmail2.msg"))).constData(),
                     QFile::encodeName(b).constData()),
              0);

    // The link breaks after the relay's answer, before the client is heard
    // again: the server can't tell whether the client heard it.
    callBreakingAt([this](TestStation &from, const QByteArray &data) {
        return &from == &client && (data.startsWith("cmd:mtr") || data.startsWith("cmd:disc"));
    });
    if (HasFatalFailure())
        return;

    EXPECT_EQ(relayed(), (QStringList{QStringLiteral("A"), QStringLiteral("C")})) << dump();
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty());
    EXPECT_TRUE(client.received.contains(
        QStringLiteral("ERROR 9031: Unknown error code. Mail \"B\" to bob@example.net returned to its sender, refused "
                       "for bob@example.net: 500 Line too long")))
        << client.received.toStdString();
    EXPECT_TRUE(clientLogged(QStringLiteral("Mail pmail2.msg (\"B\") returned by DB0SRV, its report comes with the "
                                            "next mail: 500 Line too long")))
        << dump();

    // Sent again by a client that kept it (it never heard the outcome), it
    // is only told again: neither relayed nor reported twice.
    ASSERT_EQ(::link(QFile::encodeName(b).constData(),
                     QFile::encodeName(client.path(QStringLiteral("mailsout/pmail2.msg"))).constData()),
              0);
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
                                             "for the next call. The SMTP internet server answered 450 4.2.1 "
                                             "<later@example.net>: Mailbox temporarily unavailable")))
        << dump();
    EXPECT_TRUE(client.received.contains(
        QStringLiteral("ERROR 9031: Unknown error code. Mail \"B\" to later@example.net kept for the next call "
                       "(delivered to bob@example.net): 450 4.2.1 <later@example.net>: Mailbox temporarily unavailable")))
        << client.received.toStdString();

    liftDeferral();
    runSession(client);
    EXPECT_EQ(relayedTo(), (QStringList{QStringLiteral("A > bob@example.net"), QStringLiteral("B > bob@example.net"),
                                        QStringLiteral("B > later@example.net"), QStringLiteral("C > bob@example.net")}))
        << dump();
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty());
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:100"));
    EXPECT_TRUE(inbox().isEmpty()) << "nothing was returned";
}

namespace {

const QByteArray kAlice = "alice@example.net";
const QByteArray kErin = "erin@example.net";

// A refusal for now as a big mail service words it: longer than a station
// reads of one line.
const QByteArray kLongDeferReply =
    "450-4.2.1 <%s>: The user you are trying to contact is receiving mail at a rate that\r\n"
    "450-4.2.1 prevents additional messages from being delivered. Please resend your\r\n"
    "450-4.2.1 message at a later time. If the user is able to receive mail at that\r\n"
    "450 4.2.1 time, your message will be delivered. For more information, please visit the help pages.";
// The reply to erin as the logs give it: its lines one after another.
const QByteArray kLongDeferText = QByteArray(kLongDeferReply).replace("\r\n", " ").replace("%s", kErin);

class KeptForOneRecipientTest : public DeliveryTest
{
protected:
    SmtpSink::Options smtpOptions() const override
    {
        SmtpSink::Options smtp = DeliveryTest::smtpOptions();
        smtp.deferReply = kLongDeferReply;
        return smtp;
    }
};

} // namespace

// alice takes the message, erin's server answers 450 with a reply of many
// lines: each station logs the kept message once, named by the recipient it
// still waits for, with the reply whole, and the step's answer says what the
// server answered; the next call takes it to erin alone.
TEST_F(KeptForOneRecipientTest, EachStationLogsItOnceWithTheServersWholeReplyAndTheNextCallReachesOnlyErin)
{
    deferUntilLifted(kErin);
    handOverTo(client, outgoing("Minutes", kAlice + ", " + kErin), {kAlice, kErin});

    runSession(client);

    EXPECT_EQ(relayedTo(), QStringList{QStringLiteral("Minutes > alice@example.net")}) << dump();
    EXPECT_EQ(subjectsIn(client, MailFolder::MailsOut), QStringList{QStringLiteral("Minutes")});
    EXPECT_TRUE(server.files(QStringLiteral("mailcout")).isEmpty());
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:9014"));
    const QString reply = QString::fromLatin1(kLongDeferText);
    const QString kept = QStringLiteral("Mail \"Minutes\" to erin@example.net kept for the next call (delivered to "
                                        "alice@example.net): ")
                         + reply;
    const QString answered = QStringLiteral("1 of 1 mail(s) kept for the next call. The SMTP internet server answered ")
                             + reply;
    const QString fromServer = QStringLiteral("Answer from TOVmail server DB0SRV. ");
    EXPECT_EQ(server.logTexts.filter(QStringLiteral("ERROR ")),
              (QStringList{QStringLiteral("ERROR 9031: Unknown error code. ") + kept,
                           QStringLiteral("ERROR 9014: SMTP internet server connection error. ") + answered}))
        << dump();
    EXPECT_EQ(client.logTexts.filter(QStringLiteral("Minutes")),
              QStringList{QStringLiteral("ERROR 9031: Unknown error code. ") + fromServer + kept})
        << dump();
    EXPECT_TRUE(client.logged(QStringLiteral("ERROR 9014: SMTP internet server connection error. ") + fromServer + answered))
        << dump();

    liftDeferral();
    runSession(client);

    EXPECT_EQ(relayedTo(), (QStringList{QStringLiteral("Minutes > alice@example.net"),
                                        QStringLiteral("Minutes > erin@example.net")}))
        << dump();
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty());
    EXPECT_TRUE(inbox().isEmpty()) << "nothing was returned";
    EXPECT_TRUE(mailbox().isEmpty());
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:100"));
}

TEST_F(DeliveryTest, NoConnectionToTheInternetServerKeepsEveryMessageForTheNextCall)
{
    handOver(client, outgoing("A"));
    handOver(client, outgoing("B"));
    client.settings().setNumber(SettingId::asedtAccountSmtpPort, FreeLoopbackPort());

    runSession(client);

    EXPECT_TRUE(relayed().isEmpty());
    EXPECT_EQ(subjectsIn(client, MailFolder::MailsOut), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(server.loggedPart(QStringLiteral("ERROR 9014: SMTP internet server connection error. 2 of 2 mail(s) "
                                                 "kept for the next call. Could not connect to SMTP internet server... ")))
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
    EXPECT_EQ(subjectsOf(inbox()), QStringList{QString::fromLatin1(kReportSubject)}) << "in the same call";
    EXPECT_TRUE(reportsWaiting().isEmpty());
}

// --- addresses ---

// A message whose address no internet server could be sent (as an older
// station took it, or as its header names it) comes back with a report; the
// messages after it go out in the same session, a quoted local part that
// holds '>' goes out as it is, and the outbox empties.
TEST_F(DeliveryTest, AnOddAddressComesBackAndHoldsBackNoOtherMail)
{
    const QByteArray quoted = "\"a>b\"@internet.example";
    handOverTo(client, outgoing("Odd envelope", "undisclosed-recipients:;"), {"a<b@internet.example"});
    // The header's address has no domain; the envelope's is good. From a
    // station that leaves its Cc recipients out of the envelope, the header
    // counts too.
    handOverWithoutCcRecords(client, outgoing("Odd header", "bob"), {kRecipient});
    handOverTo(client, outgoing("Quoted", quoted), {quoted});
    handOver(client, outgoing("Good"));

    runSession(client);

    EXPECT_EQ(relayedTo(), (QStringList{QStringLiteral("Good > bob@example.net"),
                                        QStringLiteral("Odd header > bob@example.net"),
                                        QStringLiteral("Quoted > ") + QString::fromLatin1(quoted)}))
        << dump();
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty()) << "every message is settled";
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:100")) << dump();
    EXPECT_FALSE(server.loggedPart(QStringLiteral("ERROR 9014"))) << dump();
    EXPECT_TRUE(server.logged(QStringLiteral("ERROR 9031: Unknown error code. Mail \"Odd envelope\" to "
                                             "a<b@internet.example returned to its sender, refused for "
                                             "a<b@internet.example: 553 5.1.3 Bad recipient address syntax")))
        << dump();
    EXPECT_TRUE(server.logged(QStringLiteral("ERROR 9031: Unknown error code. Mail \"Odd header\" to bob, "
                                             "bob@example.net returned to its sender, refused for bob: 553 5.1.3 Bad "
                                             "recipient address syntax")))
        << dump();
    EXPECT_TRUE(clientLogged(QStringLiteral("Mail pmail1.msg (\"Odd envelope\") returned by DB0SRV"))) << dump();
    // Both reports reach the sender in the same call.
    const QList<QByteArray> messages = inbox();
    ASSERT_EQ(messages.size(), 2) << dump();
    for (const QByteArray &report : messages) {
        EXPECT_EQ(ReadMessageHeaders(report).subject, QString::fromLatin1(kReportSubject));
        EXPECT_TRUE(report.contains("Status: 5.1.3")) << report.toStdString();
    }
    EXPECT_TRUE(reportsWaiting().isEmpty());

    // The next call relays nothing twice and brings no report again.
    runSession(client);
    EXPECT_EQ(inbox().size(), 2) << dump();
    EXPECT_EQ(internet.smtp.received().size(), 3);
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty());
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
    callLosingTheConfirmation();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(mailbox().size(), 2) << "nothing confirmed, nothing deleted";

    runSession(client);

    EXPECT_EQ(subjectsIn(client, MailFolder::MailsIn),
              (QStringList{QStringLiteral("Incoming 1"), QStringLiteral("Incoming 2")}))
        << dump();
    EXPECT_TRUE(client.logged(QStringLiteral("2 message(s) stored before, not stored again."))) << dump();
    EXPECT_TRUE(mailbox().isEmpty()) << "the second package was confirmed";
}

// --- each message is one message ---

// A script hands in the same alert twice (no Message-ID, the same Date): the
// local SMTP server takes two messages, and two reach the internet.
TEST_F(DeliveryTest, OneMessageHandedInTwiceReachesTheInternetTwice)
{
    client.settings().setNumber(SettingId::asedtLocalSmtpPort, 0);
    client.settings().setNumber(SettingId::asedtLocalPop3Port, 0);
    LocalMailServers &servers = client.station->mailServers();
    servers.SetServerState(true);
    ASSERT_TRUE(servers.IsRunning());
    const QString script = QStringLiteral(R"(
import smtplib, sys
message = sys.stdin.buffer.read()
for _ in range(2):
    with smtplib.SMTP('127.0.0.1', %1, timeout=20) as smtp:
        smtp.sendmail('%2', ['%3'], message)
)")
                               .arg(servers.smtpPort())
                               .arg(QString::fromLatin1(InternetMailServers::kSmtpUser), QString::fromLatin1(kRecipient));
    QString error;
    ASSERT_TRUE(runPythonServing(script, outgoing("Alert"), &error)) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return subjectsIn(client, MailFolder::MailsOut).size() == 2; }, kSessionMs));

    runSession(client);

    EXPECT_EQ(relayedTo(), (QStringList{QStringLiteral("Alert > bob@example.net"), QStringLiteral("Alert > bob@example.net")}))
        << dump();
    const QList<SmtpSink::Received> received = internet.smtp.received();
    ASSERT_EQ(received.size(), 2);
    for (const SmtpSink::Received &r : received)
        EXPECT_TRUE(r.message.startsWith("Received: from ")) << r.message.toStdString();
    EXPECT_NE(received[0].message, received[1].message) << "each with the trace line of its own id";
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty());
    EXPECT_TRUE(clientLogged(QStringLiteral("Mail pmail1.msg (\"Alert\") relayed by DB0SRV.")));
    EXPECT_TRUE(clientLogged(QStringLiteral("Mail pmail2.msg (\"Alert\") relayed by DB0SRV.")));
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:100"));
    servers.SetServerState(false);
}

// A mail program hands in the Bcc copy of a message on its own: RCPT TO
// the blind recipient, the header addressed to another. The relay sends it
// to the blind recipient alone, and its header names him nowhere, the trace
// line included.
TEST_F(DeliveryTest, ABccCopyHandedInOnItsOwnNamesItsRecipientInNoHeader)
{
    client.settings().setNumber(SettingId::asedtLocalSmtpPort, 0);
    client.settings().setNumber(SettingId::asedtLocalPop3Port, 0);
    LocalMailServers &servers = client.station->mailServers();
    servers.SetServerState(true);
    ASSERT_TRUE(servers.IsRunning());
    const QByteArray toAlice = outgoing("Bcc copy", "Alice <alice@example.net>");
    const QString script = QStringLiteral(R"(
import smtplib, sys
with smtplib.SMTP('127.0.0.1', %1, timeout=20) as smtp:
    smtp.sendmail('%2', ['%3'], sys.stdin.buffer.read())
)")
                               .arg(servers.smtpPort())
                               .arg(QString::fromLatin1(InternetMailServers::kSmtpUser), QString::fromLatin1(kRecipient));
    QString error;
    ASSERT_TRUE(runPythonServing(script, toAlice, &error)) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return subjectsIn(client, MailFolder::MailsOut).size() == 1; }, kSessionMs));

    runSession(client);

    const QList<SmtpSink::Received> received = internet.smtp.received();
    ASSERT_EQ(received.size(), 1) << dump();
    EXPECT_EQ(received[0].recipients, QList<QByteArray>{kRecipient}) << "the other one had hers";
    const QByteArray &message = received[0].message;
    const QByteArray header = message.left(message.indexOf("\r\n\r\n") + 2);
    EXPECT_TRUE(header.startsWith("Received: from ")) << header.toStdString();
    EXPECT_FALSE(header.contains("bob")) << header.toStdString();
    EXPECT_TRUE(message.endsWith(toAlice)) << "the message as handed in after the trace line";
    servers.SetServerState(false);
}

// Two byte-equal messages in the mailbox are two messages at the client; the
// package that brought them, sent again after a cut, stores neither twice.
TEST_F(DeliveryTest, TwoEqualMessagesInTheMailboxAreTwoAtTheClientAndNeitherIsStoredTwice)
{
    for (int i = 0; i < 2; ++i)
        internet.pop3.addMessage(InternetMailServers::kPop3User, incoming(1));
    internet.pop3.addMessage(InternetMailServers::kPop3User, incoming(2));
    callLosingTheConfirmation();
    if (HasFatalFailure())
        return;
    const QStringList three{QStringLiteral("Incoming 1"), QStringLiteral("Incoming 1"), QStringLiteral("Incoming 2")};
    EXPECT_EQ(subjectsIn(client, MailFolder::MailsIn), three) << dump();
    EXPECT_EQ(mailbox(), three) << "nothing confirmed, nothing deleted";

    runSession(client);

    EXPECT_EQ(subjectsIn(client, MailFolder::MailsIn), three) << dump();
    EXPECT_TRUE(client.logged(QStringLiteral("3 message(s) stored before, not stored again."))) << dump();
    EXPECT_TRUE(mailbox().isEmpty()) << "the second package was confirmed";
}

// --- delivery reports ---

// A caller whose mail order only sends gets the report about its returned
// mail in the same call: after the relay it asks the server for it.
TEST_F(DeliveryTest, ACallerThatOnlySendsGetsTheReportAboutItsReturnedMailInTheSameCall)
{
    setMailOrder(client, moSmtpOnly);
    internet.pop3.addMessage(InternetMailServers::kPop3User, incoming(1));
    handOver(client, outgoing("A"));
    handOver(client, outgoing("B", kRefusedRecipient), kRefusedRecipient);

    runSession(client);

    EXPECT_EQ(relayed(), QStringList{QStringLiteral("A")}) << dump();
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty());
    EXPECT_EQ(air.linesFrom(client, "cmd:"),
              (QList<QByteArray>{"cmd:login", "cmd:mts", "cmd:mtr", "cmd:mtcd", "cmd:disc"}));
    const QList<QByteArray> messages = inbox();
    ASSERT_EQ(messages.size(), 1) << dump();
    EXPECT_EQ(ReadMessageHeaders(messages[0]).subject, QString::fromLatin1(kReportSubject));
    EXPECT_TRUE(messages[0].contains("Subject: B")) << messages[0].toStdString();
    EXPECT_TRUE(reportsWaiting().isEmpty()) << "confirmed, dropped";
    EXPECT_EQ(mailbox(), QStringList{QStringLiteral("Incoming 1")}) << "the mailbox is not this order's";
}

namespace {

const QByteArray kOddRecipient = "odd@example.net";
// A reply with a NUL, 8-bit bytes, a code whose enhanced status has another
// class, and more words than an outcome line can carry.
const QByteArray kOddReply = QByteArray("550 4.4.4 <odd@example.net>: no route \0 to host \xE4\xF6\xFC, and a tail of words "
                                        "that goes on past the end of a line of the radio protocol",
                                        130);
const QByteArray kOddReplyText = "550 4.4.4 <odd@example.net>: no route \\x00 to host \\xE4\\xF6\\xFC, and a tail of words "
                                 "that goes on past the end of a line of the radio protocol";

// A refusal of many lines, as large providers give it.
const QByteArray kManyLinesRecipient = "lines@example.net";
const QByteArray kManyLinesReply = "550-5.1.1 <lines@example.net>: the account you tried to reach does not exist.\r\n"
                                   "550-5.1.1 Please try double-checking the recipient's address\r\n"
                                   "550 5.1.1 for typos or unnecessary spaces.";
const QByteArray kManyLinesText = "550-5.1.1 <lines@example.net>: the account you tried to reach does not exist. "
                                  "550-5.1.1 Please try double-checking the recipient's address "
                                  "550 5.1.1 for typos or unnecessary spaces.";

class OddReplyTest : public DeliveryTest
{
protected:
    SmtpSink::Options smtpOptions() const override
    {
        SmtpSink::Options smtp = DeliveryTest::smtpOptions();
        smtp.refusalReplies = {{kOddRecipient, kOddReply}, {kManyLinesRecipient, kManyLinesReply}};
        return smtp;
    }

    // What a mail program reads in a report about returned mail.
    static QJsonObject readReport(const QByteArray &report)
    {
        QString error;
        const std::optional<QByteArray> parsed = runPython(QStringLiteral(R"(
import email, json, sys
from email import policy
message = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.compat32)
parts = message.get_payload()
status = parts[1].get_payload()
print(json.dumps({
    'type': message.get_content_type(),
    'defects': [str(d) for part in message.walk() for d in part.defects],
    'parts': [p.get_content_type() for p in parts],
    'encodings': [p.get('Content-Transfer-Encoding', '') for p in parts],
    'action': status[1]['Action'], 'status': status[1]['Status'],
    'diagnostic': status[1]['Diagnostic-Code'],
    'text': parts[0].get_payload(decode=True).decode('utf-8'),
}))
)"),
                                                           report, &error);
        EXPECT_TRUE(parsed) << error.toStdString();
        return QJsonDocument::fromJson(parsed.value_or(QByteArray())).object();
    }
};

} // namespace

TEST_F(OddReplyTest, AReplyWithANulAndEightBitBytesGoesWholeIntoTheReportTheLogAndTheMonitor)
{
    ASSERT_EQ(kOddReply.size(), 130);
    ASSERT_TRUE(kOddReply.contains('\0'));
    handOver(client, outgoing("Odd", kOddRecipient), kOddRecipient);

    runSession(client);

    EXPECT_TRUE(relayed().isEmpty());
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty());
    EXPECT_TRUE(clientLogged(QStringLiteral("Mail pmail1.msg (\"Odd\") returned by DB0SRV, its report comes with the next "
                                            "mail: ")
                             + QString::fromLatin1(kOddReplyText)))
        << dump();
    EXPECT_TRUE(client.received.contains(QStringLiteral("refused for odd@example.net: ") + QString::fromLatin1(kOddReplyText)))
        << client.received.toStdString();
    const QList<QByteArray> messages = inbox();
    ASSERT_EQ(messages.size(), 1) << dump();
    const QByteArray &report = messages[0];
    EXPECT_TRUE(std::all_of(report.begin(), report.end(), [](char c) { return c != '\0' && (c & 0x80) == 0; }))
        << "US-ASCII throughout";

    const QJsonObject read = readReport(report);
    EXPECT_EQ(read["type"].toString(), QStringLiteral("multipart/report"));
    EXPECT_TRUE(read["defects"].toArray().isEmpty()) << QJsonDocument(read).toJson().toStdString();
    EXPECT_EQ(read["parts"].toArray().toVariantList(),
              (QVariantList{QStringLiteral("text/plain"), QStringLiteral("message/delivery-status"),
                            QStringLiteral("text/rfc822-headers")}));
    EXPECT_EQ(read["action"].toString(), QStringLiteral("failed"));
    EXPECT_EQ(read["status"].toString(), QStringLiteral("5.4.4")) << "the class of the reply";
    EXPECT_EQ(read["diagnostic"].toString().simplified(), QStringLiteral("smtp; ") + QString::fromLatin1(kOddReplyText));
    EXPECT_TRUE(read["text"].toString().contains(QString::fromLatin1(kOddReplyText)))
        << QJsonDocument(read).toJson().toStdString();
}

// A refusal of many lines reaches the report, both logs and the client's
// monitor whole, its lines one after another.
TEST_F(OddReplyTest, ARefusalOfManyLinesGoesWholeIntoTheReportTheLogsAndTheMonitor)
{
    handOver(client, outgoing("Lines", kManyLinesRecipient), kManyLinesRecipient);

    runSession(client);

    EXPECT_TRUE(relayed().isEmpty());
    const QString text = QString::fromLatin1(kManyLinesText);
    EXPECT_TRUE(clientLogged(QStringLiteral("Mail pmail1.msg (\"Lines\") returned by DB0SRV, its report comes with "
                                            "the next mail: ")
                             + text))
        << dump();
    EXPECT_TRUE(server.loggedPart(QStringLiteral("refused for lines@example.net: ") + text)) << dump();
    EXPECT_TRUE(client.received.contains(QStringLiteral("refused for lines@example.net: ") + text))
        << client.received.toStdString();
    const QList<QByteArray> messages = inbox();
    ASSERT_EQ(messages.size(), 1) << dump();
    const QJsonObject read = readReport(messages[0]);
    EXPECT_EQ(read["diagnostic"].toString().simplified(), QStringLiteral("smtp; ") + text);
    EXPECT_TRUE(read["text"].toString().simplified().contains(text)) << QJsonDocument(read).toJson().toStdString();
}

// --- the record of relayed mail can't be written ---

namespace {

// Fills a folder's file system to its last byte; the filler's path.
QString fillToLastByte(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("filler"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return {};
    const QByteArray block(4096, 'f');
    while (file.write(block) == block.size()) {
    }
    while (file.write("f", 1) == 1) {
    }
    return path;
}

// What a checkpoint handler does, on the sender's thread, the first time the
// server is about to hand a message to the internet.
std::function<void()> g_whenSending;
std::atomic<bool> g_sendingPassed{false};

void onCheckpoint(const char *name)
{
    if (std::strcmp(name, "relay.sending") == 0 && !g_sendingPassed.exchange(true) && g_whenSending)
        g_whenSending();
}

class RecordFailsTest : public DeliveryTest
{
protected:
    void TearDown() override
    {
        Checkpoint::setHandler(nullptr);
        g_whenSending = nullptr;
        DeliveryTest::TearDown();
    }

    void whenFirstSending(std::function<void()> action)
    {
        g_whenSending = std::move(action);
        g_sendingPassed = false;
        Checkpoint::setHandler(&onCheckpoint);
    }

    QString callerFolder() const { return DeliveryFiles::callerFolder(server.folder.path(), kClientCall); }
    QString relayRecord() const { return callerFolder() + QLatin1String(RelayRecord::kFileName); }
};

// Sending alone, without dovecot: the full disk runs where dovecot can't (a
// user namespace).
class FullDeliveryTest : public RecordFailsTest
{
protected:
    bool withMailbox() const override { return false; }
    void SetUp() override
    {
        RecordFailsTest::SetUp();
        setMailOrder(client, moSmtpOnly);
    }

    // A small disk on the server's delivery folder; the caller hands over A and B.
    void mountAndHandOver()
    {
        ASSERT_TRUE(QDir().mkpath(delivery()));
        m_disk = std::make_unique<SmallDisk::Mount>(delivery(), 64);
        ASSERT_TRUE(m_disk->mounted()) << m_disk->error().toStdString();
        handOver(client, outgoing("A"));
        handOver(client, outgoing("B"));
    }

    // With room again, the next call relays what is left: each message went out once.
    void freeAndCallAgain(const QString &filler)
    {
        ASSERT_TRUE(QFile::remove(filler));
        runSession(client);
        EXPECT_EQ(relayed(), (QStringList{QStringLiteral("A"), QStringLiteral("B")})) << dump();
        EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty());
    }

    QString delivery() const { return server.path(QStringLiteral("delivery")); }

    std::unique_ptr<SmallDisk::Mount> m_disk;
};

} // namespace

TEST_F(FullDeliveryTest, AFullDeliveryFolderStartsNoRelayAndTheCallerKeepsItsMailForTheNextCall)
{
    if (!SmallDisk::inside()) {
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    mountAndHandOver();
    if (HasFatalFailure())
        return;
    const QString filler = fillToLastByte(delivery());
    ASSERT_FALSE(filler.isEmpty());

    runSession(client);

    EXPECT_TRUE(relayed().isEmpty()) << "nothing goes out that could not be remembered\n" << dump();
    EXPECT_EQ(subjectsIn(client, MailFolder::MailsOut), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:9014"));
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    EXPECT_TRUE(server.loggedPart(QStringLiteral("451 4.3.0 The record of relayed mail can't be written: ")) &&
                server.loggedPart(noSpace))
        << dump();
    EXPECT_TRUE(clientLogged(QStringLiteral("Mail \"A\" to bob@example.net kept for the next call: 451 4.3.0"))) << dump();

    freeAndCallAgain(filler);
}

// The disk fills while the internet server takes the first message: its
// record still goes in (its room was taken before), the caller hears it was
// sent, and no later call sends it again.
TEST_F(FullDeliveryTest, WhatTheInternetTookWhileTheDiskFilledIsRecordedAndNeverSentAgain)
{
    if (!SmallDisk::inside()) {
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    mountAndHandOver();
    if (HasFatalFailure())
        return;
    QString filler;
    whenFirstSending([&] { filler = fillToLastByte(delivery()); });

    runSession(client);

    ASSERT_FALSE(filler.isEmpty());
    EXPECT_TRUE(relayed().contains(QStringLiteral("A"))) << dump();
    EXPECT_TRUE(clientLogged(QStringLiteral("Mail pmail1.msg (\"A\") relayed by DB0SRV."))) << dump();
    const QByteArray record = server.read(QStringLiteral("delivery/DL1CLI/") + QLatin1String(RelayRecord::kFileName));
    EXPECT_TRUE(record.contains(" D bob@example.net\n")) << record.toStdString();
    // B went into the room left, or was kept for the next call: either way once.
    freeAndCallAgain(filler);
}

// The record can't be written after the internet server took the message
// (here: a folder stands where the file was): the caller still hears it was
// sent and never sends it again; nothing more goes out in that call.
TEST_F(RecordFailsTest, AMessageTheInternetTookIsToldSentEvenWhenItsRecordCantBeWritten)
{
    handOver(client, outgoing("A"));
    handOver(client, outgoing("B"));
    const QString record = relayRecord();
    whenFirstSending([record] {
        QFile::rename(record, record + QStringLiteral(".kept"));
        QDir().mkdir(record);
    });

    runSession(client);

    EXPECT_EQ(relayed(), QStringList{QStringLiteral("A")}) << dump();
    EXPECT_TRUE(clientLogged(QStringLiteral("Mail pmail1.msg (\"A\") relayed by DB0SRV."))) << dump();
    EXPECT_EQ(subjectsIn(client, MailFolder::MailsOut), QStringList{QStringLiteral("B")});
    EXPECT_TRUE(server.loggedPart(QStringLiteral("451 4.3.0 The record of relayed mail can't be written: "))) << dump();
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:9014"));

    ASSERT_TRUE(QDir(record).removeRecursively());
    ASSERT_TRUE(QFile::rename(record + QStringLiteral(".kept"), record));
    runSession(client);
    EXPECT_EQ(relayed(), (QStringList{QStringLiteral("A"), QStringLiteral("B")})) << dump();
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty());
}

// The internet took a message for one recipient and refused it for good for
// another, and then neither the record nor the report can be written (here:
// a file stands where the caller's folder was): the caller hears the message
// settled, as it must not send it again, and the report, kept meanwhile,
// reaches it with its next call.
TEST_F(RecordFailsTest, AReportThatCantBeWrittenWhenTheInternetTookTheMessageComesWithTheNextCall)
{
    handOverTo(client, outgoing("A"), {kRecipient, kRefusedRecipient});
    const QString folder = QDir::cleanPath(callerFolder());
    const QString moved = folder + QStringLiteral(".kept");
    whenFirstSending([&] {
        QDir().rename(folder, moved);
        QFile blocker(folder);
        blocker.open(QIODevice::WriteOnly);
    });

    runSession(client);

    EXPECT_EQ(relayedTo(), QStringList{QStringLiteral("A > bob@example.net")}) << dump();
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty()) << "told settled";
    EXPECT_TRUE(server.loggedPart(QStringLiteral("451 4.3.0 The report can't be stored: "))) << dump();
    EXPECT_TRUE(inbox().isEmpty());

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(moved, folder));
    runSession(client);

    EXPECT_EQ(relayedTo(), QStringList{QStringLiteral("A > bob@example.net")}) << "never sent again";
    const QList<QByteArray> messages = inbox();
    ASSERT_EQ(messages.size(), 1) << dump();
    EXPECT_EQ(ReadMessageHeaders(messages[0]).subject, QString::fromLatin1(kReportSubject));
    EXPECT_TRUE(messages[0].contains("Subject: A")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("refused@example.net")) << messages[0].toStdString();
    EXPECT_TRUE(reportsWaiting().isEmpty()) << "confirmed, dropped";
}

// --- the client's record of the ids it gives ---

namespace {

// The record of the ids the client gives its outgoing messages
// (delivery/outgoing.ids): put back from an earlier copy (a backup restored,
// or a second PC with the same call) its counter goes back, and it may be
// there and yet unreadable or on a full disk.
class ClientIdsTest : public DeliveryTest
{
protected:
    void SetUp() override
    {
        DeliveryTest::SetUp();
        setMailOrder(client, moSmtpOnly);
    }

    static QString idRecord() { return QStringLiteral("delivery/") + QLatin1String(OutgoingIds::kFileName); }
    QStringList outbox() { return subjectsIn(client, MailFolder::MailsOut); }

    // The link breaks after the server's answers to the client's package,
    // before the client speaks again: the server still holds the ids.
    void callLosingTheEnd()
    {
        callBreakingAt([this](TestStation &from, const QByteArray &data) {
            return &from == &client && (data.startsWith("cmd:mtr") || data.startsWith("cmd:disc"));
        });
    }
    void callLosingTheAnswers()
    {
        callBreakingAt([this](TestStation &from, const QByteArray &data) {
            return &from == &server && data.startsWith("mts:");
        });
    }

    // "Earlier" goes first, so the client has a counter; a copy of its
    // record is kept. "First" to recipient goes out on a call whose end is
    // lost; the copy is put back and "Second" to recipient goes out: under
    // the id "First" had.
    void giveAnIdTwice(const QByteArray &recipient)
    {
        handOver(client, outgoing("Earlier"));
        runSession(client);
        ASSERT_EQ(relayed(), QStringList{QStringLiteral("Earlier")}) << dump();
        const QByteArray copy = client.read(idRecord());
        ASSERT_FALSE(copy.isEmpty());

        handOverTo(client, outgoing("First"), {recipient});
        callLosingTheEnd();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(outbox().isEmpty()) << "it heard the outcome\n" << dump();

        client.write(idRecord(), copy);
        handOverTo(client, outgoing("Second"), {recipient});
        runSession(client);
    }

    // The id of each of the server's outcome lines that begin so, in order.
    QList<QByteArray> idsTold(const QByteArray &start) const
    {
        QList<QByteArray> ids;
        for (const QByteArray &line : air.linesFrom(server, start))
            ids << line.split(' ').value(1);
        return ids;
    }
};

} // namespace

TEST_F(ClientIdsTest, AMessageUnderAnIdTheServerHoldsForAnotherReachesTheInternet)
{
    giveAnIdTwice(kRecipient);
    if (HasFatalFailure())
        return;

    const QList<QByteArray> sent = idsTold("mts:sent ");
    ASSERT_EQ(sent.size(), 3) << dump();
    ASSERT_EQ(sent[1], sent[2]) << "one id for two messages";
    EXPECT_EQ(relayed(), (QStringList{QStringLiteral("Earlier"), QStringLiteral("First"), QStringLiteral("Second")}))
        << dump();
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_TRUE(inbox().isEmpty());
    EXPECT_TRUE(mailbox().isEmpty());
    EXPECT_FALSE(server.loggedPart(QStringLiteral("settled before"))) << dump();
    EXPECT_TRUE(server.loggedPart(QStringLiteral("SendMail - Mail \"Second\" to bob@example.net comes under the id ")
                                  + QString::fromLatin1(sent[2]) + QStringLiteral(" of another message")))
        << dump();
}

// Each of two messages refused for good under one id comes back to its
// sender with a report of its own.
TEST_F(ClientIdsTest, TheReportAboutAMessageUnderAnIdTheServerHoldsForAnotherReachesItsSender)
{
    giveAnIdTwice(kRefusedRecipient);
    if (HasFatalFailure())
        return;

    const QList<QByteArray> returned = idsTold("mts:ret ");
    ASSERT_EQ(returned.size(), 2) << dump();
    ASSERT_EQ(returned[0], returned[1]) << "one id for two messages";
    EXPECT_EQ(relayed(), QStringList{QStringLiteral("Earlier")}) << dump();
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_TRUE(mailbox().isEmpty());
    const QList<QByteArray> messages = inbox();
    ASSERT_EQ(messages.size(), 2) << dump();
    QStringList about;
    QSet<QByteArray> messageIds;
    for (const QByteArray &message : messages) {
        const MessageHeaders header = ReadMessageHeaders(message);
        EXPECT_EQ(header.subject, QString::fromLatin1(kReportSubject));
        messageIds << header.messageId;
        about << (message.contains("Subject: First\r\n")    ? QStringLiteral("First")
                  : message.contains("Subject: Second\r\n") ? QStringLiteral("Second")
                                                            : QStringLiteral("?"));
    }
    about.sort();
    EXPECT_EQ(about, (QStringList{QStringLiteral("First"), QStringLiteral("Second")})) << dump();
    EXPECT_EQ(messageIds.size(), 2) << "two reports, two Message-IDs";
    EXPECT_TRUE(reportsWaiting().isEmpty()) << "confirmed, dropped";
}

namespace {

// Sending alone, without dovecot: what runs in a user namespace of its own
// (a small disk; file modes that count for root too) runs where dovecot
// can't.
class ClientIdsAloneTest : public ClientIdsTest
{
protected:
    bool withMailbox() const override { return false; }
};

} // namespace

// The record is there but can't be read (here: no right to read it, while
// it could be replaced): no package is made, the log says why, and the
// message whose answer was lost keeps its id rather than go out again under
// a new one. Read again, the record names it as before, and the server only
// tells it again.
TEST_F(ClientIdsAloneTest, ARecordThatCantBeReadSendsNothingAndTheMessagesKeepTheirIds)
{
    // Root reads any file; in a user namespace of its own it gives that up.
    SMALL_DISK_RUN_INSIDE_WITHOUT_FILE_PRIVILEGES();
    handOver(client, outgoing("A"));
    callLosingTheAnswers();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(relayed(), QStringList{QStringLiteral("A")}) << dump();
    ASSERT_EQ(outbox(), QStringList{QStringLiteral("A")}) << "it never heard the outcome";

    const QString record = client.path(idRecord());
    ASSERT_TRUE(QFile::setPermissions(record, {}));
    const qsizetype packages = air.linesFrom(client, "cmd:mts").size();
    runSession(client);

    EXPECT_EQ(relayed(), QStringList{QStringLiteral("A")}) << "not sent again\n" << dump();
    EXPECT_EQ(outbox(), QStringList{QStringLiteral("A")});
    EXPECT_EQ(air.linesFrom(client, "cmd:mts").size(), packages) << "no package in this call\n" << dump();
    EXPECT_TRUE(clientLogged(QStringLiteral("Packadge compiled error: Can't read ")) &&
                clientLogged(QLatin1String(OutgoingIds::kFileName) + QStringLiteral(": ")
                             + QString::fromLocal8Bit(std::strerror(EACCES))))
        << dump();

    ASSERT_TRUE(QFile::setPermissions(record, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    runSession(client);
    EXPECT_EQ(relayed(), QStringList{QStringLiteral("A")}) << dump();
    EXPECT_TRUE(outbox().isEmpty()) << dump();
    EXPECT_TRUE(server.loggedPart(QStringLiteral("Mail \"A\" to bob@example.net was settled before: not sent again")))
        << dump();
    EXPECT_TRUE(inbox().isEmpty());
}

// The client's delivery folder is full: a new message, whose id can't be
// recorded, waits; one that has its id goes (sending is what frees the
// disk), and with room again the new one goes too.
TEST_F(ClientIdsAloneTest, MessagesWithTheirIdsGoWhileNewOnesCantBeRecorded)
{
    if (!SmallDisk::inside()) {
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    const QString delivery = client.path(QStringLiteral("delivery"));
    ASSERT_TRUE(QDir().mkpath(delivery));
    SmallDisk::Mount disk(delivery, 64);
    ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
    deferUntilLifted(kDeferredRecipient);
    handOverTo(client, outgoing("A"), {kDeferredRecipient});
    runSession(client);
    ASSERT_EQ(outbox(), QStringList{QStringLiteral("A")}) << "kept for the next call, with its id\n" << dump();

    const QString filler = fillToLastByte(delivery);
    ASSERT_FALSE(filler.isEmpty());
    liftDeferral();
    handOver(client, outgoing("B"));
    runSession(client);

    EXPECT_EQ(relayed(), QStringList{QStringLiteral("A")}) << dump();
    EXPECT_EQ(outbox(), QStringList{QStringLiteral("B")});
    EXPECT_TRUE(clientLogged(QStringLiteral("1 message(s) wait for a later package: ")) &&
                clientLogged(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << dump();

    ASSERT_TRUE(QFile::remove(filler));
    runSession(client);
    EXPECT_EQ(relayed(), (QStringList{QStringLiteral("A"), QStringLiteral("B")})) << dump();
    EXPECT_TRUE(outbox().isEmpty()) << dump();
    EXPECT_TRUE(inbox().isEmpty());
}
