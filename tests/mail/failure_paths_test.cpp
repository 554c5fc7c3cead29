#include "air_internet_fixture.h"

#include "binary_transfer.h"
#include "crc16.h"
#include "internet_mail_fixture.h"
#include "keystream_coder.h"
#include "mail_packages.h"
#include "message_store.h"
#include "python_runner.h"

#include <QDirIterator>
#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>
#include <memory>

#include <cerrno>
#include <cstring>

// The failure paths of the mail exchange, each across two stations on the
// air: what fails, and where every message is afterwards (both stations'
// folders, the caller's internet mailbox, the SMTP server's store).

namespace {

using FailurePathTest = AirInternetTest;

} // namespace

// --- a package that can't be stored ---

TEST_F(FailurePathTest, AServerThatCantStoreThePackageRelaysNothingAndTheClientKeepsItsMail)
{
    handOver(client, outgoing("Out one"));
    handOver(client, outgoing("Out two"));
    internet.pop3.addMessage(InternetMailServers::kPop3User, incoming(1));
    // A file stands where the server's mailcout should be.
    ASSERT_TRUE(QDir(server.path(QStringLiteral("mailcout"))).removeRecursively());
    server.write(QStringLiteral("mailcout"), "not a folder");

    runSession(client);

    // The fetch went through; the relay never started.
    EXPECT_EQ(subjectsIn(client, MailFolder::MailsIn), QStringList{QStringLiteral("Incoming 1")});
    EXPECT_TRUE(mailbox().isEmpty());
    EXPECT_TRUE(relayed().isEmpty());
    EXPECT_EQ(subjectsIn(client, MailFolder::MailsOut), (QStringList{QStringLiteral("Out one"), QStringLiteral("Out two")}));
    EXPECT_EQ(server.logTexts.filter(QStringLiteral("SendMail - Thread CREATE!")).size(), 0);
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    EXPECT_TRUE(server.logged(QStringLiteral("Packadge decompiled error: Can't store pmail1.msg in mailcout: ") + reason))
        << dump();
    // The client hears why, and logs the error answer.
    EXPECT_TRUE(client.received.contains(
        QStringLiteral("ERROR 9030: MTS mail package not found. Can't store pmail1.msg in mailcout: ") + reason))
        << client.received.toStdString();
    EXPECT_TRUE(client.logged(
        QStringLiteral("ERROR 9030: MTS mail package not found. Answer from TOVmail server DB0SRV. Can't store pmail1.msg in mailcout: ")
        + reason))
        << dump();
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:9030"));

    // Repaired, the next call relays both.
    QFile::remove(server.path(QStringLiteral("mailcout")));
    server.station->createProgramFolders();
    runSession(client);
    EXPECT_EQ(relayed(), (QStringList{QStringLiteral("Out one"), QStringLiteral("Out two")})) << dump();
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty());
    EXPECT_TRUE(server.files(QStringLiteral("mailcout")).isEmpty());
}

