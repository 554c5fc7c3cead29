/*
 * Drives the simulator's host mode from the PC side through SimOnPty and HostSession. The tests
 * cover CRC frames with their first-frame bit and toggle, repeat detection, byte stuffing, plain
 * frames compared byte for byte, leaving host mode, long sample answers and the status and
 * link-status answers shaped by knobs and options. Each test builds its own fixture, so no state
 * is shared between tests. Frames the simulator accepted are read back through
 * s.sim.receivedFrames() to check how it classified them.
 */
#include "sim_fixture.h"

TEST(HostMode, CrcFramesCarryFirstFrameBitAndToggle)
{
    SimOnPty s;
    s.open();
    HostSession host = s.enterHostMode(true);

    // A fresh host mode has status news for the PC (channel 254 named as $FF).
    auto poll = host.command(255, "G");
    ASSERT_TRUE(poll.has_value());
    EXPECT_TRUE(poll->crcOk);
    EXPECT_EQ(poll->channel, 255);
    EXPECT_EQ(poll->code(), 1);
    EXPECT_EQ(poll->payload, QByteArray("\xFF", 1));

    // Reading the status on channel 254 clears that news, so the next general poll comes back
    // empty.
    const auto status = host.command(254, "G3");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code(), 7);
    EXPECT_EQ(status->payload, QByteArray("\x83\x03\x05\x00", 4)); // standby, idle, level 3

    poll = host.command(255, "G");
    ASSERT_TRUE(poll.has_value());
    EXPECT_EQ(poll->payload, QByteArray());

    // Only the first frame after entering host mode carries the first-frame bit. The toggle then
    // alternates frame by frame: false, true, false.
    const auto &frames = s.sim.receivedFrames();
    ASSERT_EQ(frames.size(), 3);
    EXPECT_TRUE(frames[0].firstFrame);
    EXPECT_FALSE(frames[0].toggle);
    EXPECT_FALSE(frames[1].firstFrame);
    EXPECT_TRUE(frames[1].toggle);
    EXPECT_FALSE(frames[2].toggle);
}

TEST(HostMode, UnchangedToggleIsARepeatAndIsNotExecuted)
{
    SimOnPty s;
    s.open();
    HostSession host = s.enterHostMode(true);
    // Two different items are queued on channel 4. Data answers with code 7 and the echo with code
    // 8, and each G hands out one item in the order they were queued.
    s.sim.deliverData("first");
    s.sim.deliverEcho("second");

    auto answer = host.command(4, "G");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->code(), 7);
    EXPECT_EQ(answer->payload, "first");

    // The PC lost the answer and writes the same frame again.
    answer = host.writeAndWait(host.lastFrame());
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->code(), 7);
    EXPECT_EQ(answer->payload, "first");
    EXPECT_TRUE(s.sim.receivedFrames().last().repeat);

    answer = host.command(4, "G");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->code(), 8);
    EXPECT_EQ(answer->payload, "second");

    // With both items taken, the queue is empty and G answers with code 0.
    answer = host.command(4, "G");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->code(), 0);
}

TEST(HostMode, RepeatedFirstFrameIsARepeat)
{
    SimOnPty s;
    s.open();
    HostSession host = s.enterHostMode(true);
    s.sim.deliverData("once");
    // A resent first frame is also treated as a repeat: the same payload comes back and nothing
    // further is taken from the queue, which pendingAnswers confirms.
    ASSERT_EQ(host.command(4, "G")->payload, "once");
    const auto again = host.writeAndWait(host.lastFrame());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->payload, "once");
    EXPECT_EQ(s.sim.pendingAnswers(4), 0);
}

