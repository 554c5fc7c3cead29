#include "poll_machine.h"
#include "modem_link_probe.h"
#include "session_double.h"
#include "sim_link_fixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

class PollMachineTest : public SimLinkTest
{
protected:
    PollMachineTest()
    {
        log.setAdvLogOn(true);
        link.setReceiver(&above);
        QObject::connect(&poll, &PollMachine::stepExecuted, [this](quint8 state) { trace.append(state); });
    }
    ~PollMachineTest() override { link.setReceiver(nullptr); }

    void startHostMode(TModemTyp kind = mtKdx, SimKind simKind = SimKind::KdxHf, quint8 model = 5)
    {
        openAsIdentified(kind, simKind, model);
        const std::optional<bool> started = runTask(poll.InitialKdxHostmode({}));
        ASSERT_TRUE(started.value_or(false));
        ASSERT_TRUE(poll.isPolling());
    }

    // Until the initialisation commands are written and answered.
    void waitForInitialisation()
    {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return inside(link).queues().commandCount() == 0 && inside(link).pollMachine().bytPollActState() != PollMachine::psWaitAnswer; },
            15000));
    }

    bool waitForStopped(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return stopped.size() > 0; }, timeoutMs);
    }

    QList<QByteArray> commandTexts(int from = 0) const
    {
        QList<QByteArray> texts;
        const QList<ReceivedFrame> &frames = sim.receivedFrames();
        for (qsizetype i = from; i < frames.size(); ++i)
            if (frames[i].command)
                texts.append(frames[i].data);
        return texts;
    }

    qsizetype framesWhere(const std::function<bool(const ReceivedFrame &)> &match, int from = 0) const
    {
        qsizetype count = 0;
        const QList<ReceivedFrame> &frames = sim.receivedFrames();
        for (qsizetype i = from; i < frames.size(); ++i)
            if (match(frames[i]))
                ++count;
        return count;
    }

    // The host-mode frames the program wrote from write `fromWrite` on,
    // stamped as written.
    QList<ReceivedFrame> writtenFrames(qsizetype fromWrite = 0) const
    {
        return written.hostFrames(inside(link).deviceData().bolCrcHost, fromWrite);
    }

    // The first frame from write `fromWrite` on that repeats the one before
    // it byte for byte; its index in writtenFrames(fromWrite), -1 when none.
    qsizetype firstRepeat(const QList<ReceivedFrame> &frames) const
    {
        for (qsizetype i = 1; i < frames.size(); ++i)
            if (frames[i].repeat)
                return i;
        return -1;
    }

    // The watchdog's 250 ms ticks come from a coarse timer, which may fire up
    // to 5 % early.
    static qint64 earliestWatchdogMs(int ticks) { return ticks * 250 * 95 / 100; }

    QString traceText(qsizetype from = 0) const
    {
        QStringList states;
        for (qsizetype i = from; i < trace.size(); ++i)
            states.append(QString::number(trace[i]));
        return states.join(QLatin1Char(','));
    }

    PollMachine &poll = inside(link).pollMachine();
    SessionDouble above; // the mail session
    QList<quint8> trace;
    QSignalSpy stopped{&session, &ModemSession::runStateShown};
};

} // namespace

