#include "air_internet_fixture.h"

#include <algorithm>

// One message is one message on every road, also where the peers are not
// this program's own: two stations on the air, the caller's mailbox on a POP3
// server that computes its unique-ids from the content or offers none
// (pop3_mailbox.py), the SMTP sink, and outboxes filled as a station built
// to the protocol alone fills them (no trace line of their own).

namespace {

// The caller's mailbox on a POP3 server of our own instead of dovecot, read
// as the account's TLS mode says (0 none, 1 implicit TLS, 2 STARTTLS).
class OwnPop3Test : public AirInternetTest
{
protected:
    bool withMailbox() const override { return false; }

    void startOwnMailbox(Pop3Mailbox::Uidl uidl, Pop3Mailbox::Apop apop = Pop3Mailbox::Apop::NotOffered,
                         int tlsMode = 1)
    {
        QString error;
        ASSERT_TRUE(pop3.start(internet.folder() + QStringLiteral("/own-pop3"), internet.certificates, uidl, &error,
                               apop))
            << error.toStdString();
        setCallerAccounts(client.settings(), tlsMode == 1 ? pop3.tlsPort() : pop3.plainPort(),
                          internet.smtp.plainPort());
        client.settings().setNumber(SettingId::mfcbxPop3Ssl, tlsMode);
    }

    Pop3Mailbox pop3;
};

const QString kOne = QStringLiteral("Incoming 1");
const QString kTwo = QStringLiteral("Incoming 2");

class OwnMailboxTest : public OwnPop3Test, public ::testing::WithParamInterface<Pop3Mailbox::Uidl>
{
protected:
    void SetUp() override
    {
        AirInternetTest::SetUp();
        if (!HasFatalFailure())
            startOwnMailbox(GetParam());
    }