TEST(HostMode, BadCrcGetsTheRepeatRequest)
{
    SimOnPty s;
    s.open();
    HostSession host = s.enterHostMode(true);
    QByteArray frame = host.frame(0, true, "MN");
    // Flipping the low bit of the last byte breaks the CRC check. The simulator asks for a repeat,
    // counts the bad frame, and does not add it to the received frames.
    frame[frame.size() - 1] = char(frame[frame.size() - 1] ^ 0x01);
    const auto answer = host.writeAndWait(frame);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->repeatRequest);
    EXPECT_EQ(s.sim.badCrcFrames(), 1);
    EXPECT_TRUE(s.sim.receivedFrames().isEmpty());
}

TEST(HostMode, StuffedBytesBothWays)
{
    SimOnPty s;
    s.open();
    HostSession host = s.enterHostMode(true);
    // The call holds two $AA bytes, so the built frame must carry each one followed by a zero
    // byte.
    const QByteArray call("K\xAA\xAAZ", 4);
    const QByteArray frame = host.frame(0, true, "I" + call);
    EXPECT_TRUE(frame.contains(QByteArray("\xAA\x00\xAA\x00", 4)));
    // "I" with an argument sets the call; "I" alone, sent next, reads it back unstuffed.
    ASSERT_EQ(host.writeAndWait(frame)->code(), 0);
    EXPECT_EQ(s.sim.call(), call);

    const auto answer = host.command(0, "I");
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->crcOk);
    EXPECT_EQ(answer->payload, call);
    // The unstuffed sizes add up to 11, so any byte beyond that comes from stuffing.
    EXPECT_GT(answer->wireBytes, 2 + 2 + 4 + 1 + 2); // the $AA bytes went out stuffed
}

TEST(HostMode, PlainFramesAndAnswersByteForByte)
{
    // Plain mode has no CRC and no stuffing, so whole answers can be compared byte for byte.
    SimOnPty s(Identity(SimKind::Tnc, "CALL1"));
    s.open();
    s.enterHostMode(false);

    s.pc->write(PlainFrame(255, true, "G"));
    ASSERT_TRUE(s.pc->waitForBytes(3));
    EXPECT_EQ(s.pc->takeAll(), QByteArray("\xFF\x01\x00", 3)); // no news: empty text

    s.pc->write(PlainFrame(1, true, "L"));
    // The length of the L answer is not fixed, so the wait runs until its closing zero byte. Two
    // header bytes plus the 11 characters "0 0 0 0 0 0" make the 13 bytes expected before it.
    ASSERT_TRUE(s.pc->waitFor([&] { return s.pc->buffer.endsWith('\0'); }));
    EXPECT_EQ(s.pc->takeAll(), QByteArray("\x01\x01" "0 0 0 0 0 0", 13) + QByteArray(1, '\0'));

    s.pc->write(PlainFrame(1, false, "data"));
    ASSERT_TRUE(s.pc->waitForBytes(2));
    EXPECT_EQ(s.pc->takeAll(), QByteArray("\x01\x00", 2));
}

TEST(HostMode, JHost0ReturnsToTerminalMode)
{
    SimOnPty s;
    s.open();
    HostSession host = s.enterHostMode(true);
    const auto answer = host.command(0, "JHOST0");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->code(), 0);
    EXPECT_EQ(s.sim.mode(), SimMode::Terminal);
    // After JHOST0 the modem is in terminal mode, so the command is sent as terminal input and
    // answered with the cmd: prompt.
    s.pc->write("\x1b\r\x1b\rVER #\r");
    ASSERT_TRUE(s.pc->waitForBytes(8));
    EXPECT_TRUE(s.pc->buffer.startsWith("cmd: #0:"));
}

// One host-mode variant of the sample test: the test name suffix, whether CRC frames are used, how
// many answers the 2048 sample bytes should take, the payload size of each answer, and the raw
// code byte each answer must carry.
struct LongCase
{
    const char *name;
    bool crc;
    int answers;
    int perAnswer;
    quint8 codeByte;
};

class LongAnswers : public ::testing::TestWithParam<LongCase>
{
};

