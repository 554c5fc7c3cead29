/*
 * Runs the mail protocol between two TestStation objects joined by an Air, which carries each
 * side's bytes to the other. SessionPair sets up the client's internet accounts and both access
 * lists. A test either runs a whole session with runSession or drives one station by hand:
 * Air::report feeds a modem link report and Air::receive feeds raw bytes. Results are read from
 * the air transcript (linesFrom, sentBy), the files in each station's folder, the log, and the
 * fake mail client's records: applied logins, created workers and access tests. The bodies of mail
 * workers are replaced per test to fake what the internet side fetches, sends, lists or deletes.
 */
#include "air_fixture.h"
#include "link_edits.h"

#include "delivery_ledger.h"
#include "hex_forms.h"
#include "mail_list_files.h"
#include "mail_packages.h"

#include <QDirIterator>
#include <QSignalSpy>

namespace {

// Each secret is a distinct string so the secrecy check can search every file and every byte on
// the air for each one.
const QByteArray kClientCall = "DL1CLI";
const QByteArray kServerCall = "DB0SRV";
const QByteArray kStationPassword = "s3cret-pw";
const QByteArray kPopPassword = "pop-Pa55word";
const QByteArray kSmtpPassword = "smtp-Pa55word";

// Two stations back to back: a client with its internet accounts and the
// password for the server, a server that knows the client.
struct SessionPair
{
    // The client's access_server.dat and the server's access_user.dat hold the same password, so a
    // login passes unless a test changes one of them.
    SessionPair()
    {
        Settings &settings = client.settings();
        settings.setText(SettingId::aedtPopServer, "pop.example.net");
        settings.setText(SettingId::aedtPopUserName, "dl1cli");
        settings.setPassword(SettingId::aedtPopPw, kPopPassword);
        settings.setText(SettingId::aedtSmtpServer, "smtp.example.net");
        settings.setText(SettingId::aedtSmtpUserName, "dl1cli");
        settings.setPassword(SettingId::aedtSmtpPw, kSmtpPassword);
        // EXPECT rather than ASSERT: a failed save marks the test failed but the pair is still
        // built.
        EXPECT_TRUE(AccessList(client.path(QStringLiteral("access_server.dat"))).Save(kServerCall, kStationPassword));
        EXPECT_TRUE(AccessList(server.path(QStringLiteral("access_user.dat"))).Save(kClientCall, kStationPassword));
        for (TestStation *s : {&client, &server}) {
            // At psLogin each side records its connection's int64Hash, so a test can compare the
            // key both sides hold; the lambda captures this, so the values land in this object's
            // keysAtLogin.
            QObject::connect(&s->engine(), &ProtocolEngine::proStepChanged, [s, this](TProStep step) {
                if (step == psLogin)
                    keysAtLogin.append(s->session().hf().con().int64Hash);
            });
        }
    }

    void setMailOrder(TMailOrder order)
    {
        // Session and settings both get the order, so it holds whichever one the engine reads.
        client.session().hf().setMailOrder(order);
        client.settings().setNumber(SettingId::mfcbxMailOrder, int(order));
    }

    // Client's Call, then the whole session over the air.
    void runSession()
    {
        // The call must be accepted before the air runs; if the session fails, both logs are
        // printed.
        ASSERT_TRUE(client.engine().call(kServerCall));
        ASSERT_TRUE(air.runSession()) << "client:\n" << client.logDump().toStdString() << "\nserver:\n"
                                      << server.logDump().toStdString();
    }

    // The client's "cmd:" lines in the order they went over the air.
    QList<QByteArray> clientCommands() const { return air.linesFrom(client, "cmd:"); }

    // The server's reader puts these messages into mailcin.
    void serverFetches(const QList<QByteArray> &messages)
    {
        const QString mailcin = server.path(QStringLiteral("mailcin"));
        // The messages are captured by value, so the body still has them when the server's reader
        // runs later. Files are numbered from pmail1.msg, and the worker always reports success.
        server.mailClient->bodies[int(MailWorkerKind::ReadMail)] = [mailcin, messages](TestWorker &w) {
            for (int i = 0; i < messages.size(); ++i) {
                QFile f(mailcin + QStringLiteral("/pmail%1.msg").arg(i + 1));
                if (f.open(QIODevice::WriteOnly))
                    f.write(messages[i]);
            }
            w.setResultOk(true);
        };
    }

    // Every file below a station's folder: none may hold a secret in clear.
    static QByteArray allFileBytes(const TestStation &s)
    {
        QByteArray all;
        // Hidden files and subfolders are included; a file that cannot be opened is skipped.
        QDirIterator it(s.folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                all += f.readAll();
        }
        return all;
    }

    // Declared before air, which takes their addresses; members are built in declaration order.
    TestStation client{kClientCall, false};
    TestStation server{kServerCall, true};
    Air air{{&client, &server}};
    // One entry per side that reached psLogin, in the order the signals came.
    QList<qint64> keysAtLogin;
};

// Tests use the pair's members directly; a test that needs a fresh pair per case builds a local
// SessionPair instead.
class ProtocolSessionTest : public ::testing::Test, public SessionPair
{
};

// Ten bytes: two fixed bytes, then the value's eight bytes, most significant first;
// 0x0102030405060708 gives 01 02 03 04 05 06 07 08 after the fixed pair. The cast to quint64 makes
// the right shift of a negative value well defined.
QByteArray headerWith(qint64 publicValue)
{
    QByteArray header("\x09\x01", 2);
    for (int shift = 56; shift >= 0; shift -= 8)
        header.append(char((quint64(publicValue) >> shift) & 0xFF));
    return header;
}

} // namespace

// --- connect, key and login ---

