#include "internet_mail_fixture.h"
#include "mail_list_files.h"

#include <QSignalSpy>

namespace {

class ReadMailTest : public InternetMailFixture
{
protected:
    void readAll(int maxMsgSizeKb)
    {
        settings.setNumber(SettingId::asedtMaxMsgSize, maxMsgSizeKb);
        run(client.NewReadMail(rmReadAll));
    }
};

} // namespace

TEST_F(ReadMailTest, FetchesWhatFitsTheLimitAndReportsTheRestInAStatusMail)
{
    // 500 kB: 512,000 bytes fit, 512,001 don't.
    const QList<QByteArray> sent{message(1), messageOfSize(2, 512001), messageOfSize(3, 512000)};
    for (const QByteArray &m : sent)
        deliver(m);
    login();
    QSignalSpy rows(&client, &MailClient::messageListed);
    MailView view;
    EXPECT_EQ(client.StoredMessage(0, &view), MailClient::MessageLookup::NoMessages);

    readAll(500);

    EXPECT_EQ(lines(), (QList<QByteArray>{"Remote POP3 access...", "Total message(s): 3",
                                          "Downloading message 1 of 3 (" + QByteArray::number(sent[0].size()) + ")",
                                          "OK", "Skip message 2 of 3 (512001)", "Downloading message 3 of 3 (512000)",
                                          "OK"}));
    EXPECT_EQ(mailcinFiles(), (QStringList{"mail_STA.msg", "pmail1.msg", "pmail3.msg"}));
    EXPECT_EQ(fetched("pmail1.msg"), sent[0]);
    EXPECT_EQ(fetched("pmail3.msg"), sent[2]);
    EXPECT_TRUE(session.results().bolReadMailOk);
    EXPECT_EQ(markedNumbers(session.results().strlMarkDelMsg), (QList<int>{1, 3}));
    EXPECT_EQ(mailbox().size(), 3) << "the reader deletes nothing";
    ASSERT_TRUE(waitFor([&] { return rows.size() == 3; }));
    EXPECT_EQ(rows[1][0].toString(), QStringLiteral("Sender 2 <s2@example.org>"));
    EXPECT_EQ(rows[1][3].toString(), QStringLiteral("512001 byte"));
    EXPECT_EQ(client.StoredMessage(1, &view), MailClient::MessageLookup::NotStored) << "the skipped one";
    ASSERT_EQ(client.StoredMessage(2, &view), MailClient::MessageLookup::Found);
    EXPECT_EQ(view.subject, QStringLiteral("Message 3"));
    EXPECT_EQ(engine.mainProStep(), psMTC2) << "the end moved the server on";

    const MessageHeaders status = ReadMessageHeaders(fetched("mail_STA.msg"));
    EXPECT_EQ(status.subject, QStringLiteral("Status from the TOVmail server..."));
    EXPECT_EQ(status.from, QStringLiteral("TOVmail Server - DB0TOV <tovmail-status@server.invalid>"));
    const QByteArray text = fetched("mail_STA.msg");
    for (const char *expected :
         {"This is an automatic generated eMail from TOVmail - server DB0TOV.",
          "The maximum message size is set to 512000 bytes.", "Skip message number 2\r\nTitle: Message 2\r\n"
          "From: Sender 2 <s2@example.org>\r\nDate: 01/01/2024", "Size: 512001\r\n\r\n---END---"})
        EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
}

TEST_F(ReadMailTest, WithoutALimitEveryMessageComesAndThePeerHearsOnlyOk)
{
    for (int n = 1; n <= 3; ++n)
        deliver(message(n, 2000 * n));
    login(2); // POP3 with STLS

    readAll(0);

    EXPECT_EQ(lines(), (QList<QByteArray>{"Remote POP3 access...", "Total message(s): 3", "OK", "OK", "OK"}));
    EXPECT_EQ(mailcinFiles(), (QStringList{"pmail1.msg", "pmail2.msg", "pmail3.msg"}));
    EXPECT_EQ(fetched("pmail2.msg"), message(2, 4000));
    EXPECT_TRUE(session.results().bolReadMailOk);
}