    QStringList ownMailbox() const { return subjectsOf(pop3.messages()); }
    QStringList inbox() { return subjectsIn(client, MailFolder::MailsIn); }
    QList<QByteArray> serverAnswers() const { return air.linesFrom(server, "ans:"); }
    void loseTheAnswerToQuitThenReceive(const QList<int> &later);
    // Two messages fetched, and the deleter's QUIT removes the first alone
    // and is answered -ERR (the mailbox busy from then on, where asked).
    void quitRemovingOneOfTwo(bool thenBusy)
    {
        pop3.addMessage(incoming(1));
        pop3.addMessage(incoming(2));
        if (thenBusy)
            pop3.commitOneDeletionAtNextQuitThenBeBusy();
        else
            pop3.commitOneDeletionAtNextQuit();
        runSession(client);
        ASSERT_EQ(inbox(), (QStringList{kOne, kTwo})) << dump();
        ASSERT_EQ(ownMailbox(), QStringList{kTwo}) << "the first deletion alone was committed\n" << dump();
        ASSERT_TRUE(serverAnswers().contains("ans:9013")) << dump();
    }
};

std::string uidlName(const ::testing::TestParamInfo<Pop3Mailbox::Uidl> &info)
{
    return info.param == Pop3Mailbox::Uidl::None ? "WithoutUidl" : "UidlFromContent";
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Servers, OwnMailboxTest,
                         ::testing::Values(Pop3Mailbox::Uidl::FromContent, Pop3Mailbox::Uidl::None), uidlName);

// Read by position where there are no unique-ids, each message reaches the
// caller once and leaves the mailbox; nothing is told as read that wasn't.
TEST_P(OwnMailboxTest, EveryMessageIsFetchedOnceAndLeavesTheMailbox)
{
    pop3.addMessage(incoming(1));
    pop3.addMessage(incoming(2));

    runSession(client);

    EXPECT_EQ(inbox(), (QStringList{kOne, kTwo})) << dump();
    EXPECT_TRUE(ownMailbox().isEmpty()) << dump();
    EXPECT_EQ(serverAnswers(), (QList<QByteArray>{"ans:100", "ans:100", "ans:100"})) << dump();
    EXPECT_TRUE(internet.smtp.received().isEmpty());
}

// The same bytes arriving after the first copy left the mailbox are a new
// message; sent again after a cut, before its deletion, they are not.
TEST_P(OwnMailboxTest, AnEqualMessageOnALaterCallIsANewMessageAndAResendAfterACutIsNot)
{
    pop3.addMessage(incoming(1));
    runSession(client);
    ASSERT_EQ(inbox(), QStringList{kOne}) << dump();
    ASSERT_TRUE(ownMailbox().isEmpty()) << dump();

    pop3.addMessage(incoming(1));
    runSession(client);
    EXPECT_EQ(inbox(), (QStringList{kOne, kOne})) << dump();
    EXPECT_TRUE(ownMailbox().isEmpty()) << dump();
    EXPECT_FALSE(client.loggedPart(QStringLiteral("stored before, not stored again"))) << dump();

    pop3.addMessage(incoming(1));
    callLosingTheConfirmation();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(inbox(), (QStringList{kOne, kOne, kOne})) << dump();
    EXPECT_EQ(ownMailbox(), QStringList{kOne}) << "nothing confirmed, nothing deleted";

    runSession(client);
    EXPECT_EQ(inbox(), (QStringList{kOne, kOne, kOne})) << dump();
    EXPECT_TRUE(client.logged(QStringLiteral("1 message(s) stored before, not stored again."))) << dump();
    EXPECT_TRUE(ownMailbox().isEmpty()) << dump();
}

// Two equal copies in one listing are two messages: both are stored, each
// deletion names its own message, the mailbox empties and the next call
// fetches nothing again.
TEST_P(OwnMailboxTest, TwoEqualCopiesInOneListingAreTwoMessages)
{
    pop3.addMessage(incoming(1));
    pop3.addMessage(incoming(1));
    pop3.addMessage(incoming(2));

    runSession(client);

    EXPECT_EQ(inbox(), (QStringList{kOne, kOne, kTwo})) << dump();
    EXPECT_TRUE(ownMailbox().isEmpty()) << dump();
    EXPECT_FALSE(serverAnswers().contains("ans:9013")) << dump();
    EXPECT_TRUE(server.logged(QStringLiteral("Delete Message: 1")) && server.logged(QStringLiteral("Delete Message: 2"))
                && server.logged(QStringLiteral("Delete Message: 3")))
        << dump();

    runSession(client);
    EXPECT_EQ(inbox(), (QStringList{kOne, kOne, kTwo})) << dump();
    EXPECT_TRUE(server.loggedPart(QStringLiteral("ReadMail - Total message(s): 0"))) << dump();
}

// The deleter's QUIT is carried out but its answer never comes (A, A, B in
// the mailbox); then the messages numbered in `later` arrive, byte for byte
// equal to those before. The caller must get every one of them.
void OwnMailboxTest::loseTheAnswerToQuitThenReceive(const QList<int> &later)
{
    pop3.addMessage(incoming(1));
    pop3.addMessage(incoming(1));
    pop3.addMessage(incoming(2));
    pop3.dropNextQuitAnswer();
    runSession(client);
    ASSERT_EQ(inbox(), (QStringList{kOne, kOne, kTwo})) << dump();
    ASSERT_TRUE(ownMailbox().isEmpty()) << "committed, unanswered\n" << dump();
    ASSERT_TRUE(serverAnswers().contains("ans:9013")) << dump();

    QStringList expected = inbox();
    for (int n : later) {
        pop3.addMessage(incoming(n));
        expected << (n == 1 ? kOne : kTwo);
    }
    expected.sort();
    runSession(client);
    EXPECT_EQ(inbox(), expected) << dump();
    EXPECT_TRUE(ownMailbox().isEmpty()) << dump();
    EXPECT_FALSE(client.loggedPart(QStringLiteral("stored before, not stored again"))) << dump();
}

// An UPDATE is all or nothing: a deleted message missing from the next
// listing says the deletions took effect, and the same bytes arriving
// afterwards are a new message.
TEST_P(OwnMailboxTest, AfterALostAnswerToQuitAnEqualMessageArrivingLaterReachesTheCaller)
{
    loseTheAnswerToQuitThenReceive({1});
}

// Where the whole deleted set is back byte for byte, nobody can tell whether
// these are the old ones: a copy delivered twice beats one lost.
TEST_P(OwnMailboxTest, AfterALostAnswerToQuitTheWholeSetArrivingAgainReachesTheCaller)
{
    loseTheAnswerToQuitThenReceive({1, 1, 2});
}

// The server answers the deleter's QUIT with an error after it removed one of
// the two (RFC 1939 allows it): the one still there is the one the caller
// has, and the same bytes as the one that left, arriving later, are a new
// message that reaches the caller rather than leave the mailbox unread.
TEST_P(OwnMailboxTest, AfterAQuitThatRemovedOneOfThemAnEqualMessageArrivingLaterReachesTheCaller)
{
    quitRemovingOneOfTwo(false);
    if (HasFatalFailure())
        return;

    pop3.addMessage(incoming(1));
    runSession(client);
    EXPECT_EQ(inbox(), (QStringList{kOne, kOne, kTwo})) << dump();
    EXPECT_TRUE(ownMailbox().isEmpty()) << dump();
    EXPECT_TRUE(client.logged(QStringLiteral("1 message(s) stored before, not stored again."))) << dump();
    EXPECT_EQ(serverAnswers().count("ans:9013"), 1) << "the second call's deletion went through\n" << dump();
    EXPECT_TRUE(internet.smtp.received().isEmpty());
}

// The same, but the mailbox can't be listed again after the refused QUIT:
// nobody can tell which of the two left, so both stay known as gone. The one
// still there then reaches the caller once more (a copy twice rather than a
// message lost), and the equal one arriving later is not deleted unread.
TEST_P(OwnMailboxTest, AfterAQuitThatRemovedOneOfThemAMailboxThatCantBeListedAgainLosesNothing)
{
    quitRemovingOneOfTwo(true);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(server.loggedPart(QStringLiteral("DeleteMail - The mailbox can't be listed again: "))) << dump();

    pop3.endBusy();
    pop3.addMessage(incoming(1));
    runSession(client);
    EXPECT_EQ(inbox(), (QStringList{kOne, kOne, kTwo, kTwo})) << dump();
    EXPECT_TRUE(ownMailbox().isEmpty()) << dump();
    EXPECT_TRUE(internet.smtp.received().isEmpty());
}

// A mailbox without UIDL is listed by each message's header and size: the
// reader asks for them once, not again for each message it then reads.
TEST_P(OwnMailboxTest, EachHeaderIsAskedOncePerConnection)
{
    for (int n = 1; n <= 3; ++n)
        pop3.addMessage(incoming(n));

    runSession(client);

    ASSERT_EQ(inbox(), (QStringList{kOne, kTwo, QStringLiteral("Incoming 3")})) << dump();
    const QList<QByteArray> commands = pop3.commands();
    const auto count = [&](const QByteArray &verb) {
        return std::count_if(commands.begin(), commands.end(),
                             [&](const QByteArray &c) { return c.startsWith(verb + ' '); });
    };
    // Without UIDL the deleter lists the mailbox too, to find each message again.
    const int listings = GetParam() == Pop3Mailbox::Uidl::None ? 2 : 1;
    EXPECT_EQ(count("TOP"), 3 * listings) << commands.join('|').toStdString();
    EXPECT_EQ(count("LIST"), 3 * listings) << commands.join('|').toStdString();
    EXPECT_EQ(count("RETR"), 3);
}

// --- a mailbox that greets with an APOP timestamp but refuses APOP ---

namespace {

// The server's GNU pop3d way: the greeting bears a timestamp, the user has no
// APOP secret, USER/PASS works. Read over each of the account's TLS modes.
class ApopRefusingMailboxTest : public OwnPop3Test, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        AirInternetTest::SetUp();
        if (!HasFatalFailure())
            startOwnMailbox(Pop3Mailbox::Uidl::FromContent, Pop3Mailbox::Apop::TimestampButRefused, GetParam());
    }
};

