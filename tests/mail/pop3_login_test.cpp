#include "internet_mail_fixture.h"

#include <algorithm>

// How the server station logs in to the caller's internet mailbox, on the
// tests' own POP3 server (pop3_mailbox.py), which counts the connections it
// takes and the logins it refuses, as servers and their blockers (fail2ban)
// count failed logins against an address. Plain POP3: the lines of the login
// are what is looked at here.

namespace {

const QByteArray kPassword = InternetMailServers::kPop3Password;

class Pop3LoginTest : public InternetMailFixture
{
protected:
    bool withMailbox() const override { return false; }

    void start(Pop3Mailbox::Apop apop, const Pop3Mailbox::Login &how = {})
    {
        QString error;
        ASSERT_TRUE(own.start(servers.folder() + QStringLiteral("/own-pop3"), servers.certificates,
                              Pop3Mailbox::Uidl::FromContent, &error, apop, how))
            << error.toStdString();
    }

    void loginWith(const QByteArray &password) { login(0, 2, password, own.plainPort()); }

    // The access test, as each session of the caller begins: whether its POP3 login went through.
    bool accessTest()
    {
        const qsizetype before = lines().count("POP3 access OK!");
        client.ChkAcountAccess();
        return lines().count("POP3 access OK!") > before;
    }

    qsizetype sent(const QByteArray &command) const { return own.commands().count(command); }
    std::string told() const { return (own.commands().join('|') + "\n" + lines().join('|')).toStdString(); }

    Pop3Mailbox own;
};

} // namespace

// The server offers SASL and greets with an APOP timestamp: libcurl logs in
// with AUTH CRAM-MD5, and its refusal is the password's, not APOP's. Sending
// USER/PASS after it would put the password in clear on the line and count
// a second failed login for each wrong one.
TEST_F(Pop3LoginTest, ARefusedSaslLoginIsNotTriedAgainWithUserAndPass)
{
    start(Pop3Mailbox::Apop::TimestampButRefused, {.saslCramMd5 = true, .password = {}});

    loginWith("not-the-password");
    EXPECT_FALSE(accessTest()) << told();
    EXPECT_EQ(own.refusals(), QList<QByteArray>{"AUTH"}) << told();
    EXPECT_EQ(own.connections().size(), 1) << told();
    EXPECT_EQ(sent("PASS"), 0) << told();

    loginWith(kPassword);
    EXPECT_TRUE(accessTest()) << told();
    EXPECT_EQ(own.refusals(), QList<QByteArray>{"AUTH"}) << "the right password goes by CRAM-MD5";
    EXPECT_EQ(sent("PASS"), 0) << told();
}

// The server greets with an APOP timestamp but keeps no APOP secret: the
// first login pays one refused APOP, and every later connection for that
// caller's account, of any worker or session, sends USER/PASS at once.
TEST_F(Pop3LoginTest, ARefusedApopIsPaidOncePerAccountNotPerConnection)
{
    start(Pop3Mailbox::Apop::TimestampButRefused);
    own.addMessage(message(1));
    own.addMessage(message(2));
    loginWith(kPassword);

    EXPECT_TRUE(accessTest()) << told();
    run(client.NewReadMail(rmReadAll));
    EXPECT_EQ(mailcinFiles(), (QStringList{"pmail1.msg", "pmail2.msg"})) << told();
    EXPECT_TRUE(session.results().bolReadMailOk);
    EXPECT_TRUE(accessTest()) << "the next session";
    EXPECT_TRUE(accessTest()) << "and the one after";

    EXPECT_EQ(own.refusals(), QList<QByteArray>{"APOP"}) << told();
    EXPECT_EQ(sent("APOP"), 1) << told();
    EXPECT_EQ(own.logins().size(), 4) << told();
    EXPECT_EQ(own.connections().size(), 5) << "one more than the logins: the first APOP's" << told();
}

