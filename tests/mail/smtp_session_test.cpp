/*
 * Tests the local SMTP relay: SmtpDataReader, which reads the DATA phase up to its closing dot
 * line, and SmtpSession, which answers commands, checks envelopes and logins and stores each
 * accepted message in the mails-out folder. SmtpSessionTest builds on LocalServerFixture and
 * drives one session a line at a time through send and exchange. stored() reads a stored file
 * back: it waits for the packer thread, parses the envelope header with ReadMsgHeader and splits
 * the Received trace line from the body with SplitTraceLine. Each transaction keeps the SMTP order
 * greeting, MAIL, RCPT, then DATA. The tests expect flags.bolNeedSyncOut to be set only after
 * connectionClosed.
 */
#include "local_server_fixture.h"
#include "message_envelope.h"
#include "smtp_data_reader.h"
#include "smtp_session.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>

#include <tuple>

namespace {

// One stored file, decoded: the envelope header written ahead of the message, then the trace line,
// then the message body.
struct StoredMessage
{
    // Filled by ReadMsgHeader in stored(), which reads from the start of the file.
    OutgoingEnvelope envelope;
    QByteArray trace;   // the trace line the server put before it
    QByteArray message; // as the client handed it in
};

// Gives each test one SmtpSession bound to the fixture's servers, plus helpers that run
// transactions and read back what was stored.
class SmtpSessionTest : public LocalServerFixture
{
protected:
    // Appends the CRLF that ends every SMTP command and returns the session's reply to that one
    // line, as exchange gives it back.
    QByteArray send(const QByteArray &line) { return exchange(session, line + "\r\n"); }

    // A whole transaction; the reply to the end of DATA.
    QByteArray transaction(const QList<QByteArray> &recipients, const QByteArray &message)
    {
        // Every reply is compared byte for byte, enhanced status code included, so a changed reply
        // text fails here for every test that calls transaction().
        EXPECT_EQ(send("MAIL FROM:<envelope@example.org>"), "250 2.1.0 Sender OK\r\n");
        for (const QByteArray &recipient : recipients)
            EXPECT_EQ(send("RCPT TO:<" + recipient + ">"), "250 2.1.5 Recipient OK\r\n");
        // Only ".\r\n" is added after the message, so the message must end in CRLF itself; without
        // it the dot would not start a line and the data phase would not end.
        EXPECT_EQ(send("DATA"), "354 Start mail input; end with <CRLF>.<CRLF>\r\n");
        const QByteArray reply = exchange(session, message + ".\r\n");
        // The reply can come before the packer thread has finished, so outNames() and stored()
        // would see no file without this wait.
        servers.waitUntilStored(); // packed on the servers' packer thread
        return reply;
    }

    // Reads the named file from the out folder, so a test can check the envelope, the trace line
    // and the body the server wrote.
    StoredMessage stored(const QString &name) const
    {
        servers.waitUntilStored();
        // A missing file fails the test with its name, but the code carries on with empty bytes,
        // so ReadMsgHeader then reads an empty buffer.
        const std::optional<QByteArray> content = MessageStore::readMessageFile(outPath(name));
        EXPECT_TRUE(content) << name.toStdString();
        QByteArray bytes = content.value_or(QByteArray());
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        StoredMessage out;
        // The header must be read first, because it moves the buffer's position; readAll then
        // returns only the trace line and the message.
        out.envelope = ReadMsgHeader(buffer);
        std::tie(out.trace, out.message) = SplitTraceLine(buffer.readAll());
        return out;
    }

    // The true flag lets this session give MAIL without AUTH; the session built with false in
    // MailWithoutAuthComesOnlyFromThisMachine gets 530 until it logs in.
    SmtpSession session{servers, true};
};

// The AUTH PLAIN answer: no authorisation identity, user, password.
QByteArray plainResponse(const QByteArray &user, const QByteArray &password)
{
    // For example, user "u" and password "p" give the bytes 00 75 00 70, which encode to
    // "AHUAcA==".
    return (QByteArray(1, '\0') + user + '\0' + password).toBase64();
}

// The message has a To, a Cc and a dot-stuffed line, "..dot line", as a client sends it on the
// wire.
const QByteArray kMessage = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nCc: Cy <cy@example.org>\r\n"
                            "Subject: hi\r\n\r\nfirst line\r\n..dot line\r\n";
// What the store must hold for kMessage: the same bytes, with one leading dot taken off the
// stuffed line.
const QByteArray kUnstuffed = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nCc: Cy <cy@example.org>\r\n"
                              "Subject: hi\r\n\r\nfirst line\r\n.dot line\r\n";

} // namespace

// Each case feeds its chunks in order and checks the unstuffed message and the bytes after the end
// marker, which belong to the next command.
TEST(SmtpDataReader, EndsAtTheDotLineAndUndoesTheStuffing)
{
    struct Case
    {
        QList<QByteArray> chunks;
        QByteArray message;
        QByteArray rest;
    };
    // In the third case the end marker is split over three chunks (".", "\r", "\nNOOP"), and each
    // stuffed line loses only its first dot.
    const QList<Case> cases = {
        {{".\r\n"}, "", ""},
        {{"a\r\n.\r\nQUIT\r\n"}, "a\r\n", "QUIT\r\n"},
        {{"..\r\n", "..x\r\n.", "\r", "\nNOOP"}, ".\r\n.x\r\n", "NOOP"},
        {{"a\r\n.", "\r\n"}, "a\r\n", ""},
        // A bare LF never ends the message.
        {{"a\n.\nb\r\n.\r\n"}, "a\n.\nb\r\n", ""},
        {{"last line without end\r\n", ".\r\n"}, "last line without end\r\n", ""},
    };
    for (const Case &c : cases) {
        // A limit of 1000 is far above every case, so tooBig must stay false.
        SmtpDataReader reader(1000);
        bool ended = false;
        QByteArray rest;
        for (const QByteArray &chunk : c.chunks) {
            // Once append has reported the end, no chunk may be left over; that would mean the end
            // was found too early.
            ASSERT_FALSE(ended);
            ended = reader.append(chunk, &rest);
        }
        ASSERT_TRUE(ended) << c.chunks.join("|").toStdString();
        EXPECT_FALSE(reader.tooBig());
        EXPECT_EQ(reader.message(), c.message);
        EXPECT_EQ(rest, c.rest);
    }
}

