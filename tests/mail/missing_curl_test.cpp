#include "mail_transfer_module.h"
#include "program_module.h"
#include "internet_mail_fixture.h"

#include <algorithm>

// A server station without its mail transfer module: every worker of this
// process looks for it in vain. The program runs on; each internet step
// fails as against an unreachable server, and the caller and the log hear why.

namespace {

const QString kMissingModule = QStringLiteral("/nonexistent/tovmail_transfer.so");

class MissingCurlTest : public InternetMailFixture
{
protected:
    void SetUp() override
    {
        MailTransferModule::module().setFile(kMissingModule);
        InternetMailFixture::SetUp();
        login(1, 2);
    }

    // The caller hears a line naming the library and the reason, and the log has it too.
    void expectToldWhy(const QByteArray &prefix)
    {
        const QList<QByteArray> peer = lines();
        const QByteArray why = "The mail transfer module is missing: " + kMissingModule.toLatin1() +
                               " is not there. Install TOVmail again.";
        const auto told = std::find_if(peer.begin(), peer.end(), [&](const QByteArray &line) {
            return line.contains(why);
        });
        ASSERT_NE(told, peer.end()) << peer.join('\n').toStdString();
        EXPECT_TRUE(told->startsWith(prefix)) << told->toStdString();
        EXPECT_TRUE(logged(QString::fromLatin1(*told))) << logTexts.join('\n').toStdString();
    }
};

} // namespace

TEST_F(MissingCurlTest, TheReaderTellsTheCallerWhyAndTheMailboxKeepsItsMail)
{
    deliver(message(1));

    run(client.NewReadMail(rmReadAll));

    const QList<QByteArray> peer = lines();
    ASSERT_EQ(peer.size(), 3) << peer.join('\n').toStdString();
    EXPECT_TRUE(peer[1].startsWith("ERROR 9022: MTC error do ReadMail (POP3). Could not connect to POP3 internet server... "))
        << peer[1].toStdString();
    expectToldWhy("ERROR 9022: MTC error do ReadMail (POP3). ");
    EXPECT_FALSE(session.results().bolReadMailOk);
    EXPECT_EQ(mailbox(), QList<QByteArray>{message(1)});
    EXPECT_TRUE(mailcinFiles().isEmpty());
}

TEST_F(MissingCurlTest, TheSenderKeepsTheCallersMailForTheNextCall)
{
    QString error;
    ASSERT_TRUE(store.storeOutgoingMessage("bob@example.org", {"carol@example.org"}, {}, "bob",
                                           messageFromCaller("carol@example.org", "Kept", "Hello"), &error))
        << error.toStdString();
    // The caller's outbox is the server's mailcout.
    const QStringList outbox = store.listMessageFiles(MailFolder::MailsOut);
    ASSERT_EQ(outbox.size(), 1);
    ASSERT_TRUE(QFile::rename(outbox[0], store.folderPath(MailFolder::MailcOut) + QStringLiteral("pmail1.msg")));
    engine.ChangeStatePro(psMTS1);

    run(client.NewSendMail());

    expectToldWhy("ERROR 9031: Unknown error code. Mail \"Kept\" to carol@example.org kept for the next call: ");
    EXPECT_FALSE(session.results().bolSendMailOk) << "the caller must keep it";
    EXPECT_EQ(session.results().keptMail, 1);
    EXPECT_TRUE(servers.smtp.received().isEmpty());
}

TEST_F(MissingCurlTest, TheAccessTestReportsItAsFreeText)
{
    EXPECT_FALSE(client.ChkAcountAccess());

    expectToldWhy("The mail transfer module is missing: ");
    EXPECT_FALSE(lines().contains("POP3 access OK!"));
}