TEST_F(ProtocolSessionTest, ConnectAgreesOneKeyLogsInAndEndsWithTheServersGoodbye)
{
    // The default order fetches only, and nothing waits in mailsout, so the client sends only
    // login, mtc and disc.
    runSession();

    // Both sides hold the same session key, which is not the session number.
    ASSERT_EQ(keysAtLogin.size(), 2);
    // Both sides reached the login with the same int64Hash.
    EXPECT_EQ(keysAtLogin[0], keysAtLogin[1]);
    const KeyAgreement &clientKeys = client.protocol().keys();
    const KeyAgreement &serverKeys = server.protocol().keys();
    // The client holds Bob's side and the server Alice's; the two shared keys must be equal, and
    // that value is the one recorded at login.
    EXPECT_EQ(clientKeys.GetBobSharedKey(), serverKeys.GetAliceSharedKey());
    EXPECT_EQ(keysAtLogin[0], clientKeys.GetBobSharedKey());

    EXPECT_EQ(clientCommands(), (QList<QByteArray>{"cmd:login", "cmd:mtc", "cmd:disc"}));
    // The identity lines follow the ten header bytes directly.
    EXPECT_EQ(air.sentBy(server).count("-s-[TOVmail 2.3.0.1]---["), 1);
    EXPECT_EQ(air.sentBy(client).count("-c-[TOVmail 2.3.0.1]---["), 1);
    EXPECT_TRUE(client.received.contains(QStringLiteral("Welcome DL1CLI to TOVmail Server!")));
    EXPECT_TRUE(client.received.contains(QStringLiteral("Goodbye from server...")));

    // The server applied the caller's accounts once its login passed.
    ASSERT_EQ(server.mailClient->appliedLogins.size(), 1);
    const QList<QByteArray> &login = server.mailClient->appliedLogins[0];
    EXPECT_TRUE(login.contains("bdm:3"));
    EXPECT_TRUE(login.contains("pse:pop.example.net"));
    EXPECT_TRUE(login.contains("ppw:" + kPopPassword));
    EXPECT_FALSE(login.contains("sse:smtp.example.net")); // nothing waits in mailsout
    ASSERT_EQ(server.mailClient->created.size(), 1);
    // One ReadMail worker in rmReadAll mode, because no mail overview was chosen.
    EXPECT_EQ(server.mailClient->created[0].first, MailWorkerKind::ReadMail);
    EXPECT_EQ(server.mailClient->created[0].second, rmReadAll);

    EXPECT_EQ(client.engine().mainProStep(), psIdle);
    EXPECT_EQ(server.engine().mainProStep(), psIdle);
    EXPECT_TRUE(client.loggedPart(QStringLiteral("Disconnected from DB0SRV (TX: ")));
    EXPECT_TRUE(server.loggedPart(QStringLiteral("Disconnected from DL1CLI (TX: ")));
    // No temporary file stays in either work folder once the session has ended.
    EXPECT_TRUE(client.files(QStringLiteral("work")).isEmpty());
    EXPECT_TRUE(server.files(QStringLiteral("work")).isEmpty());

    // Nothing secret lies in clear in any file, logs included, nor went over the air in clear.
    const QByteArray onAir = air.sentBy(client) + air.sentBy(server);
    // The key in hex, the form it would take if written out, joins the passwords in the search.
    const QByteArray key = Key64ToHex(quint64(clientKeys.GetBobSharedKey()));
    // Each secret must be absent from every file of both stations and from all bytes either side
    // sent.
    for (const QByteArray &secret : {kPopPassword, kStationPassword, kSmtpPassword, key}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_FALSE(allFileBytes(client).contains(secret));
        EXPECT_FALSE(allFileBytes(server).contains(secret));
        EXPECT_FALSE(onAir.contains(secret));
    }
}

TEST_F(ProtocolSessionTest, AStationWithoutAccessListLetsEveryCallerIn)
{
    // With no access_user.dat the server lets any caller log in.
    QFile::remove(server.path(QStringLiteral("access_user.dat")));
    runSession();
    EXPECT_EQ(server.mailClient->appliedLogins.size(), 1);
    EXPECT_EQ(clientCommands(), (QList<QByteArray>{"cmd:login", "cmd:mtc", "cmd:disc"}));
}

