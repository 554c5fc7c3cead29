/*
 * Tests the mail pieces one at a time, without a live server. Covered are account settings read
 * from login data, checks on server names and protocol text, POP3 number and UIDL parsing, the
 * bounded head listing, the remembered APOP refusals, Bcc removal and recipient choice for relayed
 * mail, the status mail, and header and MIME reading. One helper swaps the standard error for a
 * pipe around a call, so a test can assert that parsing an empty message prints nothing. Apart
 * from that helper, every test builds its own inputs and shares no state.
 */
#include "apop_refusals.h"
#include "mail_connection.h"
#include "internet_account.h"
#include "login_file.h"
#include "mailbox_listing.h"
#include "message_headers.h"
#include "outgoing_relay.h"
#include "pop3_client.h"
#include "status_mail.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

// What a call writes to the standard error, where GLib's warnings go.
QByteArray standardErrorOf(const std::function<void()> &call)
{
    // If no pipe can be made, the returned text is non-empty, so any caller that expects no output
    // fails instead of passing quietly.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "no pipe";
    // Flushing first keeps output buffered before the swap from landing in the pipe and being
    // blamed on the call.
    std::fflush(stderr);
    // The duplicate keeps the real standard error open, so it can be put back on descriptor 2
    // afterwards.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    ::close(pipeEnds[1]);
    // Anything written to descriptor 2 during the call, by stdio or by a library writing to the
    // descriptor directly, goes into the pipe's write end.
    call();
    // This flush pushes what the call left in stderr's buffer into the pipe before the real
    // descriptor is restored.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    // After the restore no write end remains open here, so the reads drain what was written and
    // stop at end of file; the non-blocking flag also keeps an empty pipe from blocking the loop.
    QByteArray written;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        written.append(buffer, n);
    ::close(pipeEnds[0]);
    return written;
}

} // namespace

// Keys with a p prefix fill the POP3 account and keys with an s prefix fill the SMTP one; a port
// the lines leave out takes the service default.
TEST(InternetAccount, TakesTheLoginKeysWithTheirDefaults)
{
    LoginData data;
    // There is no ppo line, so POP3 falls back to port 110. "psl:x" is a TLS mode that isn't a
    // number, and "ssl:2" asks for STARTTLS on SMTP.
    data.setLines({"pse:pop.example.org", "pun:ann", "ppw:pw", "sse:smtp.example.org", "spo:587", "ssl:2", "psl:x"});
    const InternetAccount pop3 = InternetAccount::fromLoginData(data, MailService::Pop3);
    EXPECT_EQ(pop3.host, "pop.example.org");
    EXPECT_EQ(pop3.port, 110);
    EXPECT_EQ(pop3.tls(), MailTls::Off) << "a mode that is no number reads 0";
    const InternetAccount smtp = InternetAccount::fromLoginData(data, MailService::Smtp);
    EXPECT_EQ(smtp.port, 587);
    EXPECT_EQ(smtp.tls(), MailTls::StartTls);
    // No SMTP user line is given, so the SMTP account's user stays empty instead of borrowing the
    // POP3 user.
    EXPECT_TRUE(smtp.user.isEmpty());
}

// Only modes 1 and 2 turn TLS on: 1 is implicit TLS and 2 is STARTTLS. Zero, negative and larger
// modes all read as no TLS.
TEST(InternetAccount, TlsModes)
{
    EXPECT_EQ(MailTlsOfMode(0), MailTls::Off);
    EXPECT_EQ(MailTlsOfMode(1), MailTls::Implicit);
    EXPECT_EQ(MailTlsOfMode(2), MailTls::StartTls);
    EXPECT_EQ(MailTlsOfMode(3), MailTls::Off) << "any other mode gives no TLS";
    EXPECT_EQ(MailTlsOfMode(-1), MailTls::Off);
}