std::string tlsModeName(const ::testing::TestParamInfo<int> &info)
{
    return info.param == 0 ? "Plain" : info.param == 1 ? "ImplicitTls" : "StartTls";
}

} // namespace

INSTANTIATE_TEST_SUITE_P(TlsModes, ApopRefusingMailboxTest, ::testing::Values(0, 1, 2), tlsModeName);

TEST_P(ApopRefusingMailboxTest, IsReadWithUserAndPassAndEmptied)
{
    pop3.addMessage(incoming(1));
    pop3.addMessage(incoming(2));

    runSession(client);

    EXPECT_EQ(subjectsIn(client, MailFolder::MailsIn), (QStringList{kOne, kTwo})) << dump();
    EXPECT_TRUE(pop3.messages().isEmpty()) << dump();
    EXPECT_EQ(air.linesFrom(server, "ans:"), (QList<QByteArray>{"ans:100", "ans:100", "ans:100"})) << dump();
    const QList<QByteArray> logins = pop3.logins();
    ASSERT_FALSE(logins.isEmpty()) << dump();
    // The password goes in clear only where the account asks for no TLS.
    EXPECT_EQ(logins.count(GetParam() == 0 ? "plain" : "tls"), logins.size());
}

namespace {

class ApopRefusingStartTlsTest : public OwnPop3Test
{
protected:
    void SetUp() override
    {
        AirInternetTest::SetUp();
        if (!HasFatalFailure())
            startOwnMailbox(Pop3Mailbox::Uidl::FromContent, Pop3Mailbox::Apop::TimestampButRefused, 2);
    }
};

} // namespace

