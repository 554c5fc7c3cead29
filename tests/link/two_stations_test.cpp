#include "ether.h"
#include "link_receiver.h"
#include "modem_link_probe.h"
#include "poll_machine.h"
#include "sim_station.h"

#include <QTest>

#include <gtest/gtest.h>


// Two stations, each a whole link in its own program folder, on simulated
// modems that share one ether: host mode started and polled as the program
// does, a call, data both ways through the send queues, the changeover, the
// disconnect, and each side idle again.

namespace {

constexpr int kWaitMs = 8000;
// The poll ticks, faster than the program's 200 ms and 10 ms: the steps are
// the same, the test takes a few seconds.
constexpr int kSlowTickMs = 25;
constexpr int kFastTickMs = 5;

// Stands in for the mail session above the link: records what the link
// reports and keeps the session's facts as the session does (the counters,
// the direction, the peer, the reset at a link's end).
class RecordingReceiver final : public LinkReceiver
{
public:
    enum class Phase { Idle, Calling, Connected };
    enum class Direction { None, Out, In };

    RecordingReceiver(ModemLink &link, bool server)
        : m_link(link)
        , m_server(server)
    {
    }

    // The call as the session places it: the peer noted first. The link
    // counts as up from the connect report on, so the test can wait for it.
    void calling(const QByteArray &peer)
    {
        hisCall = peer;
        phase = Phase::Calling;
    }

    void hostModeStarting(const QByteArray &call) override { myCall = call; }
    void linkConnected(const PeerCall &peer, LinkDirection) override
    {
        if (m_server) {
            ++resets;
            hisCall = peer.callOnly;
            direction = Direction::In;
        } else {
            direction = Direction::Out;
        }
        isConnected = true;
        phase = Phase::Connected;
    }
    void linkDisconnected(LinkEnd) override
    {
        // As the session does at a link's end: a fresh record without the
        // data still queued, no session, the link status watched for a while.
        ++disconnects;
        sentAtEnd = written;
        echoedAtEnd = echoedCount;
        receivedAtEnd = receivedCount;
        written = echoedCount = receivedCount = 0;
        hisCall.clear();
        isConnected = false;
        inside(m_link).queues().ClearData();
        inside(m_link).queues().dropWaitingChangeover();
        m_link.ResetSimEcho();
        inside(m_link).pollMachine().setIdleStatusPolls(PollMachine::kIdleLinkStatusPolls);
        phase = Phase::Idle;
        direction = Direction::None;
    }
    void dataReceived(const QByteArray &data) override
    {
        received += data;
        receivedCount += static_cast<qint32>(data.size());
    }
    void dataEchoed(const QByteArray &data) override
    {
        echoed += data;
        echoedCount += static_cast<qint32>(data.size());
    }
    void dataWritten(qsizetype bytes) override { written += static_cast<qint32>(bytes); }
    void unsentDataDropped() override { written = echoedCount; }
    SessionFacts sessionFacts() const override
    {
        return {myCall, hisCall, !hisCall.isEmpty(), isConnected, direction != Direction::None};
    }

    QByteArray received;
    QByteArray echoed;
    int resets = 0;
    int disconnects = 0;
    Phase phase = Phase::Idle;
    Direction direction = Direction::None;
    QByteArray myCall;
    QByteArray hisCall;
    bool isConnected = false;
    qint32 written = 0;
    qint32 echoedCount = 0;
    qint32 receivedCount = 0;
    // The session's byte counters when the link ended.
    qint32 sentAtEnd = 0;
    qint32 echoedAtEnd = 0;
    qint32 receivedAtEnd = 0;

private:
    ModemLink &m_link;
    bool m_server;
};

struct LinkedStation : SimStation
{
    LinkedStation(Ether &ether, const QByteArray &call, bool server)
        : SimStation(&ether, call)
        , receiver(link, server)
    {
        log.setAdvLogOn(true); // a watchdog repeat is an error too
        link.setReceiver(&receiver);
        inside(link).pollMachine().setSessionIdleCheck([this] { return receiver.phase == RecordingReceiver::Phase::Idle; });
        inside(link).pollMachine().setTickIntervals(kSlowTickMs, kFastTickMs);
        QObject::connect(&link, &ModemLink::kdxTerminalText, [this](const QString &text, LineKind kind) {
            if (kind == LineKind::LinkReport)
                reports.append(text.trimmed().toLatin1());
        });
    }

    ~LinkedStation()
    {
        inside(link).pollMachine().stopPolling();
        link.setReceiver(nullptr);
    }

