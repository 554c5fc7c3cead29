/*
 * Runs the local POP3 and SMTP servers end to end against real mail clients. Most tests start them
 * through the fixture's servers object and drive them with a Python smtplib or poplib script given
 * to runClient, or with the socket client MailProgramPop3 on this thread. They then check the log
 * lines, the files in mailsin, mailsout and the journal folder, and the message counts. Waits go
 * through QTest::qWaitFor so that the servers' events keep being handled meanwhile. Tests that
 * need a file or a disk that cannot be written hand themselves over to SMALL_DISK_RUN_INSIDE when
 * not already inside SmallDisk's namespace.
 */
#include "local_server_fixture.h"
#include "message_container.h"
#include "message_envelope.h"
#include "pop3_session.h"
#include "python_runner.h"
#include "small_disk.h"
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
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// A message as a mail program hands it in: a lone "." line, a line with one leading dot and one
// with two. smtplib dot-stuffs these on the wire, so the server has to undo the stuffing exactly
// for the stored bytes to equal this constant again.
const QByteArray kOutgoing = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: via smtplib\r\n\r\n"
                             "line\r\n.\r\n.leading dot\r\n..two dots\r\nend\r\n";

// Adds two helpers to LocalServerFixture; servers, settings, store, counts, flags, log and the
// folder helpers used below are the fixture's.
class LocalServersTest : public LocalServerFixture
{
protected:
    // Turns both servers on and fails the test if IsRunning does not then report true.
    void start()
    {
        servers.SetServerState(true);
        ASSERT_TRUE(servers.IsRunning());
    }

    // Reads a mailsout file, splits the envelope header off with ReadMsgHeader and writes the
    // remaining bytes, the message with its trace line, to *message, which must not be null.
    OutgoingEnvelope storedEnvelope(const QString &name, QByteArray *message) const
    {
        // A missing or unreadable file becomes empty content, so ReadMsgHeader sees an empty
        // buffer instead of the test stopping here.
        QByteArray content = MessageStore::readMessageFile(outPath(name)).value_or(QByteArray());
        QBuffer buffer(&content);
        buffer.open(QIODevice::ReadOnly);
        // ReadMsgHeader consumes only the envelope, which leaves the buffer positioned at the
        // message for the readAll below.
        const OutgoingEnvelope envelope = ReadMsgHeader(buffer);
        *message = buffer.readAll();
        return envelope;
    }
};

} // namespace

// One start and one stop must log a running line carrying each server's port and a stopped line
// for each server, and emit serverStateChanged exactly twice.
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
    // Asserted first so that at(1) is never reached when fewer than two signals came.
    ASSERT_EQ(states.count(), 2);
    // The first signal carries true (running) and the second false (stopped).
    EXPECT_TRUE(states.at(0).at(0).toBool());
    EXPECT_FALSE(states.at(1).at(0).toBool());
}

TEST_F(LocalServersTest, APortInUseStopsTheStartAndLeavesNothingListening)
{
    QTcpServer occupant;
    // Port 0 lets the system pick a free port; the occupant then holds it, so an SMTP server told
    // to use it cannot listen.
    ASSERT_TRUE(occupant.listen(QHostAddress::Any, 0));
    settings.setNumber(SettingId::asedtLocalSmtpPort, occupant.serverPort());
    QSignalSpy states(&servers, &LocalMailServers::serverStateChanged);
    servers.SetServerState(true);
    EXPECT_FALSE(servers.IsRunning());
    // POP3 would start without trouble, so a port of 0 here shows it is not left listening once
    // SMTP fails.
    EXPECT_EQ(servers.pop3Port(), 0) << "no half-started server";
    EXPECT_TRUE(hasLogged(QStringLiteral("SMTPs: Can't start the server... (Port %1)").arg(occupant.serverPort())));
    const QStringList lines = logged();
    // Besides the fixed failure line, the SMTP log must pass on the socket's own reason, whose
    // text mentions the port being in use.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &l) {
        return l.startsWith("SMTPs: ") && l.contains("in use", Qt::CaseInsensitive);
    })) << lines.join('\n').toStdString();
    // A start that fails announces no state change at all.
    EXPECT_EQ(states.count(), 0);
}

TEST_F(LocalServersTest, SmtplibHandsOverAMessageThatLandsInMailsout)
{
    start();
    // withPort puts the server's port in for PORT; kOutgoing is fed to the script's standard input
    // as the message bytes.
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
    // The script prints "sent" only when sendmail returned without raising an exception.
    EXPECT_EQ(out, "sent");
    // The message is packed after the session ends, so the test first waits for the disconnect and
    // then for bolNeedSyncOut.
    ASSERT_TRUE(waitForLog("SMTPs: Disconnected..."));
    // Raised once the message is packed; the main thread doesn't wait for that.
    EXPECT_TRUE(QTest::qWaitFor([&] { return flags.bolNeedSyncOut.load(); }, kWaitMs));
    EXPECT_EQ(outNames(), QStringList({"pmail1.msg"}));
    QByteArray message;
    const OutgoingEnvelope envelope = storedEnvelope("pmail1.msg", &message);
    EXPECT_EQ(envelope.sender, "ann@example.org");
    EXPECT_EQ(envelope.recipients, QList<QByteArray>({"bob@example.org", "carl@example.org"}));
    // The account is kUser even though this client never logs in.
    EXPECT_EQ(envelope.account, kUser);
    // SplitTraceLine separates the Received line the server put in front, which names the EHLO
    // argument "tester" and the client's address.
    const auto [trace, handedIn] = SplitTraceLine(message);
    EXPECT_TRUE(trace.startsWith("Received: from tester ([127.0.0.1])\r\n\tby ")) << trace.toStdString();
    EXPECT_EQ(handedIn, kOutgoing) << "byte for byte after the trace line, the dots as the user wrote them";
    EXPECT_EQ(counts.intAllMsgOutCnt(), 1);
}