TEST_F(FailurePathTest, AClientWhoseInboxFillsKeepsNothingOfThePackageAndNothingIsDeletedOnTheInternet)
{
    for (int n = 1; n <= 3; ++n)
        internet.pop3.addMessage(InternetMailServers::kPop3User, incoming(n));
    // The disk is full when the third message is written.
    client.protocol().packages().setEntryExtractor(
        [](const ZipReader &reader, qint64 index, QIODevice &out, QString *errorText) {
            if (index < 2)
                return reader.extract(index, out, errorText);
            *errorText = QString::fromLocal8Bit(std::strerror(ENOSPC));
            return false;
        });

    runSession(client);

    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    EXPECT_TRUE(client.files(QStringLiteral("mailsin")).isEmpty()) << "nothing of the package stays";
    EXPECT_EQ(mailbox().size(), 3) << "nothing deleted on the internet server";
    EXPECT_FALSE(air.linesFrom(client, "cmd:").contains("cmd:mtcd"));
    EXPECT_TRUE(client.logged(QStringLiteral("Packadge decompiled error: Can't store pmail3.msg in mailsin: ") + reason))
        << dump();
    EXPECT_EQ(air.linesFrom(client, "ans:").last(), QByteArray("ans:9020"));
    EXPECT_TRUE(server.received.contains(
        QStringLiteral("ERROR 9020: MTC mail package not found. Can't store pmail3.msg in mailsin: ") + reason))
        << server.received.toStdString();
    // The server's log gives the client's cause with its answer.
    EXPECT_TRUE(server.logged(
        QStringLiteral("ERROR 9020: MTC mail package not found. Answer from TOVmail client DL1CLI. Can't store pmail3.msg in mailsin: ")
        + reason))
        << dump();
    EXPECT_TRUE(server.files(QStringLiteral("mailcin")).isEmpty());

    // With room again, the next call brings all three and only then empties the mailbox.
    client.protocol().packages().setEntryExtractor({});
    runSession(client);
    EXPECT_EQ(subjectsIn(client, MailFolder::MailsIn),
              (QStringList{QStringLiteral("Incoming 1"), QStringLiteral("Incoming 2"), QStringLiteral("Incoming 3")}))
        << dump();
    EXPECT_TRUE(mailbox().isEmpty());
}

TEST_F(FailurePathTest, AMessageRefusedForGoodIsSettledLikeADeliveredOneAndLeavesTheOutbox)
{
    handOver(client, outgoing("First"));
    handOver(client, outgoing("Second", kRefusedRecipient), kRefusedRecipient);

    runSession(client);

    // One went out, the other was refused for good: both are settled, the
    // client holds neither, and the refused one comes back as a report.
    EXPECT_EQ(relayed(), QStringList{QStringLiteral("First")});
    EXPECT_TRUE(subjectsIn(client, MailFolder::MailsOut).isEmpty()) << dump();
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:100"));
    EXPECT_TRUE(server.files(QStringLiteral("mailcout")).isEmpty());
}

// --- a sender whose session ended ---

// Two callers, each with its own SMTP account, and an SMTP server that sits
// on every message's end for two seconds.
class StaleSenderTest : public FailurePathTest
{
protected:
    void SetUp() override
    {
        SmtpSink::Options smtp = InternetMailServers::defaultSmtpOptions();
        smtp.moreAccounts = {{kSecondUser, kSecondPassword}};
        smtp.stallDataSeconds = 2;
        QString error;
        ASSERT_TRUE(internet.start(&error, smtp)) << error.toStdString();
        setCallerAccounts(client.settings(), internet);
        setCallerAccounts(second.settings(), internet);
        second.settings().setText(SettingId::aedtSmtpUserName, kSecondUser);
        second.settings().setPassword(SettingId::aedtSmtpPw, kSecondPassword);
        useRealInternetClient(server);
    }

    static constexpr const char *kSecondUser = "dave@example.org";
    static constexpr const char *kSecondPassword = "dave-secret";

    TestStation second{"DL2NEW", false};
    Air airOfThree{{&client, &server, &second}};
};

