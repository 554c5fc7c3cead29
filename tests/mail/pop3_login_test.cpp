#include "internet_mail_fixture.h"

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
