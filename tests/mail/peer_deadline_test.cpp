#include "air_fixture.h"
#include "fake_clock.h"
#include "link_edits.h"

#include "binary_transfer.h"
#include "crc16.h"
#include "data_receive_processor.h"
#include "peer_deadline.h"

#include <QSignalSpy>

namespace {

const QByteArray kClientCall = "DL1CLI";
const QByteArray kServerCall = "DB0SRV";
const QByteArray kPassword = "s3cret-pw";
const QByteArray kIdentity = "-c-[TOVmail 2.3.0.1]---[0000BEEF]---\r";
const QByteArray kHeader = QByteArray("\x09\x01", 2) + QByteArray(8, '\x11');

constexpr qint64 kSecond = 1000;

// A server whose clock the test moves: what a caller does (or doesn't) comes
// in by hand or from a client over the air, and the deadline's tick is
// called in place of the second timer.
class PeerDeadlineTest : public ::testing::Test
{
public:
    PeerDeadlineTest()
    {
        inside(server.link()).setClock(clock);
        inside(client.link()).setClock(clock);
        EXPECT_TRUE(AccessList(client.path(QStringLiteral("access_server.dat"))).Save(kServerCall, kPassword));
        EXPECT_TRUE(AccessList(server.path(QStringLiteral("access_user.dat"))).Save(kClientCall, kPassword));
    }

    PeerDeadline &deadline() { return server.engine().peerDeadline(); }

    // The clock moves on by ms, in steps of the tick.
    void wait(qint64 ms)
    {
        for (qint64 done = 0; done < ms; done += kSecond) {
            clock.advanceMs(qMin(kSecond, ms - done));
            deadline().check();
        }
    }

    // A caller on the air by hand: the connect, and its header.
    void strangerConnects()
    {
        Air::report(server, "(4) CONNECTED to " + kClientCall);
        Air::receive(server, kHeader);
    }

    int timeOutLines() const { return server.logTexts.filter(QStringLiteral(" did not go on in ")).size(); }
    bool answered(qint32 code)
    {
        return server.queuedData().contains("ans:" + QByteArray::number(code) + '\r');
    }
    bool loggedAnswer(qint32 code) const
    {
        return server.loggedPart(QStringLiteral("ERROR %1: ").arg(code));
    }
    bool endedHard() { return server.queuedCommands().contains("#DD"); }

    // The client calls and logs in; whatever it sends after its login block never arrives.
    void callerLogsInAndFallsSilent(Air &air)
    {
        air.tamper = [&](TestStation &from, const QByteArray &data) {
            const bool afterLogin = server.engine().loginAccepted() && !data.contains(BinaryTransfer::kBinEnd);
            return &from == &client && afterLogin ? QByteArray() : data;
        };
        ASSERT_TRUE(client.engine().call(kServerCall));
        ASSERT_TRUE(air.runUntil([&] { return server.engine().loginAccepted(); }));
    }

    FakeClock clock;
    TestStation client{kClientCall, false};
    TestStation server{kServerCall, true};
};

// What a stranger does after its connect, and the answer it gets when its
// time is up.
struct StrangerCase
{
    const char *name;
    std::function<void(PeerDeadlineTest &t)> act;
    qint32 answer;
};

class StrangerTest : public PeerDeadlineTest, public ::testing::WithParamInterface<StrangerCase>
{
};

} // namespace

TEST_F(PeerDeadlineTest, AStrangerThatSaysNothingLosesTheLinkAfterTheAdmissionTime)
{
    strangerConnects();
    wait(PeerDeadline::kAdmissionLimitMs - kSecond);
    EXPECT_EQ(timeOutLines(), 0);
    EXPECT_FALSE(answered(9002));

    wait(kSecond);
    EXPECT_EQ(timeOutLines(), 1) << server.logDump().toStdString();
    EXPECT_TRUE(server.loggedPart(QStringLiteral("DL1CLI did not go on in CONNECTED TO DL1CLI for 90 s: the link ends.")));
    // The step's error answer, then the end after what is queued.
    const QList<QByteArray> data = server.queuedData();
    ASSERT_GE(data.size(), 3);
    EXPECT_EQ(data.mid(data.size() - 3),
              (QList<QByteArray>{"ERROR 9002: Status ID not found. \r", "ans:9002\r", "D"}));
    EXPECT_FALSE(endedHard());

    // It keeps the link, so the answer can't go out: the leave time ends it hard, once.
    wait(PeerDeadline::kLeaveLimitMs);
    EXPECT_TRUE(endedHard());
    wait(10 * kSecond);
    EXPECT_EQ(timeOutLines(), 1);
    EXPECT_EQ(server.queuedCommands().count("#DD"), 1);

    // The end of the link ends the time too.
    Air::report(server, "(4) DISCONNECTED fm DL1CLI");
    EXPECT_EQ(server.engine().mainProStep(), psIdle);
    EXPECT_FALSE(deadline().running());
}

