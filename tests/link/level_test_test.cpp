/*
 * Drives LevelTest against a simulated KDX modem through the SimLinkTest fixture and checks the
 * lines the simulator reads. A click opens the link and sets the modem up (Starting), then sends
 * ST 0 and U n; after that, each timTx tick sends the latest level (Running). kTicksToStop ticks
 * after the last level line the test sends DD, de-initialises (Stopping) and closes the link
 * (Off). Tests either tick timTxTimer by hand with an hour-long interval or let a short interval
 * run, and they record each stateChanged in order. While one kind runs, the other kind's switch is
 * locked.
 */
#include "level_test.h"
#include "sim_link_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The longest wait for a state; starting includes the whole modem set-up.
constexpr int kStartLimitMs = 20000;
// This interval is long enough that the timer never fires during a test, so ticks come only from
// explicit timTxTimer calls.
constexpr int kHourMs = 3600 * 1000;

class LevelTestTest : public SimLinkTest
{
protected:
    void SetUp() override
    {
        configure(mtKdx, SimKind::KdxHf);
        test = std::make_unique<LevelTest>(link);
        // Records every state change in order, so whole sequences can be compared.
        QObject::connect(test.get(), &LevelTest::stateChanged, [this](LevelTest::State s) { states.append(s); });
    }

    bool reaches(LevelTest::State state, int timeoutMs = kStartLimitMs)
    {
        return QTest::qWaitFor([&] { return test->state() == state; }, timeoutMs);
    }

    // Waits until the simulator has read this many lines.
    bool simHasLines(qsizetype count)
    {
        return QTest::qWaitFor([&] { return sim.terminalLines().size() >= count; }, 2000);
    }

    // The lines the simulator read from index `from` on, ESC-prefixed ones marked with "^".
    QList<QByteArray> linesFrom(qsizetype from) const
    {
        QList<QByteArray> out;
        const QList<TerminalLine> &lines = sim.terminalLines();
        for (qsizetype i = from; i < lines.size(); ++i)
            out.append((lines[i].escaped ? "^" : "") + lines[i].text);
        return out;
    }

    std::unique_ptr<LevelTest> test;
    QList<LevelTest::State> states;
};

} // namespace

TEST_F(LevelTestTest, FskTestSetsTheModemUpSendsTheLatestLevelAndStopsSixtyTicksAfterIt)
{
    settings.setNumber(SettingId::asedtFska, 60);
    test->timTx().setInterval(kHourMs); // the test ticks by hand

    test->mbtnFskaTxClick();
    EXPECT_EQ(test->state(), LevelTest::State::Starting);
    EXPECT_TRUE(test->switchDown(LevelTestKind::Fska));
    EXPECT_FALSE(test->switchEnabled(LevelTestKind::Fska));
    EXPECT_FALSE(test->switchEnabled(LevelTestKind::Pska));
    ASSERT_TRUE(reaches(LevelTest::State::Running));
    ASSERT_TRUE(test->timTx().isActive());
    // Running, with the kind the dialog focuses the amplitude of.
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.last(), LevelTest::State::Running);
    EXPECT_EQ(test->kind(), LevelTestKind::Fska);

    // The terminal set-up, then the test's own commands.
    const qsizetype setUp = sim.terminalLines().size() + 2;
    // setUp counts the lines read so far plus the two test commands still to come; the
    // ESC-prefixed set-up tail comes right before them.
    ASSERT_TRUE(simHasLines(setUp));
    QList<QByteArray> tail;
    for (const QByteArray &line : kdxTail("MYL 3"))
        tail.append("^" + line);
    const QList<QByteArray> beforeTest = linesFrom(setUp - 2 - tail.size()).mid(0, tail.size());
    EXPECT_EQ(beforeTest, tail);
    EXPECT_EQ(linesFrom(setUp - 2), QList<QByteArray>({"^ST 0", "^U 1"}));

    // The first tick sends the level as a plain line without ESC.
    test->timTxTimer();
    ASSERT_TRUE(simHasLines(setUp + 1));
    EXPECT_EQ(linesFrom(setUp), QList<QByteArray>({"FSKA 60"})) << "without ESC";

    // Three page-ups within one tick: one line with the final value.
    for (int level : {61, 62, 63}) {
        // Level changes between ticks only update the value; the next tick sends one line with the
        // last of them.
        settings.setNumber(SettingId::asedtFska, level);
        test->asedtAudioLevelChange();
    }
    test->timTxTimer();
    ASSERT_TRUE(simHasLines(setUp + 2));
    EXPECT_EQ(linesFrom(setUp + 1), QList<QByteArray>({"FSKA 63"}));

    // Each tick after the last level line counts toward the stop, and one tick short of
    // kTicksToStop the test is still running.
    for (int tick = 1; tick < LevelTest::kTicksToStop; ++tick)
        test->timTxTimer();
    EXPECT_EQ(test->state(), LevelTest::State::Running) << "59 ticks after the last level line";
    // The final tick stops the timer and moves to Stopping before the de-initialisation lines go
    // out.
    test->timTxTimer();
    EXPECT_EQ(test->state(), LevelTest::State::Stopping);
    EXPECT_FALSE(test->timTx().isActive());
    ASSERT_TRUE(reaches(LevelTest::State::Off));

    EXPECT_EQ(linesFrom(setUp + 2), QList<QByteArray>({"^DD", "^", "^"})) << "the end, then the de-initialisation";
    EXPECT_FALSE(session.ComLanOpen());
    EXPECT_EQ(states, QList<LevelTest::State>({LevelTest::State::Starting, LevelTest::State::Running,
                                               LevelTest::State::Stopping, LevelTest::State::Off}));
    // Both switches are released again once the test is Off.
    EXPECT_TRUE(test->switchEnabled(LevelTestKind::Fska));
    EXPECT_TRUE(test->switchEnabled(LevelTestKind::Pska));
    EXPECT_TRUE(records.errors().isEmpty()) << records.errors().join('\n').toStdString();
}

