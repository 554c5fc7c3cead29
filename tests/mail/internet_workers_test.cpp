/*
 * Drives MailClient's workers (lister, deleter, sender and reader) against the fixture's POP3 and
 * SMTP servers. Each test checks the lines sent to the peer, the session results, the mailbox and
 * the mail folders. Each fixture puts the engine into its worker's starting step (psMLTC1,
 * psMTCD1, psMTS1 or psMTC1) before the worker runs, and a finished worker moves on to the
 * matching next step. The sender tests store mail as the caller's station does and move it into
 * mailcout. A parameterised suite covers refused ports, wrong passwords and untrusted
 * certificates. A scripted POP3 server that stalls or fails at QUIT checks aborts and deletions
 * that are not committed.
 */
#include "delivery_ledger.h"
#include "internet_mail_fixture.h"
#include "mail_list_files.h"
#include "message_digest.h"
#include "private_files.h"
#include "python_runner.h"
#include "relay_record.h"
#include "returned_mail.h"
#include "session_record_probe.h"

#include <QDeadlineTimer>

namespace {

class ListMailTest : public InternetMailFixture
{
protected:
    void SetUp() override
    {
        InternetMailFixture::SetUp();
        // The lister starts from psMLTC1; a finished listing leaves the engine in psMLTC2.
        engine.ChangeStatePro(psMLTC1);
    }
};

class DeleteMailTest : public InternetMailFixture
{
protected:
    void SetUp() override
    {
        InternetMailFixture::SetUp();
        // Messages 1 to 3 are delivered before login, so numbers and content are known to each
        // deleter test.
        for (int n = 1; n <= 3; ++n)
            deliver(message(n));
        login();
    }

    // The reader's marks, as its run leaves them for the deleter.
    void marked(const QList<int> &numbers)
    {
        // The marks are written straight into the session results, where the reader leaves them.
        // The engine then enters the deleter's starting step.
        SessionControlProbe::results(session).strlMarkDelMsg = markedByNumber(numbers);
        engine.ChangeStatePro(psMTCD1);
    }
};

class SendMailTest : public InternetMailFixture
{
protected:
    SmtpSink::Options smtpOptions() const override
    {
        SmtpSink::Options options = InternetMailServers::defaultSmtpOptions();
        options.mechanisms = "PLAIN"; // LOGIN is what curl picks when offered; the implicit-TLS test offers it
        // The sink refuses this address for good, so the returned-mail path can be tested.
        options.rejectedRecipients = {"nobody@example.org"};
        return options;
    }

    void SetUp() override
    {
        InternetMailFixture::SetUp();
        // The sender expects psMTS1 and ends in psMTS2.
        engine.ChangeStatePro(psMTS1);
    }

    // An outgoing message as the caller's station stores it: envelope records, then the message.
    void outgoing(const QList<QByteArray> &envelopeRecipients, const QByteArray &mail)
    {
        // The station writes its envelope records before the message, the form the sender reads
        // back.
        QString error;
        ASSERT_TRUE(store.storeOutgoingMessage("bob@example.org", envelopeRecipients, {}, "bob", mail, &error))
            << error.toStdString();
        // The client's outbox is the server's mailcout: move it over.
        for (const QString &file : store.listMessageFiles(MailFolder::MailsOut)) {
            // Each file becomes pmailN.msg, where N is one more than the files already in
            // mailcout. The second message stored therefore becomes pmail2.msg.
            const int number = static_cast<int>(store.listMessageFiles(MailFolder::MailcOut).size()) + 1;
            ASSERT_TRUE(QFile::rename(file, store.folderPath(MailFolder::MailcOut) + QStringLiteral("pmail%1.msg").arg(number)));
        }
    }

    // The body has a line that starts with a dot, so dot-stuffing must be undone on the way in and
    // the message must arrive as stored.
    static QByteArray mail(const QByteArray &extraHeaders = {})
    {
        return "From: Bob <bob@example.org>\r\nTo: Carol <carol@example.org>\r\n" + extraHeaders +
               "Subject: Over the air\r\n\r\nHello from the boat.\r\n.leading dot\r\n";
    }

