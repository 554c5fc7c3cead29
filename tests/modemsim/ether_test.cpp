/*
 * Tests the simulated ether that links modem simulators running on pseudo-terminals. It covers
 * connecting, HF data both ways with the changeover, buffering until the turn passes, byte-rate
 * timing and the air trace, lost disconnects, absent and busy calls, stations in terminal mode,
 * packet radio monitor frames, and a stopped server's connect text. TwoStations opens two SimOnPty
 * on one Ether and puts them into host mode, and collect drains a HostSession until enough answers
 * have come on the data channel. Answer codes are joined into strings such as "38", so a whole
 * sequence is checked in one comparison.
 */
#include "ether.h"
#include "sim_fixture.h"

namespace {

// Answers on other channels, such as the monitor channel 0, are dropped.
QList<TestAnswer> onChannel(const QList<TestAnswer> &answers, quint8 channel)
{
    QList<TestAnswer> out;
    for (const TestAnswer &a : answers) {
        if (a.channel == channel)
            out.append(a);
    }
    return out;
}

// Every code in these tests is a single digit, so the joined string reads unambiguously, e.g.
// codes 3 then 8 give "38".
QByteArray codes(const QList<TestAnswer> &answers)
{
    QByteArray out;
    for (const TestAnswer &a : answers)
        out += QByteArray::number(a.code());
    return out;
}

// Two stations of one kind on one ether, the first in host mode, the second
// too unless it is to stay in terminal mode.
struct TwoStations
{
    // ether is declared before a and b, so it is built first and their &ether points at a live
    // object. Both stations use the same crc setting for host mode.
    explicit TwoStations(SimKind kind, bool crc = true, bool secondInHostMode = true)
        : a(Identity(kind, "CALL1"), &ether)
        , b(Identity(kind, "CALL2"), &ether)
    {
        a.open();
        b.open();
        hostA = std::make_unique<HostSession>(a.enterHostMode(crc));
        if (secondInHostMode)
            hostB = std::make_unique<HostSession>(b.enterHostMode(crc));
        // The default 4 is replaced by the identity's data channel, which these tests address as 4
        // for HF and 1 for packet radio.
        channel = quint8(a.sim.identity().dataChannel());
    }

    // Polls until the station's data channel has shown the wanted answer codes.
    QList<TestAnswer> collect(HostSession &host, int wanted)
    {
        QList<TestAnswer> got;
        // Polling runs through a's pty even when b's session is drained. The waitFor result is
        // ignored, so on timeout fewer answers come back and the caller's code check fails.
        a.pc->waitFor([&] {
            // Answers on other channels are drained and thrown away here, so later calls no longer
            // see them.
            got += onChannel(host.drain(), channel);
            return got.size() >= wanted;
        });
        return got;
    }

    Ether ether;
    SimOnPty a;
    SimOnPty b;
    std::unique_ptr<HostSession> hostA;
    std::unique_ptr<HostSession> hostB;
    quint8 channel = 4;
};

quint8 statusByte(HostSession &host)
{
    // The first payload byte is the status. With no answer it reads 0, which the bit test counts
    // as the receiving side.
    const auto status = host.command(254, "G3");
    return status ? quint8(status->payload.at(0)) : 0;
}

} // namespace