TEST_F(PollMachineTest, HostModeStartEntersCrcHostModeAndQueuesTheKdxCommands)
{
    QSignalSpy idle(&poll, &PollMachine::linkIdle);
    startHostMode();
    EXPECT_EQ(sim.mode(), SimMode::HostCrc);
    ASSERT_FALSE(sim.terminalLines().isEmpty());
    EXPECT_EQ(sim.terminalLines().last().text, "JHOST4");
    EXPECT_EQ(link.dataMode(), dmNormal);
    EXPECT_EQ(inside(link).comKdx().HandshakeMode(), hmOFF);
    EXPECT_EQ(inside(link).pollMachine().intHfIdleSta(), PollMachine::kIdleLinkStatusPolls);
    EXPECT_EQ(above.facts.myCall, "DL1ABC");
    EXPECT_EQ(idle.size(), 1);
    EXPECT_TRUE(records.contains(QStringLiteral("Initialize KDX CRC Hostmode parameters...")));
    waitForInitialisation();
    const QList<ReceivedFrame> &frames = sim.receivedFrames();
    ASSERT_GE(frames.size(), 6);
    const QList<std::pair<quint8, QByteArray>> expected = {{4, "IDL1ABC"}, {0, "MN"}, {0, "%M1"},
                                                           {254, "G3"},    {254, "G3"}, {0, "Y4"}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(frames[i].channel, expected[i].first) << i;
        EXPECT_EQ(frames[i].data, expected[i].second) << i;
        EXPECT_TRUE(frames[i].command);
        EXPECT_EQ(frames[i].firstFrame, i == 0);
    }
    EXPECT_TRUE(records.contains(QStringLiteral("Initialization completed.")));
    EXPECT_FALSE(inside(link).queues().hostInitialisationRunning());
}

TEST_F(PollMachineTest, IdleRoundsFollowTheStateOrder)
{
    startHostMode();
    inside(link).pollMachine().setIdleStatusPolls(2); // two rounds with the link-status poll, then none
    waitForInitialisation();
    const qsizetype from = trace.size();
    const int framesBefore = int(sim.receivedFrames().size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return traceText(from).count(QStringLiteral("10,3")) >= 4; }, 20000));

    // The last command's answer leads to state 4; each round after it starts
    // at 3. A wait takes as many steps as its answer needs: at the fast tick
    // just after the commands, more than one.
    QString states = traceText(from);
    while (states.contains(QStringLiteral("11,11,")))
        states.replace(QStringLiteral("11,11,"), QStringLiteral("11,"));
    const QString idleWithStatus = QStringLiteral("3,4,6,11,7,9,11,10,");
    const QString idleWithout = QStringLiteral("3,4,6,11,7,9,10,");
    EXPECT_TRUE(states.startsWith(idleWithStatus.mid(2) + idleWithStatus + idleWithout + idleWithout))
        << traceText(from).toStdString();
    const QList<QByteArray> commands = commandTexts(framesBefore);
    EXPECT_EQ(commands.mid(0, 6), QList<QByteArray>({"G", "L", "G", "L", "G", "G"}));
    EXPECT_EQ(framesWhere([](const ReceivedFrame &f) { return f.data == "L"; }, framesBefore), 2);
    EXPECT_EQ(inside(link).pollMachine().intHfIdleSta(), 0);
}

TEST_F(PollMachineTest, PollSwitchUpStopsTheSteps)
{
    startHostMode();
    waitForInitialisation();
    poll.setPollSwitch(false);
    QTest::qWait(300); // the answer to a frame already on its way
    const qsizetype writes = written.writes().size();
    const qsizetype steps = trace.size();
    QTest::qWait(800);
    EXPECT_EQ(written.writes().size(), writes);
    EXPECT_EQ(trace.size(), steps);
    poll.setPollSwitch(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return written.writes().size() > writes; }, 3000));
}

TEST_F(PollMachineTest, CommandsQueuedBeforeStopAreWrittenBeforeTheDeinitialisation)
{
    startHostMode();
    link.AddKdxCmd(0, "X1", false, false);
    link.AddKdxCmd(0, "X2", false, false);
    link.AddKdxCmd(0, "X3", false, false);
    QSignalSpy switchedOff(&poll, &PollMachine::scanAndAudioSwitchedOff);
    QSignalSpy trx(&poll, &PollMachine::deinitialisationStarted);
    inside(link).pollMachine().setForceDeini(true);

    ASSERT_TRUE(waitForStopped());
    // The queued commands, the round that follows the command queue, the
    // de-initialisation command, its round, and the exit from host mode.
    const QList<QByteArray> commands = commandTexts();
    EXPECT_EQ(commands, QList<QByteArray>({"IDL1ABC", "MN", "%M1", "G3", "G3", "Y4", "X1", "X2", "X3", "G", "L",
                                           "MN", "G", "L", "JHOST0"}));
    EXPECT_EQ(sim.mode(), SimMode::Terminal);
    // After the host-mode entry: ESC CR twice, raw, then the terminal de-initialisation's own two.
    EXPECT_EQ(sim.terminalLines().size(), 1 + 4);
    EXPECT_GE(switchedOff.size(), 10);
    EXPECT_EQ(trx.size(), 1);
    EXPECT_TRUE(records.contains(QStringLiteral("Deinitialize KDX CRC Hostmode parameters...")));
    EXPECT_TRUE(records.contains(QStringLiteral("KDX deinitialization OK!")));
    EXPECT_FALSE(poll.isPolling());
    EXPECT_FALSE(session.ComLanOpen());
    EXPECT_FALSE(inside(link).pollMachine().bolForceDeini());
    EXPECT_FALSE(inside(link).pollMachine().bolDeiniRun());
}