// Caller-given hosts and credentials end up in URLs or protocol lines, so they are checked before
// use.
TEST(InternetAccount, ServerNamesAndCredentialsFromTheCallerAreChecked)
{
    // Accepted hosts are plain names, IPv4 and bare IPv6 addresses, and names with hyphens or
    // underscores.
    for (const char *good : {"pop.example.org", "127.0.0.1", "::1", "mail-1.example_x.org"})
        EXPECT_TRUE(IsSafeMailHost(good)) << good;
    // Refused: the empty name, path, user and query characters, spaces, a leading hyphen,
    // bracketed IPv6, and CR LF that could smuggle in a command.
    for (const char *bad : {"", "evil.org/x", "user@evil.org", "a b", "-rf", "host?x", "[::1]", "h\r\nQUIT"})
        EXPECT_FALSE(IsSafeMailHost(bad)) << bad;
    EXPECT_TRUE(IsSafeProtocolText("p@ss w:rd"));
    EXPECT_FALSE(IsSafeProtocolText("pw\r\nDELE 1"));
    // The explicit length 4 keeps the NUL inside the array; a plain literal would end at it, and
    // the check would then see only "pw".
    EXPECT_FALSE(IsSafeProtocolText(QByteArray("pw\0x", 4)));

    InternetAccount account;
    account.host = "evil.org/path";
    account.port = 110;
    // A bad host still yields a connection object. It refuses on its first command, so callers
    // handle this the same way as any other failure.
    const std::unique_ptr<MailConnection> handle = OpenMailConnection(MailService::Pop3, account, MailTransferOptions());
    EXPECT_FALSE(handle->command("NOOP", false));
    EXPECT_TRUE(handle->errorText().startsWith(QStringLiteral("Invalid server name")));
}

// The second argument is the largest value accepted; "11" against 10 shows that anything above it
// is refused.
TEST(Pop3Numbers, AreDigitsWithinBounds)
{
    EXPECT_EQ(ParsePop3Number("0", 10), 0);
    EXPECT_EQ(ParsePop3Number("512001", Q_INT64_C(1) << 40), 512001);
    // Only plain decimal digits pass: no sign, exponent, trailing space or hex prefix, and a
    // 20-digit value that overflows 64 bits is refused instead of wrapping.
    for (const char *bad : {"", "-1", "1e3", "12 ", "99999999999999999999", "0x10"})
        EXPECT_FALSE(ParsePop3Number(bad, Q_INT64_C(1) << 50)) << bad;
    EXPECT_FALSE(ParsePop3Number("11", 10));
}

// Each line of the listing is a message number followed by one id; a line that breaks any rule is
// dropped without failing the rest.
TEST(Pop3Numbers, UidlListingKeepsOnlyValidIds)
{
    // The literal is split after \x01 so the hex escape can't swallow the following "e". Message
    // 2's id is 71 characters, one more than the 70 RFC 1939 allows.
    const QByteArray listing = "1 abc\r\n2 " + QByteArray(71, 'x') + "\r\n3 d\x01" "e\r\nnope\r\n0 zero\r\n4 ok-4\r\n"
                               "5 a b\r\n999999 far\r\n";
    const QHash<int, QByteArray> ids = ParseUidlListing(listing, 1000);
    EXPECT_EQ(ids, (QHash<int, QByteArray>{{1, "abc"}, {4, "ok-4"}}));
}

// A mailbox without UIDL is listed by its heads; they are kept for the
// reader within a bound, and the heads beyond it are asked of the server
// again (here one that can't be reached: nothing comes).
TEST(MailboxListing, KeepsTheListedHeadsWithinABound)
{
    // Each head is as large as one message header may be, so the keep bound is reached after a
    // known count. If the bound were ten such headers, withinBound would be 10, heads 1 to 10
    // would be kept and head 11 would not.
    const QByteArray header(Pop3Client::kMaxHeaderBytes, 'h');
    const int withinBound = int(MailboxListing::kMaxKeptHeadBytes / header.size());
    MailboxListing listing;
    // One head more than fits is appended, so the last one exceeds the kept bytes.
    for (int n = 1; n <= withinBound + 1; ++n)
        listing.append(MailboxListing::headerKey(header, n), MessageHead{header, n});

    // A default account names no server, so any head that must be fetched again comes back empty;
    // that shows which heads the listing held itself.
    Pop3Client unreachable(InternetAccount{}, MailTransferOptions{});
    const std::optional<MessageHead> first = listing.headOf(unreachable, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 1);
    ASSERT_TRUE(listing.headOf(unreachable, withinBound));
    EXPECT_FALSE(listing.headOf(unreachable, withinBound + 1));
    // The head that wasn't kept still has a mark in the listing, with rank 1.
    EXPECT_EQ(listing.markOf(withinBound + 1).rank, 1);
}