// However the client's bytes are split (a line taken before its end has
// come, a CR and its LF apart), the message is the same.
TEST(SmtpDataReader, AnySplitGivesTheSameMessage)
{
    // A 6000-byte line is longer than every split size except the whole wire, so each line is
    // taken in pieces.
    const QByteArray longLine = QByteArray(6000, 'l');
    // This wire holds a stuffed line, a stuffed long line, a dot after a bare LF (kept, since only
    // CRLF starts a line), a CR before the CRLF, and "..\r\n", which becomes ".\r\n" and does not
    // end the message.
    const QByteArray wire = "..stuffed\r\n" + longLine + "\r\n.." + longLine + "\r\nbare\n.kept\r\n" + longLine
                            + "\r\r\n..\r\n.\r\nQUIT\r\n";
    const QByteArray message = ".stuffed\r\n" + longLine + "\r\n." + longLine + "\r\nbare\n.kept\r\n" + longLine
                               + "\r\r\n.\r\n";
    // Splits of 1, 2 and 3 put a CR and its LF in different chunks; 4095, 4096 and 6001 cut
    // through the long lines; wire.size() feeds everything at once.
    for (const qsizetype split : std::initializer_list<qsizetype>{1, 2, 3, 4095, 4096, 6001, wire.size()}) {
        SmtpDataReader reader(100000);
        QByteArray rest;
        bool ended = false;
        for (qsizetype at = 0; at < wire.size() && !ended; at += split)
            ended = reader.append(QByteArrayView(wire).sliced(at, std::min(split, wire.size() - at)), &rest);
        ASSERT_TRUE(ended) << split;
        EXPECT_TRUE(reader.message() == message) << split;
        // rest holds only what followed the end inside the last chunk given, so it is a prefix of
        // "QUIT\r\n". With a split of 1 it is empty.
        EXPECT_TRUE(QByteArray("QUIT\r\n").startsWith(rest)) << "what followed in the same part: " << split;
    }
}

// The reader keeps consuming past its limit until the dot line, so the bytes after it can still be
// read as commands.
TEST(SmtpDataReader, AMessageAboveTheLimitIsReadToItsEndAndDropped)
{
    SmtpDataReader reader(10);
    QByteArray rest;
    // 8 bytes are still within the limit of 10; the next chunk goes above it, but append keeps
    // returning false until the end arrives.
    EXPECT_FALSE(reader.append(QByteArray(8, 'a'), &rest));
    EXPECT_FALSE(reader.append(QByteArray(5000, 'b') + "\r\n.", &rest));
    EXPECT_TRUE(reader.append("\r\nRSET\r\n", &rest));
    EXPECT_TRUE(reader.tooBig());
    EXPECT_EQ(reader.message(), "");
    EXPECT_EQ(rest, "RSET\r\n");
}

// Each "..\r\n" unstuffs to ".\r\n", so three of them make 9 bytes, which equals the limit and is
// accepted.
TEST(SmtpDataReader, TheLimitCountsTheMessageWithoutItsStuffingDots)
{
    QByteArray rest;
    SmtpDataReader atLimit(9);
    EXPECT_TRUE(atLimit.append("..\r\n..\r\n..\r\n.\r\n", &rest)); // 12 bytes on the wire
    EXPECT_FALSE(atLimit.tooBig());
    EXPECT_EQ(atLimit.message(), ".\r\n.\r\n.\r\n");

    SmtpDataReader above(9);
    // The extra "x" makes the unstuffed body ".\r\n.\r\n.x\r\n", which is 10 bytes; that is one
    // over 9, so the message is dropped.
    EXPECT_TRUE(above.append("..\r\n..\r\n..x\r\n.\r\n", &rest));
    EXPECT_TRUE(above.tooBig());
    EXPECT_EQ(above.message(), "");
}

