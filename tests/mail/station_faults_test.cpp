/*
 * Whole stations RUN on simulated modems that share one Ether. RunningStation prepares a station's
 * folders, setup, role and link for RUN, and a server gets a ScriptedMailClient whose per-kind
 * bodies script its internet side. StationFaultsTest holds the ether, a server on LAN and a client
 * on COM. A test presses RUN on both through runBoth, scripts what the server fetches or fills the
 * client's outbox, has the client call, waits for both to be idle, and then checks logs, mail and
 * work folders and which mail workers the server created. Helpers that ASSERT only leave
 * themselves, so callers check HasFatalFailure after them.
 */
#include "air_fixture.h"
#include "ether.h"
#include "modem_link_probe.h"
#include "modem_simulator.h"
#include "run_station.h"
#include "sim_test_client.h"
#include "small_disk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

// Two whole stations RUNning on simulated modems, and what goes wrong around
// a session: a full work folder on either side, a stranger that holds the
// server's link, a station stopped or killed in the middle of a transfer.

namespace {

// A RUN coming up or a session going idle is waited for up to kSettleMs, 40 s; kMinuteMs bounds a
// whole session.
constexpr const char *kClientCall = "DL1ABC";
constexpr const char *kServerCall = "DL2XYZ";
constexpr int kSettleMs = 40000;
constexpr int kMinuteMs = 60000;

// Bytes no zip can shrink.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    // fillRange covers size / 4 words of 32 bits, so every size used here, all multiples of 4, is
    // wholly random; the last one to three bytes of any other size would stay zero.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opens and every byte is written; a short write counts as a failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A whole station as RUN expects it; a server's internet side is scripted.
struct RunningStation : SimulatedStation
{
    // The base is built first, so station.log() already exists for the mail client. Folders come
    // first, then the setup at start, then the server flag and the run settings, and only a
    // server's engine gets the scripted client.
    RunningStation(Ether &ether, const QByteArray &call, bool server, TComLan comLan)
        : SimulatedStation(ether)
        , mailClient(station.log())
    {
        station.createProgramFolders();
        station.loadSetupAtStart(0);
        station.settings().setFlag(SettingId::mbtnServer, server);
        setForRun(call, comLan);
        if (server)
            station.engine().setServerMailClient(&mailClient);
    }
    // The engine is given nullptr because mailClient is destroyed right after this body, before
    // the base that owns the station.
    ~RunningStation() { station.engine().setServerMailClient(nullptr); }

    void press() { station.runControl().mbtnConKdxClick(); }
    QString path(const QString &name) const { return folder.filePath(name); }
    QStringList workFiles() const { return QDir(path(QStringLiteral("work"))).entryList(QDir::Files); }
    // True when the scripted client made any worker of that kind during the test, at any point.
    bool created(MailWorkerKind kind) const
    {
        for (const auto &made : mailClient.created) {
            if (made.first == kind)
                return true;
        }
        return false;
    }

    ScriptedMailClient mailClient;
};

class StationFaultsTest : public ::testing::Test
{
protected:
    void runBoth()
    {
        // The server comes up first; the wait ends only when both run and the client's command
        // queue to its modem is empty, and on a timeout both logs are printed.
        server.press();
        client.press();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server.runState() == RunState::Running && client.runState() == RunState::Running; },
            kSettleMs))
            << logs();
        ASSERT_TRUE(QTest::qWaitFor([&] { return inside(client.link).queues().commandCount() == 0; }, kSettleMs));
    }

    // The caller's internet mailbox as the server's reader finds it.
    void serverFetches(int count, qsizetype size)
    {
        const QString mailcin = server.path(QStringLiteral("mailcin"));
        // The ReadMail body writes count files of size random bytes into the server's mailcin,
        // from pmail1.msg on, and reports success; with count 0 it writes nothing and still
        // succeeds.
        server.mailClient.bodies[int(MailWorkerKind::ReadMail)] = [mailcin, count, size](TestWorker &w) {
            for (int i = 1; i <= count; ++i)
                writeFile(mailcin + QStringLiteral("/pmail%1.msg").arg(i), randomBytes(size));
            w.setResultOk(true);
        };
    }

    void clientSends(int count, qsizetype size)
    {
        // A failed write leaves the helper at its ASSERT, and the caller learns of it through
        // HasFatalFailure.
        for (int i = 1; i <= count; ++i)
            ASSERT_TRUE(writeFile(client.path(QStringLiteral("mailsout/pmail%1.msg").arg(i)), randomBytes(size)));
    }

    bool bothIdle() { return client.idle() && server.idle(); }
    std::string logs() const { return "client:\n" + client.log() + "\nserver:\n" + server.log(); }

    Ether ether;
    // Declared after the ether, so both stations are built on it and destroyed before it.
    RunningStation server{ether, kServerCall, true, clLan};
    RunningStation client{ether, kClientCall, false, clCom};
};