TEST_F(ProtocolSessionTest, RefusedCallersGetTheirErrorAndNoMailAccess)
{
    // Each case spoils the login on one side and expects the same refusal from the server.
    struct Case
    {
        const char *name;
        std::function<void(SessionPair &)> arrange;
        QByteArray errorLine;
        QByteArray answer;
    };
    const Case cases[] = {
        {"wrong password",
         [](SessionPair &t) {
             // The client now gives the server a different password, so the server's check fails.
             AccessList(t.client.path(QStringLiteral("access_server.dat"))).Save(kServerCall, "guessed");
         },
         "ERROR 9006: User access denied for DL1CLI. ", "ans:9006"},
        {"unknown call",
         [](SessionPair &t) {
             // Unlike the test above, the server's access file still exists, but it no longer
             // lists the client.
             AccessList list(t.server.path(QStringLiteral("access_user.dat")));
             list.load();
             list.Delete(kClientCall);
             list.Save("DL9XYZ", kStationPassword);
         },
         "ERROR 9006: User access denied for DL1CLI. ", "ans:9006"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SessionPair t;
        c.arrange(t);
        // Mail waits on the server, so a leak would show up in the client's mailsin.
        t.serverFetches({"must not leave the server"});
        t.runSession();
        EXPECT_EQ(t.air.linesFrom(t.server, "ERROR "), QList<QByteArray>{c.errorLine});
        EXPECT_EQ(t.air.linesFrom(t.server, "ans:"), (QList<QByteArray>{"ans:100", c.answer})); // identity, login
        // The server still says goodbye once after refusing.
        EXPECT_EQ(t.air.linesFrom(t.server, "Goodbye from server...").size(), 1);
        EXPECT_TRUE(t.server.mailClient->appliedLogins.isEmpty());
        EXPECT_TRUE(t.server.mailClient->created.isEmpty());
        // After the refusal the client sends no further command.
        EXPECT_EQ(t.clientCommands(), QList<QByteArray>{"cmd:login"});
        EXPECT_TRUE(t.client.files(QStringLiteral("mailsin")).isEmpty());
        EXPECT_TRUE(t.server.files(QStringLiteral("work")).isEmpty()); // the login in clear is gone
        // The link is down at the end.
        EXPECT_FALSE(t.air.linkUp());
    }
}

TEST_F(ProtocolSessionTest, TheFactoryCallIsRefusedBeforeAnyLogin)
{
    // A caller using the factory call is refused with 9008 before it can send a login.
    TestStation factory("TOVKDX", false);
    // A separate Air joins this station with the fixture's server.
    Air factoryAir({&factory, &server});
    ASSERT_TRUE(factory.engine().call(kServerCall));
    ASSERT_TRUE(factoryAir.runSession());
    EXPECT_EQ(factoryAir.linesFrom(server, "ERROR "),
              QList<QByteArray>{"ERROR 9008: Program access denied, please check your controller settings! "});
    EXPECT_EQ(factoryAir.linesFrom(server, "ans:"), QList<QByteArray>{"ans:9008"});
    EXPECT_TRUE(factoryAir.linesFrom(factory, "cmd:").isEmpty()); // no login ever left the caller
    EXPECT_TRUE(server.mailClient->appliedLogins.isEmpty());
    EXPECT_TRUE(factory.loggedPart(QStringLiteral("ERROR 9008: Program access denied")));
}

TEST_F(ProtocolSessionTest, CommandsBeforeIdentityOrLoginAreRefused)
{
    // A caller that skips the protocol's steps and asks for mail at once.
    KeyAgreement peer;
    // Only Bob's public value is made; it stands in the header as if from a client.
    peer.BobMakePublic();
    Air::report(server, "(4) CONNECTED to DL1CLI");
    // A command straight after the header, with no identity line, is refused with 9004 and leads
    // to psDiscMsg.
    Air::receive(server, headerWith(peer.GetBobPublic()) + "cmd:mtc\r");
    EXPECT_EQ(server.engine().mainProStep(), psDiscMsg);
    EXPECT_TRUE(server.loggedPart(QStringLiteral("ERROR 9004: Program access denied.")));
    EXPECT_TRUE(server.mailClient->created.isEmpty());

    // Identified, but not logged in.
    Air::report(server, "(4) CONNECTED to DL1CLI");
    Air::receive(server, headerWith(peer.GetBobPublic()) + "-c-[TOVmail 2.3.0.1]---[0001E240]---\r");
    Air::receive(server, "cmd:mts\r");
    EXPECT_TRUE(server.loggedPart(QStringLiteral("ERROR 9006: User access denied for DL1CLI.")));
    EXPECT_EQ(server.engine().mainProStep(), psDiscMsg);
    // Nothing more is done for a refused caller, not even a login.
    server.logTexts.clear();
    // Even a login after the refusal leaves the server in psDiscMsg and starts no worker.
    Air::receive(server, "cmd:login\r");
    EXPECT_EQ(server.engine().mainProStep(), psDiscMsg);
    EXPECT_TRUE(server.mailClient->created.isEmpty());
}

// --- versions and the offline server ---

TEST_F(ProtocolSessionTest, PeersOfVersionTwoOrOlderAreRefusedByBothSides)
{
    struct Case
    {
        QByteArray version;
        bool refused;
    };
    for (const Case &c : {Case{"2.0.0.0", true}, Case{"1.9", true}, Case{"", true}, Case{"2.0.0.1", false}}) {
        SCOPED_TRACE(c.version.toStdString());
        // A fresh pair per case, so the refusal of one case does not carry into the next.
        SessionPair t;
        KeyAgreement peer;
        // Alice's value stands in the server's header for the client, Bob's in the client's header
        // for the server.
        peer.AliceMakePublic();
        peer.BobMakePublic();

        // The client meets an old server.
        ASSERT_TRUE(t.client.engine().call(kServerCall));
        Air::report(t.client, "(4) CONNECTED to DB0SRV");
        ASSERT_EQ(t.client.engine().mainProStep(), psConnect);
        // Header, identity line, welcome and ans:100 arrive in one piece, as one receive.
        Air::receive(t.client, headerWith(peer.GetAlicePublic()) + "-s-[TOVmail " + c.version
                                   + "]---[00ABCDEF]---\rWelcome DL1CLI to TOVmail Server!\rans:100\r");
        // Everything the client queued in reply: either the 8000 refusal or the login, never both.
        const QByteArray clientSent = t.client.queuedBytes();
        EXPECT_EQ(clientSent.contains("ERROR 8000: Server version out of date. Server Version > 2.0.0.0 required!\r"),
                  c.refused);
        EXPECT_EQ(clientSent.contains("cmd:login"), !c.refused);

        // The server meets an old client.
        Air::report(t.server, "(4) CONNECTED to DL1CLI");
        Air::receive(t.server, headerWith(peer.GetBobPublic()) + "-c-[TOVmail " + c.version + "]---[0001E240]---\r");
        const QByteArray serverSent = t.server.queuedBytes();
        EXPECT_EQ(serverSent.contains("ERROR 8010: Client version out of date. Ver. >= 2.0.0.1 is required!\r"),
                  c.refused);
        EXPECT_EQ(serverSent.contains("ans:100\r"), !c.refused);
    }
}

TEST_F(ProtocolSessionTest, MailOverviewNeedsAServerNewerThan1320)
{
    client.settings().setFlag(SettingId::mbtnMailOver, true);
    KeyAgreement peer;
    peer.AliceMakePublic();
    ASSERT_TRUE(client.engine().call(kServerCall));
    Air::report(client, "(4) CONNECTED to DB0SRV");
    Air::receive(client, headerWith(peer.GetAlicePublic()) + "-s-[TOVmail 1.3.2.0]---[00ABCDEF]---\r");
    // One identity line, two refusals.
    EXPECT_EQ(client.logTexts.filter(QStringLiteral("ERROR 8000: Server version out of date.")).size(), 2);
    EXPECT_TRUE(client.logged(
        QStringLiteral("ERROR 8000: Server version out of date. Version >= 1.3.2.1 for \"Mail Overview\" required!")));
}

TEST_F(ProtocolSessionTest, AnOfflineServerIsLoggedAndTheLinkDroppedAtOnce)
{
    ASSERT_TRUE(client.engine().call(kServerCall));
    Air::report(client, "(4) CONNECTED to DB0SRV");
    // Something is already queued before the offline line arrives, so the empty queue afterwards
    // shows it was dropped.
    const qsizetype queuedBefore = inside(client.link()).queues().dataCount();
    // An offline line in place of a header and identity is logged as 9007, naming the called
    // server.
    Air::receive(client, "-o-[TOVmail server temporary down]---\r");
    EXPECT_TRUE(client.logged(QStringLiteral("ERROR 9007: Server DB0SRV offline! ")));
    EXPECT_TRUE(client.received.contains(QStringLiteral("-o-[TOVmail server temporary down]---")));
    EXPECT_EQ(inside(client.link()).queues().dataCount(), 0); // dropped, nothing sent
    EXPECT_GT(queuedBefore, 0);
    // A link command to drop the connection is queued instead of data.
    EXPECT_TRUE(client.queuedCommands().contains("D"));
}

TEST_F(ProtocolSessionTest, AnAnswerThatIsNoNumberCountsAsCodeOne)
{
    ASSERT_TRUE(client.engine().call(kServerCall));
    Air::report(client, "(4) CONNECTED to DB0SRV");
    KeyAgreement peer;
    peer.AliceMakePublic();
    // A non-numeric answer is read as code 1 and logged as an unknown code, with the server's
    // answer detail.
    Air::receive(client, headerWith(peer.GetAlicePublic()) + "-s-[TOVmail 2.3.0.1]---[00ABCDEF]---\rans:abc\r");
    EXPECT_TRUE(client.logged(QStringLiteral("ERROR 1: Unknown error code. Answer from TOVmail server DB0SRV.")));
    // The client stays connected after it.
    EXPECT_EQ(client.engine().mainProStep(), psConnect);
}

TEST_F(ProtocolSessionTest, TheClientLogsInOnlyUnderAnAgreedKey)
{
    // A server that answers 100 without ever sending its identity line.
    ASSERT_TRUE(client.engine().call(kServerCall));
    Air::report(client, "(4) CONNECTED to DB0SRV");
    // The header carries an arbitrary value but no identity line follows, so no key was agreed.
    Air::receive(client, headerWith(0x0102030405060708) + "Welcome DL1CLI to TOVmail Server!\rans:100\r");
    const QByteArray sent = client.queuedBytes();
    EXPECT_FALSE(sent.contains("cmd:login"));
    EXPECT_FALSE(sent.contains("##bin##"));
    // The client sends no login and no binary block; it answers 9002.
    EXPECT_TRUE(sent.contains("ans:9002\r"));
}

// --- mail in both directions ---

TEST_F(ProtocolSessionTest, OutgoingMailReachesTheServerAndOnlyTheSentMessagesAreDeleted)
{
    const QByteArray first = "From: a@example.net\r\n\r\nclear body text one\r\n";
    const QByteArray second = "From: b@example.net\r\n\r\nclear body text two\r\n";
    client.write(QStringLiteral("mailsout/pmail1.msg"), first);
    client.write(QStringLiteral("mailsout/pmail2.msg"), second);

    QMutex mutex;
    QList<QByteArray> relayed;
    const QString mailcout = server.path(QStringLiteral("mailcout"));
    const QString clientOutbox = client.path(QStringLiteral("mailsout"));
    // The relay body reads mailcout in name order and then drops a third message into the client's
    // outbox while the session is still running.
    server.mailClient->bodies[int(MailWorkerKind::SendMail)] = [&, mailcout, clientOutbox](TestWorker &w) {
        // The body fills the test's list under the mutex; the test reads it only after runSession.
        QMutexLocker lock(&mutex);
        for (const QFileInfo &file : QDir(mailcout).entryInfoList({QStringLiteral("*.msg")}, QDir::Files, QDir::Name)) {
            QFile f(file.filePath());
            if (f.open(QIODevice::ReadOnly))
                relayed << f.readAll();
        }
        // The e-mail program hands over another message meanwhile.
        QFile late(clientOutbox + QStringLiteral("/pmail3.msg"));
        if (late.open(QIODevice::WriteOnly))
            late.write("written while the package travelled");
        w.setResultOk(true);
    };

    runSession();

    EXPECT_EQ(clientCommands(), (QList<QByteArray>{"cmd:login", "cmd:mtc", "cmd:mts", "cmd:disc"}));
    EXPECT_EQ(relayed, (QList<QByteArray>{first, second}));
    // Only the late message is left: the client deletes just the messages it sent.
    EXPECT_EQ(client.files(QStringLiteral("mailsout")), QStringList{QStringLiteral("pmail3.msg")});
    EXPECT_TRUE(server.files(QStringLiteral("mailcout")).isEmpty());
    EXPECT_TRUE(client.logged(QStringLiteral("Delete Mail: pmail1.msg")));
    // With data encryption the package travels coded: the bodies never crossed in clear.
    EXPECT_EQ(air.linesFrom(client, "##bin##1|3|").size(), 1);
    EXPECT_FALSE(air.sentBy(client).contains("clear body text"));
    ASSERT_EQ(server.mailClient->appliedLogins.size(), 1);
    // The SMTP password was applied because mail was waiting to be sent.
    EXPECT_TRUE(server.mailClient->appliedLogins[0].contains("spw:" + kSmtpPassword));
}

TEST_F(ProtocolSessionTest, AFailedRelayKeepsEveryMessage)
{
    client.write(QStringLiteral("mailsout/pmail1.msg"), "one");
    // The relay fails, so the server answers 9014 and the client's message stays where it is.
    server.mailClient->bodies[int(MailWorkerKind::SendMail)] = [](TestWorker &w) { w.setResultOk(false); };
    runSession();
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:9014"));
    EXPECT_EQ(client.files(QStringLiteral("mailsout")), QStringList{QStringLiteral("pmail1.msg")});
    // The server ended the link, so the client never sent cmd:disc.
    EXPECT_FALSE(clientCommands().contains("cmd:disc")); // the server ended the link
}

TEST_F(ProtocolSessionTest, FetchedMailArrivesInTheClientsInboxAndIsDeletedOnTheServer)
{
    serverFetches({"fetched message one", "fetched message two"});
    QSignalSpy incoming(&client.engine(), &ProtocolEngine::incomingMailWaiting);
    runSession();

    EXPECT_EQ(clientCommands(), (QList<QByteArray>{"cmd:login", "cmd:mtc", "cmd:mtcd", "cmd:disc"}));
    const QStringList inbox = client.files(QStringLiteral("mailsin"));
    ASSERT_EQ(inbox.size(), 2);
    QList<QByteArray> contents;
    for (const QString &name : inbox)
        contents << client.read(QStringLiteral("mailsin/") + name);
    // The inbox file names are not checked, so the contents are sorted before comparing.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (QList<QByteArray>{"fetched message one", "fetched message two"}));
    // One signal for the whole fetch, not one per message.
    EXPECT_EQ(incoming.size(), 1);
    // exchange(false) returns the flag's previous value and clears it: true here means the fetch
    // set it.
    EXPECT_TRUE(client.station->flags().bolNeedSyncIn.exchange(false)); // the status timer's notice
    EXPECT_TRUE(server.files(QStringLiteral("mailcin")).isEmpty());
    QList<MailWorkerKind> kinds;
    for (const auto &made : server.mailClient->created)
        kinds << made.first;
    // The server deleted what it fetched with a DeleteMail worker after the ReadMail one.
    EXPECT_EQ(kinds, (QList<MailWorkerKind>{MailWorkerKind::ReadMail, MailWorkerKind::DeleteMail}));
}

// A server that names no message (a station built to the protocol alone):
// fetched again before its deletion, a message is not stored twice; the same
// bytes after the server has deleted it are a new message.
TEST_F(ProtocolSessionTest, TheSameBytesAfterTheirDeletionAreANewMessage)
{
    serverFetches({"the daily report"});
    // A reference into the server's body table, so assigning deleter later changes the body the
    // server uses.
    TestWorker::Body &deleter = server.mailClient->bodies[int(MailWorkerKind::DeleteMail)];
    // Deletion fails, so the message stays on the server and is fetched again in the next session.
    deleter = [](TestWorker &w) { w.setResultOk(false); };
    const auto inbox = [&] { return client.files(QStringLiteral("mailsin")).size(); };

    runSession();
    // The second fetch returns the same bytes before any deletion, and they are not stored again.
    runSession();
    EXPECT_EQ(inbox(), 1) << "not deleted: the same message again";
    // With the body cleared the deletion succeeds, as the final ans:100 shows.
    deleter = nullptr;
    runSession();
    EXPECT_EQ(inbox(), 1);
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:100")) << "deleted now";

    // serverFetches still hands over the same bytes; after the deletion they count as a new
    // message.
    runSession();
    EXPECT_EQ(inbox(), 2) << "a new message of the same bytes";
}

TEST_F(ProtocolSessionTest, AFailedFetchEndsTheSessionWithTheServersError)
{
    // A failed fetch makes the server answer 9012, and the client logs it with the server's answer
    // detail.
    server.mailClient->bodies[int(MailWorkerKind::ReadMail)] = [](TestWorker &w) { w.setResultOk(false); };
    runSession();
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:9012"));
    EXPECT_TRUE(client.logged(
        QStringLiteral("ERROR 9012: POP3 internet server connection error. Answer from TOVmail server DB0SRV.")));
}

TEST_F(ProtocolSessionTest, MailOrdersGiveTheirCommandSequences)
{
    // For each mail order, the client commands it causes when there is mail in both directions.
    struct Case
    {
        TMailOrder order;
        QList<QByteArray> commands;
    };
    const Case cases[] = {
        {moPop3Smtp, {"cmd:login", "cmd:mtc", "cmd:mtcd", "cmd:mts", "cmd:disc"}},
        {moSmtpPop3, {"cmd:login", "cmd:mts", "cmd:mtc", "cmd:mtcd", "cmd:disc"}},
        {moPop3Only, {"cmd:login", "cmd:mtc", "cmd:mtcd", "cmd:disc"}},
        {moSmtpOnly, {"cmd:login", "cmd:mts", "cmd:disc"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.order));
        SessionPair t;
        t.setMailOrder(c.order);
        t.client.write(QStringLiteral("mailsout/pmail1.msg"), "outgoing");
        t.serverFetches({"incoming"});
        t.runSession();
        EXPECT_EQ(t.clientCommands(), c.commands);
        // Every order fetches except SMTP only, and every order sends except POP3 only.
        const bool fetches = c.order != moSmtpOnly;
        const bool sends = c.order != moPop3Only;
        EXPECT_EQ(t.client.files(QStringLiteral("mailsin")).size(), fetches ? 1 : 0);
        EXPECT_EQ(t.client.files(QStringLiteral("mailsout")).isEmpty(), sends);
        // value(0) gives an empty list when no login was applied, so the checks below fail instead
        // of reading out of range.
        const QList<QByteArray> &login = t.server.mailClient->appliedLogins.value(0);
        EXPECT_EQ(login.contains("pse:pop.example.net"), fetches);
        EXPECT_EQ(login.contains("sse:smtp.example.net"), sends);
    }
}

TEST_F(ProtocolSessionTest, NothingToFetchOrSendSkipsThoseCommands)
{
    // Same order as moSmtpPop3 in the table above, but with nothing in the outbox and nothing
    // fetched: mts and mtcd are skipped, and mtc is still asked.
    setMailOrder(moSmtpPop3);
    runSession();
    EXPECT_EQ(clientCommands(), (QList<QByteArray>{"cmd:login", "cmd:mtc", "cmd:disc"}));
}

// --- the mail overview ---

namespace {

// The ListMail body writes count entries, numbered from 1 with numbered sender, subject and size
// 100 * n, to work/mlist.dat as UTF-16 lines. The apply step sets the message count the server
// reports.
void listMailbox(TestStation &server, int count)
{
    const QString list = server.path(QStringLiteral("work/mlist.dat"));
    server.mailClient->bodies[int(MailWorkerKind::ListMail)] = [list, count](TestWorker &w) {
        QList<MailListEntry> entries;
        for (int n = 1; n <= count; ++n)
            entries.append({n, QStringLiteral("Sender %1 <s%1@example.net>").arg(n), QStringLiteral("Subject %1").arg(n),
                             QDateTime(), 100 * n});
        MailListFiles::saveUtf16Lines(list, MailListFiles::mailListLines(entries));
        w.setResultOk(true);
    };
    server.mailClient->applies[int(MailWorkerKind::ListMail)] = [count](MailWorkerResults &r) {
        r.intListMsgCount = count;
    };
}

} // namespace

TEST_F(ProtocolSessionTest, MailOverviewFetchesWhatTheUserSelected)
{
    setMailOrder(moPop3Only);
    client.settings().setFlag(SettingId::mbtnMailOver, true);
    listMailbox(server, 3);
    QMutex mutex;
    QList<MailAction> actionsSeen;
    const QString mailcin = server.path(QStringLiteral("mailcin"));
    const QString actionList = server.path(QStringLiteral("work/mact.dat"));
    // The reader fetches only the messages the action list marks as read.
    server.mailClient->bodies[int(MailWorkerKind::ReadMail)] = [&, mailcin, actionList](TestWorker &w) {
        QMutexLocker lock(&mutex);
        actionsSeen = MailListFiles::readActionList(actionList).actions;
        for (const MailAction &a : actionsSeen) {
            if (a.action == kMailActionRead) {
                QFile f(mailcin + QStringLiteral("/pmail%1.msg").arg(a.number));
                if (f.open(QIODevice::WriteOnly))
                    f.write("selected message " + QByteArray::number(a.number));
            }
        }
        w.setResultOk(true);
    };

    ASSERT_TRUE(client.engine().call(kServerCall));
    // psMLTC3 is the client waiting for the user's selection, with its answer timeout running.
    ASSERT_TRUE(air.runUntil([&] { return client.engine().mainProStep() == psMLTC3; }));
    ASSERT_EQ(client.engine().mailListRows().size(), 3);
    EXPECT_EQ(client.engine().mailListRows()[1].subject, QStringLiteral("Subject 2"));
    EXPECT_TRUE(client.protocol().processor().clientTimeOutActive());
    // Row 0 gets "1" and row 1 gets "2"; row 2 is left alone. The checks below show these become
    // read, delete and ignore.
    client.engine().setMailAction(0, QStringLiteral("1"));
    client.engine().setMailAction(1, QStringLiteral("2"));
    client.engine().sendSelection();
    ASSERT_TRUE(air.runSession());

    EXPECT_EQ(clientCommands(), (QList<QByteArray>{"cmd:login", "cmd:mltc", "cmd:mtcl", "cmd:mtcd", "cmd:disc"}));
    ASSERT_EQ(actionsSeen.size(), 3);
    EXPECT_EQ(actionsSeen[0].action, kMailActionRead);
    EXPECT_EQ(actionsSeen[1].action, kMailActionDelete);
    EXPECT_EQ(actionsSeen[2].action, kMailActionIgnore);
    const QStringList inbox = client.files(QStringLiteral("mailsin"));
    ASSERT_EQ(inbox.size(), 1);
    EXPECT_EQ(client.read(QStringLiteral("mailsin/") + inbox[0]), QByteArray("selected message 1"));
    // One worker per step: list, read by the action list, then delete.
    QList<QPair<MailWorkerKind, TReadMailMode>> expected{
        {MailWorkerKind::ListMail, rmNil}, {MailWorkerKind::ReadMail, rmActionList}, {MailWorkerKind::DeleteMail, rmNil}};
    EXPECT_EQ(server.mailClient->created, expected);
}

TEST_F(ProtocolSessionTest, AnActionListWithACrcErrorIsSentAgain)
{
    setMailOrder(moPop3Only);
    client.settings().setFlag(SettingId::mbtnMailOver, true);
    listMailbox(server, 1);
    ASSERT_TRUE(client.engine().call(kServerCall));
    ASSERT_TRUE(air.runUntil([&] { return client.engine().mainProStep() == psMLTC3; }));
    // A forced CRC error makes the server answer 9000 once, and the client sends mtcl again.
    server.protocol().binary().setErrBinRx(true); // the next block the server takes is the action list
    client.engine().sendSelection();
    ASSERT_TRUE(air.runSession());
    EXPECT_EQ(air.linesFrom(server, "ans:9000").size(), 1);
    EXPECT_EQ(clientCommands(), (QList<QByteArray>{"cmd:login", "cmd:mltc", "cmd:mtcl", "cmd:mtcl", "cmd:disc"}));
    // Only ListMail and one ReadMail in rmActionList mode were created: the spoiled list started
    // no reader.
    ASSERT_EQ(server.mailClient->created.size(), 2);
    EXPECT_EQ(server.mailClient->created[1].second, rmActionList);
}

TEST_F(ProtocolSessionTest, AMailListWithACrcErrorIsSentAgain)
{
    setMailOrder(moPop3Only);
    client.settings().setFlag(SettingId::mbtnMailOver, true);
    listMailbox(server, 2);
    // The client forces a CRC error on the list, so the server must send the list again.
    client.protocol().binary().setErrBinRx(true); // the first block the client takes is the mail list
    ASSERT_TRUE(client.engine().call(kServerCall));
    // Also stops when the link drops, so a failed retry ends the wait instead of hanging.
    ASSERT_TRUE(air.runUntil([&] { return client.engine().mainProStep() == psMLTC3 || !air.linkUp(); }));

    EXPECT_EQ(air.linesFrom(client, "ans:9000").size(), 1);
    // The resent list must not make the server report the mail list file error.
    EXPECT_TRUE(air.linesFrom(server, "ans:9061").isEmpty()) << server.logDump().toStdString();
    EXPECT_EQ(air.linesFrom(server, "##bin##").size(), 2) << "the list came twice";
    ASSERT_EQ(client.engine().mainProStep(), psMLTC3);
    ASSERT_EQ(client.engine().mailListRows().size(), 2);
    EXPECT_EQ(client.engine().mailListRows()[1].subject, QStringLiteral("Subject 2"));
    client.engine().sendSelection();
    ASSERT_TRUE(air.runSession());
    EXPECT_EQ(clientCommands(), (QList<QByteArray>{"cmd:login", "cmd:mltc", "cmd:mtcl", "cmd:disc"}));
    EXPECT_TRUE(server.files(QStringLiteral("work")).isEmpty()) << "the list went with the session";
}

TEST_F(ProtocolSessionTest, MailOverviewOfAnEmptyMailboxGoesStraightOn)
{
    setMailOrder(moPop3Smtp);
    client.settings().setFlag(SettingId::mbtnMailOver, true);
    // With zero messages there are no rows to choose from and no mtcl, and with nothing in the
    // outbox there is no mts.
    listMailbox(server, 0);
    runSession();
    EXPECT_EQ(clientCommands(), (QList<QByteArray>{"cmd:login", "cmd:mltc", "cmd:disc"}));
    EXPECT_TRUE(client.engine().mailListRows().isEmpty());
}

// A report about the caller's returned mail waits at the server: whatever
// the mail order, and with an empty mailbox under the overview, it reaches
// the caller in this call, and the server drops it once confirmed.
TEST_F(ProtocolSessionTest, AReportThatWaitsReachesTheCallerInEveryMailOrder)
{
    struct Case
    {
        TMailOrder order;
        bool overview;
        QList<QByteArray> commands;
    };
    // Every order asks for the waiting report, by mtc or mtr, and confirms it with mtcd. SMTP
    // only, and an overview of an empty mailbox, use mtr.
    const Case cases[] = {
        {moPop3Smtp, false, {"cmd:login", "cmd:mtc", "cmd:mtcd", "cmd:disc"}},
        {moSmtpPop3, false, {"cmd:login", "cmd:mtc", "cmd:mtcd", "cmd:disc"}},
        {moPop3Only, false, {"cmd:login", "cmd:mtc", "cmd:mtcd", "cmd:disc"}},
        {moSmtpOnly, false, {"cmd:login", "cmd:mtr", "cmd:mtcd", "cmd:disc"}},
        {moPop3Smtp, true, {"cmd:login", "cmd:mltc", "cmd:mtr", "cmd:mtcd", "cmd:disc"}},
        {moSmtpOnly, true, {"cmd:login", "cmd:mtr", "cmd:mtcd", "cmd:disc"}},
    };
    const QByteArray report = "From: mailer-daemon@server.invalid\r\nSubject: Undelivered Mail Returned to Sender\r\n\r\n"
                              "report\r\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("order %1, overview %2").arg(int(c.order)).arg(c.overview).toStdString());
        SessionPair t;
        t.setMailOrder(c.order);
        t.client.settings().setFlag(SettingId::mbtnMailOver, c.overview);
        listMailbox(t.server, 0);
        // The server keeps reports in a folder per calling station.
        const QString callerFolder = DeliveryFiles::callerFolder(t.server.folder.path(), kClientCall);
        ASSERT_TRUE(QDir().mkpath(callerFolder));
        // The report file is named from a 32-byte id.
        QFile waiting(callerFolder + DeliveryFiles::reportName(QByteArray(32, 'a')));
        ASSERT_TRUE(waiting.open(QIODevice::WriteOnly));
        waiting.write(report);
        waiting.close();

        t.runSession();

        EXPECT_EQ(t.clientCommands(), c.commands);
        const QStringList inbox = t.client.files(QStringLiteral("mailsin"));
        ASSERT_EQ(inbox.size(), 1);
        EXPECT_EQ(t.client.read(QStringLiteral("mailsin/") + inbox[0]), report);
        EXPECT_TRUE(DeliveryFiles::waitingReports(callerFolder).isEmpty()) << "confirmed, dropped";
        // Under mtr no DeleteMail worker may run, since the report is not in the mailbox.
        if (c.commands.contains("cmd:mtr")) {
            for (const auto &made : t.server.mailClient->created)
                EXPECT_NE(made.first, MailWorkerKind::DeleteMail) << "nothing in the mailbox is the reports'";
        }
        // Told again, the next call asks for nothing.
        t.air.transcript.clear();
        t.runSession();
        // The confirmed report is not asked for again, and the inbox still holds one message.
        EXPECT_FALSE(t.clientCommands().contains("cmd:mtr"));
        EXPECT_EQ(t.client.files(QStringLiteral("mailsin")).size(), 1);
    }
}

