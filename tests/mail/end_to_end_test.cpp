#include "ether.h"
#include "internet_mail_fixture.h"
#include "log_recorder.h"
#include "message_store.h"
#include "modem_link_probe.h"
#include "modem_session.h"
#include "modem_simulator.h"
#include "poll_machine.h"
#include "run_station.h"
#include "settings_snapshot.h"
#include "temp_program_folder.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>

// TOVmail as its users run it: two whole stations, each on its own simulated
// modem, the modems on one ether. The user's e-mail program hands a message
// to the client station's local SMTP server; RUN on both; the client calls
// the server, which relays the message to the caller's internet SMTP server
// and brings the caller's waiting internet mail back, which the user's
// e-mail program then fetches from the client's local POP3 server.

namespace {

constexpr const char *kClientCall = "DL1ABC";
constexpr const char *kServerCall = "DL2XYZ";
constexpr const char *kRecipient = "bob@example.net";
constexpr int kSettleMs = 40000;
constexpr int kSessionMs = 60000;
constexpr int kScriptMs = 20000;

// The user's e-mail program: hands one message to an SMTP server with login.
const char *const kSendScript = R"(
import smtplib, sys
port, user, password, sender, recipient, message = sys.argv[1:7]
with smtplib.SMTP('127.0.0.1', int(port), timeout=10) as smtp:
    smtp.login(user, password)
    smtp.sendmail(sender, [recipient], message.encode('latin-1'))
)";

// ...and fetches every message of a POP3 mailbox, each ended by a line ".".
const char *const kFetchScript = R"(
import poplib, sys
port, user, password = sys.argv[1:4]
pop = poplib.POP3('127.0.0.1', int(port), timeout=10)
pop.user(user)
pop.pass_(password)
count, _ = pop.stat()
for number in range(1, count + 1):
    _, lines, _ = pop.retr(number)
    sys.stdout.write('\n'.join(line.decode('latin-1') for line in lines) + '\n.\n')
pop.quit()
)";

// Runs a Python script; its output, or nothing with the failure reported.
std::optional<QByteArray> runPython(const char *script, const QStringList &arguments)
{
    QProcess python;
    python.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + arguments);
    const bool ended = QTest::qWaitFor([&] { return python.state() == QProcess::NotRunning; }, kScriptMs);
    if (!ended) {
        python.kill();
        python.waitForFinished(2000);
    }
    const QByteArray errors = python.readAllStandardError();
    if (!ended || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        ADD_FAILURE() << "python failed: " << errors.toStdString();
        return std::nullopt;
    }
    return python.readAllStandardOutput();
}

// A whole station, set up as RUN expects it.
struct EndToEndStation : SimulatedStation
{
    EndToEndStation(Ether &ether, const QByteArray &call, bool server, TComLan comLan)
        : SimulatedStation(ether)
    {
        prepareForRun(call, server, comLan);
    }

    // RUN or STOP: the button.
    void press() { station.runControl().mbtnConKdxClick(); }
};

QByteArray outgoingMessage()
{
    return messageFromCaller(kRecipient, "Over the air", "Hello from the boat.");
}

QByteArray incomingMessage()
{
    return messageToCaller(kRecipient, "Back home", "Hello from the shore.");
}