// The account asks for STARTTLS: a server that stops offering it once APOP
// was refused gets no password on the new connection, in clear or otherwise.
TEST_F(ApopRefusingStartTlsTest, APasswordNeverGoesInClearWhereTheAccountAsksForTls)
{
    pop3.withdrawStlsAfterApop();
    pop3.addMessage(incoming(1));

    runSession(client);

    EXPECT_TRUE(pop3.logins().isEmpty()) << pop3.logins().join('|').toStdString() << "\n" << dump();
    EXPECT_TRUE(pop3.commands().contains("APOP")) << "the first connection went as far as APOP";
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsIn).isEmpty()) << dump();
    EXPECT_EQ(subjectsOf(pop3.messages()), QStringList{kOne});
}

// A wrong password, refused at PASS on the connection after the refused
// APOP: a refused login, not a failed connection, and the password is in no
// log of either station.
TEST_F(ApopRefusingStartTlsTest, APassRefusedAfterTheRefusedApopIsARefusedLogin)
{
    const QString wrong = QStringLiteral("not-the-password");
    client.settings().setPassword(SettingId::aedtPopPw, wrong.toLatin1());
    pop3.addMessage(incoming(1));

    runSession(client);

    EXPECT_EQ(subjectsOf(pop3.messages()), QStringList{kOne});
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsIn).isEmpty()) << dump();
    const QList<QByteArray> logins = pop3.logins();
    ASSERT_FALSE(logins.isEmpty()) << dump();
    EXPECT_EQ(logins.count("tls"), logins.size());
    EXPECT_TRUE(client.loggedPart(QStringLiteral("The POP3 internet server refused the login..."))) << dump();
    EXPECT_FALSE(client.loggedPart(QStringLiteral("Could not connect to POP3 internet server"))) << dump();
    EXPECT_TRUE(client.logTexts.filter(wrong).isEmpty() && server.logTexts.filter(wrong).isEmpty()) << dump();
}

// --- the caller's outbox, filled without trace lines ---

namespace {

class EqualOutgoingTest : public AirInternetTest
{
protected:
    bool withMailbox() const override { return false; }

    void SetUp() override
    {
        AirInternetTest::SetUp();
        setMailOrder(client, moSmtpOnly);
    }

    QStringList outbox() { return subjectsIn(client, MailFolder::MailsOut); }
};

} // namespace

// Files put into the outbox by hand, as a station built to the protocol
// alone or an older one sends them: two equal messages in one package are
// relayed both, and each is told on its own.
TEST_F(EqualOutgoingTest, TwoEqualMessagesInOnePackageAreBothRelayed)
{
    handOver(client, outgoing("Twice"));
    handOver(client, outgoing("Twice"));
    handOver(client, outgoing("Once"));
    ASSERT_EQ(client.read(QStringLiteral("mailsout/pmail1.msg")).size(),
              client.read(QStringLiteral("mailsout/pmail2.msg")).size());

    runSession(client);

    EXPECT_EQ(relayed(), (QStringList{QStringLiteral("Once"), QStringLiteral("Twice"), QStringLiteral("Twice")}))
        << dump();
    EXPECT_TRUE(outbox().isEmpty());
    EXPECT_TRUE(client.logged(QStringLiteral("Mail pmail1.msg (\"Twice\") relayed by DB0SRV."))) << dump();
    EXPECT_TRUE(client.logged(QStringLiteral("Mail pmail2.msg (\"Twice\") relayed by DB0SRV."))) << dump();
    const QList<QByteArray> sent = air.linesFrom(server, "mts:sent ");
    ASSERT_EQ(sent.size(), 3) << dump();
    EXPECT_NE(sent[0], sent[1]) << "each told by an id of its own";
    EXPECT_FALSE(server.loggedPart(QStringLiteral("settled before"))) << dump();
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:100"));
}