// Which station's work folder is full, and which way the mail goes.
struct FullDiskCase
{
    // The two log texts below are prefixes: the test appends the system's text for ENOSPC to each.
    const char *name;
    bool serverFull;
    bool mailToClient;
    // What the full station logs, and the answer the other one gets.
    const char *fullLogs;
    const char *peerLogs;
};

class FullWorkFolderTest : public StationFaultsTest, public ::testing::WithParamInterface<FullDiskCase>
{
};

} // namespace

TEST_P(FullWorkFolderTest, TheSessionEndsOnBothWithinAMinuteAndNothingIsLost)
{
    // Outside the small-disk environment the test starts itself inside it and returns; the checks
    // run only in that inner run.
    if (!SmallDisk::inside()) {
        SMALL_DISK_RUN_INSIDE();
        return;
    }
    const FullDiskCase &c = GetParam();
    runBoth();
    if (HasFatalFailure())
        return;
    RunningStation &full = c.serverFull ? server : client;
    RunningStation &other = c.serverFull ? client : server;
    // The full station's work folder is mounted small only after both stations run and before any
    // mail is scripted.
    SmallDisk::Mount work(full.path(QStringLiteral("work")), 32);
    ASSERT_TRUE(work.mounted()) << work.error().toStdString();
    // A package of about 48 kB: more than the work folder takes.
    if (c.mailToClient) {
        serverFetches(3, 16 * 1024);
        clientSends(1, 1024);
    } else {
        serverFetches(0, 0);
        clientSends(3, 16 * 1024);
    }
    if (HasFatalFailure())
        return;
    // The outbox before the call, to compare with at the end.
    const QStringList outbox = client.files(MailFolder::MailsOut);

    QElapsedTimer session;
    session.start();
    ASSERT_TRUE(client.station.engine().call(kServerCall));
    // Waiting for the client to leave idle first keeps the idle wait below from passing before the
    // session has begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.idle(); }, kSettleMs)) << logs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bothIdle(); }, kMinuteMs)) << logs();
    EXPECT_LT(session.elapsed(), kMinuteMs);

    // The system's own text for a full disk, as strerror gives it in this process.
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    EXPECT_TRUE(full.records.contains(QString::fromLatin1(c.fullLogs) + noSpace)) << logs();
    // The peer's log gives the cause with the answer.
    EXPECT_TRUE(other.records.contains(QString::fromLatin1(c.peerLogs) + noSpace)) << logs();
    // Neither station may log Unknown error in place of the real cause.
    for (RunningStation *s : {&client, &server})
        EXPECT_TRUE(s->records.texts().filter(QStringLiteral("Unknown error")).isEmpty()) << logs();
    // Nothing lost: the caller's outbox as it was, the internet mailbox never
    // emptied, nothing relayed, nothing half stored.
    EXPECT_EQ(client.files(MailFolder::MailsOut), outbox);
    EXPECT_FALSE(server.created(MailWorkerKind::DeleteMail));
    EXPECT_FALSE(server.created(MailWorkerKind::SendMail));
    EXPECT_TRUE(client.files(MailFolder::MailsIn).isEmpty());
    EXPECT_EQ(full.workFiles(), QStringList());
    EXPECT_EQ(other.workFiles(), QStringList());
    // The failure ends the session, not the RUN.
    EXPECT_EQ(client.runState(), RunState::Running);
    EXPECT_EQ(server.runState(), RunState::Running);
}