    // Host mode as RUN starts it; polling runs once the start has ended.
    void beginHostMode()
    {
        m_hostModeStart = inside(link).pollMachine().InitialKdxHostmode({});
        m_hostModeStart.start();
    }
    // The start ended, the initialisation commands are out and the modem
    // took the own call.
    bool hostModeUp()
    {
        return m_hostModeStart.isDone() && inside(link).pollMachine().isPolling() && inside(link).queues().commandCount() == 0
            && !inside(link).queues().hostInitialisationRunning() && sim.call() == myCall;
    }

    // The call as the protocol places it: the peer noted, then the command.
    void call(const QByteArray &peer)
    {
        receiver.calling(peer);
        link.Call(peer);
    }

    bool connected() const { return link.KdxHfConnected(); }
    QByteArray channelText() const { return '(' + QByteArray::number(inside(link).deviceData().bytDatChn) + ") "; }

    RecordingReceiver receiver;
    QList<QByteArray> reports;

private:
    Task<bool> m_hostModeStart;
};

// B over the simulator's telnet port, A over its pseudo-terminal (B is made
// first: a serial port finds its COM link in the folder made last); both
// started as RUN starts host mode, at the same time.
void bringUp(LinkedStation &a, LinkedStation &b, const TModemTyp modem, const SimKind kind)
{
    b.openAsIdentified(modem, kind, 5, clLan);
    a.openAsIdentified(modem, kind, 5, clCom);
    b.beginHostMode();
    a.beginHostMode();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.hostModeUp() && b.hostModeUp(); }, 2 * kWaitMs));
}

// Bytes of every value, so the host-mode framing and the telnet link carry
// each of them; offset tells the pieces apart.
QByteArray pattern(int size, int offset)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + offset) & 0xFF);
    return bytes;
}

struct Kind
{
    const char *name;
    TModemTyp modem;
    SimKind sim;
};

void PrintTo(const Kind &kind, std::ostream *out)
{
    *out << kind.name;
}

class TwoStationsTest : public ::testing::TestWithParam<Kind>
{
};

} // namespace