TEST_F(LocalServersTest, SmtplibLogsInWithTheAccountAndIsRefusedWithAWrongOne)
{
    start();
    // Two sessions, the wrong password first; smtplib raises SMTPAuthenticationError with the
    // reply code when login is refused.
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
    // The refusal has to be 535, and the second session with the right password sends normally.
    EXPECT_EQ(out, "refused 535\nsent");
    // Only the message from the authenticated session is stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outNames().size() == 1; }, kWaitMs));
    EXPECT_TRUE(hasLogged("SMTPs: Authentication for dl1abc failed!"));
    // The failure is logged by user name, and the password never reaches the log file.
    EXPECT_FALSE(logFileBytes().contains(kPassword));
}

// The mail program learns the limit from EHLO, and a refusal tells the user
// the limit and where it is set, whether the program announces the size or not.
TEST_F(LocalServersTest, SmtplibSeesTheDefaultSizeLimitAndWhyABigMessageIsRefused)
{
    // message(size) builds exactly size bytes: the 17-byte head, size minus 19 x's and a closing
    // CR LF, so message(512000) sits right on the advertised limit.
    start();
    // smtplib adds SIZE= to MAIL FROM when EHLO advertises SIZE, so the 512001-byte message is
    // refused at MAIL. The later manual mail() sends no size, so the 614400-byte message is
    // refused only after DATA.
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
    // The advertised 512000 bytes is the 500 kB named in the text, 500 × 1024.
    const QByteArray why = "Message too big: the limit for the radio link is 500 kB, set by [PRG] MaxMsgSize in "
                           "settings.ini";
    // Both refusals carry 552 with enhanced code 5.3.4 and the same explanation.
    EXPECT_EQ(out, "SIZE 512000\nlimit sent\nMAIL 552 5.3.4 " + why + "\nDATA 552 5.3.4 " + why);
    ASSERT_TRUE(waitForLog("SMTPs: Disconnected..."));
    // Only the message exactly at the limit is stored.
    EXPECT_EQ(outNames(), QStringList({"pmail1.msg"}));
    // Each refusal logs the reason once, two in all.
    EXPECT_EQ(logged().filter(QStringLiteral("SMTPs: Message refused, it is too big: the limit for the radio link is "
                                             "500 kB, set by [PRG] MaxMsgSize in settings.ini"))
                  .size(),
              2);
}

TEST_F(LocalServersTest, PoplibListsRetrievesAndDeletes)
{
    // A plain message whose body holds a lone "." line and a line starting with "..", both of
    // which need dot-stuffing when sent out.
    const QByteArray plain = "Subject: plain\r\nMessage-ID: <p1@example.org>\r\n\r\n.\r\n..x\r\nend\r\n";
    // 50 lines of 70 letters give a body large enough to make packing worthwhile.
    QByteArray packed = "Subject: packed\r\n\r\n";
    for (int i = 0; i < 50; ++i)
        packed += QByteArray(70, char('a' + i % 26)) + "\r\n";
    putIn("mail1.msg", plain);
    // The packed copy is kept in mailsin as pmail1.msg, and the POP3 server has to unpack it when
    // sending.
    putIn("pmail1.msg", MessageContainer::pack(packed, 0x1122334455667788ULL));
    start();
    // The first connection tries a wrong password and keeps the server's error text. The second
    // lists, reads every message, marks message 1 for deletion and quits, which carries the
    // deletion out.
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
    // STAT's total has to equal the octets poplib counted while retrieving, after it undid the
    // dot-stuffing.
    EXPECT_EQ(result["size"].toInteger(), result["octets"].toInteger());
    // The packed message counts at its unpacked size, so the total is the two plain texts added
    // up.
    EXPECT_EQ(result["size"].toInteger(), plain.size() + packed.size());
    const QJsonArray uidl = result["uidl"].toArray();
    ASSERT_EQ(uidl.size(), 2);
    // Each unique id begins with the stored file's name without its extension.
    EXPECT_TRUE(uidl.at(0).toString().startsWith("1 mail1.")) << "the file's own id";
    EXPECT_TRUE(uidl.at(1).toString().startsWith("2 pmail1."));
    const QJsonArray msgs = result["msgs"].toArray();
    ASSERT_EQ(msgs.size(), 2) << out.toStdString();
    EXPECT_EQ(QByteArray::fromBase64(msgs.at(0).toString().toLatin1()), plain);
    // poplib strips line ends and stuffing, so rejoining with CR LF has to give back the stored
    // text byte for byte.
    EXPECT_EQ(QByteArray::fromBase64(msgs.at(1).toString().toLatin1()), packed);
    ASSERT_TRUE(waitForLog("POP3s: Disconnected..."));
    // Deletion happens after QUIT, so the test polls until mail1.msg is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(inPath("mail1.msg")); }, kWaitMs));
    EXPECT_TRUE(QFile::exists(inPath("pmail1.msg")));
    // One of the two messages is left in the count.
    EXPECT_EQ(counts.intAllMsgInCnt(), 1);
    EXPECT_TRUE(hasLogged("POP3s: Authentication for dl1abc failed!"));
}