    // The unique-id of each message waiting in mailcout, by name, and the
    // files themselves (a package sent again brings the same bytes).
    QList<QByteArray> mailcoutIds() const
    {
        QList<QByteArray> ids;
        for (const QString &path : store.listMessageFiles(MailFolder::MailcOut)) {
            // The raw bytes are read too, for a file the message reader can't decode.
            const std::optional<QByteArray> bytes = PrivateFiles::readFile(path);
            const std::optional<QByteArray> content = MessageStore::readMessageFile(path);
            // A readable file is named by the digest of its message; an unreadable one is named by
            // the digest of its raw bytes, as the sender names it.
            ids << (content ? MessageDigest::of(*content) : MessageDigest::of(bytes.value_or("")));
        }
        return ids;
    }
    // This saves each file's path and bytes before a run, since a successful send deletes the
    // files.
    QList<std::pair<QString, QByteArray>> mailcoutFiles() const
    {
        QList<std::pair<QString, QByteArray>> files;
        for (const QString &path : store.listMessageFiles(MailFolder::MailcOut))
            files.append({path, PrivateFiles::readFile(path).value_or("")});
        return files;
    }
    // Putting the same bytes back and restarting from psMTS1 replays a package the caller sent
    // again. The link's queues from the first run are emptied first.
    void sendAgain(const QList<std::pair<QString, QByteArray>> &files)
    {
        for (const auto &[path, bytes] : files)
            ASSERT_TRUE(PrivateFiles::writeFile(path, bytes));
        engine.ChangeStatePro(psMTS1);
        inside(link).queues().ClearData();
    }
    // Delivery reports for the caller DL1ABC wait in this folder.
    QString callerFolder() const { return DeliveryFiles::callerFolder(folder.path(), "DL1ABC"); }
};

} // namespace

// --- lister ---

TEST_F(ListMailTest, ListsEveryMessageForTheOverview)
{
    // The second message has an encoded From and Subject but no Date.
    deliver(message(1));
    deliver("From: =?UTF-8?Q?J=C3=BCrgen?= <j@example.org>\r\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\n\r\nHi\r\n");
    login();

    run(client.NewListMail());

    // "List total messages: 2" shows that both messages were counted.
    EXPECT_EQ(lines(), (QList<QByteArray>{"Remote POP3 access...", "List total messages: 2"}));
    EXPECT_EQ(client.GetListMailCount(), 2);
    const std::optional<QStringList> list = MailListFiles::loadUtf16Lines(path("work/mlist.dat"));
    ASSERT_TRUE(list);
    // The file starts with a version record. Each message record holds number, sender, subject,
    // date and size, and "__:" ends every record. The dateless message shows the fixed date text,
    // and its size is taken from what the mailbox holds.
    EXPECT_EQ(*list, (QStringList{"ve:1", "__:", "mn:1", "fm:Sender 1 <s1@example.org>", "su:Message 1",
                                  "da:" + MailListFiles::mailListDate(QDateTime::fromString(
                                              "2024-01-01T10:01:00Z", Qt::ISODate).toLocalTime()),
                                  "sz:" + QString::number(message(1).size()), "__:", "mn:2",
                                  QStringLiteral("fm:Jürgen <j@example.org>"), QStringLiteral("su:Grüße"),
                                  "da:30 Dec 1899 00:00:00", "sz:" + QString::number(mailbox().at(1).size()), "__:"}));
    // Listing only reads; both messages stay on the server.
    EXPECT_EQ(mailbox().size(), 2);
    EXPECT_EQ(engine.mainProStep(), psMLTC2);
}

TEST_F(ListMailTest, AnEmptyMailboxListsOnlyTheVersion)
{
    // With no message, the file holds only the version record and its end mark.
    login();
    run(client.NewListMail());

    EXPECT_EQ(lines(), (QList<QByteArray>{"Remote POP3 access...", "No messages."}));
    EXPECT_EQ(client.GetListMailCount(), 0);
    EXPECT_EQ(MailListFiles::loadUtf16Lines(path("work/mlist.dat")), QStringList({"ve:1", "__:"}));
}

// --- deleter ---

