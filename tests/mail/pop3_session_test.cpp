#include "local_server_fixture.h"
#include "message_container.h"
#include "pop3_session.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

QByteArray message(int n, const QByteArray &body = "body line\r\n")
{
    return "From: ann@example.org\r\nTo: bob@example.org\r\nSubject: message " + QByteArray::number(n)
           + "\r\nMessage-ID: <id" + QByteArray::number(n) + "@example.org>\r\n\r\n" + body;
}

class Pop3SessionTest : public LocalServerFixture
{
protected:
    // Three plain messages of different sizes in mailsin, listed.
    void putThree()
    {
        for (int n = 1; n <= 3; ++n)
            putIn(QStringLiteral("mail%1.msg").arg(n), message(n, QByteArray(n * 10, 'x') + "\r\n"));
        servers.UpdateMsgInList();
    }

    QByteArray send(const QByteArray &line) { return session.receive(line + "\r\n"); }

    void login()
    {
        session.greeting();
        ASSERT_EQ(send(QByteArray("USER ") + kUser), "+OK Password required\r\n");
        ASSERT_EQ(send(QByteArray("PASS ") + kPassword), "+OK maildrop locked and ready\r\n");
    }

    qint64 sizeOf(const QString &name) const { return QFileInfo(inPath(name)).size(); }

    Pop3Session session{servers};
};

} // namespace

TEST_F(Pop3SessionTest, GreetsAndAnswersAnEmptyMaildrop)
{
    servers.UpdateMsgInList();
    EXPECT_EQ(session.greeting(), "+OK Welcome to the Qorvane - pocketPost Server (POP3)\r\n");
    EXPECT_TRUE(hasLogged("POP3s: Connected..."));
    login();
    EXPECT_EQ(send("STAT"), "+OK 0 0\r\n");
    EXPECT_EQ(send("LIST"), "+OK 0 messages (0 octets)\r\n.\r\n");
    EXPECT_EQ(send("UIDL"), "+OK unique-id listing follows\r\n.\r\n");
    EXPECT_EQ(send("QUIT"), "+OK Server signing off (maildrop empty)\r\n");
    EXPECT_TRUE(session.finished());
    session.connectionClosed();
    EXPECT_TRUE(hasLogged("POP3s: Disconnected..."));
}

TEST_F(Pop3SessionTest, ListsEveryMessageOrTheOneNamed)
{
    putThree();
    login();
    const qint64 s1 = sizeOf("mail1.msg"), s2 = sizeOf("mail2.msg"), s3 = sizeOf("mail3.msg");
    EXPECT_EQ(send("STAT"), "+OK 3 " + QByteArray::number(s1 + s2 + s3) + "\r\n");
    EXPECT_EQ(send("LIST"), "+OK 3 messages (" + QByteArray::number(s1 + s2 + s3) + " octets)\r\n1 "
                                + QByteArray::number(s1) + "\r\n2 " + QByteArray::number(s2) + "\r\n3 "
                                + QByteArray::number(s3) + "\r\n.\r\n");
    // One line back for a named message, so the client stays in step with its replies.
    EXPECT_EQ(send("LIST 2"), "+OK 2 " + QByteArray::number(s2) + "\r\n");
    EXPECT_EQ(send("LIST 4"), "-ERR Invalid message number, message number oversteps message count!\r\n");
}