// STAT and LIST report what RETR sends (RFC 1939), not the stored files: a
// mail program sets its limits and progress by them. Messages marked with
// DELE are no longer counted.
TEST_F(LocalServersTest, StatAndListGiveTheOctetsPoplibReceives)
{
    // Five plain messages whose line ends or dots make the bytes sent differ from the bytes
    // stored.
    const QList<QByteArray> contents = {
        "Subject: crlf\r\n\r\n.\r\n..two\r\nend\r\n", // stuffed lines count without their dot
        "Subject: bare lf\n\nline\n.dot\n\nlast\n",   // every LF goes out as CR LF
        "Subject: no line end\r\n\r\nlast line",      // the last line gets its CR LF
        "Subject: lone cr\r\n\r\ntext\r",             // so does a last line ending in CR
        "",                                           // an empty message
    };
    // Lines whose index is a multiple of 3 end in a bare LF and the others in CR LF; every line
    // starts with a dot. Packed, this becomes message 6, pmail1.msg.
    QByteArray big = "Subject: packed\r\n\r\n";
    for (int i = 0; i < 400; ++i)
        big += ".dot line " + QByteArray::number(i) + (i % 3 ? "\r\n" : "\n");
    // Stored as mail1.msg to mail5.msg, messages 1 to 5 in the listing.
    for (int i = 0; i < contents.size(); ++i)
        putIn(QStringLiteral("mail%1.msg").arg(i + 1), contents.at(i));
    putIn("pmail1.msg", MessageContainer::pack(big, 0x0123456789ABCDEFULL));
    start();
    // The script reads STAT, LIST and each RETR's octets, marks messages 2 and 6, and reads STAT
    // and LIST again. It then asks LIST for the marked message 2 and for 3, and finally checks
    // STAT after RSET.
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
    // The expected LIST lines are built from the octets poplib received, so the test compares the
    // server's figures with what it actually sent without working out each conversion.
    for (int i = 0; i < octets.size(); ++i) {
        total += octets.at(i).toInteger();
        expectedList.append(QStringLiteral("%1 %2").arg(i + 1).arg(octets.at(i).toInteger()));
    }
    // The empty message is sent as 0 octets.
    EXPECT_EQ(octets.at(4).toInteger(), 0);
    EXPECT_EQ(result["stat"].toArray(), (QJsonArray{6, total}));
    EXPECT_EQ(result["list"].toArray(), expectedList);

    // Marking messages 2 and 6 takes their octets out of the total and leaves 4 messages.
    const qint64 marked = octets.at(1).toInteger() + octets.at(5).toInteger();
    EXPECT_EQ(result["statMarked"].toArray(), (QJsonArray{4, total - marked}));
    QJsonArray listMarked = expectedList;
    // Index 5 is removed before index 1 so that the first removal does not shift the second.
    listMarked.removeAt(5);
    listMarked.removeAt(1);
    EXPECT_EQ(result["listMarked"].toArray(), listMarked);
    // LIST for a marked message answers an error instead of its size.
    EXPECT_EQ(result["listOne"].toString(), "-ERR message 2 already deleted");
    EXPECT_EQ(result["listThree"].toString(), QStringLiteral("+OK 3 %1").arg(octets.at(2).toInteger()));
    EXPECT_EQ(result["statReset"].toArray(), (QJsonArray{6, total}));
    ASSERT_TRUE(waitForLog("POP3s: Disconnected..."));
    // RSET unmarked everything, so QUIT removed nothing and all 6 are still counted.
    EXPECT_EQ(counts.intAllMsgInCnt(), 6) << "RSET: nothing deleted";
}

// Each message is decoded once for its size: a later connection takes the
// figure from the counts, until the file is replaced.
TEST_F(LocalServersTest, MessageSizesAreWorkedOutOncePerFile)
{
    // Unpacked, "Subject: a\r\n\r\nbody\r\n" is 20 bytes: 10 for the header text, 2 and 2 for the
    // line ends, 4 for "body" and 2 more.
    putIn("pmail1.msg", MessageContainer::pack("Subject: a\r\n\r\nbody\r\n", 1));
    // Without a running server the list of incoming messages is rebuilt by hand, so the session
    // created next sees the file.
    servers.UpdateMsgInList();
    // Pop3Session is driven here without a socket: receive takes raw command bytes and returns the
    // reply bytes.
    Pop3Session first(servers);
    first.greeting();
    first.receive(QByteArray("USER ") + kUser + "\r\nPASS " + kPassword + "\r\n");
    EXPECT_EQ(first.receive("STAT\r\n"), "+OK 1 20\r\n");
    first.receive("QUIT\r\n");
    // The decoded size is now on record for that file's path.
    EXPECT_EQ(counts.knownMessageSize(inPath("pmail1.msg")), 20);
    // QUIT rebuilds the maildrop, and the rebuilt entry keeps the size instead of decoding again.
    EXPECT_EQ(counts.maildropEntry(1)->messageSize, 20) << "kept across the rebuild at QUIT";

    // Another message under the same name is another file.
    QFile::remove(inPath("pmail1.msg"));
    putIn("pmail1.msg", MessageContainer::pack("Subject: longer\r\n\r\nbody\r\n", 2));
    // -1 shows that no size is on record: the recorded figure belonged to the removed file, not to
    // the name.
    EXPECT_EQ(counts.knownMessageSize(inPath("pmail1.msg")), -1);
    servers.UpdateMsgInList();
    Pop3Session second(servers);
    second.greeting();
    second.receive(QByteArray("USER ") + kUser + "\r\nPASS " + kPassword + "\r\n");
    // The new message is "Subject: longer" (15) + 2 + 2 + "body" (4) + 2 = 25 bytes.
    EXPECT_EQ(second.receive("LIST 1\r\n"), "+OK 1 25\r\n");
}