TEST_F(ProtocolSessionTest, AnUnansweredMailSelectionTimesOut)
{
    client.settings().setFlag(SettingId::mbtnMailOver, true);
    listMailbox(server, 2);
    ASSERT_TRUE(client.engine().call(kServerCall));
    ASSERT_TRUE(air.runUntil([&] { return client.engine().mainProStep() == psMLTC3; }));
    DataReceiveProcessor &processor = client.protocol().processor();
    // The bar counts 60 down to 0; the tick that shows 0 acts, the 61st.
    for (int tick = 0; tick < 60; ++tick)
        processor.timWaitClientTimeOutTimer();
    EXPECT_FALSE(client.loggedPart(QStringLiteral("ERROR 8110")));
    // The 61st tick logs 8110 and stops the timer.
    processor.timWaitClientTimeOutTimer();
    EXPECT_TRUE(client.logged(QStringLiteral("ERROR 8110: Client answer timeout. ")));
    EXPECT_FALSE(processor.clientTimeOutActive());
    // The session then runs to its end: the client sends ans:8110 and never sends its selection.
    ASSERT_TRUE(air.runSession());
    EXPECT_EQ(air.linesFrom(client, "ans:").last(), QByteArray("ans:8110"));
    EXPECT_FALSE(clientCommands().contains("cmd:mtcl"));
}