TEST_F(DeleteMailTest, DeletesTheMarkedMessagesAtQuit)
{
    // Messages 1 and 3 are marked, so only message 2 may be left after QUIT.
    marked({1, 3});
    run(client.NewDeleteMail());

    EXPECT_EQ(mailbox(), (QList<QByteArray>{message(2)}));
    EXPECT_EQ(lines(), (QList<QByteArray>{"Remote POP3 access...", "Messages deleted."}));
    EXPECT_TRUE(session.results().bolDeleteMailOk);
    // A successful deletion clears the marks, so they are not sent a second time.
    EXPECT_TRUE(session.results().strlMarkDelMsg.isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Delete Message: 3")));
    EXPECT_EQ(engine.mainProStep(), psMTCD2);
}

TEST_F(DeleteMailTest, AFailedDeletionCommitsNone)
{
    // There is no message 9, so its DELE fails. The connection ends without QUIT, and POP3 commits
    // deletions only at QUIT, so message 1 survives as well.
    marked({1, 9});
    run(client.NewDeleteMail());

    EXPECT_EQ(mailbox().size(), 3) << "the connection ended without QUIT";
    const QList<QByteArray> peer = lines();
    ASSERT_GE(peer.size(), 4);
    EXPECT_EQ(peer[1], "Could delete the message number 9...");
    // The reason from the server follows in parentheses after the fixed text; the answer line then
    // carries the bare code 9023.
    EXPECT_TRUE(peer[2].startsWith("ERROR 9023: Unknown error code. POP3 internet server error (")) << peer[2].toStdString();
    EXPECT_EQ(peer[3], "ans:9023");
    EXPECT_FALSE(session.results().bolDeleteMailOk) << "the deletion failed: the caller hears 9013, not 100";
    // Both marks remain for a later attempt.
    EXPECT_EQ(markedNumbers(session.results().strlMarkDelMsg), (QList<int>{1, 9}));
}

TEST_F(DeleteMailTest, WithNothingMarkedNoConnectionIsMade)
{
    // The POP3 port is a free loopback port where nothing listens, so any attempt to connect would
    // fail and show in the lines.
    login(1, 2, InternetMailServers::kPop3Password, FreeLoopbackPort()); // nobody listens there
    marked({});
    run(client.NewDeleteMail());

    // No lines at all means the deleter returned before connecting.
    EXPECT_TRUE(lines().isEmpty());
    EXPECT_TRUE(session.results().bolDeleteMailOk);
}

TEST_F(DeleteMailTest, MarksFollowTheirMessagesWhenTheNumbersShift)
{
    // The reader runs first, so the marks are those a real read leaves behind.
    engine.ChangeStatePro(psMTC1);
    settings.setNumber(SettingId::asedtMaxMsgSize, 0);
    run(client.NewReadMail(rmReadAll));
    // Reading all three messages marks each one for deletion.
    ASSERT_EQ(markedNumbers(session.results().strlMarkDelMsg), (QList<int>{1, 2, 3}));
    // While the caller receives its package, another e-mail program deletes
    // message 1 and a new one arrives.
    servers.pop3.removeMessage(InternetMailServers::kPop3User, 1);
    deliver(message(4));
    // Dropping the first mark leaves the marks for messages 2 and 3, which after the shift are
    // numbered 1 and 2 on the server.
    SessionControlProbe::results(session).strlMarkDelMsg = session.results().strlMarkDelMsg.mid(1);
    engine.ChangeStatePro(psMTCD1);

    run(client.NewDeleteMail());

    // Only message 4 is left. The marks therefore found messages 2 and 3 under their new numbers
    // and did not hit the new message that now holds number 3.
    EXPECT_EQ(mailbox(), (QList<QByteArray>{message(4)})) << "messages 2 and 3 went, the new one stayed";
}

// --- sender ---

TEST_F(SendMailTest, SendsEachMessageWithAuthOverStartTlsAndBlindCopiesToEnvelopeOnlyRecipients)
{
    // The first message's envelope adds dave, who is in no header, while erin appears only in the
    // Cc header.
    outgoing({"carol@example.org", "dave@example.org"}, mail("Cc: erin@example.org\r\n"));
    outgoing({"carol@example.org"}, mail("Bcc: frank@example.org\r\n"));
    // The first argument is the POP3 TLS mode and the second the SMTP one: 1 is implicit TLS and 2
    // is STARTTLS.
    login(1, 2);
    const QList<QByteArray> ids = mailcoutIds();

    run(client.NewSendMail());

    // Each message gets a progress line and then "mts:sent" with its id, so the caller can settle
    // each stored file.
    EXPECT_EQ(lines(), (QList<QByteArray>{"Remote SMTP access...", "Send mail 1 / 2...", "mts:sent " + ids[0],
                                          "Send mail 2 / 2...", "mts:sent " + ids[1], "Send mail finish."}));
    EXPECT_TRUE(session.results().bolSendMailOk);
    const QList<SmtpSink::Received> got = servers.smtp.received();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].from, "bob@example.org");
    EXPECT_EQ(got[0].recipients, (QList<QByteArray>{"carol@example.org", "dave@example.org"}))
        << "the envelope's: erin, named in the Cc header alone, was no recipient given";
    EXPECT_EQ(got[0].authUser, InternetMailServers::kSmtpUser);
    EXPECT_TRUE(got[0].tls);
    EXPECT_EQ(got[0].message, mail("Cc: erin@example.org\r\n")) << "sent unchanged, dots and all";
    EXPECT_FALSE(got[0].message.contains("dave")) << "the envelope-only recipient is in no header";
    EXPECT_EQ(got[1].recipients, QList<QByteArray>{"carol@example.org"});
    EXPECT_EQ(got[1].message, mail()) << "a Bcc header never leaves the station";
    EXPECT_TRUE(store.listMessageFiles(MailFolder::MailcOut).isEmpty()) << "the end deletes them";
    EXPECT_EQ(engine.mainProStep(), psMTS2);
}

// Addresses beyond RFC 5321 that mailboxes carry and servers take: curl
// sends each as it stands, and the server gets them so.
TEST_F(SendMailTest, AddressesServersTakeBeyondTheRfcGoOutAsTheyStand)
{
    // Each address breaks a strict rule: a double dot, a trailing or leading dot in the local
    // part, an underscore in the host, and a trailing dot on the domain.
    const QList<QByteArray> odd = {"first..last@example.jp", "user.@example.jp", ".dot@example.jp",
                                   "user@my_host.example.com", "user@example.com."};
    outgoing(odd, mail());
    login(1, 2);
    const QList<QByteArray> ids = mailcoutIds();

    run(client.NewSendMail());

    EXPECT_TRUE(lines().contains("mts:sent " + ids[0])) << lines().join('\n').toStdString();
    const QList<SmtpSink::Received> got = servers.smtp.received();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].recipients, odd);
}