// The caller's internet servers and two running stations on one ether: the
// user's e-mail program at the client, the caller's accounts in its settings.
class EndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(internet.start(&error)) << error.toStdString();
        // The caller's internet accounts, in the client station's settings; the
        // same POP3 account lets the user's e-mail program at the local servers.
        setCallerAccounts(client.station.settings(), internet);
        client.link.applyLinkSettings(*client.station.settings().snapshot());
        // The server checks the caller's servers against the test CA.
        server.station.mailClient().setTransferOptions(testTransferOptions(internet.certificates.caFile));

        // RUN on both at once.
        server.press();
        client.press();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server.runState() != RunState::Starting && client.runState() != RunState::Starting; },
            kSettleMs));
        ASSERT_EQ(server.runState(), RunState::Running) << server.log();
        ASSERT_EQ(client.runState(), RunState::Running) << client.log();
        smtpPort = client.station.mailServers().smtpPort();
        pop3Port = client.station.mailServers().pop3Port();
        ASSERT_NE(smtpPort, 0);
        ASSERT_NE(pop3Port, 0);
    }

    // The user's e-mail program hands a message to the client station.
    bool handOver(const QByteArray &message)
    {
        return runPython(kSendScript, {QString::number(smtpPort), QString::fromLatin1(InternetMailServers::kPop3User),
                                       QString::fromLatin1(InternetMailServers::kPop3Password),
                                       QString::fromLatin1(InternetMailServers::kSmtpUser),
                                       QString::fromLatin1(kRecipient), QString::fromLatin1(message)})
            .has_value();
    }

    // The call: key, login (no access list: every caller is let in), the
    // caller's internet mail fetched, the outgoing mail relayed, the end.
    void callAndWaitForTheEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return inside(client.link).queues().commandCount() == 0; }, kSettleMs));
        ASSERT_TRUE(client.station.engine().call(kServerCall));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !client.idle(); }, kSessionMs)) << client.log();
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.idle() && server.idle(); }, kSessionMs))
            << "client:\n" << client.log() << "\nserver:\n" << server.log();
    }

    // What the user's e-mail program fetches from the client's local POP3 server.
    QByteArray fetch()
    {
        return runPython(kFetchScript, {QString::number(pop3Port), QString::fromLatin1(InternetMailServers::kPop3User),
                                        QString::fromLatin1(InternetMailServers::kPop3Password)})
            .value_or("<fetch failed>");
    }

    // STOP on both: each ends stopped, its modem back in terminal mode, the port closed.
    void stopBoth()
    {
        client.press();
        server.press();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return client.runState() == RunState::Stopped && server.runState() == RunState::Stopped; },
            kSettleMs))
            << "client:\n" << client.log() << "\nserver:\n" << server.log();
        for (EndToEndStation *station : {&client, &server}) {
            EXPECT_FALSE(inside(station->link).session().ComLanOpen());
            EXPECT_FALSE(inside(station->link).comKdx().PortOpen());
            EXPECT_EQ(station->sim.mode(), SimMode::Terminal);
            EXPECT_FALSE(station->station.mailServers().IsRunning());
        }
    }

    std::string logs() const { return "client:\n" + client.log() + "\nserver:\n" + server.log(); }

    InternetMailServers internet;
    Ether ether;
    EndToEndStation server{ether, kServerCall, true, clLan};
    EndToEndStation client{ether, kClientCall, false, clCom};
    quint16 smtpPort = 0;
    quint16 pop3Port = 0;
};

} // namespace

TEST_F(EndToEndTest, UsersMailCrossesTheAirBothWaysBetweenTwoRunningStations)
{
    internet.pop3.addMessage(InternetMailServers::kPop3User, incomingMessage());

    ASSERT_TRUE(handOver(outgoingMessage()));
    ASSERT_EQ(client.files(MailFolder::MailsOut).size(), 1) << client.log();
    callAndWaitForTheEnd();
    if (HasFatalFailure())
        return;

    // The sink got the message as the user sent it; the outbox is empty.
    const QList<SmtpSink::Received> relayed = internet.smtp.received();
    ASSERT_EQ(relayed.size(), 1) << "client:\n" << client.log() << "\nserver:\n" << server.log();
    EXPECT_EQ(relayed[0].from, InternetMailServers::kSmtpUser);
    EXPECT_EQ(relayed[0].recipients, QList<QByteArray>{kRecipient});
    EXPECT_EQ(relayed[0].authUser, InternetMailServers::kSmtpUser);
    EXPECT_TRUE(relayed[0].tls);
    EXPECT_TRUE(relayed[0].message.contains("Subject: Over the air")) << relayed[0].message.toStdString();
    EXPECT_TRUE(relayed[0].message.contains("Hello from the boat.")) << relayed[0].message.toStdString();
    EXPECT_TRUE(client.files(MailFolder::MailsOut).isEmpty());
    EXPECT_EQ(client.runState(), RunState::Running);
    EXPECT_EQ(server.runState(), RunState::Running);
    // Nothing of the caller's stays on the server, no login (passwords in
    // clear) or package in either work folder.
    EXPECT_TRUE(server.files(MailFolder::MailcIn).isEmpty());
    EXPECT_TRUE(server.files(MailFolder::MailcOut).isEmpty());
    for (EndToEndStation *station : {&client, &server})
        EXPECT_EQ(QDir(station->folder.filePath(QStringLiteral("work"))).entryList(QDir::Files), QStringList());
    EXPECT_EQ(client.records.errors(), QStringList()) << client.log();
    EXPECT_EQ(server.records.errors(), QStringList()) << server.log();

    // The caller's internet mail moved to the client's inbox, and the user's
    // e-mail program fetches it from the local POP3 server.
    EXPECT_EQ(client.files(MailFolder::MailsIn).size(), 1) << client.log();
    EXPECT_TRUE(internet.pop3.messages(InternetMailServers::kPop3User).isEmpty());
    const QByteArray fetched = fetch();
    EXPECT_TRUE(fetched.contains("Subject: Back home")) << fetched.toStdString();
    EXPECT_TRUE(fetched.contains("Hello from the shore.")) << fetched.toStdString();

    // A second session on the same running stations starts afresh.
    ASSERT_TRUE(handOver(outgoingMessage().replace("Over the air", "Second leg")));
    internet.pop3.addMessage(InternetMailServers::kPop3User, incomingMessage().replace("Back home", "Next tide"));
    callAndWaitForTheEnd();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(internet.smtp.received().size(), 2) << "client:\n" << client.log() << "\nserver:\n" << server.log();
    EXPECT_TRUE(internet.smtp.received()[1].message.contains("Subject: Second leg"));
    EXPECT_TRUE(client.files(MailFolder::MailsOut).isEmpty());
    EXPECT_TRUE(internet.pop3.messages(InternetMailServers::kPop3User).isEmpty());
    EXPECT_TRUE(fetch().contains("Subject: Next tide"));

    stopBoth();
    for (EndToEndStation *station : {&client, &server})
        EXPECT_EQ(station->records.errors(), QStringList()) << station->log();
}