TEST_F(PollMachineTest, StopDuringTheHostModeStartIsCarriedOutOnceHostModeIsUp)
{
    openAsIdentified();
    QTimer::singleShot(300, [&] { inside(link).pollMachine().setForceDeini(true); }); // during the reopen pause
    const std::optional<bool> started = runTask(poll.InitialKdxHostmode({}));
    ASSERT_TRUE(started.value_or(false));
    EXPECT_TRUE(inside(link).pollMachine().bolForceDeini());

    ASSERT_TRUE(waitForStopped());
    EXPECT_EQ(commandTexts(), QList<QByteArray>({"IDL1ABC", "MN", "%M1", "G3", "G3", "Y4", "G", "L", "MN", "G",
                                                 "L", "JHOST0"}));
    EXPECT_FALSE(session.ComLanOpen());
}

TEST_F(PollMachineTest, ChannelPollsStopAtAnEmptyAnswer)
{
    startHostMode();
    waitForInitialisation();
    const qsizetype from = written.writes().size();
    sim.deliverData(QByteArray(3 * 1024, 'x')); // three data answers wait on channel 4
    const auto pollsOf4 = [&] {
        const QList<ReceivedFrame> frames = writtenFrames(from);
        return std::count_if(frames.begin(), frames.end(),
                             [](const ReceivedFrame &f) { return f.channel == 4 && f.command && f.data == "G"; });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return pollsOf4() >= 4; }, 10000));
    QTest::qWait(600); // time for a fifth poll that must not come
    EXPECT_EQ(pollsOf4(), 4) << "three with data, one empty";
    EXPECT_EQ(sim.pendingAnswers(4), 0);
    EXPECT_FALSE(inside(link).hostMode().chnMain[4].bolNewData);
}

TEST_F(PollMachineTest, AReportedChannelIsPolledAtMostSixteenTimesPerReport)
{
    startHostMode();
    waitForInitialisation();
    const qsizetype from = written.writes().size();
    sim.deliverData(QByteArray(20 * 1024, 'x'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.pendingAnswers(4) == 0; }, 15000));

    int run = 0;
    int longest = 0;
    int reports = 0;
    QList<qint64> gaps; // between polls of one run, as the program wrote them
    const QList<ReceivedFrame> frames = writtenFrames(from);
    for (qsizetype i = 0; i < frames.size(); ++i) {
        if (frames[i].channel == 255) {
            ++reports;
            run = 0;
        } else if (frames[i].channel == 4 && frames[i].data == "G") {
            if (run > 0)
                gaps.append(frames[i].atMs - frames[i - 1].atMs);
            longest = std::max(longest, ++run);
        }
    }
    EXPECT_EQ(longest, 16);
    EXPECT_GE(reports, 2);
    // News makes the tick fast: a poll and its answer take two 10 ms steps, not two of 200.
    ASSERT_FALSE(gaps.isEmpty());
    std::sort(gaps.begin(), gaps.end());
    EXPECT_LT(gaps[gaps.size() / 2], 150);
}