namespace {

// Upper bound for each line wait in MailProgramPop3; a reply that does not arrive within it comes
// back empty.
constexpr int kClientWaitMs = 15000;

// A POP3 client over a real socket; the servers answer on this thread while it waits.
class MailProgramPop3
{
public:
    // No separate wait for the connection: it completes during the wait for the greeting line.
    explicit MailProgramPop3(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_greeting = line();
    }

    bool greeted() const { return m_greeting.startsWith("+OK"); }

    // Returns one reply line with its CR LF, or empty bytes if none came before the wait ended or
    // the connection closed.
    QByteArray command(const QByteArray &text)
    {
        m_socket.write(text + "\r\n");
        return line();
    }

    // A command with a multi-line answer: its first line and, after a
    // "+OK", the lines up to the "." line.
    QByteArray multiLine(const QByteArray &text)
    {
        // An error reply has no body, so it is returned on its own.
        QByteArray answer = command(text);
        if (!answer.startsWith("+OK"))
            return answer;
        // An empty line means a timeout or a closed connection and ends the loop. The lines are
        // kept with their CR LF and with any stuffing, which lets tests compare against "+OK
        // ...\r\n" + message + ".\r\n".
        for (QByteArray next = line(); !next.isEmpty(); next = line()) {
            answer += next;
            if (next == ".\r\n")
                break;
        }
        return answer;
    }

    // Through &&, PASS is sent only when USER was accepted.
    bool login(const char *user, const char *password)
    {
        return command(QByteArray("USER ") + user).startsWith("+OK")
               && command(QByteArray("PASS ") + password).startsWith("+OK");
    }

private:
    // qWaitFor keeps handling events, which is what lets the servers answer on this thread. Its
    // result is ignored, because readLine then returns whatever there is: a whole line, part of
    // one, or nothing.
    QByteArray line()
    {
        (void)QTest::qWaitFor([&] { return m_socket.canReadLine() || m_socket.state() == QAbstractSocket::UnconnectedState; },
                        kClientWaitMs);
        return m_socket.readLine();
    }

    QTcpSocket m_socket;
    QByteArray m_greeting;
};

// Each n gives its own subject, and bodyLines sets the size, so messages can be told apart by
// content.
QByteArray arrivingMessage(int n, int bodyLines)
{
    QByteArray message = "From: ann@example.org\r\nSubject: arrived " + QByteArray::number(n) + "\r\n\r\n";
    for (int line = 0; line < bodyLines; ++line)
        message += "line " + QByteArray::number(line) + "\r\n";
    return message;
}

// Which of the two sessions logs in first: the one that goes on with the
// old listing, or the one that deletes.
class TwoPop3SessionsTest : public LocalServerFixture, public ::testing::WithParamInterface<bool>
{
};

} // namespace

// Two mail programs on one maildrop (a phone and a PC): B deletes message 1,
// a message arriving over the air takes the freed name, and A, which listed
// the old message 1, neither gets the new one nor deletes it.
TEST_P(TwoPop3SessionsTest, AMessageArrivingUnderAFreedNameIsNeitherSentNorDeletedByAnOlderListing)
{
    // true makes the session that keeps the old listing log in first, false the deleting one.
    const bool staleFirst = GetParam();
    const QByteArray old = arrivingMessage(1, 5);
    const QByteArray kept = arrivingMessage(2, 6);
    // storeNumbered picks the first free number, so the first packed message is pmail1.msg and the
    // second takes the next name.
    ASSERT_EQ(store.storeNumbered(MailFolder::MailsIn, MessageFileKind::Packed, MessageContainer::pack(old, 1)),
              QStringLiteral("pmail1.msg"));
    ASSERT_TRUE(store.storeNumbered(MailFolder::MailsIn, MessageFileKind::Packed, MessageContainer::pack(kept, 2)));
    servers.SetServerState(true);
    ASSERT_TRUE(servers.IsRunning());

    std::unique_ptr<MailProgramPop3> stale;
    std::unique_ptr<MailProgramPop3> deleting;
    // Both clients log in, and therefore take their listings, before anything is deleted; the
    // parameter sets only which of them does so first.
    for (bool makeStale : {staleFirst, !staleFirst}) {
        auto client = std::make_unique<MailProgramPop3>(servers.pop3Port());
        ASSERT_TRUE(client->greeted());
        ASSERT_TRUE(client->login(kUser, kPassword));
        (makeStale ? stale : deleting) = std::move(client);
    }
    // The old message's unique id is kept to compare later answers against.
    const QByteArray oldUid = stale->command("UIDL 1");
    ASSERT_EQ(stale->multiLine("RETR 1"), "+OK message follows\r\n" + old + ".\r\n");
    EXPECT_EQ(deleting->command("DELE 1"), "+OK message 1 deleted\r\n");
    EXPECT_EQ(deleting->command("QUIT"), "+OK Server signing off (maildrop empty)\r\n");
    // The file is removed when the deleting session quits; the test waits for that before the name
    // is reused.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(inPath("pmail1.msg")); }, kWaitMs));

    // Mail arrives over the air, as the unpacker stores it: the first free number.
    const QByteArray fresh = arrivingMessage(3, 7);
    // The new message gets pmail1.msg, the name just freed.
    ASSERT_EQ(store.storeNumbered(MailFolder::MailsIn, MessageFileKind::Packed, MessageContainer::pack(fresh, 3)),
              QStringLiteral("pmail1.msg"));
    servers.UpdateMsgInList();

    // The stale session's message 1 still means the removed file, so the server refuses to read
    // under that name rather than sending the new message.
    EXPECT_EQ(stale->command("RETR 1"), "-ERR Can't read the message file\r\n") << "never the new message";
    EXPECT_EQ(stale->command("TOP 1 0"), "-ERR Can't read the message file\r\n");
    // The stale listing, unique id included, stays as it was taken.
    EXPECT_EQ(stale->command("UIDL 1"), oldUid) << "the listing stays as it was";
    // The stale DELE is accepted, yet the file now under that name survives QUIT, as the check
    // below shows.
    EXPECT_EQ(stale->command("DELE 1"), "+OK message 1 deleted\r\n");
    EXPECT_EQ(stale->command("QUIT"), "+OK Server signing off (maildrop empty)\r\n");
    ASSERT_TRUE(waitForLog("POP3s: Disconnected..."));

    // The new message is there for the next session, under an id of its own.
    ASSERT_TRUE(QFile::exists(inPath("pmail1.msg")));
    MailProgramPop3 next(servers.pop3Port());
    ASSERT_TRUE(next.login(kUser, kPassword));
    // The next session lists both the new message and the one kept.
    EXPECT_TRUE(next.command("STAT").startsWith("+OK 2 "));
    // The new file, being pmail1.msg, comes first and the kept one second.
    EXPECT_EQ(next.multiLine("RETR 1"), "+OK message follows\r\n" + fresh + ".\r\n");
    EXPECT_EQ(next.multiLine("RETR 2"), "+OK message follows\r\n" + kept + ".\r\n");
    // The same file name gives a different unique id for the new file.
    EXPECT_NE(next.command("UIDL 1"), oldUid);
    EXPECT_EQ(next.command("QUIT"), "+OK Server signing off (maildrop empty)\r\n");
}