TEST(Ether, KdxHfLinkCarriesDataBothWaysWithChangeover)
{
    TwoStations t(SimKind::KdxHf);
    ASSERT_EQ(t.hostA->command(4, "c %CALL2")->code(), 0);

    auto a = t.collect(*t.hostA, 2);
    ASSERT_EQ(codes(a), "38");
    EXPECT_EQ(a[0].payload, "(4) CONNECTED to CALL2");
    EXPECT_EQ(a[1].payload, "CALL1\r"); // the caller's own call line, in the echo only
    auto b = t.collect(*t.hostB, 1);
    ASSERT_EQ(codes(b), "3");
    EXPECT_EQ(b[0].payload, "(4) CONNECTED to CALL1");
    // Bit 0x08 of the status is set only on the caller, which holds the turn right after
    // connecting.
    EXPECT_EQ(statusByte(*t.hostA) & 0x08, 0x08); // ISS
    EXPECT_EQ(statusByte(*t.hostB) & 0x08, 0x00); // IRS

    // The sending side's data reach the peer and come back as the echo.
    ASSERT_EQ(t.hostA->send(4, false, "hello\r")->code(), 0);
    b = t.collect(*t.hostB, 1);
    ASSERT_EQ(codes(b), "7");
    EXPECT_EQ(b[0].payload, "hello\r");
    a = t.collect(*t.hostA, 1);
    ASSERT_EQ(codes(a), "8");
    EXPECT_EQ(a[0].payload, "hello\r");

    // The receiving side's data wait in its buffer until the changeover.
    ASSERT_EQ(t.hostB->send(4, false, "reply\r")->code(), 0);
    // B's reply shows up in its own link status while A's side of the air is still empty.
    EXPECT_EQ(t.hostB->command(4, "L")->payload, "0 0 1 0 0 4");
    EXPECT_TRUE(t.a.sim.airReceived().isEmpty());
    // %O from the side holding the turn hands it over. Only then does B's waiting reply go out,
    // and bit 0x08 swaps between the stations.
    ASSERT_EQ(t.hostA->command(4, "%O")->code(), 0);
    a = t.collect(*t.hostA, 1);
    ASSERT_EQ(codes(a), "7");
    EXPECT_EQ(a[0].payload, "reply\r");
    EXPECT_EQ(t.b.sim.unsentFrames(), 0);
    EXPECT_EQ(statusByte(*t.hostA) & 0x08, 0x00);
    EXPECT_EQ(statusByte(*t.hostB) & 0x08, 0x08);
    EXPECT_EQ(codes(t.collect(*t.hostB, 1)), "8");

    // A disconnect after the drain ends the link on both sides.
    ASSERT_EQ(t.hostB->send(4, false, "bye\r")->code(), 0);
    // The D comes after the data, yet "bye" still reaches A before the disconnect, as the joined
    // code "73" shows.
    ASSERT_EQ(t.hostB->command(4, "D")->code(), 0);
    a = t.collect(*t.hostA, 2);
    ASSERT_EQ(codes(a), "73");
    EXPECT_EQ(a[0].payload, "bye\r");
    EXPECT_EQ(a[1].payload, "(4) DISCONNECTED fm CALL2");
    b = t.collect(*t.hostB, 2);
    ASSERT_EQ(codes(b), "83");
    EXPECT_EQ(b[1].payload, "(4) DISCONNECTED fm CALL1");
    EXPECT_FALSE(t.a.sim.isLinked());
    EXPECT_FALSE(t.b.sim.isLinked());
}

TEST(Ether, ChangeoverWaitsUntilTheSendersBufferIsOnTheAir)
{
    TwoStations t(SimKind::KdxHf);
    // At 500 bytes a second the two 100-byte frames need about 400 ms, so %O arrives while they
    // are still going out.
    t.a.sim.knobs().airBytesPerSecond = 500; // 100 bytes take 200 ms
    ASSERT_EQ(t.hostA->command(4, "c %CALL2")->code(), 0);
    t.collect(*t.hostA, 2);
    t.collect(*t.hostB, 1);

    const QByteArray one(100, '1');
    const QByteArray two(100, '2');
    ASSERT_EQ(t.hostA->send(4, false, one)->code(), 0);
    ASSERT_EQ(t.hostA->send(4, false, two)->code(), 0);
    ASSERT_EQ(t.hostB->send(4, false, "reply\r")->code(), 0);
    ASSERT_EQ(t.hostA->command(4, "%O")->code(), 0);
    EXPECT_TRUE(t.a.sim.isSendingSide()); // its frames are still to go

    // Had the turn passed at once, the second frame would be stuck in A.
    ASSERT_TRUE(t.a.pc->waitFor([&] { return t.a.sim.airReceived() == "reply\r"; }, 3000));
    EXPECT_EQ(t.b.sim.airReceived(), one + two);
    EXPECT_FALSE(t.a.sim.isSendingSide());
    EXPECT_TRUE(t.b.sim.isSendingSide());
}