// --- binary blocks on the way ---

TEST_F(ProtocolSessionTest, ACorruptedBlockIsAskedForAgainAndThenPasses)
{
    bool corrupted = false;
    bool inBlock = false;
    // Only the client's bytes are touched: the first piece after a "##bin##" header gets its first
    // byte XORed with 0x55, once per session.
    air.tamper = [&](TestStation &from, const QByteArray &data) {
        if (&from != &client)
            return data;
        if (data.startsWith("##bin##")) {
            inBlock = true;
            return data;
        }
        if (inBlock && !corrupted) {
            corrupted = true;
            QByteArray bad = data;
            bad[0] = char(bad[0] ^ 0x55);
            return bad;
        }
        return data;
    };
    runSession();
    EXPECT_TRUE(corrupted);
    EXPECT_TRUE(server.loggedPart(QStringLiteral("ERROR 9000: BIN transfer CRC error. Try again now... ")));
    EXPECT_EQ(air.linesFrom(server, "ans:9000").size(), 1);
    // The client repeated its login, which then passed.
    EXPECT_EQ(clientCommands(), (QList<QByteArray>{"cmd:login", "cmd:login", "cmd:mtc", "cmd:disc"}));
    // The login block went over the air twice, and the server applied only the one that passed.
    EXPECT_EQ(air.linesFrom(client, "##bin##1|2|").size(), 2);
    EXPECT_EQ(server.mailClient->appliedLogins.size(), 1);
}

