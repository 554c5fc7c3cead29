#include "air_internet_fixture.h"
#include "internet_mail_fixture.h"
#include "local_server_fixture.h"
#include "message_headers.h"
#include "message_module.h"
#include "program_module.h"
#include "temp_program_folder.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

// A message module that is there but can't serve (no module at all, one of
// another interface version, one whose library the package manager removed)
// or isn't there: the check names the reason, and a message read anyway
// fails with that reason rather than ending the process or being taken for
// an empty one.

namespace {

struct BrokenModuleCase
{
    const char *name;
    // Puts the module's file into the folder (or not); its path.
    QString (*place)(const TempProgramFolder &folder);
    // How the reason begins, and a word of the system's it holds.
    QString (*reasonStart)(const QString &path);
    const char *systemWords;
};

QString modulePath(const TempProgramFolder &folder)
{
    return folder.filePath(QStringLiteral("tovmail_messages.so"));
}

QString copied(const TempProgramFolder &folder, const char *built)
{
    const QString path = modulePath(folder);
    EXPECT_TRUE(QFile::copy(QString::fromUtf8(built), path));
    return path;
}

const BrokenModuleCase kCases[] = {
    {"Missing", [](const TempProgramFolder &folder) { return modulePath(folder); },
     [](const QString &path) {
         return QStringLiteral("The message module is missing: %1 is not there. Install TOVmail again.").arg(path);
     },
     ""},
    {"NotAModule",
     [](const TempProgramFolder &folder) {
         const QString path = modulePath(folder);
         QFile file(path);
         EXPECT_TRUE(file.open(QIODevice::WriteOnly));
         file.write("not an ELF file, cut short by a full disk\n");
         return path;
     },
     [](const QString &) { return QStringLiteral("The message module could not be loaded: "); }, ""},
    {"OtherInterfaceVersion", [](const TempProgramFolder &folder) { return copied(folder, TOVMAIL_OTHER_VERSION_MODULE); },
     [](const QString &path) {
         return QStringLiteral("The message module could not be loaded: %1 is of another version "
                               "(org.tovmail.MessageModule/0; this program needs org.tovmail.MessageModule/1)")
             .arg(path);
     },
     ""},
    {"ItsLibraryRemoved",
     [](const TempProgramFolder &folder) { return copied(folder, TOVMAIL_VANISHING_LIBRARY_MODULE); },
     [](const QString &) { return QStringLiteral("The message module could not be loaded: "); },
     "libtov_test_vanishing.so"},
};

class BrokenModuleTest : public ::testing::TestWithParam<BrokenModuleCase>
{
protected:
    ~BrokenModuleTest() override { MessageModule::module().setFile(QString()); }

    TempProgramFolder folder;
};

} // namespace

TEST_P(BrokenModuleTest, TheCheckNamesTheReasonAndAMessageFailsWithIt)
{
    const BrokenModuleCase &c = GetParam();
    const QString path = c.place(folder);
    ProgramModule &module = MessageModule::module();
    module.setFile(path);

    const QString reason = module.check();
    EXPECT_TRUE(reason.startsWith(c.reasonStart(path))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QString::fromUtf8(c.systemWords))) << reason.toStdString();
    EXPECT_EQ(module.isInstalled(), QFile::exists(path));

    // The first message read: it fails with the same reason, the process goes on.
    try {
        ReadMessageHeaders("Subject: lost?\r\n\r\nbody");
        ADD_FAILURE() << "a message was read without its module";
    } catch (const ModuleUnavailable &unavailable) {
        EXPECT_EQ(QString::fromLocal8Bit(unavailable.what()), reason);
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, BrokenModuleTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BrokenModule, TheModuleOfTheBuildServesAgainOnceChosen)
{
    TempProgramFolder folder;
    MessageModule::module().setFile(folder.filePath(QStringLiteral("tovmail_messages.so")));
    EXPECT_FALSE(MessageModule::module().check().isEmpty());

    MessageModule::module().setFile(QString());
    EXPECT_EQ(MessageModule::module().check(), QString());
    EXPECT_EQ(ReadMessageHeaders("Subject: found\r\n\r\nbody").subject, QStringLiteral("found"));
}

// A server station fetching for its caller meets the broken module at the
// first header it reads: the reader fails with the reason in the log, the
// mailbox keeps the message and nothing is half stored; the process goes on.
class BrokenModuleWorkerTest : public InternetMailFixture
{
protected:
    void SetUp() override
    {
        MessageModule::module().setFile(folder.filePath(QStringLiteral("tovmail_messages.so")));
        InternetMailFixture::SetUp();
        login(1, 2);
    }
    void TearDown() override
    {
        InternetMailFixture::TearDown();
        MessageModule::module().setFile(QString());
    }
};

TEST_F(BrokenModuleWorkerTest, TheReaderFailsSayingWhyAndTheMailboxKeepsItsMail)
{
    const QString path = folder.filePath(QStringLiteral("tovmail_messages.so"));
    deliver("Subject: kept\r\n\r\nbody\r\n");

    run(client.NewReadMail(rmReadAll));

    const QString why = QStringLiteral("ReadMail - The message module is missing: %1 is not there. Install TOVmail again.")
                            .arg(path);
    EXPECT_TRUE(logged(why)) << logTexts.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(session.results().bolReadMailOk);
    EXPECT_EQ(mailbox().size(), 1);
    EXPECT_TRUE(mailcinFiles().isEmpty());
}

