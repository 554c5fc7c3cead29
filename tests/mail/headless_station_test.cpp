#include "ether.h"
#include "internet_mail_fixture.h"
#include "modem_link_probe.h"
#include "python_runner.h"
#include "run_station.h"
#include "station_controller.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// Two stations without any window, each as a headless program runs it: the
// station and its controller only (this test links no widget library). The
// client starts with "-r" on its command line, the server with the
// run-at-start setting; the client's last called station and auto-connect
// come from its settings.ini. The user's e-mail program hands a message to
// the client's local SMTP server; the main timer announces it and calls the
// server by itself; the server relays the message and brings the caller's
// internet mail back; the link ends; the end of the session closes both.

namespace {

constexpr const char *kClientCall = "DL1ABC";
constexpr const char *kServerCall = "DL2XYZ";
constexpr const char *kRecipient = "bob@example.net";
// The program's timers, shortened: the steps are the same.
constexpr int kStartupMs = 50;
constexpr int kMainTickMs = 100;
constexpr int kSettleMs = 40000;
constexpr int kSessionMs = 60000;

void writeSettingsIni(const QString &appDir, const QByteArray &prg)
{
    QFile ini(QDir(appDir).filePath(QStringLiteral("settings.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[PRG]\r\n" + prg);
}

QByteArray settingsIni(const QString &appDir)
{
    QFile ini(QDir(appDir).filePath(QStringLiteral("settings.ini")));
    return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
}

// A station without windows on its own simulated modem, its settings.ini
// written before it starts.
struct HeadlessStation : SimulatedStation
{
    HeadlessStation(Ether &ether, const QByteArray &call, const QByteArray &prg)
        : SimulatedStation(ether)
        , myCall(call)
    {
        writeSettingsIni(folder.path(), prg);
        controller.startupTimer().setInterval(kStartupMs);
        controller.mainTimer().setInterval(kMainTickMs);
    }

    // Comes up with these arguments; the settings a test can't put in
    // settings.ini (free ports, the simulator's port) follow before the
    // start-up timer fires.
    void start(const QList<QByteArray> &arguments, TComLan comLan)
    {
        controller.startWithoutWindows(arguments);
        setForRun(myCall, comLan);
    }

    QStringList workFiles() const { return QDir(folder.filePath(QStringLiteral("work"))).entryList(QDir::Files); }

    StationController &controller = station.controller();
    QByteArray myCall;
};

// The user's e-mail program: one message, with login, to the local SMTP server.
bool submit(quint16 smtpPort, const QByteArray &message)
{
    const QString script = QStringLiteral(R"(
import smtplib, sys
with smtplib.SMTP('127.0.0.1', %1, timeout=10) as smtp:
    smtp.login('%2', '%3')
    smtp.sendmail('%4', ['%5'], sys.stdin.buffer.read())
)")
                               .arg(smtpPort)
                               .arg(QString::fromLatin1(InternetMailServers::kPop3User),
                                    QString::fromLatin1(InternetMailServers::kPop3Password),
                                    QString::fromLatin1(InternetMailServers::kSmtpUser), QString::fromLatin1(kRecipient));
    QString error;
    const bool sent = runPythonServing(script, message, &error).has_value();
    EXPECT_TRUE(sent) << error.toStdString();
    return sent;
}

} // namespace

TEST(HeadlessStations, ASubmittedMessageCallsTheServerByItselfAndEveryMessageEndsWhereItBelongs)
{
    InternetMailServers internet;
    QString error;
    ASSERT_TRUE(internet.start(&error)) << error.toStdString();
    internet.pop3.addMessage(InternetMailServers::kPop3User,
                            messageToCaller(kRecipient, "Shore news", "Hello from the shore."));

    Ether ether;
    HeadlessStation server(ether, kServerCall, "Server=1\r\nKdxOn=1\r\n");
    HeadlessStation client(ether, kClientCall, QByteArray("HisCall=") + kServerCall + "\r\nAutoCon=1\r\n");
    QSignalSpy clientNotices(&client.station.notices(), &UserNotices::smartConMsg);

    server.start({}, clLan);
    server.station.mailClient().setTransferOptions(testTransferOptions(internet.certificates.caFile));
    client.start({"-r"}, clCom);
    setCallerAccounts(client.station.settings(), internet);
    client.link.applyLinkSettings(*client.station.settings().snapshot());
    EXPECT_EQ(client.controller.hisCall(), QByteArray(kServerCall)) << "the last called station, from settings.ini";

    // Both run by themselves: the command line's "-r", the run-at-start setting.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.runState() == RunState::Running && client.runState() == RunState::Running; }, kSettleMs))
        << "client:\n" << client.log() << "\nserver:\n" << server.log();
    EXPECT_TRUE(client.records.texts().contains(QStringLiteral("CMD line: Run execute...")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inside(client.link).queues().commandCount() == 0; }, kSettleMs));
    EXPECT_TRUE(client.idle());

    ASSERT_TRUE(submit(client.station.mailServers().smtpPort(), messageFromCaller(kRecipient, "Headless", "No window on board.")));
    ASSERT_EQ(client.files(MailFolder::MailsOut).size(), 1) << client.log();

    // The main timer tells of the new mail and calls; the session runs to its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.idle(); }, kSessionMs)) << client.log();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.idle() && server.idle(); }, kSessionMs))
        << "client:\n" << client.log() << "\nserver:\n" << server.log();
    ASSERT_FALSE(clientNotices.isEmpty());
    EXPECT_EQ(clientNotices.first().at(0).toString(), QStringLiteral("New message for HF transmission in box!"));
    const auto calling = std::find_if(clientNotices.cbegin(), clientNotices.cend(), [](const QList<QVariant> &notice) {
        return notice.at(0).toString() == QStringLiteral("calling...");
    });
    ASSERT_NE(calling, clientNotices.cend());
    EXPECT_EQ(calling->at(1).toString(), QString::fromLatin1(kServerCall));

    // Where every message is: relayed to the caller's SMTP server and gone
    // from the outbox; the caller's internet mail in the client's inbox and
    // gone from the mailbox; nothing left on the server or in a work folder.
    const QList<SmtpSink::Received> relayed = internet.smtp.received();
    ASSERT_EQ(relayed.size(), 1) << "client:\n" << client.log() << "\nserver:\n" << server.log();
    EXPECT_EQ(relayed[0].recipients, QList<QByteArray>{kRecipient});
    EXPECT_TRUE(relayed[0].message.contains("Subject: Headless")) << relayed[0].message.toStdString();
    EXPECT_TRUE(relayed[0].message.contains("No window on board.")) << relayed[0].message.toStdString();
    EXPECT_TRUE(client.files(MailFolder::MailsOut).isEmpty());
    const QStringList inbox = client.files(MailFolder::MailsIn);
    ASSERT_EQ(inbox.size(), 1) << client.log();
    EXPECT_TRUE(MessageStore::readMessageFile(inbox.first()).value_or("").contains("Subject: Shore news"));
    EXPECT_TRUE(internet.pop3.messages(InternetMailServers::kPop3User).isEmpty());
    for (MailFolder folder : {MailFolder::MailsIn, MailFolder::MailsOut, MailFolder::MailcIn, MailFolder::MailcOut})
        EXPECT_TRUE(server.files(folder).isEmpty()) << server.log();
    EXPECT_TRUE(client.files(MailFolder::MailcIn).isEmpty());
    EXPECT_TRUE(client.files(MailFolder::MailcOut).isEmpty());
    EXPECT_EQ(client.workFiles(), QStringList());
    EXPECT_EQ(server.workFiles(), QStringList());
    EXPECT_EQ(client.records.errors(), QStringList()) << client.log();
    EXPECT_EQ(server.records.errors(), QStringList()) << server.log();

    // The end of the session closes both without a question: each stops its
    // link, leaves its modem in terminal mode and keeps the call it made.
    QSignalSpy clientEnded(&client.controller, &StationController::ended);
    QSignalSpy serverEnded(&server.controller, &StationController::ended);
    client.controller.endSession();
    server.controller.endSession();
    ASSERT_TRUE(QTest::qWaitFor([&] { return clientEnded.size() == 1 && serverEnded.size() == 1; }, kSettleMs))
        << "client:\n" << client.log() << "\nserver:\n" << server.log();
    for (HeadlessStation *station : {&client, &server}) {
        EXPECT_EQ(station->runState(), RunState::Stopped);
        EXPECT_EQ(station->sim.mode(), SimMode::Terminal);
        EXPECT_FALSE(station->station.mailServers().IsRunning());
    }
    EXPECT_TRUE(settingsIni(client.folder.path()).contains(QByteArray("HisCall=") + kServerCall));
    QTest::qWait(2 * kMainTickMs);
    EXPECT_EQ(clientEnded.size(), 1);
    EXPECT_EQ(serverEnded.size(), 1);
}