// At 1000 bytes a second, A's 150 bytes need at least 150 ms of air and B's 30 bytes at least 30
// ms.
TEST(Ether, TraceCountsWhatTheAirCarriesAndWhen)
{
    TwoStations t(SimKind::KdxHf);
    t.a.sim.knobs().airBytesPerSecond = 1000; // 1 ms a byte
    ASSERT_EQ(t.hostA->command(4, "c %CALL2")->code(), 0);
    t.collect(*t.hostA, 2);
    t.collect(*t.hostB, 1);

    ASSERT_EQ(t.hostA->send(4, false, QByteArray(100, 'a'))->code(), 0);
    ASSERT_EQ(t.hostA->send(4, false, QByteArray(50, 'b'))->code(), 0);
    ASSERT_EQ(t.hostB->send(4, false, QByteArray(30, 'c'))->code(), 0);
    ASSERT_EQ(t.hostA->command(4, "%O")->code(), 0);
    ASSERT_TRUE(t.a.pc->waitFor([&] { return t.a.sim.airReceived().size() == 30; }, 3000));

    const AirTrace &trace = t.ether.trace();
    EXPECT_EQ(trace.bytesCarried("CALL1"), 150);
    EXPECT_EQ(trace.bytesCarried("CALL2"), 30);
    // Never faster than the byte rate (a loaded machine may be slower).
    EXPECT_GE(trace.airMs("CALL1"), 150);
    EXPECT_GE(trace.airMs("CALL2"), 30);

    QList<QByteArray> lines;
    qint64 last = 0;
    for (const AirTrace::Event &event : trace.events()) {
        EXPECT_GE(event.atMs, last);
        last = event.atMs;
        // Without the time stamp and an arrived frame's bytes.
        lines << AirTrace::line(event).split(' ').mid(1, 3).join(' ');
        if (event.kind == AirTrace::Kind::Arrived) {
            // The fill is derived from the frame: B's frame is 'c', and A's 100-byte frame is 'a'
            // while its 50-byte one is 'b'.
            const char fill = event.call == "CALL2" ? 'c' : event.bytes == 100 ? 'a' : 'b';
            EXPECT_EQ(event.data, QByteArray(event.bytes, fill));
        }
    }
    // A call counts when a space precedes it, so "link CALL1 CALL2" belongs to both calls.
    const auto of = [&](const QByteArray &call) {
        QList<QByteArray> own;
        for (const QByteArray &line : std::as_const(lines)) {
            if (line.contains(' ' + call))
                own << line;
        }
        return own;
    };
    EXPECT_EQ(lines.value(0), "link CALL1 CALL2");
    // The receiving side's data wait in its modem until the turn passes,
    // which comes behind the sender's frames.
    const qsizetype turn = lines.indexOf("turn CALL2");
    ASSERT_GE(turn, 0);
    EXPECT_GT(turn, lines.indexOf("changeover CALL1"));
    EXPECT_GT(turn, lines.indexOf("arrived CALL1 50"));
    EXPECT_GT(turn, lines.indexOf("queued CALL2 30"));
    // After the turn exactly three events follow: B's frame goes on the air and arrives.
    EXPECT_EQ(lines.mid(turn), QList<QByteArray>({"turn CALL2", "on-air CALL2 30", "arrived CALL2 30"}));
    // Each of the sender's frames once on the air and once arrived, in the order queued.
    const auto having = [&](const QByteArray &word) {
        QList<QByteArray> found;
        for (const QByteArray &line : of("CALL1")) {
            if (line.startsWith(word))
                found << line;
        }
        return found;
    };
    EXPECT_EQ(having("queued"), QList<QByteArray>({"queued CALL1 100", "queued CALL1 50"}));
    EXPECT_EQ(having("on-air"), QList<QByteArray>({"on-air CALL1 100", "on-air CALL1 50"}));
    EXPECT_EQ(having("arrived"), QList<QByteArray>({"arrived CALL1 100", "arrived CALL1 50"}));
}

TEST(Ether, ClearedBufferIsNeverSent)
{
    TwoStations t(SimKind::KdxHf);
    ASSERT_EQ(t.hostA->command(4, "c %CALL2")->code(), 0);
    t.collect(*t.hostB, 1);
    t.collect(*t.hostA, 2);
    ASSERT_EQ(t.hostB->send(4, false, "never")->code(), 0);
    // %C empties B's buffer before the disconnect, so A gets only code 3 and nothing on its air.
    ASSERT_EQ(t.hostB->command(4, "%C")->code(), 0);
    ASSERT_EQ(t.hostB->command(4, "D")->code(), 0);
    const auto a = t.collect(*t.hostA, 1);
    ASSERT_EQ(codes(a), "3");
    EXPECT_EQ(a[0].payload, "(4) DISCONNECTED fm CALL2");
    EXPECT_TRUE(t.a.sim.airReceived().isEmpty());
}

// A disconnect lost on the air: the link stays until the peer ends it.
TEST(Ether, ALostDisconnectLeavesTheLinkToThePeer)
{
    TwoStations t(SimKind::KdxHf);
    ASSERT_EQ(t.hostA->command(4, "c %CALL2")->code(), 0);
    t.collect(*t.hostB, 1);
    t.collect(*t.hostA, 2);
    QString error;
    // The option makes b's next disconnect vanish on the air, so both sides stay linked and b's
    // status still shows the link.
    ASSERT_TRUE(t.b.sim.applyOption("lost-disconnect", "1", &error)) << error.toStdString();
    ASSERT_EQ(t.hostB->command(4, "D")->code(), 0);
    ASSERT_TRUE(t.a.sim.isLinked());
    ASSERT_TRUE(t.b.sim.isLinked());
    EXPECT_EQ(t.b.sim.linkStatusLine(), "0 0 0 0 0 4");

    // A's own disconnect does reach B and ends the link there.
    ASSERT_EQ(t.hostA->command(4, "D")->code(), 0);
    const auto b = t.collect(*t.hostB, 1);
    ASSERT_EQ(codes(b), "3");
    EXPECT_EQ(b[0].payload, "(4) DISCONNECTED fm CALL1");
    EXPECT_FALSE(t.b.sim.isLinked());
}