TEST_F(StaleSenderTest, ASenderWhoseLinkEndedNeverSendsTheNextCallersMail)
{
    handOver(client, outgoing("Old caller 1"));
    handOver(client, outgoing("Old caller 2"));
    handOver(second, outgoing("New caller 1"));
    handOver(second, outgoing("New caller 2"));

    // The first caller's relay has begun when its link breaks.
    ASSERT_TRUE(client.engine().call(kServerCall));
    ASSERT_TRUE(airOfThree.runUntil(
        [&] { return server.logged(QStringLiteral("SendMail - execute send mail \"pmail1.msg\"...")); }, kSessionMs))
        << dump();
    airOfThree.cutLink();
    // The next caller's package takes the same names in mailcout at once.
    ASSERT_TRUE(second.engine().call(kServerCall));
    ASSERT_TRUE(airOfThree.runUntil(
        [&] {
            return !airOfThree.linkUp() && server.logTexts.filter(QStringLiteral("SendMail - Thread DESTROY!")).size() == 2;
        },
        kSessionMs))
        << dump();

    // Whatever went out under the first caller's account is the first
    // caller's; the second caller's mail went out under its own, all of it.
    for (const SmtpSink::Received &r : internet.smtp.received()) {
        const bool newCaller = r.message.contains("Subject: New caller");
        EXPECT_EQ(r.authUser, newCaller ? QByteArray(kSecondUser) : QByteArray(InternetMailServers::kSmtpUser))
            << r.message.toStdString();
    }
    EXPECT_EQ(relayed().filter(QStringLiteral("New caller")),
              (QStringList{QStringLiteral("New caller 1"), QStringLiteral("New caller 2")}));
    EXPECT_FALSE(relayed().contains(QStringLiteral("Old caller 2"))) << "the stale sender stopped";
    EXPECT_TRUE(subjectsIn(second, MailFolder::MailsOut).isEmpty());
    // The first caller's session failed: both stay with it for the next call.
    EXPECT_EQ(subjectsIn(client, MailFolder::MailsOut),
              (QStringList{QStringLiteral("Old caller 1"), QStringLiteral("Old caller 2")}));
    EXPECT_TRUE(server.files(QStringLiteral("mailcout")).isEmpty());
}

// --- blocks on the way ---

namespace {

// Two stations with the server's internet side scripted (as in the protocol
// tests): the blocks are what matters here.
class BlockPathTest : public ::testing::Test
{
protected:
    BlockPathTest()
    {
        client.write(QStringLiteral("mailsout/pmail1.msg"), "outgoing one");
        server.mailClient->bodies[int(MailWorkerKind::SendMail)] = [this](TestWorker &w) {
            relays.fetch_add(1);
            w.setResultOk(true);
        };
    }

    void runSession()
    {
        ASSERT_TRUE(client.engine().call(kServerCall));
        ASSERT_TRUE(air.runSession(kSessionMs)) << dump();
    }

    std::string dump() const
    {
        return ("client:\n" + client.logDump() + "\nserver:\n" + server.logDump()).toStdString();
    }

    // Changes the bytes of the client's blocks as they cross, from the
    // first data item after a header on.
    void onClientBlocks(std::function<QByteArray(const QByteArray &data, int block)> change)
    {
        air.tamper = [this, change](TestStation &from, const QByteArray &data) {
            if (&from != &client)
                return data;
            if (data.startsWith("##bin##")) {
                ++m_blocks;
                m_inBlock = true;
                return data;
            }
            if (data.contains("##end##"))
                m_inBlock = false;
            return m_inBlock ? change(data, m_blocks) : data;
        };
    }

    TestStation client{kClientCall, false};
    TestStation server{kServerCall, true};
    Air air{{&client, &server}};
    std::atomic<int> relays{0};

private:
    int m_blocks = 0;
    bool m_inBlock = false;
};

} // namespace

TEST_F(BlockPathTest, ABlockThatStopsShortIsGivenUpAfterItsTimeAndSentAgain)
{
    server.protocol().binary().setRxStallLimitMs(300);
    // The first block loses half its bytes on the way.
    onClientBlocks([](const QByteArray &data, int block) { return block == 1 ? data.left(data.size() / 2) : data; });

    runSession();

    EXPECT_TRUE(server.loggedPart(QStringLiteral("BIN RX stopped short: "))) << dump();
    EXPECT_EQ(air.linesFrom(server, "ans:9000").size(), 1);
    // The end line and every line after the short block were read again.
    EXPECT_EQ(air.linesFrom(client, "cmd:"), (QList<QByteArray>{"cmd:login", "cmd:login", "cmd:mtc", "cmd:mts", "cmd:disc"}));
    EXPECT_EQ(relays.load(), 1);
    EXPECT_TRUE(client.files(QStringLiteral("mailsout")).isEmpty());
    EXPECT_TRUE(workFiles(server).isEmpty());
}