TEST_F(ProtocolSessionTest, TheTestButtonForcesExactlyOneCrcError)
{
    serverFetches({"fetched"});
    // The client forces a CRC error on the next block it takes: the mail package, which is then
    // sent again.
    client.protocol().binary().setErrBinRx(true);
    runSession();
    EXPECT_EQ(air.linesFrom(client, "ans:9000").size(), 1);
    EXPECT_EQ(air.linesFrom(server, "##bin##1|3|").size(), 2); // the package came twice
    // The flag clears itself after the one forced error.
    EXPECT_FALSE(client.protocol().binary().mbtnErrBinRx());
    // The package that came twice is stored once.
    EXPECT_EQ(client.files(QStringLiteral("mailsin")).size(), 1);
}

// --- the buttons ---

TEST_F(ProtocolSessionTest, TheFourthDisconnectPressEndsTheSessionHere)
{
    ASSERT_TRUE(client.engine().call(kServerCall));
    Air::report(client, "(4) CONNECTED to DB0SRV");
    // The first three presses leave the session connected.
    for (int press = 1; press <= 3; ++press) {
        client.engine().disconnectPressed();
        EXPECT_EQ(client.engine().mainProStep(), psConnect);
    }
    client.engine().disconnectPressed();
    EXPECT_TRUE(client.logged(QStringLiteral("Hard disconnet carried out!")));
    EXPECT_EQ(client.engine().mainProStep(), psIdle);
    // The press counter is back at zero.
    EXPECT_EQ(client.session().hf().con().bytDiscTry, 0); // counts again from the next session
    // The fourth press queues a link command to end the link here.
    EXPECT_TRUE(client.queuedCommands().contains("#DD"));
}