// The same bytes handed in on a later call, after the first was confirmed,
// are a new message; a package sent again by a client that never heard the
// answer is only told again.
TEST_F(EqualOutgoingTest, AnEqualMessageOnALaterCallIsRelayedAgainAndAResendIsNot)
{
    handOver(client, outgoing("Daily"));
    runSession(client);
    ASSERT_EQ(relayed(), QStringList{QStringLiteral("Daily")}) << dump();

    handOver(client, outgoing("Daily"));
    runSession(client);
    EXPECT_EQ(relayed(), (QStringList{QStringLiteral("Daily"), QStringLiteral("Daily")})) << dump();
    EXPECT_TRUE(outbox().isEmpty());

    // The third goes out, but the link fails before the client hears of it:
    // nothing of the relay reaches it.
    handOver(client, outgoing("Daily"));
    callBreakingAt([this](TestStation &from, const QByteArray &data) {
        return &from == &server && data.startsWith("mts:");
    });
    if (HasFatalFailure())
        return;
    EXPECT_EQ(relayed().size(), 3) << dump();
    ASSERT_EQ(outbox(), QStringList{QStringLiteral("Daily")}) << "kept: the client heard nothing";

    runSession(client);
    EXPECT_EQ(relayed().size(), 3) << "sent again, it is only told again\n" << dump();
    EXPECT_TRUE(outbox().isEmpty()) << dump();
    EXPECT_TRUE(server.loggedPart(QStringLiteral("was settled before: not sent again"))) << dump();
}

// Two equal messages, the internet server takes the first and refuses the
// second for now: the second stays with the client and goes out on the next
// call, to its envelope's recipient, once.
TEST_F(EqualOutgoingTest, AnEqualMessageTheInternetKeptForNowGoesOutOnTheNextCall)
{
    handOver(client, outgoing("Twice"));
    handOver(client, outgoing("Twice"));
    internet.smtp.deferAfter(1);

    runSession(client);
    ASSERT_EQ(relayed(), QStringList{QStringLiteral("Twice")}) << dump();
    ASSERT_EQ(outbox(), QStringList{QStringLiteral("Twice")}) << "kept for the next call\n" << dump();
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:9014"));

    internet.smtp.deferAfter(-1);
    runSession(client);
    EXPECT_EQ(relayed(), (QStringList{QStringLiteral("Twice"), QStringLiteral("Twice")})) << dump();
    EXPECT_TRUE(outbox().isEmpty()) << dump();
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsIn).isEmpty());
    EXPECT_FALSE(server.loggedPart(QStringLiteral("settled before"))) << dump();
    for (const SmtpSink::Received &taken : internet.smtp.received())
        EXPECT_EQ(taken.recipients, QList<QByteArray>{kRecipient});
}

// The link breaks after the client heard its message relayed, before it
// spoke again: an equal message handed in later is a message of its own.
TEST_F(EqualOutgoingTest, AnEqualMessageAfterALinkLostBeforeTheNextCommandIsRelayed)
{
    handOver(client, outgoing("Daily"));
    callBreakingAt([this](TestStation &from, const QByteArray &data) {
        return &from == &client && data.contains("cmd:disc");
    });
    if (HasFatalFailure())
        return;
    ASSERT_EQ(relayed(), QStringList{QStringLiteral("Daily")}) << dump();
    ASSERT_TRUE(outbox().isEmpty()) << "it heard it relayed\n" << dump();

    handOver(client, outgoing("Daily"));
    runSession(client);
    EXPECT_EQ(relayed(), (QStringList{QStringLiteral("Daily"), QStringLiteral("Daily")})) << dump();
    EXPECT_TRUE(outbox().isEmpty()) << dump();
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsIn).isEmpty());
    EXPECT_FALSE(server.loggedPart(QStringLiteral("settled before"))) << dump();
}
