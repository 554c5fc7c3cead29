#include "air_internet_fixture.h"

#include "keystream_python.h"
#include "local_mail_servers.h"
#include "message_headers.h"
#include "python_runner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <iterator>

// Who a relayed message reaches: the recipients its sender gave (RCPT TO),
// as every mail server sends, whatever its header says. A container of a
// station that leaves its Cc recipients out of the envelope still reaches
// them through the header; and ours reads, to such a station, as its own.

namespace {

const QByteArray kAlice = "alice@example.net";
const QByteArray kCarol = "carol@example.net";
const QByteArray kDave = "dave@example.net";
const QByteArray kList = "list@lists.example.net";

struct RecipientCase
{
    const char *subject;
    QByteArray to;                // the header's To
    QByteArray cc;                // the header's Cc, or none
    QList<QByteArray> rcpt;       // the envelope the sender gave
    bool fromStationWithoutCc;    // a container made as such a station makes it, not handed in here
    QList<QByteArray> reached;    // the sink's recipients for it
};

const RecipientCase kCases[] = {
    {"Bcc copy on its own", kAlice, {}, {kRecipient}, false, {kRecipient}},
    {"Bounced to a new recipient", kAlice, kList, {kCarol}, false, {kCarol}},
    {"To and Cc as given", kAlice, kDave, {kAlice, kDave}, false, {kAlice, kDave}},
    {"Cc in the header only", kAlice, kDave, {kAlice, kDave}, true, {kAlice, kDave}},
    // Without the whole envelope the header stands in for it: a Bcc copy
    // sent on its own reaches the To recipient too.
    {"Bcc copy from an older station", kAlice, {}, {kCarol}, true, {kAlice, kCarol}},
};

// What the server's log tells, once a session, of a caller whose mail lacks its whole envelope.
const QString kHeaderStoodIn = QStringLiteral(
    "SendMail - Mail of DL1CLI comes without its whole envelope (from a station of an older version, or one built to "
    "the protocol alone): it goes to the addresses of its To, Cc and Bcc headers as well as to its envelope's, so a "
    "blind copy reaches those too.");

QByteArray messageOf(const RecipientCase &c)
{
    return "From: Alice <" + QByteArray(InternetMailServers::kSmtpUser) + ">\r\nTo: " + c.to
           + (c.cc.isEmpty() ? QByteArray() : "\r\nCc: " + c.cc) + "\r\nSubject: " + c.subject
           + "\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nBody of " + c.subject + ".\r\n";
}

// Reads containers as a station that knows only those five records does:
// the first must be ">ve:", then ">fm:", ">to:", ">al:" are taken, ">end"
// ends, anything else is passed over. Written apart from the C++ reader.
const char *const kReaderWithoutCc = R"(
import json, struct, sys, zlib
result = []
for hexed in json.load(sys.stdin):
    data = bytes.fromhex(hexed)
    (key_len,) = struct.unpack('<I', data[:4])
    key = int.from_bytes(data[4:4 + key_len], 'big')
    content = zlib.decompress(keystream_xor(key, data[4 + key_len:]))
    pos, seen = 0, {'version': '', 'sender': '', 'to': [], 'account': '', 'skipped': []}
    def record():
        global pos
        (n,) = struct.unpack('<I', content[pos:pos + 4])
        text = content[pos + 4:pos + 4 + n].decode('cp1252')
        pos += 4 + n
        return text
    first = record()
    if first[:4] == '>ve:':
        seen['version'] = first[4:]
        while True:
            text = record()
            if text[:4] == '>fm:': seen['sender'] = text[4:]
            elif text[:4] == '>to:': seen['to'].append(text[4:])
            elif text[:4] == '>al:': seen['account'] = text[4:]
            elif text[:4] == '>end': break
            else: seen['skipped'].append(text)
    seen['message'] = content[pos:].hex()
    result.append(seen)
print(json.dumps(result))
)";