// A wrong password is no failed connection: the caller is told which.
TEST_F(SendMailTest, ARefusedLoginIsToldAsSuchAndTheMessageIsKept)
{
    // Only the SMTP password is wrong; the POP3 password is the right one.
    outgoing({"carol@example.org"}, mail());
    // The fourth and fifth arguments are the POP3 and SMTP ports, and the sixth is the SMTP
    // password.
    login(1, 2, InternetMailServers::kPop3Password, 0, 0, "wrong password");

    run(client.NewSendMail());

    const QByteArray peer = lines().join('|');
    EXPECT_TRUE(peer.contains("The SMTP internet server refused the login...")) << peer.toStdString();
    EXPECT_FALSE(peer.contains("Could not connect")) << peer.toStdString();
    // "mts:kept" tells the caller to keep the file and send it again at the next call.
    EXPECT_TRUE(peer.contains("mts:kept ")) << "kept for the next call";
    EXPECT_TRUE(servers.smtp.received().isEmpty());
}

TEST_F(SendMailTest, ARecipientRefusedForGoodGetsTheMessageBackAndTheOthersGetItOnce)
{
    // The first message also goes to the recipient the sink refuses; the second goes to carol
    // only.
    outgoing({"carol@example.org", "nobody@example.org"}, mail());
    outgoing({"carol@example.org"}, mail("X-Second: yes\r\n"));
    login(1, 2);
    const QList<QByteArray> ids = mailcoutIds();
    // The bytes are saved before the run, which deletes the sent files.
    const auto files = mailcoutFiles();

    run(client.NewSendMail());

    const QList<QByteArray> peer = lines();
    const QByteArray refusal = "550 5.1.1 <nobody@example.org>: Recipient address rejected";
    EXPECT_TRUE(peer.contains("ERROR 9031: Unknown error code. Mail \"Over the air\" to carol@example.org, "
                              "nobody@example.org returned to its sender, refused for nobody@example.org: " + refusal))
        << peer.join('\n').toStdString();
    // The "mts:ret" line gives the id and the server's refusal, cut to 79 characters.
    EXPECT_TRUE(peer.contains(("mts:ret " + ids[0] + " " + refusal).left(79))) << peer.join('\n').toStdString();
    EXPECT_TRUE(peer.contains("mts:sent " + ids[1]));
    EXPECT_EQ(peer.last(), "Send mail finish.");
    // A returned message counts as settled, so the send still counts as a success.
    EXPECT_TRUE(session.results().bolSendMailOk) << "every message is settled";
    QList<SmtpSink::Received> got = servers.smtp.received();
    ASSERT_EQ(got.size(), 2);
    // Carol still gets the first message; only the refused address is dropped, and the report goes
    // back to the sender.
    EXPECT_EQ(got[0].recipients, QList<QByteArray>{"carol@example.org"});
    EXPECT_EQ(got[1].recipients, QList<QByteArray>{"carol@example.org"});
    // One report waits for the caller, named after the returned message's id.
    const QStringList reports = DeliveryFiles::waitingReports(callerFolder());
    ASSERT_EQ(reports, QStringList{callerFolder() + DeliveryFiles::reportName(ids[0])});

    // The same package once more (the caller never heard the answer): nothing goes out twice.
    sendAgain(files);
    // The second run finds both messages in the record: nothing reaches the sink again, the same
    // lines are repeated and no second report is written.
    run(client.NewSendMail());
    EXPECT_EQ(servers.smtp.received().size(), 2);
    EXPECT_TRUE(lines().contains("mts:sent " + ids[1]));
    EXPECT_TRUE(lines().contains(("mts:ret " + ids[0] + " " + refusal).left(79)));
    EXPECT_EQ(DeliveryFiles::waitingReports(callerFolder()).size(), 1);
    EXPECT_TRUE(session.results().bolSendMailOk);
}