// The e-mail program hands in a message while the message module is missing:
// the message is refused with a temporary error (the program sends it again
// later), nothing lands in mailsout, the log names the reason, and the
// station runs on.
class BrokenModuleSmtpTest : public LocalServerFixture
{
protected:
    BrokenModuleSmtpTest() { MessageModule::module().setFile(missing()); }
    ~BrokenModuleSmtpTest() override { MessageModule::module().setFile(QString()); }

    QString missing() const { return folder.filePath(QStringLiteral("tovmail_messages.so")); }
};

TEST_F(BrokenModuleSmtpTest, AMessageHandedInIsRefusedForNowSayingWhy)
{
    servers.SetServerState(true);
    ASSERT_TRUE(servers.IsRunning());
    const QByteArray out = runClient(withPort(QStringLiteral(R"(
import smtplib, sys
try:
    with smtplib.SMTP("127.0.0.1", PORT, timeout=20) as s:
        s.ehlo("tester")
        s.sendmail("ann@example.org", ["bob@example.org"], b"Subject: lost?\r\n\r\nbody\r\n")
    print("sent")
except smtplib.SMTPResponseException as e:
    print("refused", e.smtp_code)
except (smtplib.SMTPServerDisconnected, ConnectionError):
    print("dropped")
)"),
                                              servers.smtpPort()),
                                     QByteArray());
    EXPECT_TRUE(out.startsWith("refused 4") || out == "dropped") << out.toStdString();
    const QString why = QStringLiteral("The message module is missing: %1 is not there.").arg(missing());
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QStringList lines = logged();
        return std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(why); });
    }, kWaitMs)) << logged().join('\n').toStdString();
    EXPECT_TRUE(outNames().isEmpty());
}

// --- a module that stops serving in the middle of an HF session ---

namespace {

// Where the message module stops serving: as a station enters the step. Its
// next use is the client's, which then answers the step with the reason.
struct MidSessionCase
{
    const char *name;
    bool overview;      // the client asks for the mail list first
    bool atServer;      // whose step
    TProStep step;
    const char *answer; // the client's error line, up to the reason
};

const MidSessionCase kMidSessionCases[] = {
    // The package is made and "cmd:mts" went out; the subjects of its
    // messages are read next, for the server's word on each.
    {"AfterTheClientSentItsMailCommand", false, false, psMTS1, "ERROR 9040: BIN file can't be sent. "},
    // The server listed the mailbox; the client reads the list it sends.
    {"WhenTheMailListArrives", true, true, psMLTC2, "ERROR 9061: Mail list file error. "},
};

class MidSessionModuleTest : public AirInternetTest, public ::testing::WithParamInterface<MidSessionCase>
{
protected:
    void TearDown() override
    {
        MessageModule::module().setFile(QString());
        AirInternetTest::TearDown();
    }

    QString missing() const { return client.path(QStringLiteral("tovmail_messages.so")); }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Steps, MidSessionModuleTest, ::testing::ValuesIn(kMidSessionCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The session ends at once, not at the peer's time-out: the client answers
// the step with the reason and ends the link, the server logs the reason
// too, and every message is where it was before the call.
TEST_P(MidSessionModuleTest, EndsTheSessionAtOnceBothStationsSayWhyAndNothingIsLost)
{
    const MidSessionCase &c = GetParam();
    if (c.overview) {
        client.settings().setFlag(SettingId::mbtnMailOver, true);
        setMailOrder(client, moPop3Only);
        internet.pop3.addMessage(InternetMailServers::kPop3User, incoming(1));
    } else {
        setMailOrder(client, moSmtpOnly);
        handOver(client, outgoing("Waiting"));
    }
    TestStation &stepping = c.atServer ? server : client;
    QObject::connect(&stepping.engine(), &ProtocolEngine::proStepChanged, stepping.station.get(), [&](TProStep step) {
        if (step == c.step)
            MessageModule::module().setFile(missing());
    });
    QElapsedTimer took;
    took.start();

    runSession(client);

    // Well within the server's time limit for a caller that stops.
    EXPECT_LT(took.elapsed(), PeerDeadline::kPeerLimitMs / 10);
    const QString why = QStringLiteral("The message module is missing: %1 is not there. Install TOVmail again.").arg(missing());
    EXPECT_TRUE(client.loggedPart(why) && server.loggedPart(why)) << dump();
    EXPECT_TRUE(client.logged(QString::fromLatin1(c.answer) + why)) << dump();
    EXPECT_FALSE(client.loggedPart(QStringLiteral("Receive error")) || server.loggedPart(QStringLiteral("Receive error")))
        << dump();
    EXPECT_EQ(air.linesFrom(client, "cmd:mts").size(), c.overview ? 0 : 1) << dump();

    EXPECT_EQ(subjectsIn(client, MailFolder::MailsOut), c.overview ? QStringList() : QStringList{"Waiting"});
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsIn).isEmpty());
    EXPECT_EQ(mailbox(), c.overview ? QStringList{"Incoming 1"} : QStringList());
    EXPECT_TRUE(relayed().isEmpty());
    EXPECT_TRUE(workFiles(client).isEmpty()) << workFiles(client).join(' ').toStdString();
    EXPECT_TRUE(workFiles(server).isEmpty()) << workFiles(server).join(' ').toStdString();
    EXPECT_TRUE(server.files(QStringLiteral("mailcout")).isEmpty());
}