namespace {

enum class Change : quint8 { UserPassRefused, GreetingOfAnotherForm };

class ForgottenApopTest : public Pop3LoginTest, public ::testing::WithParamInterface<Change>
{
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Changes, ForgottenApopTest,
                         ::testing::Values(Change::UserPassRefused, Change::GreetingOfAnotherForm),
                         [](const auto &info) {
                             return info.param == Change::UserPassRefused ? "UserPassRefused" : "GreetingOfAnotherForm";
                         });

// A refused USER/PASS (the password changed, or the server's program), or a
// greeting of another form than the one APOP was refused after (its text
// without the timestamp): the next connection tries APOP again, and remembers
// it refused again.
TEST_P(ForgottenApopTest, APOPIsTriedAgainOnTheNextConnection)
{
    start(Pop3Mailbox::Apop::TimestampButRefused);
    loginWith(kPassword);
    ASSERT_TRUE(accessTest()) << told();
    ASSERT_TRUE(accessTest()) << told();
    ASSERT_EQ(sent("APOP"), 1) << told();

    if (GetParam() == Change::UserPassRefused) {
        loginWith("not-the-password");
        EXPECT_FALSE(accessTest()) << told();
        loginWith(kPassword);
    } else {
        own.setGreeting("+OK another POP3 server ready");
        EXPECT_TRUE(accessTest()) << told();
    }
    EXPECT_EQ(sent("APOP"), 1) << "that connection still went by USER/PASS at once: " << told();

    EXPECT_TRUE(accessTest()) << told();
    EXPECT_EQ(sent("APOP"), 2) << told();
    EXPECT_TRUE(accessTest()) << told();
    EXPECT_EQ(sent("APOP"), 2) << told();
}

// The password goes into USER/PASS byte for byte: "%41" stays "%41" (libcurl
// decodes %XX in a command of ours), blanks, "+" and 8-bit bytes as they are.
// Through the USER/PASS of ours (APOP refused: first after it, then at once)
// and through libcurl's own (no APOP offered).
class PasswordBytesTest : public Pop3LoginTest, public ::testing::WithParamInterface<Pop3Mailbox::Apop>
{
};

INSTANTIATE_TEST_SUITE_P(Logins, PasswordBytesTest,
                         ::testing::Values(Pop3Mailbox::Apop::TimestampButRefused, Pop3Mailbox::Apop::NotOffered),
                         [](const auto &info) {
                             return info.param == Pop3Mailbox::Apop::NotOffered ? "UserPassOfLibcurl"
                                                                                : "UserPassOfOurOwn";
                         });

TEST_P(PasswordBytesTest, ArrivesByteForByte)
{
    const QByteArray password = "50% a%41 b+c \xe9t\xc3\xa9%";
    start(GetParam(), {.saslCramMd5 = false, .password = password});
    own.addMessage(message(1));
    loginWith(password);

    EXPECT_TRUE(accessTest()) << told();
    run(client.NewReadMail(rmReadAll));

    EXPECT_EQ(mailcinFiles(), QStringList{"pmail1.msg"}) << told();
    EXPECT_FALSE(own.refusals().contains("PASS")) << told();
    EXPECT_EQ(own.logins().size(), 2) << told();
}

// A character no POP3 command line can carry (RFC 1939: printable
// characters; CR or LF would end the line) is told as such, and nothing goes
// to the server, rather than a failed connection after a login half sent.
class UncarriedCharacterTest : public Pop3LoginTest,
                               public ::testing::WithParamInterface<std::pair<char, const char *>>
{
};

INSTANTIATE_TEST_SUITE_P(Characters, UncarriedCharacterTest,
                         ::testing::Values(std::pair{'\t', "a TAB"}, std::pair{'\r', "a CR (line end)"},
                                           std::pair{'\n', "an LF (line end)"}),
                         [](const auto &info) { return info.param.first == '\t' ? "Tab" : info.param.first == '\r' ? "Cr" : "Lf"; });

TEST_P(UncarriedCharacterTest, IsToldBeforeAnyConnection)
{
    start(Pop3Mailbox::Apop::TimestampButRefused);
    own.addMessage(message(1));
    loginWith("pop" + QByteArray(1, GetParam().first) + "secret");

    run(client.NewReadMail(rmReadAll));

    const QList<QByteArray> peer = lines();
    const QByteArray reason = QByteArray("The POP3 password holds ") + GetParam().second +
                              ", which no POP3 command line can carry: nothing was sent";
    EXPECT_TRUE(std::any_of(peer.begin(), peer.end(), [&](const QByteArray &l) { return l.endsWith(reason); }))
        << told();
    EXPECT_TRUE(own.connections().isEmpty()) << told();
    EXPECT_FALSE(session.results().bolReadMailOk);
    EXPECT_TRUE(mailcinFiles().isEmpty());
}