// Runs two transactions on one connection and checks the stored envelopes, the file names, and
// that the sync flag waits for the end of the connection.
TEST_F(SmtpSessionTest, StoresEachMessageWithItsEnvelopeAndTellsTheWindowAtTheEnd)
{
    EXPECT_EQ(session.greeting(), "220 Welcome to the Qorvane - pocketPost Server (SMTP)\r\n");
    EXPECT_TRUE(hasLogged("SMTPs: Connected..."));
    // EHLO answers with several lines, so only the first continuation line is checked.
    EXPECT_TRUE(send("EHLO client.local").startsWith("250-SMTP Server\r\n"));
    // To, Cc and a third address: the Cc address gets no ">to:" record.
    EXPECT_EQ(transaction({"bob@example.org", "cy@example.org", "dan@example.org"}, kMessage),
              "250 2.0.0 Message accepted for delivery\r\n");
    // This message has no From header, so the stored sender is empty (checked below).
    EXPECT_EQ(transaction({"eve@example.org"}, "Subject: second\r\n\r\nx\r\n"),
              "250 2.0.0 Message accepted for delivery\r\n");
    // Files are numbered one after another, in the order the messages were accepted.
    EXPECT_EQ(outNames(), QStringList({"pmail1.msg", "pmail2.msg"}));
    EXPECT_EQ(counts.intAllMsgOutCnt(), 2);
    EXPECT_FALSE(flags.bolNeedSyncOut) << "never in the middle of a connection";

    const StoredMessage first = stored("pmail1.msg");
    EXPECT_EQ(first.envelope.version, "1");
    // The stored sender is taken from the From header, not from the envelope address given in MAIL
    // FROM.
    EXPECT_EQ(first.envelope.sender, "ann@example.org") << "the From header's address";
    // Three recipients were given; cy, the Cc address, is left out of the stored list, while bob
    // and dan keep their order.
    EXPECT_EQ(first.envelope.recipients, QList<QByteArray>({"bob@example.org", "dan@example.org"}));
    EXPECT_EQ(first.envelope.account, kUser);
    EXPECT_EQ(first.message, kUnstuffed);
    const StoredMessage second = stored("pmail2.msg");
    EXPECT_EQ(second.envelope.recipients, QList<QByteArray>({"eve@example.org"}));
    EXPECT_EQ(second.envelope.sender, "");
    EXPECT_EQ(second.envelope.account, kUser) << "whatever the sender";

    // QUIT marks the session finished; only connectionClosed raises the sync flag and writes the
    // disconnect log line.
    EXPECT_EQ(send("QUIT"), "221 2.0.0 Bye\r\n");
    EXPECT_TRUE(session.finished());
    session.connectionClosed();
    EXPECT_TRUE(flags.bolNeedSyncOut);
    EXPECT_TRUE(hasLogged("SMTPs: Disconnected..."));
}

// Each message handed in is a message of its own, however equal to another:
// the trace line the server puts before it (RFC 5321 4.4) has its own id.
TEST_F(SmtpSessionTest, EachMessageHandedInBeginsWithATraceLineOfItsOwnId)
{
    session.greeting();
    EXPECT_TRUE(send("EHLO client.example").startsWith("250-SMTP Server\r\n"));
    // The same bytes are sent four times, so only the trace line's id can tell the stored files
    // apart.
    const QByteArray alert = "Subject: disk full\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nalert\r\n";
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(transaction({"bob@example.org"}, alert), "250 2.0.0 Message accepted for delivery\r\n");
    // The third copy has two recipients and goes to pmail3; the HELO that follows switches
    // pmail4's protocol word from ESMTP to SMTP.
    EXPECT_EQ(transaction({"bob@example.org", "cy@example.org"}, alert), "250 2.0.0 Message accepted for delivery\r\n");
    EXPECT_EQ(send("HELO old.example"), "250 SMTP Server\r\n");
    EXPECT_EQ(transaction({"bob@example.org"}, alert), "250 2.0.0 Message accepted for delivery\r\n");

    // The trace line has the HELO name, the IPv4 peer literal, any "by" host, a 16-digit uppercase
    // hex id and a date with a numeric zone, folded after the first CRLF with a tab.
    const QRegularExpression form(QStringLiteral(
        "^Received: from client\\.example \\(\\[127\\.0\\.0\\.1\\]\\)\r\n\tby \\S+ with ESMTP id ([0-9A-F]{16})"
        "; \\d{2} \\w{3} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n$"));
    QStringList ids;
    for (const char *name : {"pmail1.msg", "pmail2.msg"}) {
        const StoredMessage message = stored(QString::fromLatin1(name));
        EXPECT_EQ(message.message, alert) << "the message as it came, after the trace line";
        const QRegularExpressionMatch match = form.match(QString::fromLatin1(message.trace));
        EXPECT_TRUE(match.hasMatch()) << message.trace.toStdString();
        ids << match.captured(1);
    }
    // Different ids make the whole files differ, although the bodies are equal.
    EXPECT_NE(ids[0], ids[1]) << "two equal messages handed in are two";
    EXPECT_NE(MessageStore::readMessageFile(outPath(QStringLiteral("pmail1.msg"))),
              MessageStore::readMessageFile(outPath(QStringLiteral("pmail2.msg"))));
    const QByteArray toTwo = stored(QStringLiteral("pmail3.msg")).trace;
    EXPECT_TRUE(toTwo.contains(" with ESMTP id ")) << toTwo.toStdString();
    // No stored trace line names a recipient, whether the message had one recipient or two.
    for (const char *name : {"pmail1.msg", "pmail2.msg", "pmail3.msg", "pmail4.msg"}) {
        const QByteArray trace = stored(QString::fromLatin1(name)).trace;
        EXPECT_FALSE(trace.contains("for <") || trace.contains("bob@") || trace.contains("cy@"))
            << "no recipient named: " << trace.toStdString();
    }
    // After HELO, the trace line carries "SMTP" where the EHLO sessions gave "ESMTP".
    EXPECT_TRUE(stored(QStringLiteral("pmail4.msg")).trace.startsWith("Received: from old.example ([127.0.0.1])\r\n\tby "));
    EXPECT_TRUE(stored(QStringLiteral("pmail4.msg")).trace.contains(" with SMTP id "));
}