TEST_F(ProtocolSessionTest, TheModemsLateReportOfAHardDisconnectEndsNothingTwice)
{
    QStringList linkReports;
    // Collects the link reports shown in the terminal, so the test can count how often the modem's
    // report appears.
    QObject::connect(&client.link(), &ModemLink::kdxTerminalText, [&](const QString &text, LineKind kind) {
        if (kind == LineKind::LinkReport)
            linkReports << text.trimmed();
    });
    ASSERT_TRUE(client.engine().call(kServerCall));
    Air::report(client, "(4) CONNECTED to DB0SRV");
    for (int press = 1; press <= 4; ++press)
        client.engine().disconnectPressed();
    ASSERT_EQ(client.engine().mainProStep(), psIdle);
    const int linesBefore = int(client.logTexts.size());

    // The modem's own report of the end comes later: no second line, no second end.
    Air::report(client, "(4) DISCONNECTED fm DB0SRV");
    EXPECT_EQ(linkReports.count(QStringLiteral("(4) DISCONNECTED fm DB0SRV")), 1) << linkReports.join('|').toStdString();
    EXPECT_FALSE(client.loggedPart(QStringLiteral("Called station")));
    EXPECT_TRUE(client.logTexts.mid(linesBefore).filter(QStringLiteral("Disconnected from")).isEmpty());
    EXPECT_EQ(client.logTexts.filter(QStringLiteral("Disconnected from DB0SRV")).size(), 1);

    // The next call's end is reported as usual.
    ASSERT_TRUE(client.engine().call(kServerCall));
    // A busy report on the next call is handled as usual: logged as not available, and the station
    // is idle.
    Air::report(client, "(4) BUSY fm DB0SRV");
    EXPECT_TRUE(client.logged(QStringLiteral("Called station DB0SRV not available.")));
    EXPECT_EQ(client.engine().mainProStep(), psIdle);
    EXPECT_TRUE(linkReports.contains(QStringLiteral("(4) BUSY fm DB0SRV")));
}