TEST_F(SendMailTest, TheReportIsADeliveryStatusThatMailProgramsRead)
{
    // The refused recipient makes the run write a report for the first message.
    outgoing({"carol@example.org", "nobody@example.org"}, mail());
    login(1, 2);
    const QByteArray id = mailcoutIds().value(0);

    run(client.NewSendMail());

    const QString report = callerFolder() + DeliveryFiles::reportName(id);
    const QByteArray bytes = PrivateFiles::readFile(report).value_or("");
    // Python's e-mail package reads it as mail programs do.
    const QString script = QStringLiteral(R"(
import email, sys
from email import policy
m = email.message_from_bytes(sys.stdin.buffer.read())
print(m.get_content_type(), m.get_param('report-type'), m['To'], m['Auto-Submitted'])
parts = m.get_payload()
print(len(parts), parts[0].get_content_type(), parts[1].get_content_type(), parts[2].get_content_type())
status = parts[1].get_payload()
print(status[0]['Reporting-MTA'].split(';')[0])
r = status[1]
print(r['Final-Recipient'] + '|' + r['Action'] + '|' + r['Status'] + '|' + r['Diagnostic-Code'])
print('Over the air' in parts[0].get_payload(decode=True).decode(), 'Subject: Over the air' in parts[2].get_payload())
)");
    // The script prints six lines: the report's type, its report-type and To and Auto-Submitted
    // fields, then three parts that hold the text, the delivery status and the returned header.
    const std::optional<QByteArray> out = runPython(script, bytes);
    ASSERT_TRUE(out) << bytes.toStdString();
    EXPECT_EQ(out->split('\n').mid(0, 6),
              (QList<QByteArray>{"multipart/report delivery-status bob@example.org auto-replied",
                                 "3 text/plain message/delivery-status text/rfc822-headers", "dns",
                                 "rfc822; nobody@example.org|failed|5.1.1|smtp; 550 5.1.1 <nobody@example.org>: "
                                 "Recipient address rejected",
                                 "True True", ""}))
        << bytes.toStdString();
    // Made again from the record, it is the same file byte for byte.
    ASSERT_TRUE(QFile::remove(report));
    RelayRecord record(callerFolder());
    ASSERT_TRUE(record.open());
    ReturnedMail::About about;
    about.id = id;
    about.sender = "bob@example.org";
    about.subject = QStringLiteral("Over the air");
    // Adding 2 to the index keeps the last header line's CR LF but not the blank line, so the
    // header ends as it does in the message.
    about.header = mail().left(mail().indexOf("\r\n\r\n") + 2);
    about.remoteServer = "localhost";
    about.station = "DB0TOV";
    // Unnamed by the caller, the message's id is its content's digest.
    EXPECT_EQ(ReturnedMail::compose(about, record.find(record.keyOf(id, id)).returned), bytes);
}

TEST_F(SendMailTest, AMessageWithoutEnvelopeIsAFormatErrorAndComesBack)
{
    // A plain message with no envelope records, under a name without the p prefix.
    touch("mailcout/mail1.msg", mail());
    login(1, 2);

    run(client.NewSendMail());

    const QList<QByteArray> peer = lines();
    EXPECT_TRUE(std::any_of(peer.begin(), peer.end(), [](const QByteArray &l) {
        return l.startsWith("ERROR 9031: Unknown error code. Mail ") && l.endsWith("MSG format error! Version not found!");
    })) << peer.join('\n').toStdString();
    // The message can never be sent, so it goes back to its sender with a report, and the run
    // still succeeds.
    EXPECT_TRUE(session.results().bolSendMailOk) << "it can never go out: it is returned, not kept";
    EXPECT_EQ(DeliveryFiles::waitingReports(callerFolder()).size(), 1);
}

TEST_F(SendMailTest, AContainerThatCantBeDecodedComesBackAsALoadError)
{
    // A few header bytes followed by data that isn't a zlib stream, so the container can't be
    // unpacked.
    const QByteArray damaged = QByteArray("\x08\0\0\0", 4) + "12345678" + "not a zlib stream";
    touch("mailcout/pmail1.msg", damaged);
    login(1, 2);

    run(client.NewSendMail());

    const QList<QByteArray> peer = lines();
    EXPECT_TRUE(std::any_of(peer.begin(), peer.end(), [](const QByteArray &l) {
        return l.contains("returned to its sender, refused: 554 5.6.0 Can't load or found mail data...");
    })) << peer.join('\n').toStdString();
    // Named by its bytes, as the caller names a file it can't read either.
    EXPECT_TRUE(peer.contains(("mts:ret " + MessageDigest::of(damaged) + " 554 5.6.0 Can't load or found mail data...").left(79)));
    EXPECT_TRUE(session.results().bolSendMailOk);
}

TEST_F(SendMailTest, AMessageFileThatCantBeOpenedIsKeptByTheCaller)
{
    // A link where a message should be: this station's fault, not the message's.
    ASSERT_TRUE(QFile::link(path("work/gone.msg"), path("mailcout/pmail1.msg")));
    // The symbolic link points to a file that doesn't exist, so mailcout can't be opened for this
    // entry.
    login(1, 2);

    run(client.NewSendMail());

    EXPECT_TRUE(lines().contains("ERROR 9031: Unknown error code. Can't load or found mail data..."));
    // A file this station can't open is no fault of the message, so it is kept rather than
    // returned, and the run fails.
    EXPECT_FALSE(session.results().bolSendMailOk) << "the caller must keep it";
    EXPECT_EQ(session.results().keptMail, 1);
}

// Implicit TLS and AUTH LOGIN: a sink of its own that offers LOGIN too.
class SendMailImplicitTlsTest : public SendMailTest
{
protected:
    // The default options offer AUTH LOGIN as well as PLAIN.
    SmtpSink::Options smtpOptions() const override { return InternetMailServers::defaultSmtpOptions(); }
};