TEST_F(BlockPathTest, ABlockThatFailsAgainAndAgainEndsTheSessionAfterThreeRepeats)
{
    onClientBlocks([](const QByteArray &data, int) {
        QByteArray bad = data;
        bad[0] = char(bad[0] ^ 0x55);
        return bad;
    });

    runSession();

    EXPECT_EQ(air.linesFrom(client, "##bin##").size(), 4) << "the block and three repeats";
    EXPECT_EQ(air.linesFrom(server, "ans:"), (QList<QByteArray>{"ans:100", "ans:9000", "ans:9000", "ans:9000", "ans:9010"}));
    EXPECT_FALSE(air.linkUp());
    EXPECT_EQ(client.files(QStringLiteral("mailsout")), QStringList{QStringLiteral("pmail1.msg")});
    EXPECT_EQ(relays.load(), 0);
    EXPECT_TRUE(workFiles(server).isEmpty());
}

TEST_F(BlockPathTest, APeerThatAsksForTheSameBlockForeverIsLeftAfterThreeRepeats)
{
    // A server that answers every block with 9000, whatever arrived.
    ASSERT_TRUE(client.engine().call(kServerCall));
    Air::report(client, "(4) CONNECTED to DB0SRV");
    Air::receive(client, QByteArray("\x09\x01", 2) + QByteArray(8, '\x22') + "-s-[TOVmail 2.3.0.1]---[00000001]---\r"
                             + "ans:100\r");
    for (int answer = 1; answer <= 5; ++answer)
        Air::receive(client, "ans:9000\r");

    const QList<QByteArray> sent = client.queuedData();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const QByteArray &d) { return d.startsWith("##bin##"); }), 4);
    EXPECT_TRUE(sent.contains("D")) << "the link ends after the queued data";
    EXPECT_TRUE(client.loggedPart(QStringLiteral("The peer asked 4 times in a row for the block of step LOGIN")));
}

TEST_F(BlockPathTest, AStrangersBlocksLeaveNothingInWork)
{
    Air::report(server, "(4) CONNECTED to STRNGR");
    Air::receive(server, QByteArray("\x09\x01", 2) + QByteArray(8, '\x33'));
    const QByteArray bytes(64 * 1024, 'x');
    for (const QByteArray &name : {QByteArray("stranger-file.bin"), QByteArray("login.pac"), QByteArray("mts.pac")}) {
        Air::receive(server, BinaryTransfer::binHeaderLine(1, bytes.size(), Crc16OfBytes(bytes), name) + bytes
                                 + "\r##end##\r");
        EXPECT_TRUE(workFiles(server).isEmpty()) << name.toStdString();
    }
    EXPECT_EQ(server.logTexts.filter(QStringLiteral("BIN RX refused: no block expected now")).size(), 3);
    // The stream stayed in step: a line after the blocks is read as a line.
    Air::receive(server, "cmd:disc\r");
    EXPECT_EQ(server.engine().mainProStep(), psDiscMsg);
    Air::report(server, "(4) DISCONNECTED fm STRNGR");
    EXPECT_TRUE(workFiles(server).isEmpty());
}

TEST_F(BlockPathTest, ABlockOnItsWayWhenTheLinkBreaksLeavesNothingInWork)
{
    // The outgoing package is cut off after its first bytes by a breaking link.
    bool cut = false;
    air.tamper = [&](TestStation &from, const QByteArray &data) {
        if (&from == &client && data.startsWith("##bin##1|3|"))
            cut = true;
        return cut && &from == &client && !data.startsWith("##bin##") ? QByteArray() : data;
    };
    ASSERT_TRUE(client.engine().call(kServerCall));
    ASSERT_TRUE(air.runUntil([&] { return cut && server.link().dataMode() == dmBinRx; }, kSessionMs)) << dump();
    air.pump();
    EXPECT_EQ(workFiles(server), QStringList{QStringLiteral("mts.pac")});
    air.cutLink();

    EXPECT_TRUE(workFiles(server).isEmpty());
    EXPECT_TRUE(server.loggedPart(QStringLiteral("BIN RX ended with the link: 0 of "))) << dump();
    EXPECT_EQ(client.files(QStringLiteral("mailsout")), QStringList{QStringLiteral("pmail1.msg")});
}