// 60 ticks of 500 ms are the 30 seconds; a short tick shows the timer's own path.
TEST_F(LevelTestTest, PskTestEndsByItselfAndLocksTheFskSwitchMeanwhile)
{
    EXPECT_EQ(test->timTx().interval() * LevelTest::kTicksToStop, 30000);
    settings.setNumber(SettingId::asedtPska, 140);
    const int tickMs = 10;
    // A 10 ms tick lets the timer itself run the whole test well inside the 10 s wait.
    test->timTx().setInterval(tickMs);

    test->mbtnPskaTxClick();
    ASSERT_TRUE(reaches(LevelTest::State::Running));
    EXPECT_TRUE(test->switchEnabled(LevelTestKind::Pska));
    EXPECT_FALSE(test->switchEnabled(LevelTestKind::Fska));
    // A click on the locked FSK switch while PSK runs changes nothing.
    test->mbtnFskaTxClick();
    EXPECT_EQ(test->state(), LevelTest::State::Running);
    EXPECT_EQ(test->kind(), LevelTestKind::Pska);

    ASSERT_TRUE(reaches(LevelTest::State::Off, 10000));
    const QList<QByteArray> all = linesFrom(0);
    const qsizetype level = all.indexOf("PSKA 140");
    // The level line needs the two set-up lines before it; from there the rest of the sequence is
    // fixed.
    ASSERT_GE(level, 2);
    EXPECT_EQ(all.mid(level - 2), QList<QByteArray>({"^ST 0", "^U 3", "PSKA 140", "^DD", "^", "^"}));
    // How long the program kept the tone on, from its own writes.
    const QList<TerminalLine> lines = written.terminalLines();
    ASSERT_EQ(lines.size(), all.size());
    ASSERT_EQ(lines[level].text, "PSKA 140");
    // The program's own write timestamps line up with the simulator's lines by index, since the
    // sizes were checked equal. From the level line to DD at least kTicksToStop - 1 ticks pass,
    // 590 ms for 60 ticks of 10 ms.
    const qint64 onAirMs = lines[level + 1].atMs - lines[level].atMs;
    EXPECT_GE(onAirMs, (LevelTest::kTicksToStop - 1) * tickMs);
    EXPECT_FALSE(session.ComLanOpen());
}

TEST_F(LevelTestTest, StopWhileStartingAbandonsTheTestAndDeinitialises)
{
    test->mbtnFskaTxClick();
    // Five lines read means the set-up is under way but not finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.terminalLines().size() >= 5; }, 5000));
    test->stop();
    ASSERT_TRUE(reaches(LevelTest::State::Off));

    const QList<QByteArray> all = linesFrom(0);
    EXPECT_FALSE(all.contains("^U 1")) << "nothing went on air";
    EXPECT_FALSE(all.contains("^ST 0"));
    EXPECT_EQ(all.mid(all.size() - 3), QList<QByteArray>({"^DD", "^", "^"})) << "the end, to be safe";
    EXPECT_FALSE(session.ComLanOpen());
    EXPECT_EQ(states.last(), LevelTest::State::Off);
    EXPECT_FALSE(states.contains(LevelTest::State::Running));
}

TEST_F(LevelTestTest, DestroyedOnAirEndsTheTransmissionAndClosesTheLink)
{
    test->timTx().setInterval(kHourMs);
    test->mbtnFskaTxClick();
    ASSERT_TRUE(reaches(LevelTest::State::Running));
    const qsizetype onAir = sim.terminalLines().size();

    // Destroying the test while on air closes the link at once, and DD still reaches the simulator
    // as its last line.
    test.reset();
    EXPECT_FALSE(session.ComLanOpen());
    ASSERT_TRUE(simHasLines(onAir + 1));
    EXPECT_EQ(linesFrom(onAir).last(), "^DD");
}

class LevelTestWithoutModem : public LevelTestTest, public ::testing::WithParamInterface<LevelTestKind>
{
};

TEST_P(LevelTestWithoutModem, BothSwitchesEndUpAndEnabled)
{
    // Port 200 has no device behind it, so opening the link fails.
    settings.setNumber(SettingId::mfcbxKdxPort, 200); // no device there
    if (GetParam() == LevelTestKind::Fska)
        test->mbtnFskaTxClick();
    else
        test->mbtnPskaTxClick();
    ASSERT_TRUE(reaches(LevelTest::State::Off));

    // Without a modem the test goes straight from Starting to Stopping and never runs.
    EXPECT_EQ(states, QList<LevelTest::State>(
                          {LevelTest::State::Starting, LevelTest::State::Stopping, LevelTest::State::Off}));
    for (LevelTestKind kind : {LevelTestKind::Fska, LevelTestKind::Pska}) {
        EXPECT_FALSE(test->switchDown(kind));
        EXPECT_TRUE(test->switchEnabled(kind));
    }
    EXPECT_FALSE(test->timTx().isActive());
    ASSERT_FALSE(records.errors().isEmpty());
    EXPECT_TRUE(records.errors().first().startsWith(QStringLiteral("KDX COM ERROR: COM200")));
}

// Runs the no-modem test for both kinds, naming the cases Fsk and Psk.
INSTANTIATE_TEST_SUITE_P(Kinds, LevelTestWithoutModem, ::testing::Values(LevelTestKind::Fska, LevelTestKind::Pska),
                         [](const auto &info) { return info.param == LevelTestKind::Fska ? "Fsk" : "Psk"; });