// A server's greeting is known again by its text without the timestamp,
// which changes at every connection.
TEST(ApopRefusals, KnowAGreetingByItsTextWithoutTheTimestamp)
{
    // The whole angle-bracket part is left out of the form, so two greetings from the same server
    // at different connections compare equal.
    const QByteArray form = ApopRefusals::greetingForm("+OK POP3 ready <1896.697170952@dbc.mtview.ca.us>");
    EXPECT_EQ(ApopRefusals::greetingForm("+OK POP3 ready <1897.697171011@dbc.mtview.ca.us>"), form);
    // Without a timestamp the form is different, so such a greeting counts as another server.
    EXPECT_NE(ApopRefusals::greetingForm("+OK POP3 ready"), form) << "no timestamp: another server";
    EXPECT_NE(ApopRefusals::greetingForm("+OK GNU POP3 server ready <1896.697170952@dbc.mtview.ca.us>"), form);
}

// Each account by its server, port and user, in the caller's folder (made
// owner-only), as digests: no server, user or password, no server text; the
// last accounts only.
TEST(ApopRefusals, KeepTheLastAccountsUnnamed)
{
    // The folder path sits two levels below a new temporary directory, so the store must create
    // it.
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/delivery/DL1ABC/");
    ApopRefusals refusals(folder);
    InternetAccount account{"pop.example.org", "alice", "secret", 110, 0};
    InternetAccount otherPort = account;
    otherPort.port = 995;

    refusals.remember(account, "+OK ready <1.2@pop.example.org>");
    // A second object over the same folder reads the remembered greeting back, so it is kept on
    // disk. It matches the form of a greeting whose bracketed part differs completely.
    EXPECT_EQ(ApopRefusals(folder).greetingOf(account), ApopRefusals::greetingForm("+OK ready <3.4@pop>"));
    // The key includes the port, so the same server and user on port 995 are unknown.
    EXPECT_FALSE(refusals.greetingOf(otherPort));
    const QString path = folder + QLatin1String(ApopRefusals::kFileName);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    for (const char *word : {"pop.example.org", "alice", "secret", "ready"})
        EXPECT_FALSE(content.contains(word)) << word;
    // In Qt's permission flags, 0x70 holds the group bits and 0x07 the other bits; both must be
    // zero, on the file and on the folder.
    EXPECT_EQ(QFileInfo(path).permissions().toInt() & 0x77, 0) << "owner only";
    EXPECT_EQ(QFileInfo(folder).permissions().toInt() & 0x77, 0) << "owner only";

    // This adds kMaxAccounts more accounts on top of the first, one more than are kept, so the
    // oldest entry must be dropped.
    for (int n = 1; n <= ApopRefusals::kMaxAccounts; ++n) {
        InternetAccount another = account;
        another.user = "user" + QByteArray::number(n);
        refusals.remember(another, "+OK ready");
    }
    EXPECT_FALSE(refusals.greetingOf(account)) << "the oldest gave way";
    InternetAccount last = account;
    last.user = "user" + QByteArray::number(ApopRefusals::kMaxAccounts);
    EXPECT_TRUE(refusals.greetingOf(last));
    refusals.forget(last);
    EXPECT_FALSE(refusals.greetingOf(last));

    // An empty folder path turns remembering off: remember stores nothing and greetingOf finds
    // nothing.
    ApopRefusals nowhere{QString()};
    nowhere.remember(account, "+OK ready <1.2@pop>");
    EXPECT_FALSE(nowhere.greetingOf(account)) << "without a caller nothing is remembered";
}

// Field names match without regard to case, continuation lines that start with whitespace go with
// their field, and nothing after the blank line is touched.
TEST(OutgoingRelay, RemovesOneHeaderFieldWithItsFoldedLines)
{
    const QByteArray mail = "From: a@x\r\nBcc: b@x,\r\n c@x\r\nbcc: d@x\r\nSubject: s\r\n\r\nBcc: in the body stays\r\n";
    EXPECT_EQ(RemoveHeaderField(mail, "Bcc"), "From: a@x\r\nSubject: s\r\n\r\nBcc: in the body stays\r\n");
    // Only a whole field name matches, so "Bccx" stays. A message without a blank line is all
    // header and is returned unchanged when the field is absent.
    EXPECT_EQ(RemoveHeaderField("Bccx: 1\r\n\r\nbody", "Bcc"), "Bccx: 1\r\n\r\nbody");
    EXPECT_EQ(RemoveHeaderField("Subject: no body", "Bcc"), "Subject: no body");
}