TEST_F(PollMachineTest, FreePacketsLimitTheDataFramesOfARound)
{
    sim.knobs().freeFrames = 2;
    startHostMode();
    waitForInitialisation();
    // Link-status polls in every round, as while a session runs.
    poll.setSessionIdleCheck([] { return false; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return inside(link).hostMode().chnMain[4].bytPakFree == 2; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return inside(link).pollMachine().bytPollActState() == PollMachine::psEndOfRound; }, 5000));
    const int from = int(sim.receivedFrames().size());
    for (int i = 0; i < 5; ++i)
        link.AddKdxData(4, "data " + QByteArray::number(i));

    const auto isData = [](const ReceivedFrame &f) { return !f.command && f.channel == 4; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return framesWhere(isData, from) == 5; }, 15000));
    // Data frames between general polls: two per round.
    QList<int> perRound;
    int count = 0;
    const QList<ReceivedFrame> &frames = sim.receivedFrames();
    for (qsizetype i = from; i < frames.size(); ++i) {
        if (!frames[i].command && frames[i].channel == 4) {
            ++count;
        } else if (frames[i].channel == 255 && count > 0) {
            perRound.append(count);
            count = 0;
        }
    }
    if (count > 0)
        perRound.append(count);
    EXPECT_EQ(perRound, QList<int>({2, 2, 1}));
}

TEST_F(PollMachineTest, NoFreePacketsKeepsTheDataQueuedWhileThePollsGoOn)
{
    sim.knobs().freeFrames = 0;
    startHostMode();
    waitForInitialisation();
    poll.setSessionIdleCheck([] { return false; });
    link.AddKdxData(4, "waiting");
    const int from = int(sim.receivedFrames().size());
    QTest::qWait(2500);
    EXPECT_EQ(inside(link).queues().dataCount(), 1);
    EXPECT_EQ(framesWhere([](const ReceivedFrame &f) { return !f.command; }, from), 0);
    EXPECT_GE(framesWhere([](const ReceivedFrame &f) { return f.channel == 255; }, from), 2);
}

TEST_F(PollMachineTest, AModemThatSaidItIsFullIsNotAskedAtTheFastPace)
{
    sim.knobs().freeFrames = 0;
    startHostMode();
    waitForInitialisation();
    poll.setIdleStatusPolls(1000); // the link status in every round, no session
    link.AddKdxData(4, "waiting");
    EXPECT_TRUE(poll.FastPoll()); // until the modem tells its room
    ASSERT_TRUE(QTest::qWaitFor([&] { return !poll.FastPoll(); }, 5000));
    const int from = int(sim.receivedFrames().size());
    QTest::qWait(2500);
    // Only its news (the echo of what the air carried) make room: the rounds
    // go on at the slow tick, eight steps each.
    EXPECT_FALSE(poll.FastPoll());
    EXPECT_LE(framesWhere([](const ReceivedFrame &f) { return f.channel == 255; }, from), 4);
    EXPECT_EQ(inside(link).queues().dataCount(), 1);
}

TEST_F(PollMachineTest, WhatIsQueuedGoesOutAtTheFastPaceWithoutNews)
{
    startHostMode();
    waitForInitialisation();
    poll.setIdleStatusPolls(1000); // the link status in every round, no session
    ASSERT_TRUE(QTest::qWaitFor([&] { return !poll.FastPoll(); }, 5000)); // nothing new: the slow tick
    QTest::qWait(300);

    // The end of a turn: a line, then the changeover behind it.
    const qsizetype from = written.writes().size();
    link.AddKdxStr("ans:100");
    link.AddKdxData(HostChannel::kDataPlaceholder, "%O");
    EXPECT_TRUE(poll.FastPoll());
    const auto writtenAt = [&](const QByteArray &data) -> qint64 {
        for (const ReceivedFrame &f : writtenFrames(from)) {
            if (f.data == data)
                return f.atMs;
        }
        return -1;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return writtenAt("%O") >= 0; }, 10000));
    ASSERT_GE(writtenAt("ans:100\r"), 0);
    // The changeover follows a round of the polls behind the line: eight
    // steps, 1.6 s at the slow tick; at the fast one well under a second
    // even on a loaded machine.
    EXPECT_LT(writtenAt("%O") - writtenAt("ans:100\r"), 600);
}