TEST_P(StrangerTest, AStrangerThatDoesNotLogInLosesTheLinkWithinTheAdmissionTime)
{
    strangerConnects();
    GetParam().act(*this);
    wait(PeerDeadline::kAdmissionLimitMs);
    EXPECT_EQ(timeOutLines(), 1) << server.logDump().toStdString();
    EXPECT_TRUE(loggedAnswer(GetParam().answer)) << server.logDump().toStdString();
    EXPECT_FALSE(server.engine().loginAccepted());
    wait(PeerDeadline::kLeaveLimitMs);
    EXPECT_TRUE(endedHard());
    EXPECT_EQ(server.engine().mainProStep(), psIdle);
    EXPECT_EQ(timeOutLines(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Strangers, StrangerTest,
    ::testing::Values(
        StrangerCase{"RepeatsAnswer9000",
                     [](PeerDeadlineTest &t) {
                         for (int i = 0; i < 8; ++i) {
                             Air::receive(t.server, "ans:9000\r");
                             t.wait(10 * kSecond);
                         }
                     },
                     9002},
        StrangerCase{"SendsItsIdentityAgainAndAgain",
                     [](PeerDeadlineTest &t) {
                         for (int i = 0; i < 8; ++i) {
                             Air::receive(t.server, kIdentity);
                             t.wait(10 * kSecond);
                         }
                     },
                     9010},
        StrangerCase{"NeverSendsTheLoginItAnnounced",
                     [](PeerDeadlineTest &t) {
                         Air::receive(t.server, kIdentity);
                         t.wait(30 * kSecond);
                         Air::receive(t.server, "cmd:login\r");
                     },
                     9010},
        StrangerCase{"StallsItsLoginBlock",
                     [](PeerDeadlineTest &t) {
                         Air::receive(t.server, kIdentity);
                         Air::receive(t.server, "cmd:login\r");
                         Air::receive(t.server, BinaryTransfer::binHeaderLine(2, 5000, 4711, "login.pac"));
                         // A byte now and then: a stranger's block is no progress.
                         for (int i = 0; i < 8; ++i) {
                             Air::receive(t.server, "x");
                             t.wait(10 * kSecond);
                         }
                     },
                     9010}),
    [](const ::testing::TestParamInfo<StrangerCase> &info) { return std::string(info.param.name); });

TEST_F(PeerDeadlineTest, ALoggedInCallerThatGoesSilentLosesTheLinkAfterItsOwnTime)
{
    Air air{{&client, &server}};
    callerLogsInAndFallsSilent(air);
    if (HasFatalFailure())
        return;
    inside(server.link()).queues().ClearData();

    // A logged-in caller has more time than a stranger.
    wait(PeerDeadline::kAdmissionLimitMs);
    EXPECT_EQ(timeOutLines(), 0);
    wait(PeerDeadline::kPeerLimitMs - PeerDeadline::kAdmissionLimitMs);
    EXPECT_EQ(timeOutLines(), 1) << server.logDump().toStdString();
    EXPECT_EQ(server.queuedData(), (QList<QByteArray>{"ERROR 8110: Client answer timeout. \r", "ans:8110\r", "D"}));
}

TEST_F(PeerDeadlineTest, ALoggedInCallersBlockThatKeepsComingIsNeverCut)
{
    Air air{{&client, &server}};
    callerLogsInAndFallsSilent(air);
    if (HasFatalFailure())
        return;

    // The caller's package, a few bytes a minute.
    Air::receive(server, "cmd:mts\r");
    Air::receive(server, BinaryTransfer::binHeaderLine(3, 100000, 4711, "mts.pac"));
    for (int i = 0; i < 10; ++i) {
        wait(60 * kSecond);
        Air::receive(server, QByteArray(50, 'x'));
    }
    EXPECT_EQ(timeOutLines(), 0) << server.logDump().toStdString();

    // No byte for longer than its time: the step's own answer.
    wait(PeerDeadline::kPeerLimitMs);
    EXPECT_EQ(timeOutLines(), 1);
    EXPECT_TRUE(answered(9030));
}

// --- the chat ---

TEST_F(PeerDeadlineTest, AChatHoldsTheLinkWhileEitherSideTypesAndEndsOnceSilentBothWays)
{
    Air air{{&client, &server}};
    air.breakIn = true; // the modems hand the link to whoever has text waiting
    client.engine().setConChat(true);
    ASSERT_TRUE(client.engine().call(kServerCall));
    ASSERT_TRUE(air.runUntil(
        [&] { return client.engine().mainProStep() == psCCHT2 && server.engine().mainProStep() == psCCHT2; }));
    QSignalSpy serverHeard(&server.protocol().processor(), &DataReceiveProcessor::chatRxText);
    QSignalSpy clientHeard(&client.protocol().processor(), &DataReceiveProcessor::chatRxText);

    // Each side in turn, each a little within the time: the chat goes on far longer.
    const qint64 pause = PeerDeadline::kPeerLimitMs - 10 * kSecond;
    wait(pause);
    client.engine().mimMainNewTextInput("Hello from the caller\r");
    ASSERT_TRUE(air.runUntil([&] { return serverHeard.size() == 1; }));
    wait(pause);
    server.engine().mimMainNewTextInput("Hello from the server\r");
    ASSERT_TRUE(air.runUntil([&] { return clientHeard.size() == 1; }));
    wait(pause);
    EXPECT_EQ(timeOutLines(), 0) << server.logDump().toStdString();
    EXPECT_TRUE(air.linkUp());

    // Then neither types: the logged-in caller's time ends the chat, logged once.
    wait(PeerDeadline::kPeerLimitMs - pause - kSecond);
    EXPECT_EQ(timeOutLines(), 0);
    wait(kSecond);
    EXPECT_EQ(timeOutLines(), 1) << server.logDump().toStdString();
    EXPECT_TRUE(server.loggedPart(QStringLiteral("DL1CLI did not go on in CHAT MODE ACTIVE for 300 s: the link ends.")));
    // The answer goes out, then the end of the link.
    ASSERT_TRUE(air.runSession());
    EXPECT_EQ(air.linesFrom(server, "ans:").last(), QByteArray("ans:8100"));
    EXPECT_EQ(server.engine().mainProStep(), psIdle);
    EXPECT_EQ(client.engine().mainProStep(), psIdle);
    EXPECT_FALSE(server.loggedPart(QStringLiteral("is ended hard"))) << "the answer went out: no need";
    wait(PeerDeadline::kLeaveLimitMs + PeerDeadline::kPeerLimitMs);
    EXPECT_EQ(timeOutLines(), 1);
    EXPECT_EQ(server.logTexts.filter(QStringLiteral("ERROR 8100")).size(), 1);
}

// A caller that never says a word in the chat has its answer after the
// chat's own 90 s; holding the link even then, it loses it hard.
TEST_F(PeerDeadlineTest, ACallerSilentFromTheChatsStartThatHoldsTheLinkLosesItHard)
{
    Air air{{&client, &server}};
    client.engine().setConChat(true);
    ASSERT_TRUE(client.engine().call(kServerCall));
    ASSERT_TRUE(air.runUntil([&] { return server.engine().mainProStep() == psCCHT2; }));
    ASSERT_TRUE(server.protocol().processor().chatAnswerTimerActive());
    air.tamper = [&](TestStation &from, const QByteArray &data) { return &from == &client ? QByteArray() : data; };
    inside(server.link()).queues().ClearData();

    wait(DataReceiveProcessor::kChatAnswerTimeOutMs);
    server.protocol().processor().timChatModeServerAnsTimeOutTimer(); // the chat's own timer
    EXPECT_EQ(server.queuedData(), (QList<QByteArray>{"ERROR 8100: Server chat mode answer timeout. \r", "ans:8100\r", "D"}));
    EXPECT_FALSE(endedHard());

    wait(PeerDeadline::kLeaveLimitMs);
    EXPECT_TRUE(endedHard());
    EXPECT_EQ(server.engine().mainProStep(), psIdle);
    EXPECT_EQ(timeOutLines(), 0) << "answered once, by the chat's timer";
    EXPECT_EQ(server.logTexts.filter(QStringLiteral("ERROR 8100")).size(), 1);
}

TEST_F(PeerDeadlineTest, OnlyAServerWithACallerHasADeadline)
{
    EXPECT_FALSE(deadline().running());
    ASSERT_TRUE(client.engine().call(kServerCall));
    Air::report(client, "(4) CONNECTED to " + kServerCall);
    EXPECT_FALSE(client.engine().peerDeadline().running());
    strangerConnects();
    EXPECT_TRUE(deadline().running());
}