TEST_F(ReadMailTest, AnEmptyMailboxGivesNoMessagesAndNoStatusMail)
{
    login();
    readAll(1);

    EXPECT_EQ(lines(), (QList<QByteArray>{"Remote POP3 access...", "No messages."}));
    EXPECT_TRUE(mailcinFiles().isEmpty());
    EXPECT_TRUE(session.results().bolReadMailOk);
    EXPECT_TRUE(session.results().strlMarkDelMsg.isEmpty());
}

TEST_F(ReadMailTest, TheActionListReadsAndMarksWhatTheCallerChose)
{
    for (int n = 1; n <= 4; ++n)
        deliver(message(n));
    login();
    QList<MailListItem> rows;
    for (const char *action : {"0", "1", "2", "7"})
        rows << MailListItem{QString(), QString(), QString(), QString(), QString::fromLatin1(action)};
    ASSERT_TRUE(MailListFiles::saveUtf16Lines(path("work/mact.dat"), MailListFiles::actionListLines(rows)));
    engine.ChangeStatePro(psMTCL1);

    run(client.NewReadMail(rmActionList));

    EXPECT_EQ(mailcinFiles(), (QStringList{"pmail2.msg"})) << "message 3 is marked without being fetched";
    EXPECT_EQ(markedNumbers(session.results().strlMarkDelMsg), (QList<int>{2, 3}));
    EXPECT_TRUE(session.results().bolReadMailOk);
    EXPECT_TRUE(logged(QStringLiteral("ReadMail - Ignore Message: 1")));
    EXPECT_FALSE(exists("work/mact.dat")) << "the end of the reader in psMTCL1 deletes the action list";
    EXPECT_EQ(engine.mainProStep(), psMTCL2);
}

TEST_F(ReadMailTest, AMissingOrOldActionListIsAnError)
{
    deliver(message(1));
    login();
    engine.ChangeStatePro(psMTCL1);
    run(client.NewReadMail(rmActionList));
    EXPECT_TRUE(lines().contains("ERROR 9022: MTC error do ReadMail (POP3). Action List File not found..."));
    EXPECT_FALSE(session.results().bolReadMailOk);

    ASSERT_TRUE(MailListFiles::saveUtf16Lines(path("work/mact.dat"), {"ve:0", "__:", "mn:1", "ma:1", "__:"}));
    engine.ChangeStatePro(psMTCL1);
    run(client.NewReadMail(rmActionList));
    EXPECT_TRUE(lines().contains("ERROR 9022: MTC error do ReadMail (POP3). Action List File Version Error..."));
    EXPECT_FALSE(session.results().bolReadMailOk);
    EXPECT_TRUE(mailcinFiles().isEmpty());
}

TEST_F(ReadMailTest, AListedMessageThatMovedIsFoundByItsIdAndAGoneOneIsLeft)
{
    for (int n = 1; n <= 3; ++n)
        deliver(message(n));
    login();
    engine.ChangeStatePro(psMLTC1);
    run(client.NewListMail());
    ASSERT_EQ(session.results().listedMarks.size(), 3);
    // Another e-mail program takes message 1 away: message 3 is number 2 now.
    servers.pop3.removeMessage(InternetMailServers::kPop3User, 1);
    QList<MailListItem> rows;
    for (const char *action : {"1", "0", "1"})
        rows << MailListItem{QString(), QString(), QString(), QString(), QString::fromLatin1(action)};
    ASSERT_TRUE(MailListFiles::saveUtf16Lines(path("work/mact.dat"), MailListFiles::actionListLines(rows)));
    engine.ChangeStatePro(psMTCL1);

    run(client.NewReadMail(rmActionList));

    EXPECT_EQ(mailcinFiles(), (QStringList{"pmail2.msg"}));
    EXPECT_EQ(fetched("pmail2.msg"), message(3)) << "the chosen message, not its old number";
    EXPECT_EQ(markedNumbers(session.results().strlMarkDelMsg), QList<int>{2});
    EXPECT_TRUE(logged(QStringLiteral("ReadMail - Message 1 is no longer in the mailbox")));
}
