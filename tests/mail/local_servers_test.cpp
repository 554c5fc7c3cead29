#include "local_server_fixture.h"
#include "message_container.h"
#include "message_envelope.h"
#include "pop3_session.h"
#include "python_runner.h"
#include "station.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

// Python as the user's e-mail program. It runs on a thread of its own while
// this thread's event loop keeps accepting the connections it makes.
QByteArray runClient(const QString &script, const QByteArray &input = {})
{
    std::optional<QByteArray> result;
    QString error;
    std::atomic<bool> done{false};
    std::unique_ptr<QThread> thread(QThread::create([&] {
        result = runPython(script, input, &error, 30000);
        done = true;
    }));
    thread->start();
    const bool ended = QTest::qWaitFor([&] { return done.load(); }, 40000);
    thread->wait();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(result) << error.toStdString();
    return result.value_or(QByteArray()).trimmed();
}

QString withPort(QString script, quint16 port)
{
    return script.replace(QStringLiteral("PORT"), QString::number(port));
}

const QByteArray kOutgoing = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: via smtplib\r\n\r\n"
                             "line\r\n.\r\n.leading dot\r\n..two dots\r\nend\r\n";

class LocalServersTest : public LocalServerFixture
{
protected:
    void start()
    {
        servers.SetServerState(true);
        ASSERT_TRUE(servers.IsRunning());
    }

    OutgoingEnvelope storedEnvelope(const QString &name, QByteArray *message) const
    {
        QByteArray content = MessageStore::readMessageFile(outPath(name)).value_or(QByteArray());
        QBuffer buffer(&content);
        buffer.open(QIODevice::ReadOnly);
        const OutgoingEnvelope envelope = ReadMsgHeader(buffer);
        *message = buffer.readAll();
        return envelope;
    }
};

} // namespace

TEST_F(LocalServersTest, StartAndStopBothServers)
{
    QSignalSpy states(&servers, &LocalMailServers::serverStateChanged);
    start();
    EXPECT_TRUE(hasLogged(QStringLiteral("POP3s: Server running now... (Port %1)").arg(servers.pop3Port())));
    EXPECT_TRUE(hasLogged(QStringLiteral("SMTPs: Server running now... (Port %1)").arg(servers.smtpPort())));
    servers.SetServerState(false);
    EXPECT_FALSE(servers.IsRunning());
    EXPECT_TRUE(hasLogged("POP3s: Server stopped..."));
    EXPECT_TRUE(hasLogged("SMTPs: Server stopped..."));
    ASSERT_EQ(states.count(), 2);
    EXPECT_TRUE(states.at(0).at(0).toBool());
    EXPECT_FALSE(states.at(1).at(0).toBool());
}

TEST_F(LocalServersTest, APortInUseStopsTheStartAndLeavesNothingListening)
{
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress::Any, 0));
    settings.setNumber(SettingId::asedtLocalSmtpPort, occupant.serverPort());
    QSignalSpy states(&servers, &LocalMailServers::serverStateChanged);
    servers.SetServerState(true);
    EXPECT_FALSE(servers.IsRunning());
    EXPECT_EQ(servers.pop3Port(), 0) << "no half-started server";
    EXPECT_TRUE(hasLogged(QStringLiteral("SMTPs: Can't start the server... (Port %1)").arg(occupant.serverPort())));
    const QStringList lines = logged();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
        return l.startsWith("SMTPs: ") && l.contains("in use", Qt::CaseInsensitive);
    })) << lines.join('\n').toStdString();
    EXPECT_EQ(states.count(), 0);
}