// Calls the static traceLine directly with fixed values, so the whole line, the date included, can
// be compared exactly.
TEST(SmtpTraceLine, NamesWhatTheClientSaidAsReadableWordsOnly)
{
    SmtpSession::Trace trace;
    trace.peer = QHostAddress(QStringLiteral("::1"));
    trace.byHost = "station";
    trace.protocol = "ESMTPA";
    trace.id = "0123456789ABCDEF";
    // An offset of 3600 seconds prints as "+0100" in the trace line.
    trace.when = QDateTime(QDate(2024, 1, 1), QTime(10, 0), Qt::OffsetFromUTC, 3600);
    struct Case
    {
        QByteArray helo;
        QByteArray line;
    };
    // The third HELO name holds parentheses, a semicolon, angle brackets, a quote, a backslash and
    // a non-ASCII byte; all of them are dropped, leaving "abcde".
    const Case cases[] = {
        {"laptop",
         "Received: from laptop ([IPv6:::1])\r\n\tby station with ESMTPA id 0123456789ABCDEF; 01 Jan 2024 10:00:00 "
         "+0100\r\n"},
        // No greeting given: the address alone; odd bytes of the client's are left out.
        {"", "Received: from [IPv6:::1]\r\n\tby station with ESMTPA id 0123456789ABCDEF; 01 Jan 2024 10:00:00 +0100\r\n"},
        {"a(b);c<d>\"e\\\xE4",
         "Received: from abcde ([IPv6:::1])\r\n\tby station with ESMTPA id 0123456789ABCDEF; 01 Jan 2024 10:00:00 "
         "+0100\r\n"},
    };
    for (const Case &c : cases) {
        trace.heloName = c.helo;
        EXPECT_EQ(SmtpSession::traceLine(trace), c.line) << c.helo.toStdString();
    }
    // An IPv4-mapped IPv6 peer is written as a plain IPv4 literal, without the "IPv6:" tag.
    trace.peer = QHostAddress(QStringLiteral("::ffff:127.0.0.1"));
    trace.heloName = "laptop";
    EXPECT_TRUE(SmtpSession::traceLine(trace).startsWith("Received: from laptop ([127.0.0.1])\r\n"));
}

// A message is packed as it comes and in mailsout by its 250, however large;
// the notice comes once, when the connection ends.
TEST_F(SmtpSessionTest, ALargeMessageIsInMailsoutByItsAcceptanceAndNoticedAtTheEnd)
{
    // A limit of 0 leaves only the server's ceiling, so the 4 MiB message below is allowed.
    settings.setNumber(SettingId::asedtMaxMsgSize, 0);
    QByteArray large = "Subject: large\r\n\r\n";
    // The loop stops at 4 MiB. The qint64 product modulo 100003 gives each line a different
    // number, so the text does not repeat exactly.
    for (int line = 0; large.size() < 4 * 1024 * 1024; ++line)
        large += QByteArray::number(qint64(line) * 7919 % 100003) + " words that pack slowly at level 9\r\n";
    session.greeting();
    send("MAIL FROM:<envelope@example.org>");
    send("RCPT TO:<bob@example.org>");
    send("DATA");
    EXPECT_EQ(exchange(session, large + ".\r\n"), "250 2.0.0 Message accepted for delivery\r\n");
    const QString mailsOut = store.folderPath(MailFolder::MailsOut);
    // By the time of the 250 reply, the message is already a finished file in mails-out.
    EXPECT_EQ(QDir(mailsOut).entryList({QStringLiteral("*.msg")}, QDir::Files).size(), 1);
    EXPECT_EQ(stored("pmail1.msg").message, large);
    EXPECT_FALSE(flags.bolNeedSyncOut) << "never in the middle of a connection";
    send("QUIT");
    session.connectionClosed();
    // After the connection closes, the flag may be set later, so the test polls for up to kWaitMs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return flags.bolNeedSyncOut.load(); }, kWaitMs));
}

// A message is written as it arrives; one that never reaches its end (the
// client leaves, or it grows too big) leaves nothing behind.
TEST_F(SmtpSessionTest, AMessageCutShortLeavesNothingInMailsout)
{
    // Every trace of a message: the files made ahead for the next journals are empty.
    const auto everything = [&] {
        // Collects every non-empty file, hidden ones included, in mails-out and the journal
        // folder; empty files made in advance are not counted.
        QStringList traces;
        for (const QString &folder : {store.folderPath(MailFolder::MailsOut), store.journalFolder()}) {
            for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
                if (file.size() > 0)
                    traces << file.fileName();
            }
        }
        return traces;
    };
    // Large enough to be written as it comes, and hardly packed.
    QByteArray noise(400000, Qt::Uninitialized);
    // A fixed seed of 7 makes the noise the same on every run. It uses the 94 printable characters
    // from 0x21 to 0x7E.
    QRandomGenerator random(7);
    for (char &c : noise)
        c = char(0x21 + random.bounded(94));
    session.greeting();
    send("MAIL FROM:<a@b>");
    send("RCPT TO:<c@d>");
    send("DATA");
    // The body has no end marker, so the message is still being written, which leaves exactly one
    // non-empty file.
    session.receive("Subject: cut\r\n\r\n" + noise + "\r\n");
    EXPECT_EQ(everything().size(), 1) << "being written";
    // Closing the connection in the middle of the data phase must remove that partly written file.
    session.connectionClosed();
    EXPECT_EQ(everything(), QStringList());

    // At 1 kB (1024 bytes), the 5000-byte body below goes over the limit while it is still
    // arriving.
    settings.setNumber(SettingId::asedtMaxMsgSize, 1); // kB
    // A fresh session is used, so the limit applies from its first transaction.
    SmtpSession second(servers, true);
    second.greeting();
    second.receive("MAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\n");
    second.receive("Subject: big\r\n\r\n" + QByteArray(5000, 'x') + "\r\n");
    EXPECT_EQ(everything(), QStringList()) << "dropped as soon as it is too big";
    // The message is refused only when its dot line comes; until then its bytes are read and
    // thrown away.
    EXPECT_TRUE(second.receive(".\r\n").startsWith("552 "));
    second.connectionClosed();
    EXPECT_EQ(everything(), QStringList());
}