// Runs the test with both login orders and gives each case a readable name.
INSTANTIATE_TEST_SUITE_P(EitherLoginFirst, TwoPop3SessionsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("OlderListingFirst") : std::string("DeletingSessionFirst");
                         });

namespace {

// Sets or clears a file's immutable flag: nobody, root included, may delete it then.
bool setImmutable(const QString &path, bool on)
{
    // Opens the file read-only, reads its inode flags, sets or clears FS_IMMUTABLE_FL and writes
    // them back. The && skips the write when the read failed, and false is returned when the open,
    // the read or the write fails, for instance without the right to change the flag.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

} // namespace

// QUIT tells the client when a message it deleted could not be removed (RFC 1939).
TEST_F(LocalServersTest, QuitAnswersAnErrorWhenADeletionFails)
{
    putIn("mail1.msg", "Subject: one\r\n\r\nbody\r\n");
    putIn("mail2.msg", "Subject: two\r\n\r\nbody\r\n");
    // mail2.msg can't be removed: immutable where root may set that, else a
    // mount point (EBUSY) in a user and mount namespace of the test's own.
    const bool immutable = setImmutable(inPath("mail2.msg"), true);
    // Neither the flag nor the SmallDisk namespace is available here: the test is handed to
    // SMALL_DISK_RUN_INSIDE, and this run ends. Checking inside() keeps it from being handed over
    // twice.
    if (!immutable && !SmallDisk::inside()) {
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    // The test folder must go afterwards, whatever fails.
    const std::unique_ptr<void, std::function<void(void *)>> thaw(this, [&](void *) {
        if (immutable)
            setImmutable(inPath("mail2.msg"), false);
        else
            ::umount2(QFile::encodeName(inPath("mail2.msg")).constData(), MNT_DETACH);
    });
    if (!immutable) {
        // A file bind-mounted onto itself is a mount point, and removing it fails with EBUSY.
        const QByteArray path = QFile::encodeName(inPath("mail2.msg"));
        ASSERT_EQ(::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    }
    start();
    MailProgramPop3 client(servers.pop3Port());
    ASSERT_TRUE(client.login(kUser, kPassword));
    // DELE only marks a message, so both answers are +OK; the failure can only show at QUIT.
    EXPECT_EQ(client.command("DELE 1"), "+OK message 1 deleted\r\n");
    EXPECT_EQ(client.command("DELE 2"), "+OK message 2 deleted\r\n");
    // QUIT removes mail1.msg, cannot remove mail2.msg and answers an error for the whole session.
    EXPECT_EQ(client.command("QUIT"), "-ERR Some deleted messages not removed\r\n");
    EXPECT_FALSE(QFile::exists(inPath("mail1.msg")));
    EXPECT_TRUE(QFile::exists(inPath("mail2.msg")));
    EXPECT_TRUE(hasLogged(QStringLiteral("POP3s: Can't delete %1").arg(inPath("mail2.msg"))));
    // The count follows the files actually left.
    EXPECT_EQ(counts.intAllMsgInCnt(), 1);
}

TEST_F(LocalServersTest, TheWelcomeMailIsAProperUtf8Message)
{
    // generateWelcomeMail writes into mailsin under the first free plain name.
    ASSERT_TRUE(servers.generateWelcomeMail());
    ASSERT_TRUE(QFile::exists(inPath("mail1.msg")));
    EXPECT_EQ(counts.intAllMsgInCnt(), 1);
    // The Python email package parses the file with its default policy, which decodes the headers
    // and decodes the body by its declared charset. The path goes into a raw string literal.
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
    // At least six lines have to be there before at(5) is read.
    ASSERT_GE(body.size(), 6) << out.toStdString();
    EXPECT_EQ(body.at(0), "Hello and welcome to TOVmail program,");
    EXPECT_EQ(body.at(2), "here can follow a short discription of the system...");
    // A line in Cyrillic and Latin letters checks that the body is UTF-8 and declared so.
    EXPECT_EQ(body.at(5), QStringLiteral("Кирилица, Кириллица, Ćirilica/Ћирилица"));
    // A second one takes the next free name.
    ASSERT_TRUE(servers.generateWelcomeMail());
    EXPECT_TRUE(QFile::exists(inPath("mail2.msg")));
}

TEST_F(LocalServersTest, BusyAndSilentClientsAreTurnedAway)
{
    // One connection in total, one per address, and 300 ms of silence before a session is dropped.
    servers.setConnectionLimits({.maxConnections = 1, .maxPerAddress = 1, .idleTimeoutMs = 300});
    start();
    QTcpSocket first;
    first.connectToHost(QHostAddress::LocalHost, servers.pop3Port());
    // The first client has to hold its slot and be greeted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.canReadLine(); }, kWaitMs));
    EXPECT_TRUE(first.readLine().startsWith("+OK Welcome"));
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, servers.pop3Port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.canReadLine(); }, kWaitMs));
    // The second client gets Pop3Session's busy reply and is then closed.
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
    // The test waits for the greeting so that the session exists before the servers are stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.canReadLine(); }, kWaitMs));
    servers.SetServerState(false);
    // Stopping closes the open session as well, and its disconnect is logged.
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
    EXPECT_TRUE(hasLogged("SMTPs: Disconnected..."));
}