// Four cases, each side full with mail going each way; the package is mtc.pac where mail goes to
// the client and mts.pac where the client sends, and each test is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Stations, FullWorkFolderTest,
    ::testing::Values(FullDiskCase{"ServerCantPackTheCallersMail", true, true, "ERROR 9040: BIN file can't be sent. mtc.pac: ",
                                   "ERROR 9040: BIN file can't be sent. Answer from TOVmail server DL2XYZ. mtc.pac: "},
                      FullDiskCase{"ClientCantStoreItsMail", false, true,
                                   "ERROR 9041: BIN file can't be stored. mtc.pac: ",
                                   "ERROR 9041: BIN file can't be stored. Answer from TOVmail client DL1ABC. mtc.pac: "},
                      FullDiskCase{"ClientCantPackItsMail", false, false,
                                   "ERROR 9040: BIN file can't be sent. mts.pac: ",
                                   "ERROR 9040: BIN file can't be sent. Answer from TOVmail client DL1ABC. mts.pac: "},
                      FullDiskCase{"ServerCantStoreTheCallersMail", true, false,
                                   "ERROR 9041: BIN file can't be stored. mts.pac: ",
                                   "ERROR 9041: BIN file can't be stored. Answer from TOVmail server DL2XYZ. mts.pac: "}),
    [](const ::testing::TestParamInfo<FullDiskCase> &info) { return std::string(info.param.name); });

// --- a stranger on the server's only link ---

namespace {

// Admission and leave times shortened for these tests, while the peer limit keeps its PeerDeadline
// value.
constexpr int kAdmissionMs = 3000;
constexpr int kLeaveMs = 2000;

// What a caller that is no TOVmail client does once linked.
struct StrangerCase
{
    const char *name;
    std::function<void(HostSession &host)> act;
};

// A modem on the same ether driven by hand: whoever is behind it speaks host
// mode and nothing of the mail protocol.
class StrangerTest : public StationFaultsTest, public ::testing::WithParamInterface<StrangerCase>
{
public:
    // A second modem on the same ether, of kind KdxHf, driven by the test as the stranger.
    StrangerTest()
        : stranger(SimIdentity{}, &ether)
    {
        stranger.identity().kind = SimKind::KdxHf;
    }

    // Sends data on the data channel now and then for ms, polling between.
    static void sendFor(HostSession &host, const QByteArray &data, int ms)
    {
        // Sends on channel 4 about every 300 ms until ms have passed, draining the host between
        // sends; 1500 ms gives about five sends.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            host.send(4, false, data);
            host.drain();
            QTest::qWait(300);
        }
    }

protected:
    ModemSimulator stranger;
};

} // namespace

TEST_P(StrangerTest, AStrangerLosesTheServersLinkWithinTheAdmissionTime)
{
    // The limits are set before RUN; only the server runs here, and no client station calls it.
    server.station.engine().peerDeadline().setLimits(kAdmissionMs, PeerDeadline::kPeerLimitMs, kLeaveMs);
    server.press();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.runState() == RunState::Running; }, kSettleMs)) << logs();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inside(server.link).queues().commandCount() == 0; }, kSettleMs));

    const QString path = stranger.openPty();
    ASSERT_FALSE(path.isEmpty());
    PtyClient wire(path);
    ASSERT_TRUE(wire.isOpen());
    wire.write("\x11\x18\x1bJHOST4\r");
    // The stranger's modem must be in CRC host mode before a HostSession is made on its
    // pseudo-terminal.
    ASSERT_TRUE(wire.waitFor([&] { return stranger.mode() == SimMode::HostCrc; }));
    HostSession host(wire, true);
    ASSERT_TRUE(host.command(4, "IDL9XX").has_value());
    // The server's engine reaching psConnect marks the link, and the clock below starts from
    // there.
    ASSERT_TRUE(host.command(4, QByteArray("c %") + kServerCall).has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.station.engine().mainProStep() == psConnect; }, kSettleMs))
        << logs();

    QElapsedTimer linked;
    linked.start();
    GetParam().act(host);
    // Within the admission time, the leave time and the modem's own steps.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Draining inside the wait keeps reading the stranger's host channel while the server
            // ends the link.
            host.drain();
            return !stranger.isLinked() && server.idle();
        },
        kAdmissionMs + kLeaveMs + 10000))
        << logs();
    // The bound is the admission time plus the leave time plus 10 s, 3 + 2 + 10 = 15 s.
    EXPECT_LT(linked.elapsed(), kAdmissionMs + kLeaveMs + 10000);
    // Exactly one log line that DL9XX did not go on, no login accepted, and the server's RUN kept.
    EXPECT_EQ(server.records.texts().filter(QStringLiteral("DL9XX did not go on in ")).size(), 1) << logs();
    EXPECT_FALSE(server.station.engine().loginAccepted());
    EXPECT_EQ(server.runState(), RunState::Running);
}