// A session that only waits (on a slow internet server, on the peer) has
// nothing to read or write: it is polled at the slow pace, not a hundred
// steps a second. The peer's data bring the fast pace back at once, and it
// holds a moment after them for the reply that follows.
TEST_F(PollMachineTest, ASessionThatWaitsIsPolledAtTheSlowPaceUntilThePeersDataCome)
{
    startHostMode();
    waitForInitialisation();
    poll.setSessionIdleCheck([] { return false; }); // a session runs
    ASSERT_TRUE(QTest::qWaitFor([&] { return !poll.FastPoll(); }, 5000));
    const auto generalPollGaps = [&](qsizetype from) {
        QList<qint64> gaps; // as the program wrote them
        qint64 last = -1;
        for (const ReceivedFrame &f : writtenFrames(from)) {
            if (f.channel != 255)
                continue;
            if (last >= 0)
                gaps.append(f.atMs - last);
            last = f.atMs;
        }
        std::sort(gaps.begin(), gaps.end());
        return gaps;
    };

    const qsizetype waiting = written.writes().size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return generalPollGaps(waiting).size() >= 2; }, 20000));
    EXPECT_FALSE(poll.FastPoll());
    // A round is seven steps in a session: 1.4 s at the slow tick (a loaded
    // machine only makes it longer), under a tenth of that at the fast one.
    EXPECT_GT(generalPollGaps(waiting).first(), 1000);

    const qsizetype answered = written.writes().size();
    sim.deliverData("the peer's line\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return above.received.contains("the peer's line"); }, 5000));
    EXPECT_TRUE(poll.FastPoll()) << "a moment after the data";
    ASSERT_TRUE(QTest::qWaitFor([&] { return generalPollGaps(answered).size() >= 4; }, 20000));
    // The polls after the data came at the fast pace.
    EXPECT_LT(generalPollGaps(answered)[1], 800);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !poll.FastPoll(); }, 5000)) << "slow again once it only waits";
}

TEST_F(PollMachineTest, ADroppedAnswerIsRepeatedByteForByteAfterTheWatchdogTime)
{
    startHostMode();
    waitForInitialisation();
    const qsizetype from = sim.receivedFrames().size();
    const qsizetype fromWrite = written.writes().size();
    sim.knobs().dropNextAnswer = true;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return framesWhere([](const ReceivedFrame &f) { return f.repeat; }, int(from)) > 0; }, 5000));
    const QList<ReceivedFrame> &frames = sim.receivedFrames();
    qsizetype repeat = from;
    while (!frames[repeat].repeat)
        ++repeat;
    ASSERT_GT(repeat, from);
    const ReceivedFrame &first = frames[repeat - 1];
    const ReceivedFrame &again = frames[repeat];
    EXPECT_EQ(again.channel, first.channel);
    EXPECT_EQ(again.command, first.command);
    EXPECT_EQ(again.data, first.data);
    EXPECT_EQ(again.toggle, first.toggle);
    EXPECT_EQ(again.firstFrame, first.firstFrame);
    // The watchdog's time, from the program's own writes.
    const QList<ReceivedFrame> sent = writtenFrames(fromWrite);
    const qsizetype sentAgain = firstRepeat(sent);
    ASSERT_GT(sentAgain, 0);
    EXPECT_EQ(sent[sentAgain].data, again.data);
    const qint64 waited = sent[sentAgain].atMs - sent[sentAgain - 1].atMs;
    EXPECT_GE(waited, earliestWatchdogMs(PollMachine::kWatchdogTicks));
    EXPECT_LE(waited, 1700);
    EXPECT_TRUE(records.contains(QStringLiteral("CRC-Hostmode Watchdog!")));
    EXPECT_TRUE(records.contains(QStringLiteral("Repeat last packet...")));
    // The repeated answer is taken and the machine goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.receivedFrames().size() > repeat + 3; }, 5000));
    EXPECT_EQ(inside(link).pollMachine().intWd(), 0);
}