TEST_F(EndToEndTest, AServerThatCantStoreTheCallersMailRelaysNoneAndTheCallerKeepsIt)
{
    internet.pop3.addMessage(InternetMailServers::kPop3User, incomingMessage());
    ASSERT_TRUE(handOver(outgoingMessage()));
    ASSERT_TRUE(handOver(outgoingMessage().replace("Over the air", "Second leg")));
    // A file stands where the server's mailcout should be.
    const QString mailcout = server.folder.filePath(QStringLiteral("mailcout"));
    ASSERT_TRUE(QDir(mailcout).removeRecursively());
    {
        QFile file(mailcout);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    callAndWaitForTheEnd();
    if (HasFatalFailure())
        return;

    // The fetch went through; nothing was relayed and the client keeps both.
    EXPECT_TRUE(internet.smtp.received().isEmpty()) << logs();
    EXPECT_EQ(client.files(MailFolder::MailsOut).size(), 2) << logs();
    EXPECT_EQ(client.files(MailFolder::MailsIn).size(), 1) << logs();
    EXPECT_TRUE(internet.pop3.messages(InternetMailServers::kPop3User).isEmpty());
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    EXPECT_TRUE(server.records.contains(QStringLiteral("Packadge decompiled error: Can't store pmail1.msg in mailcout: ")
                                        + reason))
        << logs();
    // The caller's log gives the server's reason with its answer.
    EXPECT_TRUE(client.records.contains(QStringLiteral("ERROR 9030: MTS mail package not found. Answer from TOVmail "
                                                       "server DL2XYZ. Can't store pmail1.msg in mailcout: ")
                                        + reason))
        << logs();

    // Repaired, the next call relays both and empties the outbox.
    ASSERT_TRUE(QFile::remove(mailcout));
    ASSERT_TRUE(QDir().mkdir(mailcout));
    callAndWaitForTheEnd();
    if (HasFatalFailure())
        return;
    QStringList subjects;
    for (const SmtpSink::Received &relayed : internet.smtp.received()) {
        const qsizetype at = relayed.message.indexOf("Subject: ") + 9;
        subjects << QString::fromLatin1(relayed.message.mid(at, relayed.message.indexOf('\r', at) - at));
    }
    subjects.sort();
    EXPECT_EQ(subjects, (QStringList{QStringLiteral("Over the air"), QStringLiteral("Second leg")})) << logs();
    EXPECT_TRUE(client.files(MailFolder::MailsOut).isEmpty());
    EXPECT_TRUE(server.files(MailFolder::MailcOut).isEmpty());
    stopBoth();
}
