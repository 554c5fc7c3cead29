/*
 * Runs one whole session from end to end. The client station calls the server station over the
 * simulated air, and the server uses its own mail client against the caller's real POP3 mailbox
 * and SMTP sink. SetUp starts those servers first, gives each station the other's call and
 * password, writes the caller's account settings and points the server engine at its mail client.
 * The test then checks that the inbound mail lands in the client's inbox and leaves the mailbox,
 * and that the stored outgoing mail reaches the SMTP sink.
 */
#include "air_fixture.h"
#include "internet_mail_fixture.h"

// Two stations over the simulated air; the server reaches the caller's real
// internet mailbox (dovecot) and SMTP server (the sink) with its own mail client.
class InternetSessionTest : public ::testing::Test
{
protected:
    static constexpr const char *kClientCall = "DL1CLI";
    static constexpr const char *kServerCall = "DB0SRV";

    void SetUp() override
    {
        QString error;
        // Nothing else can work without the servers, so a failed start stops the test.
        ASSERT_TRUE(servers.start(&error)) << error.toStdString();
        EXPECT_TRUE(AccessList(client.path(QStringLiteral("access_server.dat"))).Save(kServerCall, "pw"));
        EXPECT_TRUE(AccessList(server.path(QStringLiteral("access_user.dat"))).Save(kClientCall, "pw"));

        setCallerAccounts(client.settings(), servers);

        MailClient &mailClient = server.station->mailClient();
        // The server's mail client trusts the test CA, so TLS to the local servers verifies.
        mailClient.setTransferOptions(testTransferOptions(servers.certificates.caFile));
        server.station->engine().setServerMailClient(&mailClient);
    }

    InternetMailServers servers;
    TestStation client{kClientCall, false};
    TestStation server{kServerCall, true};
    // Members are built in declaration order, so both stations exist before the air takes their
    // addresses.
    Air air{{&client, &server}};
};

TEST_F(InternetSessionTest, MailTravelsFromTheInternetMailboxToTheClientAndBackOut)
{
    const QByteArray inbound = "From: Ann <ann@example.org>\r\nTo: alice@example.org\r\nSubject: To the boat\r\n\r\n"
                               "Fair winds.\r\n";
    servers.pop3.addMessage(InternetMailServers::kPop3User, inbound);
    const QByteArray outbound = "From: alice@example.org\r\nTo: Ann <ann@example.org>\r\nSubject: From the boat\r\n\r\n"
                                "All well.\r\n";
    ASSERT_TRUE(MessageStore(client.folder.path())
                    .storeOutgoingMessage("alice@example.org", {"ann@example.org", "log@example.org"}, {}, "alice",
                                          outbound));

    ASSERT_TRUE(client.engine().call(kServerCall));
    // The session must end within 30000 ms; on failure, both stations' logs are printed.
    ASSERT_TRUE(air.runSession(30000)) << "client:\n"
                                       << client.logDump().toStdString() << "\nserver:\n"
                                       << server.logDump().toStdString();

    const QStringList inbox = client.files(QStringLiteral("mailsin"));
    ASSERT_EQ(inbox.size(), 1);
    EXPECT_EQ(MessageStore::readMessageFile(client.path(QStringLiteral("mailsin/")) + inbox[0]), inbound);
    // The caller's mailbox is empty afterwards, so the mail was deleted once it was received.
    EXPECT_TRUE(servers.pop3.messages(InternetMailServers::kPop3User).isEmpty()) << "deleted once received";

    const QList<SmtpSink::Received> relayed = servers.smtp.received();
    ASSERT_EQ(relayed.size(), 1);
    EXPECT_EQ(relayed[0].message, outbound);
    // The recipients come from the envelope alone, in its order, and the message bytes arrive
    // unchanged.
    EXPECT_EQ(relayed[0].recipients, (QList<QByteArray>{"ann@example.org", "log@example.org"}));
    EXPECT_TRUE(client.files(QStringLiteral("mailsout")).isEmpty());
    // The POP3 password must not appear anywhere in the server's log.
    EXPECT_FALSE(server.loggedPart(QStringLiteral("pop-secret")));
}