TEST_F(LocalServersTest, SmtplibHandsOverAMessageThatLandsInMailsout)
{
    start();
    const QByteArray out = runClient(withPort(QStringLiteral(R"(
import smtplib, sys
msg = sys.stdin.buffer.read()
with smtplib.SMTP("127.0.0.1", PORT, timeout=20) as s:
    s.ehlo("tester")
    s.sendmail("envelope@example.org", ["bob@example.org", "carl@example.org"], msg)
print("sent")
)"),
                                              servers.smtpPort()),
                                     kOutgoing);
    EXPECT_EQ(out, "sent");
    ASSERT_TRUE(waitForLog("SMTPs: Disconnected..."));
    // Raised once the message is packed; the main thread doesn't wait for that.
    EXPECT_TRUE(QTest::qWaitFor([&] { return flags.bolNeedSyncOut.load(); }, kWaitMs));
    EXPECT_EQ(outNames(), QStringList({"pmail1.msg"}));
    QByteArray message;
    const OutgoingEnvelope envelope = storedEnvelope("pmail1.msg", &message);
    EXPECT_EQ(envelope.sender, "ann@example.org");
    EXPECT_EQ(envelope.recipients, QList<QByteArray>({"bob@example.org", "carl@example.org"}));
    EXPECT_EQ(envelope.account, kUser);
    EXPECT_EQ(message, kOutgoing) << "byte for byte, the dots as the user wrote them";
    EXPECT_EQ(counts.intAllMsgOutCnt(), 1);
}

TEST_F(LocalServersTest, SmtplibLogsInWithTheAccountAndIsRefusedWithAWrongOne)
{
    start();
    const QByteArray out = runClient(withPort(QStringLiteral(R"(
import smtplib
for password in ["wrong", "se cret:pw"]:
    with smtplib.SMTP("127.0.0.1", PORT, timeout=20) as s:
        try:
            s.login("dl1abc", password)
            s.sendmail("a@example.org", ["b@example.org"], b"Subject: auth\r\n\r\nx\r\n")
            print("sent")
        except smtplib.SMTPAuthenticationError as e:
            print("refused", e.smtp_code)
)"),
                                              servers.smtpPort()));
    EXPECT_EQ(out, "refused 535\nsent");
    ASSERT_TRUE(QTest::qWaitFor([&] { return outNames().size() == 1; }, kWaitMs));
    EXPECT_TRUE(hasLogged("SMTPs: Authentication for dl1abc failed!"));
    EXPECT_FALSE(logFileBytes().contains(kPassword));
}

// The mail program learns the limit from EHLO, and a refusal tells the user
// the limit and where it is set, whether the program announces the size or not.
TEST_F(LocalServersTest, SmtplibSeesTheDefaultSizeLimitAndWhyABigMessageIsRefused)
{
    start();
    const QByteArray out = runClient(withPort(QStringLiteral(R"(
import smtplib
head = b"Subject: size\r\n\r\n"
def message(size):
    return head + b"x" * (size - len(head) - 2) + b"\r\n"
with smtplib.SMTP("127.0.0.1", PORT, timeout=20) as s:
    s.ehlo("tester")
    print("SIZE", s.esmtp_features["size"])
    s.sendmail("a@example.org", ["b@example.org"], message(512000))
    print("limit sent")
    try:
        s.sendmail("a@example.org", ["b@example.org"], message(512001))
    except smtplib.SMTPSenderRefused as e:
        print("MAIL", e.smtp_code, e.smtp_error.decode())
    s.rset()
    s.mail("a@example.org")  # no SIZE: the refusal comes after DATA
    s.rcpt("b@example.org")
    code, text = s.data(message(600 * 1024))
    print("DATA", code, text.decode())
)"),
                                              servers.smtpPort()));
    const QByteArray why = "Message too big: the limit for the radio link is 500 kB, set by [PRG] MaxMsgSize in "
                           "settings.ini";
    EXPECT_EQ(out, "SIZE 512000\nlimit sent\nMAIL 552 5.3.4 " + why + "\nDATA 552 5.3.4 " + why);
    ASSERT_TRUE(waitForLog("SMTPs: Disconnected..."));
    EXPECT_EQ(outNames(), QStringList({"pmail1.msg"}));
    EXPECT_EQ(logged().filter(QStringLiteral("SMTPs: Message refused, it is too big: the limit for the radio link is "
                                             "500 kB, set by [PRG] MaxMsgSize in settings.ini"))
                  .size(),
              2);
}