TEST(StationMailServers, TheStationHoldsTheServersAndStopsThemAtTheEnd)
{
    TempProgramFolder folder;
    Station station(folder.path());
    station.createProgramFolders();
    // Port 0 lets each server take any free port.
    station.settings().setNumber(SettingId::asedtLocalPop3Port, 0);
    station.settings().setNumber(SettingId::asedtLocalSmtpPort, 0);
    // Building the station does not count the stored mail, so the status flag is still clear.
    EXPECT_FALSE(station.flags().bolNeedStatusUpdate) << "the stored mail is counted at the start, not when made";
    station.controller().start();
    // Counting runs apart from start(); waitForCounting returns once it is done, and only then is
    // the flag checked.
    station.counts().waitForCounting();
    EXPECT_TRUE(station.flags().bolNeedStatusUpdate) << "counted at the start";
    station.mailServers().SetServerState(true);
    EXPECT_TRUE(station.mailServers().IsRunning());
    // shutdown has to stop the servers the station holds.
    station.shutdown();
    EXPECT_FALSE(station.mailServers().IsRunning());
}

// The files made beforehand for the journals to come, and the journals, lie
// in smtpin: the outbox holds mail only, and nothing of them stays after the
// servers end. A large message is packed as it comes, and the window still
// gets its body.
TEST_F(LocalServersTest, TheOutboxHoldsMailOnlyAndNoJournalFileOutlivesTheServers)
{
    // 20000 lines of 19 bytes give a body of 380000 bytes.
    const QByteArray large = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nCc: cy@example.org\r\n"
                             "Subject: large\r\n\r\n"
                             + QByteArray("a large body line\r\n").repeated(20000);
    QByteArray shownBody;
    const QString outbox = store.folderPath(MailFolder::MailsOut);
    {
        // A LocalMailServers of this block's own: its destructor runs at the closing brace, and
        // the checks after it see what is left once it has gone.
        LocalMailServers running(log, settings, store, counts, flags);
        // With display wanted, smtpMessageShown carries each handed-in message; the lambda keeps
        // the body. Its context object is running, so the connection ends with it.
        running.setMessageDisplayWanted(true);
        QObject::connect(&running, &LocalMailServers::smtpMessageShown, &running,
                         [&](const MailDisplay &display) { shownBody = display.body.toUtf8(); });
        running.SetServerState(true);
        const QByteArray out = runClient(withPort(QStringLiteral(R"(
import smtplib, sys
large = sys.stdin.buffer.read()
with smtplib.SMTP("127.0.0.1", PORT, timeout=20) as s:
    for n in range(3):
        s.sendmail("a@example.org", ["bob@example.org"], b"Subject: small %d\r\n\r\nbody\r\n" % n)
    s.sendmail("a@example.org", ["bob@example.org", "cy@example.org"], large)
print("sent")
)"),
                                                  running.smtpPort()),
                                         large);
        EXPECT_EQ(out, "sent");
        // Four messages and nothing else in the outbox, hidden files included.
        EXPECT_EQ(QDir(outbox).entryList(QDir::Files | QDir::Hidden),
                  QStringList({"pmail1.msg", "pmail2.msg", "pmail3.msg", "pmail4.msg"}));
        // While running, the journal folder already holds files made for messages yet to come.
        EXPECT_FALSE(QDir(store.journalFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << "files made beforehand for the next messages";
        // The body appears only once the large message is handled, so the test polls for it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownBody.startsWith("a large body line"); }, kWaitMs))
            << shownBody.left(40).toStdString();
    }
    // Once the servers are destroyed, the journal folder is empty.
    EXPECT_EQ(QDir(store.journalFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QByteArray message;
    const OutgoingEnvelope envelope = storedEnvelope("pmail4.msg", &message);
    EXPECT_EQ(envelope.sender, "ann@example.org");
    EXPECT_EQ(envelope.recipients, QList<QByteArray>({"bob@example.org"})) << "the Cc address has no record";
    // After the trace line, the large message is stored byte for byte.
    EXPECT_EQ(SplitTraceLine(message).second, large);
    EXPECT_EQ(counts.intAllMsgOutCnt(), 4);
}

// A message is kept as it came before the client hears "accepted"; a run
// that ended before packing it leaves the journal, which the next start packs.
TEST_F(LocalServersTest, AJournalLeftByAnEarlierRunIsPackedAtStart)
{
    // A journal as a session leaves it once the message has come in: recipients, account and the
    // message as received.
    const std::optional<QString> journal = store.storeJournal({"bob@example.org", "cy@example.org"}, kUser, kOutgoing);
    ASSERT_TRUE(journal);
    // Journals do not show in the outbox listing.
    EXPECT_TRUE(outNames().isEmpty()) << "no listing sees a journal";
    EXPECT_EQ(store.listJournals(), QStringList{*journal});
    {
        // A fresh server object, never started: packLeftJournals packs what an earlier run left,
        // and waitUntilStored blocks until that is done.
        LocalMailServers restarted(log, settings, store, counts, flags);
        restarted.packLeftJournals();
        restarted.waitUntilStored();
    }
    // The journal is removed once its message is stored.
    EXPECT_FALSE(QFile::exists(*journal));
    ASSERT_EQ(outNames(), QStringList({"pmail1.msg"}));
    QByteArray message;
    const OutgoingEnvelope envelope = storedEnvelope("pmail1.msg", &message);
    // The sender is taken from the message's From header, since the journal was given none.
    EXPECT_EQ(envelope.sender, "ann@example.org");
    EXPECT_EQ(envelope.recipients, QList<QByteArray>({"bob@example.org", "cy@example.org"}));
    EXPECT_EQ(envelope.account, kUser);
    // A message packed from a journal has no trace line in front, so it equals kOutgoing exactly.
    EXPECT_EQ(message, kOutgoing);
    EXPECT_EQ(counts.intAllMsgOutCnt(), 1);
}

// mailsout on a file system of its own (a mount, or a link to a bigger
// disk), the program folder with smtpin on another: every message handed in
// is taken and lies in mailsout once, and so does one that an earlier run,
// with both on one disk, had taken into smtpin. Nothing of the journals
// outlives the servers, and nothing was refused on the way.
TEST_F(LocalServersTest, WithTheOutboxOnItsOwnDiskEveryMessageIsTakenAndLiesThereOnce)
{
    if (!SmallDisk::inside()) {
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    // smtpin is created in the program folder, apart from the outbox.
    const QString smtpin = folder.mkdir(QStringLiteral("smtpin"));
    const QByteArray earlier = "From: Ann <ann@example.org>\r\nTo: cy@example.org\r\nSubject: earlier\r\n\r\nbody\r\n";
    {
        // A journal left in smtpin by an earlier run; the block closes the file before any server
        // reads it.
        QFile left(smtpin + QStringLiteral("/message-AbC123.part"));
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.write(MessageStore::outgoingContainer("ann@example.org", {"cy@example.org"}, {}, kUser, earlier));
    }
    const QString outbox = store.folderPath(MailFolder::MailsOut);
    // A small file system of its own is mounted over mailsout, which puts it on a different file
    // system from smtpin.
    SmallDisk::Mount disk(outbox, 4096);
    ASSERT_TRUE(disk.mounted()) << disk.error().toStdString();
    const QByteArray large = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: large\r\n\r\n"
                             + QByteArray("a large body line\r\n").repeated(20000);
    {
        LocalMailServers running(log, settings, store, counts, flags);
        // The left journal is packed before the server accepts new mail.
        running.packLeftJournals();
        running.SetServerState(true);
        ASSERT_TRUE(running.IsRunning());
        const QByteArray out = runClient(withPort(QStringLiteral(R"(
import smtplib, sys
large = sys.stdin.buffer.read()
with smtplib.SMTP("127.0.0.1", PORT, timeout=20) as s:
    for n in range(2):
        s.sendmail("a@example.org", ["bob@example.org"], b"Subject: small %d\r\n\r\nbody\r\n" % n)
    s.sendmail("a@example.org", ["bob@example.org"], large)
print("sent")
)"),
                                                  running.smtpPort()),
                                         large);
        EXPECT_EQ(out, "sent");
        // Waits until everything is packed before the servers are destroyed.
        running.waitUntilStored();
    }
    // The earlier message, two small ones and the large one each take one outgoing file.
    EXPECT_EQ(QDir(outbox).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"pmail1.msg", "pmail2.msg", "pmail3.msg", "pmail4.msg"}));
    EXPECT_EQ(QDir(smtpin).entryList(QDir::Files | QDir::Hidden), QStringList());
    QList<QByteArray> messages;
    for (const char *name : {"pmail1.msg", "pmail2.msg", "pmail3.msg", "pmail4.msg"}) {
        QByteArray message;
        storedEnvelope(name, &message);
        messages << SplitTraceLine(message).second;
    }
    // Each message has to be there exactly once, however it got there.
    EXPECT_EQ(messages.count(earlier), 1);
    EXPECT_EQ(messages.count(large), 1);
    EXPECT_EQ(messages.count("Subject: small 0\r\n\r\nbody\r\n"), 1);
    EXPECT_EQ(messages.count("Subject: small 1\r\n\r\nbody\r\n"), 1);
    EXPECT_EQ(counts.intAllMsgOutCnt(), 4);
    // No log line may report a failure.
    const QStringList lines = logged();
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const QString &l) { return l.contains("Can't"); }))
        << lines.join('\n').toStdString();
}