// RSET throws away the sender and recipients, so DATA has no transaction, nothing is stored and
// the flag stays false.
TEST_F(SmtpSessionTest, AConnectionThatStoresNothingLeavesTheFlag)
{
    session.greeting();
    send("HELO me");
    send("MAIL FROM:<a@b>");
    send("RCPT TO:<c@d>");
    send("RSET");
    EXPECT_EQ(send("DATA"), "503 5.5.1 Need MAIL command first\r\n");
    session.connectionClosed();
    EXPECT_FALSE(flags.bolNeedSyncOut);
    EXPECT_TRUE(outNames().isEmpty());
}

TEST_F(SmtpSessionTest, AddressesWithoutAtAreRefused)
{
    session.greeting();
    EXPECT_EQ(send("MAIL FROM:<nobody>"), "501 5.1.7 Bad sender address syntax\r\n");
    // The refused MAIL left no sender, so RCPT is out of order.
    EXPECT_EQ(send("RCPT TO:<bob@example.org>"), "503 5.5.1 Need MAIL command first\r\n");
    // A space after the colon and ESMTP parameters after the path are accepted.
    EXPECT_EQ(send("MAIL FROM: <ann@example.org> SIZE=100 BODY=8BITMIME"), "250 2.1.0 Sender OK\r\n");
    EXPECT_EQ(send("RCPT TO:<postmaster>"), "501 5.1.3 Bad recipient address syntax\r\n");
    EXPECT_EQ(send("RCPT TO:<bob@example.org>"), "250 2.1.5 Recipient OK\r\n");
    send("DATA");
    exchange(session, "Subject: x\r\n\r\n.\r\n");
    EXPECT_EQ(stored("pmail1.msg").envelope.recipients, QList<QByteArray>({"bob@example.org"}));
}

// valid says the argument begins with the keyword; addressValid says the path is well formed; size
// is -1 when SIZE is absent.
TEST_F(SmtpSessionTest, PathArgumentsAreRead)
{
    struct Case
    {
        QByteArray argument;
        bool valid;
        bool addressValid;
        QByteArray address;
        qint64 size;
    };
    const QList<Case> cases = {
        {"FROM:<a@b>", true, true, "a@b", -1},
        {"from: <a@b> SIZE=42 BODY=8BITMIME", true, true, "a@b", 42},
        {"FROM:a@b", true, true, "a@b", -1},
        {"FROM:a@b SIZE=7", true, true, "a@b", 7},
        {"FROM:<>", true, true, "", -1},
        {"FROM:<\"a> SIZE=1\"@b> SIZE=9", true, true, "\"a> SIZE=1\"@b", 9},
        {"FROM:<a@b", true, false, "", -1},
        {"FROM:", false, false, "", -1},
        {"TO:<a@b>", false, false, "", -1},
    };
    for (const Case &c : cases) {
        // The keyword is passed in as "FROM:"; the "from:" case shows it is matched without regard
        // to case, and "TO:" does not match.
        const SmtpSession::PathArgument path = SmtpSession::parsePath(c.argument, "FROM:");
        EXPECT_EQ(path.valid, c.valid) << c.argument.toStdString();
        EXPECT_EQ(path.addressValid, c.addressValid) << c.argument.toStdString();
        // Address and size are compared only for paths that parsed, since the rest are not defined
        // by these cases.
        if (c.addressValid) {
            EXPECT_EQ(path.address, c.address) << c.argument.toStdString();
            EXPECT_EQ(path.size, c.size) << c.argument.toStdString();
        }
    }
}