TEST_F(LocalServersTest, PoplibListsRetrievesAndDeletes)
{
    const QByteArray plain = "Subject: plain\r\nMessage-ID: <p1@example.org>\r\n\r\n.\r\n..x\r\nend\r\n";
    QByteArray packed = "Subject: packed\r\n\r\n";
    for (int i = 0; i < 50; ++i)
        packed += QByteArray(70, char('a' + i % 26)) + "\r\n";
    putIn("mail1.msg", plain);
    putIn("pmail1.msg", MessageContainer::pack(packed, 0x1122334455667788ULL));
    start();
    const QByteArray out = runClient(withPort(QStringLiteral(R"(
import poplib, json, base64
p = poplib.POP3("127.0.0.1", PORT, timeout=20)
try:
    p.user("dl1abc"); p.pass_("wrong")
    wrong = "accepted"
except poplib.error_proto as e:
    wrong = e.args[0].decode()
p.quit()
p = poplib.POP3("127.0.0.1", PORT, timeout=20)
greeting = p.getwelcome().decode()
p.user("dl1abc"); p.pass_("se cret:pw")
count, size = p.stat()
uidl = [x.decode() for x in p.uidl()[1]]
msgs = []
octets = 0
for n in range(1, count + 1):
    reply, lines, received = p.retr(n)
    octets += received
    msgs.append(base64.b64encode(b"\r\n".join(lines) + b"\r\n").decode())
p.dele(1)
p.quit()
print(json.dumps({"wrong": wrong, "greeting": greeting, "count": count, "size": size, "octets": octets,
                  "uidl": uidl, "msgs": msgs}))
)"),
                                              servers.pop3Port()));
    const QJsonObject result = QJsonDocument::fromJson(out).object();
    EXPECT_EQ(result["wrong"].toString(),
              "-ERR POP3s: Authentication failed, please check your username and password!");
    EXPECT_EQ(result["greeting"].toString(), "+OK Welcome to the Qorvane - pocketPost Server (POP3)");
    EXPECT_EQ(result["count"].toInt(), 2);
    EXPECT_EQ(result["size"].toInteger(), result["octets"].toInteger());
    EXPECT_EQ(result["size"].toInteger(), plain.size() + packed.size());
    EXPECT_EQ(result["uidl"].toArray().at(0).toString(), "1 p1@example.org");
    const QJsonArray msgs = result["msgs"].toArray();
    ASSERT_EQ(msgs.size(), 2) << out.toStdString();
    EXPECT_EQ(QByteArray::fromBase64(msgs.at(0).toString().toLatin1()), plain);
    EXPECT_EQ(QByteArray::fromBase64(msgs.at(1).toString().toLatin1()), packed);
    ASSERT_TRUE(waitForLog("POP3s: Disconnected..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(inPath("mail1.msg")); }, kWaitMs));
    EXPECT_TRUE(QFile::exists(inPath("pmail1.msg")));
    EXPECT_EQ(counts.intAllMsgInCnt(), 1);
    EXPECT_TRUE(hasLogged("POP3s: Authentication for dl1abc failed!"));
}

// STAT and LIST report what RETR sends (RFC 1939), not the stored files: a
// mail program sets its limits and progress by them. Messages marked with
// DELE are no longer counted.
TEST_F(LocalServersTest, StatAndListGiveTheOctetsPoplibReceives)
{
    const QList<QByteArray> contents = {
        "Subject: crlf\r\n\r\n.\r\n..two\r\nend\r\n", // stuffed lines count without their dot
        "Subject: bare lf\n\nline\n.dot\n\nlast\n",   // every LF goes out as CR LF
        "Subject: no line end\r\n\r\nlast line",      // the last line gets its CR LF
        "Subject: lone cr\r\n\r\ntext\r",             // so does a last line ending in CR
        "",                                           // an empty message
    };
    QByteArray big = "Subject: packed\r\n\r\n";
    for (int i = 0; i < 400; ++i)
        big += ".dot line " + QByteArray::number(i) + (i % 3 ? "\r\n" : "\n");
    for (int i = 0; i < contents.size(); ++i)
        putIn(QStringLiteral("mail%1.msg").arg(i + 1), contents.at(i));
    putIn("pmail1.msg", MessageContainer::pack(big, 0x0123456789ABCDEFULL));
    start();
    const QByteArray out = runClient(withPort(QStringLiteral(R"(
import poplib, json
p = poplib.POP3("127.0.0.1", PORT, timeout=20)
p.user("dl1abc"); p.pass_("se cret:pw")
result = {"stat": p.stat()}
result["list"] = [x.decode() for x in p.list()[1]]
result["octets"] = [p.retr(n)[2] for n in range(1, result["stat"][0] + 1)]
p.dele(2)
p.dele(6)
result["statMarked"] = p.stat()
result["listMarked"] = [x.decode() for x in p.list()[1]]
try:
    result["listOne"] = p.list(2).decode()
except poplib.error_proto as e:
    result["listOne"] = e.args[0].decode()
result["listThree"] = p.list(3).decode()
p.rset()
result["statReset"] = p.stat()
p.quit()
print(json.dumps(result))
)"),
                                              servers.pop3Port()));
    const QJsonObject result = QJsonDocument::fromJson(out).object();
    const QJsonArray octets = result["octets"].toArray();
    ASSERT_EQ(octets.size(), 6) << out.toStdString();
    qint64 total = 0;
    QJsonArray expectedList;
    for (int i = 0; i < octets.size(); ++i) {
        total += octets.at(i).toInteger();
        expectedList.append(QStringLiteral("%1 %2").arg(i + 1).arg(octets.at(i).toInteger()));
    }
    EXPECT_EQ(octets.at(4).toInteger(), 0);
    EXPECT_EQ(result["stat"].toArray(), (QJsonArray{6, total}));
    EXPECT_EQ(result["list"].toArray(), expectedList);

    const qint64 marked = octets.at(1).toInteger() + octets.at(5).toInteger();
    EXPECT_EQ(result["statMarked"].toArray(), (QJsonArray{4, total - marked}));
    QJsonArray listMarked = expectedList;
    listMarked.removeAt(5);
    listMarked.removeAt(1);
    EXPECT_EQ(result["listMarked"].toArray(), listMarked);
    EXPECT_EQ(result["listOne"].toString(), "-ERR message 2 already deleted");
    EXPECT_EQ(result["listThree"].toString(), QStringLiteral("+OK 3 %1").arg(octets.at(2).toInteger()));
    EXPECT_EQ(result["statReset"].toArray(), (QJsonArray{6, total}));
    ASSERT_TRUE(waitForLog("POP3s: Disconnected..."));
    EXPECT_EQ(counts.intAllMsgInCnt(), 6) << "RSET: nothing deleted";
}

// Each message is decoded once for its size: a later connection takes the
// figure from the counts, until the file is replaced.
TEST_F(LocalServersTest, MessageSizesAreWorkedOutOncePerFile)
{
    putIn("pmail1.msg", MessageContainer::pack("Subject: a\r\n\r\nbody\r\n", 1));
    servers.UpdateMsgInList();
    Pop3Session first(servers);
    first.greeting();
    first.receive(QByteArray("USER ") + kUser + "\r\nPASS " + kPassword + "\r\n");
    EXPECT_EQ(first.receive("STAT\r\n"), "+OK 1 20\r\n");
    first.receive("QUIT\r\n");
    EXPECT_EQ(counts.knownMessageSize(inPath("pmail1.msg")), 20);
    EXPECT_EQ(counts.maildropEntry(1)->messageSize, 20) << "kept across the rebuild at QUIT";

    // Another message under the same name is another file.
    QFile::remove(inPath("pmail1.msg"));
    putIn("pmail1.msg", MessageContainer::pack("Subject: longer\r\n\r\nbody\r\n", 2));
    EXPECT_EQ(counts.knownMessageSize(inPath("pmail1.msg")), -1);
    servers.UpdateMsgInList();
    Pop3Session second(servers);
    second.greeting();
    second.receive(QByteArray("USER ") + kUser + "\r\nPASS " + kPassword + "\r\n");
    EXPECT_EQ(second.receive("LIST 1\r\n"), "+OK 1 25\r\n");
}

TEST_F(LocalServersTest, TheWelcomeMailIsAProperUtf8Message)
{
    ASSERT_TRUE(servers.generateWelcomeMail());
    ASSERT_TRUE(QFile::exists(inPath("mail1.msg")));
    EXPECT_EQ(counts.intAllMsgInCnt(), 1);
    const QByteArray out = runClient(QStringLiteral(R"(
import email, email.policy, json
m = email.message_from_bytes(open(r"%1", "rb").read(), policy=email.policy.default)
print(json.dumps({"subject": m["Subject"], "charset": m.get_content_charset(), "priority": m["X-Priority"],
                  "id": m["Message-ID"], "from": m["From"], "body": m.get_content().splitlines()}))
)").arg(inPath("mail1.msg")));
    const QJsonObject mail = QJsonDocument::fromJson(out).object();
    EXPECT_EQ(mail["subject"].toString(), "Welcome to the TOVmail system...");
    EXPECT_EQ(mail["charset"].toString(), "utf-8");
    EXPECT_EQ(mail["priority"].toString(), "2");
    EXPECT_TRUE(mail["id"].toString().startsWith("<tovmail-welcome-")) << out.toStdString();
    EXPECT_EQ(mail["from"].toString(), "tovmail@welcome.tovmail.test");
    QStringList body;
    for (const QJsonValue &line : mail["body"].toArray())
        body << line.toString();
    ASSERT_GE(body.size(), 6) << out.toStdString();
    EXPECT_EQ(body.at(0), "Hello and welcome to TOVmail program,");
    EXPECT_EQ(body.at(2), "here can follow a short discription of the system...");
    EXPECT_EQ(body.at(5), QStringLiteral("Кирилица, Кириллица, Ćirilica/Ћирилица"));
    // A second one takes the next free name.
    ASSERT_TRUE(servers.generateWelcomeMail());
    EXPECT_TRUE(QFile::exists(inPath("mail2.msg")));
}

TEST_F(LocalServersTest, BusyAndSilentClientsAreTurnedAway)
{
    servers.setConnectionLimits({.maxConnections = 1, .maxPerAddress = 1, .idleTimeoutMs = 300});
    start();
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, servers.pop3Port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.canReadLine(); }, kWaitMs));
    EXPECT_TRUE(first.readLine().startsWith("+OK Welcome"));
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, servers.pop3Port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.canReadLine(); }, kWaitMs));
    EXPECT_EQ(second.readLine(), Pop3Session::busyReply());
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
    // The first one says nothing and is dropped.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
    EXPECT_TRUE(waitForLog("POP3s: Disconnected..."));
}