// The outbox's disk fills while an e-mail program hands mail in: every
// message answered 250 is whole in mailsout, every other one is refused for
// now (4xx) and none is half there; room made again lets mail in again, and
// nothing of the journals outlives the servers.
TEST(FullOutboxDisk, EveryMessageAcceptedIsWholeAndTheRestAreRefusedForNow)
{
    if (!SmallDisk::inside()) {
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    TempProgramFolder folder;
    const QString home = folder.mkdir(QStringLiteral("disk"));
    // All three mail folders lie on one small mount, so filling the outbox also fills the space
    // the journals need. Log and settings are kept elsewhere.
    SmallDisk::Mount mount(home, 128);
    ASSERT_TRUE(mount.mounted()) << mount.error().toStdString();
    for (const char *name : {"mailsin", "mailsout", "smtpin"})
        QDir(home).mkpath(QLatin1String(name));
    ProgramLog log(folder.mkdir(QStringLiteral("log")));
    Settings settings(folder.mkdir(QStringLiteral("settings")));
    settings.setNumber(SettingId::asedtLocalPop3Port, 0);
    settings.setNumber(SettingId::asedtLocalSmtpPort, 0);
    MessageStore store(home);
    MessageCounts counts(store);
    HandOverFlags flags;
    const QString outbox = store.folderPath(MailFolder::MailsOut);

    // One connection a message, as a script that sends alerts would: the
    // subject of each accepted one, and each refusal's code.
    const QString sendScript = QStringLiteral(R"(
import json, random, smtplib, string, sys
first, count = FIRST, COUNT
accepted, refused = [], []
for n in range(first, first + count):
    rng = random.Random(n)
    body = "\r\n".join("".join(rng.choice(string.ascii_letters) for _ in range(76)) for _ in range(40))
    message = ("Subject: m%d\r\n\r\n%s\r\n" % (n, body)).encode()
    with smtplib.SMTP("127.0.0.1", PORT, timeout=20) as s:
        try:
            s.sendmail("a@example.org", ["bob@example.org"], message)
            accepted.append("m%d" % n)
        except smtplib.SMTPResponseException as e:
            refused.append(e.smtp_code)
print(json.dumps({"accepted": accepted, "refused": refused}))
)");
    // Puts in the port, the first message number and the count, runs the script and returns its
    // JSON object.
    const auto send = [&](LocalMailServers &servers, int first, int count) {
        QString script = withPort(sendScript, servers.smtpPort());
        script.replace(QStringLiteral("FIRST"), QString::number(first)).replace(QStringLiteral("COUNT"), QString::number(count));
        return QJsonDocument::fromJson(runClient(script)).object();
    };
    // Reads every outgoing file, skips the envelope and the trace line and returns the sorted
    // subjects. mid(9) skips "Subject: ", so "Subject: m7\r\n" gives "m7".
    const auto subjectsInOutbox = [&] {
        QStringList subjects;
        for (const QString &name : QDir(outbox).entryList({QStringLiteral("*.msg")}, QDir::Files, QDir::Name)) {
            QByteArray content = MessageStore::readMessageFile(outbox + name).value_or(QByteArray());
            QBuffer buffer(&content);
            buffer.open(QIODevice::ReadOnly);
            ReadMsgHeader(buffer);
            const QByteArray message = SplitTraceLine(buffer.readAll()).second;
            // A whole message is over 3000 bytes and ends in CR LF; anything shorter or open-ended
            // was cut.
            EXPECT_TRUE(message.endsWith("\r\n") && message.size() > 3000) << name.toStdString() << " is cut";
            subjects << QString::fromLatin1(message.mid(9, message.indexOf("\r\n") - 9));
        }
        subjects.sort();
        return subjects;
    };
    // Sorted the same way as subjectsInOutbox, so the two lists compare element by element.
    const auto strings = [](const QJsonArray &array) {
        QStringList list;
        for (const QJsonValue &value : array)
            list << value.toString();
        list.sort();
        return list;
    };

    // Held through a pointer so that reset() can destroy the servers before the last check.
    auto servers = std::make_unique<LocalMailServers>(log, settings, store, counts, flags);
    servers->SetServerState(true);
    ASSERT_TRUE(servers->IsRunning());
    // 45 messages are more than the disk holds, so both lists must have entries.
    const QJsonObject filling = send(*servers, 0, 45);
    const QStringList accepted = strings(filling.value(QStringLiteral("accepted")).toArray());
    const QJsonArray refused = filling.value(QStringLiteral("refused")).toArray();
    ASSERT_FALSE(accepted.isEmpty());
    ASSERT_FALSE(refused.isEmpty()) << "the disk never filled";
    // Every refusal is temporary (4xx), inviting the client to try again later.
    for (const QJsonValue &code : refused)
        EXPECT_EQ(code.toInt() / 100, 4) << code.toInt();
    // Files are read only after all accepted messages are stored.
    servers->waitUntilStored();
    // Exactly the messages answered 250 are in the outbox, each whole.
    EXPECT_EQ(subjectsInOutbox(), accepted);

    // The user makes room; the next messages go in.
    for (const QString &name : QDir(outbox).entryList({QStringLiteral("*.msg")}, QDir::Files, QDir::Name).mid(0, 5))
        ASSERT_TRUE(QFile::remove(outbox + name));
    // Numbers from 1000 on keep these subjects apart from the first batch.
    const QJsonObject after = send(*servers, 1000, 3);
    EXPECT_EQ(strings(after.value(QStringLiteral("accepted")).toArray()),
              QStringList({"m1000", "m1001", "m1002"}));
    // Destroying the servers has to leave no journal file behind, even after the disk was full.
    servers.reset();
    EXPECT_EQ(QDir(store.journalFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}