// An address is taken only when the relay can hand it on to an internet
// server (RFC 5321); every other one is refused at once, so the e-mail
// program tells its user now, not after the next call.
TEST_F(SmtpSessionTest, RecipientsAreTakenOnlyInAFormTheRelayCanSend)
{
    // An empty stored value marks a case the session must refuse; any other value is the address
    // that must end up in the envelope.
    struct Case
    {
        QByteArray argument; // after "RCPT TO:"
        QByteArray stored;   // the envelope recipient; empty: refused with 501 5.1.3
    };
    // A source route is dropped, keeping only the final mailbox. Address literals and UTF-8 are
    // kept as given, and so are some forms beyond the standard.
    const QList<Case> cases = {
        {"<bob@internet.example>", "bob@internet.example"},
        {"bob@internet.example", "bob@internet.example"},
        {"<first.last+tag@sub.internet.example>", "first.last+tag@sub.internet.example"},
        {"<\"a>b\"@internet.example>", "\"a>b\"@internet.example"},
        {"<\"a b\\\"c\"@internet.example>", "\"a b\\\"c\"@internet.example"},
        {"<@relay.example,@other.example:bob@internet.example>", "bob@internet.example"},
        {"<bob@[192.0.2.7]>", "bob@[192.0.2.7]"},
        {"<bob@[IPv6:2001:db8::1]>", "bob@[IPv6:2001:db8::1]"},
        {"<j\xc3\xbcrgen@b\xc3\xbc" "cher.example>", "j\xc3\xbcrgen@b\xc3\xbc" "cher.example"},
        // Beyond RFC 5321, as mailboxes carry them and servers take them.
        {"<first..last@example.jp>", "first..last@example.jp"},
        {"<user.@example.jp>", "user.@example.jp"},
        {"<.a@internet.example>", ".a@internet.example"},
        {"<user@my_host.example.com>", "user@my_host.example.com"},
        {"<user@example.com.>", "user@example.com."},
        {"user@example.com. SIZE=10", "user@example.com."},
        {"<a<b@internet.example>", ""},
        {"<a>b@internet.example>", ""},
        {"<<bob@internet.example>>", ""},
        {"<bob@internet.example", ""},
        {"<\"a>b@internet.example>", ""},
        {"<bob>", ""},
        {"<bob@>", ""},
        {"<@internet.example>", ""},
        {"<>", ""},
        {"<a b@internet.example>", ""},
        {"<a\tb@internet.example>", ""},
        {"<\"a\tb\"@internet.example>", ""},
        {"<a@-internet.example>", ""},
        {"<a@internet..example>", ""},
        {"<a@.internet.example>", ""},
        {"<a@internet.example..>", ""},
        {"<a@[300.1.1.1]>", ""},
        {"<a@b@internet.example>", ""},
        {"<@relay.example:>", ""},
    };
    // One sender, then every case as a RCPT in a single transaction; the accepted ones must appear
    // in the envelope in the same order.
    session.greeting();
    EXPECT_EQ(send("MAIL FROM:<ann@example.org>"), "250 2.1.0 Sender OK\r\n");
    QList<QByteArray> taken;
    for (const Case &c : cases) {
        const QByteArray expected =
            c.stored.isEmpty() ? "501 5.1.3 Bad recipient address syntax\r\n" : "250 2.1.5 Recipient OK\r\n";
        EXPECT_EQ(send("RCPT TO:" + c.argument), expected) << c.argument.toStdString();
        if (!c.stored.isEmpty())
            taken.append(c.stored);
    }
    send("DATA");
    exchange(session, "Subject: x\r\n\r\n.\r\n");
    EXPECT_EQ(stored("pmail1.msg").envelope.recipients, taken);
}

// The null sender "<>" is refused here, although parsePath itself reads it as a valid empty
// address.
TEST_F(SmtpSessionTest, ASenderIsTakenOnlyInAFormTheRelayCanSend)
{
    session.greeting();
    for (const QByteArray &bad : {QByteArray("<a<b@example.org>"), QByteArray("<ann@example.org"),
                                  QByteArray("<ann>"), QByteArray("<>"), QByteArray("<a b@example.org>")})
        EXPECT_EQ(send("MAIL FROM:" + bad), "501 5.1.7 Bad sender address syntax\r\n") << bad.toStdString();
    EXPECT_EQ(send("MAIL FROM:<\"a>b\"@example.org>"), "250 2.1.0 Sender OK\r\n");
}

TEST_F(SmtpSessionTest, MailWithoutAuthComesOnlyFromThisMachine)
{
    struct Case
    {
        const char *address;
        bool accepted;
    };
    for (const Case &c : {Case{"127.0.0.1", true}, Case{"127.5.6.7", true}, Case{"::1", true},
                          Case{"::ffff:127.0.0.1", true}, Case{"192.168.1.20", false}, Case{"10.0.0.1", false},
                          Case{"fe80::1", false}, Case{"::ffff:192.168.1.20", false}, Case{"0.0.0.0", false}}) {
        EXPECT_EQ(LocalMailServers::acceptsMailWithoutAuth(QHostAddress(QString::fromLatin1(c.address))), c.accepted)
            << c.address;
    }

    // With false, MAIL is refused until a successful AUTH on the same connection.
    SmtpSession fromLan(servers, false);
    fromLan.greeting();
    EXPECT_EQ(fromLan.receive("MAIL FROM:<ann@example.org>\r\n"), "530 5.7.0 Authentication required\r\n");
    EXPECT_EQ(fromLan.receive("AUTH PLAIN " + plainResponse(kUser, kPassword) + "\r\n"), "235 2.7.0 Authentication successful\r\n");
    EXPECT_EQ(fromLan.receive("MAIL FROM:<ann@example.org>\r\n"), "250 2.1.0 Sender OK\r\n");
}

// A failed login is refused and logged; LOGIN then succeeds in two prompt steps, and the log file
// holds neither password.
TEST_F(SmtpSessionTest, AuthChecksTheAccountAndNeverLogsThePassword)
{
    session.greeting();
    EXPECT_EQ(send("AUTH PLAIN " + plainResponse(kUser, "bad-secret")),
              "535 5.7.8 SMTPs: Authentication failed, please check your username and password!\r\n");
    EXPECT_TRUE(hasLogged("SMTPs: Authentication for dl1abc failed!"));
    // LOGIN, step by step.
    EXPECT_EQ(send("AUTH LOGIN"), "334 VXNlcm5hbWU6\r\n");
    EXPECT_EQ(send(QByteArray(kUser).toBase64()), "334 UGFzc3dvcmQ6\r\n");
    EXPECT_EQ(send(QByteArray(kPassword).toBase64()), "235 2.7.0 Authentication successful\r\n");
    EXPECT_TRUE(hasLogged("SMTPs: Authentication for \"dl1abc\" OK!"));
    // Once logged in, a second AUTH is refused.
    EXPECT_EQ(send("AUTH LOGIN"), "503 5.5.1 Already authenticated\r\n");
    const QByteArray file = logFileBytes();
    EXPECT_FALSE(file.contains("bad-secret"));
    EXPECT_FALSE(file.contains(kPassword));
}