TEST(OutgoingRelay, EnvelopeOnlyRecipientsBecomeBlindCopies)
{
    OutgoingEnvelope envelope;
    envelope.version = "1";
    envelope.sender = "env@example.org";
    // The envelope holds a case variant of the To address, the Cc address again, and one extra
    // address twice.
    envelope.recipients = {"To@example.org", "to@example.org", "cc@example.org", "extra@example.org", "extra@example.org"};
    const QByteArray mail = "To: To@example.org\r\nCc: cc@example.org\r\nBcc: hidden@example.org\r\n\r\nx\r\n";

    // PrepareRelayMail picks the MAIL FROM address, the RCPT list and the message to send, with
    // the Bcc header taken out.
    const RelayMail relay = PrepareRelayMail(envelope, mail);

    EXPECT_EQ(relay.from, "env@example.org") << "no From header: the envelope's sender";
    EXPECT_EQ(relay.recipients, (QList<QByteArray>{"To@example.org", "cc@example.org", "hidden@example.org",
                                                   "to@example.org", "extra@example.org"}))
        << "exact comparison: a differently written address is a recipient of its own";
    EXPECT_EQ(relay.message, "To: To@example.org\r\nCc: cc@example.org\r\n\r\nx\r\n");
}

// A whole envelope is sent to as it stands, whoever the header names: a
// Bcc copy handed in on its own, a message bounced to a new recipient.
TEST(OutgoingRelay, AWholeEnvelopeAloneDecidesTheRecipients)
{
    // When everyRecipient is set and recipientCount matches its size, only the envelope decides
    // the recipients; the header addresses are ignored.
    const struct
    {
        const char *why;
        QList<QByteArray> envelope;
        QByteArray header;
        QList<QByteArray> recipients;
    } cases[] = {
        {"a Bcc copy", {"bob@example.org"}, "To: alice@example.org\r\n", {"bob@example.org"}},
        {"a bounce", {"new@example.org"}, "To: a@example.org\r\nCc: list@example.org\r\nBcc: b@example.org\r\n",
         {"new@example.org"}},
        {"To and Cc, in the order given, each once",
         {"cc@example.org", "to@example.org", "cc@example.org"},
         "To: to@example.org\r\nCc: cc@example.org\r\n",
         {"cc@example.org", "to@example.org"}},
    };
    for (const auto &c : cases) {
        OutgoingEnvelope envelope;
        envelope.version = "1";
        envelope.everyRecipient = c.envelope;
        // The count equals the list size, so the list counts as complete.
        envelope.recipientCount = c.envelope.size();
        const RelayMail relay = PrepareRelayMail(envelope, c.header + "Subject: s\r\n\r\nx\r\n");
        EXPECT_EQ(relay.recipients, c.recipients) << c.why;
        EXPECT_FALSE(relay.message.contains("Bcc:")) << c.why;
    }
}

// A From header without a usable address can't be given to a server, so the envelope sender takes
// its place.
TEST(OutgoingRelay, AFromAddressNoServerCouldBeSentGivesWayToTheEnvelopeSender)
{
    OutgoingEnvelope envelope;
    envelope.version = "1";
    envelope.sender = "env@example.org";
    envelope.recipients = {"to@example.org"};
    // "bob" has no domain, so the envelope sender is used.
    EXPECT_EQ(PrepareRelayMail(envelope, "From: bob\r\nTo: to@example.org\r\n\r\nx\r\n").from, "env@example.org");
    // A quoted local part that contains ">" is still a valid address and goes out exactly as
    // written.
    EXPECT_EQ(PrepareRelayMail(envelope, "From: \"a>b\"@example.org\r\n\r\nx\r\n").from, "\"a>b\"@example.org");
}