TEST_F(ProtocolSessionTest, AHardDisconnectWhileCallingSwallowsTheModemsLinkFailure)
{
    ASSERT_TRUE(client.engine().call(kServerCall));
    for (int press = 1; press <= 4; ++press)
        client.engine().disconnectPressed();
    // The hard disconnect while calling logs one "not available" line at once.
    EXPECT_TRUE(client.logged(QStringLiteral("Called station DB0SRV not available.")));
    Air::report(client, "(4) LINK FAILURE with DB0SRV");
    EXPECT_EQ(client.logTexts.filter(QStringLiteral("Called station")).size(), 1);
    // The later link failure adds no second line, and no line with an empty call (the double
    // blank).
    EXPECT_FALSE(client.logged(QStringLiteral("Called station  not available.")));
}

TEST_F(ProtocolSessionTest, CallNeedsACallAndAnIdleStation)
{
    QSignalSpy notices(&client.station->notices(), &UserNotices::notice);
    // A call of blanks is refused with a notice, whose second argument is the text, and the
    // station stays idle.
    EXPECT_FALSE(client.engine().call("   "));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices[0][1].toString(), QStringLiteral("Please enter a callsign first!"));
    EXPECT_EQ(client.engine().mainProStep(), psIdle);

    // The call path is trimmed, the call alone is its first word, and the path goes into a "c %"
    // command.
    EXPECT_TRUE(client.engine().call("  DB0SRV via DB0DIG "));
    EXPECT_EQ(client.session().hf().con().strHisCallPath, QByteArray("DB0SRV via DB0DIG"));
    EXPECT_EQ(client.session().hf().con().strHisCallOnly, QByteArray("DB0SRV"));
    EXPECT_EQ(inside(client.link()).queues().commands().last().command, QByteArray("c %DB0SRV via DB0DIG"));
    // A second call is refused while the first is still calling.
    EXPECT_FALSE(client.engine().call("DB0SRV")); // already calling
}

TEST_F(ProtocolSessionTest, ACallOnAClosedLinkIsRefused)
{
    // Before host mode runs, and after the link closed: nothing is queued for
    // a later RUN to call out of the blue, and nothing says "calling".
    QSignalSpy notices(&client.station->notices(), &UserNotices::smartConMsg);
    // Both dmNone and dmTerminal count as a closed link.
    for (TDataMode closed : {dmNone, dmTerminal}) {
        client.link().setDataMode(closed);
        EXPECT_FALSE(client.engine().call(kServerCall)) << closed;
        EXPECT_EQ(client.engine().mainProStep(), psIdle);
        EXPECT_TRUE(client.queuedCommands().isEmpty());
        EXPECT_TRUE(client.session().hf().con().strHisCallPath.isEmpty());
    }
    // Neither refusal sent a connect message.
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(client.session().status().linkOpen);

    // dmNormal opens the link, and only then is the call queued.
    client.link().setDataMode(dmNormal);
    EXPECT_TRUE(client.session().status().linkOpen);
    EXPECT_TRUE(client.engine().call(kServerCall));
    EXPECT_EQ(client.queuedCommands(), QList<QByteArray>{"c %DB0SRV"});
}

TEST_F(ProtocolSessionTest, TheConnectionTestAsksTheServerToTryBothAccounts)
{
    // No changeover follows "cmd:ctst": the server's answer needs a modem that
    // gives the link to the side with data waiting.
    air.breakIn = true;
    client.engine().setConTest(true);
    runSession();
    EXPECT_EQ(clientCommands(), (QList<QByteArray>{"cmd:login", "cmd:ctst"}));
    // The server ran its account test exactly once.
    EXPECT_EQ(server.mailClient->accessTests, 1);
    const QList<QByteArray> &login = server.mailClient->appliedLogins.value(0);
    EXPECT_TRUE(login.contains("pse:pop.example.net"));
    EXPECT_TRUE(login.contains("sse:smtp.example.net")); // asked for by the test, with nothing to send
    EXPECT_EQ(air.linesFrom(server, "Goodbye from server...").size(), 1);
    EXPECT_FALSE(client.engine().mbtnConTest()); // released with the link's end
}

TEST_F(ProtocolSessionTest, PacketRadioKindsCallWithoutBlankAndUseUpTheirOwnEchoLine)
{
    ModemLink &link = client.link();
    // Two separate edits: the modem kind, then the data channel.
    editDevice(link, [&](TDeviceData &d) { d.ModemTyp = mtKdxPr; });
    editDevice(link, [&](TDeviceData &d) { d.bytDatChn = 1; });
    ASSERT_TRUE(client.engine().call(kServerCall));
    // These kinds first queue the station's own call twice as "I" commands, then the call with no
    // blank after the "c".
    EXPECT_EQ(client.queuedCommands(), (QList<QByteArray>{"IDL1CLI", "IDL1CLI", "cDB0SRV"}));
    Air::report(client, "(1) CONNECTED to DB0SRV");
    // After the connect the flag is already cleared.
    EXPECT_FALSE(client.session().hf().hideFirstTxEchoLine());
    EXPECT_EQ(client.engine().mainProStep(), psConnect);
}

TEST_F(ProtocolSessionTest, ChatRequestStartsTheChatOnBothSides)
{
    client.engine().setConChat(true);
    ASSERT_TRUE(client.engine().call(kServerCall));
    // Both windows hear of the chat through their session's status.
    ASSERT_TRUE(air.runUntil(
        [&] { return client.session().status().chatActive && server.session().status().chatActive; }));
    EXPECT_EQ(client.engine().mainProStep(), psCCHT2);
    EXPECT_EQ(server.engine().mainProStep(), psCCHT2);
    // The server's answer timer runs while it waits for the caller.
    EXPECT_TRUE(server.protocol().processor().chatAnswerTimerActive());

    // In the chat nothing is read as a command.
    QSignalSpy serverText(&server.protocol().processor(), &DataReceiveProcessor::chatRxText);
    // A command typed in the chat reaches the server as plain text: the server stays in chat and
    // its answer timer stops.
    client.engine().mimMainNewTextInput("cmd:disc\r");
    air.pump();
    EXPECT_EQ(server.engine().mainProStep(), psCCHT2);
    ASSERT_EQ(serverText.size(), 1);
    EXPECT_EQ(serverText[0][0].toString(), QStringLiteral("cmd:disc\r"));
    EXPECT_FALSE(server.protocol().processor().chatAnswerTimerActive()); // the caller answered
}