TEST_F(SendMailImplicitTlsTest, SendsOverImplicitTls)
{
    outgoing({"carol@example.org"}, mail());
    // SMTP mode 1 means implicit TLS from the first byte.
    login(1, 1);

    run(client.NewSendMail());

    const QList<SmtpSink::Received> got = servers.smtp.received();
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].tls);
    EXPECT_EQ(got[0].authUser, InternetMailServers::kSmtpUser);
    EXPECT_TRUE(session.results().bolSendMailOk);
}

// --- connection failures ---

namespace {

// Four ways to fail while connecting, each run against both the reader and the deleter.
enum class ConnectFailure { RefusedPort, WrongPassword, UntrustedCertificateOverTls, UntrustedCertificateAfterStartTls };

// These names become the test names through the instantiation below; "Unknown" covers a value
// outside the enum.
std::string ConnectFailureName(ConnectFailure failure)
{
    switch (failure) {
    case ConnectFailure::RefusedPort: return "ThePortRefuses";
    case ConnectFailure::WrongPassword: return "ThePasswordIsWrong";
    case ConnectFailure::UntrustedCertificateOverTls: return "TheCertificateIsUntrustedOverTls";
    case ConnectFailure::UntrustedCertificateAfterStartTls: return "TheCertificateIsUntrustedAfterStartTls";
    }
    return "Unknown";
}

// What the first failure line says: a refused login is no failed connection.
QByteArray connectFailureHeadline(ConnectFailure failure)
{
    // A wrong password gets the login headline, and every other failure gets the connection
    // headline.
    return failure == ConnectFailure::WrongPassword ? "The POP3 internet server refused the login..."
                                                    : "Could not connect to POP3 internet server...";
}

} // namespace

class ConnectFailureTest : public InternetMailFixture, public ::testing::WithParamInterface<ConnectFailure>
{
protected:
    // Each case sets up a single fault; all the others use working settings.
    void arrange(ConnectFailure failure)
    {
        switch (failure) {
        case ConnectFailure::RefusedPort:
            // Both ports are free loopback ports with no listener, so the connection is refused.
            login(1, 2, InternetMailServers::kPop3Password, FreeLoopbackPort(), FreeLoopbackPort());
            break;
        case ConnectFailure::WrongPassword: login(1, 2, "wrong password"); break;
        case ConnectFailure::UntrustedCertificateOverTls:
            login(1, 2);
            // POP3 mode 1 is implicit TLS. The client trusts a different CA, so the handshake
            // fails at once.
            client.setTransferOptions(testTransferOptions(servers.certificates.otherCaFile));
            break;
        case ConnectFailure::UntrustedCertificateAfterStartTls:
            // POP3 mode 2 is STARTTLS, so the untrusted certificate shows only after the upgrade.
            login(2, 2);
            client.setTransferOptions(testTransferOptions(servers.certificates.otherCaFile));
            break;
        }
    }
};

TEST_P(ConnectFailureTest, TheReaderReportsItWithoutHanging)
{
    deliver(message(1));
    arrange(GetParam());
    // The run must end within the connect timeout plus 3000 ms, so no failure may hang.
    QDeadlineTimer bound(kTestConnectTimeoutMs + 3000);

    run(client.NewReadMail(rmReadAll));

    EXPECT_FALSE(bound.hasExpired());
    const QList<QByteArray> peer = lines();
    // One error answer: what failed, then why, in one line.
    ASSERT_EQ(peer.size(), 3) << peer.join('|').toStdString();
    // There are exactly three lines: the access notice, one error line with its headline and
    // reason, and the answer code.
    EXPECT_EQ(peer[0], "Remote POP3 access...");
    EXPECT_TRUE(peer[1].startsWith("ERROR 9022: MTC error do ReadMail (POP3). " + connectFailureHeadline(GetParam()) + ' '))
        << peer[1].toStdString();
    // The error line must be longer than its prefix, so some reason follows the headline.
    EXPECT_GT(peer[1].size(), ("ERROR 9022: MTC error do ReadMail (POP3). " + connectFailureHeadline(GetParam()) + ' ').size())
        << "the reason follows";
    // The POP3 password must not leak into any error text.
    EXPECT_FALSE(peer[1].contains("pop-secret")) << "no password in any text";
    EXPECT_EQ(peer[2], "ans:9022");
    EXPECT_FALSE(session.results().bolReadMailOk);
    // No message was stored, because the connection never got that far.
    EXPECT_TRUE(mailcinFiles().isEmpty());
}

TEST_P(ConnectFailureTest, TheDeleterReportsItAsFreeText)
{
    arrange(GetParam());
    // One mark is enough for the deleter to try to connect.
    SessionControlProbe::results(session).strlMarkDelMsg = markedByNumber({1});
    engine.ChangeStatePro(psMTCD1);

    run(client.NewDeleteMail());

    const QList<QByteArray> peer = lines();
    ASSERT_EQ(peer.size(), 3) << peer.join('|').toStdString();
    // The deleter reports the headline as plain text, with no ERROR prefix.
    EXPECT_EQ(peer[1], connectFailureHeadline(GetParam()));
    EXPECT_FALSE(peer[2].startsWith("ERROR")) << "free text: no error prefix, no answer line";
    EXPECT_FALSE(session.results().bolDeleteMailOk);
}