TEST_F(Pop3SessionTest, MessageNumbersOutOfRangeGiveTheirOwnErrors)
{
    putThree();
    login();
    struct Case
    {
        QByteArray command;
        QByteArray reply;
    };
    const QByteArray above = "-ERR Invalid message number, message number oversteps message count!\r\n";
    const QByteArray below = "-ERR Invalid message number, messagenumber lower then 1!\r\n";
    const QList<Case> cases = {
        {"RETR 0", below},   {"RETR 4", above},  {"RETR -1", below},
        {"DELE 0", below},   {"DELE 4", above},  {"TOP 0 1", below},
        {"TOP 4 1", above},  {"UIDL 4", above},  {"RETR", "-ERR Syntax error, message number expected\r\n"},
        {"RETR x", "-ERR Syntax error, message number expected\r\n"},
        {"TOP 1", "-ERR Syntax error, number of lines expected\r\n"},
        {"TOP 1 -2", "-ERR Syntax error, number of lines expected\r\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(send(c.command), c.reply) << c.command.toStdString();
    EXPECT_FALSE(session.finished());
}

TEST_F(Pop3SessionTest, RetrSendsTheDecodedMessageStuffed)
{
    const QByteArray content = "Subject: dots\r\n\r\n.\r\n..two\r\n.three\r\nlast";
    putIn("mail1.msg", content);
    // A packed container, as a package from the HF link leaves it.
    putIn("pmail1.msg", MessageContainer::pack(message(2), 0x0123456789ABCDEFULL));
    servers.UpdateMsgInList();
    login();
    EXPECT_EQ(send("RETR 1"),
              "+OK message follows\r\nSubject: dots\r\n\r\n..\r\n...two\r\n..three\r\nlast\r\n.\r\n");
    EXPECT_EQ(send("RETR 2"), "+OK message follows\r\n" + message(2) + ".\r\n");
}

TEST_F(Pop3SessionTest, MultiLineBodiesEndInCrLfDotCrLf)
{
    struct Case
    {
        QByteArray content;
        QByteArray wire;
    };
    const QList<Case> cases = {
        {"", ".\r\n"},
        {"a\r\n", "a\r\n.\r\n"},
        {"a", "a\r\n.\r\n"},
        {".", "..\r\n.\r\n"},
        {"a\nb\n.\n", "a\r\nb\r\n..\r\n.\r\n"}, // bare LF lines go out as CR LF
        {"x.\r\n.y", "x.\r\n..y\r\n.\r\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Pop3Session::multiLineBody(c.content), c.wire) << c.content.toStdString();
}

// The transport asks for a long reply a piece at a time; whatever the size
// of the pieces, they add up to the reply made at once, and the commands
// behind it wait until it is complete.
TEST_F(Pop3SessionTest, LongRepliesComeAPieceAtATimeInOrder)
{
    // Line ends and dots where pieces may split them: CR | LF, a dot after a
    // bare LF, a CR that ends no line, a last line without its end.
    const QByteArray tricky = "Subject: pieces\r\n\r\n.\r\n..\nx\r\r\n.\n\n.y\rz\r\n" + QByteArray(300, 'w') + "\r\n.end";
    putIn("mail1.msg", tricky);
    // Large enough to be sent as it is read once LIST has worked out its size.
    QByteArray body = ".\r\n";
    for (quint32 x = 1; body.size() < 200 * 1024;) {
        x = x * 1103515245u + 12345u;
        body += QByteArray::number(x, 36) + (x % 7 == 0 ? "\n." : "\r\n");
    }
    const QByteArray large = MessageContainer::pack(message(2, body), 7);
    ASSERT_GT(large.size(), 64 * 1024);
    putIn("pmail2.msg", large);
    servers.UpdateMsgInList();
    const QByteArray commands = QByteArray("USER ") + kUser + "\r\nPASS " + kPassword
                                + "\r\nRETR 1\r\nLIST\r\nRETR 2\r\nUIDL\r\nSTAT\r\nQUIT\r\n";
    QByteArray atOnce;
    {
        Pop3Session whole(servers);
        whole.greeting();
        atOnce = whole.receive(commands);
    }
    EXPECT_TRUE(atOnce.contains("+OK message follows\r\n" + Pop3Session::multiLineBody(tricky) + "+OK 2 messages"));
    EXPECT_TRUE(atOnce.contains("+OK message follows\r\n" + Pop3Session::multiLineBody(message(2, body))
                                + "+OK unique-id listing follows\r\n1 "));
    EXPECT_TRUE(atOnce.endsWith("+OK Server signing off (maildrop empty)\r\n"));
    for (const qsizetype budget : {1, 2, 3, 7, 64, 1000}) {
        Pop3Session pieces(servers);
        pieces.greeting();
        pieces.feed(commands);
        QByteArray replies;
        int calls = 0;
        while (pieces.hasWork() && calls < 1000000) {
            const QByteArray piece = pieces.produce(budget);
            // A piece ends at its budget, give or take a line or an entry of a listing.
            EXPECT_LE(piece.size(), budget + 100) << "budget " << budget;
            replies += piece;
            ++calls;
        }
        EXPECT_EQ(replies, atOnce) << "budget " << budget;
        EXPECT_TRUE(pieces.finished());
    }
}

// Before the first STAT or LIST every message is decoded once for its size:
// a message or so a piece, not the whole maildrop at once.
TEST_F(Pop3SessionTest, SizesAreWorkedOutAFewMessagesAPiece)
{
    for (int n = 1; n <= 5; ++n)
        putIn(QStringLiteral("pmail%1.msg").arg(n), MessageContainer::pack(message(n, QByteArray(20000, 'x')), n));
    servers.UpdateMsgInList();
    login();
    session.feed("STAT\r\n");
    int pieces = 0;
    QByteArray replies;
    while (session.hasWork()) {
        replies += session.produce(1024);
        ++pieces;
    }
    EXPECT_EQ(pieces, 5) << "one message a piece";
    EXPECT_EQ(replies, "+OK 5 " + QByteArray::number(5 * Pop3Session::sentSize(message(1, QByteArray(20000, 'x'))))
                           + "\r\n");
    // Known from now on, for this connection and the next.
    EXPECT_EQ(send("LIST 3"), "+OK 3 " + QByteArray::number(Pop3Session::sentSize(message(3, QByteArray(20000, 'x'))))
                                  + "\r\n");
}

TEST_F(Pop3SessionTest, AMessageThatCantBeReadGetsOnlyAnError)
{
    putIn("pmail1.msg", "\x08\x00\x00"); // a key record cut short
    servers.UpdateMsgInList();
    login();
    const QByteArray reply = send("RETR 1");
    EXPECT_TRUE(reply.startsWith("-ERR ")) << reply.toStdString();
    EXPECT_FALSE(reply.contains("+OK"));
    EXPECT_EQ(send("NOOP"), "+OK\r\n"); // still in step
    // The damaged file leaves UIDL usable for the others.
    EXPECT_TRUE(send("UIDL").startsWith("+OK unique-id listing follows\r\n1 "));
}

// A message known to read well is sent as it is read. When its file breaks
// off on the way, the connection closes without the end line, so the client
// never takes the part it got for the message; the log says why.
TEST_F(Pop3SessionTest, AMessageFileThatBreaksOffMidwayClosesTheConnection)
{
    QByteArray body;
    quint32 x = 1;
    for (int line = 0; line < 40000; ++line) {
        x = x * 1103515245u + 12345u;
        body += QByteArray::number(x, 16) + " a line of the body\r\n";
    }
    const QByteArray packed = MessageContainer::pack(message(1, body), 5);
    ASSERT_GT(packed.size(), 2 * 64 * 1024) << "large enough to be sent as it is read, even cut in half";
    putIn("pmail1.msg", packed);
    servers.UpdateMsgInList();
    login();
    ASSERT_TRUE(send("LIST").startsWith("+OK 1 messages")) << "its size is worked out";
    // The listed file itself goes bad in its second half (its size and time
    // stay, as when the disk fails under it).
    {
        const QByteArray path = QFile::encodeName(inPath("pmail1.msg"));
        struct stat before {};
        ASSERT_EQ(::stat(path.constData(), &before), 0);
        QFile file(inPath("pmail1.msg"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(packed.size() / 2);
        file.write(QByteArray(packed.size() - packed.size() / 2, '\x55'));
        file.close();
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    }
    const QByteArray reply = send("RETR 1");
    EXPECT_TRUE(reply.startsWith("+OK message follows\r\n"));
    EXPECT_FALSE(reply.endsWith("\r\n.\r\n"));
    EXPECT_TRUE(session.finished());
    EXPECT_FALSE(logged().filter(QStringLiteral("POP3s: Message container not readable: zlib:")).isEmpty());
}

TEST_F(Pop3SessionTest, MarkedMessagesGoAtQuitOnly)
{
    putThree();
    {
        Pop3Session first(servers);
        first.greeting();
        first.receive(QByteArray("USER ") + kUser + "\r\nPASS " + kPassword + "\r\n");
        EXPECT_EQ(first.receive("DELE 1\r\n"), "+OK message 1 deleted\r\n");
        EXPECT_EQ(first.receive("DELE 1\r\n"), "+OK message 1 deleted\r\n"); // again, no complaint
        // Marked messages are no longer there for the client (RFC 1939), but
        // their files stay until QUIT.
        EXPECT_TRUE(first.receive("STAT\r\n").startsWith("+OK 2 "));
        for (const QByteArray command : {"RETR 1", "TOP 1 0", "LIST 1", "UIDL 1"})
            EXPECT_EQ(first.receive(command + "\r\n"), "-ERR message 1 already deleted\r\n") << command.data();
        const QByteArray uids = first.receive("UIDL\r\n");
        EXPECT_TRUE(uids.startsWith("+OK unique-id listing follows\r\n2 ")) << uids.data();
        EXPECT_EQ(uids.count("\r\n"), 4) << "messages 2 and 3 only";
        EXPECT_TRUE(QFile::exists(inPath("mail1.msg")));
        EXPECT_EQ(first.receive("RSET\r\n"), "+OK 3 messages available\r\n");
        EXPECT_TRUE(first.receive("RETR 1\r\n").startsWith("+OK message follows\r\n"));
        first.receive("QUIT\r\n");
    }
    EXPECT_TRUE(QFile::exists(inPath("mail1.msg")));
    login();
    send("DELE 1");
    flags.bolNeedStatusUpdate = false;
    EXPECT_EQ(send("QUIT"), "+OK Server signing off (maildrop empty)\r\n");
    EXPECT_FALSE(QFile::exists(inPath("mail1.msg")));
    EXPECT_TRUE(QFile::exists(inPath("mail2.msg")));
    EXPECT_EQ(counts.intAllMsgInCnt(), 2);
    EXPECT_TRUE(flags.bolNeedStatusUpdate);
}

TEST_F(Pop3SessionTest, AMaildropRebuiltMeanwhileNeverRenumbersTheClientsMessages)
{
    putIn("mail2.msg", message(2));
    putIn("mail3.msg", message(3));
    servers.UpdateMsgInList();
    login();
    // Mail arrives over HF while the client is connected and takes the free mail1.msg.
    putIn("mail1.msg", message(1));
    servers.UpdateMsgInList();
    EXPECT_EQ(send("RETR 1"), "+OK message follows\r\n" + message(2) + ".\r\n");
    send("DELE 1");
    send("QUIT");
    EXPECT_FALSE(QFile::exists(inPath("mail2.msg")));
    EXPECT_TRUE(QFile::exists(inPath("mail1.msg"))) << "the message the client never saw stays";
    EXPECT_EQ(counts.intAllMsgInCnt(), 2);
}

TEST_F(Pop3SessionTest, TopSendsTheHeaderAndTheFirstBodyLines)
{
    putIn("mail1.msg", "Subject: top\r\nX-Folded: a\r\n b\r\n\r\none\r\n.two\r\nthree\r\n");
    servers.UpdateMsgInList();
    login();
    EXPECT_EQ(send("TOP 1 0"), "+OK top of message follows\r\nSubject: top\r\nX-Folded: a\r\n b\r\n\r\n.\r\n");
    EXPECT_EQ(send("TOP 1 2"),
              "+OK top of message follows\r\nSubject: top\r\nX-Folded: a\r\n b\r\n\r\none\r\n..two\r\n.\r\n");
    EXPECT_EQ(send("TOP 1 9"), "+OK top of message follows\r\nSubject: top\r\nX-Folded: a\r\n b\r\n\r\n"
                               "one\r\n..two\r\nthree\r\n.\r\n");
    EXPECT_EQ(Pop3Session::topOfMessage("Subject: no body", 3), "Subject: no body\r\n\r\n");
}

// A client that leaves mail on the server knows a message by its unique-id:
// it must stay the same across sessions and restarts, and be another for
// every other message, a copy with the same Message-ID and a message that
// takes a freed name included.
TEST_F(Pop3SessionTest, EveryMessageHasItsOwnUniqueIdThatStays)
{
    putIn("mail1.msg", message(1));
    putIn("mail2.msg", message(1)); // a copy: the same Message-ID, the same bytes
    putIn("mail3.msg", "Subject: no id\r\n\r\nbody\r\n");
    servers.UpdateMsgInList();
    login();
    const QByteArray listing = send("UIDL");
    QList<QByteArray> lines = listing.split('\n');
    ASSERT_EQ(lines.size(), 6) << listing.toStdString();
    EXPECT_EQ(lines.takeFirst(), "+OK unique-id listing follows\r");
    EXPECT_EQ(lines.takeLast(), "");
    EXPECT_EQ(lines.takeLast(), ".\r");
    QList<QByteArray> ids;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        ASSERT_TRUE(lines[i].startsWith(QByteArray::number(i + 1) + ' ')) << lines[i].toStdString();
        const QByteArray id = lines[i].mid(2).chopped(1);
        EXPECT_TRUE(id.size() >= 1 && id.size() <= 70) << id.toStdString();
        EXPECT_TRUE(std::all_of(id.begin(), id.end(), [](char c) { return c > 0x20 && c < 0x7F; }));
        ids << id;
    }
    EXPECT_EQ(QSet<QByteArray>(ids.begin(), ids.end()).size(), 3) << "a copy has its own";
    EXPECT_EQ(send("UIDL 2"), "+OK 2 " + ids[1] + "\r\n");

    // Another session, and the counts made anew as at a restart: the same ids.
    MessageCounts restartedCounts(store);
    restartedCounts.UpdateMsgInList();
    const QList<MaildropEntry> again = restartedCounts.maildrop();
    ASSERT_EQ(again.size(), 3);
    for (qsizetype i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i].file.uniqueId(QFileInfo(again[i].path).fileName()), ids[i]);

    // Message 1 deleted, and a copy of it stored under the freed name: a new id.
    send("DELE 1");
    send("QUIT");
    putIn("mail1.msg", message(1));
    servers.UpdateMsgInList();
    Pop3Session next(servers);
    next.greeting();
    next.receive(QByteArray("USER ") + kUser + "\r\nPASS " + kPassword + "\r\n");
    const QByteArray newId = next.receive("UIDL 1\r\n").mid(6).chopped(2);
    EXPECT_FALSE(ids.contains(newId)) << newId.toStdString();
    EXPECT_EQ(next.receive("UIDL 2\r\n"), "+OK 2 " + ids[1] + "\r\n");
}

TEST_F(Pop3SessionTest, AWrongPasswordIsRefusedAndLoggedWithTheUserNameOnly)
{
    putThree();
    session.greeting();
    send("USER dl1abc");
    EXPECT_EQ(send("PASS wrong-guess"),
              "-ERR POP3s: Authentication failed, please check your username and password!\r\n");
    EXPECT_TRUE(hasLogged("POP3s: Authentication for dl1abc failed!"));
    EXPECT_EQ(send("STAT"), "-ERR Not logged in\r\n");
    EXPECT_EQ(send("PASS " + QByteArray(kPassword)), "-ERR USER first\r\n");
    // The e-mail program may try again.
    login();
    EXPECT_TRUE(hasLogged("POP3s: Authentication for \"dl1abc\" OK!"));
    EXPECT_TRUE(send("STAT").startsWith("+OK 3 "));
    const QByteArray file = logFileBytes();
    EXPECT_TRUE(file.contains("Authentication for dl1abc failed!"));
    EXPECT_FALSE(file.contains("wrong-guess"));
    EXPECT_FALSE(file.contains(kPassword));
}

TEST_F(Pop3SessionTest, NobodyLogsInWhileNoAccountIsSetUp)
{
    settings.setPassword(SettingId::aedtPopPw, "");
    EXPECT_FALSE(servers.CheckUserPw(kUser, ""));
    settings.setPassword(SettingId::aedtPopPw, kPassword);
    settings.setText(SettingId::aedtPopUserName, "");
    EXPECT_FALSE(servers.CheckUserPw("", kPassword));
    settings.setText(SettingId::aedtPopUserName, kUser);
    EXPECT_TRUE(servers.CheckUserPw(kUser, kPassword));
    EXPECT_FALSE(servers.CheckUserPw("DL1ABC", kPassword)) << "compared case-sensitively";
}

TEST_F(Pop3SessionTest, ControlCharactersInAUserNameDontSplitTheLog)
{
    EXPECT_EQ(LocalMailServers::loggedName("a\rb\x01"), "a?b?");
    EXPECT_EQ(LocalMailServers::loggedName(QByteArray(100, 'n')), QString(64, QLatin1Char('n')) + "...");
}

TEST_F(Pop3SessionTest, CommandsArriveInAnyPiecesAndPipelined)
{
    putThree();
    session.greeting();
    EXPECT_EQ(session.receive("US"), "");
    EXPECT_EQ(session.receive("ER dl1abc\r"), "");
    EXPECT_EQ(session.receive(QByteArray("\nPASS ") + kPassword + "\r\nSTAT\r\nNOOP\r\n"),
              "+OK Password required\r\n+OK maildrop locked and ready\r\n+OK 3 "
                  + QByteArray::number(counts.intAllMsgInSize()) + "\r\n+OK\r\n");
    EXPECT_EQ(send("FOO"), "-ERR Sorry, Unknown Command\r\n");
    EXPECT_EQ(send("capa"), "+OK Capability list follows\r\nUSER\r\nTOP\r\nUIDL\r\n.\r\n");
    EXPECT_TRUE(send("HELP").startsWith("+OK Help follows\r\n"));
}

TEST_F(Pop3SessionTest, AnEndlessLineEndsTheConnection)
{
    session.greeting();
    EXPECT_EQ(session.receive(QByteArray(Pop3Session::kMaxLineLength, 'A')), "");
    EXPECT_EQ(session.receive("AA"), "-ERR Line too long\r\n");
    EXPECT_TRUE(session.finished());
    EXPECT_EQ(session.receive("STAT\r\n"), "");
}

TEST_F(Pop3SessionTest, RetrTellsTheWindowAboutTheMessage)
{
    putIn("mail1.msg", "From: Ann <ann@example.org>\r\nTo: bob@example.org, cy@example.org\r\n"
                       "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\r\nDate: Mon, 14 Dec 2026 10:20:30 +0100\r\n"
                       "\r\nhello\r\n");
    servers.UpdateMsgInList();
    MailDisplay shown;
    QObject::connect(&servers, &LocalMailServers::pop3MessageShown, [&](const MailDisplay &d) { shown = d; });
    servers.setMessageDisplayWanted(true); // the window is shown
    login();
    send("RETR 1");
    EXPECT_EQ(shown.from, "ann@example.org");
    EXPECT_EQ(shown.to, "bob@example.org, cy@example.org");
    EXPECT_EQ(shown.subject, QStringLiteral("Grüße"));
    EXPECT_EQ(shown.date, QDateTime(QDate(2026, 12, 14), QTime(9, 20, 30), Qt::UTC));
    EXPECT_EQ(shown.body, "hello\r\n");
}

// While the window is hidden nothing is read for it; shown, it gets the last
// message fetched meanwhile.
TEST_F(Pop3SessionTest, AHiddenWindowGetsTheLastMessageWhenItShows)
{
    putThree();
    int shownCount = 0;
    MailDisplay shown;
    QObject::connect(&servers, &LocalMailServers::pop3MessageShown, [&](const MailDisplay &d) {
        shown = d;
        ++shownCount;
    });
    login();
    send("RETR 1");
    send("RETR 3");
    EXPECT_EQ(shownCount, 0);
    servers.setMessageDisplayWanted(true);
    servers.showHiddenMessages();
    EXPECT_EQ(shownCount, 1);
    EXPECT_EQ(shown.subject, QStringLiteral("message 3"));
    servers.showHiddenMessages();
    EXPECT_EQ(shownCount, 1) << "told once";
    send("RETR 2");
    EXPECT_EQ(shownCount, 2);
    EXPECT_EQ(shown.subject, QStringLiteral("message 2"));
}