TEST(Ether, AbsentBusyAndCutLinks)
{
    TwoStations t(SimKind::KdxHf);
    SimOnPty third(Identity(SimKind::KdxHf, "CALL3"), &t.ether);
    third.open();
    HostSession hostC = third.enterHostMode(true);

    // NOBODY is not on this ether, so the call ends in LINK FAILURE instead of waiting.
    ASSERT_EQ(hostC.command(4, "c %NOBODY")->code(), 0);
    auto c = t.collect(hostC, 1);
    ASSERT_EQ(codes(c), "3");
    EXPECT_EQ(c[0].payload, "(4) LINK FAILURE with NOBODY");

    ASSERT_EQ(t.hostA->command(4, "C CALL2")->code(), 0);
    t.collect(*t.hostA, 2);
    t.collect(*t.hostB, 1);
    // The lowercase call still finds CALL2, which is already linked to A, so C hears BUSY.
    ASSERT_EQ(hostC.command(4, "c %call2")->code(), 0);
    c = t.collect(hostC, 1);
    ASSERT_EQ(codes(c), "3");
    EXPECT_EQ(c[0].payload, "(4) BUSY fm CALL2");
    EXPECT_EQ(t.hostA->command(4, "c %CALL3")->codeByte & 0x0F, 2); // already linked

    // Cutting the link on one side reports LINK FAILURE on both sides.
    t.b.sim.cutLink();
    const auto a = t.collect(*t.hostA, 1);
    const auto b = t.collect(*t.hostB, 1);
    EXPECT_EQ(a[0].payload, "(4) LINK FAILURE with CALL2");
    EXPECT_EQ(b[0].payload, "(4) LINK FAILURE with CALL1");
}

TEST(Ether, StationInTerminalModeDoesNotAnswerCalls)
{
    // B stays in terminal mode, so it never answers and A's call fails.
    TwoStations t(SimKind::KdxHf, true, false);
    ASSERT_EQ(t.hostA->command(4, "c %CALL2")->code(), 0);
    const auto got = t.collect(*t.hostA, 1);
    ASSERT_EQ(codes(got), "3");
    EXPECT_EQ(got[0].payload, "(4) LINK FAILURE with CALL2");
}

TEST(Ether, PacketRadioMonitorShowsNumberedFramesAndAcknowledgements)
{
    TwoStations t(SimKind::KdxPr);
    ASSERT_EQ(t.hostA->command(1, "cCALL2")->code(), 0);
    EXPECT_EQ(t.collect(*t.hostA, 1)[0].payload, "(1) CONNECTED to CALL2");
    EXPECT_EQ(t.collect(*t.hostB, 1)[0].payload, "(1) CONNECTED to CALL1");

    ASSERT_EQ(t.hostA->send(1, false, "abc")->code(), 0);
    ASSERT_EQ(t.hostA->send(1, false, "de")->code(), 0);
    ASSERT_TRUE(t.a.pc->waitFor([&] { return t.b.sim.airReceived() == "abcde"; }));
    ASSERT_EQ(t.hostB->send(1, false, "xyz")->code(), 0);
    ASSERT_TRUE(t.a.pc->waitFor([&] { return t.a.sim.airReceived() == "xyz"; }));

    const QList<TestAnswer> news = t.hostA->drain();
    const QList<TestAnswer> monitor = onChannel(news, 0);
    ASSERT_EQ(codes(monitor), "564564564");
    EXPECT_EQ(monitor[0].payload, "fm CALL1 to CALL2 ctl I00^ pid F0");
    EXPECT_EQ(monitor[1].payload, "abc");
    EXPECT_EQ(monitor[2].payload, "fm CALL2 to CALL1 ctl RR1v");
    EXPECT_EQ(monitor[3].payload, "fm CALL1 to CALL2 ctl I01^ pid F0");
    EXPECT_EQ(monitor[5].payload, "fm CALL2 to CALL1 ctl RR2v");
    EXPECT_EQ(monitor[6].payload, "fm CALL2 to CALL1 ctl I20^ pid F0");
    EXPECT_EQ(monitor[7].payload, "xyz");
    EXPECT_EQ(monitor[8].payload, "fm CALL1 to CALL2 ctl RR1v");
    const QList<TestAnswer> data = onChannel(news, 1);
    ASSERT_EQ(codes(data), "7"); // no echo code in packet radio
    EXPECT_EQ(data[0].payload, "xyz");
}