class RelayRecipientsTest : public AirInternetTest
{
protected:
    bool withMailbox() const override { return false; }

    void SetUp() override
    {
        AirInternetTest::SetUp();
        if (HasFatalFailure())
            return;
        setMailOrder(client, moSmtpOnly);
        client.settings().setNumber(SettingId::asedtLocalSmtpPort, 0);
        client.settings().setNumber(SettingId::asedtLocalPop3Port, 0);
        client.station->mailServers().SetServerState(true);
        ASSERT_TRUE(client.station->mailServers().IsRunning());
    }

    void TearDown() override { client.station->mailServers().SetServerState(false); }

    // The user's mail program hands in each case's message with its own envelope.
    void handInByMailProgram(const QList<RecipientCase> &cases)
    {
        QJsonArray mails;
        for (const RecipientCase &c : cases) {
            QJsonArray rcpt;
            for (const QByteArray &r : c.rcpt)
                rcpt << QString::fromLatin1(r);
            mails << QJsonObject{{"rcpt", rcpt}, {"message", QString::fromLatin1(messageOf(c))}};
        }
        const QString script = QStringLiteral(R"(
import json, smtplib, sys
with smtplib.SMTP('127.0.0.1', %1, timeout=20) as smtp:
    for mail in json.load(sys.stdin):
        smtp.sendmail('%2', mail['rcpt'], mail['message'].encode('latin-1'))
)")
                                   .arg(client.station->mailServers().smtpPort())
                                   .arg(QString::fromLatin1(InternetMailServers::kSmtpUser));
        QString error;
        ASSERT_TRUE(runPythonServing(script, QJsonDocument(mails).toJson(), &error)) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return subjectsIn(client, MailFolder::MailsOut).size() == cases.size(); }, kSessionMs));
    }

    void putIntoOutbox(const QList<RecipientCase> &cases)
    {
        for (const RecipientCase &c : cases) {
            handOverWithoutCcRecords(client, messageOf(c), c.rcpt, {c.cc});
            ASSERT_FALSE(HasFatalFailure());
        }
    }

    // Each outbox container as a station without the Cc records reads it.
    QJsonArray outboxReadWithoutCcRecords()
    {
        QJsonArray files;
        for (const QString &path : client.station->store().listMessageFiles(MailFolder::MailsOut)) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            files << QString::fromLatin1(file.readAll().toHex());
        }
        QString error;
        const std::optional<QByteArray> out = runPython(QString::fromLatin1(kKeystreamPython)
                                                            + QString::fromLatin1(kReaderWithoutCc),
                                                        QJsonDocument(files).toJson(), &error);
        EXPECT_TRUE(out) << error.toStdString();
        return out ? QJsonDocument::fromJson(*out).array() : QJsonArray();
    }

    // Each relayed message's subject with the recipients the sink took it for.
    QMap<QString, QList<QByteArray>> reachedBySubject() const
    {
        QMap<QString, QList<QByteArray>> reached;
        for (const SmtpSink::Received &r : internet.smtp.received())
            reached[ReadMessageHeaders(r.message).subject] += r.recipients;
        return reached;
    }
};

QList<RecipientCase> casesWhere(bool fromStationWithoutCc)
{
    QList<RecipientCase> cases;
    for (const RecipientCase &c : kCases) {
        if (c.fromStationWithoutCc == fromStationWithoutCc)
            cases << c;
    }
    return cases;
}

} // namespace

TEST_F(RelayRecipientsTest, EachMessageReachesTheRecipientsItsSenderGaveAndAStationWithoutCcRecordsStillReachesItsCc)
{
    handInByMailProgram(casesWhere(false));
    if (HasFatalFailure())
        return;
    putIntoOutbox(casesWhere(true));

    runSession(client);

    const QMap<QString, QList<QByteArray>> reached = reachedBySubject();
    for (const RecipientCase &c : kCases)
        EXPECT_EQ(reached.value(QString::fromLatin1(c.subject)), c.reached) << c.subject << "\n" << dump();
    EXPECT_EQ(internet.smtp.received().size(), qsizetype(std::size(kCases))) << "one transaction each";
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty()) << dump();
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:100"));
}