TEST_F(BlockPathTest, APackageWithForeignNamesStoresOnlyItsMessages)
{
    server.mailClient->bodies[int(MailWorkerKind::ReadMail)] = [this](TestWorker &w) {
        QFile f(server.path(QStringLiteral("mailcin/pmail1.msg")));
        if (f.open(QIODevice::WriteOnly))
            f.write("the fetched message");
        w.setResultOk(true);
    };
    // A peer's package: settings, hundreds of other files, and three
    // messages, two of them named with a control and a bidi character.
    QString error;
    const std::optional<QByteArray> zip = runPython(QStringLiteral(R"(
import io, sys, zipfile
b = io.BytesIO()
with zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('settings.ini', '[PRG]\r\nEnc=0\r\n')
    z.writestr('pmail\x07.msg', 'control')
    z.writestr('mail\u202egpj.msg', 'a message with a bidi name')
    z.writestr('pmail1.msg', 'the peer message')
    for i in range(300):
        z.writestr('x%d' % i, 'x')
sys.stdout.buffer.write(b.getvalue())
)"),
                                                    {}, &error);
    ASSERT_TRUE(zip.has_value()) << error.toStdString();
    bool inBlock = false;
    air.tamper = [&](TestStation &from, const QByteArray &data) {
        if (&from != &server)
            return data;
        if (data.startsWith("##bin##")) {
            inBlock = true;
            QByteArray coded = *zip;
            KeystreamCoder(quint64(server.session().hf().con().int64Hash)).CipherStream(coded);
            return BinaryTransfer::binHeaderLine(3, coded.size(), Crc16OfBytes(coded), "mtc.pac") + coded
                   + "\r##end##\r";
        }
        if (!inBlock)
            return data;
        if (data.contains("##end##"))
            inBlock = false;
        return QByteArray();
    };

    runSession();

    // The messages are stored under names of our own, whatever the peer called them.
    const QStringList inbox = client.files(QStringLiteral("mailsin"));
    EXPECT_EQ(inbox, (QStringList{QStringLiteral("mail1.msg"), QStringLiteral("pmail1.msg"), QStringLiteral("pmail2.msg")}))
        << dump();
    QList<QByteArray> contents;
    for (const QString &name : inbox)
        contents << client.read(QStringLiteral("mailsin/") + name);
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (QList<QByteArray>{"a message with a bidi name", "control", "the peer message"}));
    EXPECT_TRUE(client.logged(QStringLiteral("Package entry refused: settings.ini")));
    EXPECT_TRUE(client.logged(QStringLiteral("Package entries refused: 301 in all"))) << dump();
    EXPECT_LE(client.logTexts.filter(QStringLiteral("Package entry refused: ")).size(), MailPackages::kRefusedNamesLogged);
    EXPECT_FALSE(client.exists(QStringLiteral("settings.ini"))) << "nothing lands outside the inbox either";
    EXPECT_TRUE(workFiles(client).isEmpty());
}

// --- what a session leaves pending ---