TEST_F(PollMachineTest, TenLossesInARowEndHostMode)
{
    startHostMode();
    waitForInitialisation();
    const qsizetype from = sim.receivedFrames().size();
    sim.knobs().silence = true;

    ASSERT_TRUE(waitForStopped(25000));
    EXPECT_EQ(records.textsOfType(QLatin1Char('1')).count(QStringLiteral("CRC-Hostmode Watchdog!")), 10);
    EXPECT_TRUE(records.errors().contains(QStringLiteral("Lost KDX connection...")));
    const QList<ReceivedFrame> frames = sim.receivedFrames().mid(from);
    ASSERT_EQ(frames.size(), 11) << "the silent frame, nine repeats, JHOST0";
    for (int i = 1; i < 10; ++i) {
        EXPECT_EQ(frames[i].data, frames[0].data);
        EXPECT_EQ(frames[i].toggle, frames[0].toggle);
    }
    EXPECT_EQ(frames[10].data, "JHOST0");
    EXPECT_FALSE(poll.isPolling());
    EXPECT_FALSE(session.ComLanOpen());
    EXPECT_TRUE(inside(link).pollMachine().bolKdxConLost());
}

TEST_F(PollMachineTest, ACorruptedAnswerIsAskedForAgain)
{
    startHostMode();
    waitForInitialisation();
    const qsizetype from = sim.receivedFrames().size();
    sim.knobs().corruptNextCrc = true;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return framesWhere([](const ReceivedFrame &f) { return f.repeat; }, int(from)) > 0; }, 3000));
    EXPECT_EQ(inside(link).framer().repeatRequestsFromPc(), 1);
    EXPECT_TRUE(records.contains(QStringLiteral("CRC RX error! PC REQ packet generated!")));
    EXPECT_FALSE(records.contains(QStringLiteral("CRC-Hostmode Watchdog!")));
    const qsizetype after = sim.receivedFrames().size();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.receivedFrames().size() > after + 2; }, 3000));
}

TEST_F(PollMachineTest, BytesThatNeverMakeAnAnswerStillLeadToARepeat)
{
    startHostMode();
    waitForInitialisation();
    const qsizetype from = sim.receivedFrames().size();
    sim.knobs().silence = true;
    QTimer noise;
    QObject::connect(&noise, &QTimer::timeout, [&] { sim.sendRaw("\x41"); });
    noise.start(100);
    // The frame the silence swallows may already be written: look from one before.
    const qsizetype fromWrite = std::max<qsizetype>(0, written.writes().size() - 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.receivedFrames().size() > from + 1; }, 8000));
    const QList<ReceivedFrame> &frames = sim.receivedFrames();
    EXPECT_EQ(frames[from + 1].data, frames[from].data);
    EXPECT_EQ(frames[from + 1].toggle, frames[from].toggle);
    const QList<ReceivedFrame> sent = writtenFrames(fromWrite);
    const qsizetype again = firstRepeat(sent);
    ASSERT_GT(again, 0);
    EXPECT_GE(sent[again].atMs - sent[again - 1].atMs, earliestWatchdogMs(PollMachine::kAnswerDeadlineTicks));
}

TEST_F(PollMachineTest, AFailingStepIsReportedAndPollingGoesOn)
{
    startHostMode();
    waitForInitialisation();
    bool armed = true;
    QObject::connect(&poll, &PollMachine::stepExecuted, [&armed](quint8) {
        if (std::exchange(armed, false))
            throw std::runtime_error("boom");
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !armed; }, 2000));
    const qsizetype frames = sim.receivedFrames().size();
    EXPECT_TRUE(records.errors().contains(QStringLiteral("Poll step failed: boom")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.receivedFrames().size() > frames + 2; }, 3000));
    EXPECT_TRUE(poll.isPolling());
    EXPECT_FALSE(poll.stepRunning());
}