INSTANTIATE_TEST_SUITE_P(
    Callers, StrangerTest,
    ::testing::Values(StrangerCase{"SaysNothing", [](HostSession &) {}},
                      StrangerCase{"RepeatsAnswer9000",
                                   [](HostSession &host) { StrangerTest::sendFor(host, "ans:9000\r", 1500); }},
                      StrangerCase{"StallsABlock",
                                   [](HostSession &host) {
                                       host.send(4, false, QByteArray("\x09\x01", 2) + QByteArray(8, '\x11'));
                                       host.send(4, false, "-c-[TOVmail 2.3.0.1]---[0000BEEF]---\r");
                                       host.send(4, false, "cmd:login\r##bin##1|2|5000|4711|login.pac\r");
                                       StrangerTest::sendFor(host, "x", 1500);
                                   }}),
    [](const ::testing::TestParamInfo<StrangerCase> &info) { return std::string(info.param.name); });

// --- a station that stops in a session ---

namespace {

// At 3000 bytes a second, the three 100 KiB messages scripted below, 307200 random bytes, take
// about 100 s on the air, so a test can act while the transfer runs.
constexpr int kSlowAirBytesPerSecond = 3000;

// The caller's mail is on its way over a slow air when something happens.
class StopInASessionTest : public StationFaultsTest
{
protected:
    void startTransfer()
    {
        for (RunningStation *s : {&client, &server})
            s->sim.knobs().airBytesPerSecond = kSlowAirBytesPerSecond;
        runBoth();
        if (HasFatalFailure())
            return;
        serverFetches(3, 100 * 1024);
        ASSERT_TRUE(client.station.engine().call(kServerCall));
        // startTransfer returns once the client has received part of the binary package; the tests
        // see a failed ASSERT here through HasFatalFailure.
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.station.protocol().binary().progress().rxDone > 0; },
                                    kMinuteMs))
            << logs();
    }
};

} // namespace

TEST_F(StopInASessionTest, AStationStoppedInATransferEndsItsLinkFirst)
{
    startTransfer();
    if (HasFatalFailure())
        return;
    // What closing the program and SIGTERM do.
    client.station.runControl().stopForShutdown();
    // Within 15 s the client disconnects and stops, and the server goes idle; the server logs the
    // disconnect, the client keeps no work file and no mail, and the server never deletes the
    // internet mail.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client.runState() == RunState::Stopped && !client.sim.isLinked() && server.idle(); }, 15000))
        << logs();
    EXPECT_TRUE(client.records.contains(QStringLiteral("Disconnecting before the stop..."))) << logs();
    EXPECT_FALSE(server.records.texts().filter(QStringLiteral("Disconnected from DL1ABC")).isEmpty()) << logs();
    EXPECT_EQ(client.workFiles(), QStringList());
    EXPECT_TRUE(client.files(MailFolder::MailsIn).isEmpty());
    EXPECT_FALSE(server.created(MailWorkerKind::DeleteMail));
    EXPECT_EQ(server.runState(), RunState::Running);
}

TEST_F(StopInASessionTest, APulledModemLeavesNoTrafficShownAndNoPartialPackage)
{
    startTransfer();
    if (HasFatalFailure())
        return;
    // The link status was read from the modem and is valid before the modem goes silent.
    ASSERT_TRUE(inside(client.link).kdxStatus().bolValid);
    // The modem goes silent, as when its cable is pulled.
    client.sim.knobs().silence = true;
    // The silent modem stops the client's RUN within a minute; its engine is then idle, the link
    // status reads standby and IRS, the HF link is down, and work holds no part of the package.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.runState() == RunState::Stopped; }, kMinuteMs)) << logs();
    EXPECT_EQ(client.station.engine().mainProStep(), psIdle);
    EXPECT_EQ(inside(client.link).kdxStatus().Mode, smStandby);
    EXPECT_EQ(inside(client.link).kdxStatus().Dir, sdIRS);
    EXPECT_FALSE(client.station.session().hf().linkUp());
    EXPECT_EQ(client.workFiles(), QStringList()) << logs();
    EXPECT_FALSE(client.records.texts().filter(QStringLiteral("Disconnected from DL2XYZ")).isEmpty()) << logs();
}