TEST_F(BlockPathTest, AChatCutByTheLinksEndNeverReachesTheNextCaller)
{
    client.engine().setConChat(true);
    ASSERT_TRUE(client.engine().call(kServerCall));
    ASSERT_TRUE(air.runUntil([&] { return server.session().status().chatActive; })) << dump();
    DataReceiveProcessor &processor = server.protocol().processor();
    ASSERT_TRUE(processor.chatAnswerTimerActive());

    air.cutLink();
    EXPECT_FALSE(processor.chatAnswerTimerActive()) << "the chat's time-out ended with its link";

    // The next caller waits for its mail while the server reads the mailbox.
    client.engine().setConChat(false);
    auto readDone = std::make_shared<QSemaphore>();
    server.mailClient->bodies[int(MailWorkerKind::ReadMail)] = [readDone](TestWorker &w) {
        w.setResultOk(readDone->tryAcquire(1, kSessionMs));
    };
    ASSERT_TRUE(client.engine().call(kServerCall));
    ASSERT_TRUE(air.runUntil([&] { return client.engine().mainProStep() == psMTC2; })) << dump();
    // Whatever fires late for the ended chat does nothing to this session.
    processor.timChatModeServerAnsTimeOutTimer();
    air.pump();
    EXPECT_TRUE(air.linkUp());
    EXPECT_TRUE(air.linesFrom(server, "ans:8100").isEmpty());

    readDone->release();
    ASSERT_TRUE(air.runSession(kSessionMs)) << dump();
    EXPECT_EQ(air.linesFrom(client, "cmd:").last(), QByteArray("cmd:disc"));
    EXPECT_EQ(relays.load(), 1);
    EXPECT_TRUE(client.files(QStringLiteral("mailsout")).isEmpty());
}

// --- the program folder ---

TEST(ProgramFolderAtStart, StaleTemporariesAndSessionFilesGoMessagesAndDebugCopiesStay)
{
    TempProgramFolder folder;
    const auto put = [&](const QString &name, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(folder.filePath(name)).path());
        QFile f(folder.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        f.write(bytes);
    };
    // What a process killed in mid-work leaves behind.
    put(QStringLiteral("mailsin/.package-Ab12Cd.tmp"), QByteArray(1024 * 1024, 'z'));
    put(QStringLiteral("mailsout/.msgstore-Xy34Zw.tmp"), "half a message");
    put(QStringLiteral("work/.package-Qq11Rr.tmp"), "half a package");
    put(QStringLiteral("work/mts.pac$"), "intermediate");
    put(QStringLiteral("work/login.dat"), "ppw:secret");
    put(QStringLiteral("work/mtc.pac"), "received");
    // A settings.ini, an access list, a fetched message, a relay record and a
    // speed picture each half written when the process was killed.
    put(QStringLiteral(".wholefile-Se77in.tmp"), "[KDX]\r\nMyCall=DB0N");
    put(QStringLiteral(".wholefile-Ac11ss.tmp"), "\"DL1");
    put(QStringLiteral("mailcin/.wholefile-Ab12Cd.tmp"), "half a message");
    put(QStringLiteral("delivery/DL1CLI/.wholefile-Zz99Yy.tmp"), "half a record");
    put(QStringLiteral("log/.wholefile-Pi55Bm.tmp"), "BM");
    // What must stay.
    put(QStringLiteral("settings.ini"), "[KDX]\r\nMyCall=DB0OLD\r\n");
    put(QStringLiteral("mailsin/pmail1.msg"), "a message");
    put(QStringLiteral("mailsout/pmail1.msg"), "an outgoing message");
    put(QStringLiteral("work/mts.pac$-240101120000 DL1CLI"), "debug copy");

    Station station(folder.path());
    station.createProgramFolders();
    station.removeStaleFiles();
    station.loadSetupAtStart(0);
    EXPECT_EQ(station.settings().text(SettingId::aedtKdxMyCall), QByteArray("DB0OLD"));
    EXPECT_EQ(QDir(folder.filePath(QStringLiteral("log"))).entryList({QStringLiteral(".wholefile-*")}, QDir::Files | QDir::Hidden),
              QStringList());

    QStringList left;
    QDirIterator it(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        left << QDir(folder.path()).relativeFilePath(it.next());
    left.removeIf([](const QString &f) { return f.startsWith(QStringLiteral("log/")); });
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("mailsin/pmail1.msg"), QStringLiteral("mailsout/pmail1.msg"),
                                 QStringLiteral("settings.ini"), QStringLiteral("work/mts.pac$-240101120000 DL1CLI")}));
}