TEST_F(PollMachineTest, StopWithDataQueuedWhileIdleCompletes)
{
    startHostMode();
    inside(link).pollMachine().setIdleStatusPolls(0); // no link-status polls any more: nothing renews the free packets
    waitForInitialisation();
    ASSERT_EQ(inside(link).hostMode().chnMain[4].bytPakFree, 0);
    for (int i = 0; i < 3; ++i)
        link.AddKdxData(4, "left over " + QByteArray::number(i));
    const int from = int(sim.receivedFrames().size());
    inside(link).pollMachine().setForceDeini(true);

    ASSERT_TRUE(waitForStopped(15000));
    EXPECT_EQ(framesWhere([](const ReceivedFrame &f) { return !f.command && f.channel == 4; }, from), 3);
    const QList<QByteArray> commands = commandTexts(from);
    ASSERT_GE(commands.size(), 3);
    EXPECT_TRUE(commands.indexOf("L") > commands.indexOf("MN"));
    EXPECT_EQ(commands.last(), "JHOST0");
    EXPECT_EQ(inside(link).queues().dataCount(), 0);
}

TEST_F(PollMachineTest, AFailingReopenAbandonsTheStart)
{
    openAsIdentified();
    ASSERT_TRUE(PtyPair::linkDeviceAsComPort(folder.path(), kComNumber, folder.filePath(QStringLiteral("gone"))));
    const std::optional<bool> started = runTask(poll.InitialKdxHostmode({}));
    ASSERT_TRUE(started.has_value());
    EXPECT_FALSE(*started);
    EXPECT_TRUE(records.errors().contains(
        QStringLiteral("KDX COM ERROR: COM1 with 38400 baud unavailable or in use by another application!")));
    EXPECT_EQ(stopped.size(), 1);
    EXPECT_FALSE(poll.isPolling());
    EXPECT_FALSE(inside(link).queues().hostInitialisationRunning());
    EXPECT_FALSE(session.ComLanOpen());
}

TEST_F(PollMachineTest, SentrelRunsPlainHostMode)
{
    startHostMode(mtTnc, SimKind::Tnc, 20);
    EXPECT_EQ(sim.mode(), SimMode::HostPlain);
    ASSERT_FALSE(sim.terminalLines().isEmpty());
    EXPECT_EQ(sim.terminalLines().last().text, "JHOST1");
    EXPECT_TRUE(records.contains(QStringLiteral("Initialize TNC Hostmode parameters...")));
    waitForInitialisation();
    const QList<std::pair<quint8, QByteArray>> expected = {
        {0, "IDL1ABC"}, {1, "IDL1ABC"}, {0, "F 500"}, {0, "O 2"},      {0, "P 32"},     {0, "W 10"},
        {0, "X 1"},     {0, "@D 0"},    {0, "@F 0"},  {0, "@I 60"},    {0, "@T2 150"},  {0, "@T3 18000"},
        {0, "U0"},      {0, "M IUSC"},  {0, "Y 1"},   {0, "%B R600"},  {0, "T 25"},     {0, "%XR 200"}};
    const QList<ReceivedFrame> &frames = sim.receivedFrames();
    ASSERT_GE(frames.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(frames[i].channel, expected[i].first) << i;
        EXPECT_EQ(frames[i].data, expected[i].second) << i;
    }
    const qsizetype count = frames.size();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.receivedFrames().size() > count + 2; }, 3000));
}

TEST_F(PollMachineTest, PacketRadioModelsOneAndTwoGetTheirPortFirst)
{
    settings.setNumber(SettingId::mfcbxKdxPrMode, 5);
    startHostMode(mtKdxPr, SimKind::KdxPr, 2);
    waitForInitialisation();
    const QList<QByteArray> commands = commandTexts();
    ASSERT_GE(commands.size(), 19);
    EXPECT_EQ(commands[0], "%P 1");
    EXPECT_EQ(commands[3], "F 5000");
    EXPECT_EQ(commands[16], "%B 19200");
    EXPECT_EQ(commands[18], "%XF 600");
}