TEST(StatusMail, ListsEverySkippedMessage)
{
    // The size limit is given as 500, and the body shows 512000 bytes, which is 500 × 1024.
    StatusMail mail("DB0TOV", 500, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    MessageHeaders header;
    header.subject = QStringLiteral("Big one");
    header.from = QStringLiteral("Ann <ann@example.org>");
    mail.addSkipped(1, header, 600000);
    mail.end();

    // The skipped message's header has no date, so its Date line shows this fixed value rather
    // than being left out.
    EXPECT_EQ(mail.bodyLines(), (QStringList{"This is an automatic generated eMail from TOVmail - server DB0TOV.",
                                             "The maximum message size is set to 512000 bytes.",
                                             "Please don't answer to this message!", "", "", "Skip message number 1",
                                             "Title: Big one", "From: Ann <ann@example.org>",
                                             "Date: 30/12/1899 00:00:00", "Size: 600000", "", "---END---"}));
    const QByteArray composed = mail.compose();
    const MessageHeaders read = ReadMessageHeaders(composed);
    EXPECT_EQ(read.from, QStringLiteral("TOVmail Server - DB0TOV <tovmail-status@server.invalid>"));
    EXPECT_EQ(read.toAddresses, (QList<QByteArray>{"tovmail-user@client.invalid"}));
    EXPECT_EQ(read.subject, QStringLiteral("Status from the TOVmail server..."));
    EXPECT_EQ(read.date, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    // Either spelling of the field name is accepted; the id's digits come from the date and time
    // given to the constructor.
    EXPECT_TRUE(composed.contains("Message-Id: <TOVSTA240506000090807@server.invalid>") ||
                composed.contains("Message-ID: <TOVSTA240506000090807@server.invalid>"))
        << composed.toStdString();
    EXPECT_TRUE(composed.contains("Skip message number 1\r\nTitle: Big one\r\n")) << "lines end in CR LF";
}

TEST(MessageHeaders, ReadsAddressesSubjectAndDate)
{
    // "Doe, John" is quoted, so its comma doesn't split the From field. The group "Group: ...;" in
    // To is flattened into its member addresses.
    const MessageHeaders header = ReadMessageHeaders(
        "From: \"Doe, John\" <john@example.org>\r\nTo: a@x.org, Group: b@x.org, c@x.org;\r\nCc: d@x.org\r\n"
        "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?=\r\nDate: Tue, 2 Jan 2024 03:04:05 +0100\r\n\r\n");
    EXPECT_EQ(header.fromAddress, "john@example.org");
    EXPECT_EQ(header.from, QStringLiteral("\"Doe, John\" <john@example.org>"));
    EXPECT_EQ(header.toAddresses, (QList<QByteArray>{"a@x.org", "b@x.org", "c@x.org"}));
    EXPECT_EQ(header.ccAddresses, (QList<QByteArray>{"d@x.org"}));
    EXPECT_EQ(header.subject, QStringLiteral("Grüße"));
    // +0100 means local time is one hour ahead of UTC, so 03:04:05 there is 02:04:05 UTC.
    EXPECT_EQ(header.date.toUTC(), QDateTime(QDate(2024, 1, 2), QTime(2, 4, 5), Qt::UTC));
    // Text without a header still parses, but its date is invalid rather than some guessed value.
    EXPECT_FALSE(ReadMessageHeaders("garbage without header").date.isValid());
}

// The second argument true also fills bodyText; an empty input must give empty fields and write no
// warning.
TEST(MessageHeaders, AnEmptyMessageReadsAsNothingWithoutAComplaint)
{
    MessageHeaders header;
    MailView view;
    // Both readers run inside the capture, so a warning from either one makes the captured text
    // non-empty.
    const QByteArray complaints = standardErrorOf([&] {
        header = ReadMessageHeaders(QByteArray(), true);
        view = ReadMailView(QByteArrayView());
    });
    EXPECT_EQ(complaints, QByteArray());
    EXPECT_TRUE(header.toAddresses.isEmpty());
    EXPECT_TRUE(header.subject.isEmpty());
    EXPECT_TRUE(header.bodyText.isEmpty());
    EXPECT_TRUE(view.from.isEmpty());
}

// Long headers as mail programs fold them: encoded words on lines of their
// own, base64 words whose padding ends the first line.
TEST(MessageHeaders, FoldedEncodedHeadersAreReadWhole)
{
    // Each case folds the same Subject and From in a different way, and all must decode to one
    // text. Whitespace between adjacent encoded words is dropped, as RFC 2047 requires, while
    // spaces next to plain text are kept.
    struct Case
    {
        const char *name;
        QByteArray subject;
        QByteArray from;
    };
    const Case cases[] = {
        {"two padded base64 words",
         "=?UTF-8?B?bTMgR3LDvMOfZSBhdXMgS8O2bG4=?=\r\n =?UTF-8?B?IHVuZCBtZWhyIHZvbSBSaGVpbg==?=",
         "=?UTF-8?B?SsO8cmdlbg==?=\r\n =?UTF-8?B?IE3DvGxsZXI=?=\r\n <j@example.org>"},
        {"base64 then Q, tab-folded", "=?utf-8?b?bTMgR3LDvMOfZSBhdXMgS8O2bG4=?=\r\n\t=?utf-8?q?_und_mehr_vom_Rhein?=",
         "=?UTF-8?Q?J=C3=BCrgen?=\r\n =?UTF-8?Q?_M=C3=BCller?= <j@example.org>"},
        {"three base64 words",
         "=?UTF-8?B?bTMgR3LDvMOfZQ==?=\r\n =?UTF-8?B?IGF1cyBLw7ZsbiB1?=\r\n =?UTF-8?B?bmQgbWVociB2b20gUmhlaW4=?=",
         "=?UTF-8?B?SsO8cmdlbg==?= =?UTF-8?B?IE3DvGxsZXI=?= <j@example.org>"},
        {"Q words on LF lines", "=?UTF-8?Q?m3_Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=\n =?UTF-8?Q?_und_mehr_vom_Rhein?=",
         "=?UTF-8?Q?J=C3=BCrgen?=\n M=?UTF-8?Q?=C3=BC?=ller\n <j@example.org>"},
        {"plain text folded", "m3 =?UTF-8?B?R3LDvMOfZQ==?= aus\r\n =?UTF-8?B?S8O2bG4=?= und mehr vom Rhein",
         "J\xC3\xBCrgen\r\n M\xC3\xBCller\r\n <j@example.org>"},
    };
    // The sender line comes before the subject, so a fold in either field must end where the next
    // field begins.
    for (const Case &c : cases) {
        const QByteArray message = "From: " + c.from + "\r\nTo: b@x.org\r\nSubject: " + c.subject + "\r\n\r\nBody\r\n";
        const MessageHeaders header = ReadMessageHeaders(message);
        EXPECT_EQ(header.subject, QStringLiteral("m3 Grüße aus Köln und mehr vom Rhein")) << c.name;
        EXPECT_EQ(header.from, QStringLiteral("Jürgen Müller <j@example.org>")) << c.name;
        EXPECT_EQ(header.fromAddress, "j@example.org") << c.name;
        // ReadMailView must agree with ReadMessageHeaders on subject and sender, and find the body
        // after the folded header.
        const MailView view = ReadMailView(message);
        EXPECT_EQ(view.subject, header.subject) << c.name;
        EXPECT_EQ(view.from, header.from) << c.name;
        EXPECT_EQ(view.text.trimmed(), QStringLiteral("Body")) << c.name;
        EXPECT_EQ(ReadMessageHeaders(message, true).bodyText.trimmed(), QStringLiteral("Body")) << c.name;
    }
}

TEST(MailView, ShowsTheTextPartsAndNamesTheAttachments)
{
    // The message has three parts: quoted-printable ISO-8859-1 text, HTML, and a base64
    // attachment.
    const MailView view = ReadMailView(
        "From: a@x.org\r\nTo: b@x.org\r\nSubject: Parts\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
        "--B\r\nContent-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "Gr=FC=DFe\r\n--B\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n"
        "--B\r\nContent-Type: application/octet-stream; name=log.zip\r\n"
        "Content-Disposition: attachment; filename=log.zip\r\nContent-Transfer-Encoding: base64\r\n\r\nAAAA\r\n"
        "--B--\r\n");
    EXPECT_EQ(view.from, QStringLiteral("a@x.org"));
    EXPECT_EQ(view.to, QStringLiteral("b@x.org"));
    // Only the plain-text part makes up the text, decoded from quoted-printable and its charset;
    // the HTML part adds nothing.
    EXPECT_EQ(view.text.trimmed(), QStringLiteral("Grüße"));
    // The attachment is listed by its file name only; its content is not decoded into the view.
    EXPECT_EQ(view.attachments, QStringList{QStringLiteral("log.zip")});
}