TEST(ProgramFolderAtStart, TheProgramFolderAndItsSubfoldersAreTheUsersOnly)
{
    TempProgramFolder folder;
    const QString home = folder.filePath(QStringLiteral("tovmail"));
    // An older version made some folders open to all.
    QDir().mkpath(home + QStringLiteral("/mailsin"));
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(home, open));
    ASSERT_TRUE(QFile::setPermissions(home + QStringLiteral("/mailsin"), open));

    Station station(home);
    station.createProgramFolders();
    station.loadSetupAtStart(0);

    const QFile::Permissions all = open | QFile::WriteGroup | QFile::WriteOther;
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    EXPECT_EQ(QFileInfo(home).permissions() & all, ownerOnly);
    for (const QString &sub : Station::programSubfolders())
        EXPECT_EQ(QFileInfo(home + QLatin1Char('/') + sub).permissions() & all, ownerOnly) << sub.toStdString();
    const QStringList logs = QDir(home + QStringLiteral("/log")).entryList(QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_EQ(QFileInfo(home + QStringLiteral("/log/") + logs[0]).permissions() & all,
              QFile::ReadOwner | QFile::WriteOwner);
}

// --- a refused internet login ---

// A wrong internet password: the server's reader is refused at the login.
// Each station logs it once, in the reader's answer, with the internet
// server's own words; no line says the connection failed, and the step ends
// with the protocol's answer to a failed fetch, which adds nothing to it.
// The mailbox keeps its message.
TEST_F(FailurePathTest, AWrongInternetPasswordIsLoggedOnceOnEachStationWithTheServersReply)
{
    internet.pop3.addMessage(InternetMailServers::kPop3User, incoming(1));
    client.settings().setPassword(SettingId::aedtPopPw, "not the password");

    runSession(client);

    EXPECT_EQ(mailbox(), QStringList{QStringLiteral("Incoming 1")});
    EXPECT_TRUE(client.files(QStringLiteral("mailsin")).isEmpty());
    EXPECT_TRUE(server.files(QStringLiteral("mailcin")).isEmpty());
    const QString refused = QStringLiteral("The POP3 internet server refused the login... ");
    const QString fromServer = QStringLiteral("Answer from TOVmail server DB0SRV. ");
    const QStringList clientErrors = client.logTexts.filter(QStringLiteral("ERROR "));
    ASSERT_EQ(clientErrors.size(), 2) << dump();
    EXPECT_TRUE(clientErrors[0].startsWith(QStringLiteral("ERROR 9022: MTC error do ReadMail (POP3). ") + fromServer + refused))
        << dump();
    EXPECT_EQ(clientErrors[1], QStringLiteral("ERROR 9012: POP3 internet server connection error. Answer from TOVmail "
                                              "server DB0SRV."));
    const QStringList serverErrors = server.logTexts.filter(QStringLiteral("ERROR "));
    ASSERT_EQ(serverErrors.size(), 2) << dump();
    EXPECT_EQ(serverErrors[0], QString(clientErrors[0]).remove(fromServer));
    EXPECT_EQ(serverErrors[1], QStringLiteral("ERROR 9012: POP3 internet server connection error. "));
    // The internet server's words, once on each station, and no password.
    for (const TestStation *station : {&client, &server}) {
        const QStringList reply = station->logTexts.filter(QStringLiteral("-ERR"));
        ASSERT_EQ(reply.size(), 1) << dump();
        EXPECT_TRUE(reply[0].endsWith(QStringLiteral(" -ERR [AUTH] Authentication failed."))) << dump();
        EXPECT_FALSE(station->loggedPart(QStringLiteral("not the password"))) << dump();
        EXPECT_FALSE(station->loggedPart(QStringLiteral("Could not connect"))) << dump();
    }
    EXPECT_FALSE(client.received.contains(QStringLiteral("Could not connect"))) << client.received.toStdString();
}