// The operator learns why such mail reaches more than its envelope: the
// server's log tells it once in each session that relays some, and never for
// mail with its whole envelope; nothing new goes to the caller.
TEST_F(RelayRecipientsTest, TheServersLogTellsOnceASessionThatMailComesWithoutItsWholeEnvelope)
{
    const QList<RecipientCase> whole = casesWhere(false);
    handInByMailProgram(whole);
    if (HasFatalFailure())
        return;
    runSession(client);
    EXPECT_EQ(internet.smtp.received().size(), whole.size()) << dump();
    const auto told = [this] { return server.logTexts.filter(QStringLiteral("comes without its whole envelope")); };
    EXPECT_TRUE(told().isEmpty()) << dump();

    const QList<RecipientCase> lacking = casesWhere(true);
    ASSERT_GE(lacking.size(), 2);
    putIntoOutbox(lacking);
    runSession(client);
    EXPECT_EQ(told(), QStringList{kHeaderStoodIn}) << dump();

    RecipientCase again = lacking[0];
    again.subject = "Once more from an older station";
    putIntoOutbox({again});
    runSession(client);
    EXPECT_EQ(told(), (QStringList{kHeaderStoodIn, kHeaderStoodIn})) << dump();

    const QMap<QString, QList<QByteArray>> reached = reachedBySubject();
    for (const RecipientCase &c : lacking + QList<RecipientCase>{again})
        EXPECT_EQ(reached.value(QString::fromLatin1(c.subject)), c.reached) << c.subject << "\n" << dump();
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty()) << dump();
    EXPECT_FALSE(client.loggedPart(QStringLiteral("envelope"))) << dump();
    EXPECT_FALSE(client.received.contains(QStringLiteral("envelope"))) << client.received.toStdString();
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:100"));
}

// What a station that knows only the five records reads from our container
// is what it reads from one of its own: the version, the sender, a ">to:"
// for each recipient but the Cc ones, the account, and the message whole.
// It passes over our further records and so sends as it always does.
TEST_F(RelayRecipientsTest, OurContainerReadsToAStationWithoutCcRecordsAsItsOwn)
{
    const QList<RecipientCase> cases = casesWhere(false);
    handInByMailProgram(cases);
    if (HasFatalFailure())
        return;

    const QJsonArray seen = outboxReadWithoutCcRecords();
    ASSERT_EQ(seen.size(), cases.size());
    for (const QJsonValue &value : seen) {
        const QJsonObject read = value.toObject();
        const QByteArray message = QByteArray::fromHex(read[u"message"].toString().toLatin1());
        const QString subject = ReadMessageHeaders(message).subject;
        const auto c = std::find_if(cases.begin(), cases.end(),
                                    [&](const RecipientCase &each) { return subject == QLatin1String(each.subject); });
        ASSERT_NE(c, cases.end()) << subject.toStdString();
        QJsonArray withoutCc;
        for (const QByteArray &recipient : c->rcpt) {
            if (recipient != c->cc)
                withoutCc << QString::fromLatin1(recipient);
        }
        EXPECT_EQ(read[u"version"].toString(), QStringLiteral("1")) << c->subject;
        EXPECT_EQ(read[u"sender"].toString(), QLatin1String(InternetMailServers::kSmtpUser)) << c->subject;
        EXPECT_EQ(read[u"to"].toArray(), withoutCc) << c->subject;
        EXPECT_EQ(read[u"account"].toString(), QLatin1String(InternetMailServers::kPop3User)) << c->subject;
        EXPECT_FALSE(read[u"skipped"].toArray().isEmpty()) << c->subject << ": the whole envelope, passed over";
        EXPECT_TRUE(message.endsWith(messageOf(*c))) << c->subject << ": the message follows >end unchanged";
    }
}