TEST_P(LongAnswers, SamplesLeaveInTheLongestAnswersTheModeAllows)
{
    const LongCase c = GetParam();
    SimOnPty s;
    s.open();
    HostSession host = s.enterHostMode(c.crc);
    // @S on channel 251 queues one set of samples. It is then fetched with G until the queue
    // answers with code 0.
    ASSERT_EQ(host.command(251, "@S")->code(), 0);

    QByteArray samples;
    for (int i = 0; i < c.answers; ++i) {
        const auto answer = host.command(251, "G");
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->codeByte, c.codeByte);
        EXPECT_TRUE(answer->crcOk);
        EXPECT_EQ(answer->payload.size(), c.perAnswer);
        samples += answer->payload;
    }
    EXPECT_EQ(host.command(251, "G")->code(), 0);
    ASSERT_EQ(samples.size(), 2048);
    // The two bytes are read as a little-endian 16-bit value.
    EXPECT_EQ(quint8(samples[16]) | (quint8(samples[17]) << 8), 8000); // the tone's crest
}

// Both variants add up to the same 2048 bytes: 2 × 1024 with CRC and 8 × 256 without. The lambda
// turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(Modes, LongAnswers,
                         ::testing::Values(LongCase{"WithCrcInTwoAnswersOf1024Bytes", true, 2, 1024, 0x37},
                                           LongCase{"WithoutCrcInEightAnswersOf256Bytes", false, 8, 256, 0x07}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HostMode, LinkStatusReportsUnsentFramesAgainstTheModelLimit)
{
    struct Case
    {
        QByteArray model;
        int freeFrames;
        QByteArray expected;
    };
    // The expected counts agree with "limit of the model minus free frames". With model E, 11 free
    // frames give 5 unsent in the third field and 16 free give 0. Model H with 19 free frames also
    // gives 5.
    for (const Case &c : {Case{"E", 11, "0 0 5 0 0 0"}, Case{"H", 19, "0 0 5 0 0 0"}, Case{"E", 16, "0 0 0 0 0 0"}}) {
        SimIdentity id;
        id.modelLetter = c.model;
        SimOnPty s(id);
        s.sim.knobs().freeFrames = c.freeFrames;
        s.open();
        HostSession host = s.enterHostMode(true);
        const auto answer = host.command(4, "L");
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->code(), 1);
        EXPECT_EQ(answer->payload, c.expected) << c.model.constData();
    }
}

TEST(HostMode, StatusFollowsTheDirectionAndStateKnobs)
{
    SimOnPty s;
    s.open();
    HostSession host = s.enterHostMode(true);
    // 0x83 is the starting first status byte. Changing direction to iss and state to 2 turns it
    // into 0x8A and also raises news on channel 254.
    ASSERT_EQ(host.command(254, "G3")->payload[0], char(0x83));
    QString error;
    ASSERT_TRUE(s.sim.applyOption("direction", "iss", &error)) << error.toStdString();
    ASSERT_TRUE(s.sim.applyOption("state", "2", &error)) << error.toStdString();
    // The change is news on channel 254.
    EXPECT_EQ(host.command(255, "G")->payload, QByteArray("\xFF", 1));
    EXPECT_EQ(host.command(254, "G3")->payload[0], char(0x8A));
    // The state value is range-checked, and 9 is refused.
    EXPECT_FALSE(s.sim.applyOption("state", "9", &error));
}