// Each bad AUTH ends the exchange, and the NOOP after it shows the session is taking commands
// again.
TEST_F(SmtpSessionTest, AuthAnswersThatMakeNoSense)
{
    session.greeting();
    struct Case
    {
        QList<QByteArray> lines;
        QByteArray lastReply;
    };
    const QList<Case> cases = {
        {{"AUTH CRAM-MD5"}, "504 5.5.4 Unrecognized authentication type\r\n"},
        {{"AUTH PLAIN", "*"}, "501 5.7.0 Authentication cancelled\r\n"},
        {{"AUTH PLAIN", "not base64!"}, "501 5.5.2 Cannot decode response\r\n"},
        {{"AUTH PLAIN " + QByteArray("only-one-part").toBase64()}, "501 5.5.2 Invalid PLAIN response\r\n"},
        {{"AUTH LOGIN", QByteArray(kUser).toBase64(), "*"}, "501 5.7.0 Authentication cancelled\r\n"},
    };
    for (const Case &c : cases) {
        QByteArray last;
        for (const QByteArray &line : c.lines)
            last = send(line);
        EXPECT_EQ(last, c.lastReply) << c.lines.join(" | ").toStdString();
        EXPECT_EQ(send("NOOP"), "250 2.0.0 OK\r\n") << "back to commands";
    }
}

TEST_F(SmtpSessionTest, AMessageAboveTheSizeLimitIsRefusedAndNothingStored)
{
    // The same text is used both for the 552 reply and, without its code, for the log line checked
    // below.
    const QByteArray tooBig = "552 5.3.4 Message too big: the limit for the radio link is 1 kB, set by [PRG] "
                              "MaxMsgSize in settings.ini\r\n";
    settings.setNumber(SettingId::asedtMaxMsgSize, 1); // kB
    session.greeting();
    // The configured 1 kB is advertised in EHLO as SIZE 1024 bytes.
    EXPECT_TRUE(send("EHLO x").contains("250-SIZE 1024\r\n"));
    // A declared SIZE above the limit is refused at MAIL, before any data is sent.
    EXPECT_EQ(send("MAIL FROM:<a@b> SIZE=1025"), tooBig);
    // Without a declared size, the 3000-byte body is refused only after its end has been read.
    EXPECT_EQ(transaction({"c@d"}, "Subject: big\r\n\r\n" + QByteArray(3000, 'x') + "\r\n"), tooBig);
    EXPECT_TRUE(outNames().isEmpty());
    EXPECT_EQ(logged().filter(QStringLiteral("Message refused")),
              QStringList(2, QStringLiteral("SMTPs: Message refused, it is too big: the limit for the radio link is 1 "
                                            "kB, set by [PRG] MaxMsgSize in settings.ini")));
    // Up to the limit, counted as the user wrote the message (CR LF, no stuffing dots).
    const QByteArray head = "Subject: full\r\n\r\n";
    // The head is 17 bytes, and ".." plus 1004 x's plus CRLF unstuffs to 1007 bytes, so the
    // message is exactly 1024 although 1025 bytes go over the wire.
    const QByteArray exact = head + ".." + QByteArray(1024 - head.size() - 3, 'x') + "\r\n";
    EXPECT_EQ(send("MAIL FROM:<a@b> SIZE=1024"), "250 2.1.0 Sender OK\r\n");
    // RSET clears the accepted sender, because transaction() gives its own MAIL FROM.
    EXPECT_EQ(send("RSET"), "250 2.0.0 OK\r\n");
    EXPECT_EQ(transaction({"c@d"}, exact), "250 2.0.0 Message accepted for delivery\r\n");
    EXPECT_EQ(outNames().size(), 1);

    // 0 leaves only the ceiling that keeps one message within memory.
    settings.setNumber(SettingId::asedtMaxMsgSize, 0);
    // The ceiling is 67108864 bytes, or 65536 kB, as the EHLO and the refusal text below show.
    EXPECT_EQ(servers.maxMessageBytes(), LocalMailServers::kMessageCeilingBytes);
    EXPECT_TRUE(send("EHLO x").contains("250-SIZE 67108864\r\n"));
    EXPECT_EQ(send("MAIL FROM:<a@b> SIZE=67108865"),
              "552 5.3.4 Message too big: the largest message TOVmail takes is 65536 kB\r\n");
}

TEST_F(SmtpSessionTest, AMessageThatCantBeStoredIsNotAccepted)
{
    // Removing mails-out makes writing the file fail, which must produce a 451 reply and one
    // errorNotice.
    QSignalSpy notices(&servers, &LocalMailServers::errorNotice);
    QDir(store.folderPath(MailFolder::MailsOut)).removeRecursively();
    session.greeting();
    EXPECT_EQ(transaction({"c@d"}, kMessage), "451 4.3.0 Can't create MSG store file...\r\n");
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), "Can't create MSG store file...");
    // The notice's second argument ends with the system's text for ENOENT, the error for a missing
    // folder.
    EXPECT_TRUE(notices.at(0).at(1).toString().endsWith(QString::fromLocal8Bit(std::strerror(ENOENT))))
        << "with the system's reason: " << notices.at(0).at(1).toString().toStdString();
    // The envelope is used up all the same.
    EXPECT_EQ(send("DATA"), "503 5.5.1 Need MAIL command first\r\n");
    // Nothing was stored, so closing the connection leaves the flag unset.
    session.connectionClosed();
    EXPECT_FALSE(flags.bolNeedSyncOut);
}