// The caller's station is killed in a transfer and started again on the same modem.
TEST(StationRestartTest, ARestartedStationFindsItsModemLinkedEndsTheLinkAndCallsAgain)
{
    // Its own ether and server, outside the fixture, because the client here is two stations in
    // turn on one program folder and one modem.
    Ether ether;
    RunningStation server{ether, kServerCall, true, clLan};
    const QString mailcin = server.path(QStringLiteral("mailcin"));
    server.mailClient.bodies[int(MailWorkerKind::ReadMail)] = [mailcin](TestWorker &w) {
        for (int i = 1; i <= 3; ++i)
            writeFile(mailcin + QStringLiteral("/pmail%1.msg").arg(i), randomBytes(100 * 1024));
        w.setResultOk(true);
    };
    server.sim.knobs().airBytesPerSecond = kSlowAirBytesPerSecond;
    server.press();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.runState() == RunState::Running; }, kSettleMs)) << server.log();

    ModemSimulator modem(SimIdentity{}, &ether);
    modem.identity().kind = SimKind::KdxHf;
    modem.knobs().airBytesPerSecond = kSlowAirBytesPerSecond;
    const quint16 port = modem.listenTcp();
    ASSERT_NE(port, 0);
    TempProgramFolder folder;
    // Prepares a station for RUN on that modem, presses RUN, and returns whether it runs with an
    // empty command queue within 40 s, for ASSERT to check.
    const auto start = [&](Station &station) {
        prepareStationForRun(station, kClientCall);
        Settings &s = station.settings();
        s.setNumber(SettingId::mfcbxModem, mtKdx);
        s.setNumber(SettingId::mfcbxComLan, 1);
        s.setText(SettingId::aedtKdxIp, "127.0.0.1");
        s.setNumber(SettingId::asedtKdxIpPort, port);
        station.link().applyLinkSettings(*s.snapshot());
        inside(station.link()).pollMachine().setTickIntervals(SimulatedStation::kSlowTickMs, SimulatedStation::kFastTickMs);
        station.runControl().mbtnConKdxClick();
        return QTest::qWaitFor(
            [&] {
                return station.runControl().runState() == RunState::Running
                    && inside(station.link()).queues().commandCount() == 0;
            },
            kSettleMs);
    };

    {
        // The first station is destroyed at the end of this block in the middle of the transfer,
        // without a stop, so the modem stays linked.
        Station first(folder.path());
        ASSERT_TRUE(start(first));
        ASSERT_TRUE(first.engine().call(kServerCall));
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.protocol().binary().progress().rxDone > 0; }, kMinuteMs))
            << server.log();
        // Killed: no stop, the modem keeps its link.
    }
    ASSERT_TRUE(modem.isLinked());

    Station second(folder.path());
    LogRecorder records(second.log());
    const auto secondLog = [&] { return records.texts().join('\n').toStdString() + "\nserver:\n" + server.log(); };
    ASSERT_TRUE(start(second)) << secondLog();
    // The second station ends the old link within 20 s, logs that it did, and logs no Called
    // station for it; its engine stays idle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !modem.isLinked() && server.idle(); }, 20000)) << secondLog();
    EXPECT_TRUE(records.contains(QStringLiteral("The modem was still linked from before the start: the link is ended.")))
        << secondLog();
    EXPECT_TRUE(records.texts().filter(QStringLiteral("Called station")).isEmpty()) << secondLog();
    EXPECT_EQ(second.engine().mainProStep(), psIdle);

    // The next call goes through.
    server.sim.knobs().airBytesPerSecond = 0;
    modem.knobs().airBytesPerSecond = 0;
    // With both air rates at 0, the next fetch is one short message.
    server.mailClient.bodies[int(MailWorkerKind::ReadMail)] = [mailcin](TestWorker &w) {
        writeFile(mailcin + QStringLiteral("/pmail1.msg"), "Subject: again\r\n\r\nthe next call\r\n");
        w.setResultOk(true);
    };
    ASSERT_TRUE(second.engine().call(kServerCall));
    // The wait is first for the engine to leave idle, then for idle with the link down and the
    // server idle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.engine().mainProStep() != psIdle; }, kSettleMs));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return second.engine().mainProStep() == psIdle && !modem.isLinked() && server.idle(); }, kMinuteMs))
        << secondLog();
    // Exactly the one message arrives in MailsIn.
    EXPECT_EQ(second.store().listMessageFiles(MailFolder::MailsIn).size(), 1) << secondLog();
}