TEST_P(TwoStationsTest, CallDataBothWaysChangeoverAndDisconnect)
{
    const Kind kind = GetParam();
    const bool kdxHf = kind.modem == mtKdx;
    Ether ether;
    LinkedStation b(ether, "DL2XYZ", true);
    LinkedStation a(ether, "DL1ABC", false);
    bringUp(a, b, kind.modem, kind.sim);

    // Nobody answers under an unknown call: the attempt ends, the station is free.
    a.call("NOBODY");
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.receiver.disconnects == 1; }, kWaitMs));
    EXPECT_EQ(a.reports, QList<QByteArray>({a.channelText() + "LINK FAILURE with NOBODY"}));
    EXPECT_EQ(a.receiver.phase, RecordingReceiver::Phase::Idle);
    EXPECT_FALSE(a.connected());
    a.reports.clear();
    a.receiver.disconnects = 0;

    a.call("DL2XYZ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.connected() && b.connected(); }, kWaitMs));
    EXPECT_EQ(a.receiver.direction, RecordingReceiver::Direction::Out);
    EXPECT_EQ(b.receiver.direction, RecordingReceiver::Direction::In);
    EXPECT_EQ(a.reports, QList<QByteArray>({a.channelText() + "CONNECTED to DL2XYZ"}));
    EXPECT_EQ(b.reports, QList<QByteArray>({b.channelText() + "CONNECTED to DL1ABC"}));
    EXPECT_EQ(b.receiver.hisCall, "DL1ABC");
    EXPECT_EQ(b.receiver.resets, 1);
    EXPECT_EQ(a.receiver.phase, RecordingReceiver::Phase::Connected);
    EXPECT_EQ(b.receiver.phase, RecordingReceiver::Phase::Connected);

    // A's turn; B's answer waits in its modem until the changeover (KDX HF)
    // or goes at once (packet radio, where both sides send).
    const QByteArray a1 = pattern(600, 1);
    const QByteArray b1 = pattern(300, 2);
    const QByteArray a2 = pattern(100, 3);
    a.link.AddKdxConnectedData(a1);
    a.link.AddKdxChov();
    b.link.AddKdxConnectedData(b1);
    b.link.AddKdxChov();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.receiver.received == a1 && a.receiver.received == b1; }, kWaitMs))
        << "B got " << b.receiver.received.size() << " of " << a1.size() << ", A got "
        << a.receiver.received.size() << " of " << b1.size();
    if (kdxHf) {
        // B handed the turn back: A sends again.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return inside(a.link).kdxStatus().Dir == sdISS && inside(b.link).kdxStatus().Dir == sdIRS; }, kWaitMs));
    }
    a.link.AddKdxConnectedData(a2);
    a.link.AddKdxDiscAtEnd();

    ASSERT_TRUE(QTest::qWaitFor([&] { return a.receiver.disconnects == 1 && b.receiver.disconnects == 1; }, kWaitMs));
    EXPECT_EQ(b.receiver.received, a1 + a2);
    EXPECT_EQ(a.receiver.received, b1);
    // The KDX modem in HF mode opens an outgoing link with its own call line,
    // which comes back only in the echo.
    const QByteArray callLine = kdxHf ? QByteArray("DL1ABC\r") : QByteArray();
    EXPECT_EQ(a.receiver.echoed, callLine + a1 + a2);
    EXPECT_EQ(b.receiver.echoed, b1);
    EXPECT_EQ(a.reports.last(), a.channelText() + "DISCONNECTED fm DL2XYZ");
    EXPECT_EQ(b.reports.last(), b.channelText() + "DISCONNECTED fm DL1ABC");
    // The counters: every byte handed to the modem was reported as sent.
    EXPECT_EQ(a.receiver.sentAtEnd, a1.size() + a2.size());
    EXPECT_EQ(a.receiver.echoedAtEnd, callLine.size() + a1.size() + a2.size());
    EXPECT_EQ(a.receiver.receivedAtEnd, b1.size());
    EXPECT_EQ(b.receiver.sentAtEnd, b1.size());
    EXPECT_EQ(b.receiver.echoedAtEnd, b1.size());
    EXPECT_EQ(b.receiver.receivedAtEnd, a1.size() + a2.size());
    EXPECT_EQ(a.sim.airSent(), a1 + a2);
    EXPECT_EQ(b.sim.airSent(), b1);

    // Both idle again: no link on the modem or in the record, nothing left
    // to send, the link status (and the KDX status) showing no link.
    for (LinkedStation *s : {&a, &b}) {
        SCOPED_TRACE(s->myCall.constData());
        EXPECT_FALSE(s->connected());
        EXPECT_FALSE(s->sim.isLinked());
        EXPECT_EQ(s->receiver.phase, RecordingReceiver::Phase::Idle);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return inside(s->link).dispatcher().linkStatusNumbers()[5] == 0 && inside(s->link).queues().dataCount() == 0
                    && inside(s->link).queues().commandCount() == 0
                    && (!kdxHf || inside(s->link).kdxStatus().Mode == smStandby);
            },
            kWaitMs))
            << inside(s->link).dispatcher().lastLinkStatusLine().constData();
        EXPECT_TRUE(inside(s->link).pollMachine().isPolling());
        EXPECT_TRUE(s->records.errors().isEmpty()) << s->records.errors().join('\n').toStdString();
    }
    EXPECT_FALSE(inside(a.link).queues().changeoverWaiting());
    EXPECT_FALSE(inside(b.link).queues().changeoverWaiting());

    // Idle means ready: the next link carries data and its echo in full.
    a.receiver.echoed.clear();
    b.receiver.received.clear();
    a.call("DL2XYZ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.connected() && b.connected(); }, kWaitMs));
    const QByteArray a3 = pattern(50, 5);
    a.link.AddKdxConnectedData(a3);
    a.link.AddKdxDiscAtEnd();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.receiver.disconnects == 2 && b.receiver.disconnects == 2; }, kWaitMs));
    EXPECT_EQ(b.receiver.received, a3);
    EXPECT_EQ(a.receiver.echoed, callLine + a3);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TwoStationsTest,
                         ::testing::Values(Kind{"KdxHf", mtKdx, SimKind::KdxHf}, Kind{"KdxPr", mtKdxPr, SimKind::KdxPr},
                                           Kind{"Tnc", mtTnc, SimKind::Tnc}),
                         [](const ::testing::TestParamInfo<Kind> &info) { return std::string(info.param.name); });

TEST(TwoStations, CutLinkEndsTheSessionOnBothSides)
{
    Ether ether;
    LinkedStation b(ether, "DL2XYZ", true);
    LinkedStation a(ether, "DL1ABC", false);
    bringUp(a, b, mtKdx, SimKind::KdxHf);

    a.call("DL2XYZ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.connected() && b.connected(); }, kWaitMs));
    b.link.AddKdxConnectedData(pattern(300, 4)); // waits in B's modem: A holds the turn
    a.sim.cutLink();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.receiver.disconnects == 1 && b.receiver.disconnects == 1; }, kWaitMs));
    EXPECT_EQ(a.reports.last(), "(4) LINK FAILURE with DL2XYZ");
    EXPECT_EQ(b.reports.last(), "(4) LINK FAILURE with DL1ABC");
    EXPECT_TRUE(a.receiver.received.isEmpty());
    EXPECT_FALSE(a.connected());
    EXPECT_FALSE(b.connected());
    EXPECT_FALSE(b.sim.isLinked());
    EXPECT_EQ(b.sim.unsentFrames(), 0);
}