TEST_F(LocalServersTest, StoppingEndsOpenConnections)
{
    start();
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, servers.smtpPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.canReadLine(); }, kWaitMs));
    servers.SetServerState(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
    EXPECT_TRUE(hasLogged("SMTPs: Disconnected..."));
}

TEST(StationMailServers, TheStationHoldsTheServersAndStopsThemAtTheEnd)
{
    TempProgramFolder folder;
    Station station(folder.path());
    station.createProgramFolders();
    station.settings().setNumber(SettingId::asedtLocalPop3Port, 0);
    station.settings().setNumber(SettingId::asedtLocalSmtpPort, 0);
    EXPECT_TRUE(station.flags().bolNeedStatusUpdate) << "counted when made";
    station.mailServers().SetServerState(true);
    EXPECT_TRUE(station.mailServers().IsRunning());
    station.shutdown();
    EXPECT_FALSE(station.mailServers().IsRunning());
}

// A message is kept as it came before the client hears "accepted"; a run
// that ended before packing it leaves the journal, which the next start packs.
TEST_F(LocalServersTest, AJournalLeftByAnEarlierRunIsPackedAtStart)
{
    const std::optional<QString> journal = store.storeJournal({"bob@example.org", "cy@example.org"}, kUser, kOutgoing);
    ASSERT_TRUE(journal);
    EXPECT_TRUE(outNames().isEmpty()) << "no listing sees a journal";
    EXPECT_EQ(store.listJournals(), QStringList{*journal});
    {
        LocalMailServers restarted(log, settings, store, counts, flags);
        restarted.waitUntilStored();
    }
    EXPECT_FALSE(QFile::exists(*journal));
    ASSERT_EQ(outNames(), QStringList({"pmail1.msg"}));
    QByteArray message;
    const OutgoingEnvelope envelope = storedEnvelope("pmail1.msg", &message);
    EXPECT_EQ(envelope.sender, "ann@example.org");
    EXPECT_EQ(envelope.recipients, QList<QByteArray>({"bob@example.org", "cy@example.org"}));
    EXPECT_EQ(envelope.account, kUser);
    EXPECT_EQ(message, kOutgoing);
    EXPECT_EQ(counts.intAllMsgOutCnt(), 1);
}