// The lambda names each instance after its failure, through ConnectFailureName.
INSTANTIATE_TEST_SUITE_P(RefusedPortBadPasswordBadCertificate, ConnectFailureTest,
                         ::testing::Values(ConnectFailure::RefusedPort, ConnectFailure::WrongPassword,
                                           ConnectFailure::UntrustedCertificateOverTls,
                                           ConnectFailure::UntrustedCertificateAfterStartTls),
                         [](const auto &info) { return ConnectFailureName(info.param); });

TEST_F(InternetMailFixture, TheCertificateErrorNamesTheCause)
{
    // Both services use implicit TLS, and the client trusts another CA.
    login(1, 1);
    client.setTransferOptions(testTransferOptions(servers.certificates.otherCaFile));
    // The access check fails, and at least one line must name the certificate as the cause.
    EXPECT_FALSE(client.ChkAcountAccess());
    const QList<QByteArray> peer = lines();
    EXPECT_TRUE(std::any_of(peer.begin(), peer.end(), [](const QByteArray &l) { return l.contains("certificate"); }))
        << peer.join('|').toStdString();
}

// --- access test ---

TEST_F(InternetMailFixture, TheAccessTestTriesBothAccounts)
{
    // The check reaches both services and prints a notice and a result for each, POP3 first.
    login(1, 2);
    EXPECT_TRUE(client.ChkAcountAccess());
    EXPECT_EQ(lines(), (QList<QByteArray>{"Remote POP3 access...", "POP3 access OK!", "Remote SMTP access...",
                                          "SMTP access OK!"}));
}

TEST_F(InternetMailFixture, TheAccessTestReportsAFailureAsFreeText)
{
    // The wrong POP3 password fails the POP3 part only, and the SMTP part is still tried.
    login(1, 2, "wrong password");
    EXPECT_FALSE(client.ChkAcountAccess());
    const QList<QByteArray> peer = lines();
    // Five lines: POP3 notice, headline, the server's reason, SMTP notice and SMTP success.
    ASSERT_EQ(peer.size(), 5) << peer.join('|').toStdString();
    EXPECT_EQ(peer[1], "The POP3 internet server refused the login...");
    EXPECT_TRUE(peer[2].contains("Login denied")) << peer[2].toStdString();
    EXPECT_EQ(peer[4], "SMTP access OK!");
}

TEST_F(InternetMailFixture, TheAccessTestTellsARefusedSmtpLoginFromAFailedConnection)
{
    // Here only the SMTP password is wrong, and the SMTP failure must read as a refused login, not
    // as a failed connection.
    login(1, 2, InternetMailServers::kPop3Password, 0, 0, "wrong password");
    EXPECT_FALSE(client.ChkAcountAccess());
    const QList<QByteArray> peer = lines();
    ASSERT_EQ(peer.size(), 5) << peer.join('|').toStdString();
    EXPECT_EQ(peer[1], "POP3 access OK!");
    EXPECT_EQ(peer[3], "The SMTP internet server refused the login...");
    EXPECT_TRUE(peer[4].contains("Login denied")) << peer[4].toStdString();
}

// --- abort ---

class StallingServerTest : public MailFixture
{
protected:
    // The support script speaks plain POP3, so the transfer options carry no CA file.
    StallingServerTest()
    {
        serverRole = true;
        client.setTransferOptions(testTransferOptions(QString()));
    }

    // The server holding count messages, hanging in the middle of message
    // stallAt, as the caller's mailbox; more arguments as the script takes them.
    void startServer(int count, int stallAt, const QStringList &more = {})
    {
        QByteArray line;
        QString error;
        // The script holds count messages and stalls partway through message stallAt; further
        // flags change how it behaves.
        ASSERT_TRUE(StartSupportScript(server, QStringLiteral("pop3_stall.py"),
                                       QStringList{"--count", QString::number(count), "--stall-at",
                                                   QString::number(stallAt)} + more,
                                       &line, &error))
            << error.toStdString();
        LoginData data;
        // The port is what follows the first five bytes of the line the script prints.
        data.setLines({"pse:127.0.0.1", "pun:u", "ppw:p", "ppo:" + line.mid(5)});
        client.SetLoginData(data);
        settings.setNumber(SettingId::asedtMaxMsgSize, 0);
        // The station acts as connected to DL1ABC, which the workers need before they run.
        serverConnected("DL1ABC");
    }

    // A reader of all messages against that server.
    void startReader(int count, int stallAt)
    {
        // The reader starts asynchronously, so the test can act while it is stuck.
        startServer(count, stallAt);
        engine.ChangeStatePro(psMTC1);
        session.StartWorker(client.NewReadMail(rmReadAll));
    }