TEST(HostMode, StatusShowsAChannelBusyModeAndAFrequencyOffset)
{
    SimOnPty s;
    s.open();
    HostSession host = s.enterHostMode(true);
    ASSERT_EQ(host.command(254, "G3")->payload, QByteArray("\x83\x03\x05\x00", 4));
    QString error;
    ASSERT_TRUE(s.sim.applyOption("status-mode", "busy", &error)) << error.toStdString();
    ASSERT_TRUE(s.sim.applyOption("offset", "-5", &error)) << error.toStdString();
    EXPECT_EQ(host.command(255, "G")->payload, QByteArray("\xFF", 1));
    // The offset goes into the last status byte as a signed byte: -5 becomes 0xFB and 12 becomes
    // 0x0C. Values outside -128..127, such as 128 and -129 below, are refused. The busy mode
    // changes the first byte from 0x83 to 0xF3.
    EXPECT_EQ(host.command(254, "G3")->payload, QByteArray("\xF3\x03\x05\xFB", 4));
    // A link mode with the offset on the positive side; "auto" gives the mode back.
    ASSERT_TRUE(s.sim.applyOption("status-mode", "2", &error));
    ASSERT_TRUE(s.sim.applyOption("offset", "12", &error));
    EXPECT_EQ(host.command(254, "G3")->payload, QByteArray("\xA3\x03\x05\x0C", 4));
    ASSERT_TRUE(s.sim.applyOption("status-mode", "auto", &error));
    EXPECT_EQ(quint8(host.command(254, "G3")->payload[0]), 0x83);
    EXPECT_FALSE(s.sim.applyOption("status-mode", "8", &error));
    EXPECT_FALSE(s.sim.applyOption("offset", "128", &error));
    EXPECT_FALSE(s.sim.applyOption("offset", "-129", &error));
}

TEST(HostMode, LinkStatusCountsTheRepeatsOnTheAir)
{
    SimOnPty s;
    s.open();
    HostSession host = s.enterHostMode(true);
    QString error;
    ASSERT_TRUE(s.sim.applyOption("repeats", "3", &error)) << error.toStdString();
    // The repeats knob shows up in the fifth field of the link status, and 0 puts it back to zero.
    EXPECT_EQ(host.command(4, "L")->payload, "0 0 0 0 3 0");
    ASSERT_TRUE(s.sim.applyOption("repeats", "0", &error));
    EXPECT_EQ(host.command(4, "L")->payload, "0 0 0 0 0 0");
    EXPECT_FALSE(s.sim.applyOption("repeats", "-1", &error));
}

TEST(HostMode, AutomaticSamplesComeBlockAfterBlockUntilSwitchedOff)
{
    SimIdentity id;
    id.modelLetter = "H";
    SimOnPty s(id);
    s.open();
    HostSession host = s.enterHostMode(true);
    // @S1, unlike the one-shot @S, turns on a stream of samples that keeps queueing until @S0.
    ASSERT_EQ(host.command(251, "@S1")->code(), 0);
    EXPECT_TRUE(s.sim.autoSamples());

    // Three blocks fetched as the PC does: the general poll names channel 251.
    QList<QByteArray> blocks;
    QByteArray block;
    ASSERT_TRUE(s.pc->waitFor(
        [&] {
            const auto news = host.command(255, "G");
            // Channels in the poll answer are named one above their number, as 0xFF names 254, so
            // 252 stands for channel 251.
            if (!news || !news->payload.contains(char(252)))
                return false;
            const auto answer = host.command(251, "G");
            // Answers are appended and cut into 2048-byte blocks. Whatever goes past a block
            // boundary stays in block and starts the next one.
            if (answer && answer->code() == 7)
                block += answer->payload;
            if (block.size() >= 2048) {
                blocks << block.left(2048);
                block.remove(0, 2048);
            }
            return blocks.size() >= 3;
        },
        10000));
    // The tone moves from block to block.
    EXPECT_NE(blocks[0], blocks[1]);
    EXPECT_NE(blocks[1], blocks[2]);

    ASSERT_EQ(host.command(251, "@S0")->code(), 0);
    EXPECT_FALSE(s.sim.autoSamples());
    // What was queued before the switch still comes; nothing after it.
    for (int i = 0; i < 8; ++i) {
        const auto answer = host.command(251, "G");
        ASSERT_TRUE(answer.has_value());
        if (answer->code() == 0)
            break;
    }
    // A wait whose condition is never true just lets 600 pass. Any sample queued after switch-off
    // would then still be pending.
    s.pc->waitFor([] { return false; }, 600); // several periods of the sample timer
    EXPECT_EQ(s.sim.pendingAnswers(251), 0);
}