TEST(Ether, ByteRateDelaysDelivery)
{
    // Tnc kind with CRC off in host mode.
    TwoStations t(SimKind::Tnc, false);
    t.a.sim.knobs().airBytesPerSecond = 1000;
    ASSERT_EQ(t.hostA->command(1, "cCALL2")->code(), 0);
    ASSERT_TRUE(t.a.pc->waitFor([&] { return t.a.sim.isLinked(); }));
    ASSERT_EQ(t.hostA->send(1, false, QByteArray(200, 'p'))->code(), 0);
    // Right after the send nothing has arrived: 200 bytes at 1000 a second need about 200 ms, and
    // the wait allows 2000.
    EXPECT_TRUE(t.b.sim.airReceived().isEmpty());
    // The frame is on the air; the link's report still waits to be fetched.
    EXPECT_EQ(t.hostA->command(1, "L")->payload, "1 0 0 0 0 4");
    ASSERT_TRUE(t.a.pc->waitFor([&] { return t.b.sim.airReceived().size() == 200; }, 2000));
}

TEST(Ether, StoppedServerModemAnswersWithItsConnectText)
{
    TwoStations t(SimKind::KdxHf, true, false);
    // Escape-prefixed terminal commands set the message switch and the connect text on B. The wait
    // is for the four lines they produce.
    t.b.pc->write("\x1b\r\x1b\r\x1b" "CMSG 1\r\x1b" "CTE -o-[TOVmail server temporary down]---\r");
    ASSERT_TRUE(t.b.pc->waitFor([&] { return t.b.sim.terminalLines().size() == 4; }));
    ASSERT_EQ(t.hostA->command(4, "c %CALL2")->code(), 0);

    const auto got = t.collect(*t.hostA, 4);
    // The caller sees connect, the echo of its own call line, the connect text, then the
    // disconnect.
    ASSERT_EQ(codes(got), "3873");
    EXPECT_EQ(got[0].payload, "(4) CONNECTED to CALL2");
    EXPECT_EQ(got[2].payload, "-o-[TOVmail server temporary down]---\r");
    EXPECT_EQ(got[3].payload, "(4) DISCONNECTED fm CALL2");
    EXPECT_EQ(t.b.sim.pendingAnswers(4), 0); // nothing stale for the server's next run
}

TEST(Ether, TheReceivingSideWithPd1TakesTheTurnForItsData)
{
    TwoStations t(SimKind::KdxHf);
    ASSERT_EQ(t.hostA->command(4, "c %CALL2")->code(), 0);
    t.collect(*t.hostA, 2);
    t.collect(*t.hostB, 1);

    // Without "#PD 1" the receiving side's line waits for a changeover.
    ASSERT_EQ(t.hostB->send(4, false, "first\r")->code(), 0);
    // The predicate never succeeds, so this only lets 200 ms pass; nothing may arrive in that
    // time.
    t.a.pc->waitFor([] { return false; }, 200);
    EXPECT_TRUE(t.a.sim.airReceived().isEmpty());

    // With it, the turn passes as soon as the sender has nothing on the air.
    ASSERT_EQ(t.hostB->command(4, "#PD 1")->code(), 0);
    ASSERT_TRUE(t.a.pc->waitFor([&] { return t.a.sim.airReceived() == "first\r"; }, 3000));
    EXPECT_TRUE(t.b.sim.isSendingSide());

    // And back: the first side's data after its own "#PD 1".
    ASSERT_EQ(t.hostA->command(4, "#PD 1")->code(), 0);
    ASSERT_EQ(t.hostA->send(4, false, "second\r")->code(), 0);
    ASSERT_TRUE(t.a.pc->waitFor([&] { return t.b.sim.airReceived() == "second\r"; }, 3000));
    EXPECT_TRUE(t.a.sim.isSendingSide());

    // "#PD 0" ends it: the line waits again.
    ASSERT_EQ(t.hostB->command(4, "#PD 0")->code(), 0);
    // A holds the turn after "second", so with "#PD 0" B's third line waits and A still has only
    // "first".
    ASSERT_EQ(t.hostB->send(4, false, "third\r")->code(), 0);
    t.a.pc->waitFor([] { return false; }, 200);
    EXPECT_EQ(t.a.sim.airReceived(), "first\r");
}