TEST_F(SmtpSessionTest, CommandsInAnyPiecesSequenceAndLimits)
{
    session.greeting();
    // A line without its CRLF gets no reply until the rest arrives; then every complete command is
    // answered in order.
    EXPECT_EQ(session.receive("NO"), "");
    EXPECT_EQ(session.receive("OP\r\nFOO\r\nDATA\r\n"),
              "250 2.0.0 OK\r\n500 5.5.2 Syntax Error\r\n503 5.5.1 Need MAIL command first\r\n");
    // EHLO without a host name is a syntax error.
    EXPECT_EQ(send("EHLO"), "501 5.5.4 Syntax: EHLO hostname\r\n");
    send("MAIL FROM:<a@b>");
    EXPECT_EQ(send("MAIL FROM:<a@b>"), "503 5.5.1 Sender already given\r\n");
    EXPECT_EQ(send("DATA"), "554 5.5.1 No valid recipients\r\n");
    // Exactly kMaxRecipients are accepted, and one more gets 452.
    for (int i = 0; i < SmtpSession::kMaxRecipients; ++i)
        send("RCPT TO:<r" + QByteArray::number(i) + "@x>");
    EXPECT_EQ(send("RCPT TO:<one-more@x>"), "452 4.5.3 Too many recipients\r\n");
    // A message and the next commands in one piece (pipelining).
    EXPECT_EQ(exchange(session, "DATA\r\nSubject: p\r\n\r\nbody\r\n.\r\nNOOP\r\n"),
              "354 Start mail input; end with <CRLF>.<CRLF>\r\n250 2.0.0 Message accepted for delivery\r\n"
              "250 2.0.0 OK\r\n");
    EXPECT_EQ(stored("pmail1.msg").envelope.recipients.size(), SmtpSession::kMaxRecipients);
    // A line longer than kMaxLineLength is refused and ends the session.
    EXPECT_EQ(session.receive(QByteArray(SmtpSession::kMaxLineLength + 1, 'A')), "500 5.5.2 Line too long\r\n");
    EXPECT_TRUE(session.finished());
}

TEST_F(SmtpSessionTest, TheWindowSeesTheLastMessageReceived)
{
    MailDisplay shown;
    // Records the last display the servers emit, so the test can check what the window would show.
    QObject::connect(&servers, &LocalMailServers::smtpMessageShown, [&](const MailDisplay &d) { shown = d; });
    session.greeting();
    const QByteArray mail = "From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: hi\r\n"
                            "Date: Tue, 15 Dec 2026 08:00:00 +0000\r\n\r\nthe body\r\n";
    // The window is hidden: the labels come from the headers, the body is read when it shows.
    transaction({"bob@example.org"}, mail);
    // Without a window, only the header fields are read; the body waits until the window is wanted
    // and the hidden messages are shown.
    EXPECT_EQ(shown.from, "ann@example.org");
    EXPECT_EQ(shown.to, "bob@example.org");
    EXPECT_EQ(shown.subject, "hi");
    // The Date header's "+0000" is read as UTC.
    EXPECT_EQ(shown.date, QDateTime(QDate(2026, 12, 15), QTime(8, 0), Qt::UTC));
    EXPECT_FALSE(shown.withBody);
    servers.setMessageDisplayWanted(true);
    servers.showHiddenMessages();
    EXPECT_TRUE(shown.withBody);
    EXPECT_TRUE(shown.body.startsWith("the body"));

    // Shown: read at once.
    transaction({"bob@example.org"}, QByteArray(mail).replace("Subject: hi", "Subject: again"));
    EXPECT_EQ(shown.subject, "again");
    EXPECT_TRUE(shown.withBody);
    EXPECT_TRUE(shown.body.startsWith("the body"));
}

// A client that leaves right after its message, before the answer: the
// message is kept all the same, and the main window hears of it.
TEST_F(SmtpSessionTest, AMessageWhoseClientLeftBeforeTheAnswerIsStoredAndAnnounced)
{
    // The whole transaction goes in one receive, and the session is destroyed right after closing,
    // before its answer is sent.
    auto leaving = std::make_unique<SmtpSession>(servers, true);
    leaving->greeting();
    leaving->receive("MAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\n" + kMessage + ".\r\n");
    // The message is complete, but its 250 has not been sent yet.
    EXPECT_TRUE(leaving->awaitingAnswer());
    leaving->connectionClosed();
    leaving.reset();
    // Storing finishes after the session is gone, so the test waits for the flag rather than
    // checking it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return flags.bolNeedSyncOut.load(); }, kWaitMs));
    EXPECT_EQ(outNames(), QStringList({"pmail1.msg"}));
    EXPECT_EQ(stored("pmail1.msg").message, kUnstuffed);
}

// RFC 5321's minimum set: VRFY confirms no address, HELP answers.
TEST_F(SmtpSessionTest, VrfyAndHelpAnswerAsMailProgramsExpect)
{
    session.greeting();
    // VRFY always answers 252, with or without an argument, and confirms no address.
    EXPECT_EQ(send("VRFY bob@example.org"),
              "252 2.5.0 Cannot VRFY user, but will accept message and attempt delivery\r\n");
    EXPECT_EQ(send("VRFY"), "252 2.5.0 Cannot VRFY user, but will accept message and attempt delivery\r\n");
    EXPECT_TRUE(send("HELP").startsWith("214 "));
    // HELP is recognised in lower case and with a topic.
    EXPECT_TRUE(send("help DATA").startsWith("214 "));
}