    // These members are declared after the base fixture's folder, log and link, so they are built
    // after them, and the client uses all of them.
    Settings settings{folder.path()};
    MessageStore store{folder.path()};
    MailClient client{log, settings, link, answers, session, folder.path()};
    TestServerProcess server;
};

TEST_F(StallingServerTest, AbortMidTransferStopsTheReaderAndWritesNothingMore)
{
    // Five messages, with the stall in the middle of message 3.
    startReader(5, 3);
    ASSERT_TRUE(waitFor([&] { return logged(QStringLiteral("ReadMail - Read message: 3")); }));
    // Messages 1 and 2 were stored before the stall.
    ASSERT_EQ(store.listMessageFiles(MailFolder::MailcIn).size(), 2);

    QDeadlineTimer bound(3000);
    // ResetConnection stands for the link dropping; it must end the worker and discard what it
    // fetched.
    session.ResetConnection(); // the link went down
    ASSERT_TRUE(waitFor([&] { return logged(QStringLiteral("ReadMail - Thread DESTROY!")); }));

    EXPECT_FALSE(bound.hasExpired()) << "the abort ends the stalled transfer at once";
    EXPECT_TRUE(logged(QStringLiteral("ReadMail - Thread ended after its abort, result dropped.")));
    EXPECT_TRUE(store.listMessageFiles(MailFolder::MailcIn).isEmpty()) << "the reset emptied it; nothing came after";
    // The reader stopped at message 3, so message 4 was never checked.
    EXPECT_FALSE(logTexts.contains(QStringLiteral("ReadMail - Check message: 4")));
}

// A server that takes the DELE commands but can't commit them at QUIT has
// deleted nothing: the deletion failed.
TEST_F(StallingServerTest, AQuitThatFailsFailsTheDeletion)
{
    // With --quit-error the server accepts each DELE but fails QUIT, so nothing is committed.
    startServer(2, 0, {"--quit-error"});
    SessionControlProbe::results(session).strlMarkDelMsg = markedByNumber({1, 2});
    engine.ChangeStatePro(psMTCD1);
    session.StartWorker(client.NewDeleteMail());
    ASSERT_TRUE(waitFor([&] { return session.worker(MailWorkerKind::DeleteMail) == nullptr; }));

    EXPECT_FALSE(session.results().bolDeleteMailOk);
    EXPECT_EQ(markedNumbers(session.results().strlMarkDelMsg), (QList<int>{1, 2})) << "still marked";
    const QList<QByteArray> peer = peerLines();
    ASSERT_FALSE(peer.isEmpty());
    // peerLines keeps the trailing CR, so the lines compared carry "\r".
    EXPECT_TRUE(peer.contains("ans:9023\r")) << peer.join('|').toStdString();
    EXPECT_FALSE(peer.contains("Messages deleted.\r"));
}

// Not committed, the deletions never happened: the messages fetched again are
// named as the caller knows them, and it stores none of them twice.
TEST_F(StallingServerTest, AQuitThatFailsLeavesTheMessagesTheirIds)
{
    startServer(2, 0, {"--quit-error"});
    // The worker's kind is read before ownership moves to the session, since the pointer is empty
    // after the move.
    const auto runToEnd = [&](TProStep step, std::unique_ptr<MailWorker> worker) {
        const MailWorkerKind kind = worker->kind();
        engine.ChangeStatePro(step);
        session.StartWorker(std::move(worker));
        return waitFor([&] { return session.worker(kind) == nullptr; });
    };
    ASSERT_TRUE(runToEnd(psMTC1, client.NewReadMail(rmReadAll)));
    const QHash<QString, QByteArray> fetched = session.results().fetchedIds;
    ASSERT_EQ(fetched.size(), 2);
    ASSERT_TRUE(runToEnd(psMTCD1, client.NewDeleteMail()));
    ASSERT_FALSE(session.results().bolDeleteMailOk);

    ASSERT_TRUE(runToEnd(psMTC1, client.NewReadMail(rmReadAll)));
    // The deletions weren't committed, so the second read gives each message the same id as before
    // and stores none of them twice.
    EXPECT_EQ(session.results().fetchedIds, fetched);
}

TEST_F(StallingServerTest, AStalledServerEndsTheReaderWithAnError)
{
    // The second argument to testTransferOptions is 1 here, and with it the stall at message 2
    // ends the reader with an error instead of hanging.
    client.setTransferOptions(testTransferOptions(QString(), 1));
    startReader(2, 2);
    ASSERT_TRUE(waitFor([&] { return session.worker(MailWorkerKind::ReadMail) == nullptr; }));

    EXPECT_FALSE(session.results().bolReadMailOk);
    // The message before the stall was stored; the stalled one was not.
    EXPECT_EQ(store.listMessageFiles(MailFolder::MailcIn).size(), 1);
    EXPECT_TRUE(peerLines().contains("ans:9022\r"));
}
